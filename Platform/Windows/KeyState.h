#pragma once
// The keyboard state as the key messages of the layer left it: every WM_KEYDOWN, WM_KEYUP,
// WM_SYSKEYDOWN and WM_SYSKEYUP that a provider queues is noted here. The generic modifier keys
// are told apart the way Windows does: Shift by scan code (0x36 is the right one), Control and
// Alt by the extended-key bit; the generic code is down while either side is.
//
// Owning thread of the window layer only.

#include <cstdint>

#include "Platform/Windows/Window.h"

typedef int16_t SHORT;

// Bit 15 (the sign bit) while the key is down; bit 0 toggles with every press (the lock keys).
SHORT GetKeyState(int virtualKey);
// Bit 15 while the key is down; bit 0 when it was pressed since the previous query of that key.
// The modifier keys (Shift, Control, Alt, Windows, either side) are also down while the display
// server reports them held (X11KeyState.h), so a key pressed before any of the layer's windows
// existed counts; without a display only the messages count.
SHORT GetAsyncKeyState(int virtualKey);

// A key message into the state (other messages and virtual keys above 255 change nothing).
void NoteKeyMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Every key up, nothing toggled (ResetWindowLayer does it too).
void ResetKeyState();
