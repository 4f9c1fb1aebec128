/*
 * Checks the input device list and the mouse tap, using scripted devices and SDL's virtual
 * joysticks in place of hardware. A device is added or attached, found through the list by its ID,
 * and then read as a state whose lists match the counts it reported. SDL devices need
 * StartInputDevices first, while scripted devices work without it. Devices and tap listeners are
 * shared by the whole process, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "Platform/Windows/InputDevices.h"

namespace
{
// The reset removes scripted devices and tap listeners, and the stop drops the SDL devices. Both
// are needed, as neither set of devices goes away with the other; a leftover would change the
// order, counts or pad numbers seen by the next test.
class InputDevices : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ResetInputDevices();
        StopInputDevices();
    }
};

// Describes a device to be scripted. The ID and device path are left unset: the ID is given when
// the device is added, and so is a path if there is none.
InputDeviceInfo Joystick(uint16_t vendor, uint16_t product, int axes, int buttons, int hats, bool pad = false)
{
    InputDeviceInfo info;
    info.name = "Test Stick";
    info.vendorID = vendor;
    info.productID = product;
    info.axisCount = axes;
    info.buttonCount = buttons;
    info.hatCount = hats;
    info.isGamePad = pad;
    return info;
}

std::vector<int> ListedIDs()
{
    std::vector<int> ids;
    for (const InputDeviceInfo& info : ListInputDevices())
        ids.push_back(info.id);
    return ids;
}

// One entry of {x, y, wheel} per listener call, in call order.
struct TapRecord
{
    std::vector<std::vector<int>> calls;
};

// The plain listener. A listener is known by its function together with userData, so this one
// function can serve several records as separate listeners.
void Record(int x, int y, int wheel, void* userData)
{
    static_cast<TapRecord*>(userData)->calls.push_back({x, y, wheel});
}

// Lets RemoveSelfAndOther name the other listener, since removal needs the same userData pointer
// that was used to add it.
TapRecord* gSecondListenerRecord = nullptr;
// Changes the listener list from inside a tap. It records the call first, so the test can count
// how often it ran.
void RemoveSelfAndOther(int x, int y, int wheel, void* userData)
{
    Record(x, y, wheel, userData);
    RemoveMouseTapListener(&RemoveSelfAndOther, userData);
    RemoveMouseTapListener(&Record, gSecondListenerRecord);
}
} // namespace

TEST_F(InputDevices, ScriptedDevicesKeepTheirIDsAndConnectionOrderAndIDsAreNeverReused)
{
    // Devices get distinct IDs and are listed in the order they were connected.
    int first = AddScriptedInputDevice(Joystick(0x046D, 0xC215, 3, 12, 1));
    int second = AddScriptedInputDevice(Joystick(0x045E, 0x028E, 5, 10, 1, true));
    EXPECT_NE(first, second);
    EXPECT_EQ(ListedIDs(), (std::vector<int>{first, second}));

    EXPECT_TRUE(RemoveScriptedInputDevice(first));
    EXPECT_FALSE(RemoveScriptedInputDevice(first));
    // The same description as the removed first device still gets a new ID, so an old ID held by a
    // caller cannot come to mean another device.
    int third = AddScriptedInputDevice(Joystick(0x046D, 0xC215, 3, 12, 1));
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(ListedIDs(), (std::vector<int>{second, third}));

    InputDeviceState state;
    // A removed ID fails in the read, write and info calls alike.
    EXPECT_FALSE(ReadInputDeviceState(first, state));
    EXPECT_FALSE(SetScriptedInputDeviceState(first, state));
    InputDeviceInfo info;
    EXPECT_FALSE(GetInputDeviceInfo(first, info));
    ASSERT_TRUE(GetInputDeviceInfo(third, info));
    EXPECT_EQ(info.id, third);
    EXPECT_EQ(info.name, "Test Stick");

    ResetInputDevices();
    EXPECT_TRUE(ListedIDs().empty());
}

TEST_F(InputDevices, DevicePathsCarryVendorProductAndThePadNumberOfGamePads)
{
    int stick = AddScriptedInputDevice(Joystick(0x046D, 0xC21D, 2, 4, 0));
    int padA = AddScriptedInputDevice(Joystick(0x045E, 0x028E, 5, 10, 1, true));
    int padB = AddScriptedInputDevice(Joystick(0x045E, 0x02FF, 5, 10, 1, true));
    InputDeviceInfo info;
    ASSERT_TRUE(GetInputDeviceInfo(stick, info));
    // Vendor and product are written as four uppercase hexadecimal digits and the ID in decimal,
    // which keeps the paths of two equal devices apart. A device that is not a game pad has no
    // "&IG_" part.
    EXPECT_EQ(info.devicePath,
              "\\\\?\\HID#VID_046D&PID_C21D#" + std::to_string(stick) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    ASSERT_TRUE(GetInputDeviceInfo(padA, info));
    // The pad number counts game pads only: the stick connected earlier did not use up 00.
    EXPECT_EQ(info.devicePath,
              "\\\\?\\HID#VID_045E&PID_028E&IG_00#" + std::to_string(padA) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    ASSERT_TRUE(GetInputDeviceInfo(padB, info));
    EXPECT_NE(info.devicePath.find("&PID_02FF&IG_01#"), std::string::npos) << info.devicePath;

    // A pad number comes free with its pad and goes to the next one connected.
    RemoveScriptedInputDevice(padA);
    // The second pad keeps 01 while it is connected, so the new pad gets the free 00 rather than
    // 02.
    int padC = AddScriptedInputDevice(Joystick(0x045E, 0x028E, 5, 10, 1, true));
    ASSERT_TRUE(GetInputDeviceInfo(padC, info));
    EXPECT_NE(info.devicePath.find("&IG_00#"), std::string::npos) << info.devicePath;

    // A path given by the test is kept.
    InputDeviceInfo custom = Joystick(1, 2, 0, 1, 0);
    custom.devicePath = "\\\\?\\HID#custom";
    ASSERT_TRUE(GetInputDeviceInfo(AddScriptedInputDevice(custom), info));
    EXPECT_EQ(info.devicePath, "\\\\?\\HID#custom");
}

// A state set by a test may have lists of the wrong length or values out of range. What is read
// back always has the device's own counts.
TEST_F(InputDevices, ScriptedStateIsFittedToTheDeviceCounts)
{
    int id = AddScriptedInputDevice(Joystick(1, 2, 3, 4, 1));
    InputDeviceState state;
    ASSERT_TRUE(ReadInputDeviceState(id, state));
    // Before any state is set, the lists already have their full length and hold zeros.
    EXPECT_EQ(state.axes, (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(state.buttons, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(state.hats, (std::vector<uint8_t>{0}));

    InputDeviceState set;
    set.axes = {-32768, 32767, 5, 99, 100}; // two too many
    set.buttons = {7};                       // too few, and not 0 or 1
    set.hats = {0xF3};                       // bits beyond the four directions
    set.leftTrigger = 200;
    ASSERT_TRUE(SetScriptedInputDeviceState(id, set));
    ASSERT_TRUE(ReadInputDeviceState(id, state));
    // Five axes are cut to the device's three. The one button given is padded to four, with 7 read
    // as pressed, or 1. The hat value 0xF3 keeps its low four bits, 0x03, which is up and right.
    EXPECT_EQ(state.axes, (std::vector<int16_t>{-32768, 32767, 5}));
    EXPECT_EQ(state.buttons, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(state.hats, (std::vector<uint8_t>{kInputHatUp | kInputHatRight}));
    EXPECT_EQ(state.leftTrigger, 200);

    // Negative counts are read as none.
    int empty = AddScriptedInputDevice(Joystick(1, 2, -4, -1, -9));
    InputDeviceInfo info;
    ASSERT_TRUE(GetInputDeviceInfo(empty, info));
    EXPECT_EQ(info.axisCount + info.buttonCount + info.hatCount, 0);
    ASSERT_TRUE(ReadInputDeviceState(empty, state));
    EXPECT_TRUE(state.axes.empty() && state.buttons.empty() && state.hats.empty());
}

// A motion reaches listeners with wheel 0 and a wheel step with x and y 0, so the four taps below
// leave two entries: {3, -4, 0} and {0, 0, -2}.
TEST_F(InputDevices, TheMouseTapReachesEveryListenerOnceAndSkipsEmptyMotion)
{
    TapRecord a, b;
    AddMouseTapListener(&Record, &a);
    AddMouseTapListener(&Record, &a); // the same pair again: still one listener
    AddMouseTapListener(&Record, &b);
    TapMouseMotion(3, -4);
    TapMouseMotion(0, 0);
    TapMouseWheel(0);
    TapMouseWheel(-2);
    EXPECT_EQ(a.calls, (std::vector<std::vector<int>>{{3, -4, 0}, {0, 0, -2}}));
    EXPECT_EQ(b.calls, a.calls);

    // Removes one pair only: the other listener shares the function but has its own record, and
    // still gets the next tap.
    RemoveMouseTapListener(&Record, &a);
    TapMouseWheel(1);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(b.calls.size(), 3u);

    ResetInputDevices();
    TapMouseWheel(1);
    EXPECT_EQ(b.calls.size(), 3u);
}

// The first listener removes both during the first tap. The second must be skipped in that same
// tap, although it was registered when the tap began, and the second tap reaches neither.
TEST_F(InputDevices, AListenerRemovedDuringATapIsNotCalledAfterwards)
{
    TapRecord first, second;
    gSecondListenerRecord = &second;
    AddMouseTapListener(&RemoveSelfAndOther, &first);
    AddMouseTapListener(&Record, &second);
    TapMouseMotion(1, 1);
    TapMouseMotion(1, 1);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
}

// SDL's virtual joysticks stand in for real hardware: they go through the same joystick API.
TEST_F(InputDevices, SDLJoysticksAreListedWithVendorProductAndState)
{
    ASSERT_TRUE(StartInputDevices());
    // Starting again while running succeeds.
    EXPECT_TRUE(StartInputDevices());
    // The machine may have real joysticks connected, so later counts are compared with this one
    // instead of fixed numbers.
    size_t before = ListInputDevices().size();
    // Added before the virtual joystick is attached, so that the SDL device is the last in the
    // list and can be taken with back().
    int scripted = AddScriptedInputDevice(Joystick(1, 2, 1, 1, 0));

    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    // SDL checks the version of the description, so it must be filled in after the zeroing.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = 3;
    desc.nbuttons = 6;
    desc.nhats = 1;
    desc.vendor_id = 0x044F;
    desc.product_id = 0xB10A;
    desc.name = "Virtual Flight Stick";
    int deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();

    std::vector<InputDeviceInfo> list = ListInputDevices();
    // One scripted and one SDL device were added since the first count.
    ASSERT_EQ(list.size(), before + 2);
    const InputDeviceInfo& info = list.back();
    EXPECT_NE(info.id, scripted);
    EXPECT_EQ(info.name, "Virtual Flight Stick");
    EXPECT_EQ(info.vendorID, 0x044F);
    EXPECT_EQ(info.productID, 0xB10A);
    EXPECT_EQ(info.axisCount, 3);
    EXPECT_EQ(info.buttonCount, 6);
    EXPECT_EQ(info.hatCount, 1);
    EXPECT_FALSE(info.isGamePad);
    EXPECT_EQ(info.devicePath,
              "\\\\?\\HID#VID_044F&PID_B10A#" + std::to_string(info.id) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}");

    // SDL's device index is only a position in its current list, so the joystick is looked up by
    // its instance ID. SDL finds it this way only if it is open, which shows that listing the
    // devices opened it.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, 1, -20000);
    SDL_JoystickSetVirtualButton(joystick, 4, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_LEFTDOWN);
    InputDeviceState state;
    // The test makes no SDL update call after setting the inputs, so the read has to fetch the
    // current values itself.
    ASSERT_TRUE(ReadInputDeviceState(info.id, state));
    EXPECT_EQ(state.axes, (std::vector<int16_t>{0, -20000, 0}));
    EXPECT_EQ(state.buttons, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(state.hats, (std::vector<uint8_t>{kInputHatLeft | kInputHatDown}));

    ASSERT_EQ(SDL_JoystickDetachVirtual(deviceIndex), 0);
    // The ID stops working as soon as the joystick is detached. The description is a reference
    // into the local list, so its ID can still be used here.
    EXPECT_FALSE(ReadInputDeviceState(info.id, state));
    EXPECT_EQ(ListInputDevices().size(), before + 1);

    // Stopping drops the SDL devices; scripted ones stay.
    StopInputDevices();
    EXPECT_EQ(ListedIDs().back(), scripted);
}

// A controller known to SDL is not shown with its raw axes and buttons. It is rearranged into a
// fixed layout of 5 axes, 10 buttons and one hat.
TEST_F(InputDevices, SDLGameControllersBecomeGamePadsWithThePadLayout)
{
    ASSERT_TRUE(StartInputDevices());
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The raw device offers every SDL controller axis and button, more than the pad layout
    // reports, so the counts below prove the rearrangement.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x028E;
    desc.name = "Virtual Pad";
    int deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    // Without this recognition the device would be listed as an ordinary joystick and the layout
    // checks would mean nothing.
    ASSERT_TRUE(SDL_IsGameController(deviceIndex));

    std::vector<InputDeviceInfo> list = ListInputDevices();
    ASSERT_FALSE(list.empty());
    const InputDeviceInfo info = list.back();
    EXPECT_TRUE(info.isGamePad);
    EXPECT_EQ(info.axisCount, 5);
    EXPECT_EQ(info.buttonCount, 10);
    EXPECT_EQ(info.hatCount, 1);
    EXPECT_NE(info.devicePath.find("VID_045E&PID_028E&IG_00#"), std::string::npos) << info.devicePath;

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 1000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, -3000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
    InputDeviceState state;
    ASSERT_TRUE(ReadInputDeviceState(info.id, state));
    // Left X is axis 0 and right Y axis 4. Axis 2 is shared by both triggers, and a full left
    // trigger with the right one released gives 32767.
    EXPECT_EQ(state.axes, (std::vector<int16_t>{1000, 0, 32767, 0, -3000}));
    // Start is button 7. The direction pad is reported through the hat, so it sets no button.
    EXPECT_EQ(state.buttons, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(state.hats, (std::vector<uint8_t>{kInputHatUp}));
    EXPECT_EQ(state.leftTrigger, 255);
    EXPECT_EQ(state.rightTrigger, 0);

    // The virtual pad's trigger axes run over the whole range: the lowest value is released.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    ASSERT_TRUE(ReadInputDeviceState(info.id, state));
    // With the left trigger released and the right one full, the shared axis swings to the other
    // end. It stops at -32767, the mirror of the left trigger's value, not at -32768.
    EXPECT_EQ(state.axes[2], -32767);
    EXPECT_EQ(state.rightTrigger, 255);
    SDL_JoystickDetachVirtual(deviceIndex);
}
