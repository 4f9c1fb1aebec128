/*
 * Builds a list of display sizes with their refresh rates, picks the entry nearest to a requested
 * resolution and moves the display and the game window to it. Both SetResolution methods start
 * with Enumerate, which fills and sorts the list once; for full screen they then step down from
 * the best index until a switch succeeds, and fall back to a window. The OpenGL path changes the
 * system's display mode itself, while the Direct3D path leaves the switch to a reset hook.
 * m_DisplayModeChanged tells the two apart, so that RestoreDesktopMode undoes just the first kind.
 */
#include "PlatformDependent/WinPlayer/DisplayModes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "PlatformDependent/Win/StartupInfo.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Modes smaller than this are never offered.
const int kMinModeWidth = 512;
const int kMinModeHeight = 384;
// Guards the walk over the system's modes against a system that never reports the end.
const DWORD kMaxModeIndex = 100000;

// The adapter formats asked for, in order, with their bits per pixel: X8R8G8B8, X1R5G5B5,
// R5G6B5, A2R10G10B10.
struct AdapterFormat
{
    int format;
    int bitsPerPixel;
};
const AdapterFormat kAdapterFormats[] = {{22, 32}, {24, 16}, {23, 16}, {35, 32}};

// A format missing from the table counts as 32 bits: 23 gives 16, while 21 falls through to 32.
int BitsOfD3DFormat(int format)
{
    for (const AdapterFormat& f : kAdapterFormats)
        if (f.format == format)
            return f.bitsPerPixel;
    return 32;
}

// A system frequency of 0 or 1 means "the hardware default": no rate.
int32_t RefreshRateOf(DWORD frequency)
{
    return (frequency <= 1 || frequency > (DWORD)INT32_MAX) ? 0 : (int32_t)frequency;
}

int32_t ToInt(DWORD value)
{
    // Saturates, since a plain cast of a larger DWORD would give a negative size or depth.
    return value > (DWORD)INT32_MAX ? INT32_MAX : (int32_t)value;
}

bool IsGfxDevicePresentForD3D9()
{
    return IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == kGfxDeviceD3D9;
}

// Shared by the whole process and handed out by reference, so a hook installed later is seen by
// the next enumeration or reset.
D3DDisplayHooks gD3DDisplayHooks;
}

D3DDisplayHooks& GetD3DDisplayHooks()
{
    return gD3DDisplayHooks;
}

DisplayModes::DisplayModes()
{
    // The virtual screen spans all monitors; its origin is negative when one lies left of or above
    // the primary monitor.
    m_VirtualX = GetSystemMetrics(SM_XVIRTUALSCREEN);
    m_VirtualY = GetSystemMetrics(SM_YVIRTUALSCREEN);
    m_VirtualWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    m_VirtualHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);

    DEVMODEA current = {};
    // The system call needs dmSize set beforehand. If it fails, the desktop fields keep their
    // zeros until Enumerate reads the mode again.
    current.dmSize = sizeof(current);
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current))
        ReadDesktopMode(current);
}

RECT DisplayModes::GetVirtualScreen() const
{
    // RECT holds edges, not a size: an origin of -1920 with a width of 3840 gives left -1920 and
    // right 1920.
    RECT rect = {m_VirtualX, m_VirtualY, m_VirtualX + m_VirtualWidth, m_VirtualY + m_VirtualHeight};
    return rect;
}

void DisplayModes::ReadDesktopMode(const DEVMODEA& mode)
{
    m_DesktopWidth = ToInt(mode.dmPelsWidth);
    m_DesktopHeight = ToInt(mode.dmPelsHeight);
    m_DesktopRefreshRate = RefreshRateOf(mode.dmDisplayFrequency);
}

void DisplayModes::Enumerate()
{
    if (m_Enumerated)
        return;

    // The device present at this first call decides the source; a device created or replaced
    // afterwards does not rebuild the list.
    if (IsGfxDevicePresentForD3D9())
        EnumerateD3D9();
    else
        EnumerateDisplaySettings();
    // Sorting moves entries, so it waits until the enumerator has finished using the indices from
    // FindOrAddSize.
    SortSizes();

    PrintLog("desktop: %ix%i %iHz; virtual: %ix%i at %i,%i\n", m_DesktopWidth, m_DesktopHeight, m_DesktopRefreshRate, m_VirtualWidth,
             m_VirtualHeight, m_VirtualX, m_VirtualY);
    m_Enumerated = true;
}

