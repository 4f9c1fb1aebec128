#pragma once
// The platform side of OpenGL rendering contexts. Two kinds exist: EGL on a surfaceless display with
// pbuffers (no display needed: tests, CI, headless runs) and SDL2 windows (a real window under X).
// The device's context layer (Runtime/GfxDevice/opengl/GLContext.h) keeps one hidden master context
// and one context per window or resolution, every one sharing its objects with the master.

#include <memory>
#include <string>

#include "Platform/GLContext/GLDispatch.h"

// One platform context with its drawable: an EGL context with its pbuffer surface, or an SDL context
// with its window (owned when the platform made a hidden one for it).
struct GLPlatformContext
{
    void* context = nullptr;
    void* drawable = nullptr;
    int width = 0;
    int height = 0;
    bool ownsDrawable = false;
};

class GLContextPlatform
{
public:
    virtual ~GLContextPlatform() = default;

    // "EGL" or "SDL".
    virtual const char* GetName() const = 0;
    // The hidden context that owns the shared objects; null on failure (GetLastError says why).
    virtual GLPlatformContext* CreateMasterContext() = 0;
    // A context that draws into the window (an SDL_Window*, or null for an off-screen pbuffer of
    // the size) and shares objects with share. samples: wanted multisample count (0 none);
    // outSamples receives what the drawable has.
    virtual GLPlatformContext* CreateWindowContext(void* nativeWindow, int width, int height, int samples, GLPlatformContext* share,
                                                   int& outSamples) = 0;
    // Null releases the current context.
    virtual bool MakeCurrent(GLPlatformContext* context) = 0;
    virtual void DestroyContext(GLPlatformContext* context) = 0;
    // Shows the drawn frame (swaps a window's buffers; a pbuffer only flushes).
    virtual bool Present(GLPlatformContext* context) = 0;
    // The vertical-sync interval of the current context; false when the platform cannot set it.
    virtual bool SetSwapInterval(int interval) = 0;
    virtual void* GetProcAddress(const char* name) = 0;
    // Size of a context's drawable.
    virtual void GetDrawableSize(GLPlatformContext* context, int& width, int& height) = 0;
    virtual std::string GetLastError() const = 0;
};

// EGL on Mesa's surfaceless platform; null (with the reason in outError) when EGL or desktop
// OpenGL through it is not available.
std::unique_ptr<GLContextPlatform> CreateGLContextPlatformEGL(std::string& outError);
// SDL2's OpenGL contexts on its video driver; SDL's video must be running. Sets SDL's GL attributes
// (8-bit RGBA, 24-bit depth, 8-bit stencil, double-buffered) so windows made afterwards get them.
std::unique_ptr<GLContextPlatform> CreateGLContextPlatformSDL(std::string& outError);
// Sets SDL's GL attributes for the windows that are about to be made; false without SDL video.
bool SetSDLWindowGLAttributes(int samples);

// The platform installed for the device (null before device creation).
GLContextPlatform* GetGLContextPlatform();
void SetGLContextPlatform(std::unique_ptr<GLContextPlatform> platform);

// The X11 window behind an SDL window (for EGL window surfaces); 0 when the window is not an X11
// window or SDL's video is not running.
unsigned long GetSDLWindowX11Handle(void* sdlWindow);
