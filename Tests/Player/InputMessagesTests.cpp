/*
 * Sends window messages through the input code and checks what comes out: the input manager's
 * state, the mouse capture and the events made for the GUI. Dispatch covers the window procedure's
 * side, while MakeInputEventFromMessage and QueueGUIInputEvent are called directly for the GUI
 * side. Both sides read state that outlives a call, namely the noted keys, the capture count and
 * the previous GUI mouse position. The fixture therefore resets state around each test, and
 * several case tables depend on the order of their rows.
 */
#include <gtest/gtest.h>

#include "Platform/Windows/VirtualKeys.h"
#include "Tests/Player/InputTestSupport.h"

namespace
{
class InputMessagesTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Modifiers noted by an earlier test would otherwise show up in this test's events.
        ResetKeyState();
        EngineServices services = {};
        // The GUI code finds the recorder through the engine services, so this must be in place
        // before QueueGUIInputEvent is called.
        services.gui = &m_GUI;
        SetEngineServices(services);
        // The previous GUI mouse position is the process's: start every test from a known one.
        m_Input->SetMousePosition(Vector2f(0.0f, float(kHeight)));
        // Converting a move stores its position as the previous one. A y of kHeight in the
        // bottom-left system is row 0 for the GUI, so later deltas are measured from (0, 0).
        MakeInputEventFromMessage(WM_MOUSEMOVE, 0, 0);
    }
    void TearDown() override
    {
        ResetKeyState();
        InputFixture::TearDown();
    }

    bool Dispatch(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        // Starts as true so that a false result proves the call wrote the flag. The message result
        // must be 0 for whatever is sent through here.
        bool handled = true;
        EXPECT_EQ(DispatchInputMessage(m_Window, message, wParam, lParam, handled), 0);
        return handled;
    }
    void Type(std::initializer_list<uint16_t> units)
    {
        // The lParam of 1 is a repeat count of one with the release bit clear, so each unit counts
        // as a press.
        for (uint16_t unit : units)
            Dispatch(WM_CHAR, unit, 1);
    }

    RecordingGUIEvents m_GUI;
};

WPARAM WheelDelta(int16_t delta)
{
    // The wheel distance travels in the high word and the low word, which holds the held buttons,
    // stays 0. For example, -120 becomes 0xFF88 and the result is 0xFF880000.
    return WPARAM(uint32_t(uint16_t(delta)) << 16);
}
} // namespace

TEST_F(InputMessagesTest, TypedCharactersReachTheInputStringAsUTF8)
{
    // Backspace, line feed and carriage return are text; other control characters are not.
    Type({'a', 8, 13, 9, 27, 0, 10, 127, 0xE9});
    // Tab, Escape and the null character leave nothing behind, 127 passes as a single byte, and
    // 0xE9 grows to the two bytes C3 A9.
    EXPECT_EQ(m_Input->GetInputString(), std::string("a\b\r\n\x7F\xC3\xA9"));
    // Ending the frame empties the input string, so the next check sees only the second batch.
    m_Input->EndFrame();

    // A character outside the basic plane arrives as two units and is kept whole; a half
    // without its partner is dropped.
    Type({0xD83D, 0xDE00, 0xDE00, 'b', 0xD83D, 'c'});
    // The first pair gives the four bytes of U+1F600. The second 0xDE00 has no high half before
    // it, and the last 0xD83D is dropped when 'c' follows, without losing the 'c'. The literal is
    // split because "\x80bc" would read b and c as more hex digits.
    EXPECT_EQ(m_Input->GetInputString(), std::string("\xF0\x9F\x98\x80" "bc"));
}

