// The Raw Input back-end over the layer's "user32.dll", HID and XInput stand-ins, driven by
// scripted devices and the mouse tap.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/Handles.h"
#include "Platform/Windows/Hid.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/RawInput.h"
#include "Platform/Windows/WideText.h"
#include "PlatformDependent/Win/RawInput.h"
#include "PlatformDependent/Win/XInput.h"
#include "Runtime/Input/KeyCodes.h"
#include "Tests/Player/InputTestSupport.h"
#include "Tests/Fixtures/InputDeviceFixtures.h"

namespace
{
// Every log entry with its source file and kind.
struct LoggedEntry
{
    std::string message;
    std::string file;
    LogType type;
};
// Collects log entries while it lives. The list and the hook are shared by all instances, so two
// must not overlap: the second would clear the entries of the first, and whichever is destroyed
// first would remove the hook for both.
class EntryLog
{
public:
    EntryLog()
    {
        Entries().clear();
        SetLogEntryHook(&Hook);
    }
    ~EntryLog() { SetLogEntryHook(nullptr); }
    // Returns the live list, so entries logged after the call show up through the same reference.
    const std::vector<LoggedEntry>& entries() const { return Entries(); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const LoggedEntry& entry : Entries())
            messages.push_back(entry.message);
        return messages;
    }

private:
    // The hook is a plain function without a context pointer, so the entries need static storage.
    static std::vector<LoggedEntry>& Entries()
    {
        static std::vector<LoggedEntry> entries;
        return entries;
    }
    // Copies the text into strings, so an entry does not depend on the caller's buffer. The type
    // is worked out from the mode bits.
    static void Hook(const char* message, std::string&, std::string&, int, std::string& file, int&, uint32_t mode,
                     int)
    {
        Entries().push_back({message, file, GetLogTypeFromMode(mode)});
    }
};

// Gives the tests read access to the mouse totals that have built up since they were last handed
// over.
class RawInputProbe : public RawInputBackend
{
public:
    float MouseX() const { return m_MouseX; }
    float MouseY() const { return m_MouseY; }
    float Wheel() const { return m_MouseWheel; }
};


// Describes one value field of a scripted device. The axis argument picks the entry of the
// scripted state's axes that feeds it, and the bias shifts that entry into the logical range: with
// a bias of 32768, a scripted -32768 is reported as 0 and 32767 as 65535.
HidTestValueField Value(USAGE usage, LONG minimum, LONG maximum, int axis, LONG bias = 0, USAGE page = 1)
{
    HidTestValueField field;
    field.usagePage = page;
    field.usage = usage;
    field.logicalMin = minimum;
    field.logicalMax = maximum;
    field.index = axis;
    field.bias = bias;
    return field;
}

// A hat field takes its value from the state's hats, so its index counts hats and not axes. The
// range can start at 0 or at 1.
HidTestValueField Hat(int hat, LONG minimum = 0, LONG maximum = 7)
{
    HidTestValueField field = Value(HID_USAGE_GENERIC_HATSWITCH, minimum, maximum, hat);
    field.source = kHidValueFromHat;
    field.bitSize = 8;
    return field;
}

// Positions in the lists match the indices given to Value and Hat. Lists left out stay empty.
InputDeviceState State(std::vector<int16_t> axes, std::vector<uint8_t> buttons = {}, std::vector<uint8_t> hats = {})
{
    InputDeviceState state;
    state.axes = std::move(axes);
    state.buttons = std::move(buttons);
    state.hats = std::move(hats);
    return state;
}

// Resolves a single export and answers null for the rest, which gives a library that loads but
// lacks the other entry points.
void* OnlyDeviceList(const char* name, void*)
{
    return std::string(name) == "GetRawInputDeviceList" ? LookupUser32LibraryExport(name, nullptr) : nullptr;
}

int KeyCode(const char* name)
{
    return KeyNameToCode(name);
}

// Runs the back-end without the input loop around it: Start creates one, the test scripts device
// states, and PollDevices or Update reads them. Devices, layouts and faults live in global state,
// so they are cleared both before and after each test.
class RawInputBackendTest : public InputFixture
{
protected:
    void SetUp() override
    {
        ResetLayer();
        InputFixture::SetUp();
        RegisterRawInputBackend();
    }
    void TearDown() override
    {
        // The back-end goes first, while the window and the scripted devices it was started on
        // still exist.
        m_Backend.reset();
        InputFixture::TearDown();
        ResetLayer();
        UnloadXInput();
        UnregisterVirtualLibrary("user32.dll");
        UnregisterVirtualLibrary("xinput9_1_0.dll");
        RegisterInputBackendFactory("RawInput", nullptr);
    }
    // Table-driven tests also call this for each case, so that devices and faults of one case do
    // not leak into the next.
    static void ResetLayer()
    {
        ResetRawInputLayer();
        ResetInputDevices();
        ClearHidTestDeviceLayouts();
        ClearInputCallFaults();
    }

