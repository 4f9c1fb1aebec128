/*
 * Keeps the raw input state and derives the values of the named axes from it. Writes land in the
 * held, down and up bit sets, the movement vectors and the joystick table; ProcessInput then has
 * each axis read them through the manager and store its result, which GetAxis and GetAxisRaw
 * merely look up. The button and key queries test the bit sets directly, so they change as soon as
 * SetKeyState runs. EndFrame must follow both ProcessInput and the frame's queries, since it
 * clears the transitions and movement but leaves held keys and joystick positions.
 */
#include "Runtime/Input/InputManager.h"

#include <algorithm>
#include <cmath>

#include "PlatformDependent/Win/Input.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The axis of largest magnitude by the given reading; a later axis wins only when strictly larger.
template<class Read>
float SelectLargestMagnitude(const std::vector<InputAxis>& axes, std::string_view name, Read read)
{
    // Readings 0.5, -0.8 and 0.8 give -0.8: the sign is kept, and the later equal magnitude does
    // not replace it.
    float best = 0.0f;
    for (const InputAxis& axis : axes)
    {
        if (axis.m_Name != name)
            continue;
        float value = read(axis);
        if (std::fabs(value) > std::fabs(best))
            best = value;
    }
    return best;
}
}

// --- InputAxis -------------------------------------------------------------------------------------

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    // The value was stored negated by the previous update.
    if (invert)
        value = -value;

    switch (type)
    {
    case kAxisKeyOrMouseButton:
    {
        // An unassigned key is code 0, which passes GetKey's range check and reads as released
        // while bit 0 is clear. A key tapped within one frame still counts here, so it moves the
        // axis for one update.
        const bool positive = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
        const bool negative = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
        rawValue = 0.0f;
        // With sensitivity 3 and a delta of 0.02 the step is 0.06, so 0 to 1 takes 17 updates.
        // Without snap, and with gravity 3, a value of -0.5 goes to -0.44 and then, still
        // negative, to -0.38.
        if (positive && !negative)
        {
            // Snapping replaces this frame's step: the value leaves 0 only from the next frame.
            if (snap && value < 0.0f)
                value = 0.0f;
            else
                value += sensitivity * deltaTime;
            // Still on the other side of 0: gravity pulls as well.
            if (value < 0.0f)
                value += gravity * deltaTime;
            // Clamping after both steps keeps a long frame from overshooting: 0.9 + 3 x 0.1 is
            // stored as 1, not 1.2.
            value = std::min(1.0f, value);
            rawValue = 1.0f;
        }
        else if (negative && !positive)
        {
            // The mirror image of the positive branch, with the limit at -1.
            if (snap && value > 0.0f)
                value = 0.0f;
            else
                value -= sensitivity * deltaTime;
            if (value > 0.0f)
                value -= gravity * deltaTime;
            value = std::max(-1.0f, value);
            rawValue = -1.0f;
        }
        else if (!positive && !negative)
            ApplyGravity(deltaTime);
        // Both held: the value stays.
        break;
    }
    case kAxisMouseMovement:
    {
        // The delta is already a whole frame's movement, so it is not multiplied by deltaTime, and
        // the result is not clamped to +-1.
        const Vector3f& delta = input.GetMouseDelta();
        const float movement = axis == 0 ? delta.x : (axis == 1 ? delta.y : delta.z);
        rawValue = movement;
        value = movement * sensitivity;
        break;
    }
    case kAxisJoystickAxis:
    {
        const float position = input.GetJoystickPosition(joyNum, axis);
        rawValue = position;
        // Sensitivity applies before the dead zone. Saturation is tested first, so a product
        // beyond +-1 gives +-1 whatever the dead zone. The rest is rescaled to start at 0 on the
        // dead zone's edge instead of jumping: with sensitivity 1 and dead 0.19, a position of
        // 0.595 gives 0.405 / 0.81 = 0.5.
        const float scaled = position * sensitivity;
        if (scaled > 1.0f)
            value = 1.0f;
        else if (scaled < -1.0f)
            value = -1.0f;
        else if ((-dead < scaled && scaled < dead) || !(dead < 1.0f))
            value = 0.0f; // a dead zone of 1 or more covers the whole range (and would divide by 0)
        else if (scaled > 0.0f)
            value = (scaled - dead) / (1.0f - dead);
        else
            value = -((-scaled - dead) / (1.0f - dead));
        break;
    }
    case kAxisWindowMovement:
    {
        const Vector2f& movement = input.GetWindowMovement();
        rawValue = axis == 0 ? movement.x : movement.y;
        value = rawValue * sensitivity;
        break;
    }
    // The type is a plain integer read from stored data, so other numbers can occur; such an axis
    // keeps its value, because the two negations cancel out.
    default:
        break;
    }

    // Smoothing works on the value before inversion. A key axis that reached 0.5 is stored as -0.5
    // and turned back to 0.5 at the start of the next update; without that, smoothing would
    // continue from the wrong side.
    if (invert)
    {
        value = -value;
        rawValue = -rawValue;
    }
}

