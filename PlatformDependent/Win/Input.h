#pragma once
// The player's entry points into the input back-end: the rest of the player never touches the
// back-end itself. Every entry point does nothing when no back-end exists.
//
// The keyboard, mouse and joystick back-ends are not part of this player yet: InitializeInput
// remembers the game window and starts no back-end, so IsInputInitialized stays false and the
// input manager sees only what the window messages give it.

#include "Platform/Windows/Window.h"

// Chooses and starts the input back-end for the game window.
void InitializeInput(HWND window);
// A back-end exists.
bool IsInputInitialized();
// The game window input was initialised for (null before InitializeInput).
HWND GetInputWindow();
// Polls the back-end once per frame; its events are discarded while the player is paused.
void InputProcess();
// Points an existing back-end at a new target window.
void InputAttachWindow(HWND window);
// Called when the full-screen state of the game window changes.
void InputSetFullscreen(bool fullscreen, HWND window);
// The window procedure's WM_SETFOCUS and WM_KILLFOCUS.
void InputFocusGained();
void InputFocusLost();
// Forgets the state of the back-end and shuts it down (quit sequence).
void ShutdownInputBackend();

// Window messages into the input state: the result, with handled set when the message was taken.
// Nothing takes them until the back-ends exist.
LRESULT DispatchInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
// Window messages into the GUI's input events.
void QueueGUIInputEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
