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
ContextGLES20 gContextGLES20;
// The display is initialised once and kept, so that a device made again later finds it ready.
EGLDisplay gDisplayGLES20 = EGL_NO_DISPLAY;
bool gDisplayIsX11GLES20 = false;

enum
{
    kStartSurfaceSizeGLES20 = 32
};

void LogEGLFailure(const char* what)
{
    const EGLint error = gGLES.eglGetError != nullptr ? gGLES.eglGetError() : 0;
    PrintLog("OpenGL ES 2.0: %s failed (EGL error 0x%04x)\n", what, unsigned(error));
}

EGLDisplay PlatformDisplayGLES20(EGLenum platform)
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
bool OpenDisplayGLES20()
{
    if (gDisplayGLES20 != EGL_NO_DISPLAY)
        return true;
    if (GetWindowProvider() == kWindowProviderSDL)
    {
        gDisplayGLES20 = PlatformDisplayGLES20(EGL_PLATFORM_X11_EXT);
        gDisplayIsX11GLES20 = gDisplayGLES20 != EGL_NO_DISPLAY;
        if (gDisplayIsX11GLES20)
            SetNativeWindowsOpenGLCapable(false);
    }
    if (gDisplayGLES20 == EGL_NO_DISPLAY)
        gDisplayGLES20 = PlatformDisplayGLES20(EGL_PLATFORM_SURFACELESS_MESA);
    if (gDisplayGLES20 == EGL_NO_DISPLAY)
    {
        EGLDisplay display = gGLES.eglGetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && gGLES.eglInitialize(display, &major, &minor))
            gDisplayGLES20 = display;
    }
    if (gDisplayGLES20 == EGL_NO_DISPLAY)
    {
        LogEGLFailure("opening an EGL display");
        return false;
    }
    return true;
}

bool ChooseConfig(EGLConfig& config)
{
    const EGLint surfaces = gDisplayIsX11GLES20 ? (EGL_PBUFFER_BIT | EGL_WINDOW_BIT) : EGL_PBUFFER_BIT;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, surfaces, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    return gGLES.eglChooseConfig(gDisplayGLES20, attributes, &config, 1, &count) && count > 0;
}

EGLSurface CreatePbuffer(int width, int height)
{
    const EGLint attributes[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
    return gGLES.eglCreatePbufferSurface(gContextGLES20.display, gContextGLES20.config, attributes);
}

// Makes the surface current with the kept context; the previous surface goes.
bool SwapSurface(EGLSurface surface, bool window, int width, int height)
{
    if (!gGLES.eglMakeCurrent(gContextGLES20.display, surface, surface, gContextGLES20.context))
    {
        LogEGLFailure("eglMakeCurrent");
        gGLES.eglDestroySurface(gContextGLES20.display, surface);
        return false;
    }
    if (gContextGLES20.surface != EGL_NO_SURFACE)
        gGLES.eglDestroySurface(gContextGLES20.display, gContextGLES20.surface);
    gContextGLES20.surface = surface;
    gContextGLES20.windowSurface = window;
    gContextGLES20.width = width;
    gContextGLES20.height = height;
    return true;
}

class GLContextServiceGLES20 : public GLContextService
{
public:
    bool RecreateSurface(void* window) override { return RecreateContextGLES20(window); }
    // The context outlives every surface, and its programs with it: nothing to forget.
    void ResetProgramCache() override {}
};
GLContextServiceGLES20 gServiceGLES20;
}

const ContextGLES20& GetContextGLES20()
{
    return gContextGLES20;
}

bool InitContextGLES20()
{
    DestroyContextGLES20();
    if (gGLES.eglBindAPI == nullptr || !OpenDisplayGLES20())
        return false;
    gContextGLES20.display = gDisplayGLES20;
    if (!ChooseConfig(gContextGLES20.config))
    {
        LogEGLFailure("choosing an OpenGL ES 2.0 configuration");
        gContextGLES20 = ContextGLES20();
        return false;
    }
    gGLES.eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    gContextGLES20.context = gGLES.eglCreateContext(gContextGLES20.display, gContextGLES20.config, EGL_NO_CONTEXT, attributes);
    if (gContextGLES20.context == EGL_NO_CONTEXT)
    {
        LogEGLFailure("eglCreateContext");
        gContextGLES20 = ContextGLES20();
        return false;
    }
    EGLSurface surface = CreatePbuffer(kStartSurfaceSizeGLES20, kStartSurfaceSizeGLES20);
    if (surface == EGL_NO_SURFACE || !SwapSurface(surface, false, kStartSurfaceSizeGLES20, kStartSurfaceSizeGLES20))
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
    if (gContextGLES20.context == EGL_NO_CONTEXT)
    {
        PrintLog("OpenGL ES 2.0: no context to make a surface for\n");
        return false;
    }
    HWND hwnd = static_cast<HWND>(window);
    RECT client = {};
    if (hwnd == nullptr || !GetClientRect(hwnd, &client))
        client = RECT{0, 0, kStartSurfaceSizeGLES20, kStartSurfaceSizeGLES20};
    const int width = int(client.right - client.left);
    const int height = int(client.bottom - client.top);
    const unsigned long x11Window = gDisplayIsX11GLES20 && hwnd != nullptr ? GetSDLWindowX11Handle(GetNativeWindow(hwnd)) : 0;
    if (x11Window != 0)
    {
        EGLSurface surface = gGLES.eglCreateWindowSurface(gContextGLES20.display, gContextGLES20.config, EGLNativeWindowType(x11Window), nullptr);
        if (surface != EGL_NO_SURFACE && SwapSurface(surface, true, width, height))
        {
            if (QualitySettings* quality = GetQualitySettingsPtr())
                gGLES.eglSwapInterval(gContextGLES20.display, quality->GetCurrent().vSyncCount);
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
    if (gContextGLES20.display != EGL_NO_DISPLAY)
    {
        gGLES.eglMakeCurrent(gContextGLES20.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gContextGLES20.context != EGL_NO_CONTEXT)
            gGLES.eglDestroyContext(gContextGLES20.display, gContextGLES20.context);
        if (gContextGLES20.surface != EGL_NO_SURFACE)
            gGLES.eglDestroySurface(gContextGLES20.display, gContextGLES20.surface);
    }
    gContextGLES20 = ContextGLES20();
}

void PresentContextGLES20()
{
    if (gContextGLES20.surface != EGL_NO_SURFACE && gContextGLES20.windowSurface)
        gGLES.eglSwapBuffers(gContextGLES20.display, gContextGLES20.surface);
}

void InstallGLES20ContextService()
{
    EngineServices services{};
    services.glContext = &gServiceGLES20;
    SetEngineServices(services);
}

void RemoveGLES20ContextService()
{
    EngineServices services{};
    services.glContext = &gServiceGLES20;
    RemoveEngineServices(services);
}
