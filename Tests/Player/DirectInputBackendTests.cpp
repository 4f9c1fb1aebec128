// The DirectInput back-end over the layer's DirectInput, XInput and WMI stand-ins with scripted
// devices.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/Wmi.h"
#include "PlatformDependent/Win/DirectInput.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/Win/XInput.h"
#include "Runtime/Input/KeyCodes.h"
#include "Tests/Player/InputTestSupport.h"
#include "Tests/Fixtures/InputDeviceFixtures.h"

namespace
{
// The messages alone, in the order logged. Comparing the whole list checks the number of entries
// as well as their text.
std::vector<std::string> LoggedMessages()
{
    std::vector<std::string> messages;
    for (const CapturedLog& entry : CapturedLogs())
        messages.push_back(entry.message);
    return messages;
}

// Plain log lines go to the standard output once the log output is open.
// The back-end with its mouse accumulators in view.
class DirectInputProbe : public DirectInputBackend
{
public:
    // Polling adds to these sums and does not reset them. Tests read them after PollDevices,
    // before Update hands them to the input manager.
    float MouseX() const { return m_MouseX; }
    float MouseY() const { return m_MouseY; }
    float MouseWheel() const { return m_MouseWheel; }
};

class DirectInputBackendTest : public InputFixture
{
protected:
    void SetUp() override
    {
        // Goes first, because the window activated below comes from the base fixture.
        InputFixture::SetUp();
        ResetInputDevices();
        ResetDirectInputStandIn();
        ResetWmiStandIn();
        SetInstanceHandle(GetModuleHandleW(nullptr));
        // Devices opened at the foreground level can be acquired only while their window is in
        // front, which Start relies on.
        SetWindowActivation(m_Window, true);
        CapturedLogs().clear();
        // Installed after the list is emptied, so tests count only what is logged from here on.
        SetLogEntryHook(&CaptureLog);
    }

    void TearDown() override
    {
        m_Backend.reset();
        EXPECT_EQ(0, GetDirectInputObjectCount());
        EXPECT_EQ(0, GetWmiObjectCount());
        EXPECT_EQ(0, GetWmiStringCount());
        EXPECT_EQ(0, GetComInitializedThreadCount());
        SetLogEntryHook(nullptr);
        // Done for each test, whether or not it registered a library of its own, so that a
        // replaced library does not reach the next test.
        UnregisterVirtualLibrary("dinput.dll");
        UnregisterVirtualLibrary("xinput9_1_0.dll");
        ResetInputDevices();
        ResetDirectInputStandIn();
        ResetWmiStandIn();
        SetInstanceHandle(nullptr);
        InputFixture::TearDown();
    }

    // A started back-end, active, for the window.
    DirectInputProbe& Start(HWND window)
    {
        // A second call destroys the back-end of the first one, so references and joystick
        // pointers obtained from that one are no longer valid.
        m_Backend = std::make_unique<DirectInputProbe>();
        EXPECT_TRUE(m_Backend->Initialize(window));
        EXPECT_TRUE(m_Backend->SetFocus(true));
        return *m_Backend;
    }
    DirectInputProbe& Start() { return Start(m_Window); }

    // The joysticks among the devices, in opening order, so position i here belongs to joystick
    // index i. The pointers belong to the back-end and end with its Shutdown.
    std::vector<const DirectInputJoystick*> Joysticks() const
    {
        std::vector<const DirectInputJoystick*> joysticks;
        for (const DirectInputDevicePtr& device : m_Backend->GetDevices())
        {
            // The check of the kind is what makes the static_cast valid; the mouse is in the same
            // list.
            if (device->GetKind() == DirectInputDevice::kKindJoystick)
                joysticks.push_back(static_cast<const DirectInputJoystick*>(device.get()));
        }
        return joysticks;
    }

    std::unique_ptr<DirectInputProbe> m_Backend;
};
} // namespace

