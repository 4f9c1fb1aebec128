#pragma once
// The input method (IME) in the game window: while a GUI text field has keyboard input, the text
// being composed is kept in the input manager for the GUI to draw inside the field, committed
// text reaches the GUI as typed characters, the system's candidate list is placed at the field's
// cursor and the system's own composition window is not drawn. Main thread (window procedure).

#include "Platform/Windows/Ime.h"
#include "Platform/Windows/Window.h"

// True when the message was handled, its result in result; false when the window procedure goes
// on with its own handling (in the end the system's default). With no input manager or no text
// field taking keyboard input every message goes on.
bool HandleIMEMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
