/*
 * Drives a started player through quitting, pausing and focus changes and checks what it leaves
 * behind. Each test starts a game, calls the player function directly and then counts entries in
 * the shared event list, where the script recorders and the engine services both write. Tests that
 * care only about later events clear that list first. A completed quit destroys the managers, so
 * checks that need a living player come before it.
 */
#include <gtest/gtest.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Player/InputTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

TEST_F(PlayerGameTest, AQuitTellsTheScriptsAndTearsThePlayerDown)
{
    StartGame();
    // The second argument forces the quit. It is false here, so the scripts are asked first, and
    // the result is true because none of them cancels.
    ASSERT_TRUE(PlayerQuit(true, false));
    EXPECT_EQ(CountEvents("A.OnApplicationQuit"), 1);
    for (const char* step : {"textures.StopVideos", "screen.SetShowCursor", "screen.SetLockCursor", "scripting.Cleanup"})
        EXPECT_EQ(CountEvents(step), 1) << step;
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
    // Object is the root of the class tree, so a count of 0 means that no object of any class
    // outlived the quit.
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID::Object, nullptr), 0);
}

// The input manager goes with the engine before the back-end is shut down: the quit reaches the
// back-end all the same.
TEST_F(PlayerGameTest, AQuitShutsTheInputBackEndDown)
{
    TestGameOptions options;
    // Keeps the loaded input manager as the input service. With the recorder installed instead,
    // the quit would not destroy the service that the back-end works with.
    options.loadedInputService = true;
    StartGame(options);
    const std::string registry = MakeTemporaryFolder("quit_input_registry");
    // Moves the user registry into the temporary folder, so the key written below lands there and
    // goes away with it.
    RegistrySetUserStoreRoot(registry);
    RegisterInputBackendFactory("TestGood", &MakeGoodTestBackend);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kInputBackendRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminator: 8 characters of "TestGood" plus the zero
    // make 9.
    ASSERT_EQ(RegSetValueEx(key, kInputBackendRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("TestGood"), 9),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ResetWindowLayer();
    WNDCLASSEXW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = L"QuitTestWindow";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, L"QuitTestWindow", L"", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    InitializeInput(window);
    ASSERT_TRUE(IsInputInitialized());
    // Drops the calls made while starting up, so the exact comparison below sees the quit alone.
    InputBackendCalls().clear();

    ASSERT_TRUE(PlayerQuit(true, false));
    EXPECT_EQ(GetInputManagerPtr(), nullptr);
    EXPECT_FALSE(IsInputInitialized());
    // Comparing the whole list also proves the order and that neither step runs twice.
    EXPECT_EQ(InputBackendCalls(), (std::vector<std::string>{"TestGood.Shutdown", "TestGood.deleted"}));

    // The factory and the registry root outlive the player, so both are undone by hand. The root
    // is moved away before its folder is deleted.
    RegisterInputBackendFactory("TestGood", nullptr);
    RegistrySetUserStoreRoot("");
    ResetWindowLayer();
    DeletePath(registry);
}

TEST_F(PlayerGameTest, AScriptCancelsAQuitUnlessItIsForced)
{
    StartGame();
    PlayerTestRecorder::s_QuitCanceller = "A";
    EXPECT_FALSE(PlayerQuit(true, false));
    // A refused quit must leave no trace: the player runs, the quit flag is down and the first
    // teardown steps have not happened.
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_FALSE(GetEngineServices().input->GetShouldQuit());
    EXPECT_EQ(CountEvents("textures.StopVideos"), 0);
    // Still running and consistent.
    PlayerEvents().clear();
    Frame();
    EXPECT_EQ(CountEvents("A.Update"), 1);
    ASSERT_NE(GetPersistentManagerPtr(), nullptr);

    // The canceller is still set, so only the force flag lets this quit through.
    EXPECT_TRUE(PlayerQuit(true, true));
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
}

TEST_F(PlayerGameTest, QuittingBeforeTheManagersAreLoadedSkipsTheMessage)
{
    StartGame();
    GameManager* settings = GetManagerBySlot(kPlayerSettingsSlot);
    // An empty settings slot stands for managers that are not loaded yet. The pointer is kept
    // because the slot must be filled again before TearDown quits the player.
    SetManagerSlot(kPlayerSettingsSlot, nullptr);
    EXPECT_TRUE(RequestApplicationQuit(false));
    EXPECT_EQ(CountEvents("A.OnApplicationQuit"), 0);
    EXPECT_EQ(CountEvents("textures.StopVideos"), 0);
    SetManagerSlot(kPlayerSettingsSlot, settings);
}

TEST_F(PlayerGameTest, PauseAndResumeSendOneMessageEach)
{
    StartGame();
    SetPlayerPause(kPlayerPauseRequested);
    EXPECT_EQ(GetPlayerPause(), kPlayerPauseRequested);
    EXPECT_EQ(CountEvents("A.OnApplicationPause true"), 0);
    // The message belongs to the change into the paused state, not to the request. Pausing a
    // second time pauses the audio again but sends no second message, hence 1 message against 2
    // audio calls.
    SetPlayerPause(kPlayerPaused);
    SetPlayerPause(kPlayerPauseRequested); // ignored while paused
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_EQ(CountEvents("A.OnApplicationPause true"), 1);
    EXPECT_EQ(CountEvents("audio.SetPause true"), 2);
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(CountEvents("A.OnApplicationPause false"), 1);
    EXPECT_EQ(CountEvents("input.ResetInputAfterLoad"), 1);
    EXPECT_EQ(CountEvents("audio.SetPause false"), 1);
}

TEST_F(PlayerGameTest, BackgroundRunningResumesAPausedPlayer)
{
    StartGame();
    SetPlayerPause(kPlayerPaused);
    PlayerEvents().clear();
    SetRunInBackground(true);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(CountEvents("A.OnApplicationPause false"), 1);
    EXPECT_TRUE(GetPlayerSettings().GetRunInBackground());
    SetRunInBackground(false); // does not pause by itself
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
}

TEST_F(PlayerGameTest, OldDataReceivesNoFocusMessages)
{
    // Versions 2.6.1f3 and 2.6.1f4 pin the boundary from both sides. Only the focus messages
    // depend on it; the initial pause message reaches old data too.
    StartGame({{{"A"}}, "2.6.1f3"});
    SendInitialPauseAndFocus();
    SendApplicationFocus(false);
    EXPECT_EQ(CountEvents("A.OnApplicationPause false"), 1);
    EXPECT_EQ(CountEvents("A.OnApplicationFocus true") + CountEvents("A.OnApplicationFocus false"), 0);
}

TEST_F(PlayerGameTest, NewerDataReceivesFocusMessages)
{
    StartGame({{{"A"}}, "2.6.1f4"});
    SendInitialPauseAndFocus();
    SendApplicationFocus(false);
    EXPECT_EQ(CountEvents("A.OnApplicationFocus true"), 1);
    EXPECT_EQ(CountEvents("A.OnApplicationFocus false"), 1);
}