TEST_F(DirectInputBackendTest, OpensTheMouseAndEveryJoystickAndMarksXInputPads)
{
    // After the name come the numbers of axes, buttons and points of view, then whether the device
    // is an XInput pad. The plain stick stands between two pads so that the joystick index and the
    // XInput user index differ.
    AddScriptedInputDevice(MakeTestJoystick("Pad A", 5, 10, 1, true));
    AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 4, 0));
    AddScriptedInputDevice(MakeTestJoystick("Pad B", 5, 10, 1, true));

    m_Backend = std::make_unique<DirectInputProbe>();
    // Made just before Initialize so that it catches what that call prints. Start is not used
    // here, as this test needs no focus.
    PrintedLog log;
    ASSERT_TRUE(m_Backend->Initialize(m_Window));
    EXPECT_EQ("<DI> Input initialized.\r\n", log.Finish());
    EXPECT_TRUE(CapturedLogs().empty());

    // The mouse and three joysticks, the mouse first.
    ASSERT_EQ(4u, m_Backend->GetDevices().size());
    EXPECT_EQ(DirectInputDevice::kKindMouse, m_Backend->GetDevices()[0]->GetKind());
    std::vector<std::string> names;
    EXPECT_TRUE(m_Backend->GetJoystickNames(names));
    EXPECT_EQ((std::vector<std::string>{"Pad A", "Stick", "Pad B"}), names);

    // Pads get user indices in opening order; the joystick map is keyed by index.
    std::map<int, InputJoystickStatePtr>& joysticks = m_Backend->GetJoysticks();
    // Fatal, because operator[] on the map would insert an empty entry for a missing index and the
    // next lines would follow it.
    ASSERT_EQ(3u, joysticks.size());
    EXPECT_TRUE(joysticks[0]->isXInputPad);
    EXPECT_EQ(0, joysticks[0]->xinputUserIndex);
    EXPECT_FALSE(joysticks[1]->isXInputPad);
    EXPECT_TRUE(joysticks[2]->isXInputPad);
    // The user index counts pads only: joystick 2 is the second pad, so it gets 1.
    EXPECT_EQ(1, joysticks[2]->xinputUserIndex);
    // The map and the device must hold the very same state object, since polling writes through
    // one and readers use the other.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(joysticks[i], Joysticks()[size_t(i)]->GetState());

    m_Backend->Shutdown();
    EXPECT_TRUE(m_Backend->GetDevices().empty());
    EXPECT_EQ(0, GetDirectInputObjectCount());
}

TEST_F(DirectInputBackendTest, InitializationFailuresShutDownAndLogWithTheSourceFile)
{
    struct Case
    {
        const char* name;
        void (*arrange)();
        const char* message;
    };
    // Each row breaks a later step of the start than the row before: loading the library, finding
    // its entry point, creating the object, listing the joysticks.
    const Case cases[] = {
        {"missing library", [] { SetDirectInputInstalled(false); }, "<DI> Failed to load library:\r\n"},
        {"no entry point", [] { RegisterVirtualLibrary("dinput.dll", &NoExports, nullptr); },
         "<DI> DirectInput is not supported."},
        {"creation", [] { InjectDirectInputResult(kDICallCreate, DIERR_OUTOFMEMORY); },
         "<DI> Failed to create DirectInput object (0x8007000e)."},
        {"enumeration", [] { InjectDirectInputResult(kDICallEnumDevices, DIERR_GENERIC); },
         "<DI> Failed to enumerate joysticks (0x80004005)."},
    };
    AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 2, 0));
    for (const Case& c : cases)
    {
        // Undoes the previous row's arrangement; otherwise an earlier failure would decide this
        // row's message.
        CapturedLogs().clear();
        ResetDirectInputStandIn();
        UnregisterVirtualLibrary("dinput.dll");
        c.arrange();
        DirectInputProbe backend;
        EXPECT_FALSE(backend.Initialize(m_Window)) << c.name;
        ASSERT_EQ(1u, CapturedLogs().size()) << c.name;
        // Only the beginning is compared, so text after the expected part, such as the details of
        // a failed load, does not matter.
        EXPECT_EQ(0u, CapturedLogs()[0].message.rfind(c.message, 0)) << CapturedLogs()[0].message;
        EXPECT_EQ("PlatformDependent/Win/DirectInput", CapturedLogs()[0].file);
        EXPECT_EQ(uint32_t(kLogModeError), CapturedLogs()[0].mode);
        // The back-end still exists at this point, so it is the failed Initialize itself that must
        // have released everything, not the destructor.
        EXPECT_TRUE(backend.GetDevices().empty());
        EXPECT_TRUE(backend.GetJoysticks().empty());
        EXPECT_EQ(nullptr, backend.GetDirectInput());
        EXPECT_EQ(0, GetDirectInputObjectCount()) << c.name;
    }
}

