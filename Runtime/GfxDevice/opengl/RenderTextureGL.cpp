/*
 * Creates, binds and destroys the device's render surfaces, which share one framebuffer object.
 * The create calls check the graphics caps, then allocate texture storage or a renderbuffer and
 * report its size; nothing is attached at that point. Attachment happens when SetRenderTargetFace
 * calls SetRenderSurfaceGL, which compares the request with gTarget, rewires the framebuffer and
 * rebuilds the mip levels of the target being left. gTarget is the shared state: the colour-write
 * query and the current-surface getters read it, and destruction checks it before freeing a
 * surface.
 */
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Holds plain pointers to the surfaces last set, both null for the window. A request equal to it
// is skipped, so it must match what GL really has bound.
GLRenderTarget gTarget;

// The storage calls pass no pixels, so format and type only have to be a legal match for
// internalFormat. bytesPerPixel serves the memory count alone.
struct ColorFormatGL
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerPixel;
};

ColorFormatGL GetColorFormat(int format)
{
    switch (format)
    {
    case kRTFormatARGBHalf: return {GL_RGBA16F_ARB, GL_BGRA, GL_HALF_FLOAT_ARB, 8};
    case kRTFormatRGB565: return {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
    case kRTFormatARGB4444: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4, 2};
    case kRTFormatARGB1555: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1, 2};
    default: return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4};
    }
}

// Sizes that are not powers of two need npotRT as well as render-to-texture support.
bool SizeSupported(bool powerOfTwo)
{
    return gGraphicsCaps.hasRenderToTexture && (powerOfTwo || gGraphicsCaps.npotRT != 0);
}

// Answers true when the target changed and false when it was already set. Off-screen drawing needs
// both surfaces and a framebuffer object; a request lacking one of them selects framebuffer 0, the
// window.
bool SetRenderSurfaceGL(RenderSurfaceGL* color, RenderSurfaceGL* depth, int face, GLuint framebuffer)
{
    GraphicsContextHandle* current = GetCurrentGraphicsContext();
    // Framebuffer bindings belong to a context, so the current context replaces the master before
    // anything is bound. This comes ahead of the equality test, so it happens even when the target
    // stays the same.
    if (QueryActiveGLContext() == GetMasterGraphicsContext() && current != nullptr && current != GetMasterGraphicsContext())
        ActivateGraphicsContext(current, 0);
    if (gTarget.Is(color, depth, face))
        return false;
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        ++device.GetFrameStats().renderTargetChanges;
    if (color != nullptr && depth != nullptr && framebuffer != 0)
    {
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        if (color->textureID != 0)
        {
            gGL.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
            gGL.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
            // The cube face enums are consecutive: face 2 gives the positive Y face. A negative
            // face means none was chosen and takes the first.
            const GLenum target = color->cubeMap ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + (face < 0 ? 0 : face)) : GLenum(GL_TEXTURE_2D);
            gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, color->textureID, 0);
        }
        else if (color->renderbuffer != 0)
        {
            gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, color->renderbuffer);
            gGL.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
            gGL.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        }
        else
        {
            // With no colour storage, the attachment left by an earlier target is removed and both
            // buffers are set to none, because a draw buffer naming an empty attachment makes the
            // framebuffer incomplete.
            gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
            gGL.glDrawBuffer(GL_NONE);
            gGL.glReadBuffer(GL_NONE);
        }
        // Stencil exists only inside a packed 24-bit depth image. In the other cases 0 is
        // attached, which clears a stencil image left by the previous target in this reused
        // framebuffer.
        const bool packed = gGraphicsCaps.hasPackedDepthStencil && depth->format == kDepthFormat24;
        if (depth->textureID != 0)
        {
            gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth->textureID, 0);
            gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, packed ? depth->textureID : 0, 0);
        }
        else
        {
            gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth->renderbuffer);
            gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, packed ? depth->renderbuffer : 0);
        }
    }
    else if (gGL.glBindFramebufferEXT != nullptr)
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    // Leaving a mip-mapped target rebuilds its levels, as a cube map or 2D texture by its kind.
    RenderSurfaceGL* previous = gTarget.color;
    // This runs after the new target is bound, when the old one has been fully drawn. Moving
    // between faces of one cube map, or changing only the depth surface, keeps the same colour
    // surface and rebuilds nothing.
    if (previous != nullptr && previous != color && previous->powerOfTwo && previous->mipMap && previous->textureID != 0 &&
        gGL.glGenerateMipmapEXT != nullptr)
    {
        const int dim = previous->cubeMap ? kTexDimCUBE : kTexDim2D;
        device.SetTexture(0, TextureID(previous->textureID), dim);
        gGL.glGenerateMipmapEXT(previous->cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
    }
    // Recorded last, since the mip step needs the previous colour surface.
    gTarget = GLRenderTarget{color, depth, face};
    return true;
}

