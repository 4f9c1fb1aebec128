#pragma once
// The player executable's start-up and the process-wide shell state that the message loop, the
// window procedure and the quit path read and write.

#include <string>

#include "Platform/Windows/Window.h"

// The class of the player's main window: registered at start-up, unregistered when the loop ends.
inline constexpr wchar_t kMainWindowClass[] = L"KorvuWndClass";

struct PlayerShellState
{
    HWND mainWindow = nullptr;     // none until CreateMainWindow succeeds
    bool running = false;          // the message loop runs frames
    bool quitting = false;         // a quit was accepted; never cleared
    bool graphicsReleased = false; // PlayerCleanupGraphics ran
    bool batchMode = false;
    bool noLog = false;
    bool windowActive = true;
};
PlayerShellState& GetPlayerShellState();

// The player's start-up up to its message loop: data folder, command line, log, crash handler,
// managed runtime, engine, graphics device, window (or the hidden batch-mode window), the first
// level. Returns false when the process must end without running frames (another instance was
// brought to the front, the configuration dialog was quit), with the process's result in result.
bool PlayerStartUp(int argc, const char* const* argv, int& result);
// The player's start-up, frame loop and shutdown for the process's command line. Returns 0;
// fatal errors end the process with exit code 1.
int PlayerWinMain(int argc, const char* const* argv, int showCommand);

// The data folder: "<executable path without extension>_Data" when it holds "mainData", else
// "Data" beside the executable when that does, else empty. Computed once and cached.
const std::string& GetDataFolder();
std::string ComputeDataFolder();
// The same rule for a given executable path and its folder.
std::string ComputeDataFolderFor(const std::string& executablePath, const std::string& applicationFolder);

// Creates the game window (class "KorvuWndClass", 320 x 240, caption, system menu and minimise
// box) and stores it as the main window; none on failure.
void CreateMainWindow();
// Releases the graphics device once.
void PlayerCleanupGraphics();
// The crash handler's callback: shows the cursor and copies the log into the crash folder.
void PlayerCrashCallback(const char* crashFolder);
// Applies the quality level and the stored resolution ("Screenmanager Is Fullscreen mode",
// "Screenmanager Resolution Height", "Screenmanager Resolution Width"; defaults full screen,
// 480, 640).
bool ApplyInitialResolution();

// Tests: back to the state of a new process (the cached data folder included).
void ResetPlayerShellState();
