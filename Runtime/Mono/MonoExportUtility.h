#pragma once
// The object functions of the script API that need the managed type system: finding every object
// of a managed type, components by managed type or class name, comparing managed references,
// built-in resources by type, tag names, and Destroy with its immediate disabling of behaviours.
// Main thread only.

#include <string>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Mono/MonoTypes.h"

class GameObject;

// Which objects FindAllObjectsOfType returns.
enum FindObjectsMode
{
    kFindObjectsIncludingAssets = 0, // every loaded object except hide-flags value 4
    kFindObjectsInScene = 1,         // only scene objects of active game objects
    kFindObjectsAll = 2,             // every loaded object
};

// A new managed array of the type holding the wrappers of every loaded object of that type in
// ascending instance-ID order; null (logged) for an invalid type.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode);
// The managed object of the first component of the game object matching the managed type, or null.
MonoObject* GetComponentWithMonoType(GameObject& gameObject, MonoReflectionType* type);
// Every match in component order; the element type is the requested type when typed, else
// Component. Null for a null type.
MonoArray* GetComponentsWithMonoType(GameObject& gameObject, MonoReflectionType* type, bool typed);
// The first component of an engine class of that name, else the first script component whose
// instance derives from the script class of that name.
MonoObject* GetComponentByClassName(GameObject& gameObject, const std::string& className);
// True when both are dead (null, or bound to no object that exists) or both stand for one object.
bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);
MonoObject* GetBuiltinResourceByType(MonoReflectionType* type, MonoString* path);
// Raises KorvuException for a tag that is not defined; internal call bodies only.
int ManagedTagToNumber(MonoString* tag);
// Disables behaviours at once (delay 0 or less) and queues the destruction after delay seconds.
void ScriptDestroyObject(InstanceID id, float delay);
