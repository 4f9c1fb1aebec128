// KorvuEngine.Input and KorvuEngine.Gyroscope: keys, mouse buttons and position, virtual axes and
// buttons, typed text and joystick names of the input manager. The player has no gyroscope,
// accelerometer or touch screen: those members report nothing.

#include "PlatformDependent/Win/Input.h"
#include "Runtime/ExportGenerated/StandalonePlayer/InputBindings.gen.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Key codes scripts may ask for; 0 (no key) is answered with false.
constexpr int kFirstScriptKeyCode = 1;
// Inclusive. It bounds both the codes passed by scripts and, in MouseButton, the highest button
// number.
constexpr int kLastScriptKeyCode = 529;

// Selects which of the input manager's three key queries runs, so that lookups by code, by name
// and by mouse button can share QueryKey.
enum class KeyQuery
{
    kHeld, // held or went down this frame
    kDown,
    kUp,
};

// Common end of KeyByCode, KeyByName and MouseButton. It never raises by itself: an invalid code
// or an absent input manager counts as a key that is not pressed. Errors for bad arguments are the
// callers' job.
bool QueryKey(int code, KeyQuery query)
{
    if (!IsValidKeyCode(code))
        return false;
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return false;
    switch (query)
    {
        case KeyQuery::kHeld: return input->GetKey(code);
        case KeyQuery::kDown: return input->GetKeyDown(code);
        case KeyQuery::kUp: return input->GetKeyUp(code);
    }
    // Reached only if query holds none of the three enumerators.
    return false;
}

ScriptingBool KeyByCode(int32_t code, KeyQuery query)
{
    // Must come before the range check: 0 lies below kFirstScriptKeyCode and would otherwise
    // raise.
    if (code == 0)
        return false;
    // Both ends are allowed: 1 and 529 pass, while -1 and 530 raise.
    if (code < kFirstScriptKeyCode || code > kLastScriptKeyCode)
        RaiseKorvuException("Invalid KeyCode enum.");
    return QueryKey(code, query);
}

ScriptingBool KeyByName(MonoString* name, KeyQuery query)
{
    // Kept in a local because the error message below needs the characters after the lookup.
    std::string keyName = BindingStringToUtf8(name);
    int code = KeyNameToCode(keyName);
    // Here code 0 means that the name was not found, and it raises, whereas KeyByCode answers
    // false for a 0 passed by the script.
    if (code == 0)
        RaiseKorvuException("Input Key named: %s is unknown", keyName.c_str());
    return QueryKey(code, query);
}

// Mouse buttons whose key code would leave the key table answer false.
ScriptingBool MouseButton(int32_t button, KeyQuery query)
{
    // The limit is subtracted instead of adding button to the base first, so a huge button number
    // cannot overflow the sum. The largest accepted button maps exactly to kLastScriptKeyCode.
    if (button < 0 || button > kLastScriptKeyCode - kFirstMouseButtonKeyCode)
        return false;
    return QueryKey(kFirstMouseButtonKeyCode + button, query);
}

}

// --- Gyroscope -----------------------------------------------------------------------------------

Vector3f Gyroscope_rotationRate_Internal(int32_t)
{
    return Vector3f::zero;
}

Vector3f Gyroscope_rotationRateUnbiased_Internal(int32_t)
{
    return Vector3f::zero;
}

Vector3f Gyroscope_gravity_Internal(int32_t)
{
    return Vector3f::zero;
}

Vector3f Gyroscope_userAcceleration_Internal(int32_t)
{
    return Vector3f::zero;
}

Quaternionf Gyroscope_attitude_Internal(int32_t)
{
    // The identity is a usable rotation, so a script that applies the attitude leaves its object
    // unturned.
    return Quaternionf::identity;
}

ScriptingBool Gyroscope_getEnabled_Internal(int32_t)
{
    return false;
}

// The value is dropped: a script that enables the gyroscope still reads false from the getter.
void Gyroscope_setEnabled_Internal(int32_t, ScriptingBool)
{
}

float Gyroscope_getUpdateInterval_Internal(int32_t)
{
    return 0.0f;
}

// Also dropped; the getter keeps answering 0.
void Gyroscope_setUpdateInterval_Internal(int32_t, float)
{
}

// --- Input ---------------------------------------------------------------------------------------

int32_t Input_mainGyroIndex_Internal()
{
    // The index is only a formality, since the Gyroscope functions above ignore the one they
    // receive.
    return 0;
}

ScriptingBool Input_GetKeyInt(int32_t key)
{
    return KeyByCode(key, KeyQuery::kHeld);
}

ScriptingBool Input_GetKeyString(MonoString* name)
{
    return KeyByName(name, KeyQuery::kHeld);
}