void DestroyRenderSurfaceGL(RenderSurfaceGL* surface)
{
    if (surface->textureID != 0)
        GetGfxDevice().DeleteTexture(TextureID(surface->textureID));
    // gTarget would otherwise keep a pointer to the surface deleted below. A null pair with
    // framebuffer 0 selects the window.
    if (surface == gTarget.color || surface == gTarget.depth)
    {
        AssertString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        SetRenderSurfaceGL(nullptr, nullptr, -1, 0);
    }
    if (surface->renderbuffer != 0)
        gGL.glDeleteRenderbuffersEXT(1, &surface->renderbuffer);
    delete surface;
}
}

// Only forgets the pointers: it makes no GL call and frees no surface.
void ResetRenderSurfaceStateGL()
{
    gTarget = GLRenderTarget();
}

bool GfxDeviceGL::AreColorWritesAllowed() const
{
    return gTarget.ColorWritesAllowed();
}

// The caller supplies the texture name and this allocates its storage. An unsupported request
// gives an empty surface and a size of 0.
RenderSurface GfxDeviceGL::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo, bool cubeMap,
                                              bool mipMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    EnsureFramebuffer();
    // The default format must be resolved before the checks, because format later indexes
    // supportsRenderTextureFormat.
    if (format == kRTFormatDefault)
        format = GetDefaultRenderTextureFormat();
    if (!SizeSupported(powerOfTwo) || width <= 0 || height <= 0)
        return RenderSurface();
    if (cubeMap && (!gGraphicsCaps.hasRenderToCubemap || !gGraphicsCaps.hasCubeMaps || IsDepthRenderFormat(format)))
        return RenderSurface();
    // The range tests come first so that the array is never indexed out of bounds.
    if (format < 0 || format >= kRTFormatCount || !gGraphicsCaps.supportsRenderTextureFormat[format])
        return RenderSurface();
    RenderSurfaceGL* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, true, format);
    surface->cubeMap = cubeMap;
    // SetRenderSurfaceGL reads this flag when the target is left, so it is kept only if the driver
    // can generate levels.
    surface->mipMap = mipMap && gGraphicsCaps.hasAutoMipMapGeneration;
    int64_t bytes = 0;
    if (IsDepthRenderFormat(format))
    {
        // A depth target draws no colour; a dummy colour buffer keeps the framebuffer complete.
        surface->textureID = 0;
        if (gGraphicsCaps.depthRTNeedsColorBuffer)
        {
            gGL.glGenRenderbuffersEXT(1, &surface->renderbuffer);
            gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderbuffer);
            gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
            bytes = int64_t(width) * height * 4;
        }
    }
    else
    {
        const ColorFormatGL gl = GetColorFormat(format);
        // Widened before multiplying so that the product is formed in 64 bits. A 1024x1024
        // half-float target takes 1024 * 1024 * 8 = 8388608 bytes, and a cube map six times its
        // face.
        const int64_t levelBytes = int64_t(width) * height * gl.bytesPerPixel;
        SetTexture(0, textureID, cubeMap ? kTexDimCUBE : kTexDim2D);
        if (cubeMap)
        {
            for (int face = 0; face < 6; ++face)
                gGL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, gl.internalFormat, width, height, 0, gl.format, gl.type, nullptr);
            bytes = levelBytes * 6;
        }
        else
        {
            gGL.glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, width, height, 0, gl.format, gl.type, nullptr);
            bytes = levelBytes;
            if (surface->mipMap)
            {
                gGL.glGenerateMipmapEXT(GL_TEXTURE_2D);
                // Each level is a quarter of the one above, and 1/4 + 1/16 + ... approaches 1/3.
                // For 256x256 at 4 bytes this is 262144 + 87381 = 349525.
                bytes += levelBytes / 3;
            }
        }
    }
    outSizeBytes = int(bytes);
    AddRenderSurfaceBytes(outSizeBytes);
    return RenderSurface(surface);
}