// Merges the modes of all formats by size: 1920x1080 at 60 Hz in formats 22 and 23 becomes one
// entry with the rates {60, 32} and {60, 16}.
void DisplayModes::EnumerateD3D9()
{
    const D3DDisplayHooks& hooks = GetD3DDisplayHooks();
    int adapter = GetPlayerCommandLineOptions().adapterIndex;
    for (const AdapterFormat& format : kAdapterFormats)
    {
        // Fresh for each format because the hook appends; a reused list would add the earlier
        // format's modes again with the wrong depth.
        std::vector<D3DAdapterMode> modes;
        if (hooks.enumerateAdapterModes)
            hooks.enumerateAdapterModes(adapter, format.format, modes);
        for (const D3DAdapterMode& mode : modes)
        {
            if (mode.width < kMinModeWidth || mode.height < kMinModeHeight)
                continue;
            int index = FindOrAddSize(mode.width, mode.height);
            if (index >= 0)
                m_Sizes[index].rates.push_back(DisplayModeRate{mode.refreshRate, format.bitsPerPixel});
        }
    }

    int desktopBits = 32;
    D3DAdapterMode desktop;
    // If the hook is unset or fails, the desktop values read by the constructor stay and the depth
    // is taken as 32 bits.
    if (hooks.getAdapterDisplayMode && hooks.getAdapterDisplayMode(adapter, desktop))
    {
        m_DesktopWidth = desktop.width;
        m_DesktopHeight = desktop.height;
        m_DesktopRefreshRate = desktop.refreshRate == 1 ? 0 : desktop.refreshRate;
        desktopBits = BitsOfD3DFormat(desktop.format);
    }

    // Keeps the list from being empty. This has to follow the desktop query, whose values it uses,
    // and it bypasses the minimum size and the aspect-ratio check.
    if (m_Sizes.empty())
    {
        DisplayModeSize size;
        size.width = m_DesktopWidth;
        size.height = m_DesktopHeight;
        size.rates.push_back(DisplayModeRate{m_DesktopRefreshRate, desktopBits});
        m_Sizes.push_back(std::move(size));
    }
}

void DisplayModes::EnumerateDisplaySettings()
{
    for (DWORD i = 0; i < kMaxModeIndex; ++i)
    {
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        if (!EnumDisplaySettingsA(nullptr, i, &mode))
            break;
        // Widening to 64 bits keeps the comparison signed without turning a large DWORD negative.
        // The depth limit drops 8-bit modes but keeps 15-bit ones.
        if ((int64_t)mode.dmPelsWidth < kMinModeWidth || (int64_t)mode.dmPelsHeight < kMinModeHeight || mode.dmBitsPerPel < 15)
            continue;
        mode.dmFields |= DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        // CDS_TEST asks whether the mode could be set without touching the display; dmFields must
        // name the members that count.
        if (ChangeDisplaySettingsA(&mode, CDS_TEST | CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
            continue;
        int index = FindOrAddSize(ToInt(mode.dmPelsWidth), ToInt(mode.dmPelsHeight));
        if (index >= 0)
            m_Sizes[index].rates.push_back(DisplayModeRate{RefreshRateOf(mode.dmDisplayFrequency), ToInt(mode.dmBitsPerPel)});
    }

    // Last resort is the current screen size, with rate 0 for unknown. Depth is bits times planes,
    // so 32 bits in 1 plane gives 32.
    if (m_Sizes.empty())
    {
        HDC dc = GetDC(nullptr);
        DisplayModeSize size;
        size.width = GetDeviceCaps(dc, HORZRES);
        size.height = GetDeviceCaps(dc, VERTRES);
        size.rates.push_back(DisplayModeRate{0, GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES)});
        ReleaseDC(nullptr, dc);
        m_Sizes.push_back(std::move(size));
    }

    DEVMODEA current = {};
    current.dmSize = sizeof(current);
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current))
    {
        // Kept whole so that RestoreDesktopMode can set this mode again; its nonzero dmSize marks
        // it as filled. The Direct3D 9 enumeration leaves it empty.
        m_SavedDesktopMode = current;
        ReadDesktopMode(current);
    }
}

