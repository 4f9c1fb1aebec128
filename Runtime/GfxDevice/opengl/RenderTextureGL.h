#pragma once
// Render surfaces of the OpenGL device: textures or renderbuffers attached to the device's one
// framebuffer object.

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/glcommon/GLRenderSurface.h"

using RenderSurfaceGL = GLRenderSurface;

// No active surfaces (the window's framebuffer); the device's destructor and context loss.
void ResetRenderSurfaceStateGL();
