/*
 * Fills the parts of the capability record that depend on a live OpenGL ES context: driver
 * strings, compressed texture formats and 16-bit render-texture formats. Framebuffer work goes
 * through a table of pointers to members of gGLES, so the same probe and format query run with
 * either the extension or the core entries. The probe builds one small framebuffer, attaches a
 * texture respecified for each format, and records whether the driver calls the result complete.
 * The functions call GL directly, so a context must be current before they run.
 */
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"

#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

// The entries are matched to the struct's fields by position. Several share a signature, such as
// the two that generate names, so swapping those would still compile and call the wrong function.
const GLESFramebufferCalls kGLESFramebufferCallsOES = {
    &GLESEntryPointTable::glGenFramebuffersOES,        &GLESEntryPointTable::glBindFramebufferOES,
    &GLESEntryPointTable::glDeleteFramebuffersOES,     &GLESEntryPointTable::glGenRenderbuffersOES,
    &GLESEntryPointTable::glBindRenderbufferOES,       &GLESEntryPointTable::glRenderbufferStorageOES,
    &GLESEntryPointTable::glDeleteRenderbuffersOES,    &GLESEntryPointTable::glFramebufferTexture2DOES,
    &GLESEntryPointTable::glFramebufferRenderbufferOES, &GLESEntryPointTable::glCheckFramebufferStatusOES,
    &GLESEntryPointTable::glGetRenderbufferParameterivOES};

const GLESFramebufferCalls kGLESFramebufferCallsCore = {
    &GLESEntryPointTable::glGenFramebuffers,        &GLESEntryPointTable::glBindFramebuffer,
    &GLESEntryPointTable::glDeleteFramebuffers,     &GLESEntryPointTable::glGenRenderbuffers,
    &GLESEntryPointTable::glBindRenderbuffer,       &GLESEntryPointTable::glRenderbufferStorage,
    &GLESEntryPointTable::glDeleteRenderbuffers,    &GLESEntryPointTable::glFramebufferTexture2D,
    &GLESEntryPointTable::glFramebufferRenderbuffer, &GLESEntryPointTable::glCheckFramebufferStatus,
    &GLESEntryPointTable::glGetRenderbufferParameteriv};