    // A fresh back-end for the window, initialised and active.
    RawInputProbe& Start(bool expectInitialized = true)
    {
        // Destroys the old back-end before the new one is built. The assignment alone would
        // construct the new one first and let both exist for a moment.
        m_Backend.reset();
        m_Backend = std::make_unique<RawInputProbe>();
        // A mismatch is recorded without ending the test. Focus is set even after a failed start,
        // so that call has to cope with a back-end that was shut down.
        EXPECT_EQ(m_Backend->Initialize(m_Window), expectInitialized);
        m_Backend->SetFocus(true);
        return *m_Backend;
    }
    // Looks a joystick up by index. A missing one fails the test but yields a placeholder state,
    // so the caller's next access does not go through the end iterator.
    InputJoystickState& Joystick(int index)
    {
        static InputJoystickState none(-1);
        auto found = m_Backend->GetJoysticks().find(index);
        EXPECT_NE(found, m_Backend->GetJoysticks().end()) << "joystick " << index;
        return found != m_Backend->GetJoysticks().end() ? *found->second : none;
    }
    // Turns the events into pairs, which compare with == and print readably when an expectation
    // fails.
    static std::vector<std::pair<int, bool>> ButtonEvents(const InputJoystickState& joystick)
    {
        std::vector<std::pair<int, bool>> events;
        for (const InputJoystickState::ButtonEvent& event : joystick.buttonEvents)
            events.emplace_back(event.button, event.pressed);
        return events;
    }
    // Also empties the buffer, so the next call returns only what later polls added.
    static std::vector<std::pair<int, bool>> TakeButtonEvents(InputJoystickState& joystick)
    {
        std::vector<std::pair<int, bool>> events = ButtonEvents(joystick);
        joystick.buttonEvents.clear();
        return events;
    }
    static void Pump()
    {
        MSG message;
        // The limit of 100 messages keeps the test from hanging should handling a message keep
        // posting new ones.
        for (int guard = 0; guard < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++guard)
            DispatchMessageW(&message);
    }

    std::unique_ptr<RawInputProbe> m_Backend;
};

TEST(RawInputValueUsages, UsagesAreClassifiedOrderedAndLimited)
{
    // Page and usage are judged together: usage 4 passes on page 1 and fails on page 2.
    EXPECT_TRUE(IsJoystickUsage(1, 4));
    EXPECT_TRUE(IsJoystickUsage(1, 5));
    EXPECT_FALSE(IsJoystickUsage(1, 2));
    EXPECT_FALSE(IsJoystickUsage(2, 4));

    struct Usage
    {
        USAGE page, usage;
        LONG minimum, maximum;
        USHORT bits;
    };
    const Usage usages[] = {
        {1, 0x31, 0, 255, 8},       // Y
        {2, 0xBA, 0, 1023, 16},     // rudder: in place of Z
        {1, 0x36, 0, -1, 16},       // slider; -1 is 65535 in 16 bits
        {2, 0xBB, 0, -1, 8},        // throttle; -1 is 255 in 8 bits
        {1, 0x37, 0, 100, 8},       // dial: a third slider is dropped
        {1, 0x39, 1, 8, 4},         // hat 0
        {1, 0x39, 0, 3, 4},         // a four-way hat is dropped
        {1, 0x39, 0, 7, 4},         // hats 1 to 3
        {1, 0x39, 0, 7, 4},
        {1, 0x39, 0, 7, 4},
        {1, 0x39, 0, 7, 4},         // a fifth is dropped
        {1, 0x30, -127, 127, 8},    // X with a signed range
        {1, 0x40, 0, 10, 8},        // not used
        {9, 0x01, 0, 1, 1},
    };
    std::vector<HidAxisEntry> entries;
    USHORT index = 0;
    // The limits on sliders and hats apply to what is already in the list, so the order of the
    // table matters. The index also advances for usages that are dropped: the dial uses up 4, so
    // the first hat gets 5.
    for (const Usage& usage : usages)
        AddHidValueUsage(usage.page, usage.usage, index++, usage.minimum, usage.maximum, entries, usage.bits);

    struct Expected
    {
        uint16_t kind, order, dataIndex;
        int32_t minimum, maximum;
    };
    // Kind 0 is an axis, 1 a slider and 2 a hat. Entries stay in the order they were added, and
    // the order field holds the place within the kind: X comes last in the list but has order 0.
    const Expected expected[] = {
        {0, 1, 0, 0, 255},  {0, 2, 1, 0, 1023}, {1, 0, 2, 0, 65535}, {1, 1, 3, 0, 255}, {2, 0, 5, 1, 8},
        {2, 1, 7, 0, 7},    {2, 2, 8, 0, 7},    {2, 3, 9, 0, 7},     {0, 0, 11, -127, 127},
    };
    // The loop indexes both lists together, so a different size has to stop the test here.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); i++)
    {
        EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(entries[i].order, expected[i].order) << i;
        EXPECT_EQ(entries[i].dataIndex, expected[i].dataIndex) << i;
        EXPECT_EQ(entries[i].minimum, expected[i].minimum) << i;
        EXPECT_EQ(entries[i].maximum, expected[i].maximum) << i;
    }
}

