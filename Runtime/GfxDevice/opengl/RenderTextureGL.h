#pragma once
// Render surfaces of the OpenGL device: textures or renderbuffers attached to the device's one
// framebuffer object.

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"

struct RenderSurfaceGL : RenderSurfaceBase
{
    int textureID = 0; // also the GL texture name; 0 for none
    int width = 0;
    int height = 0;
    bool powerOfTwo = false;
    bool color = false;
    GLuint renderbuffer = 0;
    int format = 0; // RenderTextureFormat for colour, DepthBufferFormat for depth
    bool cube = false;
    bool mipMap = false;
};

// No active surfaces (the window's framebuffer); the device's destructor and context loss.
void ResetRenderSurfaceStateGL();
