/*
 * Drives the device input layer with test back-ends and compares what reaches the input manager,
 * the log and the system settings. The tests pick a back-end through the registry list or by
 * swapping factories, put events into its buffers, and call InputProcess, which polls it and
 * copies the frame into the manager. Key, mouse and joystick state is then read from the manager,
 * while the back-end's own counters and buffers show what was kept or dropped. Pausing, focus
 * changes, window changes and resets between buffering and processing decide which events survive.
 * Log hooks, factories and mouse trails outlast a single call, so the tests that change them also
 * put them back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Windows/SystemParameters.h"
#include "Platform/Windows/VirtualKeys.h"
#include "PlatformDependent/Win/FatalError.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Tests/Player/InputTestSupport.h"

namespace
{
// Starts from an empty vector, so the result holds just what ReadInputBackendList added for the
// current registry value.
std::vector<std::string> BackendList()
{
    std::vector<std::string> names;
    ReadInputBackendList(names);
    return names;
}

class InputBackendTest : public InputFixture
{
};
} // namespace

TEST_F(InputBackendTest, TheRegistryListIsSplitAtSemicolonsWithEmptyPartsSkipped)
{
    EXPECT_EQ(BackendList(), (std::vector<std::string>{"RawInput", "DirectInput"})); // no value
    struct Case
    {
        const char* value;
        std::vector<std::string> names;
    };
    // "RawInput;;DirectInput;" splits into "RawInput", "", "DirectInput" and "", and the two empty
    // parts are dropped. A value of ";" is not empty itself, so it gives an empty list and not the
    // default pair. Spaces inside a name are kept.
    const Case cases[] = {
        {"RawInput;;DirectInput;", {"RawInput", "DirectInput"}},
        {"DirectInput", {"DirectInput"}},
        {";;DirectInput", {"DirectInput"}},
        {"", {"RawInput", "DirectInput"}}, // present but empty: the default
        {";", {}},
        {";;;", {}},
        {"a b;c", {"a b", "c"}},
    };
    for (const Case& c : cases)
    {
        SetBackendList(c.value);
        EXPECT_EQ(BackendList(), c.names) << "\"" << c.value << "\"";
    }
}

TEST_F(InputBackendTest, BackEndsAreTriedInListOrderUntilOneInitializes)
{
    // TestNull, Unknown and testgood leave no log line; the last shows that names are matched with
    // their case. TestFailing is logged and fails, TestGood succeeds, and the TestFailing after it
    // is not reached, so the log has two lines.
    SetBackendList("TestNull;Unknown;testgood;TestFailing;TestGood;TestFailing");
    PrintedLog log;
    InitializeInput(m_Window);
    EXPECT_EQ(log.Finish(), "<I> Initializing (TestFailing).\r\n<I> Initializing (TestGood).\r\n");
    ASSERT_TRUE(IsInputInitialized());
    ASSERT_NE(CurrentTestBackend(), nullptr);
    EXPECT_EQ(GetInputBackend()->GetWindow(), m_Window);
    // Initialize shuts the base down first (virtually); the failed one is deleted at once.
    EXPECT_EQ(InputBackendCalls(), (std::vector<std::string>{"TestFailing.Initialize", "TestFailing.deleted",
                                                             "TestGood.Initialize", "TestGood.Shutdown"}));

    // Not repeated while a back-end exists.
    InputBackend* first = GetInputBackend();
    // The null window must not replace the one stored by the first call, which is why the window
    // is compared again below.
    InitializeInput(nullptr);
    EXPECT_EQ(GetInputBackend(), first);
    EXPECT_EQ(GetInputBackend()->GetWindow(), m_Window);

    // Filled beforehand to show that GetJoystickNames replaces the contents and does not append to
    // them.
    std::vector<std::string> names = {"left over"};
    GetJoystickNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Stick One", "Pad Two"}));

    // Forgets the calls made during start-up, so the next comparison sees the shutdown alone:
    // Shutdown first, then deletion.
    InputBackendCalls().clear();
    ShutdownInputBackend();
    EXPECT_FALSE(IsInputInitialized());
    EXPECT_EQ(InputBackendCalls(), (std::vector<std::string>{"TestGood.Shutdown", "TestGood.deleted"}));
}

TEST_F(InputBackendTest, WithoutAWorkingBackEndTheGameRunsWithoutDeviceInput)
{
    // Three ways to end without a back-end: names that start nothing, a list with no names, and
    // listed test back-ends of which none comes up.
    for (const char* list : {"XInput;Mouse", ";", "TestFailing;TestNull"})
    {
        SetBackendList(list);
        PrintedLog log;
        InitializeInput(m_Window);
        // Only the list with TestFailing logs an attempt before the common failure line; the other
        // two lists log the failure line alone.
        EXPECT_EQ(log.Finish(), std::string(std::strcmp(list, "TestFailing;TestNull") == 0
                                                ? "<I> Initializing (TestFailing).\r\n"
                                                : "") +
                                    "<I> Input initialization failed.\r\n")
            << list;
        EXPECT_FALSE(IsInputInitialized());
    }
    // Every entry point does nothing.
    m_Input->SetKeyState(97, true);
    // Key 97 was pressed directly in the manager. It has to stay held through these calls, because
    // without a back-end the focus loss must not release keys either.
    InputProcess();
    InputFocusLost();
    InputFocusGained();
    InputAttachWindow(m_Window);
    InputSetFullscreen(false, m_Window);
    ShutdownInputBackend();
    std::vector<std::string> names = {"stale"};
    GetJoystickNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(m_Input->GetKey(97));
    // The reset after a load still resets the axes.
    ResetInputAfterLoad();
    // Unlike the calls above, the reset works on the manager's own state, so it releases the key
    // even with no back-end.
    EXPECT_FALSE(m_Input->GetKey(97));
}

TEST_F(InputBackendTest, WithoutAValueRawInputIsTriedBeforeDirectInput)
{
    // The real factories are kept so that they can be registered again at the end; otherwise later
    // tests in the same process would get the test back-ends under these names.
    InputBackendFactory rawInput = GetInputBackendFactory("RawInput");
    InputBackendFactory directInput = GetInputBackendFactory("DirectInput");
    // The first name fails and the second succeeds, so both appear in the log and their order can
    // be read from it.
    RegisterInputBackendFactory("RawInput", &MakeFailingTestBackend);
    RegisterInputBackendFactory("DirectInput", &MakeGoodTestBackend);
    {
        PrintedLog log;
        InitializeInput(m_Window);
        EXPECT_EQ(log.Finish(), "<I> Initializing (RawInput).\r\n<I> Initializing (DirectInput).\r\n");
    }
    EXPECT_NE(CurrentTestBackend(), nullptr);
    RegisterInputBackendFactory("RawInput", rawInput);
    RegisterInputBackendFactory("DirectInput", directInput);
}

TEST_F(InputBackendTest, UpdateCopiesTheFrameIntoTheInputManagerInArrivalOrder)
{
    TestInputBackend& backend = StartTestBackend();
    WatchKey(97);
    WatchKey(331);
    WatchKey(371); // joystick 2, button 1
    // The two movements add up to (8, 6, 2). The manager gets x = 8 / 2 = 4, y = -(6 / 2) = -3,
    // and the wheel sum 2 unhalved.
    backend.AddMouseMovement(10.0f, 4.0f, 1.0f);
    backend.AddMouseMovement(-2.0f, 2.0f, 1.0f);
    // A key pressed and released within the frame: down and up, and released at the end.
    backend.AddKeyEvent(97, true);
    backend.AddKeyEvent(97, false);
    // The back-end counts joysticks from 0 and the manager from 1, so index 1 here is joystick 2
    // below. Its button 1 sets two codes: 330 + 1 = 331 for any joystick and 350 + 20 + 1 = 371
    // for joystick 2.
    InputJoystickState& joystick = backend.Joystick(1);
    joystick.axes[0] = 0.5f;
    joystick.axes[19] = -1.0f;
    joystick.buttonEvents.push_back({1, true});
    joystick.buttonEvents.push_back({20, true}); // beyond the key codes: recorded only
    joystick.buttonEvents.push_back({-3, true});

    InputProcess();
    EXPECT_EQ(m_Input->GetMouseDelta().x, 4.0f); // halved
    EXPECT_EQ(m_Input->GetMouseDelta().y, -3.0f); // halved and turned upward
    EXPECT_EQ(m_Input->GetMouseDelta().z, 2.0f);
    EXPECT_TRUE(KeyDown(97));
    EXPECT_TRUE(KeyUp(97));
    EXPECT_EQ(m_Input->GetJoystickPosition(2, 0), 0.5f);
    EXPECT_EQ(m_Input->GetJoystickPosition(2, 19), -1.0f);
    // Row 0 also receives the positions written for a numbered joystick.
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 19), -1.0f);
    EXPECT_TRUE(m_Input->GetKey(331));
    EXPECT_TRUE(m_Input->GetKey(371));
    // Button 20 added to the any-joystick base would be 330 + 20 = 350, which is button 0 of
    // joystick 1. It must not leak into that code.
    EXPECT_FALSE(m_Input->GetKey(350));

    // The buffers are emptied; the axis values are kept.
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->GetKey(97));
    // A second pass with nothing new: movement and transitions must not be repeated from the last
    // frame, but the axis is copied again from its kept value.
    InputProcess();
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_FALSE(KeyDown(97));
    EXPECT_FALSE(KeyDown(331));
    EXPECT_EQ(m_Input->GetJoystickPosition(2, 0), 0.5f);
    EXPECT_TRUE(joystick.buttonEvents.empty());
    EXPECT_EQ(joystick.axes[0], 0.5f);
}

TEST_F(InputBackendTest, AFocusedTextFieldEatsOnlyTheKeys)
{
    TestInputBackend& backend = StartTestBackend();
    m_Input->SetTextFieldInput(true);
    // The flag is on without being set here; the rest of the test depends on that default.
    ASSERT_TRUE(m_Input->GetEatKeyPressOnTextFieldFocus());
    backend.AddKeyEvent(97, true);
    backend.AddMouseMovement(2.0f, 0.0f, 0.0f);
    backend.Joystick(0).axes[3] = 0.25f;
    backend.Joystick(0).buttonEvents.push_back({0, true});
    InputProcess();
    EXPECT_FALSE(m_Input->GetKey(97));
    EXPECT_EQ(m_Input->GetMouseDelta().x, 1.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 3), 0.25f);
    // Joystick button 0 arrives as 330 and as 350, although the text field has the keyboard.
    EXPECT_TRUE(m_Input->GetKey(330));
    EXPECT_TRUE(m_Input->GetKey(350));

    // Without the eat flag the keys go through.
    m_Input->SetEatKeyPressOnTextFieldFocus(false);
    backend.AddKeyEvent(97, true);
    InputProcess();
    EXPECT_TRUE(m_Input->GetKey(97));
}

TEST_F(InputBackendTest, InactiveOrFailedPollsKeepTheBufferedEvents)
{
    TestInputBackend& backend = StartTestBackend();
    // Makes the back-end inactive, so the next InputProcess does not poll it and the key event
    // added afterwards stays in its buffer.
    InputFocusLost();
    backend.AddKeyEvent(98, true);
    InputProcess();
    EXPECT_EQ(backend.polls, 0);
    EXPECT_EQ(backend.KeyEventCount(), 1u);

    InputFocusGained();
    backend.pollSucceeds = false;
    // Added after the focus came back, because gaining the focus throws away movement gathered
    // before it.
    backend.AddMouseMovement(6.0f, 0.0f, 0.0f);
    InputProcess();
    EXPECT_EQ(backend.polls, 1);
    // A failed poll copies nothing. The press of 98, buffered while inactive, has survived the
    // focus change and waits for the next successful poll.
    EXPECT_FALSE(m_Input->GetKey(98));
    EXPECT_EQ(backend.MouseX(), 6.0f);

    backend.pollSucceeds = true;
    InputProcess();
    EXPECT_TRUE(m_Input->GetKey(98));
    EXPECT_EQ(m_Input->GetMouseDelta().x, 3.0f);
}

TEST_F(InputBackendTest, LosingTheFocusReleasesEverythingHeld)
{
    TestInputBackend& backend = StartTestBackend();
    // Codes at the edges of the ranges: 322 is the last one before the mouse buttons 323 to 329,
    // then come 330 to 349 for any joystick and 350 to 369 for joystick 1. A release loop that is
    // off by one would miss one of them.
    for (int code : {97, 322, 323, 329, 330, 349, 350, 369})
        WatchKey(code);
    backend.AddKeyEvent(97, true);
    backend.AddKeyEvent(322, true);
    InputJoystickState& joystick = backend.Joystick(0);
    joystick.axes[5] = 1.0f;
    joystick.buttonEvents.push_back({0, true});
    // The last button of the joystick, which gives 330 + 19 = 349 and 350 + 19 = 369.
    joystick.buttonEvents.push_back({19, true});
    InputProcess();
    m_Input->SetKeyState(323, true); // mouse buttons come from the window messages
    m_Input->SetKeyState(329, true);
    // Ends the frame with the keys still held, so the releases seen below can come only from the
    // loss of focus.
    m_Input->EndFrame();
    // Set after EndFrame, which would have cleared it.
    m_Input->SetMouseDelta(Vector3f(1.0f, 1.0f, 1.0f));
    backend.AddKeyEvent(98, true); // buffered, not yet copied
    backend.AddMouseMovement(5.0f, 5.0f, 5.0f);
    joystick.buttonEvents.push_back({2, true});

    InputFocusLost();
    EXPECT_FALSE(backend.IsActive());
    for (int code : {97, 322, 323, 329, 330, 349, 350, 369})
    {
        EXPECT_FALSE(m_Input->GetKey(code)) << code;
        EXPECT_TRUE(KeyUp(code)) << code;
    }
    // The axis is zeroed in the joystick's own row and in row 0, and below in the back-end too;
    // otherwise the next pass would copy the old 1.0 back.
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 5), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 5), 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_EQ(joystick.axes[5], 0.0f);
    EXPECT_TRUE(joystick.buttonEvents.empty());
    EXPECT_EQ(backend.KeyEventCount(), 0u);

    // Gaining it back starts from zero movement.
    backend.AddMouseMovement(5.0f, 5.0f, 5.0f);
    InputFocusGained();
    InputProcess();
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_FALSE(m_Input->GetKey(98));
}

TEST_F(InputBackendTest, WhilePausedInputIsPolledAndDropped)
{
    TestInputBackend& backend = StartTestBackend();
    BuildSettings* build = static_cast<BuildSettings*>(Object::CreateByClassID(ClassID::BuildSettings));
    SetManagerSlot(kBuildSettingsSlot, build);
    SetPlayerPause(kPlayerPaused);
    // If the pause had not taken hold, the checks below would test an ordinary frame.
    ASSERT_EQ(GetPlayerPause(), kPlayerPaused);

    // The window's corner is at (100, 50), so this is client position (10, 20). After the pause it
    // reads as x = 10 and y = 480 - 20 - 1 = 459.
    SetCursorPos(100 + 10, 50 + 20);
    // A value the cursor cannot give here, so that an update during the pause would show.
    m_Input->SetMousePosition(Vector2f(-1.0f, -1.0f));
    backend.AddKeyEvent(97, true);
    backend.AddMouseMovement(4.0f, 0.0f, 0.0f);
    InputProcess();
    // The devices are still polled while paused. That drains the key press, so it does not turn up
    // late once the player runs again.
    EXPECT_EQ(backend.polls, 1);
    EXPECT_FALSE(m_Input->GetKey(97));
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_EQ(m_Input->GetMousePosition().x, -1.0f); // not updated either

    SetPlayerPause(kPlayerRunning);
    InputProcess();
    EXPECT_FALSE(m_Input->GetKey(97));
    EXPECT_EQ(m_Input->GetMousePosition().x, 10.0f);
    EXPECT_EQ(m_Input->GetMousePosition().y, float(kHeight - 20 - 1));
    // The slot is emptied before the object is deleted, so that it does not keep a dangling
    // pointer.
    SetManagerSlot(kBuildSettingsSlot, nullptr);
    Object::DeleteObject(build);
}

TEST_F(InputBackendTest, KeyMessagesBecomeKeyEvents)
{
    TestInputBackend& backend = StartTestBackend();
    struct Case
    {
        WPARAM virtualKey;
        LPARAM keyData;
        std::vector<std::pair<int, bool>> events;
    };
    // The first KeyData argument marks a release and the second an extended key. The extended flag
    // separates keys that share a virtual key: return is 13 or 271, control 306 or 305, and menu
    // 308 or 307. The last two rows have no key code and give no event.
    const Case cases[] = {
        {VK_RETURN, KeyData(false), {{13, true}}},
        {VK_RETURN, KeyData(true, true), {{271, false}}},
        {VK_CONTROL, KeyData(false, true), {{305, true}}},
        {VK_CONTROL, KeyData(false), {{306, true}}},
        {VK_MENU, KeyData(false, true), {{307, true}}},
        {VK_MENU, KeyData(true), {{308, false}}},
        {VK_SNAPSHOT, KeyData(false), {{317, true}}},
        {'A', KeyData(true), {{97, false}}},
        {VK_CLEAR, KeyData(false), {}},
        {0x1FF, KeyData(false), {}},
    };
    for (const Case& c : cases)
    {
        // The message is WM_KEYDOWN even for the rows that expect a release, so the direction has
        // to come from the key data.
        backend.OnKeyMessage(m_Window, WM_KEYDOWN, c.virtualKey, c.keyData);
        EXPECT_EQ(backend.KeyEvents(), c.events) << "virtual key " << c.virtualKey;
        // Empties the buffer, so that the next case compares its own events alone.
        backend.Update(true);
    }
}

TEST_F(InputBackendTest, AShiftMessageReportsBothShiftKeysAsTheyAreNow)
{
    TestInputBackend& backend = StartTestBackend();
    // NoteKeyMessage feeds the simulated keyboard state that the back-end queries. VK_SHIFT is the
    // same for both keys, so the scan code tells them apart.
    NoteKeyMessage(WM_KEYDOWN, VK_SHIFT, KeyData(false, false, 0x2A)); // left
    NoteKeyMessage(WM_KEYDOWN, VK_SHIFT, KeyData(false, false, 0x36)); // right
    NoteKeyMessage(WM_KEYUP, VK_SHIFT, KeyData(true, false, 0x36));
    // Releasing the right one while the left is held keeps the left pressed; the right one was
    // pressed since the last query, so it is reported pressed once.
    backend.OnKeyMessage(m_Window, WM_KEYUP, VK_SHIFT, KeyData(true, false, 0x36));
    EXPECT_EQ(backend.KeyEvents(), (std::vector<std::pair<int, bool>>{{304, true}, {303, true}}));
    backend.Update(true);
    // The same message again. The first query used up the "pressed since" mark of the right key,
    // so 303 is now reported as released, while the left one, 304, is still held.
    backend.OnKeyMessage(m_Window, WM_KEYUP, VK_SHIFT, KeyData(true, false, 0x36));
    EXPECT_EQ(backend.KeyEvents(), (std::vector<std::pair<int, bool>>{{304, true}, {303, false}}));
    // The left shift is still down in the shared keyboard state and would reach later tests.
    ResetKeyState();
}

TEST_F(InputBackendTest, TheMousePositionCountsRowsFromTheBottom)
{
    StartTestBackend();
    struct Case
    {
        int clientX, clientY;
        float x, y;
    };
    // y is kHeight - 1 - clientY with a height of 480: row 0 gives 479, row 479 gives 0, and row
    // 500, below the window, gives -21. The position is not clamped to the window.
    for (const Case& c : {Case{0, 0, 0.0f, kHeight - 1.0f}, Case{639, 479, 639.0f, 0.0f}, Case{5, 500, 5.0f, -21.0f}})
    {
        SetCursorPos(100 + c.clientX, 50 + c.clientY);
        InputProcess();
        EXPECT_EQ(m_Input->GetMousePosition().x, c.x);
        EXPECT_EQ(m_Input->GetMousePosition().y, c.y);
    }
}

TEST_F(InputBackendTest, AMousePositionThatCannotBeConvertedIsLoggedAndKept)
{
    TestInputBackend& backend = StartTestBackend();
    m_Input->SetMousePosition(Vector2f(7.0f, 8.0f));
    // With the window gone its handle is invalid, which makes the conversion to client coordinates
    // fail.
    DestroyWindow(m_Window);
    SetLogEntryHook(&CaptureLog);
    CapturedLogs().clear();
    EXPECT_FALSE(backend.UpdateMousePosition());
    // Removed before the assertions, because a failing ASSERT leaves the test at once and the hook
    // would stay installed.
    SetLogEntryHook(nullptr);
    ASSERT_EQ(CapturedLogs().size(), 2u);
    EXPECT_EQ(CapturedLogs()[0].message,
              "<I.Mouse> Failed to convert screen coordinates to client:\r\n" + FormatWindowsError(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(CapturedLogs()[1].message, "Failed to convert to client area coordinates");
    EXPECT_EQ(CapturedLogs()[1].mode, uint32_t(kLogModeError));
    EXPECT_EQ(m_Input->GetMousePosition().x, 7.0f);

    // Without an input manager there is nothing to update.
    SetManagerSlot(kInputManagerSlot, nullptr);
    // The result is true although the window is destroyed, so the manager is looked up before the
    // conversion can fail.
    EXPECT_TRUE(backend.UpdateMousePosition());
}

TEST_F(InputBackendTest, AttachingAWindowRetargetsTheBackEndAndDropsItsBuffers)
{
    TestInputBackend& backend = StartTestBackend();
    HWND other = CreateWindowExW(0, L"InputTestWindow", L"", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    backend.AddKeyEvent(97, true);
    m_Input->SetKeyState(98, true);
    // Attaching drops what is buffered and ends the frame, but keys already held in the manager
    // stay held, in contrast to a loss of focus.
    InputAttachWindow(other);
    EXPECT_EQ(backend.GetWindow(), other);
    EXPECT_EQ(backend.KeyEventCount(), 0u);
    EXPECT_FALSE(m_Input->GetKey(97));
    EXPECT_FALSE(m_Input->GetAnyKeyDown()); // the frame was ended
    EXPECT_TRUE(m_Input->GetKey(98));
}

TEST_F(InputBackendTest, TheInputServiceResetsTheBackEnd)
{
    TestInputBackend& backend = StartTestBackend();
    backend.AddKeyEvent(97, true);
    m_Input->SetKeyState(98, true);
    // The reset is called through the engine's service table, and it has to reach both the
    // manager's keys and the back-end's buffer.
    InputService* service = GetEngineServices().input;
    service->ResetInputAfterLoad();
    EXPECT_EQ(backend.KeyEventCount(), 0u);
    EXPECT_FALSE(m_Input->GetKey(98));
    InputProcess();
    EXPECT_FALSE(m_Input->GetKey(97));
}

TEST_F(InputBackendTest, FullScreenTurnsMouseTrailsOffUntilItIsLeft)
{
    StartTestBackend();
    auto trails = [] {
        // Stays -1 if the call fails, which none of the expected values match.
        int value = -1;
        SystemParametersInfoW(SPI_GETMOUSETRAILS, 0, &value, 0);
        return value;
    };
    auto setTrails = [](int value) { SystemParametersInfoW(SPI_SETMOUSETRAILS, UINT(value), nullptr, 0); };
    SetInputWindowsVersionForTests(51);

    setTrails(7);
    HWND other = CreateWindowExW(0, L"InputTestWindow", L"", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    InputSetFullscreen(true, other);
    EXPECT_EQ(GetInputBackend()->GetWindow(), other);
    EXPECT_EQ(trails(), 0);
    // Were the value remembered again here, the stored 7 would be overwritten with the current 0
    // and the trails would not come back on leaving.
    InputSetFullscreen(true, other); // again: the remembered value stays
    InputSetFullscreen(false, m_Window);
    EXPECT_EQ(trails(), 7);
    InputSetFullscreen(false, m_Window); // nothing remembered any more
    // Turned off by hand after full screen was left; one more leave call must not bring the old 7
    // back.
    setTrails(0);
    InputSetFullscreen(false, m_Window);
    EXPECT_EQ(trails(), 0);

    // Trails show from 2 upward, so a value of 1 needs no change on entering and no restoring on
    // leaving.
    setTrails(1); // 1 is off already
    InputSetFullscreen(true, m_Window);
    EXPECT_EQ(trails(), 1);
    InputSetFullscreen(false, m_Window);
    EXPECT_EQ(trails(), 1);

    SetInputWindowsVersionForTests(50); // Windows 2000: left alone
    setTrails(7);
    InputSetFullscreen(true, m_Window);
    EXPECT_EQ(trails(), 7);
    InputSetFullscreen(false, m_Window);
    // Mouse trails are a system-wide setting, so they are left off for whatever runs next.
    setTrails(0);
}
