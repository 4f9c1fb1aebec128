#pragma once
// The EGL objects of an OpenGL ES device, for either version (1 or 2). The context is made before
// the player's window exists and starts on a small pbuffer, so the capabilities come from a live
// context; the window (and every resolution switch) only swaps the surface, so textures, buffers
// and programs made on the context stay. With SDL windows on X11 the surface is the window's;
// without a display (or a window) it is a pbuffer of the window's size.

#include "Platform/GLContext/GLESDispatch.h"

struct ContextGLES
{
    explicit ContextGLES(int version) : clientVersion(version) {}

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool windowSurface = false; // the surface shows on screen (else a pbuffer)
    int width = 0;
    int height = 0;
    int clientVersion; // 1 or 2, fixed by the device: kept through teardown, since the logs name it
};

// The EGL steps over a record, for the record's OpenGL ES version: the display is opened once and
// shared, a configuration that renders that version is chosen, and its context starts on a
// pbuffer; a window surface replaces the record's surface with the context kept. Clearing the
// record keeps its version.
bool CreateEGLContextGLES(ContextGLES& record);
bool SwapEGLWindowSurfaceGLES(ContextGLES& record, void* window);
void DestroyEGLContextGLES(ContextGLES& record);
void PresentEGLContextGLES(const ContextGLES& record);