ScriptingBool Input_GetKeyUpInt(int32_t key)
{
    return KeyByCode(key, KeyQuery::kUp);
}

ScriptingBool Input_GetKeyUpString(MonoString* name)
{
    return KeyByName(name, KeyQuery::kUp);
}

ScriptingBool Input_GetKeyDownInt(int32_t key)
{
    return KeyByCode(key, KeyQuery::kDown);
}

ScriptingBool Input_GetKeyDownString(MonoString* name)
{
    return KeyByName(name, KeyQuery::kDown);
}

float Input_GetAxis(MonoString* axisName)
{
    const InputManager* input = GetInputManagerPtr();
    // Without an input manager the axis reads 0, as if at rest, and the name is not even
    // converted.
    return input != nullptr ? input->GetAxis(BindingStringToUtf8(axisName)) : 0.0f;
}

float Input_GetAxisRaw(MonoString* axisName)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr ? input->GetAxisRaw(BindingStringToUtf8(axisName)) : 0.0f;
}

ScriptingBool Input_GetButton(MonoString* buttonName)
{
    const InputManager* input = GetInputManagerPtr();
    // The null test short-circuits, so an absent manager gives false. The down and up variants
    // below work the same way.
    return input != nullptr && input->GetButton(BindingStringToUtf8(buttonName));
}

ScriptingBool Input_get_isGyroAvailable()
{
    return false;
}

ScriptingBool Input_GetButtonDown(MonoString* buttonName)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButtonDown(BindingStringToUtf8(buttonName));
}

ScriptingBool Input_GetButtonUp(MonoString* buttonName)
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetButtonUp(BindingStringToUtf8(buttonName));
}

MonoArray* Input_GetJoystickNames()
{
    // Filled by the call below and then converted, so with no names added the script gets an array
    // built from an empty list.
    std::vector<std::string> names;
    GetJoystickNames(names);
    return CreateManagedStringArray(names);
}

ScriptingBool Input_GetMouseButton(int32_t button)
{
    return MouseButton(button, KeyQuery::kHeld);
}

ScriptingBool Input_GetMouseButtonDown(int32_t button)
{
    return MouseButton(button, KeyQuery::kDown);
}

ScriptingBool Input_GetMouseButtonUp(int32_t button)
{
    return MouseButton(button, KeyQuery::kUp);
}

void Input_ResetInputAxes()
{
    ResetInputAfterLoad();
}

Vector3f Input_get_mousePosition()
{
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return Vector3f::zero;
    const Vector2f& position = input->GetMousePosition();
    // The manager holds a two-component position; z is filled with 0.
    return Vector3f(position.x, position.y, 0.0f);
}

ScriptingBool Input_get_anyKey()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetAnyKey();
}

ScriptingBool Input_get_anyKeyDown()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetAnyKeyDown();
}

MonoString* Input_get_inputString()
{
    const InputManager* input = GetInputManagerPtr();
    // With no manager an empty string goes through the same conversion, so both cases share one
    // path.
    return BindingNewManagedStringFromStd(input != nullptr ? input->GetInputString() : std::string());
}

Vector3f Input_get_acceleration()
{
    return Vector3f::zero;
}

AccelerationEventRecord Input_GetAccelerationEvent(int32_t)
{
    // The matching count is 0, so no index can be valid. The raise does not return, which is why
    // no value follows; a loop bounded by the count never gets here.
    RaiseKorvuException("Index out of bounds.");
}

int32_t Input_get_accelerationEventCount()
{
    return 0;
}

TouchRecord Input_GetTouch(int32_t)
{
    // Same rule as for acceleration events: the touch count is 0, so every index raises.
    RaiseKorvuException("Index out of bounds.");
}

int32_t Input_get_touchCount()
{
    return 0;
}

ScriptingBool Input_get_eatKeyPressOnTextFieldFocus()
{
    const InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetEatKeyPressOnTextFieldFocus();
}

void Input_set_eatKeyPressOnTextFieldFocus(ScriptingBool eat)
{
    // With no manager the setting is lost, and the getter above answers false.
    if (InputManager* input = GetInputManagerPtr())
        input->SetEatKeyPressOnTextFieldFocus(eat != 0);
}

ScriptingBool Input_get_multiTouchEnabled()
{
    return false;
}

void Input_set_multiTouchEnabled(ScriptingBool)
{
}

int32_t Input_get_deviceOrientation()
{
    return 0;
}

Quaternionf Input_GetRotation(int32_t)
{
    // All four components are 0, which is not a rotation, unlike the identity returned for the
    // gyroscope's attitude. Code that normalises it would divide by zero length.
    return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
}

Vector3f Input_GetPosition(int32_t)
{
    return Vector3f::zero;
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/InputRegistration.gen.h"
