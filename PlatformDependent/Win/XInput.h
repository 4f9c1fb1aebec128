#pragma once
// XInput pads: Xbox-style pads show up to Raw Input and DirectInput as HID joysticks whose two
// triggers share one axis; the back-ends recognise them and read the triggers separately through
// "xinput9_1_0.dll", which is optional. Main thread only.

#include <cstdint>

#include "Platform/Windows/XInput.h"

// Loads "xinput9_1_0.dll" and its "XInputGetState"; when either is missing logs
// "XInput not found." and gives false. Loading again while loaded does nothing (true).
bool LoadXInput();
// Forgets the entry point, frees the library and hands out user indices from 0 again.
void UnloadXInput();
// The result of "XInputGetState" (0 with the state); ERROR_DEVICE_NOT_CONNECTED when XInput is
// not loaded.
DWORD XInputGetPadState(DWORD userIndex, XINPUT_STATE* state);
// The device path names an XInput device (it contains "IG_"); false for null.
bool IsXInputDevicePath(const wchar_t* path);
// Hands out the next user index (0 to 3, in the order the back-end opens the pads); false once
// four were handed out (a fifth pad is used as an ordinary joystick).
bool AssignXInputUserIndex(int& userIndex);
// Whether a device with this packed ID (product ID << 16 | vendor ID) is an XInput device, from
// the system's device list.
bool ScanXInputDeviceIDs(uint32_t packedID);
