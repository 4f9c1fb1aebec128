#pragma once
// Windows utilities of the player shell: the process instance handle and the main window class.

#include "Platform/Windows/Window.h"

void SetInstanceHandle(HINSTANCE instance);
HINSTANCE GetInstanceHandle();

// Registers a window class with the instance handle (no background brush, no menu); on failure
// logs "Failed to register window class %s: %s\n" and returns 0, else the class atom.
ATOM RegisterMainWindowClass(const wchar_t* className, WNDPROC windowProc, UINT classStyle);
void UnregisterWindowClass(const wchar_t* className);

// Moves the window, keeping its size, so that its top-left corner is at its parent's top-left
// plus half the difference of the sizes (each half rounded toward zero); without a parent the
// screen is used. A child is placed at the same screen position, given in its parent's client
// coordinates. False for a window that does not exist.
bool CenterWindowOnParent(HWND window);
