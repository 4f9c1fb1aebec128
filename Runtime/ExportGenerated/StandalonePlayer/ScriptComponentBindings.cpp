// KorvuEngine.Component, Behaviour, GameObject and ScriptableObject: the calls scripts use to find,
// add, switch and make components.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
MonoObject* Component_get_gameObject(MonoObject* self)
{
    Component* component = ResolveWrapperOrThrow<Component>(self);
    return GetOrCreateManagedPeer(component->GetGameObjectPtr());
}

mono_bool Behaviour_get_enabled(MonoObject* self)
{
    return ResolveWrapperOrThrow<Behaviour>(self)->GetEnabled();
}

void Behaviour_set_enabled(MonoObject* self, mono_bool enabled)
{
    ResolveWrapperOrThrow<Behaviour>(self)->SetEnabled(enabled != 0);
}

mono_bool GameObject_get_active(MonoObject* self)
{
    return ResolveWrapperOrThrow<GameObject>(self)->IsActive();
}

void GameObject_set_active(MonoObject* self, mono_bool active)
{
    GameObject* gameObject = ResolveWrapperOrThrow<GameObject>(self);
    if (active)
        gameObject->Activate();
    else
        gameObject->Deactivate(0);
}

MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentWithMonoType(*ResolveWrapperOrThrow<GameObject>(self), type);
}

MonoArray* GameObject_GetComponentsInternal(MonoObject* self, MonoReflectionType* type, mono_bool typed)
{
    return GetComponentsWithMonoType(*ResolveWrapperOrThrow<GameObject>(self), type, typed != 0);
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* name)
{
    return GetComponentByClassName(*ResolveWrapperOrThrow<GameObject>(self), ManagedStringToUtf8(name));
}

// A script class that no script asset names gets a script made for it.
MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoReflectionType* type)
{
    GameObject* gameObject = ResolveWrapperOrThrow<GameObject>(self);
    MonoClass* klass = MonoTypeObjectToClass(type);
    if (klass == nullptr)
        ThrowNullReference("The type to add is null");
    std::string error;
    Component* component = nullptr;
    if (IsEngineNonBehaviourClass(klass))
    {
        int classID = Object::ClassIDFromName(ManagedClassName(klass).c_str());
        component = classID != -1 ? AddComponent(*gameObject, classID, nullptr, &error) : nullptr;
        if (classID == -1)
            error = "Can't add component because class " + ManagedClassName(klass) + " doesn't exist!";
    }
    else
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoScript* script = manager != nullptr ? manager->FindScriptForClass(klass) : nullptr;
        if (script == nullptr)
            script = CreateMonoScriptForClass(klass);
        component = AddComponent(*gameObject, ClassID::MonoBehaviour, script, &error);
    }
    if (component == nullptr)
    {
        if (!error.empty())
            ErrorStringObject(error, gameObject->GetInstanceID());
        return nullptr;
    }
    return GetOrCreateManagedPeer(component);
}

MonoObject* ScriptableObject_CreateInstance(MonoString* className)
{
    return CreateScriptableObjectByName(ManagedStringToUtf8(className));
}

MonoObject* ScriptableObject_CreateInstanceFromType(MonoReflectionType* type)
{
    return CreateScriptableObjectFromType(type);
}

void ScriptableObject_Internal_CreateScriptableObject(MonoObject* self)
{
    BindConstructedScriptableObject(self);
}
}

void ExportScriptComponentBindings()
{
    RegisterInternalCall<&Component_get_gameObject>("KorvuEngine.Component::get_gameObject");
    RegisterInternalCall<&Behaviour_get_enabled>("KorvuEngine.Behaviour::get_enabled");
    RegisterInternalCall<&Behaviour_set_enabled>("KorvuEngine.Behaviour::set_enabled");
    RegisterInternalCall<&GameObject_get_active>("KorvuEngine.GameObject::get_active");
    RegisterInternalCall<&GameObject_set_active>("KorvuEngine.GameObject::set_active");
    RegisterInternalCall<&GameObject_GetComponent>("KorvuEngine.GameObject::GetComponent");
    RegisterInternalCall<&GameObject_GetComponentsInternal>("KorvuEngine.GameObject::GetComponentsInternal");
    RegisterInternalCall<&GameObject_GetComponentByName>("KorvuEngine.GameObject::GetComponentByName");
    RegisterInternalCall<&GameObject_Internal_AddComponentWithType>(
        "KorvuEngine.GameObject::Internal_AddComponentWithType");
    RegisterInternalCall<&ScriptableObject_CreateInstance>("KorvuEngine.ScriptableObject::CreateInstance");
    RegisterInternalCall<&ScriptableObject_CreateInstanceFromType>(
        "KorvuEngine.ScriptableObject::CreateInstanceFromType");
    RegisterInternalCall<&ScriptableObject_Internal_CreateScriptableObject>(
        "KorvuEngine.ScriptableObject::Internal_CreateScriptableObject");
}
