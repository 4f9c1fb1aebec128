#pragma once
// The input back-end: one object that buffers the frame's mouse movement, key events and
// joystick events and copies them into the input manager once per frame. The Raw Input and the
// DirectInput back-ends derive from it; the rest of the player reaches it only through the entry
// points of Input.h.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/Window.h"
#include "Runtime/Utilities/dynamic_array.h"

constexpr int kInputJoystickButtonCount = 20;
constexpr int kInputJoystickAxisCount = 20;

// One opened joystick, shared by the device object that reads it and the back-end's joystick map.
struct InputJoystickState
{
    struct ButtonEvent
    {
        int32_t button; // 0 to 19 reach the input manager; higher ones are recorded only
        bool pressed;
    };

    explicit InputJoystickState(int joystickIndex);

    // Empties the button events and zeroes the axes.
    void Reset();

    int joystickIndex;                                // 0-based; row joystickIndex + 1 of the positions
    int32_t buttonKeyCodes[kInputJoystickButtonCount]; // "joystick N button B"; -1 when unnamed
    dynamic_array<ButtonEvent> buttonEvents;           // reserved for 256
    bool isXInputPad = false;
    int xinputUserIndex = -1;
    float axes[kInputJoystickAxisCount] = {};
};
typedef std::shared_ptr<InputJoystickState> InputJoystickStatePtr;

class InputBackend
{
public:
    struct KeyEvent
    {
        int32_t code;
        bool pressed;
    };

    InputBackend();
    virtual ~InputBackend();

    // Shuts down (virtually) and remembers the window; true.
    virtual bool Initialize(HWND window);
    // Forgets the window.
    virtual void Shutdown();
    // Empties the list; true.
    virtual bool GetJoystickNames(std::vector<std::string>& names);
    // Stores the active flag; gaining zeroes the mouse movement, losing releases every key,
    // mouse button and joystick button in the input manager and zeroes the joystick axes.
    virtual bool SetFocus(bool gained);
    // Remembers the window; true.
    virtual bool SetFullscreen(bool fullscreen, HWND window);
    // Updates the mouse position (unless discarding), polls the devices and, unless discarding,
    // copies the buffered events into the input manager; then empties the buffers.
    virtual bool Update(bool discard);
    // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP into the key event buffer.
    virtual void OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_INPUT; 0.
    virtual int OnInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool PollDevices() = 0;

    // The cursor position into the input manager's mouse position.
    bool UpdateMousePosition();

    HWND GetWindow() const { return m_Window; }
    bool IsActive() const { return m_Active; }
    // What the derived back-ends add to.
    void AddMouseMovement(float x, float y, float wheel)
    {
        m_MouseX += x;
        m_MouseY += y;
        m_MouseWheel += wheel;
    }
    void AddKeyEvent(int32_t code, bool pressed) { m_KeyEvents.push_back(KeyEvent{code, pressed}); }
    std::map<int, InputJoystickStatePtr>& GetJoysticks() { return m_Joysticks; }

protected:
    float m_MouseX = 0, m_MouseY = 0, m_MouseWheel = 0;
    dynamic_array<KeyEvent> m_KeyEvents; // reserved for 256
    std::map<int, InputJoystickStatePtr> m_Joysticks;
    HWND m_Window = nullptr;
    // "joystick button B" for B = 0 to 19; -1 when unnamed.
    int32_t m_GenericButtonKeyCodes[kInputJoystickButtonCount];
    bool m_Active = false;
};

// The current back-end; null when none.
InputBackend* GetInputBackend();

// The back-end factories that InitializeInput chooses from by name ("RawInput", "DirectInput").
// Registering a name again replaces its factory; a null factory removes the name. Safe during
// static initialisation.
typedef InputBackend* (*InputBackendFactory)();
void RegisterInputBackendFactory(const std::string& name, InputBackendFactory factory);
// The factory registered under the name (exact, case-sensitive); null when none.
InputBackendFactory GetInputBackendFactory(const std::string& name);