TEST_F(DirectInputBackendTest, ADeviceThatFailsToOpenIsLeftOut)
{
    struct Case
    {
        DirectInputCall call;
        int device; // kDIMouseDevice, or 1 for the first joystick
        const char* message;
    };
    // One row for each call made while opening a device, first for the mouse and then for a
    // joystick, which also has its capabilities read.
    const Case cases[] = {
        {kDICallCreateDevice, kDIMouseDevice, "<DI.Mouse> Failed to create device (0x80004005)."},
        {kDICallSetDataFormat, kDIMouseDevice, "<DI.Mouse> Failed to set data format (0x80004005)."},
        {kDICallSetCooperativeLevel, kDIMouseDevice, "<DI.Mouse> Failed to set cooperative level (0x80004005)."},
        {kDICallSetProperty, kDIMouseDevice, "<DI.Mouse> Failed to set input buffer size (0x80004005)."},
        {kDICallCreateDevice, 1, "<DI.Joystick> Failed to create device (0x80004005)."},
        {kDICallSetDataFormat, 1, "<DI.Joystick> Failed to set data format (0x80004005)."},
        {kDICallSetCooperativeLevel, 1, "<DI.Joystick> Failed to set cooperative level (0x80004005)."},
        {kDICallSetProperty, 1, "<DI.Joystick> Failed to set input buffer size (0x80004005)."},
        {kDICallGetCapabilities, 1, "<DI.Joystick> Failed to get device caps (0x80004005)."},
    };
    for (const Case& c : cases)
    {
        ResetInputDevices();
        ResetDirectInputStandIn();
        const int first = AddScriptedInputDevice(MakeTestJoystick("First", 2, 2, 0));
        AddScriptedInputDevice(MakeTestJoystick("Second", 2, 2, 0));
        // The failure is tied to one device, so the same call succeeds for the others. The
        // joystick's id is taken from this round, because the devices are scripted anew for each
        // row.
        InjectDirectInputResult(c.call, DIERR_GENERIC, c.device == kDIMouseDevice ? kDIMouseDevice : first);
        CapturedLogs().clear();

        DirectInputProbe backend;
        // One device that fails does not fail the start. It has to leave exactly one message, with
        // no further errors from steps that would have come after it.
        ASSERT_TRUE(backend.Initialize(m_Window)) << c.message;
        EXPECT_EQ(std::vector<std::string>{c.message}, LoggedMessages());
        EXPECT_EQ("PlatformDependent/Win/DirectInput", CapturedLogs()[0].file);
        std::vector<std::string> names;
        backend.GetJoystickNames(names);
        if (c.device == kDIMouseDevice)
        {
            // The mouse is missing, so the list holds just the two joysticks.
            EXPECT_EQ(2u, backend.GetDevices().size());
            EXPECT_EQ((std::vector<std::string>{"First", "Second"}), names);
        }
        else
        {
            // The next joystick takes the index the failed one would have had.
            EXPECT_EQ(DirectInputDevice::kKindMouse, backend.GetDevices()[0]->GetKind());
            EXPECT_EQ(std::vector<std::string>{"Second"}, names);
            // Checked with count first, because operator[] would create an empty entry that the
            // next line would then follow.
            ASSERT_EQ(1u, backend.GetJoysticks().count(0));
            EXPECT_EQ(0, backend.GetJoysticks()[0]->joystickIndex);
        }
        backend.Shutdown();
        EXPECT_EQ(0, GetDirectInputObjectCount()) << c.message;
    }
}