void InputAxis::ApplyGravity(float deltaTime)
{
    // With zero gravity a key axis holds its value after the keys are released.
    if (gravity == 0.0f)
        return;
    if (value > 0.0f)
    {
        // The stop at 0 prevents swinging around it: 0.05 with gravity 3 and a delta of 0.02 would
        // become -0.01 and is stored as 0.
        value -= gravity * deltaTime;
        if (value < 0.0f)
            value = 0.0f;
    }
    else if (value < 0.0f)
    {
        value += gravity * deltaTime;
        if (value > 0.0f)
            value = 0.0f;
    }
}

// An axis "Horizontal" with a negative key and no descriptive names yields "Horizontal (+)" and
// "Horizontal (-)"; without a negative key the positive side is plain "Horizontal". The suffix is
// also dropped when both descriptive names are set, since they already tell the sides apart. Only
// the main negative key is considered, not the alternative one.
std::string InputAxis::GetDescriptiveName(bool negative) const
{
    if (negative)
    {
        if (!descriptiveNegativeName.empty())
            return descriptiveNegativeName;
        return (descriptiveName.empty() ? m_Name : descriptiveName) + " (-)";
    }
    const bool hasNegativeKey = negativeButton != 0;
    if (!descriptiveName.empty())
        return hasNegativeKey && descriptiveNegativeName.empty() ? descriptiveName + " (+)" : descriptiveName;
    return hasNegativeKey ? m_Name + " (+)" : m_Name;
}

void InputAxis::MakeKeyPair(int positive, int negative, int altPositive, int altNegative)
{
    positiveButton = positive;
    negativeButton = negative;
    altPositiveButton = altPositive;
    altNegativeButton = altNegative;
    // Three units per second means full deflection, or the return from it, in a third of a second.
    gravity = 3.0f;
    sensitivity = 3.0f;
    snap = true;
    type = kAxisKeyOrMouseButton;
}

void InputAxis::MakeButton(int positive, int altPositive)
{
    positiveButton = positive;
    altPositiveButton = altPositive;
    negativeButton = 0;
    altNegativeButton = 0;
    // At 1000 units per second any frame of 1 ms or longer takes the value all the way to 1 or
    // back to 0, so the axis acts as a switch.
    gravity = 1000.0f;
    sensitivity = 1000.0f;
    snap = false;
    type = kAxisKeyOrMouseButton;
}

void InputAxis::MakeMouseAxis(int mouseAxis)
{
    axis = mouseAxis;
    type = kAxisMouseMovement;
    sensitivity = 0.1f;
    dead = 0.0f;
}

void InputAxis::MakeWindowAxis(int windowAxis)
{
    axis = windowAxis;
    type = kAxisWindowMovement;
    sensitivity = 0.1f;
    dead = 0.0f;
}

void InputAxis::MakeJoystickAxis(int joystickAxis)
{
    axis = joystickAxis;
    type = kAxisJoystickAxis;
    sensitivity = 1.0f;
    dead = 0.19f;
    gravity = 0.0f;
    snap = false;
    // The preset clears invert, so a caller wanting an inverted axis must set it afterwards, as
    // MakeDefault does for "Vertical". joyNum is left alone.
    invert = false;
}

// --- InputManager ----------------------------------------------------------------------------------

IMPLEMENT_CLASS(InputManager)
IMPLEMENT_OBJECT_SERIALIZE(InputManager)

InputManager::InputManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    // Comes before MakeDefault, which looks its keys up by name.
    InitKeyNames();
    MakeDefault();
    m_EatKeyPressOnTextFieldFocus = true;
    // The services are the main thread's; an object read on the loading thread installs itself
    // when it is integrated (AfterLoad).
    if (mode != kCreateObjectFromLoadingThread)
        InstallInputService();
}