TEST_F(RawInputBackendTest, InitializesFromTheRegistryListAndOpensEveryJoystickInOrder)
{
    AddScriptedInputDevice(MakeTestJoystick("Pad A", 5, 10, 1, true));
    int mouseLike = AddScriptedInputDevice(MakeTestJoystick("Not a stick", 2, 2, 0));
    HidTestDeviceLayout mouseLayout;
    mouseLayout.usage = HID_USAGE_GENERIC_MOUSE;
    // The reported usage decides, not the scripted device type. This device must be missing from
    // the names and must not use up a joystick index, so "Stick" becomes joystick 1.
    SetHidTestDeviceLayout(mouseLike, mouseLayout);
    AddScriptedInputDevice(MakeTestJoystick("Stick", 3, 8, 1));
    AddScriptedInputDevice(MakeTestJoystick("Pad B", 5, 10, 1, true));
    SetRawInputLegacyDeviceNames(true); // "\??\" names still open

    SetBackendList("RawInput");
    PrintedLog log;
    EntryLog entries;
    InitializeInput(m_Window);
    // Progress lines are printed without becoming log entries, which is why the entry list stays
    // empty.
    EXPECT_EQ(log.Finish(), "<I> Initializing (RawInput).\r\n<RI> Input initialized.\r\n");
    EXPECT_TRUE(entries.entries().empty());
    RawInputBackend* backend = dynamic_cast<RawInputBackend*>(GetInputBackend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->GetWindow(), m_Window);

    std::vector<std::string> names;
    EXPECT_TRUE(backend->GetJoystickNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"Pad A", "Stick", "Pad B"}));
    // Joystick indices in opening order; the XInput pads get user indices 0 and 1.
    auto& joysticks = backend->GetJoysticks();
    ASSERT_EQ(joysticks.size(), 3u);
    // User indices count pads only. "Stick" has none and reads -1, so "Pad B" is joystick 2 but
    // user 1.
    const bool isPad[3] = {true, false, true};
    const int userIndex[3] = {0, -1, 1};
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(joysticks.count(i), 1u);
        EXPECT_EQ(joysticks.at(i)->joystickIndex, i);
        EXPECT_EQ(joysticks.at(i)->isXInputPad, isPad[i]) << i;
        EXPECT_EQ(joysticks.at(i)->xinputUserIndex, userIndex[i]) << i;
    }
    // The scripted devices have at most 10 buttons, yet at least 20 are reported: smaller counts
    // are raised to 20.
    for (const auto& device : backend->GetDevices())
        EXPECT_GE(device.second->GetButtonCount(), 20);

    // Shutdown releases everything; a new start hands out user indices from 0 again.
    backend->Shutdown();
    EXPECT_TRUE(backend->GetDevices().empty());
    EXPECT_TRUE(backend->GetJoysticks().empty());
    ASSERT_TRUE(backend->Initialize(m_Window));
    EXPECT_EQ(backend->GetJoysticks().at(0)->xinputUserIndex, 0);
}

