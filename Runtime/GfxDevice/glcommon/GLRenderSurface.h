#pragma once
// The render surfaces of the OpenGL, OpenGL ES 1.1 and OpenGL ES 2.0 devices and the target they
// are attached to: a texture, a renderbuffer or both per surface, and one framebuffer per device
// that the current pair is attached to (none: the window). The devices differ in the framebuffer
// entries they call and in what they can attach.
//
// Include the API's GL header (through its dispatch table) first.

#include "Runtime/GfxDevice/GfxDevice.h"

#if !defined(GL_ALWAYS)
#error "include the OpenGL or OpenGL ES header before GLRenderSurface.h"
#endif

struct GLRenderSurface : RenderSurfaceBase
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

inline GLRenderSurface* GLSurfaceOf(RenderSurface handle)
{
    return static_cast<GLRenderSurface*>(handle.object);
}

// A surface record of the size and format, with nothing made for it yet.
inline GLRenderSurface* NewGLRenderSurface(TextureID textureID, int width, int height, bool powerOfTwo, bool color, int format)
{
    auto* surface = new GLRenderSurface();
    surface->textureID = textureID.m_ID;
    surface->width = width;
    surface->height = height;
    surface->powerOfTwo = powerOfTwo;
    surface->color = color;
    surface->format = format;
    return surface;
}

inline bool IsDepthRenderFormat(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

// The pair the device's framebuffer holds, and the cube face; null surfaces: the window.
struct GLRenderTarget
{
    GLRenderSurface* color = nullptr;
    GLRenderSurface* depth = nullptr;
    int face = -1;

    bool Is(const GLRenderSurface* otherColor, const GLRenderSurface* otherDepth, int otherFace) const
    {
        return color == otherColor && depth == otherDepth && face == otherFace;
    }
    // False while a depth-format colour surface is the target: nothing writes colour then.
    bool ColorWritesAllowed() const { return color == nullptr || !IsDepthRenderFormat(color->format); }
};
