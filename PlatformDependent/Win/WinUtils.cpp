#include "PlatformDependent/Win/WinUtils.h"

#include "Platform/Windows/WideText.h"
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
