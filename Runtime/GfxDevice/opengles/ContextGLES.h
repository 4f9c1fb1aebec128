#pragma once
// The OpenGL ES 1.1 device's EGL record (glcommon/GLESContext.h) and its hooks.

#include "Runtime/GfxDevice/glcommon/GLESContext.h"

// The OpenGL ES 1.1 device's record.
const ContextGLES& GetContextGLES();

// Releases what the record holds, then makes the display (kept for the process), a configuration,
// an OpenGL ES 1.1 context and a small pbuffer, made current. False (logged) when any of them
// cannot be made.
bool InitContextGLES();
// A surface for the engine window (an HWND) with the kept context, made current; the old surface
// goes. False (logged) when there is no context or no surface can be made.
bool RecreateContextGLES(void* window);
// Nothing current, the context and surface destroyed, the record cleared; the display stays
// initialised for a device made later.
void DestroyContextGLES();
// Shows the drawn frame of a window surface.
void PresentContextGLES();

// The screen manager's hook for this device: a surface per resolution switch.
void InstallGLESContextService();
void RemoveGLESContextService();
