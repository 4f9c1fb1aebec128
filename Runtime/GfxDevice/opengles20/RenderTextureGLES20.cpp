/*
 * Creates, binds, fills and destroys the surfaces that render textures draw to on OpenGL ES 2.0.
 * Storage is a texture image or a renderbuffer, depending on the format and on whether a texture
 * name was given. SetRenderTargetGLES20 attaches a colour and a depth surface to the caller's
 * framebuffer object, or goes back to the window's. gTarget records the current pair; the getters,
 * the early exit on an unchanged target and the check on destruction rely on it. A framebuffer
 * bound without going through these functions leaves that record out of step with GL.
 */
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GLRenderTarget gTarget;
// The name is asked from GL and not taken as 0, because on some platforms, such as iOS, the window
// is drawn through a framebuffer object of its own.
GLint gWindowFramebufferGLES20 = -1; // read once, when first needed
GLint gBoundFramebuffer = -1;  // -1 unknown

struct ColorFormatGLES20
{
    GLenum format;
    GLenum type;
    int bytesPerPixel;
};

// Core ES 2.0 has no sized texture formats, so format and type together fix the bits per pixel. A
// format without a row gives zeros.
ColorFormatGLES20 GetColorFormatGLES20(int format)
{
    switch (format)
    {
    case kRTFormatARGB32: return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case kRTFormatRGB565: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
    case kRTFormatARGB4444: return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2};
    case kRTFormatARGB1555: return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2};
    default: return {0, 0, 0};
    }
}

bool SizeSupportedGLES20(bool powerOfTwo)
{
    return gGraphicsCaps.hasRenderToTexture && (powerOfTwo || gGraphicsCaps.npotRT != 0);
}

// The glTex calls that follow act on the texture bound here. Whatever unit 0 held before is
// replaced.
void BindTextureOnUnit0(int textureID, TextureDimension dimension)
{
    GetGfxDevice().SetTexture(0, TextureID(textureID), dimension);
}

// Leaves the new renderbuffer bound. The name passes to the surface, and
// DestroyRenderSurfaceGLES20 deletes it.
GLuint MakeRenderbufferGLES20(GLenum internalFormat, int width, int height)
{
    GLuint renderbuffer = 0;
    gGLES.glGenRenderbuffers(1, &renderbuffer);
    gGLES.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    gGLES.glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
    return renderbuffer;
}

// Keeps gBoundFramebuffer in step with GL; SetRenderTargetGLES20 compares it with the window's
// framebuffer before it detaches anything.
void BindFramebuffer(GLint framebuffer)
{
    gGLES.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gBoundFramebuffer = framebuffer;
}
}

int GetRenderbufferBytesPerPixelGLES20(GLenum internalFormat)
{
    switch (internalFormat)
    {
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT:
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_RGB565: return 2;
    case GL_DEPTH_COMPONENT24_OES:
    case GL_DEPTH24_STENCIL8_OES:
    case GL_RGBA8_OES: return 4;
    default: return 0;
    }
}

