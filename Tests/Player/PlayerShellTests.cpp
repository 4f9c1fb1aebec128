// The player shell driven as a message script: the game window's procedure, the idle step and the
// batch-mode window, on the windows of the Null provider.

#include <gtest/gtest.h>

#include "Platform/Windows/Registry.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/BatchModeWindow.h"
#include "PlatformDependent/WinPlayer/MessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "PlatformDependent/WinPlayer/ScreenManagerWin.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// Plays the part of the system: tests send window messages and call the idle step by hand, then
// read the shell state and the recorded events. Window and shell state is global, so it is reset
// both before and after each test.
class PlayerShellTest : public PlayerGameTest
{
protected:
    void SetUp() override
    {
        PlayerGameTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before more is set up.
        if (IsSkipped())
            return;
        m_Registry = MakeTemporaryFolder("korvu-shell-registry");
        RegistrySetUserStoreRoot(m_Registry);
        ResetWindowLayer();
        ResetPlayerShellState();
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, so these steps do not rely on a window or a
        // started game.
        ResetWindowLayer();
        ResetPlayerShellState();
        RegistrySetUserStoreRoot("");
        PlayerGameTest::TearDown();
    }

    // The game window as start-up makes it, running its frames.
    HWND StartWindow()
    {
        StartGame();
        // This function returns a value, which rules out the ASSERT macros, so the checks here are
        // EXPECT and do not stop it.
        EXPECT_NE(0, RegisterMainWindowClass(L"KorvuWndClass", &PlayerWindowProc, 0x2B));
        CreateMainWindow();
        PlayerShellState& shell = GetPlayerShellState();
        EXPECT_NE(nullptr, shell.mainWindow);
        // Set by hand, since most tests call PlayerIdleStep themselves instead of running the
        // message loop.
        shell.running = true;
        PlayerEvents().clear();
        return shell.mainWindow;
    }

    // Takes the message out of the queue, so it answers true once per posted quit and leaves
    // nothing behind.
    bool QuitIsPending()
    {
        MSG message;
        return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.message == WM_QUIT;
    }

    std::string m_Registry;
};

TEST_F(PlayerShellTest, LosingActivationPausesAfterOneMoreFrameAndRegainingItResumes)
{
    HWND window = StartWindow();
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(GetPlayerShellState().windowActive);
    // The window procedure only requests the pause; the next idle step completes it.
    EXPECT_EQ(kPlayerPauseRequested, GetPlayerPause());

    PlayerIdleStep(); // completes the pause and still runs this frame
    EXPECT_EQ(kPlayerPaused, GetPlayerPause());
    EXPECT_EQ(1, CountEvents("A.OnApplicationPause true"));
    EXPECT_EQ(1, CountEvents("A.Update"));
    PlayerIdleStep(); // nothing runs while paused
    EXPECT_EQ(1, CountEvents("A.Update"));

    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    // Resuming happens inside the activation message itself, with no idle step in between.
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    EXPECT_EQ(1, CountEvents("A.OnApplicationPause false"));
    EXPECT_EQ(window, GetFocus());
    EXPECT_EQ(1, CountEvents("A.OnApplicationFocus true"));

    // Running in the background: losing activation pauses nothing.
    GetPlayerSettings().SetRunInBackground(true);
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    PlayerIdleStep();
    // One update came from the frame that completed the pause and one from this step; the paused
    // step added none.
    EXPECT_EQ(2, CountEvents("A.Update"));
}

TEST_F(PlayerShellTest, SystemCommandsAreSwallowedAndCloseQuitsThroughTheScripts)
{
    HWND window = StartWindow();
    // A nonzero answer tells the system that the background needs no erasing.
    EXPECT_EQ(1, SendMessageW(window, WM_ERASEBKGND, 0, 0));
    // The system uses the low four bits of the command itself, so the 2 added to SC_SCREENSAVE
    // checks that they are masked off before the comparison.
    for (WPARAM command : {WPARAM(SC_KEYMENU), WPARAM(SC_SCREENSAVE | 2), WPARAM(SC_MONITORPOWER)})
        EXPECT_EQ(0, SendMessageW(window, WM_SYSCOMMAND, command, 0));
    EXPECT_TRUE(IsWindow(window));

    // A script cancels the first close: the window stays and the game runs on.
    PlayerTestRecorder::s_QuitCanceller = "A";
    // With a pause pending, the check below shows that a cancelled close also puts the player back
    // to running.
    SetPlayerPause(kPlayerPauseRequested);
    EXPECT_EQ(0, SendMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    EXPECT_FALSE(GetPlayerShellState().quitting);

    // The window menu's close goes the default way into WM_CLOSE, which now quits.
    PlayerTestRecorder::s_QuitCanceller.clear();
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));
    const PlayerShellState& shell = GetPlayerShellState();
    EXPECT_TRUE(shell.quitting);
    EXPECT_FALSE(shell.running);
    EXPECT_EQ(nullptr, shell.mainWindow);
    // The cancelled close counts too, because the scripts were asked both times.
    EXPECT_EQ(2, CountEvents("A.OnApplicationQuit"));
    EXPECT_TRUE(QuitIsPending());
}