// A valid textureID gets depth texture storage, and otherwise a renderbuffer is made. With
// kDepthFormatNone and no texture the surface has no storage and counts 0 bytes, yet it is still a
// surface that can be paired with a colour one.
RenderSurface GfxDeviceGL::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool, int& outSizeBytes)
{
    outSizeBytes = 0;
    EnsureFramebuffer();
    if (!SizeSupported(powerOfTwo) || width <= 0 || height <= 0)
        return RenderSurface();
    RenderSurfaceGL* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, false, depthFormat);
    GLint internal = GL_DEPTH_COMPONENT16;
    GLenum format = GL_DEPTH_COMPONENT, type = GL_UNSIGNED_BYTE;
    int bytesPerPixel = 2;
    if (depthFormat == kDepthFormat24)
    {
        bytesPerPixel = 4;
        // This is the same condition SetRenderSurfaceGL uses to attach the image as stencil too,
        // so the two must change together.
        if (gGraphicsCaps.hasPackedDepthStencil)
        {
            internal = GL_DEPTH24_STENCIL8_EXT;
            format = GL_DEPTH_STENCIL_EXT;
            type = GL_UNSIGNED_INT_24_8_EXT;
        }
        else
            internal = GL_DEPTH_COMPONENT24;
    }
    if (textureID.IsValid())
    {
        SetTexture(0, textureID, kTexDim2D);
        gGL.glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, nullptr);
    }
    else if (depthFormat != kDepthFormatNone)
    {
        gGL.glGenRenderbuffersEXT(1, &surface->renderbuffer);
        gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderbuffer);
        gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal, width, height);
    }
    if (depthFormat != kDepthFormatNone)
        outSizeBytes = width * height * bytesPerPixel;
    AddRenderSurfaceBytes(outSizeBytes);
    return RenderSurface(surface);
}

// The handle is emptied at the end, so a second call on it does nothing.
void GfxDeviceGL::DestroySurface(RenderSurface& surface, int sizeBytes)
{
    if (!surface.IsValid())
        return;
    DestroyRenderSurfaceGL(GLSurfaceOf(surface));
    RemoveRenderSurfaceBytes(surface, sizeBytes);
    surface = RenderSurface();
    ActivateCurrentGraphicsContext();
    // Destruction can delete a bound texture or switch the target, so the tracked state no longer
    // describes GL.
    InvalidateState();
}

bool GfxDeviceGL::SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face)
{
    // Must come first, since m_Framebuffer is passed on below and a zero there would select the
    // window.
    EnsureFramebuffer();
    const bool changed = SetRenderSurfaceGL(GLSurfaceOf(color), GLSurfaceOf(depth), face, m_Framebuffer);
    if (changed)
        ForgetTrackedStates(); // the colour mask depends on the target
    return changed;
}

RenderSurface GfxDeviceGL::GetCurrentColorSurface()
{
    return RenderSurface(gTarget.color);
}

RenderSurface GfxDeviceGL::GetCurrentDepthSurface()
{
    return RenderSurface(gTarget.depth);
}

// Copies from the current read buffer, starting at x, y, into the texture's lower left corner at
// level 0. The texture must already hold at least width by height pixels; a surface without a
// texture is ignored.
void GfxDeviceGL::CopyTargetToSurface(RenderSurface color, RenderSurface, int x, int y, int width, int height)
{
    EnsureFramebuffer();
    RenderSurfaceGL* surface = GLSurfaceOf(color);
    if (surface == nullptr || surface->textureID == 0)
        return;
    SetTexture(0, TextureID(surface->textureID), kTexDim2D);
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gGL.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}
