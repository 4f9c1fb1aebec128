/*
 * Gathers key events, mouse movement and joystick states in member buffers and moves them into the
 * input manager once per Update. Key messages fill the key buffer as they arrive, while the
 * derived class's PollDevices runs inside Update, just before the copying. The active flag set by
 * SetFocus gates this path, and losing the focus writes the releases straight into the input
 * manager. The cursor position does not go through the buffers: it is read from the system.
 */
#include "PlatformDependent/Win/InputBackend.h"

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/VirtualKeys.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr size_t kEventBufferReserve = 256;
constexpr const char* kInputBackendLogSource = "PlatformDependent/Win/Input";
constexpr int kLastKeyboardKeyCode = kFirstMouseButtonKeyCode - 1; // 322

// The key code of a formatted key name; -1 when the name is not a key (so nothing is written).
int32_t KeyCodeOfName(const std::string& name)
{
    int code = KeyNameToCode(name);
    return code != 0 ? code : -1;
}
} // namespace

// --- InputJoystickState ----------------------------------------------------------------------

InputJoystickState::InputJoystickState(int index) : joystickIndex(index)
{
    // The names count joysticks from 1 but buttons from 0: index 0 with b = 3 looks up "joystick 1
    // button 3".
    for (int b = 0; b < kInputJoystickButtonCount; ++b)
        buttonKeyCodes[b] = KeyCodeOfName(Format("joystick %d button %d", index + 1, b));
    buttonEvents.reserve(kEventBufferReserve);
}

void InputJoystickState::Reset()
{
    buttonEvents.clear();
    for (float& axis : axes)
        axis = 0.0f;
}

// --- InputBackend ----------------------------------------------------------------------------

InputBackend::InputBackend()
{
    m_KeyEvents.reserve(kEventBufferReserve);
    for (int b = 0; b < kInputJoystickButtonCount; ++b)
        m_GenericButtonKeyCodes[b] = KeyCodeOfName(Format("joystick button %d", b));
}

InputBackend::~InputBackend() = default;

bool InputBackend::Initialize(HWND window)
{
    // This virtual call runs the derived Shutdown too, so initialising again first lets go of the
    // earlier state. It must precede the assignment because the base Shutdown clears m_Window.
    Shutdown();
    m_Window = window;
    return true;
}

void InputBackend::Shutdown()
{
    m_Window = nullptr;
}

bool InputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    names.clear();
    return true;
}

bool InputBackend::SetFocus(bool gained)
{
    m_Active = gained;
    // Movement gathered before a focus change must not show up as a jump after it.
    m_MouseX = m_MouseY = m_MouseWheel = 0.0f;
    if (gained)
        return true;

    // Nothing stays held while the window is inactive: the next frame sees the releases.
    m_KeyEvents.clear();
    InputManager* input = GetInputManagerPtr();
    // Done before the null test, so buffered button events and axes are dropped even when there is
    // no input manager to tell.
    for (auto& entry : m_Joysticks)
        entry.second->Reset();
    if (input == nullptr)
        return true;

    input->SetMouseDelta(Vector3f(0.0f, 0.0f, 0.0f));
    for (int code = kFirstMouseButtonKeyCode; code < kFirstMouseButtonKeyCode + kMouseButtonCount; ++code)
        input->SetKeyState(code, false);
    // Together the two loops cover the codes from 0 to the last mouse button without a gap: the
    // mouse loop starts at 323, this one ends at 322.
    for (int code = 0; code <= kLastKeyboardKeyCode; ++code)
        input->SetKeyState(code, false);
    for (auto& entry : m_Joysticks)
    {
        const InputJoystickState& joystick = *entry.second;
        // Rows are one above the 0-based index, so joystick 0 writes row 1.
        for (int axis = 0; axis < kInputJoystickAxisCount; ++axis)
            input->SetJoystickPosition(joystick.joystickIndex + 1, axis, 0.0f);
        for (int b = 0; b < kInputJoystickButtonCount; ++b)
        {
            if (m_GenericButtonKeyCodes[b] != -1)
                input->SetKeyState(m_GenericButtonKeyCodes[b], false);
            if (joystick.buttonKeyCodes[b] != -1)
                input->SetKeyState(joystick.buttonKeyCodes[b], false);
        }
    }
    return true;
}

bool InputBackend::SetFullscreen(bool fullscreen, HWND window)
{
    m_Window = window;
    return true;
}