TEST_F(DirectInputBackendTest, AxesButtonsAndPointsOfViewGetTheirNumbers)
{
    // X, Y and a slider; one point of view; 32 buttons. Y reports the full 32-bit range but
    // delivers 0..65535.
    const int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 3, 32, 1));
    // A slot is a four-byte value in the joystick data, so slots 0, 1 and 6 are at offsets 0, 4
    // and 24 in the table below.
    SetDirectInputAxisSlots(id, {0, 1, 6});
    SetDirectInputAxisRange(id, 1, INT32_MIN, INT32_MAX, false);
    // The second joystick's Z range cannot be read: a warning, and the axis is left out.
    const int second = AddScriptedInputDevice(MakeTestJoystick("Other", 3, 0, 0));
    InjectDirectInputResult(kDICallGetProperty, DIERR_GENERIC, second, -1, 4);

    DirectInputProbe& backend = Start();
    ASSERT_EQ(2u, Joysticks().size());
    const std::map<DWORD, DirectInputJoystick::Handler>& handlers = Joysticks()[0]->GetHandlers();
    // Three axes, one point of view and 20 buttons. The device has 32 buttons, so twelve of them
    // get no handler.
    ASSERT_EQ(24u, handlers.size());
    struct Expected
    {
        DWORD offset;
        DirectInputJoystick::Handler::Type type;
        int number;
        LONG minimum, maximum;
    };
    // Buttons take one byte each from offset 48, which puts button 19 at 67. The point of view
    // gets number 3, the first one free after the three axes. The second row expects the range
    // that is delivered, not the one reported. Limits are compared for axes only.
    const Expected expected[] = {
        {0, DirectInputJoystick::Handler::kAxis, 0, 0, 65535},
        {4, DirectInputJoystick::Handler::kAxis, 1, 0, 65535},
        {24, DirectInputJoystick::Handler::kAxis, 2, 0, 65535},
        {32, DirectInputJoystick::Handler::kPointOfView, 3, 0, 0},
        {48, DirectInputJoystick::Handler::kButton, 0, 0, 0},
        {67, DirectInputJoystick::Handler::kButton, 19, 0, 0},
    };
    for (const Expected& e : expected)
    {
        auto it = handlers.find(e.offset);
        // Fatal, since the iterator is followed on the next lines.
        ASSERT_NE(handlers.end(), it) << e.offset;
        EXPECT_EQ(e.type, it->second.type) << e.offset;
        EXPECT_EQ(e.number, it->second.number) << e.offset;
        if (e.type == DirectInputJoystick::Handler::kAxis)
        {
            EXPECT_EQ(e.minimum, it->second.minimum);
            EXPECT_EQ(e.maximum, it->second.maximum);
        }
    }
    EXPECT_EQ(0u, handlers.count(68)); // the 21st button
    EXPECT_EQ(std::vector<std::string>{"<DI.Joystick> Failed to get axis range value (0x80004005)."},
              LoggedMessages());
    // An axis that cannot be used is logged as a warning, unlike the failures that keep the whole
    // device or back-end from opening.
    EXPECT_EQ(uint32_t(kLogModeWarning), CapturedLogs()[0].mode);
    EXPECT_EQ(2u, Joysticks()[1]->GetHandlers().size()); // X and Z, numbered 0 and 1
    // Offset 8 is numbered 1: the axis that failed leaves no gap, and the next one moves down.
    EXPECT_EQ(1, Joysticks()[1]->GetHandlers().at(8).number);

    // Values: x at the right end, y at the top, the slider a quarter up; buttons 0 and 25.
    InputDeviceState state;
    // The third value arrives as -16384 + 32768 = 16384 of 65535, about 0.25 of the range, which
    // maps to 2 * 0.25 - 1 = -0.5. It is not exact, hence the tolerance in the check.
    state.axes = {32767, -32768, -16384};
    state.buttons.assign(32, 0);
    state.buttons[0] = 1;
    state.buttons[25] = 1;
    state.hats = {0};
    SetScriptedInputDeviceState(id, state);
    ASSERT_TRUE(backend.PollDevices());
    // A reference to the back-end's own state, so the loop further down sees the result of each
    // later poll through it.
    const InputJoystickState& joystick = *Joysticks()[0]->GetState();
    EXPECT_FLOAT_EQ(1.0f, joystick.axes[0]);
    EXPECT_FLOAT_EQ(-1.0f, joystick.axes[1]);
    EXPECT_NEAR(-0.5f, joystick.axes[2], 1e-4f);
    // Two buttons were pressed, but button 25 lies beyond the 20 with a handler and produces no
    // event.
    ASSERT_EQ(1u, joystick.buttonEvents.size());
    EXPECT_EQ(0, joystick.buttonEvents[0].button);
    EXPECT_TRUE(joystick.buttonEvents[0].pressed);

    // The point of view on axes 3 and 4, east = (1, 0), north = (0, 1).
    const struct
    {
        uint8_t hat;
        float x, y;
    } views[] = {
        {kInputHatRight, 1, 0}, {kInputHatUp, 0, 1}, {kInputHatLeft, -1, 0}, {kInputHatDown, 0, -1}, {0, 0, 0},
    };
    // Each round moves the hat from its previous position, and the last row centres it, which has
    // to bring both axes back to 0.
    for (const auto& view : views)
    {
        state.hats = {view.hat};
        SetScriptedInputDeviceState(id, state);
        ASSERT_TRUE(backend.PollDevices());
        EXPECT_NEAR(view.x, joystick.axes[3], 1e-6f) << int(view.hat);
        EXPECT_NEAR(view.y, joystick.axes[4], 1e-6f) << int(view.hat);
    }
}

