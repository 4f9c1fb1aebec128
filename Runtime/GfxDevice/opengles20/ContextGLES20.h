#pragma once
// The OpenGL ES 2.0 device's EGL context. The device is made before the player's window exists,
// so the context starts on an off-screen pbuffer: the capabilities are read from a live context.
// When the window comes (and on every resolution switch) only the surface is swapped: the context,
// and with it every texture, buffer and program, stays. With SDL windows on X11 the surface is the
// window's; without a display (or a window) it is a pbuffer of the window's size.

#include "Platform/GLContext/GLESDispatch.h"

struct ContextGLES20
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool windowSurface = false; // the surface shows on screen (else a pbuffer)
    int width = 0;
    int height = 0;
};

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
