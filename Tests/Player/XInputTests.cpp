// Loading XInput, the pad state query, XInput device paths and the user indices.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Library.h"
#include "PlatformDependent/Win/XInput.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/InputTestSupport.h"

namespace
{
// XInput's loaded state and its count of user indices outlive a test, so both ends of each test
// unload it.
class XInputTest : public ::testing::Test
{
protected:
    void SetUp() override { UnloadXInput(); }
    void TearDown() override
    {
        UnloadXInput();
        ResetInputDevices();
        UnregisterVirtualLibrary("xinput9_1_0.dll");
    }
};

TEST_F(XInputTest, PadStatesAreReadOnlyWhileXInputIsLoaded)
{
    InputDeviceInfo pad;
    pad.name = "Pad";
    pad.axisCount = 5;
    pad.buttonCount = 10;
    pad.isGamePad = true;
    int id = AddScriptedInputDevice(pad);
    InputDeviceState state;
    state.leftTrigger = 128;
    SetScriptedInputDeviceState(id, state);

    XINPUT_STATE read = {};
    // The pad already exists here, so this result comes from the library not being loaded.
    EXPECT_EQ(XInputGetPadState(0, &read), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    PrintedLog log;
    ASSERT_TRUE(LoadXInput());
    ASSERT_TRUE(LoadXInput()); // already loaded
    // The log spans both loads: the repeated one must succeed without printing anything.
    EXPECT_EQ(log.Finish(), "");
    ASSERT_EQ(XInputGetPadState(0, &read), 0u);
    EXPECT_EQ(read.Gamepad.bLeftTrigger, 128);
    // One pad was added, so user 1 stays unconnected even with XInput loaded.
    EXPECT_EQ(XInputGetPadState(1, &read), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    UnloadXInput();
    EXPECT_EQ(XInputGetPadState(0, &read), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(XInputTest, AMissingLibraryOrEntryPointIsLoggedOnce)
{
    // The name is registered with NoExports as its lookup, yet the load must fail with the same
    // message as for an absent library.
    RegisterVirtualLibrary("xinput9_1_0.dll", &NoExports, nullptr);
    PrintedLog log;
    EXPECT_FALSE(LoadXInput());
    EXPECT_EQ(log.Finish(), "XInput not found.\n");
    XINPUT_STATE read = {};
    EXPECT_EQ(XInputGetPadState(0, &read), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(XInputTest, UserIndicesAreHandedOutUpToFourAndResetByUnloading)
{
    int index = -1;
    for (int expected = 0; expected < 4; expected++)
    {
        ASSERT_TRUE(AssignXInputUserIndex(index));
        EXPECT_EQ(index, expected);
    }
    // The loop left 3 in index; going back to -1 shows that the failing fifth call does not write
    // to it.
    index = -1;
    EXPECT_FALSE(AssignXInputUserIndex(index));
    EXPECT_EQ(index, -1);
    // Unloading restarts the count, so the next index is 0.
    UnloadXInput();
    ASSERT_TRUE(AssignXInputUserIndex(index));
    EXPECT_EQ(index, 0);
}

TEST_F(XInputTest, XInputDevicePathsCarryTheMarker)
{
    EXPECT_TRUE(IsXInputDevicePath(L"\\\\?\\HID#VID_045E&PID_028E&IG_00#3&1#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    // The marker alone is enough; no device path needs to surround it.
    EXPECT_TRUE(IsXInputDevicePath(L"IG_"));
    EXPECT_FALSE(IsXInputDevicePath(L"\\\\?\\HID#VID_046D&PID_C216#7&2#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    // The match is case sensitive: a lower-case "ig_" does not count.
    EXPECT_FALSE(IsXInputDevicePath(L"\\\\?\\hid#vid_045e&pid_028e&ig_00#3"));
    EXPECT_FALSE(IsXInputDevicePath(L""));
    EXPECT_FALSE(IsXInputDevicePath(nullptr));
}
} // namespace
