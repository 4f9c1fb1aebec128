/*
 * Turns the state of a connected game pad into an XInput record and numbers its changes.
 * XInputGetState counts through the devices to the wanted pad, converts its state with
 * PadFromState and compares the result with the record kept for that device in gHistory. That map
 * is shared by all calls and has no lock.
 */
#include "Platform/Windows/XInput.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Platform/Windows/HandlesInternal.h"
#include "Platform/Windows/InputDevices.h"

namespace
{
struct PadHistory
{
    XINPUT_GAMEPAD last = {};
    DWORD packet = 0;
    // Without this flag a first state of all zeros would equal `last` and leave the packet number
    // at 0.
    bool seen = false;
};
std::map<int, PadHistory> gHistory; // by device id

XINPUT_GAMEPAD PadFromState(const InputDeviceState& state)
{
    static const uint16_t kButtons[] = {
        XINPUT_GAMEPAD_A,         XINPUT_GAMEPAD_B,          XINPUT_GAMEPAD_X,
        XINPUT_GAMEPAD_Y,         XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
        XINPUT_GAMEPAD_BACK,      XINPUT_GAMEPAD_START,      XINPUT_GAMEPAD_LEFT_THUMB,
        XINPUT_GAMEPAD_RIGHT_THUMB,
    };
    XINPUT_GAMEPAD pad = {};
    for (size_t i = 0; i < state.buttons.size() && i < std::size(kButtons); i++)
        if (state.buttons[i] != 0)
            pad.wButtons |= kButtons[i];
    if (!state.hats.empty())
    {
        uint8_t hat = state.hats[0];
        if (hat & kInputHatUp)
            pad.wButtons |= XINPUT_GAMEPAD_DPAD_UP;
        if (hat & kInputHatDown)
            pad.wButtons |= XINPUT_GAMEPAD_DPAD_DOWN;
        if (hat & kInputHatLeft)
            pad.wButtons |= XINPUT_GAMEPAD_DPAD_LEFT;
        if (hat & kInputHatRight)
            pad.wButtons |= XINPUT_GAMEPAD_DPAD_RIGHT;
    }
    // An axis the device lacks reads as 0, the centre.
    auto axis = [&](size_t i) { return i < state.axes.size() ? int(state.axes[i]) : 0; };
    // The negation runs in int: -32768 becomes 32768, which int16_t cannot hold, so it is clamped
    // to 32767.
    auto up = [](int value) { return int16_t(std::clamp(-value, -32768, 32767)); };
    pad.sThumbLX = int16_t(axis(0));
    pad.sThumbLY = up(axis(1));
    pad.sThumbRX = int16_t(axis(3)); // axis 2 is the shared trigger axis
    pad.sThumbRY = up(axis(4));
    pad.bLeftTrigger = state.leftTrigger;
    pad.bRightTrigger = state.rightTrigger;
    return pad;
}
} // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state)
{
    if (userIndex >= XUSER_MAX_COUNT || state == nullptr)
        return ERROR_BAD_ARGUMENTS;
    DWORD error;
    if (TakeInputCallFault("XInputGetState", error))
        return error;
    DWORD index = 0;
    for (const InputDeviceInfo& info : ListInputDevices())
    {
        if (!info.isGamePad)
            continue;
        // Only pads advance the index: with a pad, another device and a pad, user index 1 is the
        // third device.
        if (index++ != userIndex)
            continue;
        InputDeviceState deviceState;
        if (!ReadInputDeviceState(info.id, deviceState))
            return ERROR_DEVICE_NOT_CONNECTED;
        XINPUT_GAMEPAD pad = PadFromState(deviceState);
        PadHistory& history = gHistory[info.id];
        // A bytewise comparison works because the record's fields leave no padding between them.
        if (!history.seen || std::memcmp(&pad, &history.last, sizeof(pad)) != 0)
            history.packet++;
        history.last = pad;
        history.seen = true;
        state->dwPacketNumber = history.packet;
        state->Gamepad = pad;
        return 0;
    }
    return ERROR_DEVICE_NOT_CONNECTED;
}

void* LookupXInputLibraryExport(const char* name, void*)
{
    if (name != nullptr && std::strcmp(name, "XInputGetState") == 0)
        return reinterpret_cast<void*>(&XInputGetState);
    return nullptr;
}
