#pragma once
// The Windows-shaped XInput state query, answered by "xinput9_1_0.dll" (loaded by name through
// LoadLibraryW as a stand-in module of this layer).
//
// User index i is the i-th connected game pad of InputDevices.h (isGamePad) in connection order,
// for i below 4. The pad record is filled from the device state: the buttons in the order A, B,
// X, Y, left and right shoulder, back, start, left and right thumb; the first hat as the
// directional pad; axes 0, 1, 3 and 4 as the thumb sticks (y turned upward; axis 2 is the
// triggers' shared axis); the two triggers. The
// packet number grows whenever the state differs from the previous query's.

#include <cstdint>

#include "Platform/Windows/Handles.h"

struct XINPUT_GAMEPAD
{
    uint16_t wButtons;
    uint8_t bLeftTrigger;
    uint8_t bRightTrigger;
    int16_t sThumbLX;
    int16_t sThumbLY;
    int16_t sThumbRX;
    int16_t sThumbRY;
};

struct XINPUT_STATE
{
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};

// XINPUT_GAMEPAD button bits.
enum : uint16_t
{
    XINPUT_GAMEPAD_DPAD_UP = 0x0001,
    XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
    XINPUT_GAMEPAD_DPAD_LEFT = 0x0004,
    XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
    XINPUT_GAMEPAD_START = 0x0010,
    XINPUT_GAMEPAD_BACK = 0x0020,
    XINPUT_GAMEPAD_LEFT_THUMB = 0x0040,
    XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080,
    XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100,
    XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200,
    XINPUT_GAMEPAD_A = 0x1000,
    XINPUT_GAMEPAD_B = 0x2000,
    XINPUT_GAMEPAD_X = 0x4000,
    XINPUT_GAMEPAD_Y = 0x8000,
};

const DWORD XUSER_MAX_COUNT = 4;

// ERROR_SUCCESS (0) with the state; ERROR_DEVICE_NOT_CONNECTED when no pad has the index;
// ERROR_BAD_ARGUMENTS for an index of 4 or more or a null state.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
typedef DWORD (*XInputGetStateProc)(DWORD userIndex, XINPUT_STATE* state);

// The stand-in module's exports: "XInputGetState"; null for other names.
void* LookupXInputLibraryExport(const char* name, void* userData);