TEST_F(DirectInputBackendTest, MouseMotionAndWheelStepsAccumulate)
{
    DirectInputProbe& backend = Start();
    TapMouseMotion(3, 4);
    TapMouseMotion(-1, 0);
    TapMouseWheel(1); // +120
    TapMouseWheel(2); // +240: still one step
    ASSERT_TRUE(backend.PollDevices());
    // 3 - 1 = 2 across and 4 + 0 = 4 down. The wheel counts the sign of each event, not its size,
    // so +120 and +240 add one each.
    EXPECT_EQ(2.0f, backend.MouseX());
    EXPECT_EQ(4.0f, backend.MouseY());
    EXPECT_EQ(2.0f, backend.MouseWheel());
    TapMouseWheel(-3);
    ASSERT_TRUE(backend.PollDevices());
    // The sum goes on from the previous poll: 2 and one step back give 1, although the wheel
    // turned by three.
    EXPECT_EQ(1.0f, backend.MouseWheel());

    // Into the input manager: halved, y upward.
    ASSERT_TRUE(backend.Update(false));
    // x is 2 / 2 = 1 and y is 4 / 2 = 2 with its sign turned. The wheel's 1 is passed on as it is.
    EXPECT_EQ(Vector3f(1.0f, -2.0f, 1.0f), m_Input->GetMouseDelta());
}

TEST_F(DirectInputBackendTest, CooperativeLevelsDependOnWhoOwnsTheWindow)
{
    // A child of the game's window is itself the program's own window, so it gets the same level
    // as its parent.
    HWND child = CreateWindowExW(0, L"InputTestWindow", L"", 0, 0, 0, 10, 10, m_Window, nullptr, nullptr, nullptr);
    HWND host = reinterpret_cast<HWND>(uintptr_t(0x4000)); // another program's window
    EXPECT_EQ(DWORD(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), GetDirectInputCooperativeLevel(m_Window));
    EXPECT_EQ(DWORD(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), GetDirectInputCooperativeLevel(child));
    EXPECT_EQ(DWORD(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), GetDirectInputCooperativeLevel(host));
    EXPECT_EQ(DWORD(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), GetDirectInputCooperativeLevel(nullptr));

    // Inside a host window, input is read whichever window is in front.
    SetWindowActivation(m_Window, false);
    DirectInputProbe& backend = Start(host);
    TapMouseMotion(6, 0);
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(6.0f, backend.MouseX());

    // Back to the game window: foreground again; a failure is reported.
    SetWindowActivation(m_Window, true);
    // Changing the level must leave the device acquired, or the mouse would stay silent after a
    // switch of the screen mode.
    EXPECT_TRUE(backend.SetFullscreen(true, m_Window));
    EXPECT_TRUE(backend.GetDevices()[0]->IsAcquired());
    InjectDirectInputResult(kDICallSetCooperativeLevel, DIERR_GENERIC, kDIMouseDevice, 1);
    EXPECT_FALSE(backend.SetFullscreen(false, m_Window));
    EXPECT_EQ(std::vector<std::string>{"<DI.Mouse> Failed to set cooperative level (0x80004005)."}, LoggedMessages());
}

