#pragma once
// Windows utilities of the player shell: the process instance handle and the main window class.

#include "Platform/Windows/Window.h"

void SetInstanceHandle(HINSTANCE instance);
HINSTANCE GetInstanceHandle();

// Registers a window class with the instance handle (no background brush, no menu); on failure
// logs "Failed to register window class %s: %s\n" and returns 0, else the class atom.
ATOM RegisterMainWindowClass(const wchar_t* className, WNDPROC windowProc, UINT classStyle);
void UnregisterWindowClass(const wchar_t* className);
