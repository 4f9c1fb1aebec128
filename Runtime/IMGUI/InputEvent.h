#pragma once
// One input event of the immediate-mode GUI: what the window messages turn into for the GUI's
// event queue (mouse buttons, movement and wheel, keys and typed characters).

#include <cstdint>
#include <cstring>
#include <cstddef>
#include <cstdlib>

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
        kRepaint = 7, // made by the GUI's repaint pass
        kLayout = 8,  // the GUI's layout pass before an event
        kIgnore = 11, // never queued for the GUI
        kUsed = 12,   // a control consumed the event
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
    // Owned, NUL-terminated; null for none. Managed events read the fields above in place, so
    // they keep this order and these widths.
    char* commandName = nullptr;

    InputEvent() = default;
    InputEvent(const InputEvent& other) { CopyFrom(other); }
    InputEvent& operator=(const InputEvent& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    ~InputEvent() { std::free(commandName); }

    void CopyFrom(const InputEvent& other)
    {
        char* name = other.commandName != nullptr ? strdup(other.commandName) : nullptr;
        std::free(commandName);
        std::memcpy(static_cast<void*>(this), &other, offsetof(InputEvent, commandName));
        commandName = name;
    }
};

static_assert(sizeof(InputEvent) == 48 && offsetof(InputEvent, character) == 36 &&
                  offsetof(InputEvent, commandName) == 40,
              "the managed Event reads this layout");