TEST_F(DirectInputBackendTest, FocusAndLostInputDropWhatWasBuffered)
{
    const int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 2, 0));
    DirectInputProbe& backend = Start();
    // Device 0 is the mouse, so device 1 is the stick.
    ASSERT_TRUE(backend.GetDevices()[1]->IsAcquired());

    // Motion left unread when the focus goes is dropped when it comes back.
    TapMouseMotion(7, 0);
    InputDeviceState state;
    state.buttons = {1, 0};
    SetScriptedInputDeviceState(id, state);
    // Moves the scripted press into the device's buffer while it is still acquired; without this
    // there would be nothing to drop.
    PumpDirectInputDevices();
    EXPECT_TRUE(backend.SetFocus(false));
    for (const DirectInputDevicePtr& device : backend.GetDevices())
        EXPECT_FALSE(device->IsAcquired());
    // Being inactive is not an error, so Update succeeds.
    EXPECT_TRUE(backend.Update(false)); // inactive: nothing polled
    EXPECT_TRUE(backend.SetFocus(true));
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(0.0f, backend.MouseX());
    // The button is still held, but its press was dropped with the rest of the buffer and does not
    // come back as an event.
    EXPECT_TRUE(Joysticks()[0]->GetState()->buttonEvents.empty());

    // The window lost and regained the front behind the back-end's back: the next poll
    // re-acquires silently and drops what was buffered.
    TapMouseMotion(5, 0);
    // The window's state is changed directly, without SetFocus, so the back-end still believes it
    // has the input and finds out only from the failed read.
    SetWindowActivation(m_Window, false);
    TapMouseMotion(1, 1); // the device notices
    SetWindowActivation(m_Window, true);
    ASSERT_TRUE(backend.PollDevices());
    // Neither the 5 buffered before the loss nor the 1 made during it may arrive. The motion after
    // this shows that the device delivers again.
    EXPECT_EQ(0.0f, backend.MouseX());
    TapMouseMotion(1, 0);
    ASSERT_TRUE(backend.PollDevices());
    EXPECT_EQ(1.0f, backend.MouseX());
    EXPECT_TRUE(CapturedLogs().empty());

    // A flush that fails is reported, and the device is still acquired.
    InjectDirectInputResult(kDICallGetDeviceData, DIERR_GENERIC, kDIMouseDevice, 1);
    // Called on the device itself. A flush that fails costs a message only: the call still
    // succeeds.
    EXPECT_TRUE(backend.GetDevices()[0]->SetFocus(true));
    EXPECT_EQ(std::vector<std::string>{"<DI.Mouse> Failed to flush input buffer (0x80004005)."}, LoggedMessages());
    EXPECT_TRUE(backend.GetDevices()[0]->IsAcquired());

    // Another read failure is an error of the poll.
    CapturedLogs().clear();
    // Unlike lost input, which is recovered without a word, this error reaches the caller as a
    // false result and a message.
    InjectDirectInputResult(kDICallGetDeviceData, DIERR_GENERIC, id, 1);
    EXPECT_FALSE(backend.PollDevices());
    EXPECT_EQ(std::vector<std::string>{"<DI.Joystick> Failed to get device data (0x80004005)."}, LoggedMessages());
}

