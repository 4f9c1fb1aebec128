/*
 * Creates, switches and destroys the OpenGL device's contexts, leaving the platform work to the
 * installed GLContextPlatform. The state is a few file-level pointers: gMaster must exist before a
 * window context can be made, gCurrent names the context that presents, and gActive follows each
 * successful switch. ActivateGraphicsContext is the switch that also cleans up device bindings,
 * while MakeActive moves only the platform's current context. Window contexts are destroyed before
 * the master, and the platform is dropped after both.
 */
#include "Runtime/GfxDevice/opengl/GLContext.h"

#include "Platform/GLContext/GLContextPlatform.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GraphicsContextHandle* gMaster = nullptr;
GraphicsContextHandle* gCurrent = nullptr;
GraphicsContextHandle* gActive = nullptr; // the handle made current last
// Membership is what makes a handle count as alive: QueryActiveGLContext looks the pointer up here
// without dereferencing it.
std::set<GraphicsContextHandle*> gContexts;

GLContextPlatform* Platform()
{
    return GetGLContextPlatform();
}

// Null asks the platform for no current context. gActive moves only after a successful switch, so
// on failure it still names the previous handle.
bool MakeActive(GraphicsContextHandle* handle)
{
    if (!Platform()->MakeCurrent(handle ? handle->context : nullptr))
        return false;
    gActive = handle;
    return true;
}

class GLContextServiceGL : public GLContextService
{
public:
    void MakeMainContextCurrent() override
    {
        // This activates the master itself when it has a window context to destroy; the call after
        // it covers the case where there was none.
        DestroyCurrentGraphicsContext();
        ActivateMasterGraphicsContext();
    }
    bool CreateWindowContext(void* window, int width, int height, int antialiasing) override
    {
        // The sample count is dropped here, and the new handle stays reachable through gCurrent.
        int samples = 0;
        return CreateGraphicsContext(window, width, height, antialiasing, samples) != nullptr;
    }
};
GLContextServiceGL gService;
}

GraphicsContextHandle* GetMasterGraphicsContext()
{
    return gMaster;
}

void SetMasterGraphicsContext(GraphicsContextHandle* handle)
{
    gMaster = handle;
}

GraphicsContextHandle* GetCurrentGraphicsContext()
{
    return gCurrent;
}

void SetCurrentGraphicsContext(GraphicsContextHandle* handle)
{
    gCurrent = handle;
}

const std::set<GraphicsContextHandle*>& GetGLContexts()
{
    return gContexts;
}

// Tries SDL first when the window layer allows it. A failed SDL start is logged and falls through
// to EGL, so only an EGL failure makes the result false.
bool SelectGLContextPlatform()
{
    if (Platform() != nullptr)
        return true;
    std::string sdlError, eglError;
    if (GetWindowProvider() == kWindowProviderSDL && HasDisplay())
    {
        if (auto sdl = CreateGLContextPlatformSDL(sdlError))
        {
            SetGLContextPlatform(std::move(sdl));
            return true;
        }
        LogStartupMessage("GLContext: SDL OpenGL unavailable (%s), drawing off screen", sdlError.c_str());
    }
    if (auto egl = CreateGLContextPlatformEGL(eglError))
    {
        SetGLContextPlatform(std::move(egl));
        return true;
    }
    LogStartupMessage("GLContext: failed to start EGL: %s", eglError.c_str());
    return false;
}

bool CreateMasterGraphicsContext()
{
    if (!SelectGLContextPlatform())
        return false;
    // No context stays current while the master is made. The master is not made current here
    // either; ActivateMasterGraphicsContext does that.
    MakeActive(nullptr);
    GLPlatformContext* context = Platform()->CreateMasterContext();
    if (context == nullptr)
    {
        LogStartupMessage("GLContext: failed to create offsceen context: %s", Platform()->GetLastError().c_str());
        return false;
    }
    gMaster = new GraphicsContextHandle{context, nullptr};
    gContexts.insert(gMaster);
    return true;
}

GraphicsContextHandle* CreateGraphicsContext(void* window, int width, int height, int antialiasing, int& outSamples)
{
    outSamples = 0;
    if (Platform() == nullptr || gMaster == nullptr)
        return nullptr;
    void* native = window != nullptr ? GetNativeWindow(static_cast<HWND>(window)) : nullptr;
    // An SDL platform draws only into SDL windows; anything else gets an off-screen drawable.
    if (std::string(Platform()->GetName()) != "SDL")
        native = nullptr;
    // The master's context is passed along so that objects can be shared with it, except when
    // disableFullscreenToggle is set, where null goes in its place.
    GLPlatformContext* context = Platform()->CreateWindowContext(native, width, height, antialiasing,
                                                                 gGraphicsCaps.disableFullscreenToggle ? nullptr : gMaster->context, outSamples);
    if (context == nullptr)
    {
        LogStartupMessage("GLContext: failed to create context for %p: %s", window, Platform()->GetLastError().c_str());
        return nullptr;
    }
    auto* handle = new GraphicsContextHandle{context, window};
    // The handle is not yet in gContexts, so a failure here only has to undo the platform context
    // and the allocation.
    if (!MakeActive(handle))
    {
        LogStartupMessage("GLContext: failed to activate context %p: %s", window, Platform()->GetLastError().c_str());
        Platform()->DestroyContext(context);
        delete handle;
        return nullptr;
    }
    if (gGraphicsCaps.hasWGLSwapControl && GetQualitySettingsPtr() != nullptr)
        Platform()->SetSwapInterval(GetQualitySettingsPtr()->GetCurrent().vSyncCount);
    // The context is already current; this second activation resets its bindings and invalidates
    // the device's state. The reset before the switch is skipped, because QueryActiveGLContext
    // does not find the unregistered handle.
    ActivateGraphicsContext(handle, 0);
    gCurrent = handle;
    // The platform's count is replaced by what the driver reports, which needs the new context to
    // be current. Zero means no multisampling, so nothing is enabled or queried.
    if (outSamples != 0)
    {
        gGL.glEnable(GL_MULTISAMPLE_ARB);
        GLint samples = 0;
        gGL.glGetIntegerv(GL_SAMPLES_ARB, &samples);
        outSamples = samples;
    }
    if (gContexts.count(handle))
        AssertString("GetGLContexts().count(*ctx)");
    gContexts.insert(handle);
    return handle;
}