RenderSurface CreateColorSurfaceGLES20(TextureID textureID, int width, int height, bool powerOfTwo, bool cubeMap, bool mipMap,
                                       RenderTextureFormat format, int& outSizeBytes)
{
    // Cleared first, so that the early return reports no memory along with its empty handle.
    outSizeBytes = 0;
    if (!SizeSupportedGLES20(powerOfTwo) || !gGraphicsCaps.SupportsRenderTextureFormat(format) || width <= 0 || height <= 0)
        return RenderSurface();
    RenderSurfaceGLES20* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, true, format);
    surface->cubeMap = cubeMap;
    // The flag stays off where the device cannot generate mipmaps; SetRenderTargetGLES20 reads it
    // when the target is left.
    surface->mipMap = mipMap && gGraphicsCaps.hasAutoMipMapGeneration;
    if (IsDepthRenderFormat(format))
    {
        // The colour half of a depth render texture: never sampled, only there to complete the target.
        surface->renderbuffer = MakeRenderbufferGLES20(GL_RGBA4, width, height);
        outSizeBytes = width * height * 4;
        return RenderSurface(surface);
    }
    const ColorFormatGLES20 gl = GetColorFormatGLES20(format);
    if (cubeMap)
    {
        BindTextureOnUnit0(surface->textureID, kTexDimCUBE);
        // A cube map is complete only when its six faces share one size and format. For 64 x 64 in
        // ARGB32 the size comes to 64 * 64 * 4 * 6 = 98304 bytes.
        for (int face = 0; face < 6; ++face)
            gGLES.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GLint(gl.format), width, height, 0, gl.format, gl.type, nullptr);
        outSizeBytes = width * height * gl.bytesPerPixel * 6;
    }
    else
    {
        BindTextureOnUnit0(surface->textureID, kTexDim2D);
        // GL's default minification filter needs mipmaps, and with level 0 alone the texture would
        // be incomplete and sample as black. Clamping is what core ES 2.0 asks for when a size is
        // not a power of two.
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gGLES.glTexImage2D(GL_TEXTURE_2D, 0, GLint(gl.format), width, height, 0, gl.format, gl.type, nullptr);
        outSizeBytes = width * height * gl.bytesPerPixel;
    }
    return RenderSurface(surface);
}

RenderSurface CreateDepthSurfaceGLES20(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, int& outSizeBytes)
{
    outSizeBytes = 0;
    if (!SizeSupportedGLES20(powerOfTwo) || width <= 0 || height <= 0)
        return RenderSurface();
    RenderSurfaceGLES20* surface = NewGLRenderSurface(textureID, width, height, powerOfTwo, false, depthFormat);
    // The renderbuffer format starts at 16 bits. A 24-bit request takes packed depth and stencil
    // first, then plain 24-bit depth, and stays at 16 bits when the device has neither.
    GLenum internalFormat = GL_DEPTH_COMPONENT16;
    GLenum textureFormat = GL_DEPTH_COMPONENT;
    GLenum type = GL_UNSIGNED_INT;
    if (depthFormat == kDepthFormat24 && gGraphicsCaps.hasPackedDepthStencil)
    {
        internalFormat = GL_DEPTH24_STENCIL8_OES;
        textureFormat = GL_DEPTH_STENCIL_OES;
        type = GL_UNSIGNED_INT_24_8_OES;
    }
    else if (depthFormat == kDepthFormat24 && gGraphicsCaps.hasDepth24)
        internalFormat = GL_DEPTH_COMPONENT24_OES;
    // Without a texture name the depth lives in a renderbuffer. kDepthFormatNone allocates
    // nothing, yet a surface object is still returned, because SetRenderTargetGLES20 needs both
    // surfaces to use a framebuffer object.
    if (surface->textureID == 0)
    {
        if (depthFormat != kDepthFormatNone)
            surface->renderbuffer = MakeRenderbufferGLES20(internalFormat, width, height);
    }
    else
    {
        BindTextureOnUnit0(surface->textureID, kTexDim2D);
        // ES 2.0 wants the internal format to equal the format, so the unsized textureFormat is
        // passed twice.
        gGLES.glTexImage2D(GL_TEXTURE_2D, 0, GLint(textureFormat), width, height, 0, textureFormat, type, nullptr);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGLES.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (surface->textureID != 0 || depthFormat != kDepthFormatNone)
        outSizeBytes = width * height * GetRenderbufferBytesPerPixelGLES20(internalFormat);
    return RenderSurface(surface);
}

void DestroyRenderSurfaceGLES20(RenderSurface handle)
{
    RenderSurfaceGLES20* surface = GLSurfaceOf(handle);
    if (surface == nullptr)
        return;
    if (surface->textureID != 0)
        GetGfxDevice().DeleteTexture(TextureID(surface->textureID));
    // The switch must come before the surface is freed: SetRenderTargetGLES20 still reads
    // gTarget.color as the previous target, and gTarget would otherwise keep a dangling pointer.
    if (surface == gTarget.color || surface == gTarget.depth)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        SetRenderTargetGLES20(RenderSurface(), RenderSurface(), -1, 0);
    }
    if (surface->renderbuffer != 0)
        gGLES.glDeleteRenderbuffers(1, &surface->renderbuffer);
    delete surface;
}

