// The capability record of the OpenGL ES 2.0 device, from the strings, limits and extensions of the
// current context.
#include <algorithm>
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The fallback is stored before the query because glGetIntegerv leaves the variable alone when it
// raises an error, so a name the driver does not know yields the fallback.
GLint GLES20Integer(GLenum name, GLint fallback)
{
    GLint value = fallback;
    gGLES.glGetIntegerv(name, &value);
    return value;
}

}

// Needs a current context, since strings, extensions and limits are all asked from it. The size
// limits pass their present value as the fallback, so a failed query keeps what the record held
// before.
void InitGLES20Caps(GraphicsCapabilities& caps)
{
    ReadGLESStrings(caps, "OpenGLES2.0", "OpenGL ES 2.0");

    caps.shaderCaps = 30;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.maxLights = 4;
    caps.videoMemoryMB = 24.0f;
    caps.hasMultitexture = true;

    caps.hasAnisoFilter = HasGLESExtension("GL_EXT_texture_filter_anisotropic");
    // The limit is asked for only with the extension, as the name is not a valid query without it;
    // 1 stands for no anisotropy.
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GLES20Integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
    // Held to 1..16: a driver that reports 32 combined units gives 16, and the two counts below
    // follow.
    caps.maxTexImageUnits = std::clamp(GLES20Integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 8), 1, 16);
    caps.maxTexCoords = caps.maxTexImageUnits;
    caps.maxTexUnits = caps.maxTexImageUnits;
    caps.maxTextureSize = GLES20Integer(GL_MAX_TEXTURE_SIZE, caps.maxTextureSize);
    caps.maxCubeMapSize = GLES20Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE, caps.maxCubeMapSize);
    caps.maxRenderTextureSize = GLES20Integer(GL_MAX_RENDERBUFFER_SIZE, caps.maxRenderTextureSize);

    caps.hasMipLevelBias = HasGLESExtension("GL_EXT_texture_lod_bias");
    caps.hasMipMaxLevel = HasGLESExtension("GL_APPLE_texture_max_level");
    caps.hasMultiSample = HasGLESExtension("GL_APPLE_framebuffer_multisample");
    caps.hasBlendSquare = true;
    caps.hasSeparateAlphaBlend = true;
    caps.hasEdgeClamp = true;
    caps.hasProjectedTextures = true;
    caps.hasS3TCCompression = false;
    caps.hasAutoMipMapGeneration = false;
    caps.hasCubeMaps = true;
    caps.has3DTextures = false;
    // The conditional binds looser than ||, so either extension gives 2 and neither gives 1.
    caps.npotRT = HasGLESExtension("GL_OES_texture_npot") || HasGLESExtension("GL_ARB_texture_non_power_of_two") ? 2 : 1;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasPackedDepthStencil = HasGLESExtension("GL_OES_packed_depth_stencil");
    caps.hasTwoSidedStencil = caps.hasPackedDepthStencil;

    SetGLESTextureFormats(caps);

    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = false;
    ProbeGLESRenderTextureFormats(caps, kGLESFramebufferCallsCore);
    caps.hasNativeDepthTexture = HasGLESExtension("GL_OES_depth_texture") || HasGLESExtension("GL_GOOGLE_depth_texture");
    caps.supportsRenderTextureFormat[kRTFormatDepth] = caps.hasNativeDepthTexture;
    // Needs both extensions: depth textures without the packed format give false.
    caps.hasStencilInDepthTexture = caps.hasNativeDepthTexture && caps.hasPackedDepthStencil;
    // Set again after the probe, so half-float targets stay off whatever the probe wrote.
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = false;

    caps.hasDepth24 = HasGLESExtension("GL_OES_depth24");
    caps.usesBGRAVertexColors = false;
    caps.disableFullscreen = false;
    caps.disableFullscreenToggle = false;
    caps.depthRTNeedsColorBuffer = false;
    caps.oldIntelDriver = false;
    caps.brokenOpenGL = false;
    caps.hasNativeLightmapDecode = false;

    caps.hasGLES20Shaders = true;
    caps.maxVertexAttribs = GLES20Integer(GL_MAX_VERTEX_ATTRIBS, 16);
    caps.hasVertexArrayObject = HasGLESExtension("GL_OES_vertex_array_object");
    caps.hasMapBuffer = HasGLESExtension("GL_OES_mapbuffer");
    // SetBlendState reads this flag to drop alpha tests that reject almost nothing.
    caps.isPowerVR = caps.rendererString.find("PowerVR") != std::string::npos;
}
