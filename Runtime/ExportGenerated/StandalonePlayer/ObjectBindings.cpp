// KorvuEngine.Object: identity and equality, names and hide flags, copies, destruction, objects kept
// across level loads and finding objects by type.

#include "Runtime/ExportGenerated/StandalonePlayer/ObjectBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.gen.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"

MonoString* Object_get_name(MonoObject* self)
{
    Object* object = ResolveWrapperOrThrow(self, ClassID::Object);
    return BindingNewManagedString(object->GetName());
}

void Object_set_name(MonoObject* self, MonoString* value)
{
    Object* object = ResolveWrapperOrThrow(self, ClassID::Object);
    object->SetName(BindingStringToUtf8(value).c_str());
}

int32_t Object_get_hideFlags(MonoObject* self)
{
    return ResolveWrapperOrThrow(self, ClassID::Object)->GetHideFlags();
}

void Object_set_hideFlags(MonoObject* self, int32_t value)
{
    ResolveWrapperOrThrow(self, ClassID::Object)->SetHideFlags(value);
}

// Never raises: a null or dead object is "null".
MonoString* Object_ToString(MonoObject* obj)
{
    return BindingNewManagedStringFromStd(ObjectToString(ResolveWrapper(obj, ClassID::Object)));
}

// The copy of the object (with its hierarchy), named with "(Clone)".
MonoObject* Object_Internal_CloneSingle(MonoObject* data)
{
    Object* source = ResolveWrapperOrThrow(data, ClassID::Object);
    return GetOrCreateManagedPeer(InstantiateObject(source));
}

MonoObject* Object_INTERNAL_CALL_Internal_InstantiateSingle(MonoObject* data, Vector3f* pos, Quaternionf* rot)
{
    Object* source = ResolveWrapperOrThrow(data, ClassID::Object);
    ClonePairTable pairs;
    Object* clone = InstantiateObjectAt(source, *pos, *rot, pairs);
    AwakeClonedObjects(pairs);
    return GetOrCreateManagedPeer(clone);
}

// A null or dead object is not kept (nor is a null entry added for it).
void Object_DontDestroyOnLoad(MonoObject* target)
{
    if (Object* object = ResolveWrapper(target, ClassID::Object))
        DontDestroyOnLoad(object);
}

ScriptingBool Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    return CompareBaseObjects(lhs, rhs) ? 1 : 0;
}

void Object_Destroy(MonoObject* obj, float t)
{
    ScriptDestroyObject(GetWrapperInstanceID(obj), t);
}

void Object_DestroyObject(MonoObject* obj, float t)
{
    ScriptDestroyObject(GetWrapperInstanceID(obj), t);
}

void Object_DestroyImmediate(MonoObject* obj, ScriptingBool allowDestroyingAssets)
{
    DestroyObjectImmediately(ResolveWrapper(obj, ClassID::Object));
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindObjectsInScene);
}

MonoArray* Object_FindSceneObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindObjectsInScene);
}

MonoArray* Object_FindObjectsOfTypeIncludingAssets(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindObjectsIncludingAssets);
}

MonoArray* Resources_FindObjectsOfTypeAll(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindObjectsAll);
}

MonoObject* Resources_GetBuiltinResource(MonoReflectionType* type, MonoString* path)
{
    return GetBuiltinResourceByType(type, path);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/ObjectRegistration.gen.h"