InputManager::~InputManager()
{
    // m_Service is a member and still alive in this body; left installed, it would be a dangling
    // pointer once the members are destroyed.
    EngineServices installed = {};
    installed.input = &m_Service;
    RemoveEngineServices(installed);
}

void InputManager::Reset()
{
    Super::Reset();
    // MakeDefault appends, so without this the table would hold the old axes as well as the
    // defaults.
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefault();
}

void InputManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // The axes' values are not part of the stored data, so a freshly loaded table starts from
    // rest.
    ResetInputAxes();
    InstallInputService();
}

// The call inside needs its leading "::" to reach the free function; the bare name would find this
// method and recurse.
void InputManager::Service::ResetInputAfterLoad()
{
    // The back-end's buffered input and the axes of the manager in its slot; this one too when
    // it is not that manager.
    ::ResetInputAfterLoad();
    if (GetInputManagerPtr() != &m_Manager)
        m_Manager.ResetInputAxes();
}

void InputManager::InstallInputService()
{
    EngineServices services = {};
    services.input = &m_Service;
    SetEngineServices(services);
}

void InputManager::MakeDefault()
{
    // The returned reference lasts only until the next add, which may reallocate the vector;
    // finish configuring an axis before adding another.
    auto add = [this](const char* name) -> InputAxis& { return m_Axes.emplace_back(name); };
    add("Horizontal").MakeKeyPair(KeyNameToCode("right"), KeyNameToCode("left"), KeyNameToCode("d"), KeyNameToCode("a"));
    add("Vertical").MakeKeyPair(KeyNameToCode("up"), KeyNameToCode("down"), KeyNameToCode("w"), KeyNameToCode("s"));
    add("Fire1").MakeButton(KeyNameToCode("left ctrl"), KeyNameToCode("mouse 0"));
    add("Fire2").MakeButton(KeyNameToCode("left alt"), KeyNameToCode("mouse 1"));
    add("Fire3").MakeButton(KeyNameToCode("left cmd"), KeyNameToCode("mouse 2"));
    add("Jump").MakeButton(KeyNameToCode("space"), 0);
    add("Mouse X").MakeMouseAxis(0);
    add("Mouse Y").MakeMouseAxis(1);
    add("Mouse ScrollWheel").MakeMouseAxis(2);
    add("Window Shake X").MakeWindowAxis(0);
    add("Window Shake Y").MakeWindowAxis(1);
    // Repeating a name lets keys and joystick serve one axis: with the keys at 0 and the stick at
    // 0.6, GetAxis answers 0.6.
    add("Horizontal").MakeJoystickAxis(0);
    InputAxis& vertical = add("Vertical");
    vertical.MakeJoystickAxis(1);
    vertical.invert = true;
    add("Fire1").MakeButton(KeyNameToCode("joystick button 0"), 0);
    add("Fire2").MakeButton(KeyNameToCode("joystick button 1"), 0);
    add("Fire3").MakeButton(KeyNameToCode("joystick button 2"), 0);
    add("Jump").MakeButton(KeyNameToCode("joystick button 3"), 0);
}

void InputManager::ProcessInput()
{
    TimeManager* time = GetTimeManagerPtr();
    // With a delta of 0 key axes neither ramp nor decay, but snapping, raw values and the mouse,
    // joystick and window axes still update.
    ProcessInput(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void InputManager::ProcessInput(float deltaTime)
{
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::EndFrame()
{
    // GetKey also consults this set, so a released key would go on reading as held if it were not
    // cleared.
    m_ThisFrameKeyDown.Clear();
    m_ThisFrameKeyUp.Clear();
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowMovement = Vector2f(0.0f, 0.0f);
    m_InputString.clear();
}

void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.value = 0.0f;
        axis.rawValue = 0.0f;
    }
    // A key physically held across this call produces no up transition when released, because
    // SetKeyState then finds it not held.
    m_CurrentKeyState.Clear();
    m_ThisFrameKeyDown.Clear();
    m_ThisFrameKeyUp.Clear();
    for (auto& row : m_JoystickPos)
        for (float& position : row)
            position = 0.0f;
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowMovement = Vector2f(0.0f, 0.0f);
}

float InputManager::GetAxis(std::string_view name) const
{
    return SelectLargestMagnitude(m_Axes, name, [](const InputAxis& axis) { return axis.GetValue(); });
}

float InputManager::GetAxisRaw(std::string_view name) const
{
    return SelectLargestMagnitude(m_Axes, name, [](const InputAxis& axis) { return axis.GetValueRaw(); });
}

bool InputManager::GetButton(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        // The name is compared first, so GetKey and its range error are reached only for matching
        // axes.
        if (axis.m_Name == name && (GetKey(axis.positiveButton) || GetKey(axis.negativeButton) ||
                                    GetKey(axis.altPositiveButton) || GetKey(axis.altNegativeButton)))
            return true;
    }
    return false;
}

