#pragma once
// Adding components by managed class name or managed type, and making game objects for scripts.
// Main thread; inside internal call bodies.

#include "Runtime/Mono/MonoTypes.h"

class GameObject;

// The new component's wrapper, or null after the logged reason.
MonoObject* AddComponentByName(GameObject& gameObject, MonoString* className);
// A script class without a script asset gets one made for it. Null for a null type (silently) or
// after the logged reason.
MonoObject* AddComponentWithType(GameObject& gameObject, MonoReflectionType* type);
// An active game object with a Transform; a null name gives "New Game Object".
GameObject& CreateGameObjectWithTransform(MonoString* name);