TEST_F(InputMessagesTest, ControlKeysTypeTheirCharactersThroughTheMessageLoop)
{
    // What the provider queues for "a", Backspace, Enter, Tab, Escape, then Control+Enter: key
    // messages, and text only for the letter.
    const LPARAM down = KeyData(false), up = KeyData(true);
    const std::pair<UINT, WPARAM> queued[] = {
        {WM_KEYDOWN, 'A'},       {WM_CHAR, 'a'},        {WM_KEYUP, 'A'},          {WM_KEYDOWN, VK_BACK},
        {WM_KEYUP, VK_BACK},     {WM_KEYDOWN, VK_RETURN}, {WM_KEYUP, VK_RETURN},  {WM_KEYDOWN, VK_TAB},
        {WM_KEYUP, VK_TAB},      {WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE},
    };
    // Plays the application's message loop: the window procedure sees a message before the GUI
    // event is made from it. The null window in PeekMessageW takes messages for any window of this
    // thread, and the loop ends once the queue is empty.
    auto pump = [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            QueueGUIInputEvent(message.hwnd, message.message, message.wParam, message.lParam);
        }
    };
    for (const auto& [message, wParam] : queued)
    {
        PostMessageW(m_Window, message, wParam, message == WM_KEYUP ? up : down);
        // Emptying the queue after each post keeps whatever the loop itself produces ahead of the
        // next key.
        pump();
    }
    // Tab and Escape are missing here although the GUI receives both below, and Enter is a
    // carriage return here but character 10 there.
    EXPECT_EQ(m_Input->GetInputString(), std::string("a\b\r"));
    std::vector<std::pair<int32_t, uint16_t>> characters; // (type, character) of the character events
    for (const InputEvent& event : m_GUI.events)
    {
        // Events made from key messages carry character 0; dropping them leaves only the typed
        // text.
        if (event.character != 0)
            characters.emplace_back(event.type, event.character);
    }
    // Type 4 is a key press and 11 an ignored event, so Backspace and Escape keep their character
    // even though the GUI is told to ignore them.
    EXPECT_EQ(characters, (std::vector<std::pair<int32_t, uint16_t>>{{4, 'a'}, {11, 8}, {4, 10}, {4, 9}, {11, 27}}));

    m_Input->EndFrame();
    // Control is only noted as held, not posted, so the Enter below is the sole message in the
    // queue. With Control down it types a line feed instead of a carriage return.
    NoteKeyMessage(WM_KEYDOWN, VK_CONTROL, down);
    PostMessageW(m_Window, WM_KEYDOWN, VK_RETURN, down);
    pump();
    EXPECT_EQ(m_Input->GetInputString(), std::string("\n"));
}

TEST_F(InputMessagesTest, OnlyTheWheelSkipsTheDefaultProcessing)
{
    // A true flag means the message was fully dealt with, so the system's default handling is
    // skipped.
    EXPECT_TRUE(Dispatch(WM_MOUSEWHEEL, WheelDelta(120), 0));
    for (UINT message : {WM_MOUSEHWHEEL, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_INPUT,
                         WM_CAPTURECHANGED, WM_PAINT, WM_USER})
        EXPECT_FALSE(Dispatch(message)) << message;
}

TEST_F(InputMessagesTest, MouseButtonsSetTheirKeysAndTheCaptureIsCounted)
{
    struct Case
    {
        UINT down, up;
        WPARAM wParam;
        int code; // 0: none
    };
    // A double-click message replaces the second press, so it has to set the key and take the
    // capture just as a press does. The X buttons share one message and are told apart by the high
    // word, on release too. The last row names no known button: it must set no key and take no
    // capture.
    const Case cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 323},
        {WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, 323},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 324},
        {WM_RBUTTONDBLCLK, WM_RBUTTONUP, MK_RBUTTON, 324},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 325},
        {WM_MBUTTONDBLCLK, WM_MBUTTONUP, MK_MBUTTON, 325},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1 << 16, 326},
        {WM_XBUTTONDBLCLK, WM_XBUTTONUP, XBUTTON2 << 16, 327},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, 3u << 16, 0},
    };
    for (int code = 323; code <= 327; ++code)
        WatchKey(code);
    for (const Case& c : cases)
    {
        Dispatch(c.down, c.wParam, MAKELPARAM(5, 5));
        EXPECT_EQ(GetCapture(), c.code != 0 ? m_Window : nullptr) << c.down;
        if (c.code != 0)
        {
            EXPECT_TRUE(m_Input->GetKey(c.code)) << c.down;
        }
        Dispatch(c.up, c.wParam, MAKELPARAM(5, 5));
        EXPECT_EQ(GetCapture(), nullptr) << c.up;
        if (c.code != 0)
        {
            EXPECT_TRUE(KeyUp(c.code)) << c.up;
        }
        // Once the frame ends nothing may still be held, which also covers the row without a key
        // code.
        m_Input->EndFrame();
        EXPECT_FALSE(m_Input->GetAnyKey()) << c.down;
    }

    // Two buttons held: releasing one keeps the capture, releasing the other lets go.
    Dispatch(WM_LBUTTONDOWN);
    Dispatch(WM_RBUTTONDOWN);
    Dispatch(WM_LBUTTONUP);
    EXPECT_EQ(GetCapture(), m_Window);
    Dispatch(WM_RBUTTONUP);
    EXPECT_EQ(GetCapture(), nullptr);
    // A release without its press lets nothing go.
    HWND other = CreateWindowExW(0, L"InputTestWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetCapture(other);
    Dispatch(WM_LBUTTONUP);
    EXPECT_EQ(GetCapture(), other);
    // The capture belongs to the thread, so it is given up here rather than left to the next test.
    ReleaseCapture();
}

