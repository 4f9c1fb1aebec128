#pragma once
// The render surfaces of the OpenGL ES 1.1 and 2.0 devices and the target they are attached to: a
// texture, a renderbuffer or both per surface, and one framebuffer per device that the current
// pair is attached to (none: the window). The devices differ in the framebuffer entries they call
// (the OES extension's or the core ones) and in what they can attach.

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/glcommon/GLESCapsCommon.h"

struct RenderSurfaceGLES : RenderSurfaceBase
{
    int textureID = 0; // also the texture name; 0 for a renderbuffer-only surface
    int width = 0;
    int height = 0;
    bool powerOfTwo = false;
    bool color = false;
    GLuint renderbuffer = 0;
    int format = 0; // RenderTextureFormat for colour, DepthBufferFormat for depth
    bool cubeMap = false;
    bool mipMap = false;
};

inline RenderSurfaceGLES* SurfaceGLES(RenderSurface handle)
{
    return static_cast<RenderSurfaceGLES*>(handle.object);
}

// A surface record of the size and format, with nothing made for it yet.
inline RenderSurfaceGLES* NewSurfaceGLES(TextureID textureID, int width, int height, bool powerOfTwo, bool color, int format)
{
    auto* surface = new RenderSurfaceGLES();
    surface->textureID = textureID.m_ID;
    surface->width = width;
    surface->height = height;
    surface->powerOfTwo = powerOfTwo;
    surface->color = color;
    surface->format = format;
    return surface;
}

inline bool IsDepthFormatGLES(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

// The pair the device's framebuffer holds, and the cube face; null surfaces: the window.
struct RenderTargetGLES
{
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    int face = -1;

    bool Is(const RenderSurfaceGLES* otherColor, const RenderSurfaceGLES* otherDepth, int otherFace) const
    {
        return color == otherColor && depth == otherDepth && face == otherFace;
    }
    // False while a depth-format colour surface is the target: nothing writes colour then.
    bool ColorWritesAllowed() const { return color == nullptr || !IsDepthFormatGLES(color->format); }
    // The colour surface's format, else the format of the renderbuffer bound (the window's):
    // ARGB32 unless it is one of the 16-bit formats.
    RenderTextureFormat Format(const GLESFramebufferCalls& calls) const
    {
        if (color != nullptr)
            return RenderTextureFormat(color->format);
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
};
