/*
 * Reads the answer straight from the record behind the handle, once the live-window check has
 * passed; a dead handle sets the last error instead.
 */
#include "Platform/Windows/WindowQueries.h"

#include "Platform/Windows/WindowInternal.h"

HWND GetParent(HWND window)
{
    if (!WindowLayer::IsLiveWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->parent;
}

bool IsIconic(HWND window)
{
    if (!WindowLayer::IsLiveWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return window->minimized;
}
