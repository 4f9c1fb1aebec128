#pragma once
// The OpenGL ES 2.0 device's EGL record (glcommon/GLESContext.h) and its hooks.

#include "Runtime/GfxDevice/glcommon/GLESContext.h"

using ContextGLES20 = ContextGLES;

const ContextGLES20& GetContextGLES20();

// The display (kept for the process), a configuration, an OpenGL ES 2.0 context and a small
// pbuffer, made current. False (logged) when any of them cannot be made.
bool InitContextGLES20();
// A surface for the engine window (an HWND), made current with the kept context; the old surface
// goes. False (logged) when no context exists or no surface can be made.
bool RecreateContextGLES20(void* window);
// The context and its surface go; the display stays initialised for a device made later.
void DestroyContextGLES20();
// Shows the drawn frame of a window surface.
void PresentContextGLES20();

// The screen manager's hooks for this device: a surface per resolution switch.
void InstallGLES20ContextService();
void RemoveGLES20ContextService();
