// SDL2 OpenGL contexts: the master lives on a hidden 32 by 32 window; window contexts are made
// while the master is current with sharing switched on, so textures and buffers survive a
// resolution switch.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "Platform/GLContext/GLContextPlatform.h"

namespace
{
// Keeps the loaded GL vendor library and driver for the process: SDL closes its X display with
// its video, which unloads them, and a device made again later would load them anew.
void KeepGLDriverLoaded()
{
    // Function-local and process-wide, so the scan runs at most once however many master contexts
    // are made. A driver library that gets mapped after that first scan is not pinned.
    static bool kept = false;
    if (kept)
        return;
    // Set before the scan, so even a scan that matches no library counts as done and is not
    // repeated.
    kept = true;
    // Walks every shared object mapped into the process at this moment. That is why
    // CreateMasterContext calls this only after SDL_GL_CreateContext has succeeded: by then the
    // driver has been mapped and can be found here.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // The name is the path the loader recorded for the object. It is matched by substring,
            // so the directory and any version suffix do not matter: a path ending in
            // "libGLX_mesa.so.0" matches "libGLX_mesa". The null test has to come first because
            // strstr needs a real string.
            const char* name = info->dlpi_name;
            // RTLD_NOLOAD maps nothing new; it only returns a handle to a library that is already
            // present and raises its reference count. The handle is dropped without a dlclose, and
            // that extra reference is what keeps the library mapped when SDL releases its own.
            if (name != nullptr && (std::strstr(name, "_dri.so") || std::strstr(name, "libGLX_mesa") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD);
            // Zero tells dl_iterate_phdr to go on. Any other value would stop the walk at the
            // first object, while several libraries may need pinning.
            return 0;
        },
        nullptr);
}

// Implements the context platform on SDL's GL calls. The class keeps no list of the contexts it
// makes: each create call returns a heap-allocated GLPlatformContext that the caller must hand
// back to DestroyContext. The usual path is CreateMasterContext, then GetProcAddress to fill the
// GL table, then CreateWindowContext with the master as share, then MakeCurrent and Present for
// each frame. Most calls depend on state SDL keeps globally, namely the attributes and the current
// context, so their order matters.
class SDLPlatform : public GLContextPlatform
{
public:
    const char* GetName() const override { return "SDL"; }

    // Makes the hidden window first, because SDL creates a context for a window, and then the
    // context on it. Returns null with the reason in m_Error if either step fails. On success the
    // new context is left current, as SDL_GL_CreateContext does, so entry points can be looked up
    // straight away.
    GLPlatformContext* CreateMasterContext() override
    {
        // The window takes its pixel format from the GL attributes in force now, so
        // SetSDLWindowGLAttributes must have run earlier; CreateGLContextPlatformSDL sees to that
        // with zero samples.
        SDL_Window* window = SDL_CreateWindow("KorvuHiddenWindow", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr)
        {
            // Copied into a string at once, because SDL returns a pointer to its own buffer, which
            // a later SDL call may overwrite.
            m_Error = SDL_GetError();
            return nullptr;
        }
        // The share attribute is global and outlives the call that set it. Clearing it here makes
        // the master start its own share group instead of joining whichever context happens to be
        // current.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context == nullptr)
        {
            // Read before the window is destroyed, so that the text still describes the failed
            // context and not something the cleanup reported.
            m_Error = SDL_GetError();
            SDL_DestroyWindow(window);
            return nullptr;
        }
        KeepGLDriverLoaded();
        // The final true marks the hidden window as owned, so DestroyContext destroys it together
        // with the context. The 32 by 32 repeats the size the window was created with.
        return new GLPlatformContext{context, window, 32, 32, true};
    }

