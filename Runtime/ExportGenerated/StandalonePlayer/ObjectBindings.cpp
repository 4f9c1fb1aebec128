// KorvuEngine.Object: names, liveness and objects kept across level loads.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Misc/Player.h"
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
}

void ExportObjectBindings()
{
    RegisterInternalCall("KorvuEngine.Object::get_name", &Object_get_name);
    RegisterInternalCall("KorvuEngine.Object::set_name", &Object_set_name);
    RegisterInternalCall("KorvuEngine.Object::DontDestroyOnLoad", &Object_DontDestroyOnLoad);
    RegisterInternalCall("KorvuEngine.Object::Internal_IsAlive", &Object_Internal_IsAlive);
}