TEST_F(RawInputBackendTest, WMInputMotionAndWheelReachTheInputManager)
{
    SetBackendList("RawInput");
    InitializeInput(m_Window);
    ASSERT_NE(dynamic_cast<RawInputBackend*>(GetInputBackend()), nullptr);
    InputFocusGained();

    TapMouseMotion(10, 4);
    TapMouseWheel(1);  // +120: one step
    TapMouseWheel(1);
    TapMouseWheel(-2); // -240: still one step
    SetRawInputRecordPadding(3000); // a record beyond the 1024-byte buffer
    TapMouseMotion(6, -2);
    // Dispatching the waiting WM_INPUT messages adds their counts to the back-end's totals.
    // InputProcess then hands the totals to the input manager in one go.
    Pump();
    InputProcess();
    // Traced through: x is (10 + 6) / 2 = 8 and y is -(4 - 2) / 2 = -1. The wheel counts +1, +1
    // and -1, which leaves 1. If the oversized record were lost, x would be 5 and y -2.
    const Vector3f& delta = m_Input->GetMouseDelta();
    EXPECT_FLOAT_EQ(delta.x, 8.0f);  // counts halved
    EXPECT_FLOAT_EQ(delta.y, -1.0f); // and turned upward
    EXPECT_FLOAT_EQ(delta.z, 1.0f);
}

TEST_F(RawInputBackendTest, WheelMessagesCountOneStepEachAndAbsoluteDataIsIgnored)
{
    RawInputProbe& backend = Start();
    TapMouseWheel(1);
    TapMouseWheel(1);
    TapMouseWheel(-2);
    std::vector<float> wheel;
    MSG message;
    // Start does not install its back-end as the current one, so the messages are passed to it by
    // hand. That also allows reading the total after each message.
    while (PeekMessageW(&message, nullptr, WM_INPUT, WM_INPUT, PM_REMOVE))
    {
        backend.OnInputMessage(message.hwnd, message.message, message.wParam, message.lParam);
        wheel.push_back(backend.Wheel());
    }
    // These are running totals. The last message turns the wheel by two notches but takes away
    // only one step.
    EXPECT_EQ(wheel, (std::vector<float>{1.0f, 2.0f, 1.0f}));
    EXPECT_EQ(backend.MouseX(), 0.0f);
}

TEST_F(RawInputBackendTest, AxesAreNumberedByUsageAndRangesMapOntoMinusOneToOne)
{
    struct Case
    {
        const char* name;
        std::vector<HidTestValueField> values;
        InputDeviceState state;
        std::vector<float> axes;
    };
    // What a reading of 0 gives on the range -32768 to 32767, which has no exact middle: 2 * 32768
    // / 65535 - 1 = 1 / 65535.
    const float kSmall = 1.0f / 65535.0f;
    // Axes are packed without gaps in the order X, Y, Z, Rx, Ry, so a device without Z has Rx on
    // axis 2. Sliders come after them in the order the device lists them: in the rudder case the
    // throttle is listed before usage 0x36 and takes axis 2. Each hat then adds an x and a y axis.
    // A range without extent has to give 0, since scaling by it would divide by zero.
    const Case cases[] = {
        // Given in scrambled order: the hat, Ry, X, Rx, Y.
        {"X, Y, Rx, Ry and a hat",
         {Hat(0), Value(0x34, -32768, 32767, 3), Value(0x30, -32768, 32767, 0), Value(0x33, -32768, 32767, 2),
          Value(0x31, -32768, 32767, 1)},
         State({-32768, 32767, 0, 32767}, {}, {kInputHatRight}),
         {-1, 1, kSmall, 1, 1, 0}},
        {"logical maximum -1 is 65535",
         {Value(0x30, 0, -1, 0, 32768), Value(0x31, 0, -1, 1, 32768), Value(0x32, 0, -1, 2, 32768)},
         State({-32768, 32767, -1}),
         {-1, 1, -kSmall}},
        {"negative logical minimum",
         {Value(0x30, -32768, 32767, 0), Value(0x31, -32768, 32767, 1), Value(0x32, -32768, 32767, 2)},
         State({-32768, 32767, 0}),
         {-1, 1, kSmall}},
        {"no extent gives 0", {Value(0x30, 0, 0, 0), Value(0x31, -5, -5, 1)}, State({300, -300}), {0, 0}},
        {"rudder takes Z's place, sliders follow the axes",
         {Value(0xBB, -32768, 32767, 3, 0, 2), Value(0xBA, -32768, 32767, 2, 0, 2), Value(0x30, -32768, 32767, 0),
          Value(0x36, -32768, 32767, 1)},
         State({-32768, 0, 32767, -32768}),
         {-1, 1, -1, kSmall}},
        {"a second hat gets axes of its own",
         {Value(0x30, -32768, 32767, 0), Value(0x31, -32768, 32767, 1), Hat(0), Hat(1, 1, 8)},
         State({32767, 32767}, {}, {kInputHatDown, kInputHatRight}),
         {1, 1, 0, -1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetLayer();
        int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 4, 2, 2));
        HidTestDeviceLayout layout;
        layout.values = c.values;
        // The layout replaces the value fields the joystick would otherwise describe. It must be
        // set before Start, which opens the device and reads its capabilities.
        SetHidTestDeviceLayout(id, layout);
        SetScriptedInputDeviceState(id, c.state);
        Start();
        EXPECT_TRUE(m_Backend->PollDevices());
        const InputJoystickState& joystick = Joystick(0);
        // The tolerance is smaller than kSmall, about 0.000015, so a middle reading rounded to
        // plain 0 would fail.
        for (size_t i = 0; i < c.axes.size(); i++)
            EXPECT_NEAR(joystick.axes[i], c.axes[i], 1e-6) << "axis " << i;
        // Axes the device does not have must be exactly 0.
        for (size_t i = c.axes.size(); i < kInputJoystickAxisCount; i++)
            EXPECT_EQ(joystick.axes[i], 0.0f) << "axis " << i;
    }
}