namespace
{
// A key of the axis is set in the bit set; codes outside the set are not.
bool AnyAxisKeyIn(const KeyBitSet& bits, const InputAxis& axis)
{
    // KeyBitSet::Test does no range check, so a bad code must be stopped here; unlike GetKey, this
    // logs nothing.
    for (int code : {axis.positiveButton, axis.negativeButton, axis.altPositiveButton, axis.altNegativeButton})
        if (IsValidKeyCode(code) && bits.Test(code))
            return true;
    return false;
}
}

bool InputManager::GetButtonDown(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
        if (axis.type == kAxisKeyOrMouseButton && axis.m_Name == name && AnyAxisKeyIn(m_ThisFrameKeyDown, axis))
            return true;
    return false;
}

bool InputManager::GetButtonUp(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
        if (axis.type == kAxisKeyOrMouseButton && axis.m_Name == name && AnyAxisKeyIn(m_ThisFrameKeyUp, axis))
            return true;
    return false;
}

bool InputManager::GetKey(int code) const
{
    if (!IsValidKeyCode(code))
    {
        ErrorString(Format("Key code %d is outside the key codes 0 to %d.", code, kKeyCodeCount - 1));
        return false;
    }
    return m_ThisFrameKeyDown.Test(code) || m_CurrentKeyState.Test(code);
}

bool InputManager::GetAnyKey() const
{
    return m_CurrentKeyState.Any() || m_ThisFrameKeyDown.Any();
}

bool InputManager::GetAnyKeyDown() const
{
    return m_ThisFrameKeyDown.Any();
}

bool InputManager::GetFirstKeyDown(int& code) const
{
    constexpr int kFirstAnyJoystickButton = JoystickButtonKeyCode(0, 0);
    constexpr int kFirstOwnJoystickButton = JoystickButtonKeyCode(1, 0);
    for (int candidate = 0; candidate < kKeyCodeCount; candidate++)
    {
        // The shared codes precede the per-joystick ones, so an ascending scan would meet them
        // first. After the jump the new candidate is tested in this same pass. The caller's code
        // is left untouched when nothing went down.
        if (candidate == kFirstAnyJoystickButton)
            candidate = kFirstOwnJoystickButton;
        if (m_ThisFrameKeyDown.Test(candidate))
        {
            code = candidate;
            return true;
        }
    }
    return false;
}

void InputManager::SetKeyState(int code, bool pressed)
{
    if (!IsValidKeyCode(code))
    {
        ErrorString(Format("Key code %d is outside the key codes 0 to %d; the key state is not changed.", code,
                           kKeyCodeCount - 1));
        return;
    }
    // Only a change marks a transition, so a repeated press of a held key gives no second down. A
    // press and release within one frame leave both the down and up bits set and the held bit
    // clear.
    const bool held = m_CurrentKeyState.Test(code);
    if (pressed && !held)
        m_ThisFrameKeyDown.Set(code, true);
    else if (!pressed && held)
        m_ThisFrameKeyUp.Set(code, true);
    m_CurrentKeyState.Set(code, pressed);
}

float InputManager::GetJoystickPosition(int row, int axis) const
{
    // The row comes from an axis's stored joyNum, so a value outside the table reads as a centred
    // stick.
    if (row < 0 || row >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickPos[row][axis];
}

void InputManager::SetJoystickPosition(int row, int axis, float value)
{
    if (axis < 0 || axis >= kJoystickAxisCount)
        return;
    if (row >= 0 && row < kJoystickRowCount)
        m_JoystickPos[row][axis] = value;
    // Row 0 is the latest write, not the largest: if joystick 1 writes 0.7 and joystick 2 then
    // writes 0 to the same axis, row 0 reads 0 while row 1 keeps 0.7.
    m_JoystickPos[0][axis] = value;
}

InputManager& GetInputManager()
{
    // Dereferences the slot unchecked; use GetInputManagerPtr where the manager may not exist.
    return *static_cast<InputManager*>(GetManagerBySlot(kInputManagerSlot));
}

InputManager* GetInputManagerPtr()
{
    return static_cast<InputManager*>(GetManagerBySlot(kInputManagerSlot));
}
