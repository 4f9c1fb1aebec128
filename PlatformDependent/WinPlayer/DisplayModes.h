#pragma once
// The display sizes the game window can take and the switches between them: enumeration of the
// system's display modes (or the Direct3D 9 adapter's), the choice of the size and refresh rate
// nearest to a request, the full-screen display-mode change of the OpenGL family, the device
// reset of Direct3D 9 and 11, and the styling and placement of the game window. Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/Windows/Window.h"
#include "Runtime/Utilities/dynamic_array.h"

// One refresh rate a size is offered at, with the colour depth of that mode.
struct DisplayModeRate
{
    int32_t refreshRate;  // 0 when the system reports none
    int32_t bitsPerPixel;
};

struct DisplayModeSize
{
    int32_t width = 0;
    int32_t height = 0;
    dynamic_array<DisplayModeRate> rates;
};

// A mode as the Direct3D 9 adapter reports it.
struct D3DAdapterMode
{
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    int format = 0; // D3DFORMAT number
};

// What a device reset is asked for, and what it reports back.
struct D3DPresentRequest
{
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    bool fullscreen = false;
    int vSyncCount = 0;
    int antiAliasing = 0;
};
struct D3DPresentResult
{
    int colorBytes = 4; // per pixel of the back buffer
    int frontBytes = 4; // per pixel of the front buffer
    int depthBytes = 4; // per pixel of the depth buffer
    int samples = 0;    // antialiasing samples
};

// What the switch needs of the Direct3D 9 and 11 devices. This host has no Direct3D runtime: the
// defaults fail every reset, report no adapter modes and release nothing; the Direct3D layer (or
// a test) installs real ones.
struct D3DDisplayHooks
{
    // The Direct3D 9 device's reset for the presentation (InitializeD3D9Device); fills the result.
    std::function<bool(const D3DPresentRequest&, D3DPresentResult&)> resetD3D9;
    // The Direct3D 11 device's resize for the presentation.
    std::function<bool(const D3DPresentRequest&, D3DPresentResult&)> resetD3D11;
    // Direct3D 9: releases the device resources that do not survive a reset.
    std::function<void()> releaseBeforeReset;
    // The adapter's modes of one format, appended to the list.
    std::function<void(int adapter, int format, std::vector<D3DAdapterMode>& modes)> enumerateAdapterModes;
    // The adapter's current (desktop) mode; false when it cannot be read.
    std::function<bool(int adapter, D3DAdapterMode& mode)> getAdapterDisplayMode;
};
D3DDisplayHooks& GetD3DDisplayHooks();

// The OpenGL family's variants of SetResolutionGL.
enum DisplayModesGLVariant
{
    kDisplayModesOpenGL = 0,
    kDisplayModesGLES11 = 1,
    kDisplayModesGLES20 = 2,
};

class DisplayModes
{
public:
    // Reads the virtual screen rectangle and the desktop mode from the system.
    DisplayModes();
    ~DisplayModes() = default;
    DisplayModes(const DisplayModes&) = delete;
    DisplayModes& operator=(const DisplayModes&) = delete;

    // Fills the size list once (the Direct3D 9 adapter's modes while a Direct3D 9 device exists,
    // else the system's display settings); later calls do nothing.
    void Enumerate();
    // The index of the size, appending it when the player settings accept its aspect ratio; -1
    // when they reject it.
    int FindOrAddSize(int width, int height);
    // The size nearest to the request, preferring sizes within the desktop; -1 for an empty list.
    int FindBestSizeIndex(int width, int height, bool fullscreen) const;
    // The refresh rate for the size: the preferred one when the size lists it, else the highest
    // listed rate not above the desktop's; 0 when none fits.
    int ChooseRefreshRate(int index, int preferredRate) const;
    // Changes the display settings to the size at the index for full screen.
    bool SetFullscreenDisplayMode(int index, int bitsPerPixel, int preferredRate);
    // Leaves a display mode set by SetFullscreenDisplayMode.
    void RestoreDesktopMode();
    // Styles, sizes and places the window for full screen or a window of that client size; with
    // clamp a window at least as large as the virtual screen is cut to 0.95 of it.
    void ApplyWindowMode(bool fullscreen, int width, int height, bool clamp);
    // OpenGL family: the display-mode change with its fallback to lower sizes, then the window.
    bool SetResolutionGL(int width, int height, bool fullscreen, int refreshRate, DisplayModesGLVariant variant);
    // Direct3D 9 (or 11): the device reset with its fallback to lower sizes and then a window.
    bool SetResolutionD3D9(int width, int height, bool fullscreen, int refreshRate, bool d3d11, D3DPresentResult& result);

    // The game window: keeps it and reads its client size.
    void SetWindow(HWND window);
    HWND GetWindow() const { return m_Window; }

    const std::vector<DisplayModeSize>& GetSizes() const { return m_Sizes; }
    bool IsEnumerated() const { return m_Enumerated; }
    int GetDesktopWidth() const { return m_DesktopWidth; }
    int GetDesktopHeight() const { return m_DesktopHeight; }
    int GetDesktopRefreshRate() const { return m_DesktopRefreshRate; }
    RECT GetVirtualScreen() const;
    int GetClientWidth() const { return m_ClientWidth; }
    int GetClientHeight() const { return m_ClientHeight; }
    bool IsFullscreenActive() const { return m_FullscreenActive; }
    bool IsDisplayModeChanged() const { return m_DisplayModeChanged; }

    // A window at least as large as the virtual screen in a dimension is cut to 0.95 of it, the
    // factor in single precision and the product truncated (1920 gives 1823).
    static int ClampToVirtualSize(int size, int virtualSize);

private:
    void EnumerateD3D9();
    void EnumerateDisplaySettings();
    void SortSizes();
    void ReadDesktopMode(const DEVMODEA& mode);

    std::vector<DisplayModeSize> m_Sizes;
    HWND m_Window = nullptr;
    bool m_Enumerated = false;
    DEVMODEA m_SavedDesktopMode = {};
    int32_t m_DesktopWidth = 0;
    int32_t m_DesktopHeight = 0;
    int32_t m_VirtualX = 0;
    int32_t m_VirtualY = 0;
    int32_t m_VirtualWidth = 0;
    int32_t m_VirtualHeight = 0;
    int32_t m_DesktopRefreshRate = 0;
    int32_t m_ClientWidth = 0;
    int32_t m_ClientHeight = 0;
    bool m_FullscreenActive = false;
    bool m_DisplayModeChanged = false;
};
