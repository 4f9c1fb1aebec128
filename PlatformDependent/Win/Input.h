#pragma once
// The player's entry points into the input back-end: the rest of the player never touches the
// back-end itself. The back-end is chosen once, when the game window exists, from the registry's
// list of back-end names; every entry point does nothing when no back-end exists.
// Main thread only.

#include <string>
#include <vector>

#include "Platform/Windows/Window.h"
#include "Runtime/Math/Vector2.h"

// The registry setting naming the back-ends to try, in order, separated by ";".
constexpr const char* kInputBackendRegistryKey = "Software\\Korvu\\Player";
constexpr const char* kInputBackendRegistryValue = "Input";
constexpr const char* kDefaultInputBackendList = "RawInput;DirectInput";

// Tries the back-ends of the registry list in order until one initialises for the window; logs
// "<I> Input initialization failed." when none does. Nothing when a back-end exists.
void InitializeInput(HWND window);
// The registry list split at ";" (empty parts skipped).
void ReadInputBackendList(std::vector<std::string>& names);
// A back-end exists.
bool IsInputInitialized();
// The frame's update; its events are discarded while the player is paused.
void InputProcess();
// Points the existing back-end at a new target window and drops what it buffered.
void InputAttachWindow(HWND window);
// The full-screen state of the game window changed; while full screen, mouse trails are off.
void InputSetFullscreen(bool fullscreen, HWND window);
// The window procedure's WM_SETFOCUS and WM_KILLFOCUS: losing the focus releases every key.
void InputFocusGained();
void InputFocusLost();
// After a level load: drops what the back-end buffered and resets the input manager's axes (the
// axes also without a back-end).
void ResetInputAfterLoad();
// The connected joysticks' names; empty without a back-end.
void GetJoystickNames(std::vector<std::string>& names);
// Shuts the back-end down and deletes it (quit sequence).
void ShutdownInputBackend();

// A screen point into the input manager's window coordinates (origin at the bottom left, the top
// row of the client area at height - 1); false, with an error logged, when the system cannot
// convert it.
bool ScreenToInputPosition(HWND window, int screenX, int screenY, Vector2f& position);

// Tests: the Windows version number the mouse-trails rule compares with; negative (the default)
// asks the system information.
void SetInputWindowsVersionForTests(int version);