// Returns false when the target is already set, without a GL call. The framebuffer object is used
// only when both surfaces and a nonzero name are given; other combinations bind the window's
// framebuffer.
bool SetRenderTargetGLES20(RenderSurface colorHandle, RenderSurface depthHandle, int face, GLuint framebuffer)
{
    RenderSurfaceGLES20* color = GLSurfaceOf(colorHandle);
    RenderSurfaceGLES20* depth = GLSurfaceOf(depthHandle);
    if (gTarget.Is(color, depth, face))
        return false;
    // Must run before the first BindFramebuffer, while the window's framebuffer is still the bound
    // one.
    if (gWindowFramebufferGLES20 == -1)
    {
        GLint binding = 0;
        gGLES.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        gWindowFramebufferGLES20 = binding;
        gBoundFramebuffer = binding;
    }
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        ++device.GetFrameStats().renderTargetChanges;
    if (color != nullptr && depth != nullptr && framebuffer != 0)
    {
        BindFramebuffer(GLint(framebuffer));
        if (!IsDepthRenderFormat(color->format) && color->textureID != 0)
        {
            // A negative face means face 0, and larger ones wrap: face 7 gives 7 % 6 = 1, the
            // negative X side.
            const GLenum target = color->cubeMap ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face < 0 ? 0 : face % 6)) : GLenum(GL_TEXTURE_2D);
            gGLES.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, GLuint(color->textureID), 0);
        }
        else if (color->renderbuffer != 0)
            gGLES.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color->renderbuffer);
        // A depth surface without storage has renderbuffer 0, and attaching 0 removes the depth
        // that an earlier target left on this framebuffer.
        if (depth->textureID != 0)
            gGLES.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, GLuint(depth->textureID), 0);
        else
            gGLES.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    }
    else
    {
        // Detaching acts on the bound framebuffer. On the window's own it would strip the
        // attachments or, for framebuffer 0, raise a GL error.
        if (gBoundFramebuffer != gWindowFramebufferGLES20)
        {
            // Textures that were drawn into are sampled next: they leave the framebuffer.
            gGLES.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            gGLES.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        BindFramebuffer(gWindowFramebufferGLES20);
        RenderSurfaceGLES20* previous = gTarget.color;
        // Drawing filled level 0 only, so the smaller levels are rebuilt from it now. gTarget
        // still names the old target at this point, as it is updated further down.
        if (previous != nullptr && previous->powerOfTwo && previous->mipMap && previous->textureID != 0)
        {
            BindTextureOnUnit0(previous->textureID, kTexDim2D);
            gGLES.glGenerateMipmap(GL_TEXTURE_2D);
        }
    }
    gTarget = GLRenderTarget{color, depth, face};
    return true;
}

// Copies a rectangle of the bound framebuffer, starting at x, y, to the corner 0, 0 of the
// texture's level 0. A surface without a texture is left alone.
void CopyTargetToSurfaceGLES20(RenderSurface handle, int x, int y, int width, int height)
{
    RenderSurfaceGLES20* surface = GLSurfaceOf(handle);
    if (surface == nullptr || surface->textureID == 0)
        return;
    BindTextureOnUnit0(surface->textureID, kTexDim2D);
    gGLES.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gGLES.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}

RenderSurface GetCurrentColorSurfaceGLES20()
{
    return RenderSurface(gTarget.color);
}

RenderSurface GetCurrentDepthSurfaceGLES20()
{
    return RenderSurface(gTarget.depth);
}

bool IsColorWriteAllowedGLES20()
{
    return gTarget.ColorWritesAllowed();
}

RenderTextureFormat GetCurrentRenderFormatGLES20()
{
    return RenderTargetFormatGLES(gTarget, kGLESFramebufferCallsCore);
}

// Resets the records only: no GL call is made and no surface is freed. It takes the window's
// framebuffer as bound; if that name was not read yet, both stay at -1.
void ResetRenderSurfaceStateGLES20()
{
    gTarget = GLRenderTarget();
    gBoundFramebuffer = gWindowFramebufferGLES20;
}
