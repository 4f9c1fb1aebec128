// The capability record of the OpenGL ES 2.0 device, from the strings, limits and extensions of the
// current context.
#include <algorithm>
#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::string GLES20String(GLenum name, const char* fallback)
{
    const GLubyte* text = gGLES.glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : fallback;
}

GLint GLES20Integer(GLenum name, GLint fallback)
{
    GLint value = fallback;
    gGLES.glGetIntegerv(name, &value);
    return value;
}

// Tries colour formats of render textures on a small framebuffer with a 16-bit depth buffer.
class FramebufferFormatTesterGLES20
{
public:
    FramebufferFormatTesterGLES20()
    {
        gGLES.glGenFramebuffers(1, &m_Framebuffer);
        gGLES.glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        gGLES.glGenRenderbuffers(1, &m_Depth);
        gGLES.glBindRenderbuffer(GL_RENDERBUFFER, m_Depth);
        gGLES.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
        gGLES.glGenTextures(1, &m_Texture);
    }
    ~FramebufferFormatTesterGLES20()
    {
        gGLES.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gGLES.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        gGLES.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gGLES.glDeleteFramebuffers(1, &m_Framebuffer);
        gGLES.glDeleteRenderbuffers(1, &m_Depth);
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
        gGLES.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        gGLES.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_Depth);
        const bool complete = gGLES.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gGLES.glBindTexture(GL_TEXTURE_2D, 0);
        return complete;
    }

private:
    GLuint m_Framebuffer = 0;
    GLuint m_Depth = 0;
    GLuint m_Texture = 0;
};
}

void InitGLES20Caps(GraphicsCapabilities& caps)
{
    caps.vendorID = 0;
    caps.rendererID = 0;
    caps.rendererString = GLES20String(GL_RENDERER, "OpenGLES2.0");
    caps.vendorString = GLES20String(GL_VENDOR, "POWERVR");
    caps.versionString = GLES20String(GL_VERSION, "OpenGL ES 2.0");
    caps.fullVersionString = caps.versionString;
    const GLubyte* extensions = gGLES.glGetString(GL_EXTENSIONS);
    PrintLog("Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("Vendor:   %s\n", caps.vendorString.c_str());
    PrintLog("Version:  %s\n", caps.versionString.c_str());
    PrintLog("%s\n", extensions != nullptr ? reinterpret_cast<const char*>(extensions) : "glGetString(GL_EXTENSIONS) - failure");

    caps.shaderCaps = 30;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.maxLights = 4;
    caps.videoMemoryMB = 24.0f;
    caps.hasMultitexture = true;

    caps.hasAnisoFilter = HasGLESExtension("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GLES20Integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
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
    caps.npotRT = HasGLESExtension("GL_OES_texture_npot") || HasGLESExtension("GL_ARB_texture_non_power_of_two") ? 2 : 1;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasPackedDepthStencil = HasGLESExtension("GL_OES_packed_depth_stencil");
    caps.hasTwoSidedStencil = caps.hasPackedDepthStencil;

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
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] = false;
    {
        FramebufferFormatTesterGLES20 tester;
        caps.supportsRenderTextureFormat[kRTFormatRGB565] = tester.Test(GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        caps.supportsRenderTextureFormat[kRTFormatARGB4444] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
        caps.supportsRenderTextureFormat[kRTFormatARGB1555] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
    }
    caps.hasNativeDepthTexture = HasGLESExtension("GL_OES_depth_texture") || HasGLESExtension("GL_GOOGLE_depth_texture");
    caps.supportsRenderTextureFormat[kRTFormatDepth] = caps.hasNativeDepthTexture;
    caps.hasStencilInDepthTexture = caps.hasNativeDepthTexture && caps.hasPackedDepthStencil;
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
    caps.isPowerVR = caps.rendererString.find("PowerVR") != std::string::npos;
}