TEST_F(PlayerShellTest, AScriptQuitEndsTheLoopFromTheIdleStep)
{
    StartWindow();
    GetEngineServices().input->SetShouldQuit(true);
    PlayerIdleStep();
    EXPECT_TRUE(GetPlayerShellState().quitting);
    EXPECT_EQ(1, CountEvents("A.OnApplicationQuit"));
    // The quit is handled before the frame, so the scripts get no further update.
    EXPECT_EQ(0, CountEvents("A.Update"));
    EXPECT_TRUE(QuitIsPending());
    PlayerIdleStep(); // quitting: nothing more runs
    EXPECT_EQ(0, CountEvents("A.Update"));
}

TEST_F(PlayerShellTest, APausedPlayerRepaintsItsLastPicture)
{
    HWND window = StartWindow();
    ASSERT_TRUE(InitializeGfxDevice());
    ShowWindow(window, SW_SHOWNORMAL); // only visible windows are painted
    // Sent directly, so the handler runs even though nothing was invalidated.
    SendMessageW(window, WM_PAINT, 0, 0);
    EXPECT_EQ(0, CountEvents("gui.Repaint")); // running: the frames draw
    SetPlayerPause(kPlayerPaused);
    InvalidateRect(window, nullptr, false);
    MSG message;
    // WM_PAINT is not posted but produced while the window has an invalid region, which the call
    // above created.
    ASSERT_TRUE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    DispatchMessageW(&message);
    EXPECT_EQ(1, CountEvents("rendering.RenderCamerasWithTargets"));
    EXPECT_EQ(1, CountEvents("rendering.RenderScreenCameras"));
    EXPECT_EQ(1, CountEvents("gui.Repaint"));
    // An unvalidated window would keep producing WM_PAINT, so an empty peek shows that the handler
    // validated it.
    EXPECT_FALSE(PeekMessageW(&message, window, WM_PAINT, WM_PAINT, PM_NOREMOVE)); // validated
    SetPlayerPause(kPlayerRunning);
    PlayerCleanupGraphics();
}

TEST_F(PlayerShellTest, AltEnterTogglesFullScreenOncePerPress)
{
    HWND window = StartWindow();
    ASSERT_TRUE(InitializeGfxDevice()); // the window's device (OpenGL kind)
    CreateScreenManager();
    ScreenManagerWin* screen = GetScreenManagerWinPtr();
    ASSERT_NE(nullptr, screen);
    ASSERT_TRUE(screen->SetWindow(window));
    ASSERT_TRUE(ApplyInitialResolution()); // preferences empty: 640 x 480, full screen
    EXPECT_TRUE(screen->IsFullscreen());
    EXPECT_EQ(640, screen->GetWidth());

    // The low word is the repeat count, the scan code starts at bit 16 and the key flags lie above
    // it.
    const LPARAM press = LPARAM(KF_ALTDOWN_BIT | (0x1C << 16) | 1);
    EXPECT_EQ(0, SendMessageW(window, WM_SYSKEYDOWN, 0x0D, press));
    EXPECT_FALSE(screen->IsFullscreen());
    // The repeat bit marks a key that was already down, so holding the keys does not flip the mode
    // back and forth.
    SendMessageW(window, WM_SYSKEYDOWN, 0x0D, press | LPARAM(KF_REPEAT_BIT)); // held: no repeat
    EXPECT_FALSE(screen->IsFullscreen());
    // No key release is sent in between; a message without the repeat bit is enough to count as a
    // new press.
    SendMessageW(window, WM_SYSKEYDOWN, 0x0D, press);
    EXPECT_TRUE(screen->IsFullscreen());
    ReleaseScreenManager();
    PlayerCleanupGraphics();
}

TEST_F(PlayerShellTest, TheBatchModeWindowClosesThroughTheQuitAndEndsTheLoop)
{
    StartGame();
    SetInstanceHandle(GetModuleHandleW(nullptr));
    BatchModeWindow* batch = CreateBatchModeWindow(L"Batch");
    ASSERT_NE(nullptr, batch);
    ASSERT_NE(nullptr, batch->window);
    EXPECT_FALSE(IsWindowVisible(batch->window));
    GetPlayerShellState().batchMode = true;
    GetPlayerShellState().running = true;
    PlayerEvents().clear();

    // Posted and not sent: sending would run the window procedure at once, before the loop under
    // test had started.
    ASSERT_TRUE(PostMessageW(batch->window, WM_CLOSE, 0, 0));
    RunMessageLoop(); // takes the close before any frame and ends with WM_QUIT
    EXPECT_EQ(1, CountEvents("A.OnApplicationQuit"));
    EXPECT_EQ(0, CountEvents("A.Update"));
    // Closing clears only the window handle. The structure stays valid until
    // DestroyBatchModeWindow, which the caller must still call.
    EXPECT_EQ(nullptr, batch->window);
    DestroyBatchModeWindow(batch);
}
}
