#pragma once
// Scripted joysticks for the input tests: product 0x0001 of vendor 0x045E, or the Xbox-style
// pad 0x028E of that vendor.

#include <string>

#include "Platform/Windows/InputDevices.h"

inline InputDeviceInfo MakeTestJoystick(const std::string& name, int axes, int buttons, int hats, bool pad = false)
{
    InputDeviceInfo info;
    info.name = name;
    info.vendorID = 0x045E;
    info.productID = pad ? 0x028E : 0x0001;
    info.axisCount = axes;
    info.buttonCount = buttons;
    info.hatCount = hats;
    info.isGamePad = pad;
    return info;
}