TEST_F(InputMessagesTest, ACaptureChangeForgetsTheCount)
{
    HWND other = CreateWindowExW(0, L"InputTestWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Dispatch(WM_LBUTTONDOWN);
    Dispatch(WM_RBUTTONDOWN);
    // The system gives the capture to another window: WM_CAPTURECHANGED reaches ours.
    SetCapture(other);
    // The count had reached 2. If it survived the change, these two releases would bring it to 0
    // and take the capture away from the other window.
    Dispatch(WM_LBUTTONUP);
    Dispatch(WM_RBUTTONUP);
    EXPECT_EQ(GetCapture(), other);

    // A press in our window takes the capture back from the other one.
    ReleaseCapture();
    CaptureMouse(other);
    EXPECT_EQ(GetCapture(), other);
    Dispatch(WM_LBUTTONDOWN);
    EXPECT_EQ(GetCapture(), m_Window);
    // One press needs just one release: the capture taken for the other window adds nothing to
    // this count.
    Dispatch(WM_LBUTTONUP);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputMessagesTest, MouseMovesSetTheInputPositionWithRowsFromTheBottom)
{
    // Row 0 is the top of the window, and y becomes kHeight - 1 - row, so the bottom row gives 0.
    Dispatch(WM_MOUSEMOVE, 0, MAKELPARAM(10, 0));
    EXPECT_EQ(m_Input->GetMousePosition().x, 10.0f);
    EXPECT_EQ(m_Input->GetMousePosition().y, float(kHeight - 1));
    // Coordinates are signed 16-bit values and may lie outside the window during a capture; read
    // as unsigned, -3 would become 65533.
    Dispatch(WM_MOUSEMOVE, 0, MAKELPARAM(-3, kHeight - 1));
    EXPECT_EQ(m_Input->GetMousePosition().x, -3.0f);
    EXPECT_EQ(m_Input->GetMousePosition().y, 0.0f);
}

TEST_F(InputMessagesTest, KeyAndRawInputMessagesGoToTheBackEnd)
{
    Dispatch(WM_KEYDOWN, 'A', KeyData(false)); // without a back-end: nothing
    TestInputBackend& backend = StartTestBackend();
    Dispatch(WM_KEYDOWN, 'A', KeyData(false));
    Dispatch(WM_SYSKEYDOWN, VK_MENU, KeyData(false, true));
    Dispatch(WM_SYSKEYUP, VK_MENU, KeyData(true, true));
    Dispatch(WM_KEYUP, 'A', KeyData(true));
    // The press sent before the back-end started does not appear. System key messages arrive like
    // plain ones, and the extended bit makes VK_MENU key 307.
    EXPECT_EQ(backend.KeyEvents(), (std::vector<std::pair<int, bool>>{{97, true}, {307, true}, {307, false}, {97, false}}));
    Dispatch(WM_INPUT, 0, 0);
    EXPECT_EQ(backend.inputMessages, 1);
}

TEST_F(InputMessagesTest, KeyAndCharacterMessagesBecomeGUIEvents)
{
    // This one note is the source of the control modifier in the rows below. Converting a message
    // does not change the key state: the Control release in the second row leaves the modifier
    // set, and the Shift and Alt presses add none.
    NoteKeyMessage(WM_KEYDOWN, VK_CONTROL, KeyData(false, true)); // right Control held
    struct Case
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int32_t type;
        uint16_t keyCode;
        uint16_t character;
        uint32_t modifiers;
    };
    const uint32_t ctrl = InputEvent::kControl, fn = InputEvent::kFunctionKey;
    // The extended bit picks the side of a key: Control is 305 with it and 306 without. Ignored
    // key messages still carry modifiers, while an ignored character message has none. Character
    // 13 is turned into 10, so both reach the GUI as the same line end.
    const Case cases[] = {
        {WM_KEYDOWN, VK_CONTROL, KeyData(false, true), 4, 305, 0, ctrl | fn},
        {WM_KEYUP, VK_CONTROL, KeyData(true), 5, 306, 0, ctrl | fn},
        {WM_SYSKEYDOWN, VK_MENU, KeyData(false, true), 4, 307, 0, ctrl | fn},
        {WM_KEYDOWN, VK_SHIFT, KeyData(false), 11, 0, 0, ctrl},
        {WM_KEYDOWN, 'A', KeyData(false), 4, 97, 0, ctrl},
        {WM_KEYUP, 'A', KeyData(true), 5, 97, 0, ctrl},
        {WM_KEYDOWN, VK_BACK, KeyData(false), 4, 8, 0, ctrl | fn},
        {WM_KEYDOWN, VK_F1, KeyData(false), 4, 282, 0, ctrl | fn},
        {WM_KEYDOWN, VK_LEFT, KeyData(false), 4, 276, 0, ctrl | fn},
        {WM_KEYDOWN, VK_RETURN, KeyData(false), 4, 13, 0, ctrl},
        {WM_KEYDOWN, VK_CLEAR, KeyData(false), 11, 0, 0, ctrl},
        {WM_KEYDOWN, 0x1FF, KeyData(false), 11, 0, 0, ctrl | fn},
        {WM_CHAR, 'a', KeyData(false), 4, 0, 'a', ctrl},
        {WM_CHAR, 9, KeyData(false), 4, 0, 9, ctrl},
        {WM_CHAR, 13, KeyData(false), 4, 0, 10, ctrl},
        {WM_CHAR, 10, KeyData(false), 4, 0, 10, ctrl},
        {WM_CHAR, 8, KeyData(false), 11, 0, 8, ctrl},
        {WM_CHAR, 27, KeyData(false), 11, 0, 27, ctrl},
        {WM_CHAR, 127, KeyData(false), 11, 0, 127, ctrl},
        {WM_CHAR, 'a', KeyData(true), 11, 0, 0, 0}, // the release bit: ignored, never left unset
        {WM_SYSCHAR, 'a', KeyData(false), 11, 0, 0, 0},
        {WM_XBUTTONDOWN, XBUTTON1 << 16, 0, 11, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        InputEvent event = MakeInputEventFromMessage(c.message, c.wParam, c.lParam);
        SCOPED_TRACE(testing::Message() << "message " << c.message << " wParam " << c.wParam);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.keyCode, c.keyCode);
        EXPECT_EQ(event.character, c.character);
        EXPECT_EQ(event.modifiers, c.modifiers);
        EXPECT_EQ(event.pressure, 0.0f);
        EXPECT_EQ(event.clickCount, 0);
        EXPECT_EQ(event.button, 0);
        EXPECT_EQ(event.commandName, nullptr);
    }
}