TEST_F(RawInputBackendTest, HatDirectionsAndTheCentredValue)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 0, 1));
    RawInputProbe& backend = Start();
    // The hat follows the two stick axes, so it appears on axes 2 and 3, with right and up
    // positive. Diagonals are scaled to length 1, which makes each part 1 / sqrt(2), about 0.7071.
    const struct
    {
        uint8_t hat;
        float x, y;
    } steps[] = {
        {kInputHatUp, 0, 1},
        {kInputHatDown | kInputHatLeft, -0.70710677f, -0.70710677f},
        {0, 0, 0}, // reported as 8 on the 0 to 7 range: centred
        {kInputHatRight | kInputHatUp, 0.70710677f, 0.70710677f},
    };
    for (const auto& step : steps)
    {
        SetScriptedInputDeviceState(id, State({0, 0}, {}, {step.hat}));
        ASSERT_TRUE(backend.PollDevices());
        EXPECT_EQ(Joystick(0).axes[2], step.x) << int(step.hat);
        EXPECT_EQ(Joystick(0).axes[3], step.y) << int(step.hat);
    }
}

TEST_F(RawInputBackendTest, ButtonTransitionsBecomeEventsAndOnlyTheFirstTwentyReachTheInputManager)
{
    int few = AddScriptedInputDevice(MakeTestJoystick("Few", 1, 3, 0));
    int many = AddScriptedInputDevice(MakeTestJoystick("Many", 1, 24, 0));
    RawInputProbe& backend = Start();
    ASSERT_EQ(backend.GetDevices().size(), 2u);
    // Three real buttons are reported as 20, while 24 stay 24.
    EXPECT_EQ(backend.GetDevices().begin()->second->GetButtonCount(), 20);
    EXPECT_EQ(std::next(backend.GetDevices().begin())->second->GetButtonCount(), 24);

    SetScriptedInputDeviceState(few, State({0}, {0, 1, 0}));
    std::vector<uint8_t> buttons(24, 0);
    buttons[22] = 1;
    buttons[3] = 1;
    SetScriptedInputDeviceState(many, State({0}, buttons));
    ASSERT_TRUE(backend.PollDevices());
    // Polling only buffers changes in the joystick state. Buttons that stay up give no event, and
    // the input manager learns nothing before Update.
    EXPECT_EQ(ButtonEvents(Joystick(0)), (std::vector<std::pair<int, bool>>{{1, true}}));
    EXPECT_EQ(ButtonEvents(Joystick(1)), (std::vector<std::pair<int, bool>>{{3, true}, {22, true}}));

    // The update applies the buffered events below 20.
    ASSERT_TRUE(backend.Update(false));
    // Key names count joysticks from 1, so index 0 is "joystick 1". The name without a number
    // answers for any joystick.
    EXPECT_TRUE(m_Input->GetKey(KeyCode("joystick 1 button 1")));
    EXPECT_TRUE(m_Input->GetKey(KeyCode("joystick button 1")));
    EXPECT_TRUE(m_Input->GetKey(KeyCode("joystick 2 button 3")));
    // The buffer is emptied completely: the event of button 22 is consumed although no key takes
    // it.
    EXPECT_TRUE(ButtonEvents(Joystick(1)).empty());

    m_Input->EndFrame();
    SetScriptedInputDeviceState(few, State({0}, {0, 0, 0}));
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FALSE(m_Input->GetKey(KeyCode("joystick 1 button 1")));
    // The second device sent nothing new. A held key stays down until a release event arrives, not
    // just while reports repeat it.
    EXPECT_TRUE(m_Input->GetKey(KeyCode("joystick 2 button 3")));
}

