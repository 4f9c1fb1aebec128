#pragma once
// The screen manager: the game window's resolution, full-screen state and cursor. Scripts and the
// player store requests (RequestResolution, RequestSetFullscreen); ApplyPendingChanges applies
// them between frames, so the graphics device is never switched in the middle of a frame. This
// class holds the requests and the platform-neutral answers; the platform class (ScreenManagerWin)
// switches the display and the device. One screen manager exists per process.
//
// Main thread only.

#include <cstdint>

#include "Runtime/Utilities/dynamic_array.h"

// A display size as scripts and the configuration dialog see it.
struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0; // hertz; 0 when the system reports none
};

class ScreenManager
{
public:
    // Bits of the allowed-autorotation mask.
    enum
    {
        kAutorotatePortrait = 1,
        kAutorotatePortraitUpsideDown = 2,
        kAutorotateLandscapeLeft = 4,
        kAutorotateLandscapeRight = 8,
    };

    ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // ---- Virtual operations, in their fixed order ----

    // Applies a stored resolution request, then a stored full-screen change. Once per frame.
    virtual void ApplyPendingChanges();
    // Switches at once; false when nothing was switched.
    virtual bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate);
    // Every offered size with a refresh rate for it (the preferred one when the size lists it).
    virtual dynamic_array<Resolution> GetResolutions(int preferredRefreshRate);
    virtual Resolution GetCurrentResolution();
    virtual bool GetShowCursor();
    virtual void SetShowCursor(bool show);
    virtual bool GetLockCursor();
    virtual void SetLockCursor(bool lock);
    // Reserved slots without behaviour in the player.
    virtual bool ReservedReturnsTrue();
    virtual void ReservedNoOp();
    // Seconds before the screen dims; no effect on this platform.
    virtual float GetSleepTimeout();
    virtual void SetSleepTimeout(float seconds);
    virtual bool GetIsFocused();
    // Reserved slot without behaviour in the player.
    virtual void ReservedNoOp2();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual bool IsFullscreen();
    virtual int GetScreenOrientation();
    virtual void SetScreenOrientation(int orientation);
    // Stores the base class's width and height.
    virtual void SetCurrentSize(int width, int height);

    virtual ~ScreenManager() = default;

    // ---- Requests and flags ----

    // Stores a resolution request for the next ApplyPendingChanges; a later request in the same
    // frame replaces it.
    void RequestResolution(int width, int height, bool fullscreen, int refreshRate);
    // Stores a full-screen change for the next ApplyPendingChanges.
    void RequestSetFullscreen(bool fullscreen);
    // Applies a full-screen change at once at the current size (Alt+Enter).
    void SetFullscreen(bool fullscreen);
    // Stores the flag and re-evaluates the cursor's visibility.
    void SetAllowCursorHide(bool allow);
    // Stores the flag; forbidding also unlocks the cursor.
    void SetAllowCursorLock(bool allow);
    // Sets or clears one bit of the allowed-autorotation mask.
    void SetAllowedAutorotation(int bit, bool enabled);

    bool GetAllowCursorHide() const { return m_AllowCursorHide; }
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    int GetAllowedAutorotation() const { return m_AllowedAutorotation; }
    int GetRequestedOrientation() const { return m_RequestedOrientation; }
    void SetRequestedOrientation(int orientation) { m_RequestedOrientation = orientation; }

    // The pending requests (-1 when none); the full-screen flag and refresh rate of a resolution
    // request keep their values after it was applied.
    int GetRequestedWidth() const { return m_RequestedWidth; }
    int GetRequestedHeight() const { return m_RequestedHeight; }
    int GetRequestedFullscreenChange() const { return m_RequestedFullscreenChange; }
    int GetRequestedRefreshRate() const { return m_RequestedRefreshRate; }
    bool GetRequestedFullscreen() const { return m_RequestedFullscreen; }

    // The index whose width difference plus height difference (absolute) is least, the first on
    // ties; -1 for an empty list.
    static int FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height);

protected:
    int32_t m_RequestedWidth = -1;
    int32_t m_RequestedHeight = -1;
    int32_t m_RequestedFullscreenChange = -1; // -1 none, else 0 or 1
    int32_t m_RequestedRefreshRate = -1;
    bool m_RequestedFullscreen = false; // part of a resolution request
    bool m_AllowCursorLock = true;
    bool m_AllowCursorHide = false; // set while the mouse is over the game window
    bool m_Fullscreen = false;      // the base class's answers
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_AllowedAutorotation = 0;
    int32_t m_Orientation = 1;
    int32_t m_RequestedOrientation = 0; // written by the script API
};

// The process's screen manager; GetScreenManager only while one exists.
ScreenManager& GetScreenManager();
ScreenManager* GetScreenManagerPtr();
// Creates the platform's screen manager and makes it the global one (a previous one is released
// first).
void CreateScreenManager();
// Destroys the global screen manager (the desktop mode is restored) and clears it. Nothing
// happens without one.
void ReleaseScreenManager();
// Installs a screen manager that the caller made (tests, other platforms); the global takes
// ownership and deletes a previous one.
void SetScreenManager(ScreenManager* manager);