TEST_F(InputMessagesTest, ModifiersComeFromTheKeyState)
{
    struct Case
    {
        WPARAM virtualKey;
        bool extended;
        uint32_t modifier;
    };
    for (const Case& c : {Case{VK_SHIFT, false, InputEvent::kShift}, Case{VK_MENU, true, InputEvent::kAlt},
                          Case{VK_LWIN, true, InputEvent::kCommand}, Case{VK_RWIN, true, InputEvent::kCommand},
                          Case{VK_CAPITAL, false, InputEvent::kCapsLock}})
    {
        // Each key is noted as released before the next row, so a row sees exactly one modifier.
        // 'A' is used as the probe because it adds no function-key flag of its own.
        NoteKeyMessage(WM_KEYDOWN, c.virtualKey, KeyData(false, c.extended));
        EXPECT_EQ(MakeInputEventFromMessage(WM_KEYDOWN, 'A', KeyData(false)).modifiers, c.modifier) << c.virtualKey;
        NoteKeyMessage(WM_KEYUP, c.virtualKey, KeyData(true, c.extended));
    }
    // No modifier may remain after the releases, Caps Lock included.
    EXPECT_EQ(MakeInputEventFromMessage(WM_KEYDOWN, 'A', KeyData(false)).modifiers, 0u);
}

