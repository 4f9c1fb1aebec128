#pragma once
// The devices under the layer's Raw Input, HID, DirectInput and XInput calls: joysticks and game
// pads (SDL's joysticks and game controllers when SDL's joystick subsystem starts, plus scripted
// devices that tests drive), and a tap of relative mouse motion and wheel steps that the SDL
// window provider (and tests) feed and the raw mouse readers listen to.
//
// Main thread only, like the window layer.

#include <cstdint>
#include <string>
#include <vector>

struct InputDeviceInfo
{
    int id = -1;               // stable while the device is connected; never reused
    std::string name;          // product name ("" when the device gives none)
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    int axisCount = 0;         // absolute axes, -32768..32767
    int buttonCount = 0;
    int hatCount = 0;          // eight-way hats
    // An Xbox-style pad with two separate triggers (SDL's game controllers). Its layout is the
    // one such a pad shows to HID: axes left X, left Y, both triggers on one axis (left trigger
    // positive), right X, right Y; buttons A, B, X, Y, left and right shoulder, back, start,
    // left and right stick; the d-pad as one hat; the triggers also on their own in the state.
    bool isGamePad = false;
    // A device path as the HID calls open it: "\\?\HID#VID_vvvv&PID_pppp[&IG_nn]#<id>#{guid}";
    // game pads carry "&IG_" followed by their pad number.
    std::string devicePath;
};

// Hat values: bit 0 up, bit 1 right, bit 2 down, bit 3 left (0 centred).
enum : uint8_t
{
    kInputHatUp = 1,
    kInputHatRight = 2,
    kInputHatDown = 4,
    kInputHatLeft = 8,
};

struct InputDeviceState
{
    std::vector<int16_t> axes;    // axisCount values
    std::vector<uint8_t> buttons; // buttonCount values, 0 or 1
    std::vector<uint8_t> hats;    // hatCount values
    uint8_t leftTrigger = 0;      // game pads: 0..255
    uint8_t rightTrigger = 0;
};

// Starts SDL's joystick and game-controller subsystems when possible (scripted devices work
// without them); true when real devices can be read. Idempotent.
bool StartInputDevices();
void StopInputDevices();

// The connected devices in connection order.
std::vector<InputDeviceInfo> ListInputDevices();
bool GetInputDeviceInfo(int id, InputDeviceInfo& info);
// The current state; false when the device is not connected (any more).
bool ReadInputDeviceState(int id, InputDeviceState& state);

// Tests: scripted devices. Adding returns the new id (the info's id is ignored; an empty
// devicePath is filled in as above); the state starts at zero and is fitted to the counts;
// removing disconnects it.
int AddScriptedInputDevice(const InputDeviceInfo& info);
bool SetScriptedInputDeviceState(int id, const InputDeviceState& state);
bool RemoveScriptedInputDevice(int id);
// Tests: removes every scripted device and every mouse listener.
void ResetInputDevices();

// Relative mouse motion in device counts and wheel steps (+1 away from the user), as the system's
// raw mouse reports them.
typedef void (*MouseTapListener)(int deltaX, int deltaY, int wheelSteps, void* userData);
void AddMouseTapListener(MouseTapListener listener, void* userData);
void RemoveMouseTapListener(MouseTapListener listener, void* userData);
// Hands motion to every listener (the SDL provider for its mouse events, tests directly).
void TapMouseMotion(int deltaX, int deltaY);
void TapMouseWheel(int steps);
