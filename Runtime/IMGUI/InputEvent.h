#pragma once
// One input event of the immediate-mode GUI: what the window messages turn into for the GUI's
// event queue (mouse buttons, movement and wheel, keys and typed characters).

#include <cstdint>
#include <string>

#include "Runtime/Math/Vector2.h"

struct InputEvent
{
    enum Type : int32_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kIgnore = 11, // queued all the same; the GUI skips it
    };

    enum Modifiers : uint32_t
    {
        kShift = 0x1,
        kControl = 0x2,
        kAlt = 0x4,
        kCommand = 0x8,      // either Windows key
        kCapsLock = 0x20,    // the Caps Lock key held
        kFunctionKey = 0x40, // function, navigation and editing keys
    };

    int32_t type = kIgnore;
    // Window pixels with the origin at the top left.
    Vector2f mousePosition = Vector2f(0.0f, 0.0f);
    // Mouse movement since the previous mouse event; the scroll amount of a wheel event.
    Vector2f delta = Vector2f(0.0f, 0.0f);
    int32_t button = 0; // 0 left, 1 right, 2 middle
    uint32_t modifiers = 0;
    float pressure = 0.0f; // 1 for mouse events, 0 for the others
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    std::string commandName; // empty: none
};