namespace
{
// Copies the driver's text, so the result does not depend on the driver's storage. The fallback
// must not be null, because a std::string cannot be built from a null pointer.
std::string GLESString(GLenum name, const char* fallback)
{
    const GLubyte* text = gGLES.glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : fallback;
}

// Owns the probe's GL objects for one scope. The framebuffer stays bound from construction to
// destruction, and every Test call relies on that binding.
class FramebufferFormatTester
{
public:
    // The depth storage is 8 by 8 to match the texture Test attaches, since OpenGL ES 2.0 requires
    // attachments of equal size.
    explicit FramebufferFormatTester(const GLESFramebufferCalls& calls) : m_Calls(calls)
    {
        (gGLES.*m_Calls.genFramebuffers)(1, &m_Framebuffer);
        (gGLES.*m_Calls.bindFramebuffer)(GL_FRAMEBUFFER, m_Framebuffer);
        (gGLES.*m_Calls.genRenderbuffers)(1, &m_Depth);
        (gGLES.*m_Calls.bindRenderbuffer)(GL_RENDERBUFFER, m_Depth);
        (gGLES.*m_Calls.renderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
        gGLES.glGenTextures(1, &m_Texture);
    }
    // Detaches both attachments while the framebuffer is still bound, then binds framebuffer 0
    // before deleting the names. A caller that had another framebuffer bound has to bind it again
    // afterwards.
    ~FramebufferFormatTester()
    {
        (gGLES.*m_Calls.framebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        (gGLES.*m_Calls.framebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        (gGLES.*m_Calls.bindFramebuffer)(GL_FRAMEBUFFER, 0);
        (gGLES.*m_Calls.deleteFramebuffers)(1, &m_Framebuffer);
        (gGLES.*m_Calls.deleteRenderbuffers)(1, &m_Depth);
        gGLES.glDeleteTextures(1, &m_Texture);
    }
    // A copy would hold the same GL names and delete them a second time.
    FramebufferFormatTester(const FramebufferFormatTester&) = delete;
    FramebufferFormatTester& operator=(const FramebufferFormatTester&) = delete;

    bool Test(GLenum format, GLenum type)
    {
        gGLES.glBindTexture(GL_TEXTURE_2D, m_Texture);
        // The default minification filter expects mipmaps. Only level 0 exists here, so without a
        // plain filter the texture would be incomplete.
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Null pixels allocate storage without uploading anything. OpenGL ES 2.0 wants the
        // internal format equal to the format, so the 16-bit layout is chosen by the type alone:
        // GL_RGB with GL_UNSIGNED_SHORT_5_6_5 asks for 565.
        gGLES.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 8, 8, 0, format, type, nullptr);
        (gGLES.*m_Calls.framebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        (gGLES.*m_Calls.framebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_Depth);
        const bool complete = (gGLES.*m_Calls.checkFramebufferStatus)(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gGLES.glBindTexture(GL_TEXTURE_2D, 0);
        return complete;
    }

private:
    // Held by reference, so the table must outlive the tester.
    const GLESFramebufferCalls& m_Calls;
    GLuint m_Framebuffer = 0;
    GLuint m_Depth = 0;
    GLuint m_Texture = 0;
};
}

void ReadGLESStrings(GraphicsCapabilities& caps, const char* rendererFallback, const char* versionFallback)
{
    caps.vendorID = 0;
    caps.rendererID = 0;
    caps.rendererString = GLESString(GL_RENDERER, rendererFallback);
    caps.vendorString = GLESString(GL_VENDOR, "POWERVR");
    caps.versionString = GLESString(GL_VERSION, versionFallback);
    caps.fullVersionString = caps.versionString;
    const GLubyte* extensions = gGLES.glGetString(GL_EXTENSIONS);
    PrintLog("Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("Vendor:   %s\n", caps.vendorString.c_str());
    PrintLog("Version:  %s\n", caps.versionString.c_str());
    // The extension list is passed as an argument rather than as the format, so a percent sign in
    // it cannot be read as a conversion.
    PrintLog("%s\n", extensions != nullptr ? reinterpret_cast<const char*>(extensions) : "glGetString(GL_EXTENSIONS) - failure");
}

void SetGLESTextureFormats(GraphicsCapabilities& caps)
{
    // Formats not named in this function keep whatever value the record already had.
    caps.supportsTextureFormat[kTexFormatARGB32] = false;
    caps.supportsTextureFormat[kTexFormatBGR24] = false;
    caps.supportsTextureFormat[kTexFormatAlpha16] = false;
    // The s3tc extension covers all three DXT formats, while the dxt1 extension alone enables DXT1
    // and leaves DXT3 and DXT5 false.
    const bool s3tc = HasGLESExtension("GL_EXT_texture_compression_s3tc");
    caps.supportsTextureFormat[kTexFormatDXT1] = s3tc || HasGLESExtension("GL_EXT_texture_compression_dxt1");
    caps.supportsTextureFormat[kTexFormatDXT3] = s3tc;
    caps.supportsTextureFormat[kTexFormatDXT5] = s3tc;
    const bool pvrtc = HasGLESExtension("GL_IMG_texture_compression_pvrtc");
    // Walks the enum by value, so the PVRTC formats must stay contiguous, with RGB2 first and
    // RGBA4 last.
    for (int format = kTexFormatPVRTC_RGB2; format <= kTexFormatPVRTC_RGBA4; ++format)
        caps.supportsTextureFormat[format] = pvrtc;
    caps.supportsTextureFormat[kTexFormatETC_RGB4] = HasGLESExtension("GL_OES_compressed_ETC1_RGB8_texture");
    const bool atc = HasGLESExtension("GL_AMD_compressed_ATC_texture") || HasGLESExtension("GL_ATI_texture_compression_atitc");
    caps.supportsTextureFormat[kTexFormatATC_RGB4] = atc;
    caps.supportsTextureFormat[kTexFormatATC_RGBA8] = atc;
}

void ProbeGLESRenderTextureFormats(GraphicsCapabilities& caps, const GLESFramebufferCalls& calls)
{
    FramebufferFormatTester tester(calls);
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = tester.Test(GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = tester.Test(GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
}

RenderTextureFormat RenderTargetFormatGLES(const GLRenderTarget& target, const GLESFramebufferCalls& calls)
{
    if (target.color != nullptr)
        return RenderTextureFormat(target.color->format);
    // If the query raises a GL error the value stays 0, which matches no case and gives ARGB32.
    // The query reads the renderbuffer binding, so the window's renderbuffer must be bound when
    // there is no colour surface.
    GLint format = 0;
    (gGLES.*calls.getRenderbufferParameteriv)(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    switch (format)
    {
    case GL_RGBA4: return kRTFormatARGB4444;
    case GL_RGB5_A1: return kRTFormatARGB1555;
    case GL_RGB565: return kRTFormatRGB565;
    default: return kRTFormatARGB32;
    }
}
