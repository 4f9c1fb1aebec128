/*
 * Switches the game window between sizes and full screen for whichever graphics device is running,
 * and keeps input, rendering, cursor and stored preferences in step with the result. The
 * display-mode member does the actual switching and holds the window, so a window has to be set
 * before a resolution is applied to it. Cursor visibility and locking are kept as remembered
 * state, so that the system is called only on a change. The engine reaches all this through a
 * small service object that forwards to the global screen manager and copes with there being none.
 */
#include "PlatformDependent/WinPlayer/ScreenManagerWin.h"

#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
void DefaultFatalError(const char* message)
{
    FatalErrorExit(message);
}

// The default handler ends the process, but an installed one may return. Code that reports a fatal
// error must therefore still leave by a normal path, as the false results below do.
ScreenFatalErrorHandler gFatalErrorHandler = &DefaultFatalError;

void ScreenFatalError(const char* message)
{
    gFatalErrorHandler(message);
}

int CurrentAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings the window context is asked for with 0, no anti-aliasing.
    return quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
}
}

void SetScreenFatalErrorHandler(ScreenFatalErrorHandler handler)
{
    gFatalErrorHandler = handler != nullptr ? handler : &DefaultFatalError;
}

ScreenManagerWin::~ScreenManagerWin()
{
    // Destroying the manager during full screen would otherwise leave the desktop in the game's
    // mode.
    m_DisplayModes.RestoreDesktopMode();
}

bool ScreenManagerWin::SetWindow(HWND window)
{
    if (window != nullptr)
    {
        m_DisplayModes.SetWindow(window);
    }
    else
    {
        // The desktop mode is restored while the window is still known; only then is the window
        // dropped.
        m_DisplayModes.RestoreDesktopMode();
        m_DisplayModes.SetWindow(nullptr);
    }
    return true;
}

