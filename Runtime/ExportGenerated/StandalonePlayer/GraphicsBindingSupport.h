#pragma once
// What the Graphics module's body files share: shader property names from managed strings, engine
// object arguments resolved by class, and the script pass state that Material.SetPass leaves for
// the immediate drawing calls.

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "External/tintwork/Library/ChannelBindings.h"

// A property name handed in by a script, interned. Short ASCII names are narrowed on the stack.
FastPropertyName ManagedStringToPropertyName(MonoString* name);

// An engine-object argument of class T: null when the wrapper is null, dead or of another class.
template<class T>
T* ResolveArgument(MonoObject* wrapper)
{
    return static_cast<T*>(ResolveWrapper(wrapper, T::kClassID));
}

// The instance ID a wrapper names (0 for null), without looking the object up.
inline InstanceID WrapperInstanceIDOrZero(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

// The pass a script set up last with Material.SetPass: the instance ID of its shader and a copy of
// the channels it reads (a copy, so that a shader parsed again cannot leave it pointing at freed
// passes). Valid while the shader still resolves.
struct ScriptPassState
{
    InstanceID shader = 0;
    ChannelAssigns channels;
    bool hasChannels = false;
};
ScriptPassState& GetScriptPassState();
// The channels of the last pass when its shader still exists (loaded when needed), else null.
const ChannelAssigns* GetValidScriptPassChannels();

class MaterialPropertyBlock;
// The native block behind a MaterialPropertyBlock wrapper; null for null or a released block.
MaterialPropertyBlock* GetPropertyBlockOfWrapper(MonoObject* wrapper);

// A new managed array of the managed class of classID holding each object's wrapper (null stays null).
MonoArray* ObjectsToManagedArray(const std::vector<Object*>& objects, int classID);
// A new managed array of plain values of the common class, copied from the buffer.
template<class T>
MonoArray* ValuesToManagedArray(const T* values, size_t count, int commonClass)
{
    return CreateMonoArrayFromBuffer(values, count, RequireCommonClass(commonClass));
}

// Whether scripts may read the screen back (Texture2D.ReadPixels): true at start; the download
// bindings withdraw it once the game used a texture downloaded without permission.
bool GetScreenReadPermission();
void SetScreenReadPermission(bool allowed);
