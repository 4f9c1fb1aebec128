#pragma once
// Window queries beside Window.h: a window's parent and whether it is minimised. Like the other
// window calls they belong to the thread that owns the windows.

#include "Platform/Windows/Window.h"

// The parent given at creation; null for a top-level window and (ERROR_INVALID_WINDOW_HANDLE)
// for a window that does not exist.
HWND GetParent(HWND window);
// True while the window is minimised; false (ERROR_INVALID_WINDOW_HANDLE) for a window that does
// not exist.
bool IsIconic(HWND window);
