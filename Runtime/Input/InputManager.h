#pragma once
// The input state of a frame and the game's table of named virtual axes. The input back-ends write
// key and button transitions, mouse movement and position and joystick axis values into the
// manager; the player loop advances every axis once per frame (ProcessInput) and ends the frame
// (EndFrame); scripts ask for axes and buttons by name ("Horizontal", "Fire1") rather than for
// physical keys. The axis table is stored in "mainData". While a manager exists it is the
// engine's input service (EngineServices.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/EngineServices.h"

class InputManager;

enum InputAxisType
{
    kAxisKeyOrMouseButton = 0,
    kAxisMouseMovement = 1,
    kAxisJoystickAxis = 2,
    kAxisWindowMovement = 3,
};

// One virtual axis: keys, mouse buttons, mouse movement, a joystick axis or the window's movement
// mapped to one number, with smoothing for key axes.
struct InputAxis
{
    InputAxis() = default;
    explicit InputAxis(const std::string& name) : m_Name(name) {}

    std::string m_Name;
    std::string descriptiveName;
    std::string descriptiveNegativeName;
    // Key codes; 0 is no key. Stored as key names.
    int32_t positiveButton = 0;
    int32_t negativeButton = 0;
    int32_t altPositiveButton = 0;
    int32_t altNegativeButton = 0;
    // Joystick axes: 0 reads all joysticks together, n the n-th joystick.
    int32_t joyNum = 0;
    int32_t type = kAxisKeyOrMouseButton;
    // The smoothed value, what GetAxis answers; persists across frames.
    float value = 0.0f;
    // Key axes -1, 0 or 1; the unscaled input for the others.
    float rawValue = 0.0f;
    // Mouse: 0 x, 1 y, other the wheel. Window: 0 x, other y. Joystick: the axis index 0 to 19.
    int32_t axis = 0;
    // Units per second at which a key axis returns to 0 when no key is held.
    float gravity = 0.0f;
    // Dead zone of joystick axes.
    float dead = 0.001f;
    // Units per second towards +-1 of a key axis; the factor of mouse, window and joystick input.
    float sensitivity = 0.1f;
    // A key axis jumps to 0 first when the opposite direction is pressed.
    bool snap = false;
    // The axis reports the negated value.
    bool invert = false;

    // Advances the axis by one frame of deltaTime seconds from the manager's state.
    void Update(const InputManager& input, float deltaTime);
    // Moves a key axis towards 0 by gravity x deltaTime, never past it.
    void ApplyGravity(float deltaTime);
    float GetValue() const { return value; }
    // rawValue of a key axis, the processed value of the others.
    float GetValueRaw() const { return type == kAxisKeyOrMouseButton ? rawValue : value; }
    // The name the configuration dialog shows for one side of the axis.
    std::string GetDescriptiveName(bool negative) const;

    // Presets; each changes only the fields it names.
    void MakeKeyPair(int positive, int negative, int altPositive, int altNegative);
    void MakeButton(int positive, int altPositive);
    void MakeMouseAxis(int mouseAxis);
    void MakeWindowAxis(int windowAxis);
    void MakeJoystickAxis(int joystickAxis);

    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The keys held, gone down or gone up: one bit per key code, bit k % 32 of word k / 32.
class KeyBitSet
{
public:
    static constexpr int kWordCount = (kKeyCodeCount + 31) / 32;
    // The caller keeps the code inside 0 to 529.
    bool Test(int code) const { return (m_Words[code >> 5] >> (code & 31)) & 1u; }
    void Set(int code, bool on)
    {
        const uint32_t bit = 1u << (code & 31);
        m_Words[code >> 5] = on ? (m_Words[code >> 5] | bit) : (m_Words[code >> 5] & ~bit);
    }
    void Clear()
    {
        for (uint32_t& word : m_Words)
            word = 0;
    }
    bool Any() const
    {
        for (uint32_t word : m_Words)
            if (word != 0)
                return true;
        return false;
    }

private:
    uint32_t m_Words[kWordCount] = {};
};

class InputManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(InputManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    static constexpr int kJoystickAxisCount = 20;

    // An empty state and the 17 default axes; installs itself as the input service unless it is
    // made on the loading thread (then AfterLoad does).
    InputManager(MemoryLabel& label, CreationMode mode);
    // Restores the default input service when this manager is the installed one.
    ~InputManager() override;

    // Removes every axis, empties the composition string and appends the default axes.
    void Reset() override;
    // Resets the axes and installs this manager as the input service.
    void AfterLoad(int loadMode) override;

    // Appends the default axes: key, mouse, window and joystick axes for "Horizontal",
    // "Vertical", "Fire1" to "Fire3", "Jump", "Mouse X", "Mouse Y", "Mouse ScrollWheel",
    // "Window Shake X" and "Window Shake Y".
    void MakeDefault();
    // Makes this manager the engine's input service.
    void InstallInputService();

    // Advances every axis in table order by the time manager's delta time (0 without one).
    void ProcessInput();
    void ProcessInput(float deltaTime);
    // Clears the keys gone down and up this frame, the mouse and window movement and the typed text.
    void EndFrame();
    // Zeroes every axis, key, joystick value and movement.
    void ResetInputAxes();

    // Among the axes of that name (exact, case-sensitive), the value of largest magnitude; the
    // first of equal magnitudes wins; 0 when no axis has the name.
    float GetAxis(std::string_view name) const;
    float GetAxisRaw(std::string_view name) const;
    // Any key of an axis of that name is held or went down this frame.
    bool GetButton(std::string_view name) const;
    // Any key of a key axis (type 0) of that name went down / up this frame.
    bool GetButtonDown(std::string_view name) const;
    bool GetButtonUp(std::string_view name) const;

    // The key is held or went down this frame (a key pressed and released within one frame still
    // counts). Codes outside 0 to 529 are refused with an error and answer false.
    bool GetKey(int code) const;
    // The key went down / up this frame; the caller keeps the code inside 0 to 529.
    bool GetKeyDown(int code) const { return IsValidKeyCode(code) && m_ThisFrameKeyDown.Test(code); }
    bool GetKeyUp(int code) const { return IsValidKeyCode(code) && m_ThisFrameKeyUp.Test(code); }
    bool GetAnyKey() const;
    bool GetAnyKeyDown() const;
    // The first code that went down this frame, skipping 330 to 349 (buttons of any joystick), so
    // a binding captured from a joystick button gets the joystick's own code.
    bool GetFirstKeyDown(int& code) const;
    // Records a press or release: a change of the held state also marks the key as gone down or
    // up this frame. Codes outside 0 to 529 are refused with an error.
    void SetKeyState(int code, bool pressed);

    // Row 0 holds the last value written for each axis by any joystick, row n joystick n. Outside
    // the table: reads 0, writes nothing.
    float GetJoystickPosition(int row, int axis) const;
    // Writes [row][axis] and, for any row, [0][axis].
    void SetJoystickPosition(int row, int axis, float value);

    // The frame's mouse movement: x, y and the scroll wheel.
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }
    // Window pixels with the origin at the bottom left.
    const Vector2f& GetMousePosition() const { return m_MousePos; }
    void SetMousePosition(const Vector2f& position) { m_MousePos = position; }
    // Read by window-movement axes; nothing writes it, so it stays zero.
    const Vector2f& GetWindowMovement() const { return m_WindowMovement; }