TEST_F(RawInputBackendTest, LosingTheFocusMakesTheNextReportPressHeldButtonsAnew)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 1, 2, 0));
    SetScriptedInputDeviceState(id, State({0}, {1, 0}));
    RawInputProbe& backend = Start();
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(TakeButtonEvents(Joystick(0)), (std::vector<std::pair<int, bool>>{{0, true}}));

    // Losing the focus forgets the remembered button states. Otherwise button 0, held throughout,
    // would equal the last report and the second poll would produce no press.
    backend.SetFocus(false);
    backend.SetFocus(true);
    SetScriptedInputDeviceState(id, State({100}, {1, 0})); // any change brings a report
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(TakeButtonEvents(Joystick(0)), (std::vector<std::pair<int, bool>>{{0, true}}));
}

TEST_F(RawInputBackendTest, XInputPadsReportTheirTriggersOnAxesEightAndNine)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));
    // The third axis is the one both triggers share in the HID report. The separate trigger values
    // come from XInput and end up on axes 8 and 9.
    InputDeviceState state = State({0, 0, 32767, 0, 0});
    state.rightTrigger = 255;
    SetScriptedInputDeviceState(id, state);
    RawInputProbe& backend = Start();
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(Joystick(0).axes[8], 0.0f);
    EXPECT_EQ(Joystick(0).axes[9], 1.0f);
    EXPECT_EQ(Joystick(0).axes[2], 1.0f); // the shared axis

    state.leftTrigger = 51; // a trigger alone changes the report
    SetScriptedInputDeviceState(id, state);
    ASSERT_TRUE(backend.PollDevices());
    // Triggers are scaled by 255, so 51 gives 0.2 and 255 gives 1.
    EXPECT_FLOAT_EQ(Joystick(0).axes[8], 0.2f);

    // Without XInput the pad is still marked but its state query fails: both read 0.
    m_Backend.reset();
    UnloadXInput();
    // Puts a replacement under the same name from which the XInput functions cannot be resolved,
    // so the next start reports XInput as not found.
    RegisterVirtualLibrary("xinput9_1_0.dll", &NoExports, nullptr);
    PrintedLog log;
    RawInputProbe& without = Start();
    EXPECT_NE(log.Finish().find("XInput not found.\n"), std::string::npos);
    ASSERT_TRUE(without.PollDevices());
    EXPECT_TRUE(Joystick(0).isXInputPad);
    EXPECT_EQ(Joystick(0).axes[8], 0.0f);
    EXPECT_EQ(Joystick(0).axes[9], 0.0f);
    // The shared axis comes from the HID report and so works without XInput.
    EXPECT_EQ(Joystick(0).axes[2], 1.0f);
}