void DisplayModes::SortSizes()
{
    // Landscape and square sizes come first, then width and height ascend, so 1080x1920 sorts
    // after 1920x1080. The fallback loops depend on this: stepping down from a landscape size
    // meets smaller landscape sizes and no portrait one.
    std::stable_sort(m_Sizes.begin(), m_Sizes.end(), [](const DisplayModeSize& a, const DisplayModeSize& b) {
        bool landscapeA = a.width >= a.height;
        bool landscapeB = b.width >= b.height;
        if (landscapeA != landscapeB)
            return landscapeA;
        if (a.width != b.width)
            return a.width < b.width;
        return a.height < b.height;
    });
}

int DisplayModes::FindOrAddSize(int width, int height)
{
    for (size_t i = 0; i < m_Sizes.size(); ++i)
        if (m_Sizes[i].width == width && m_Sizes[i].height == height)
            return (int)i;
    // Without player settings the size is accepted unchecked. Callers must test for -1 before
    // indexing m_Sizes.
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
        if (!settings->IsAspectRatioSupported(width, height))
            return -1;
    DisplayModeSize size;
    size.width = width;
    size.height = height;
    m_Sizes.push_back(std::move(size));
    return (int)m_Sizes.size() - 1;
}

// The lowest score wins: the distance in width plus the distance in height, raised by penalties.
// For a request of 1300x700, 1280x720 scores 20 + 20 = 40 and 1366x768 scores 66 + 68 = 134. Ties
// keep the earlier entry.
int DisplayModes::FindBestSizeIndex(int width, int height, bool fullscreen) const
{
    int best = -1;
    int64_t bestScore = 0;
    for (size_t i = 0; i < m_Sizes.size(); ++i)
    {
        const DisplayModeSize& size = m_Sizes[i];
        int64_t score = std::llabs((int64_t)size.width - width) + std::llabs((int64_t)size.height - height);
        if (fullscreen)
        {
            // A factor and not a ban: an exact match has score 0 and still wins when it exceeds
            // the desktop.
            if (size.width > m_DesktopWidth || size.height > m_DesktopHeight)
                score *= 8;
        }
        else if (!(size.width < m_DesktopWidth && size.height < m_DesktopHeight))
        {
            // Added, so that even an exact match pays it. On a 1920x1080 desktop a windowed
            // request for 1920x1080 scores 1048576 for that size but 640 + 360 = 1000 for
            // 1280x720, which wins.
            score += 1048576;
        }
        if (size.height > size.width)
            score *= 16;
        // The first entry is taken whatever its score, because bestScore starts at 0 and no score
        // is lower.
        if (best == -1 || score < bestScore)
        {
            best = (int)i;
            bestScore = score;
        }
    }
    return best;
}

int DisplayModes::ChooseRefreshRate(int index, int preferredRate) const
{
    if (index < 0 || (size_t)index >= m_Sizes.size())
        return 0;
    const DisplayModeSize& size = m_Sizes[index];
    // A listed preferred rate is returned even when it exceeds the desktop's; 0 means no
    // preference.
    if (preferredRate != 0)
        for (const DisplayModeRate& rate : size.rates)
            if (rate.refreshRate == preferredRate)
                return preferredRate;
    // More pixels than the desktop means no rate is chosen. The products are taken in 64 bits so
    // that they cannot overflow int.
    if ((int64_t)size.width * size.height > (int64_t)m_DesktopWidth * m_DesktopHeight || size.rates.empty())
        return 0;
    int best = 0;
    // With a desktop at 60 and rates of 50, 59, 60 and 75 this gives 60. With an unknown desktop
    // rate of 0 nothing qualifies and the result stays 0.
    for (const DisplayModeRate& rate : size.rates)
        if (rate.refreshRate != 0 && rate.refreshRate <= m_DesktopRefreshRate && rate.refreshRate > best)
            best = rate.refreshRate;
    return best;
}

bool DisplayModes::SetFullscreenDisplayMode(int index, int bitsPerPixel, int preferredRate)
{
    if (index < 0 || (size_t)index >= m_Sizes.size())
        return false;
    DEVMODEA mode = {};
    mode.dmSize = sizeof(mode);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    mode.dmPelsWidth = (DWORD)m_Sizes[index].width;
    mode.dmPelsHeight = (DWORD)m_Sizes[index].height;
    mode.dmBitsPerPel = (DWORD)bitsPerPixel;
    int rate = ChooseRefreshRate(index, preferredRate);
    // Without DM_DISPLAYFREQUENCY the system picks the rate itself, so a rate of 0 is not passed
    // on.
    if (rate != 0)
    {
        mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = (DWORD)rate;
    }
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return false;
    m_FullscreenActive = true;
    m_DisplayModeChanged = true;
    return true;
}

