/*
 * Drives the player: RunMessageLoop dispatches waiting messages and runs PlayerIdleStep when there
 * are none, and PlayerWindowProc turns window messages into changes of activation, focus, pause
 * and quit state. The two sides meet in the shared PlayerShellState and the player's pause state,
 * which decide whether the loop polls or blocks and whether a frame runs. A quit may start from
 * the window's close message or from the input service; both ask PlayerQuit first, and the loop
 * ends when WM_QUIT arrives. OpenURL stands apart and starts an external handler process.
 */
#include "PlatformDependent/WinPlayer/MessageLoop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "Platform/Windows/Clock.h"
#include "PlatformDependent/Win/Ime.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/InputMessages.h"
#include "PlatformDependent/Win/SingleInstance.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "PlatformDependent/WinPlayer/ScreenManagerWin.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"

// POSIX leaves this declaration to the program; OpenURL passes it on so that the handler inherits
// the environment.
extern char** environ;

namespace
{
bool MayRunInBackground()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->GetRunInBackground();
}

bool IsOpenGLDevice()
{
    return IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == kGfxDeviceOpenGL;
}

bool IsLostD3D9Device()
{
    return IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == kGfxDeviceD3D9 &&
           !GetGfxDevice().IsDeviceUsable();
}

bool ShouldPoll()
{
    const PlayerShellState& shell = GetPlayerShellState();
    // A requested pause keeps the loop polling although the window is inactive, because
    // PlayerIdleStep must run once more to turn the request into kPlayerPaused. After that the
    // loop can block.
    return shell.windowActive || (!shell.quitting && MayRunInBackground()) ||
           GetPlayerPause() == kPlayerPauseRequested;
}

// A paused player still shows its last picture.
void RepaintPausedFrame()
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    device.BeginFrame();
    // Drawing is skipped on an unusable device, but the frame is still ended and presented to
    // match BeginFrame.
    if (device.IsDeviceUsable())
    {
        const EngineServices& services = GetEngineServices();
        services.rendering->RenderCamerasWithTargets();
        services.rendering->RenderScreenCameras();
        services.gui->Repaint();
    }
    device.EndFrame();
    device.PresentFrame();
}

void HandleActivation(HWND window, WPARAM wParam)
{
    PlayerShellState& shell = GetPlayerShellState();
    ScreenManager* screen = GetScreenManagerPtr();
    if (LOWORD(wParam) == WA_INACTIVE)
    {
        // Acts on the change from active to inactive, so a repeated deactivation does not request
        // the pause again.
        if (shell.windowActive && !shell.quitting)
        {
            // A full-screen OpenGL window leaves full screen when it loses activation.
            if (screen != nullptr && IsOpenGLDevice())
                screen->SetFullscreen(false);
            if (screen != nullptr)
                screen->SetAllowCursorLock(false);
            if (!MayRunInBackground())
                SetPlayerPause(kPlayerPauseRequested);
        }
        shell.windowActive = false;
    }
    else
    {
        if (!shell.windowActive)
        {
            SetPlayerPause(kPlayerRunning);
            if (screen != nullptr)
                screen->SetAllowCursorLock(true);
        }
        SetFocus(window);
        shell.windowActive = true;
    }
}

LRESULT HandleClose(HWND window)
{
    PlayerShellState& shell = GetPlayerShellState();
    if (!shell.graphicsReleased && !shell.quitting)
    {
        // PlayerQuit comes before any teardown because it can refuse; the flags change after it
        // agrees.
        if (!PlayerQuit(true, false))
            return 0; // a script cancelled the quit: the window stays
        shell.quitting = true;
        shell.running = false;
    }
    // The OpenGL context goes before its window.
    if (IsOpenGLDevice())
        PlayerCleanupGraphics();
    // DestroyWindow sends WM_DESTROY to PlayerWindowProc before it returns, and that posts the
    // quit message. The class can be unregistered once its window is gone.
    DestroyWindow(window);
    UnregisterWindowClass(kMainWindowClass);
    if (window == shell.mainWindow)
        shell.mainWindow = nullptr;
    return 0;
}

bool IsButtonDown(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}
}