bool InputBackend::Update(bool discard)
{
    if (!discard)
        UpdateMousePosition();
    // The flag starts false, so no device is polled and nothing buffered is copied until
    // SetFocus(true) has been called. The mouse position above is updated regardless.
    if (!m_Active)
        return true; // kept; gaining the focus zeroes the movement
    // After a failed poll nothing is copied or emptied: movement keeps adding up and key events
    // keep their order until a poll succeeds.
    if (!PollDevices())
        return false; // kept for the next update

    InputManager* input = GetInputManagerPtr();
    // When discarding, or without an input manager, the devices have still been polled and the
    // buffers are emptied below, so old input cannot surface later. Otherwise a movement of 10
    // counts right and 4 down arrives as (5, -2).
    if (!discard && input != nullptr)
    {
        // Mouse counts are halved and y turned upward.
        input->SetMouseDelta(Vector3f(m_MouseX * 0.5f, m_MouseY * -0.5f, m_MouseWheel));
        // While a text field takes the typing, the buffered key events are dropped, not postponed,
        // because the buffer is cleared below in either case. Mouse movement and joysticks still
        // get through.
        const bool eatKeys = input->GetEatKeyPressOnTextFieldFocus() && input->GetTextFieldInput();
        if (!eatKeys)
        {
            for (const KeyEvent& event : m_KeyEvents)
                input->SetKeyState(event.code, event.pressed);
        }
        for (auto& entry : m_Joysticks)
        {
            const InputJoystickState& joystick = *entry.second;
            for (int axis = 0; axis < kInputJoystickAxisCount; ++axis)
                input->SetJoystickPosition(joystick.joystickIndex + 1, axis, joystick.axes[axis]);
            for (const InputJoystickState::ButtonEvent& event : joystick.buttonEvents)
            {
                // Both code arrays have 20 entries, so this check has to come before they are
                // indexed.
                if (event.button < 0 || event.button >= kInputJoystickButtonCount)
                    continue;
                // One event can set two keys: the code shared by all joysticks and the code of
                // this joystick's own button.
                if (m_GenericButtonKeyCodes[event.button] != -1)
                    input->SetKeyState(m_GenericButtonKeyCodes[event.button], event.pressed);
                if (joystick.buttonKeyCodes[event.button] != -1)
                    input->SetKeyState(joystick.buttonKeyCodes[event.button], event.pressed);
            }
        }
    }

    m_MouseX = m_MouseY = m_MouseWheel = 0.0f;
    m_KeyEvents.clear();
    // Only the button events are emptied. The axes are positions, not events, and hold their last
    // value until the device object or Reset changes them.
    for (auto& entry : m_Joysticks)
        entry.second->buttonEvents.clear();
    return true;
}

void InputBackend::OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const uint32_t keyData = uint32_t(lParam);
    // Each Shift message queues two events, 304 for the left side and 303 for the right, and
    // returns before the message's own release bit is looked at.
    if (wParam == kVirtualKeyShift)
    {
        // Which Shift changed is not in the message: both sides are read as they are now.
        AddKeyEvent(304, GetAsyncKeyState(VK_LSHIFT) != 0);
        AddKeyEvent(303, GetAsyncKeyState(VK_RSHIFT) != 0);
        return;
    }
    int code = KeyMessageToKeyCode(uint64_t(wParam), keyData);
    // A code of 0 means the message maps to no key, and nothing is queued.
    if (code != 0)
        AddKeyEvent(code, !IsKeyMessageRelease(keyData));
}

int InputBackend::OnInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base class takes nothing from raw input; a back-end that reads WM_INPUT overrides this.
    return 0;
}

bool InputBackend::UpdateMousePosition()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return true;
    POINT cursor;
    if (!GetCursorPos(&cursor))
    {
        DWORD error = GetLastError();
        // Access is denied while another desktop, such as the lock screen, has the input. This
        // runs every frame, so logging that case would flood the log.
        if (error != ERROR_ACCESS_DENIED)
        {
            DebugStringToFile(Format("<I> Failed to get cursor position:\r\n%s", FormatWindowsError(error).c_str()), 0,
                              kInputBackendLogSource, __LINE__, kLogModeError);
        }
        return false;
    }
    Vector2f position;
    if (!ScreenToInputPosition(m_Window, cursor.x, cursor.y, position))
    {
        DebugStringToFile("Failed to convert to client area coordinates", 0, kInputBackendLogSource, __LINE__, kLogModeError);
        return false;
    }
    input->SetMousePosition(position);
    return true;
}