    // UTF-8 text typed during the frame.
    const std::string& GetInputString() const { return m_InputString; }
    void AppendInputString(std::string_view utf8) { m_InputString.append(utf8); }
    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& text) { m_CompositionString = text; }
    const Vector2f& GetTextFieldCursorPos() const { return m_TextFieldCursorPos; }
    void SetTextFieldCursorPos(const Vector2f& position) { m_TextFieldCursorPos = position; }
    // A GUI text field has keyboard input; while it and the eat flag are set the back-ends drop
    // keyboard key events.
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool input) { m_TextFieldInput = input; }
    bool GetEatKeyPressOnTextFieldFocus() const { return m_EatKeyPressOnTextFieldFocus; }
    void SetEatKeyPressOnTextFieldFocus(bool eat) { m_EatKeyPressOnTextFieldFocus = eat; }
    // The application's quit request.
    bool GetShouldQuit() const { return m_ShouldQuit; }
    void SetShouldQuit(bool quit) { m_ShouldQuit = quit; }

    std::vector<InputAxis>& GetAxes() { return m_Axes; }
    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }

private:
    // The engine's input service over this manager. The reset after a load and the shutdown of
    // the back-end go to the player's input entry points (PlatformDependent/Win/Input.h).
    class Service : public InputService
    {
    public:
        explicit Service(InputManager& manager) : m_Manager(manager) {}
        void ProcessInput() override { m_Manager.ProcessInput(); }
        void EndFrame() override { m_Manager.EndFrame(); }
        bool GetTextFieldInput() override { return m_Manager.GetTextFieldInput(); }
        void ResetInputAxes() override { m_Manager.ResetInputAxes(); }
        void ResetInputAfterLoad() override;
        bool GetShouldQuit() override { return m_Manager.GetShouldQuit(); }
        void SetShouldQuit(bool quit) override { m_Manager.SetShouldQuit(quit); }

    private:
        InputManager& m_Manager;
    };

    std::vector<InputAxis> m_Axes;
    KeyBitSet m_CurrentKeyState;
    KeyBitSet m_ThisFrameKeyDown;
    KeyBitSet m_ThisFrameKeyUp;
    Vector3f m_MouseDelta;
    Vector2f m_MousePos;
    Vector2f m_WindowMovement;
    float m_JoystickPos[kJoystickRowCount][kJoystickAxisCount] = {};
    std::string m_InputString;
    std::string m_CompositionString;
    Vector2f m_TextFieldCursorPos;
    bool m_TextFieldInput = false;
    bool m_EatKeyPressOnTextFieldFocus = false;
    bool m_ShouldQuit = false;
    Service m_Service{*this};
};

// A key field is stored as the key's name: written with KeyCodeToName (empty for a code without a
// name), read back with KeyNameToCode (0 for a name that is not in the table).
template<class TransferFunction>
void TransferKeyName(TransferFunction& transfer, int32_t& code, const char* name, int32_t metaFlags)
{
    std::string keyName = KeyCodeToName(code);
    transfer.Transfer(keyName, name, metaFlags);
    if (transfer.IsReading())
        code = KeyNameToCode(keyName);
}

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKeyName(transfer, negativeButton, "negativeButton", 0x800);
    TransferKeyName(transfer, positiveButton, "positiveButton", 0x800);
    TransferKeyName(transfer, altNegativeButton, "altNegativeButton", 0);
    TransferKeyName(transfer, altPositiveButton, "altPositiveButton", 0);
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity", 0x800);
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.TransferWithTypeString(type, "type", "int", 0x800);
    transfer.TransferWithTypeString(axis, "axis", "int");
    transfer.TransferWithTypeString(joyNum, "joyNum", "int");
}

// Remapping references has nothing to visit: the axes hold none.
template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!std::is_same_v<TransferFunction, ReferenceRemapTransfer>)
        transfer.Transfer(m_Axes, "m_Axes", 0x800);
}

// The manager of slot 1; the caller keeps it existing.
InputManager& GetInputManager();
// The manager of slot 1 or null.
InputManager* GetInputManagerPtr();
