/*
 * Stores display requests until ApplyPendingChanges carries them out, and gives default answers
 * for a platform class to override. Every switch goes through the virtual SetResolutionImmediate,
 * which does nothing here, so the base class alone never changes the display. The file also owns
 * the single global instance.
 */
#include "Runtime/Graphics/ScreenManager.h"

#include <cstdlib>
#include <memory>

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
std::unique_ptr<ScreenManager> gScreenManager;
}

// The resolution goes first, so a full-screen change stored in the same frame has the last word.
// Requests are cleared whatever the switch returns, so a failed one is not tried again. A size
// with -1 for either side counts as no request.
void ScreenManager::ApplyPendingChanges()
{
    if (m_RequestedWidth != -1 && m_RequestedHeight != -1)
    {
        SetResolutionImmediate(m_RequestedWidth, m_RequestedHeight, m_RequestedFullscreen, m_RequestedRefreshRate);
        m_RequestedWidth = -1;
        m_RequestedHeight = -1;
    }
    if (m_RequestedFullscreenChange != -1)
    {
        SetFullscreen(m_RequestedFullscreenChange != 0);
        m_RequestedFullscreenChange = -1;
    }
}

bool ScreenManager::SetResolutionImmediate(int, int, bool, int)
{
    return false;
}

dynamic_array<Resolution> ScreenManager::GetResolutions(int)
{
    return dynamic_array<Resolution>();
}

Resolution ScreenManager::GetCurrentResolution()
{
    Resolution current;
    current.width = GetWidth();
    current.height = GetHeight();
    current.refreshRate = 0;
    return current;
}

bool ScreenManager::GetShowCursor()
{
    return true;
}

void ScreenManager::SetShowCursor(bool)
{
}

bool ScreenManager::GetLockCursor()
{
    return false;
}

void ScreenManager::SetLockCursor(bool)
{
}

bool ScreenManager::ReservedReturnsTrue()
{
    return true;
}

void ScreenManager::ReservedNoOp()
{
}

float ScreenManager::GetSleepTimeout()
{
    return 0.0f;
}

void ScreenManager::SetSleepTimeout(float)
{
}

bool ScreenManager::GetIsFocused()
{
    return true;
}

void ScreenManager::ReservedNoOp2()
{
}

int ScreenManager::GetWidth()
{
    return m_Width;
}

int ScreenManager::GetHeight()
{
    return m_Height;
}

bool ScreenManager::IsFullscreen()
{
    return m_Fullscreen;
}

int ScreenManager::GetScreenOrientation()
{
    return m_Orientation;
}

void ScreenManager::SetScreenOrientation(int orientation)
{
    m_Orientation = orientation;
}

void ScreenManager::SetCurrentSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

void ScreenManager::RequestResolution(int width, int height, bool fullscreen, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullscreen = fullscreen;
    m_RequestedRefreshRate = refreshRate;
}

void ScreenManager::RequestSetFullscreen(bool fullscreen)
{
    m_RequestedFullscreenChange = fullscreen ? 1 : 0;
}

void ScreenManager::SetFullscreen(bool fullscreen)
{
    // Where full screen is disabled, a request for it becomes one for windowed mode, which does
    // nothing if the game is already windowed.
    if (gGraphicsCaps.disableFullscreen)
        fullscreen = false;
    if (fullscreen == IsFullscreen())
        return;
    SetResolutionImmediate(GetWidth(), GetHeight(), fullscreen, 0);
}

void ScreenManager::SetAllowCursorHide(bool allow)
{
    m_AllowCursorHide = allow;
    // Passing the current value back looks idle, but lets an overriding SetShowCursor apply the
    // new flag.
    SetShowCursor(GetShowCursor());
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    if (!allow)
        SetLockCursor(false);
}

void ScreenManager::SetAllowedAutorotation(int bit, bool enabled)
{
    // The argument is a mask value, not a bit index: clearing 4 in a mask of 5 leaves 1.
    if (enabled)
        m_AllowedAutorotation |= bit;
    else
        m_AllowedAutorotation &= ~bit;
}

int ScreenManager::FindClosestResolution(const dynamic_array<Resolution>& resolutions, int width, int height)
{
    int best = -1;
    long long bestScore = 0;
    for (size_t i = 0; i < resolutions.size(); ++i)
    {
        // Widened to 64 bits so the differences cannot overflow. For a wanted 1024 x 768, 1280 x
        // 720 scores 256 + 48 = 304 and beats 800 x 600 with 224 + 168 = 392.
        long long score = std::llabs((long long)resolutions[i].width - width) + std::llabs((long long)resolutions[i].height - height);
        if (best == -1 || score < bestScore)
        {
            best = (int)i;
            bestScore = score;
        }
    }
    return best;
}

ScreenManager& GetScreenManager()
{
    return *gScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
    return gScreenManager.get();
}

void ReleaseScreenManager()
{
    gScreenManager.reset();
}

void SetScreenManager(ScreenManager* manager)
{
    // Installing the current manager again must do nothing; the reset below would delete it and
    // then store the dead pointer.
    if (manager == gScreenManager.get())
        return;
    // The old one goes first, so that it restores the desktop before the new one reads it.
    gScreenManager.reset();
    gScreenManager.reset(manager);
}
