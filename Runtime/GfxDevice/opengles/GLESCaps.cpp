// The capability record of the OpenGL ES 1.1 device, from the strings, limits and extensions of the
// current context.
#include <algorithm>
#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::string GLESString(GLenum name, const char* fallback)
{
    const GLubyte* text = gGLES.glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : fallback;
}

// A query the driver does not answer leaves the fallback.
GLint GLESInteger(GLenum name, GLint fallback)
{
    GLint value = 0;
    gGLES.glGetIntegerv(name, &value);
    return value > 0 ? value : fallback;
}

// Tries colour formats of render textures on a small framebuffer with a 16-bit depth buffer,
// through the framebuffer extension of OpenGL ES 1.1.
class FramebufferFormatTesterGLES
{
public:
    FramebufferFormatTesterGLES()
    {
        gGLES.glGenFramebuffersOES(1, &m_Framebuffer);
        gGLES.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_Framebuffer);
        gGLES.glGenRenderbuffersOES(1, &m_Depth);
        gGLES.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m_Depth);
        gGLES.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, 8, 8);
        gGLES.glGenTextures(1, &m_Texture);
    }
    ~FramebufferFormatTesterGLES()
    {
        gGLES.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
        gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 0);
        gGLES.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
        gGLES.glDeleteFramebuffersOES(1, &m_Framebuffer);
        gGLES.glDeleteRenderbuffersOES(1, &m_Depth);
        gGLES.glDeleteTextures(1, &m_Texture);
    }

    bool Test(GLenum format, GLenum type)
    {
        gGLES.glBindTexture(GL_TEXTURE_2D, m_Texture);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gGLES.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 8, 8, 0, format, type, nullptr);
        gGLES.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, m_Texture, 0);
        gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, m_Depth);
        const bool complete = gGLES.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
        gGLES.glBindTexture(GL_TEXTURE_2D, 0);
        return complete;
    }

private:
    GLuint m_Framebuffer = 0;
    GLuint m_Depth = 0;
    GLuint m_Texture = 0;
};

// Every framebuffer entry the tester and the render surfaces call.
bool HasFramebufferEntryPoints()
{
    return gGLES.glGenFramebuffersOES != nullptr && gGLES.glBindFramebufferOES != nullptr && gGLES.glDeleteFramebuffersOES != nullptr &&
           gGLES.glGenRenderbuffersOES != nullptr && gGLES.glBindRenderbufferOES != nullptr && gGLES.glRenderbufferStorageOES != nullptr &&
           gGLES.glDeleteRenderbuffersOES != nullptr && gGLES.glFramebufferTexture2DOES != nullptr &&
           gGLES.glFramebufferRenderbufferOES != nullptr && gGLES.glCheckFramebufferStatusOES != nullptr &&
           gGLES.glGetFramebufferAttachmentParameterivOES != nullptr && gGLES.glGetRenderbufferParameterivOES != nullptr &&
           gGLES.glGenerateMipmapOES != nullptr;
}
}

void InitGLESCaps(GraphicsCapabilities& caps)
{
    caps.vendorID = 0;
    caps.rendererID = 0;
    caps.rendererString = GLESString(GL_RENDERER, "OpenGLES");
    caps.vendorString = GLESString(GL_VENDOR, "POWERVR");
    caps.versionString = GLESString(GL_VERSION, "MBXlite");
    caps.fullVersionString = caps.versionString;
    const GLubyte* extensions = gGLES.glGetString(GL_EXTENSIONS);
    PrintLog("Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("Vendor:   %s\n", caps.vendorString.c_str());
    PrintLog("Version:  %s\n", caps.versionString.c_str());
    PrintLog("%s\n", extensions != nullptr ? reinterpret_cast<const char*>(extensions) : "glGetString(GL_EXTENSIONS) - failure");

    caps.videoMemoryMB = 24.0f;
    caps.shaderCaps = 6;
    caps.maxLights = 8;
    caps.hasAnisoFilter = HasGLESExtension("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GLESInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
    caps.maxTexImageUnits = 0;
    caps.maxTexCoords = 2;
    caps.hasMultitexture = true;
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
    caps.hasVertexPrograms = false;
    caps.hasFragmentPrograms = false;
    caps.hasCubeMaps = false;
    caps.has3DTextures = false;
    caps.hasBlendSquare = true;
    caps.hasEdgeClamp = true;
    caps.hasProjectedTextures = true;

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

    caps.supportsTextureFormat[kTexFormatARGB32] = false;
    caps.supportsTextureFormat[kTexFormatBGR24] = false;
    caps.supportsTextureFormat[kTexFormatAlpha16] = false;
    const bool s3tc = HasGLESExtension("GL_EXT_texture_compression_s3tc");
    caps.supportsTextureFormat[kTexFormatDXT1] = s3tc || HasGLESExtension("GL_EXT_texture_compression_dxt1");
    caps.supportsTextureFormat[kTexFormatDXT3] = s3tc;
    caps.supportsTextureFormat[kTexFormatDXT5] = s3tc;
    const bool pvrtc = HasGLESExtension("GL_IMG_texture_compression_pvrtc");
    for (int format = kTexFormatPVRTC_RGB2; format <= kTexFormatPVRTC_RGBA4; ++format)
        caps.supportsTextureFormat[format] = pvrtc;
    caps.supportsTextureFormat[kTexFormatETC_RGB4] = HasGLESExtension("GL_OES_compressed_ETC1_RGB8_texture");
    const bool atc = HasGLESExtension("GL_AMD_compressed_ATC_texture") || HasGLESExtension("GL_ATI_texture_compression_atitc");
    caps.supportsTextureFormat[kTexFormatATC_RGB4] = atc;
    caps.supportsTextureFormat[kTexFormatATC_RGBA8] = atc;

    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = false;
    if (caps.hasRenderToTexture)
    {
        FramebufferFormatTesterGLES tester;
        caps.supportsRenderTextureFormat[kRTFormatRGB565] = tester.Test(GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        caps.supportsRenderTextureFormat[kRTFormatARGB4444] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
        caps.supportsRenderTextureFormat[kRTFormatARGB1555] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
    }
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
