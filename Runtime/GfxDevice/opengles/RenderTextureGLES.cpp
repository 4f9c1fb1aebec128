/*
 * Creates, switches and frees render surfaces through the OES framebuffer extension. The create
 * functions allocate a texture or a renderbuffer and report its bytes. SetRenderSurfaceGLES
 * attaches a pair to the framebuffer object it is given, or returns to the window, and then
 * records the pair in gTarget. The surface getters and the early return for an unchanged target
 * read that record and not GL, so the record has to change together with the binding.
 */
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"

namespace
{
// Plain pointers to the active surfaces, both null for the window. A surface has to leave this
// record before it is deleted.
GLRenderTarget gTarget;
GLint gWindowFramebuffer = -1; // set at the first switch

struct ColorStorage
{
    GLenum format; // also the internal format
    GLenum type;
    GLenum renderbufferFormat;
    int bytesPerPixel;
};

// A zero format marks one without storage here, and CreateRenderColorSurfaceGLES refuses it before
// making anything. Format and type must remain a pair glTexImage2D accepts: 5_6_5 goes with
// GL_RGB, 4_4_4_4 and 5_5_5_1 with GL_RGBA.
ColorStorage GetColorStorage(int format)
{
    switch (format)
    {
    case kRTFormatARGB32: return {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8_OES, 4};
    case kRTFormatRGB565: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565_OES, 2};
    case kRTFormatARGB4444: return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4_OES, 2};
    case kRTFormatARGB1555: return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1_OES, 2};
    default: return {0, 0, 0, 0};
    }
}

// Serves the reported size only, not the allocation. 24-bit depth counts as 4 bytes, so a 512 by
// 512 surface reports 1048576 bytes against 524288 for 16-bit depth.
int RenderbufferBytesPerPixel(GLenum internalFormat)
{
    switch (internalFormat)
    {
    case GL_RGBA4_OES:
    case GL_RGB5_A1_OES:
    case GL_DEPTH_COMPONENT16_OES:
    case GL_RGB565_OES: return 2;
    case GL_RGBA8_OES:
    case GL_DEPTH_COMPONENT24_OES: return 4;
    default: return 0;
    }
}

bool SizeSupported(int width, int height, bool powerOfTwo)
{
    return gGraphicsCaps.hasRenderToTexture && (powerOfTwo || gGraphicsCaps.npotRT != 0) && width > 0 && height > 0;
}

// The renderbuffer stays bound afterwards, which does not matter here because attaching names it
// explicitly. The surface that stores the name owns it until DestroyRenderSurfaceGLES.
GLuint MakeRenderbuffer(GLenum internalFormat, int width, int height)
{
    GLuint renderbuffer = 0;
    gGLES.glGenRenderbuffersOES(1, &renderbuffer);
    gGLES.glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
    gGLES.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, internalFormat, width, height);
    return renderbuffer;
}

// Goes through the device and not straight to glBindTexture, so that the device's cached binding
// for unit 0 still matches GL.
void BindOnUnit0(int textureID)
{
    GetGfxDevice().SetTexture(0, TextureID(textureID), kTexDim2D);
}

// One framebuffer object serves every pair, so attachments of the previous pair are replaced here.
// A depth surface without storage has renderbuffer 0, and attaching 0 removes the depth buffer
// left by the pair before.
void AttachToFramebuffer(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth, GLuint framebuffer)
{
    gGLES.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    if (color.textureID != 0)
        gGLES.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, GLuint(color.textureID), 0);
    else if (color.renderbuffer != 0)
        gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, color.renderbuffer);
    // A depth surface's texture is never a depth texture here: only its renderbuffer attaches.
    gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depth.renderbuffer);
}

// Leaving a render texture: what was drawn into it is sampled next, so it leaves the framebuffer.
void DetachFromBoundFramebuffer()
{
    // Older errors are cleared first, so the check below reports on this query alone. On failure,
    // or with the window bound, there is nothing of ours to detach.
    GLState::DrainErrors(gGLES);
    GLint bound = 0;
    gGLES.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    if (gGLES.glGetError() != GL_NO_ERROR || bound == gWindowFramebuffer)
        return;
    // The kind of attachment selects the matching detach call. An empty attachment point reports
    // GL_NONE and takes the texture branch, where attaching 0 changes nothing.
    GLint colorKind = GL_NONE;
    gGLES.glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES,
                                                   &colorKind);
    if (colorKind == GL_RENDERBUFFER_OES)
        gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, 0);
    else
        gGLES.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
    gGLES.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 0);
}
}

