#pragma once
// The hidden window of batch mode: never shown, it receives the close request (a termination
// signal, a script's quit) and ends the message loop when destroyed.

#include "Platform/Windows/Window.h"

struct BatchModeWindow
{
    HWND window = nullptr; // none once destroyed
};

// Null, with the reason logged, when the class or the window cannot be made.
BatchModeWindow* CreateBatchModeWindow(const wchar_t* name);
void DestroyBatchModeWindow(BatchModeWindow* record);
LRESULT BatchModeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
