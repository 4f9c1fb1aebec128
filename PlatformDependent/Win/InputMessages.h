#pragma once
// Window messages into the input state and into the GUI's input events. The game window's
// procedure hands every message to both before the IME handling and the default processing; the
// configuration dialog's key capture uses DispatchInputMessage only. Main thread only.

#include "Platform/Windows/Window.h"
#include "Runtime/IMGUI/InputEvent.h"

// Feeds the back-end (raw input and key messages) and the input manager (typed text, mouse
// position, mouse buttons with the mouse capture). Returns 0; handled is set for WM_MOUSEWHEEL
// only (its amount comes from the back-end's devices), and the window procedure then skips the
// default processing.
LRESULT DispatchInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

// The mouse capture, counted over the buttons held: the first press captures the window, the
// release of the last button lets go. A capture change by the system forgets the count.
void CaptureMouse(HWND window);
void ReleaseMouseCapture();

// The GUI event of a message: mouse buttons, movement, drags and wheels, key and character
// messages; everything else (and movement without a change of position) is of type kIgnore.
InputEvent MakeInputEventFromMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message's event (kIgnore included) with the GUI service.
void QueueGUIInputEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
