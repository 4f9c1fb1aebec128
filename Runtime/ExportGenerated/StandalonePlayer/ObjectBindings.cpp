// KorvuEngine.Object: names, liveness and objects kept across level loads.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// A dead or null wrapper raises System.NullReferenceException before anything else is made.
MonoString* Object_get_name(MonoObject* self)
{
    Object* object = ResolveWrapperOrThrow(self, ClassID::Object);
    return NewManagedString(object->GetName());
}

void Object_set_name(MonoObject* self, MonoString* name)
{
    Object* object = ResolveWrapperOrThrow(self, ClassID::Object);
    object->SetName(ManagedStringToUtf8(name).c_str());
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
    DontDestroyOnLoad(ResolveWrapper(target, ClassID::Object));
}

mono_bool Object_Internal_IsAlive(MonoObject* self)
{
    return ResolveWrapper(self, ClassID::Object) != nullptr;
}

mono_bool Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    return CompareBaseObjects(lhs, rhs);
}

void Object_Destroy(MonoObject* target, float delay)
{
    ScriptDestroyObject(GetWrapperInstanceID(target), delay);
}

void Object_DestroyImmediate(MonoObject* target)
{
    DestroyObjectImmediately(ResolveWrapper(target, ClassID::Object));
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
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
}

void ExportObjectBindings()
{
    RegisterInternalCall<&Object_get_name>("KorvuEngine.Object::get_name");
    RegisterInternalCall<&Object_set_name>("KorvuEngine.Object::set_name");
    RegisterInternalCall<&Object_DontDestroyOnLoad>("KorvuEngine.Object::DontDestroyOnLoad");
    RegisterInternalCall<&Object_Internal_IsAlive>("KorvuEngine.Object::Internal_IsAlive");
    RegisterInternalCall<&Object_CompareBaseObjects>("KorvuEngine.Object::CompareBaseObjects");
    RegisterInternalCall<&Object_Destroy>("KorvuEngine.Object::Destroy");
    RegisterInternalCall<&Object_DestroyImmediate>("KorvuEngine.Object::DestroyImmediate");
    RegisterInternalCall<&Object_FindObjectsOfType>("KorvuEngine.Object::FindObjectsOfType");
    RegisterInternalCall<&Object_FindObjectsOfTypeIncludingAssets>(
        "KorvuEngine.Object::FindObjectsOfTypeIncludingAssets");
    RegisterInternalCall<&Resources_FindObjectsOfTypeAll>("KorvuEngine.Resources::FindObjectsOfTypeAll");
    RegisterInternalCall<&Resources_GetBuiltinResource>("KorvuEngine.Resources::GetBuiltinResource");
}
