/*
 * Keeps the process instance handle in one global and supplies it to the calls that register and
 * unregister window classes, so SetInstanceHandle has to run before RegisterMainWindowClass. A
 * class is found again by its name together with that handle, so the handle must stay the same
 * until UnregisterWindowClass. CenterWindowOnParent uses none of this state and works from the
 * window's current rectangle.
 */
#include "PlatformDependent/Win/WinUtils.h"

#include <algorithm>
#include <cstdint>

#include "Platform/Windows/WideText.h"
#include "Platform/Windows/WindowQueries.h"
#include "PlatformDependent/Win/FatalError.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
HINSTANCE gInstance = nullptr;
}

void SetInstanceHandle(HINSTANCE instance)
{
    gInstance = instance;
}

HINSTANCE GetInstanceHandle()
{
    return gInstance;
}

ATOM RegisterMainWindowClass(const wchar_t* className, WNDPROC windowProc, UINT classStyle)
{
    WNDCLASSEXW windowClass = {};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = gInstance;
    windowClass.lpszClassName = className;
    ATOM atom = RegisterClassExW(&windowClass);
    if (atom == 0)
    {
        // The error code is read before the text conversion and the logging, since either could
        // make system calls that replace it.
        const DWORD error = GetLastError();
        std::string name;
        WideTextToUTF8(className, name);
        PrintLog("Failed to register window class %s: %s\n", name.c_str(), FormatWindowsError(error).c_str());
    }
    return atom;
}

void UnregisterWindowClass(const wchar_t* className)
{
    UnregisterClassW(className, gInstance);
}

bool CenterWindowOnParent(HWND window)
{
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    const HWND parent = GetParent(window);
    RECT parentRect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (parent != nullptr && !GetWindowRect(parent, &parentRect))
        return false;
    // Sizes are taken in 64 bits because the difference of two extreme LONG edges can overflow 32
    // bits.
    const int64_t width = int64_t(rect.right) - rect.left;
    const int64_t height = int64_t(rect.bottom) - rect.top;
    const int64_t parentWidth = int64_t(parentRect.right) - parentRect.left;
    const int64_t parentHeight = int64_t(parentRect.bottom) - parentRect.top;
    const auto toLONG = [](int64_t value) { return LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    // With a parent from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350. A
    // window 1000 wide gives 100 - 100 = 0, so it sticks out equally on both sides.
    POINT position = {toLONG(parentRect.left + (parentWidth - width) / 2),
                      toLONG(parentRect.top + (parentHeight - height) / 2)};
    // A child's position is in its parent's client coordinates.
    if (parent != nullptr && !ScreenToClient(parent, &position))
        return false;
    return SetWindowPos(window, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