void DisplayModes::RestoreDesktopMode()
{
    // Full screen entered through a Direct3D reset has m_DisplayModeChanged false and is left
    // alone here.
    if (!m_FullscreenActive || !m_DisplayModeChanged)
        return;
    if (ChangeDisplaySettingsA(nullptr, CDS_TEST) == DISP_CHANGE_SUCCESSFUL)
    {
        // A null mode returns to the settings stored in the registry; the saved mode is set after
        // it because the desktop may have been running in a different one.
        ChangeDisplaySettingsA(nullptr, 0);
        if (m_SavedDesktopMode.dmSize != 0)
        {
            DEVMODEA saved = m_SavedDesktopMode;
            ChangeDisplaySettingsA(&saved, 0);
        }
    }
    else
    {
        ChangeDisplaySettingsA(nullptr, 0);
    }
    // Cleared whatever the system answered, so a second call does nothing.
    m_FullscreenActive = false;
    m_DisplayModeChanged = false;
}

int DisplayModes::ClampToVirtualSize(int size, int virtualSize)
{
    // An equal size is cut too: with a virtual size of 1920, 1919 stays and 1920 shrinks.
    if (size < virtualSize)
        return size;
    const float kFactor = 0.95f;
    // 0.95f lies just below 0.95, so 1920 gives about 1823.99998 and truncates to 1823; a double
    // 0.95 would give 1824.
    return (int)((double)virtualSize * (double)kFactor);
}

