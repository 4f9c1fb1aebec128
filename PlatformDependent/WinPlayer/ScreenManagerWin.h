#pragma once
// The screen manager of the Windows player: switches the display and the graphics device, with a
// fallback to lower sizes and then to a window, styles and centres the game window, shows, hides,
// locks and clips the cursor, and records the result in the player preferences.

#include "Platform/Windows/Window.h"
#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "Runtime/Graphics/ScreenManager.h"

class ScreenManagerWin : public ScreenManager
{
public:
    ScreenManagerWin() = default;
    // Restores the desktop mode.
    ~ScreenManagerWin() override;

    bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) override;
    dynamic_array<Resolution> GetResolutions(int preferredRefreshRate) override;
    // The client size while full screen, else the desktop size; the desktop refresh rate.
    Resolution GetCurrentResolution() override;
    bool GetShowCursor() override { return m_ShowCursorRequest; }
    // In a window the cursor stays visible unless hiding is allowed.
    void SetShowCursor(bool show) override;
    bool GetLockCursor() override { return m_CursorLocked; }
    // Locking puts the cursor at the window's centre, clips it there and hides it.
    void SetLockCursor(bool lock) override;
    // The game window has the keyboard focus.
    bool GetIsFocused() override;
    int GetWidth() override { return m_DisplayModes.GetClientWidth(); }
    int GetHeight() override { return m_DisplayModes.GetClientHeight(); }
    bool IsFullscreen() override { return m_DisplayModes.IsFullscreenActive(); }

    // With a window: keeps it and reads its client size. With none: restores the desktop mode and
    // forgets the window. Always true.
    bool SetWindow(HWND window);
    HWND GetWindow() const { return m_DisplayModes.GetWindow(); }

    // The cursor's position is inside the game window's rectangle.
    bool IsMouseOverGameWindow();

    DisplayModes& GetDisplayModes() { return m_DisplayModes; }
    bool IsResolutionSet() const { return m_ResolutionSet; }
    // The visibility last given to the system.
    bool IsCursorShown() const { return m_CursorShown; }

private:
    DisplayModes m_DisplayModes;
    bool m_ResolutionSet = false;
    bool m_ShowCursorRequest = true;
    bool m_CursorShown = true;
    bool m_CursorLocked = false;
};

// The global screen manager as the Windows class; null without one (or when another class was
// installed). GetScreenManagerWin only while one exists.
ScreenManagerWin* GetScreenManagerWinPtr();
ScreenManagerWin& GetScreenManagerWin();

// Ends the player after a failed switch. The default is FatalErrorExit; tests install one that
// records the message and returns (the switch then reports failure). Null restores the default.
typedef void (*ScreenFatalErrorHandler)(const char* message);
void SetScreenFatalErrorHandler(ScreenFatalErrorHandler handler);

// Installs the engine's screen service: it creates and releases the global ScreenManagerWin and
// forwards the player loop's cursor, focus and pending-change calls to it (answering as the
// default service while none exists). The player calls it before the engine starts.
void InstallScreenManagerService();
// Puts the default screen service back when this one is installed.
void UninstallScreenManagerService();