    // Makes a context on the caller's SDL window, or on a hidden window of the given size when
    // nativeWindow is null. With a share context, that one is made current first and the new one
    // joins its share group. The unnamed int has no effect here: the sample count follows from the
    // attributes the window was created with, and outSamples reports what was obtained. On success
    // the new context is current instead of the share context, so a caller that wants the old one
    // back must call MakeCurrent.
    GLPlatformContext* CreateWindowContext(void* nativeWindow, int width, int height, int, GLPlatformContext* share, int& outSamples) override
    {
        // Set first, so every failure path, and a driver that cannot answer the query below,
        // reports zero samples.
        outSamples = 0;
        SDL_Window* window = static_cast<SDL_Window*>(nativeWindow);
        // Stays false for a window passed in, which remains the caller's: neither the failure path
        // below nor DestroyContext will destroy it.
        bool owns = false;
        if (window == nullptr)
        {
            // A window without an SDL window behind it draws off screen into a hidden one.
            window = SDL_CreateWindow("KorvuHiddenWindow", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (window == nullptr)
            {
                m_Error = SDL_GetError();
                return nullptr;
            }
            // From here on the hidden window belongs to this code. It is destroyed below if the
            // context fails, and otherwise by DestroyContext.
            owns = true;
        }
        // SDL has no parameter for the context to share with; it shares with the one that is
        // current when the new context is made. Without this step the new context would share with
        // some other context or with none.
        if (share != nullptr)
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(share->drawable), share->context);
        // Written both ways, not only switched on, so a call without a share context cannot
        // inherit a leftover 1.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share != nullptr ? 1 : 0);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        // Switched off straight after the creation and before the result is tested, so both
        // outcomes leave the global attribute at 0 and a context made later elsewhere does not
        // share by accident.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        if (context == nullptr)
        {
            m_Error = SDL_GetError();
            // Only a hidden window made above is destroyed; a window that was passed in is left as
            // it was.
            if (owns)
                SDL_DestroyWindow(window);
            return nullptr;
        }
        // The query reads the current context, which is the new one at this point. The driver may
        // grant a different number than was requested, so the answer is reported and not the
        // request. For example, a request for 8 samples met with 4 gives an outSamples of 4.
        int samples = 0;
        if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples) == 0)
            outSamples = samples;
        // owns carries over into the record, together with the size as passed in. That size is not
        // refreshed on a resize; GetDrawableSize asks SDL for the present one.
        return new GLPlatformContext{context, window, width, height, owns};
    }

    // A null context releases whatever is current on the calling thread. Otherwise the context is
    // bound together with its own window, since SDL needs the pair. Returns false with the text in
    // m_Error when SDL refuses.
    bool MakeCurrent(GLPlatformContext* context) override
    {
        const int result = context == nullptr ? SDL_GL_MakeCurrent(nullptr, nullptr) : SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->drawable), context->context);
        if (result != 0)
            m_Error = SDL_GetError();
        return result == 0;
    }

    // Releases the context if it is current, deletes it, then destroys the window if it is owned,
    // then frees the record. Null is accepted and does nothing. The pointer is invalid afterwards,
    // and other records that refer to the same window are not touched.
    void DestroyContext(GLPlatformContext* context) override
    {
        if (context == nullptr)
            return;
        // Only a context that is current on this thread is released, so destroying a background
        // context leaves the one in use bound.
        if (SDL_GL_GetCurrentContext() == context->context)
            SDL_GL_MakeCurrent(nullptr, nullptr);
        // The context goes before its window, so it is not left attached to a drawable that no
        // longer exists.
        SDL_GL_DeleteContext(context->context);
        // False for a window supplied by the caller, which lives on and can be given another
        // context.
        if (context->ownsDrawable)
            SDL_DestroyWindow(static_cast<SDL_Window*>(context->drawable));
        delete context;
    }

    // Swaps the buffers of the context's window. SDL's swap returns nothing, so no failure can be
    // reported: the result is true in every case, and a null context is simply a call without
    // effect.
    bool Present(GLPlatformContext* context) override
    {
        if (context != nullptr)
            SDL_GL_SwapWindow(static_cast<SDL_Window*>(context->drawable));
        return true;
    }

    // Acts on the current context, so MakeCurrent has to come first. In SDL 0 means no waiting, 1
    // waits for the vertical refresh, and -1 asks for adaptive sync, which some drivers refuse;
    // the result is then false, and a caller may try 1 instead. m_Error is not changed here.
    bool SetSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

    // Needs the GL library that CreateGLContextPlatformSDL loaded. Being a member, it cannot be
    // passed to LoadGLDispatch as it stands, because that takes a plain function pointer.
    void* GetProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }

    // Reports the size in pixels, which on a high-density display can exceed the window size: an
    // 800 by 600 window at a scale of 2 may give 1600 by 1200. Viewports need the pixel size.
    void GetDrawableSize(GLPlatformContext* context, int& width, int& height) override
    {
        // Both outputs are cleared first, so a null context yields 0 by 0 and not stale values.
        width = height = 0;
        if (context != nullptr)
            SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(context->drawable), &width, &height);
    }

    // Holds the text of the last failed create or MakeCurrent. A later success does not clear it,
    // so it is meaningful only right after one of those calls has failed.
    std::string GetLastError() const override { return m_Error; }

private:
    // Its own copy of SDL's message, which keeps the text available after further SDL calls.
    std::string m_Error;
};
}

// Sets the pixel format for windows created afterwards. The attributes are global to SDL and are
// read when a window is created, so this must run before SDL_CreateWindow; a window that already
// exists keeps its format. Returns false, with nothing set, while SDL video is not running. The
// values stay in force until the next call, so a hidden window made later by CreateWindowContext
// uses the sample count set last.
bool SetSDLWindowGLAttributes(int samples)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // SDL treats the colour, depth and stencil sizes as minimums, so the window may be given more
    // bits than are asked for here.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // Present relies on this: swapping has something to show only when drawing goes to a separate
    // back buffer.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Both attributes have to agree: the first says whether there is a multisample buffer, the
    // second how many samples it has. A request for 4 sets 1 and 4; a request for 0 sets 0 and 0,
    // which also undoes an earlier multisample request.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    return true;
}

// Checks that SDL can serve GL before handing out a platform object. Makes no window or context
// itself; that is left to CreateMasterContext. Returns null with outError filled on failure, and
// leaves outError alone on success, so the result pointer is the thing to test.
std::unique_ptr<GLContextPlatform> CreateGLContextPlatformSDL(std::string& outError)
{
    // Serves both as the test for running SDL video and as the setup of a single-sampled format
    // for the master's hidden window.
    if (!SetSDLWindowGLAttributes(0))
    {
        outError = "SDL video is not running";
        return nullptr;
    }
    // The null path lets SDL choose the platform's default GL library. A failed load is not fatal
    // by itself: if glGetString can still be looked up, a usable library is already in place. Only
    // when both fail is the platform refused.
    if (SDL_GL_LoadLibrary(nullptr) != 0 && SDL_GL_GetProcAddress("glGetString") == nullptr)
    {
        outError = SDL_GetError();
        return nullptr;
    }
    return std::make_unique<SDLPlatform>();
}

// Returns the X11 window id behind an SDL window. Zero, which is not a valid X window id, stands
// for a null window, SDL video not running, a failed query, or a window on another system such as
// Wayland.
unsigned long GetSDLWindowX11Handle(void* sdlWindow)
{
    if (sdlWindow == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return 0;
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the structure, so it has to be written
    // before the query; with an uninitialised version the call could be rejected.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info))
        return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    // info.info is a union, and subsystem tells which member holds data, so x11 may be read only
    // after this test. The surrounding condition is needed because that member exists only where
    // SDL was configured with X11.
    if (info.subsystem == SDL_SYSWM_X11)
        return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}
