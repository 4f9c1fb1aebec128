#pragma once
// The player's message loop, its idle step (one frame whenever no message waits) and the game
// window's procedure.

#include <string>

#include "Platform/Windows/Window.h"

// Runs until WM_QUIT; returns the quit message's parameter. Polls while the window is active,
// while the player may run in the background (and is not quitting) or while a pause is
// requested; otherwise blocks until a message arrives.
int RunMessageLoop();
// Carries out a requested quit, honours the pause state, else polls input and runs one frame.
void PlayerIdleStep();
// The main window's procedure (class "KorvuWndClass").
LRESULT PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Its handling of the messages it does not take itself: while running, input state and the GUI's
// event; then the input method; then the system's default.
LRESULT PlayerWindowDefaultPath(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Opens the URL with the desktop's handler ("xdg-open", started without a shell, the URL one
// argument); "OpenURL failed with error %i\n" when it cannot be started.
void OpenURL(const std::string& url);