TEST_F(RawInputBackendTest, ADisconnectedJoystickIsDroppedOnceAndReleasesItsHeldButtons)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 1, 3, 0));
    SetScriptedInputDeviceState(id, State({32767}, {0, 0, 1}));
    RawInputProbe& backend = Start();
    ASSERT_TRUE(backend.Update(false));
    const int held = KeyCode("joystick 1 button 2");
    EXPECT_TRUE(m_Input->GetKey(held));
    // Ends the frame of the press, so that the release below falls into a frame of its own.
    m_Input->EndFrame();

    RemoveScriptedInputDevice(id);
    // Created after the removal, so it holds only what the updates report.
    EntryLog log;
    ASSERT_TRUE(backend.Update(false));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "Joystick disconnected.");
    EXPECT_EQ(log.entries()[0].type, LogType_Warning);
    EXPECT_TRUE(backend.GetDevices().empty());
    // A device that is gone sends no release report. Dropping it has to release its keys, or they
    // would stay down for good.
    EXPECT_FALSE(m_Input->GetKey(held));
    // The joystick state stays with its last axis values.
    EXPECT_EQ(Joystick(0).axes[0], 1.0f);
    // The input manager counts joysticks from 1 here, so this is the same value as axis 0 of
    // joystick index 0 above.
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(1, 0), 1.0f);

    ASSERT_TRUE(backend.Update(false));
    // The device left the list with the first warning, so later updates have nothing to report.
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(RawInputBackendTest, InitializationFailuresAreLoggedAndShutTheBackEndDown)
{
    struct Case
    {
        const char* call;
        DWORD error;
        // How many calls succeed before the fault strikes. It separates steps that use the same
        // function: the first GetRawInputDeviceList call asks for the count and the second fetches
        // the list, so a skip of 1 fails the second.
        int skip;
        const char* message;
        // Failures of the shared steps, listing and registering devices, end the start. Failures
        // that concern one device only leave that device out.
        bool initialized;
    };
    const Case cases[] = {
        {"GetRawInputDeviceList", ERROR_ACCESS_DENIED, 0, "<RI> Failed to get device count:\r\nAccess is denied.", false},
        {"GetRawInputDeviceList", ERROR_ACCESS_DENIED, 1, "<RI> Failed to get device list:\r\nAccess is denied.", false},
        {"RegisterRawInputDevices", ERROR_INVALID_PARAMETER, 0,
         "<RI> Failed to register devices:\r\nThe parameter is incorrect.", false},
        // A single device's failure leaves it out; the other opens as joystick 0.
        {"GetRawInputDeviceInfoW", ERROR_INVALID_HANDLE, 0, "<RI> Failed to get device info:\r\nThe handle is invalid.",
         true},
        {"GetRawInputDeviceInfoW", ERROR_INVALID_HANDLE, 1, "<RI> Failed to get device name:\r\nThe handle is invalid.",
         true},
        {"CreateFileW", ERROR_ACCESS_DENIED, 0, "<RI.Hid> Failed to open device handle:\r\nAccess is denied.", true},
        {"HidD_GetPreparsedData", ERROR_GEN_FAILURE, 0, "<RI.Hid> Failed to get preparsed data.", true},
        {"HidP_GetCaps", DWORD(HIDP_STATUS_INVALID_PREPARSED_DATA), 0, "<RI.Hid> Failed to get device caps (0xc0110001).",
         true},
        {"HidP_GetButtonCaps", DWORD(HIDP_STATUS_INVALID_PREPARSED_DATA), 0,
         "<RI.Hid> Failed to get button caps (0xc0110001).", true},
        {"HidP_GetValueCaps", DWORD(HIDP_STATUS_BUFFER_TOO_SMALL), 0, "<RI.Hid> Failed to get value caps (0xc0110007).",
         true},
        {"HidP_MaxDataListLength", 0, 0, "<RI.Hid> Failed to get maximum data list length.", true},
        {"CreateFileW", ERROR_ACCESS_DENIED, 1, "<RI.Hid> Failed to open asynchronous device handle:\r\nAccess is denied.",
         true},
        {"CreateEventW", ERROR_NOT_ENOUGH_MEMORY, 0,
         "<RI.Hid> Failed to create input event:\r\nNot enough memory resources are available to process this command.",
         true},
        {"ReadFile", ERROR_GEN_FAILURE, 0,
         "<RI.Hid> Failed to start reading input report:\r\nA device attached to the system is not functioning.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ResetLayer();
        AddScriptedInputDevice(MakeTestJoystick("First", 2, 4, 1));
        AddScriptedInputDevice(MakeTestJoystick("Second", 2, 4, 1));
        // The last argument limits the fault to one call. Devices are opened in order, so it hits
        // "First" and leaves "Second" untouched.
        AddInputCallFault(c.call, c.error, c.skip, 1);
        EntryLog log;
        Start(c.initialized);
        // Exactly one entry: the step that failed reports it, and the callers further up do not
        // report it again.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, c.message);
        EXPECT_EQ(log.entries()[0].file, "PlatformDependent/Win/RawInput");
        EXPECT_EQ(log.entries()[0].type, LogType_Error);
        if (c.initialized)
        {
            std::vector<std::string> names;
            m_Backend->GetJoystickNames(names);
            EXPECT_EQ(names, std::vector<std::string>{"Second"});
            // A device that failed to open uses up no index, so "Second" becomes joystick 0.
            EXPECT_EQ(m_Backend->GetJoysticks().count(0), 1u);
        }
        else
        {
            // A failed start must undo what it had done so far, down to forgetting the window.
            EXPECT_TRUE(m_Backend->GetDevices().empty());
            EXPECT_TRUE(m_Backend->GetJoysticks().empty());
            EXPECT_EQ(m_Backend->GetWindow(), nullptr);
        }
    }
}

TEST_F(RawInputBackendTest, MissingLibraryOrEntryPointsFailInitialization)
{
    SetRawInputLibraryInstalled(false);
    {
        // The scope ends this log before the next one is created, because both use the same list
        // and hook.
        EntryLog log;
        Start(false);
        EXPECT_EQ(log.Messages(),
                  std::vector<std::string>{"<RI> Failed to load library:\r\nThe specified module could not be found."});
    }
    SetRawInputLibraryInstalled(true);
    // Now the library loads but offers only the device list function, which gives a different
    // message from a library that cannot be found. TearDown removes the replacement.
    RegisterVirtualLibrary("user32.dll", &OnlyDeviceList, nullptr);
    EntryLog log;
    Start(false);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"<RI> Raw Input is not supported."});
}

