#include "PlatformDependent/Win/Input.h"

namespace
{
HWND gInputWindow = nullptr;
}

void InitializeInput(HWND window)
{
    gInputWindow = window;
}

bool IsInputInitialized()
{
    return false;
}

HWND GetInputWindow()
{
    return gInputWindow;
}

void InputProcess()
{
}

void InputAttachWindow(HWND window)
{
    gInputWindow = window;
}

void InputSetFullscreen(bool fullscreen, HWND window)
{
}

void InputFocusGained()
{
}

void InputFocusLost()
{
}

void ShutdownInputBackend()
{
    gInputWindow = nullptr;
}

LRESULT DispatchInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = false;
    return 0;
}

void QueueGUIInputEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
}