TEST_F(InputMessagesTest, MouseMessagesBecomeGUIEventsWithDeltasFromThePreviousOne)
{
    struct Case
    {
        UINT message;
        WPARAM wParam;
        Vector2f position; // the input manager's, origin bottom left
        int32_t type;
        int32_t button;
        int32_t clicks;
        Vector2f delta;
    };
    const float h = float(kHeight);
    // The rows form one sequence, since each delta is taken from the position the rows before it
    // left; inserting or moving a row changes the expected values. Types are 0 press, 1 release, 2
    // move, 3 drag, 6 scroll and 11 ignored. GUI rows count downwards, so going from h - 20 to h -
    // 25 gives +5. The last move is measured from (11, 23), not from the wheel rows' (50, 50),
    // hence {39, 27}.
    const Case cases[] = {
        {WM_MOUSEMOVE, 0, {10, h - 20}, 2, 0, 0, {10, 20}},
        {WM_MOUSEMOVE, 0, {10, h - 20}, 11, 0, 0, {0, 0}}, // no change of position
        {WM_LBUTTONDOWN, MK_LBUTTON, {10, h - 20}, 0, 0, 1, {0, 0}},
        {WM_MOUSEMOVE, MK_LBUTTON, {12, h - 25}, 3, 0, 0, {2, 5}},
        {WM_MOUSEMOVE, MK_LBUTTON, {12, h - 25}, 11, 0, 0, {0, 0}},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, {11, h - 25}, 3, 1, 0, {-1, 0}},
        {WM_MOUSEMOVE, MK_MBUTTON, {11, h - 24}, 3, 2, 0, {0, -1}},
        {WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON, {11, h - 23}, 3, 3, 0, {0, -1}},
        {WM_LBUTTONUP, 0, {11, h - 23}, 1, 0, 1, {0, 0}},
        {WM_LBUTTONDBLCLK, 0, {11, h - 23}, 0, 0, 2, {0, 0}},
        {WM_RBUTTONDOWN, 0, {11, h - 23}, 0, 1, 1, {0, 0}},
        {WM_RBUTTONUP, 0, {11, h - 23}, 1, 1, 1, {0, 0}},
        {WM_RBUTTONDBLCLK, 0, {11, h - 23}, 0, 1, 2, {0, 0}},
        {WM_MBUTTONDOWN, 0, {11, h - 23}, 0, 2, 1, {0, 0}},
        {WM_MBUTTONUP, 0, {11, h - 23}, 1, 2, 1, {0, 0}},
        {WM_MBUTTONDBLCLK, 0, {11, h - 23}, 0, 2, 2, {0, 0}},
        // A wheel notch towards the user scrolls down by 3; wheels leave the previous position.
        {WM_MOUSEWHEEL, WheelDelta(-120), {50, h - 50}, 6, 0, 0, {0, 3}},
        {WM_MOUSEWHEEL, WheelDelta(240), {50, h - 50}, 6, 0, 0, {0, -6}},
        {WM_MOUSEHWHEEL, WheelDelta(120), {50, h - 50}, 6, 0, 0, {3, 0}},
        {WM_MOUSEMOVE, 0, {50, h - 50}, 2, 0, 0, {39, 27}},
    };
    for (const Case& c : cases)
    {
        m_Input->SetMousePosition(c.position);
        // The lParam is 0 throughout, so the event's position can only come from the input manager
        // set above.
        InputEvent event = MakeInputEventFromMessage(c.message, c.wParam, 0);
        SCOPED_TRACE(testing::Message() << "message " << c.message << " wParam " << c.wParam);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.button, c.button);
        EXPECT_EQ(event.clickCount, c.clicks);
        EXPECT_EQ(event.delta.x, c.delta.x);
        EXPECT_EQ(event.delta.y, c.delta.y);
        EXPECT_EQ(event.mousePosition.x, c.position.x);
        // The GUI's origin is at the top left, so y is flipped by the full height, without the
        // extra 1 used when message rows are converted.
        EXPECT_EQ(event.mousePosition.y, h - c.position.y);
        // Mouse events report full pressure, ignored moves included, whereas key events report 0.
        EXPECT_EQ(event.pressure, 1.0f);
        EXPECT_EQ(event.keyCode, 0);
        EXPECT_EQ(event.character, 0);
    }
}

TEST_F(InputMessagesTest, EveryMessageIsQueuedForTheGUIIgnoredOnesToo)
{
    m_Input->SetMousePosition(Vector2f(30.0f, 40.0f));
    QueueGUIInputEvent(m_Window, WM_MOUSEMOVE, 0, 0);
    // Same position as the call before, so there is no movement and the event is ignored.
    QueueGUIInputEvent(m_Window, WM_MOUSEMOVE, 0, 0);
    QueueGUIInputEvent(m_Window, WM_PAINT, 0, 0);
    QueueGUIInputEvent(m_Window, WM_CHAR, 'x', KeyData(true));
    // An assertion, because the checks below index the list and must not run if it is shorter.
    ASSERT_EQ(m_GUI.events.size(), 4u);
    EXPECT_EQ(m_GUI.events[0].type, InputEvent::kMouseMove);
    EXPECT_EQ(m_GUI.events[0].mousePosition.y, float(kHeight) - 40.0f);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(m_GUI.events[i].type, InputEvent::kIgnore) << i;
}
