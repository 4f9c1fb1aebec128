/*
 * Manages the EGL display, context and surface behind an OpenGL ES device. Creation opens the
 * process-wide display if needed, picks a configuration, makes the context and puts it on a
 * pbuffer; later calls replace the surface while the context lives on. Each surface change passes
 * through one helper that makes the new surface current before the old one is destroyed. Failures
 * are logged with the EGL error, and a failed creation leaves the record cleared except for its
 * version.
 */
#include "Runtime/GfxDevice/glcommon/GLESContext.h"

#include <EGL/eglext.h>

#include "Platform/GLContext/GLContextPlatform.h"
#include "Platform/Windows/Window.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Initialised once and kept: terminating it would pull the display from under a device made later.
EGLDisplay gDisplayGLES = EGL_NO_DISPLAY;
// Set together with the display and shared by later contexts: it decides whether configurations
// must support windows and whether window surfaces are attempted.
bool gDisplayIsX11GLES = false;

enum
{
    kStartSurfaceSizeGLES = 32
};

const char* Label(int clientVersion)
{
    return clientVersion == 1 ? "OpenGL ES 1.1" : "OpenGL ES 2.0";
}

void LogEGLFailure(const ContextGLES& record, const char* what)
{
    // The entry can be null when creation fails because the EGL functions were not loaded; the log
    // then shows 0x0000, which differs from EGL_SUCCESS (0x3000). Reading the error also resets
    // it, so a second log for the same failure would not show it again.
    const EGLint error = gGLES.eglGetError != nullptr ? gGLES.eglGetError() : 0;
    PrintLog("%s: %s failed (EGL error 0x%04x)\n", Label(record.clientVersion), what, unsigned(error));
}

EGLDisplay PlatformDisplayGLES(EGLenum platform)
{
    // The platform call is an extension and may be absent. That case and a failed initialisation
    // both return EGL_NO_DISPLAY, which lets OpenDisplayGLES try its next choice.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(GetGLESExtensionProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    EGLDisplay display = getPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    return display != EGL_NO_DISPLAY && gGLES.eglInitialize(display, &major, &minor) ? display : EGL_NO_DISPLAY;
}

// SDL windows are X11 windows, whose surfaces need the X11 platform; everything else draws off
// screen on the surfaceless platform, or on the library's default display.
bool OpenDisplayGLES()
{
    if (gDisplayGLES != EGL_NO_DISPLAY)
        return true;
    if (GetWindowProvider() == kWindowProviderSDL)
    {
        gDisplayGLES = PlatformDisplayGLES(EGL_PLATFORM_X11_EXT);
        gDisplayIsX11GLES = gDisplayGLES != EGL_NO_DISPLAY;
        if (gDisplayIsX11GLES)
            SetNativeWindowsOpenGLCapable(false);
    }
    // Also reached when the X11 attempt failed; the X11 flag is then false, so windows get
    // pbuffers.
    if (gDisplayGLES == EGL_NO_DISPLAY)
        gDisplayGLES = PlatformDisplayGLES(EGL_PLATFORM_SURFACELESS_MESA);
    if (gDisplayGLES == EGL_NO_DISPLAY)
    {
        EGLDisplay display = gGLES.eglGetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && gGLES.eglInitialize(display, &major, &minor))
            gDisplayGLES = display;
    }
    return gDisplayGLES != EGL_NO_DISPLAY;
}

bool ChooseConfig(ContextGLES& record)
{
    // One configuration serves the starting pbuffer and any later window surface, because surfaces
    // must be compatible with the context's configuration. Window support is requested only on
    // X11, as demanding it elsewhere could rule out every configuration.
    const EGLint surfaces = gDisplayIsX11GLES ? (EGL_PBUFFER_BIT | EGL_WINDOW_BIT) : EGL_PBUFFER_BIT;
    const EGLint renderable = record.clientVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
    // The colour, depth and stencil sizes are minimums, so the driver may return a deeper
    // configuration. The first match in EGL's order is taken.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaces, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    return gGLES.eglChooseConfig(record.display, attributes, &record.config, 1, &count) && count > 0;
}

EGLSurface CreatePbuffer(const ContextGLES& record, int width, int height)
{
    // Each side is raised to at least 1, so an empty client area of 0 by 600 gives a 1 by 600
    // pbuffer.
    const EGLint attributes[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
    return gGLES.eglCreatePbufferSurface(record.display, record.config, attributes);
}

// Makes the surface current with the kept context; the previous surface goes.
bool SwapSurface(ContextGLES& record, EGLSurface surface, bool window, int width, int height)
{
    // Takes ownership of the new surface: on failure it is destroyed here and the record keeps its
    // old one, so callers must not use or destroy it afterwards.
    if (!gGLES.eglMakeCurrent(record.display, surface, surface, record.context))
    {
        LogEGLFailure(record, "eglMakeCurrent");
        gGLES.eglDestroySurface(record.display, surface);
        return false;
    }
    if (record.surface != EGL_NO_SURFACE)
        gGLES.eglDestroySurface(record.display, record.surface);
    record.surface = surface;
    record.windowSurface = window;
    record.width = width;
    record.height = height;
    return true;
}
}