void DisplayModes::ApplyWindowMode(bool fullscreen, int width, int height, bool clamp)
{
    // SetResolutionD3D9 passes clamp as false because it has already limited the size its device
    // was reset to; a cut here could make the window differ from the back buffer.
    if (clamp && !fullscreen)
    {
        width = ClampToVirtualSize(width, m_VirtualWidth);
        height = ClampToVirtualSize(height, m_VirtualHeight);
    }

    bool popup = fullscreen || GetPlayerCommandLineOptions().popupWindow;
    if (m_Window != nullptr)
    {
        DWORD style = (DWORD)GetWindowLongPtrW(m_Window, GWL_STYLE);
        style &= ~(DWORD)(WS_MAXIMIZE | WS_THICKFRAME | WS_MAXIMIZEBOX);
        if (!popup)
        {
            style &= ~(DWORD)WS_POPUP;
            style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        }
        else
        {
            style &= ~(DWORD)(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
            style |= WS_POPUP;
        }
        SetWindowLongPtrW(m_Window, GWL_STYLE, (intptr_t)style);

        DWORD exStyle = (DWORD)GetWindowLongPtrW(m_Window, GWL_EXSTYLE);
        RECT rect = {0, 0, width, height};
        // width and height describe the client area, and this call adds the frame, so the style
        // must be final by now. A frame of 16x39 turns 1280x720 into 1296x759.
        AdjustWindowRectEx(&rect, style, false, exStyle);
        int windowWidth = rect.right - rect.left;
        int windowHeight = rect.bottom - rect.top;

        int x, y;
        // A window larger than the desktop is centred on the virtual screen, whose origin has to
        // be added; otherwise it is centred on the primary monitor, whose origin is 0,0.
        if (!fullscreen && (windowWidth > m_DesktopWidth || windowHeight > m_DesktopHeight))
        {
            x = (m_VirtualWidth - windowWidth) / 2 + m_VirtualX;
            y = (m_VirtualHeight - windowHeight) / 2 + m_VirtualY;
        }
        else
        {
            x = (GetSystemMetrics(SM_CXSCREEN) - windowWidth) / 2;
            y = (GetSystemMetrics(SM_CYSCREEN) - windowHeight) / 2;
        }

        // SWP_FRAMECHANGED makes the system apply the style written above to the window's frame.
        SetWindowPos(m_Window, fullscreen ? HWND_TOPMOST : HWND_NOTOPMOST, x, y, windowWidth, windowHeight,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_FRAMECHANGED);
    }
    m_ClientWidth = width;
    m_ClientHeight = height;
    if (m_Window != nullptr)
        SetForegroundWindow(m_Window);
}

bool DisplayModes::SetResolutionGL(int width, int height, bool fullscreen, int refreshRate, DisplayModesGLVariant variant)
{
    Enumerate();
    // The desktop mode has to be back before ApplyWindowMode reads the screen size for centring.
    if (m_FullscreenActive && !fullscreen)
        RestoreDesktopMode();

    int index = FindBestSizeIndex(width, height, fullscreen);
    if (fullscreen)
    {
        bool switched = false;
        // An index of -1 skips the loop and ends in the windowed fallback. On success the size
        // actually set replaces the requested one.
        for (int i = index; i >= 0; --i)
        {
            if (SetFullscreenDisplayMode(i, 32, refreshRate))
            {
                width = m_Sizes[i].width;
                height = m_Sizes[i].height;
                switched = true;
                break;
            }
            LogStartupMessage("Switching to resolution %dx%d failed, trying lower one", m_Sizes[i].width, m_Sizes[i].height);
        }
        if (!switched)
        {
            // Continue as a window at the requested size. A mode left from an earlier full-screen
            // switch goes too, so the window is not reported as full screen.
            RestoreDesktopMode();
            fullscreen = false;
        }
    }

    ApplyWindowMode(fullscreen, width, height, true);
    // The other variants recreate their surface once the window has its final size, and that
    // result is the method's own.
    if (variant == kDisplayModesOpenGL)
        return true;
    return GetEngineServices().glContext->RecreateSurface(m_Window);
}

bool DisplayModes::SetResolutionD3D9(int width, int height, bool fullscreen, int refreshRate, bool d3d11, D3DPresentResult& result)
{
    Enumerate();
    const int bestIndex = FindBestSizeIndex(width, height, fullscreen);
    int index = bestIndex;
    int vSyncCount = 0;
    int antiAliasing = 0;
    if (const QualitySettings* quality = GetQualitySettingsPtr())
    {
        vSyncCount = quality->GetCurrent().vSyncCount;
        antiAliasing = quality->GetCurrent().antiAliasing;
    }
    // An empty list leaves no entry to index, so a single windowed attempt remains.
    if (index < 0)
        fullscreen = false;

    const D3DDisplayHooks& hooks = GetD3DDisplayHooks();
    const auto& reset = d3d11 ? hooks.resetD3D11 : hooks.resetD3D9;
    bool popup = GetPlayerCommandLineOptions().popupWindow && !d3d11;
    for (;;)
    {
        D3DPresentRequest request;
        request.window = m_Window;
        request.fullscreen = fullscreen;
        request.vSyncCount = vSyncCount;
        request.antiAliasing = antiAliasing;
        if (fullscreen)
        {
            width = m_Sizes[index].width;
            height = m_Sizes[index].height;
            request.refreshRate = ChooseRefreshRate(index, refreshRate);
        }
        else
        {
            // A popup window has no frame and may cover the virtual screen exactly; a framed one
            // is cut to 0.95 of it.
            if (width >= m_VirtualWidth)
                width = popup ? m_VirtualWidth : ClampToVirtualSize(width, m_VirtualWidth);
            if (height >= m_VirtualHeight)
                height = popup ? m_VirtualHeight : ClampToVirtualSize(height, m_VirtualHeight);
            request.refreshRate = 0;
        }
        request.width = width;
        request.height = height;

        // An unset hook counts as a failed reset.
        if (reset && reset(request, result))
        {
            m_FullscreenActive = fullscreen;
            // The device made this switch, not ChangeDisplaySettingsA, so RestoreDesktopMode must
            // not undo it.
            m_DisplayModeChanged = false;
            ApplyWindowMode(fullscreen, width, height, false);
            return true;
        }

        if (d3d11)
            LogStartupMessage("Switching D3D11 to resolution %dx%d failed, trying lower one", width, height);
        else
            LogStartupMessage("Switching to resolution %dx%d failed, trying lower one", width, height);

        // A failed windowed attempt is final, which bounds the loop: each full-screen failure
        // lowers the index until the window's turn comes.
        if (!fullscreen)
        {
            LogStartupMessage("All resolution switches have failed");
            return false;
        }
        if (--index < 0)
        {
            // One windowed attempt at the last size tried.
            fullscreen = false;
            index = bestIndex;
        }
    }
}

void DisplayModes::SetWindow(HWND window)
{
    m_Window = window;
    RECT client = {};
    // For a null window or a failed query the previous client size is kept.
    if (window != nullptr && GetClientRect(window, &client))
    {
        m_ClientWidth = client.right - client.left;
        m_ClientHeight = client.bottom - client.top;
    }
}