// Works in three stages: check the request against the device's limits, switch in the way the
// device kind needs, then update everything that depends on the size. Each failure returns before
// the preferences are written, so a size that did not work is not stored for the next start.
bool ScreenManagerWin::SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate)
{
    // No device counts as the null device: there is nothing to switch.
    int renderer = IsGfxDevicePresent() ? GetGfxDevice().GetRenderer() : (int)kGfxDeviceNull;
    // The first OpenGL switch passes because m_ResolutionSet is still false; later ones are
    // refused when the mode may not be toggled.
    if (renderer == kGfxDeviceOpenGL && gGraphicsCaps.disableFullscreenToggle && m_ResolutionSet)
        return false;
    // A full-screen request is turned into a windowed one of the same size instead of failing.
    if (gGraphicsCaps.disableFullscreen)
        fullscreen = false;

    // Read before the switch, since IsFullscreen may answer differently afterwards and the input
    // code below needs to know about the change.
    const bool wasFullscreen = IsFullscreen();
    D3DPresentResult reported; // 4, 4, 4 bytes per pixel and no samples unless a reset reports others
    const EngineServices& services = GetEngineServices();
    HWND window = m_DisplayModes.GetWindow();

    bool switched = true;
    bool d3d11 = false;
    switch (renderer)
    {
    case kGfxDeviceD3D9:
        // Direct3D 9 cannot reset a device while render targets in default memory still exist, so
        // these are released before the switch and not after it.
        if (GetD3DDisplayHooks().releaseBeforeReset)
            GetD3DDisplayHooks().releaseBeforeReset();
        services.textures->ReleaseAllRenderTextures();
        switched = m_DisplayModes.SetResolutionD3D9(width, height, fullscreen, refreshRate, false, reported);
        if (switched)
            m_ResolutionSet = true;
        break;
    case kGfxDeviceD3D11:
        d3d11 = true;
        switched = m_DisplayModes.SetResolutionD3D9(width, height, fullscreen, refreshRate, true, reported);
        if (switched)
            m_ResolutionSet = true;
        break;
    // With OpenGL the mode changes first. Render textures are then released, the main context is
    // made current and the window's context is created with the size actually reached; textures
    // and shaders are reloaded last, once that context exists.
    case kGfxDeviceOpenGL:
        switched = m_DisplayModes.SetResolutionGL(width, height, fullscreen, refreshRate, kDisplayModesOpenGL);
        if (switched)
        {
            services.textures->ReleaseAllRenderTextures();
            services.glContext->MakeMainContextCurrent();
            m_ResolutionSet = true;
            if (!services.glContext->CreateWindowContext(window, GetWidth(), GetHeight(), CurrentAntiAliasing()))
            {
                ErrorString(Format("Screen: could not setup GL for resolution (%ix%i fs=%i hz=%i window=%i)", width, height, (int)fullscreen,
                                   refreshRate, (int)(intptr_t)window));
                ScreenFatalError("Couldn't setup OpenGL for the requested monitor resolution");
                return false;
            }
            services.textures->ReloadAllTextures();
            services.shaders->ReloadAllShaders();
        }
        break;
    case kGfxDeviceGLES11:
    case kGfxDeviceGLES20:
        switched = m_DisplayModes.SetResolutionGL(width, height, fullscreen, refreshRate,
                                                  renderer == kGfxDeviceGLES11 ? kDisplayModesGLES11 : kDisplayModesGLES20);
        if (switched)
        {
            // The OpenGL ES 2.0 program cache is emptied before the shaders are reloaded, so that
            // old programs are not reused.
            if (renderer == kGfxDeviceGLES20)
                services.glContext->ResetProgramCache();
            services.textures->ReloadAllTextures();
            services.shaders->ReloadAllShaders();
        }
        break;
    // Nothing is switched, but "switched" stays true, so the common steps below still run and the
    // preferences are still written.
    case kGfxDeviceNull:
        break;
    default:
        ErrorString("Unknown graphics device?");
        break;
    }

    if (!switched)
    {
        if (d3d11)
            ErrorString(Format("Screen: DX11 could not switch resolution (%ix%i fs=%i hz=%i)", width, height, (int)fullscreen, refreshRate));
        else
            ErrorString(Format("Screen: could not switch resolution (%ix%i fs=%i hz=%i)", width, height, (int)fullscreen, refreshRate));
        ScreenFatalError("Couldn't switch to requested monitor resolution");
        return false;
    }

    if (IsFullscreen() != wasFullscreen)
    {
        InputSetFullscreen(IsFullscreen(), window);
        // Focusing a window that already has the focus brings no new focus message, so the input
        // code is told directly; otherwise SetFocus is left to bring it.
        if (window != nullptr && GetFocus() == window)
            InputFocusGained();
        else if (window != nullptr)
            SetFocus(window);
    }

    services.graphics->InvalidateState();
    services.rendering->SetWindowRect(0.0f, 0.0f, (float)GetWidth(), (float)GetHeight());
    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDevice();
        // Only the Direct3D cases pass "reported" to the switch; the other kinds are counted with
        // its default values.
        device.GetMemoryStats().ComputeScreenMemory(GetWidth(), GetHeight(), reported.colorBytes, reported.depthBytes, reported.frontBytes,
                                                    reported.samples);
        device.SetProjectionFlip(false);
    }

    // Applied again because the outcome depends on full screen: a hide request overruled in a
    // window can take effect once the game is full screen.
    SetShowCursor(m_ShowCursorRequest);

    // The size reached is stored, not the one requested. ApplyInitialResolution reads the same
    // three keys at the next start.
    PlayerPrefs::SetInt("Screenmanager Resolution Width", GetWidth());
    PlayerPrefs::SetInt("Screenmanager Resolution Height", GetHeight());
    PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", IsFullscreen() ? 1 : 0);
    return true;
}

dynamic_array<Resolution> ScreenManagerWin::GetResolutions(int preferredRefreshRate)
{
    m_DisplayModes.Enumerate();
    dynamic_array<Resolution> result;
    const std::vector<DisplayModeSize>& sizes = m_DisplayModes.GetSizes();
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        Resolution resolution;
        resolution.width = sizes[i].width;
        resolution.height = sizes[i].height;
        // The index refers to the list just enumerated, so sizes and rates must come from the same
        // enumeration.
        resolution.refreshRate = m_DisplayModes.ChooseRefreshRate((int)i, preferredRefreshRate);
        result.push_back(resolution);
    }
    return result;
}

Resolution ScreenManagerWin::GetCurrentResolution()
{
    m_DisplayModes.Enumerate();
    Resolution current;
    // In a window the desktop's size is returned, not the window's. The refresh rate is the
    // desktop's in both cases.
    if (IsFullscreen())
    {
        current.width = GetWidth();
        current.height = GetHeight();
    }
    else
    {
        current.width = m_DisplayModes.GetDesktopWidth();
        current.height = m_DisplayModes.GetDesktopHeight();
    }
    current.refreshRate = m_DisplayModes.GetDesktopRefreshRate();
    return current;
}

void ScreenManagerWin::SetShowCursor(bool show)
{
    // The request is kept even when it is overruled below, so that a later resolution switch can
    // try it again.
    m_ShowCursorRequest = show;
    bool effective = show;
    if (!IsFullscreen() && !m_AllowCursorHide)
        effective = true;
    // ShowCursor counts its calls in Win32, so calling it only on a change keeps shows and hides
    // balanced.
    if (effective != m_CursorShown)
    {
        ShowCursor(effective);
        m_CursorShown = effective;
    }
}