bool CreateEGLContextGLES(ContextGLES& record)
{
    DestroyEGLContextGLES(record);
    // The entry checks come first because opening the display calls through the same table.
    if (gGLES.eglBindAPI == nullptr || gGLES.eglChooseConfig == nullptr || !OpenDisplayGLES())
    {
        LogEGLFailure(record, "opening an EGL display");
        return false;
    }
    record.display = gDisplayGLES;
    if (!ChooseConfig(record))
    {
        LogEGLFailure(record, "choosing a configuration");
        record = ContextGLES(record.clientVersion);
        return false;
    }
    // eglCreateContext makes a context for the API bound on the calling thread, so this has to
    // come before it.
    gGLES.eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, record.clientVersion, EGL_NONE};
    record.context = gGLES.eglCreateContext(record.display, record.config, EGL_NO_CONTEXT, attributes);
    if (record.context == EGL_NO_CONTEXT)
    {
        LogEGLFailure(record, "eglCreateContext");
        record = ContextGLES(record.clientVersion);
        return false;
    }
    EGLSurface surface = CreatePbuffer(record, kStartSurfaceSizeGLES, kStartSurfaceSizeGLES);
    // SwapSurface logs and destroys on its own failure, so only a pbuffer that was never created
    // is logged below. The context already exists by now, hence the full teardown instead of a
    // plain reset.
    if (surface == EGL_NO_SURFACE || !SwapSurface(record, surface, false, kStartSurfaceSizeGLES, kStartSurfaceSizeGLES))
    {
        if (surface == EGL_NO_SURFACE)
            LogEGLFailure(record, "eglCreatePbufferSurface");
        DestroyEGLContextGLES(record);
        return false;
    }
    return true;
}

// Tries a window surface first and falls back to a pbuffer of the same size, so a true result does
// not mean that anything shows on screen; windowSurface tells which it was.
bool SwapEGLWindowSurfaceGLES(ContextGLES& record, void* window)
{
    if (record.context == EGL_NO_CONTEXT)
    {
        PrintLog("%s: no context to make a surface for\n", Label(record.clientVersion));
        return false;
    }
    HWND hwnd = static_cast<HWND>(window);
    RECT client = {};
    // Without a window, or when its size cannot be read, the surface gets the 32 by 32 starting
    // size.
    if (hwnd == nullptr || !GetClientRect(hwnd, &client))
        client = RECT{0, 0, kStartSurfaceSizeGLES, kStartSurfaceSizeGLES};
    const int width = int(client.right - client.left);
    const int height = int(client.bottom - client.top);
    const unsigned long x11Window = gDisplayIsX11GLES && hwnd != nullptr ? GetSDLWindowX11Handle(GetNativeWindow(hwnd)) : 0;
    if (x11Window != 0)
    {
        EGLSurface surface = gGLES.eglCreateWindowSurface(record.display, record.config, EGLNativeWindowType(x11Window), nullptr);
        if (surface != EGL_NO_SURFACE && SwapSurface(record, surface, true, width, height))
        {
            // The swap interval applies to the surface current on the context, so it is set after
            // the swap and again for every new window surface.
            if (QualitySettings* quality = GetQualitySettingsPtr())
                gGLES.eglSwapInterval(record.display, quality->GetCurrent().vSyncCount);
            return true;
        }
        LogEGLFailure(record, "eglCreateWindowSurface");
    }
    EGLSurface surface = CreatePbuffer(record, width, height);
    if (surface == EGL_NO_SURFACE)
    {
        LogEGLFailure(record, "eglCreatePbufferSurface");
        return false;
    }
    return SwapSurface(record, surface, false, width, height);
}

void DestroyEGLContextGLES(ContextGLES& record)
{
    if (record.display != EGL_NO_DISPLAY)
    {
        // Releasing the context first matters because EGL defers destroying a context or surface
        // that is still current. The shared display is left initialised for other records.
        gGLES.eglMakeCurrent(record.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (record.context != EGL_NO_CONTEXT)
            gGLES.eglDestroyContext(record.display, record.context);
        if (record.surface != EGL_NO_SURFACE)
            gGLES.eglDestroySurface(record.display, record.surface);
    }
    // Clearing the handles makes a second call harmless: the display is then EGL_NO_DISPLAY and
    // the block above is skipped.
    record = ContextGLES(record.clientVersion);
}

void PresentEGLContextGLES(const ContextGLES& record)
{
    // A pbuffer has no screen to swap to, so presenting does nothing for it.
    if (record.surface != EGL_NO_SURFACE && record.windowSurface)
        gGLES.eglSwapBuffers(record.display, record.surface);
}

