#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"

#include <EGL/eglext.h>

#include "Platform/GLContext/GLContextPlatform.h"
#include "Platform/Windows/Window.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
ContextGLES20 gContext;
// The display is initialised once and kept, so that a device made again later finds it ready.
EGLDisplay gDisplay = EGL_NO_DISPLAY;
bool gDisplayIsX11 = false;

enum
{
    kStartSurfaceSize = 32
};

void LogEGLFailure(const char* what)
{
    const EGLint error = gGLES.eglGetError != nullptr ? gGLES.eglGetError() : 0;
    PrintLog("OpenGL ES 2.0: %s failed (EGL error 0x%04x)\n", what, unsigned(error));
}

EGLDisplay PlatformDisplay(EGLenum platform)
{
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(GetGLESExtensionProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    EGLDisplay display = getPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    return gGLES.eglInitialize(display, &major, &minor) ? display : EGL_NO_DISPLAY;
}

// Windows of the SDL provider are X11 windows: their surfaces need the X11 platform. Everything
// else draws off screen on the surfaceless platform, or the library's default display.
bool OpenDisplay()
{
    if (gDisplay != EGL_NO_DISPLAY)
        return true;
    if (GetWindowProvider() == kWindowProviderSDL)
    {
        gDisplay = PlatformDisplay(EGL_PLATFORM_X11_EXT);
        gDisplayIsX11 = gDisplay != EGL_NO_DISPLAY;
        if (gDisplayIsX11)
            SetNativeWindowsOpenGLCapable(false);
    }
    if (gDisplay == EGL_NO_DISPLAY)
        gDisplay = PlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA);
    if (gDisplay == EGL_NO_DISPLAY)
    {
        EGLDisplay display = gGLES.eglGetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && gGLES.eglInitialize(display, &major, &minor))
            gDisplay = display;
    }
    if (gDisplay == EGL_NO_DISPLAY)
    {
        LogEGLFailure("opening an EGL display");
        return false;
    }
    return true;
}

bool ChooseConfig(EGLConfig& config)
{
    const EGLint surfaces = gDisplayIsX11 ? (EGL_PBUFFER_BIT | EGL_WINDOW_BIT) : EGL_PBUFFER_BIT;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaces, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    return gGLES.eglChooseConfig(gDisplay, attributes, &config, 1, &count) && count > 0;
}

EGLSurface CreatePbuffer(int width, int height)
{
    const EGLint attributes[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
    return gGLES.eglCreatePbufferSurface(gContext.display, gContext.config, attributes);
}

// Makes the surface current with the kept context; the previous surface goes.
bool SwapSurface(EGLSurface surface, bool window, int width, int height)
{
    if (!gGLES.eglMakeCurrent(gContext.display, surface, surface, gContext.context))
    {
        LogEGLFailure("eglMakeCurrent");
        gGLES.eglDestroySurface(gContext.display, surface);
        return false;
    }
    if (gContext.surface != EGL_NO_SURFACE)
        gGLES.eglDestroySurface(gContext.display, gContext.surface);
    gContext.surface = surface;
    gContext.windowSurface = window;
    gContext.width = width;
    gContext.height = height;
    return true;
}

class GLContextServiceGLES20 : public GLContextService
{
public:
    bool RecreateSurface(void* window) override { return RecreateContextGLES20(window); }
    // The context outlives every surface, and its programs with it: nothing to forget.
    void ResetProgramCache() override {}
};
GLContextServiceGLES20 gService;
}

const ContextGLES20& GetContextGLES20()
{
    return gContext;
}

bool InitContextGLES20()
{
    DestroyContextGLES20();
    if (gGLES.eglBindAPI == nullptr || !OpenDisplay())
        return false;
    gContext.display = gDisplay;
    if (!ChooseConfig(gContext.config))
    {
        LogEGLFailure("choosing an OpenGL ES 2.0 configuration");
        gContext = ContextGLES20();
        return false;
    }
    gGLES.eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    gContext.context = gGLES.eglCreateContext(gContext.display, gContext.config, EGL_NO_CONTEXT, attributes);
    if (gContext.context == EGL_NO_CONTEXT)
    {
        LogEGLFailure("eglCreateContext");
        gContext = ContextGLES20();
        return false;
    }
    EGLSurface surface = CreatePbuffer(kStartSurfaceSize, kStartSurfaceSize);
    if (surface == EGL_NO_SURFACE || !SwapSurface(surface, false, kStartSurfaceSize, kStartSurfaceSize))
    {
        if (surface == EGL_NO_SURFACE)
            LogEGLFailure("eglCreatePbufferSurface");
        DestroyContextGLES20();
        return false;
    }
    return true;
}

bool RecreateContextGLES20(void* window)
{
    if (gContext.context == EGL_NO_CONTEXT)
    {
        PrintLog("OpenGL ES 2.0: no context to make a surface for\n");
        return false;
    }
    HWND hwnd = static_cast<HWND>(window);
    RECT client = {};
    if (hwnd == nullptr || !GetClientRect(hwnd, &client))
        client = RECT{0, 0, kStartSurfaceSize, kStartSurfaceSize};
    const int width = int(client.right - client.left);
    const int height = int(client.bottom - client.top);
    const unsigned long x11Window = gDisplayIsX11 && hwnd != nullptr ? GetSDLWindowX11Handle(GetNativeWindow(hwnd)) : 0;
    if (x11Window != 0)
    {
        EGLSurface surface = gGLES.eglCreateWindowSurface(gContext.display, gContext.config, EGLNativeWindowType(x11Window), nullptr);
        if (surface != EGL_NO_SURFACE && SwapSurface(surface, true, width, height))
        {
            if (QualitySettings* quality = GetQualitySettingsPtr())
                gGLES.eglSwapInterval(gContext.display, quality->GetCurrent().vSyncCount);
            return true;
        }
        LogEGLFailure("eglCreateWindowSurface");
    }
    EGLSurface surface = CreatePbuffer(width, height);
    if (surface == EGL_NO_SURFACE)
    {
        LogEGLFailure("eglCreatePbufferSurface");
        return false;
    }
    return SwapSurface(surface, false, width, height);
}

void DestroyContextGLES20()
{
    if (gContext.display != EGL_NO_DISPLAY)
    {
        gGLES.eglMakeCurrent(gContext.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gContext.context != EGL_NO_CONTEXT)
            gGLES.eglDestroyContext(gContext.display, gContext.context);
        if (gContext.surface != EGL_NO_SURFACE)
            gGLES.eglDestroySurface(gContext.display, gContext.surface);
    }
    gContext = ContextGLES20();
}

void PresentContextGLES20()
{
    if (gContext.surface != EGL_NO_SURFACE && gContext.windowSurface)
        gGLES.eglSwapBuffers(gContext.display, gContext.surface);
}

void InstallGLES20ContextService()
{
    EngineServices services{};
    services.glContext = &gService;
    SetEngineServices(services);
}

void RemoveGLES20ContextService()
{
    EngineServices services{};
    services.glContext = &gService;
    RemoveEngineServices(services);
}