void ScreenManagerWin::SetLockCursor(bool lock)
{
    // Locking needs permission, but unlocking works without it, since a false "lock" gives false
    // either way.
    bool locked = m_AllowCursorLock && lock;
    if (locked == m_CursorLocked)
        return;
    if (locked)
    {
        RECT rect = {};
        // Leaving here keeps m_CursorLocked false, so a later call tries the lock again.
        if (!GetWindowRect(m_DisplayModes.GetWindow(), &rect))
            return; // no window to lock the cursor to
        int x = (rect.left + rect.right) / 2;
        int y = (rect.top + rect.bottom) / 2;
        SetCursorPos(x, y);
        // A rectangle without extent pins the cursor to the window's centre: with left 100 and
        // right 740, x is 420.
        RECT point = {x, y, x, y};
        ClipCursor(&point);
        ShowCursor(false);
    }
    else
    {
        ClipCursor(nullptr);
        ShowCursor(true);
    }
    m_CursorLocked = locked;
}

bool ScreenManagerWin::GetIsFocused()
{
    return GetFocus() == m_DisplayModes.GetWindow();
}

bool ScreenManagerWin::IsMouseOverGameWindow()
{
    HWND window = m_DisplayModes.GetWindow();
    POINT cursor = {};
    RECT rect = {};
    if (window == nullptr || !GetCursorPos(&cursor) || !GetWindowRect(window, &rect))
        return false;
    // Right and bottom edges are exclusive: a window from 0 to 640 contains x = 639 but not x =
    // 640.
    return cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom;
}

ScreenManagerWin* GetScreenManagerWinPtr()
{
    // Gives null when there is no manager or when it is of another type.
    return dynamic_cast<ScreenManagerWin*>(GetScreenManagerPtr());
}

ScreenManagerWin& GetScreenManagerWin()
{
    // Call this only when a ScreenManagerWin is installed, as the pointer is dereferenced without
    // a test.
    return *GetScreenManagerWinPtr();
}

void CreateScreenManager()
{
    SetScreenManager(new ScreenManagerWin());
}

namespace
{
// Forwards the engine's screen calls to the global screen manager.
class ScreenManagerService : public ScreenService
{
public:
    // The leading "::" selects the global function; without it the method would call itself.
    void CreateScreenManager() override { ::CreateScreenManager(); }
    void ReleaseScreenManager() override { ::ReleaseScreenManager(); }
    int GetRefreshRate() override
    {
        ScreenManager* manager = GetScreenManagerPtr();
        return manager != nullptr ? manager->GetCurrentResolution().refreshRate : 0;
    }
    bool IsFocused() override
    {
        ScreenManager* manager = GetScreenManagerPtr();
        // Without a manager the game counts as focused, whereas the refresh rate falls back to 0.
        return manager != nullptr ? manager->GetIsFocused() : true;
    }
    void SetAllowCursorHide(bool allow) override
    {
        if (ScreenManager* manager = GetScreenManagerPtr())
            manager->SetAllowCursorHide(allow);
    }
    void SetAllowCursorLock(bool allow) override
    {
        if (ScreenManager* manager = GetScreenManagerPtr())
            manager->SetAllowCursorLock(allow);
    }
    void SetShowCursor(bool show) override
    {
        if (ScreenManager* manager = GetScreenManagerPtr())
            manager->SetShowCursor(show);
    }
    void SetLockCursor(bool lock) override
    {
        if (ScreenManager* manager = GetScreenManagerPtr())
            manager->SetLockCursor(lock);
    }
    void ApplyPendingChanges() override
    {
        if (ScreenManager* manager = GetScreenManagerPtr())
            manager->ApplyPendingChanges();
    }
    bool IsMouseOverGameWindow() override
    {
        ScreenManagerWin* manager = GetScreenManagerWinPtr();
        return manager != nullptr && manager->IsMouseOverGameWindow();
    }
};

// A static object, so the pointer handed to the engine services stays valid while the program
// runs.
ScreenManagerService gScreenManagerService;
}

void InstallScreenManagerService()
{
    // Only the screen entry is filled in; the other entries stay null.
    EngineServices services = {};
    services.screen = &gScreenManagerService;
    SetEngineServices(services);
}

void UninstallScreenManagerService()
{
    EngineServices services = {};
    // The same pointer as at installation names the service to remove.
    services.screen = &gScreenManagerService;
    RemoveEngineServices(services);
}