TEST_F(DirectInputBackendTest, AnOverflowedJoystickEndsInItsCurrentState)
{
    const int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 1, 1, 0));
    DirectInputProbe& backend = Start();
    InputDeviceState state;
    state.axes = {0};
    state.buttons = {0};
    // Three events per round: far more than the buffer holds. The press that ends it is dropped.
    for (int i = 0; i < 600; ++i)
    {
        state.axes[0] = int16_t((i + 1) * 50);
        state.buttons[0] = 1;
        SetScriptedInputDeviceState(id, state);
        PumpDirectInputDevices();
        state.buttons[0] = 0;
        SetScriptedInputDeviceState(id, state);
        PumpDirectInputDevices();
    }
    // A final state that differs from anything in the buffer: the axis at its end and the button
    // down. Only reading the device's current state can bring it to light.
    state.axes[0] = 32767;
    state.buttons[0] = 1;
    SetScriptedInputDeviceState(id, state);
    PumpDirectInputDevices();
    // 1100 single steps, more than the mouse's buffer takes as well.
    for (int i = 0; i < 1100; ++i)
        TapMouseMotion(1, 0);

    ASSERT_TRUE(backend.PollDevices());
    const InputJoystickState& joystick = *Joysticks()[0]->GetState();
    EXPECT_FLOAT_EQ(1.0f, joystick.axes[0]);
    ASSERT_FALSE(joystick.buttonEvents.empty());
    // The last event has to agree with the button as it is now, or the game would go on believing
    // it released.
    EXPECT_TRUE(joystick.buttonEvents[joystick.buttonEvents.size() - 1].pressed);
    // The first 1024 steps are counted and the other 76 are lost. Motion is relative, so there is
    // no current state to read instead, and the overflow is not logged.
    EXPECT_EQ(1024.0f, backend.MouseX()); // the mouse keeps what fitted
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(DirectInputBackendTest, AnUnpluggedJoystickReleasesItsButtonsAndStopsNothingElse)
{
    const int id = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 2, 0));
    DirectInputProbe& backend = Start();
    // The same press is reported under two key codes, one for any joystick and one for this
    // joystick alone. Joysticks count from 1 in the name but buttons from 0, so "button 1" is the
    // second entry of the state.
    const int generic = KeyNameToCode("joystick button 1");
    const int own = KeyNameToCode("joystick 1 button 1");
    InputDeviceState state;
    state.axes = {32767, 0};
    state.buttons = {0, 1};
    SetScriptedInputDeviceState(id, state);
    ASSERT_TRUE(backend.Update(false));
    EXPECT_TRUE(m_Input->GetKey(generic));
    EXPECT_TRUE(m_Input->GetKey(own));
    EXPECT_FLOAT_EQ(1.0f, m_Input->GetJoystickPosition(1, 0));
    m_Input->EndFrame();

    RemoveScriptedInputDevice(id);
    TapMouseMotion(4, 0);
    // A joystick that has gone must not fail the update or hold up the mouse, whose motion of 4
    // arrives halved. Both key codes are released and the axis returns to 0, so nothing stays
    // stuck.
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FALSE(m_Input->GetKey(generic));
    EXPECT_FALSE(m_Input->GetKey(own));
    EXPECT_EQ(0.0f, m_Input->GetJoystickPosition(1, 0));
    EXPECT_EQ(2.0f, m_Input->GetMouseDelta().x);
    // The device is still gone on the second update, which has to succeed as quietly as the first.
    ASSERT_TRUE(backend.Update(false));
    EXPECT_TRUE(CapturedLogs().empty());
}