bool ActivateGraphicsContext(GraphicsContextHandle* handle, int flags)
{
    if (handle == nullptr || Platform() == nullptr)
        return false;
    // Cleanup needs a device to work on, so without one this is a plain switch whatever the flags
    // say.
    const bool reset = (flags & kActivateSwitchOnly) == 0 && IsGfxDevicePresent();
    // Bindings are cleared in the outgoing context first, while it is still current, and only if a
    // live one is active.
    if (reset && QueryActiveGLContext() != nullptr)
        ResetGLBindings();
    if (!MakeActive(handle))
    {
        PrintLog("GLContext: failed to activate %p: %s\n", static_cast<void*>(handle->context), Platform()->GetLastError().c_str());
        return false;
    }
    // The incoming context has bindings of its own, so they are cleared too, and the device must
    // forget state it tracked for the old context.
    if (reset)
    {
        ResetGLBindings();
        GetGfxDevice().InvalidateState();
    }
    return true;
}

bool ActivateMasterGraphicsContext()
{
    if (gMaster == nullptr)
    {
        AssertString("!ctx.IsValid()");
        return false;
    }
    return ActivateGraphicsContext(gMaster, 0);
}

bool ActivateCurrentGraphicsContext()
{
    if (gCurrent == nullptr)
        return false;
    return ActivateGraphicsContext(gCurrent, 0);
}

GraphicsContextHandle* QueryActiveGLContext()
{
    // The handle that was activated last and is still alive.
    return gActive != nullptr && gContexts.count(gActive) ? gActive : nullptr;
}

// Takes the handle by reference and nulls it after deletion. The master is refused with an
// assertion; DestroyMasterGraphicsContext handles it.
void DestroyGraphicsContext(GraphicsContextHandle*& handle)
{
    if (handle == nullptr)
        return;
    if (handle == gMaster)
    {
        AssertString("GetMasterGraphicsContext () == contextHandle");
        return;
    }
    if (handle == gCurrent)
        gCurrent = gMaster;
    // Erasing comes before the query below, so if this handle was the active one the query gives
    // null and the dying context is not made current again.
    gContexts.erase(handle);
    if (IsGfxDevicePresent() && Platform() != nullptr)
    {
        GraphicsContextHandle* active = QueryActiveGLContext();
        // The doomed context is made current just long enough to unbind its objects, then the
        // earlier one, if any, is restored.
        if (MakeActive(handle))
            ResetGLBindings();
        MakeActive(active);
    }
    if (Platform() != nullptr)
        Platform()->DestroyContext(handle->context);
    delete handle;
    handle = nullptr;
}

void DestroyCurrentGraphicsContext()
{
    if (gCurrent == gMaster || gCurrent == nullptr)
        return;
    gGL.glFinish();
    ActivateGraphicsContext(gMaster, 0);
    // A copy is needed because DestroyGraphicsContext takes a reference and sets gCurrent to
    // gMaster on the way. Passing gCurrent itself would turn the handle into the master halfway
    // through, and the master would be destroyed instead.
    GraphicsContextHandle* current = gCurrent;
    DestroyGraphicsContext(current);
    gCurrent = gMaster;
}

// Walks a copy of the set, since the loop erases from gContexts and would otherwise invalidate its
// own iterator.
void DestroyMasterGraphicsContext()
{
    if (gMaster == nullptr)
        return;
    // Window contexts cannot outlive the master they share with.
    for (GraphicsContextHandle* handle : std::set<GraphicsContextHandle*>(gContexts))
    {
        if (handle != gMaster)
        {
            gContexts.erase(handle);
            Platform()->DestroyContext(handle->context);
            delete handle;
        }
    }
    gContexts.erase(gMaster);
    // The master is released from being current before its context is destroyed.
    MakeActive(nullptr);
    Platform()->DestroyContext(gMaster->context);
    delete gMaster;
    gMaster = nullptr;
    gCurrent = nullptr;
    SetGLContextPlatform(nullptr);
}

// Turns the platform's true into 0 and false into 1. A missing platform also gives 0, so 0 does
// not prove that a frame was shown.
int PresentGraphicsContext(GraphicsContextHandle* handle)
{
    if (handle == nullptr || Platform() == nullptr)
        return 0;
    return Platform()->Present(handle->context) ? 0 : 1;
}

// Works on whichever context is current, and does nothing unless a device exists whose GetRenderer
// is 0, as the code below uses the GL device directly.
void ResetGLBindings()
{
    if (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() != 0)
        return;
    GfxDeviceGL& device = GetGfxDeviceGL();
    device.DisableTextureUnits();
    device.SetShaders(nullptr, nullptr, nullptr);
    UnbindGLBufferObjects();
}

void InstallGLContextService()
{
    EngineServices services{};
    services.glContext = &gService;
    SetEngineServices(services);
}

// Passes the same gService pointer that InstallGLContextService registered, with the other service
// fields left empty.
void RemoveGLContextService()
{
    EngineServices services{};
    services.glContext = &gService;
    RemoveEngineServices(services);
}