LRESULT PlayerWindowDefaultPath(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A click during a composition commits the composed text first: the text field receives it
    // before the click's own event can move the keyboard focus away (the input method never takes
    // a click, so it goes on below).
    LRESULT imeResult = 0;
    const bool commitBeforeClick = IsButtonDown(message);
    if (commitBeforeClick)
        HandleIMEMessages(window, message, wParam, lParam, imeResult);
    if (GetPlayerShellState().running)
    {
        bool handled = false;
        LRESULT result = DispatchInputMessage(window, message, wParam, lParam, handled);
        // The GUI event is queued even when the input code handled the message; the early return
        // below just withholds it from the input method and the system default.
        QueueGUIInputEvent(window, message, wParam, lParam);
        if (handled)
            return result;
    }
    // A button press has already been through the input method above, so it is not offered a
    // second time.
    if (!commitBeforeClick && HandleIMEMessages(window, message, wParam, lParam, imeResult))
        return imeResult;
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunMessageLoop()
{
    MSG message = {};
    // Peeking without removing makes the system create the thread's message queue. The message
    // field is then reset, so the loop condition does not depend on what the peek found.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    timeBeginPeriod(1);
    message.message = WM_NULL;
    while (message.message != WM_QUIT)
    {
        bool taken;
        if (ShouldPoll())
            taken = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        else
            taken = GetMessageW(&message, nullptr, 0, 0) > 0;

        // GetMessageW returns 0 for WM_QUIT, which leaves taken false; without this test before
        // it, the quit would run another idle step.
        if (message.message == WM_QUIT)
            break;
        if (taken)
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        else
            PlayerIdleStep();
    }
    // Pairs with timeBeginPeriod; the raised timer resolution has to be given back with the same
    // value.
    timeEndPeriod(1);
    return int(message.wParam);
}

void PlayerIdleStep()
{
    PlayerShellState& shell = GetPlayerShellState();
    if (shell.quitting)
        return;
    // Waits a tenth of a second per step while the device is lost, so that polling does not take a
    // full processor core.
    if (IsLostD3D9Device())
        Sleep(100);

    InputService& input = *GetEngineServices().input;
    if (input.GetShouldQuit())
    {
        if (shell.graphicsReleased || shell.quitting)
            return;
        // If the quit is refused, the step carries on and the frame below still runs.
        if (PlayerQuit(true, false))
        {
            shell.quitting = true;
            shell.running = false;
            PostQuitMessage(0);
            return;
        }
    }

    if (GetPlayerPause() == kPlayerPaused)
        return;
    // The request becomes a pause here, yet this step still runs its frame; the next one returns
    // at the test above.
    if (GetPlayerPause() == kPlayerPauseRequested)
        SetPlayerPause(kPlayerPaused);

    InputProcess();
    PlayerLoop(shell.batchMode, true);
}

LRESULT PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A nonzero answer ends the handling here; zero means the message takes the normal path.
    if (LRESULT identity = SingleInstance::AnswerIdentity(window, message, wParam, lParam))
        return identity;
    PlayerShellState& shell = GetPlayerShellState();
    switch (message)
    {
    case WM_DESTROY:
        shell.quitting = true;
        shell.running = false;
        PostQuitMessage(0);
        break;
    case WM_ACTIVATE:
        HandleActivation(window, wParam);
        break;
    case WM_SETFOCUS:
        // Input regains focus before the application is told, and on loss the application is told
        // before input lets go.
        InputFocusGained();
        SendApplicationFocus(true);
        break;
    case WM_KILLFOCUS:
        SendApplicationFocus(false);
        InputFocusLost();
        break;
    case WM_PAINT:
        if (shell.running && GetPlayerPause() == kPlayerPaused)
            RepaintPausedFrame();
        // Without BeginPaint the update region stays marked, and the system would keep sending
        // WM_PAINT until it is validated.
        ValidateRect(window, nullptr);
        return 0;
    case WM_CLOSE:
        return HandleClose(window);
    case WM_ERASEBKGND:
        // Nonzero claims the background as erased, so the system does not paint over the picture.
        return 1;
    case WM_SYSKEYDOWN:
        if (wParam == 0x0D && (uint32_t(lParam) & KF_REPEAT_BIT) == 0)
        {
            // Alt+Enter toggles full screen once per press.
            if (ScreenManager* screen = GetScreenManagerPtr())
                screen->SetFullscreen(!screen->IsFullscreen());
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
    {
        // The system uses the low four bits of the command internally, so they are masked off
        // before comparing. Returning 0 suppresses the key menu, the screen saver and monitor
        // power-down.
        const WPARAM command = wParam & ~WPARAM(0xF);
        if (command == SC_KEYMENU || command == SC_SCREENSAVE || command == SC_MONITORPOWER)
            return 0;
        break;
    }
    default:
        break;
    }
    return PlayerWindowDefaultPath(window, message, wParam, lParam);
}

void OpenURL(const std::string& url)
{
    // No shell: the URL is one argument of the handler and cannot become a command.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself and does not report through errno.
    int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (error != 0)
    {
        PrintLog("OpenURL failed with error %i\n", error);
        return;
    }
    // The handler hands the URL on and ends; reap it so that no zombie stays behind.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}
