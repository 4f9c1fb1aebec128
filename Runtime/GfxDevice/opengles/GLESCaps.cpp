// The capability record of the OpenGL ES 1.1 device, from the strings, limits and extensions of the
// current context.
#include <algorithm>
#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A query the driver does not answer leaves the fallback.
GLint GLESInteger(GLenum name, GLint fallback)
{
    // Starts at 0 because glGetIntegerv writes nothing when it rejects the name. A zero or
    // negative answer also takes the fallback, so a reported unit count of 0 becomes 2.
    GLint value = 0;
    gGLES.glGetIntegerv(name, &value);
    return value > 0 ? value : fallback;
}

// Every framebuffer entry the tester and the render surfaces call.
bool HasFramebufferEntryPoints()
{
    // One missing entry is enough to give false, since callers use these pointers without testing
    // each one.
    return gGLES.glGenFramebuffersOES != nullptr && gGLES.glBindFramebufferOES != nullptr && gGLES.glDeleteFramebuffersOES != nullptr &&
           gGLES.glGenRenderbuffersOES != nullptr && gGLES.glBindRenderbufferOES != nullptr && gGLES.glRenderbufferStorageOES != nullptr &&
           gGLES.glDeleteRenderbuffersOES != nullptr && gGLES.glFramebufferTexture2DOES != nullptr &&
           gGLES.glFramebufferRenderbufferOES != nullptr && gGLES.glCheckFramebufferStatusOES != nullptr &&
           gGLES.glGetFramebufferAttachmentParameterivOES != nullptr && gGLES.glGetRenderbufferParameterivOES != nullptr &&
           gGLES.glGenerateMipmapOES != nullptr;
}
}

// Needs the entry points loaded and the context current, because the limits and extensions are
// asked of the driver here. Later lines depend on earlier ones: the anisotropy level on its
// extension flag, and the format probe on hasRenderToTexture.
void InitGLESCaps(GraphicsCapabilities& caps)
{
    ReadGLESStrings(caps, "OpenGLES", "MBXlite");

    caps.videoMemoryMB = 24.0f;
    caps.shaderCaps = 6;
    caps.maxLights = 8;
    caps.hasAnisoFilter = HasGLESExtension("GL_EXT_texture_filter_anisotropic");
    // The limit is queried only with the extension, as the name is an invalid enum otherwise; 1
    // means no anisotropy.
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GLESInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
    caps.maxTexImageUnits = 0;
    caps.maxTexCoords = 2;
    caps.hasMultitexture = true;
    // The upper bound holds the count to kGLESMaxTextureUnits however many units the driver
    // reports, and the lower bound keeps at least one. CanCreateCombinerStagesGLES refuses stages
    // beyond this count.
    caps.maxTexUnits = std::clamp(GLESInteger(GL_MAX_TEXTURE_UNITS, 2), 1, int(kGLESMaxTextureUnits));
    caps.maxTextureSize = GLESInteger(GL_MAX_TEXTURE_SIZE, 1024);
    caps.maxCubeMapSize = 0;
    caps.maxRenderTextureSize = GLESInteger(GL_MAX_RENDERBUFFER_SIZE_OES, 1024);

    caps.hasMipLevelBias = HasGLESExtension("GL_EXT_texture_lod_bias");
    caps.hasMipMaxLevel = HasGLESExtension("GL_APPLE_texture_max_level");
    caps.hasMultiSample = false;
    caps.hasSeparateAlphaBlend = false;
    caps.hasS3TCCompression = false;
    caps.hasAutoMipMapGeneration = false;
    // OpenGL ES 1.1 is fixed-function and its core has no programs, cube maps or 3D textures, so
    // these are constants and not queries.
    caps.hasVertexPrograms = false;
    caps.hasFragmentPrograms = false;
    caps.hasCubeMaps = false;
    caps.has3DTextures = false;
    caps.hasBlendSquare = true;
    caps.hasEdgeClamp = true;
    caps.hasProjectedTextures = true;

    // The limited extensions are tested first, so a driver that lists both a limited and a full
    // one gets 1, not 2.
    if (HasGLESExtension("GL_APPLE_texture_2D_limited_npot") || HasGLESExtension("GL_IMG_texture_npot"))
        caps.npotRT = 1;
    else if (HasGLESExtension("GL_OES_texture_npot") || HasGLESExtension("GL_ARB_texture_non_power_of_two"))
        caps.npotRT = 2;
    else
        caps.npotRT = 0;

    // Without the framebuffer entries (a driver lacking the extension) render textures cannot work.
    caps.hasRenderToTexture = HasFramebufferEntryPoints();
    caps.hasRenderToCubemap = false;
    caps.hasPackedDepthStencil = false;
    caps.hasTwoSidedStencil = false;
    caps.hasNativeLightmapDecode = false;
    caps.hasNativeDepthTexture = false;
    caps.hasStencilInDepthTexture = false;
    caps.hasNativeShadowMap = false;
    caps.usesBGRAVertexColors = false;

    SetGLESTextureFormats(caps);

    // Starting values for the probe, which may run only when the framebuffer entries exist because
    // it calls through them. Without them ARGB32 stays true, so hasRenderToTexture has to be read
    // along with this table.
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = false;
    if (caps.hasRenderToTexture)
        ProbeGLESRenderTextureFormats(caps, kGLESFramebufferCallsOES);
    // Set after the probe, so these three end up false whatever it found.
    caps.supportsRenderTextureFormat[kRTFormatDepth] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = false;
    caps.supportsRenderTextureFormat[kRTFormatShadowMap] = false;

    caps.disableFullscreen = false;
    caps.disableFullscreenToggle = false;
    caps.depthRTNeedsColorBuffer = false;
    caps.oldIntelDriver = false;
    caps.brokenOpenGL = false;
    caps.hasVertexArrayObject = HasGLESExtension("GL_OES_vertex_array_object");
    caps.hasDepth24 = HasGLESExtension("GL_OES_depth24");
    caps.isPowerVR = caps.rendererString.find("PowerVR") != std::string::npos;
}