RenderSurface CreateRenderColorSurfaceGLES(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo, bool cubeMap,
                                           bool mipMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    const ColorStorage storage = GetColorStorage(format);
    // Every refusal comes before the surface record is made, so there is nothing to free and the
    // reported size stays 0.
    if (!SizeSupported(width, height, powerOfTwo) || cubeMap || !gGraphicsCaps.SupportsRenderTextureFormat(format) || storage.format == 0)
        return RenderSurface();
    RenderSurfaceGLES* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, true, format);
    surface->mipMap = mipMap && gGraphicsCaps.hasAutoMipMapGeneration;
    if (surface->textureID == 0)
    {
        // Drawn into but never sampled.
        surface->renderbuffer = MakeRenderbuffer(storage.renderbufferFormat, width, height);
        outSizeBytes = width * height * RenderbufferBytesPerPixel(storage.renderbufferFormat);
        return RenderSurface(surface);
    }
    BindOnUnit0(surface->textureID);
    // The default minification filter expects mip levels, and without them the texture would be
    // incomplete and sample as if texturing were off.
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Null data reserves the storage and leaves its contents undefined until something is drawn or
    // cleared.
    gGLES.glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage.format), width, height, 0, storage.format, storage.type, nullptr);
    outSizeBytes = width * height * storage.bytesPerPixel;
    if (surface->mipMap)
    {
        gGLES.glGenerateMipmapOES(GL_TEXTURE_2D);
        // The smaller levels add about a third: 256 by 256 at 4 bytes is 262144, plus 87381 gives
        // 349525.
        outSizeBytes += outSizeBytes / 3;
    }
    return RenderSurface(surface);
}

RenderSurface CreateRenderDepthSurfaceGLES(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, int& outSizeBytes)
{
    outSizeBytes = 0;
    if (!SizeSupported(width, height, powerOfTwo))
        return RenderSurface();
    // The record is made even for kDepthFormatNone, because SetRenderSurfaceGLES attaches only
    // when both surfaces are non-null.
    RenderSurfaceGLES* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, false, depthFormat);
    if (depthFormat != kDepthFormatNone)
    {
        // Any format other than the 16-bit one gets 24 bits where the driver has them and falls
        // back to 16 otherwise.
        const GLenum internalFormat = depthFormat != kDepthFormat16 && gGraphicsCaps.hasDepth24 ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES;
        surface->renderbuffer = MakeRenderbuffer(internalFormat, width, height);
        outSizeBytes = width * height * RenderbufferBytesPerPixel(internalFormat);
    }
    return RenderSurface(surface);
}

void DestroyRenderSurfaceGLES(RenderSurface handle)
{
    RenderSurfaceGLES* surface = GLSurfaceOf(handle);
    if (surface == nullptr)
        return;
    if (surface->textureID != 0)
        GetGfxDevice().DeleteTexture(TextureID(surface->textureID));
    // The switch to the window replaces gTarget before the record is deleted below, so no pointer
    // to freed memory stays there.
    if (surface == gTarget.color || surface == gTarget.depth)
    {
        AssertString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        SetRenderSurfaceGLES(RenderSurface(), RenderSurface(), -1, GLuint(gWindowFramebuffer < 0 ? 0 : gWindowFramebuffer));
    }
    if (surface->renderbuffer != 0)
        gGLES.glDeleteRenderbuffersOES(1, &surface->renderbuffer);
    delete surface;
}

bool SetRenderSurfaceGLES(RenderSurface colorHandle, RenderSurface depthHandle, int face, GLuint framebuffer)
{
    RenderSurfaceGLES* color = GLSurfaceOf(colorHandle);
    RenderSurfaceGLES* depth = GLSurfaceOf(depthHandle);
    if (gTarget.Is(color, depth, face))
        return false;
    // Has to be set before DetachFromBoundFramebuffer, which compares the bound framebuffer with
    // it to leave the window alone.
    if (gWindowFramebuffer == -1)
        gWindowFramebuffer = 0;
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        ++device.GetFrameStats().renderTargetChanges;
    // Without the framebuffer extension the window is the only target there is: nothing to bind.
    if (gGraphicsCaps.hasRenderToTexture)
    {
        if (color != nullptr && depth != nullptr && framebuffer != 0)
            AttachToFramebuffer(*color, *depth, framebuffer);
        else
        {
            DetachFromBoundFramebuffer();
            gGLES.glBindFramebufferOES(GL_FRAMEBUFFER_OES, GLuint(gWindowFramebuffer));
        }
        // Drawing changes only level 0, so the other levels are rebuilt when the surface stops
        // being the colour target. gTarget must still hold the old pair here; a change of depth or
        // face alone rebuilds nothing.
        RenderSurfaceGLES* previous = gTarget.color;
        if (previous != nullptr && previous != color && previous->textureID != 0 && previous->powerOfTwo && previous->mipMap)
        {
            BindOnUnit0(previous->textureID);
            gGLES.glGenerateMipmapOES(GL_TEXTURE_2D);
        }
    }
    gTarget = GLRenderTarget{color, depth, face};
    return true;
}

RenderSurface GetActiveColorSurfaceGLES()
{
    return RenderSurface(gTarget.color);
}

RenderSurface GetActiveDepthSurfaceGLES()
{
    return RenderSurface(gTarget.depth);
}

bool AreColorWritesAllowedGLES()
{
    return gTarget.ColorWritesAllowed();
}

RenderTextureFormat GetGLESRenderTargetFormat()
{
    return RenderTargetFormatGLES(gTarget, kGLESFramebufferCallsOES);
}

// Frees no surface: their owners still have to destroy them. Clearing the record also makes the
// next switch to a pair attach it again instead of returning early.
void ResetRenderSurfaceStateGLES()
{
    gTarget = GLRenderTarget();
}