TEST_F(DirectInputBackendTest, PadTriggersComeFromXInput)
{
    const int id = AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));
    InputDeviceState state;
    // The shared axis shows only the difference of the triggers: (255 - 51) / 255 = 0.8 of full
    // scale. Two pressed triggers partly cancel out there, so it cannot give their separate
    // values.
    state.axes = {0, 0, int16_t((255 - 51) * 32767 / 255), 0, 0}; // both triggers on the shared axis
    state.leftTrigger = 255;
    state.rightTrigger = 51;
    SetScriptedInputDeviceState(id, state);

    DirectInputProbe& backend = Start();
    ASSERT_TRUE(backend.PollDevices());
    const InputJoystickState& pad = *Joysticks()[0]->GetState();
    ASSERT_TRUE(pad.isXInputPad);
    // Separate values from XInput: 255 / 255 = 1 on axis 8 and 51 / 255 = 0.2 on axis 9.
    EXPECT_FLOAT_EQ(1.0f, pad.axes[8]);
    EXPECT_FLOAT_EQ(0.2f, pad.axes[9]);
    backend.Shutdown();

    // Without XInput the pad is still marked, its trigger axes read 0 and the shared axis remains.
    RegisterVirtualLibrary("xinput9_1_0.dll", &NoExports, nullptr);
    PrintedLog log;
    DirectInputProbe& again = Start();
    EXPECT_NE(std::string::npos, log.Finish().find("XInput not found.\n"));
    // Back to rest first: buffered data reports changes, so setting the same state again would
    // otherwise leave the shared axis without an event.
    SetScriptedInputDeviceState(id, InputDeviceState());
    ASSERT_TRUE(again.PollDevices());
    SetScriptedInputDeviceState(id, state);
    ASSERT_TRUE(again.PollDevices());
    const InputJoystickState& unread = *Joysticks()[0]->GetState();
    ASSERT_TRUE(unread.isXInputPad);
    EXPECT_EQ(0.0f, unread.axes[8]);
    EXPECT_EQ(0.0f, unread.axes[9]);
    EXPECT_NEAR(0.8f, unread.axes[2], 1e-3f);
}

TEST_F(DirectInputBackendTest, TheDeviceListScanFindsXInputDevicesByPackedID)
{
    AddWmiEntity("ROOT\\LEGACY_BEEP\\0000");
    AddWmiEntity("", false);
    AddWmiEntity("USB\\VID_046D&PID_C216\\6&1");                 // not an XInput device
    for (int i = 0; i < 20; ++i)                                   // pushes the rest to a second batch
        AddWmiEntity("ROOT\\SYSTEM\\" + std::to_string(i));
    // Packed with the product in the high half and the vendor in the low half: PID_028E and
    // VID_045E give 0x028E045E. The "IG_" part is what marks an XInput device.
    AddWmiEntity("HID\\VID_045E&PID_028E&IG_00\\7&2");
    AddWmiEntity("HID\\VID_054C&IG_01\\7&3");                     // no product: compared as 0
    AddWmiEntity("HID\\IG_02&VID_ZZZZ&PID_0B12\\7&4");            // an unreadable vendor: 0

    // The fourth ID belongs to a listed device without "IG_", so it is not found. The last one
    // differs from a listed ID by one in the vendor.
    const struct
    {
        uint32_t packed;
        bool found;
    } cases[] = {
        {0x028E045E, true}, {0x0000054C, true}, {0x0B120000, true}, {0xC216046D, false}, {0x028E045F, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.found, ScanXInputDeviceIDs(c.packed)) << std::hex << c.packed;

    // The caller's initialisation of another kind is left alone.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_TRUE(ScanXInputDeviceIDs(0x028E045E));
    EXPECT_EQ(1, GetComInitializedThreadCount());
    // Balances the test's own call; TearDown expects no initialized thread.
    CoUninitialize();

    // One row for each step of the query. The device is present throughout, so false can only come
    // from the failure, and the counts in TearDown show that what the earlier steps obtained was
    // released.
    const WmiCall failing[] = {kWmiCallCreateLocator, kWmiCallConnect, kWmiCallSetProxyBlanket, kWmiCallCreateEnum,
                               kWmiCallNext};
    for (WmiCall call : failing)
    {
        InjectWmiResult(call, WBEM_E_FAILED, 1);
        EXPECT_FALSE(ScanXInputDeviceIDs(0x028E045E)) << call;
    }
}

TEST_F(DirectInputBackendTest, IsChosenByNameThroughTheRegistry)
{
    RegisterDirectInputBackend();
    SetBackendList("DirectInput");
    InitializeInput(m_Window);
    // The cast gives null both when no back-end was chosen and when it is of another type, so one
    // check covers the two.
    EXPECT_NE(nullptr, dynamic_cast<DirectInputBackend*>(GetInputBackend()));
    ShutdownInputBackend();
    EXPECT_EQ(0, GetDirectInputObjectCount());
    // Replaces the factory registered above with none, since the registry outlives this test.
    RegisterInputBackendFactory("DirectInput", nullptr);
}