TEST_F(RawInputBackendTest, FailuresWhileRunningAreLogged)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 4, 0));
    RawInputProbe& backend = Start();
    // An ASSERT leaves only the lambda, so the index 0 below it is protected while the remaining
    // blocks of the test still run.
    auto expectOne = [](const EntryLog& log, const std::string& message) {
        ASSERT_EQ(log.entries().size(), 1u) << message;
        EXPECT_EQ(log.entries()[0].message, message);
        EXPECT_EQ(log.entries()[0].file, "PlatformDependent/Win/RawInput");
        EXPECT_EQ(log.entries()[0].type, LogType_Error);
    };
    {
        // The first report cannot be parsed; the device goes on.
        AddInputCallFault("HidP_GetData", DWORD(HIDP_STATUS_INVALID_REPORT_LENGTH));
        EntryLog log;
        // The poll succeeds although the report is lost: bad data does not stop the reading.
        EXPECT_TRUE(backend.PollDevices());
        expectOne(log, "<RI.Hid> Failed to get report data (0xc0110003).");
    }
    {
        // A new state makes a new report arrive, so the poll reaches the call that is set to fail.
        SetScriptedInputDeviceState(id, State({1, 1}));
        AddInputCallFault("GetOverlappedResult", ERROR_ACCESS_DENIED);
        EntryLog log;
        EXPECT_TRUE(backend.PollDevices());
        expectOne(log, "<RI.Hid> Failed to read input report:\r\nAccess is denied.");
    }
    {
        SetScriptedInputDeviceState(id, State({2, 2}));
        AddInputCallFault("ReadFile", ERROR_GEN_FAILURE);
        EntryLog log;
        // The poll fails this time because no new read could be started. The device is kept all
        // the same, and the next poll starts the read again.
        EXPECT_FALSE(backend.PollDevices());
        expectOne(log, "<RI.Hid> Failed to start reading input report:\r\nA device attached to the system is not "
                       "functioning.");
        EXPECT_EQ(backend.GetDevices().size(), 1u);
    }
    {
        EntryLog log;
        EXPECT_TRUE(backend.PollDevices()); // reading again
        EXPECT_TRUE(log.entries().empty());
    }
    {
        EntryLog log;
        // The message parameter is not the handle of any input record, so fetching the data fails
        // and the message is logged and dropped.
        backend.OnInputMessage(m_Window, WM_INPUT, 0, LPARAM(12345));
        expectOne(log, "<RI> Failed to get input data:\r\nThe handle is invalid.");
    }
    {
        AddInputCallFault("RegisterRawInputDevices", ERROR_INVALID_PARAMETER);
        EntryLog log;
        // Changing the screen mode registers the devices again, so it can fail the way a start
        // does. The fault is used up by then, and the second change succeeds.
        EXPECT_FALSE(backend.SetFullscreen(true, m_Window));
        expectOne(log, "<RI> Failed to register devices:\r\nThe parameter is incorrect.");
        EXPECT_TRUE(backend.SetFullscreen(false, m_Window));
    }
}

TEST_F(RawInputBackendTest, ADeviceThatIsNotAJoystickIsRefusedByOpen)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Mouse-like", 2, 2, 0));
    HidTestDeviceLayout layout;
    layout.usage = HID_USAGE_GENERIC_MOUSE;
    SetHidTestDeviceLayout(id, layout);
    InputDeviceInfo info;
    ASSERT_TRUE(GetInputDeviceInfo(id, info));
    // Opens the device directly. The back-end checks the usage while listing devices and passes
    // over a mouse without logging, so this refusal would not be reached through a normal start.
    HidJoystick joystick(0);
    EntryLog log;
    EXPECT_FALSE(joystick.Open(UTF8ToWideText(info.devicePath).c_str()));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"<RI.Hid> Invalid device usage."});
    EXPECT_FALSE(joystick.IsOpen());
    EXPECT_EQ(joystick.GetState(), nullptr);
    // Reading a joystick that was never opened counts as finished rather than as an error.
    EXPECT_EQ(joystick.ReadReports(), HidJoystick::kReadDone);
}
} // namespace
