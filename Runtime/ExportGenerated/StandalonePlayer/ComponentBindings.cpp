// KorvuEngine.Component: the component's game object, its sibling components, activation and tags.
// Everything but gameObject and active works on the game object and needs one.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
GameObject& ComponentGameObjectOrThrow(MonoObject* self)
{
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseKorvuException("The component is not attached to any game object!");
    return *gameObject;
}

template<int ClassIDValue>
MonoObject* Component_GetFixedComponent(MonoObject* self)
{
    return GetOrCreateManagedPeer(ComponentGameObjectOrThrow(self).GetComponentOfClass(ClassIDValue));
}
}

MonoObject* Component_get_gameObject(MonoObject* self)
{
    return GetOrCreateManagedPeer(ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr());
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentWithMonoType(ComponentGameObjectOrThrow(self), type);
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsWithMonoType(ComponentGameObjectOrThrow(self), type, false);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsWithMonoType(ComponentGameObjectOrThrow(self), type, true);
}

ScriptingBool Component_get_active(MonoObject* self)
{
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive() ? 1 : 0;
}

void Component_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    if (value)
        gameObject.Activate();
    else
        gameObject.Deactivate(0);
}

MonoString* Component_get_tag(MonoObject* self)
{
    std::string name = TagToString(ComponentGameObjectOrThrow(self).GetTag());
    if (name.empty())
        RaiseKorvuException("GameObject has undefined tag!");
    return BindingNewManagedStringFromStd(name);
}

void Component_set_tag(MonoObject* self, MonoString* tag)
{
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    gameObject.SetTag(uint16_t(ManagedTagToNumber(tag)));
}

ScriptingBool Component_CompareTag(MonoObject* self, MonoString* tag)
{
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    return ManagedTagToNumber(tag) == int(gameObject.GetTag()) ? 1 : 0;
}

void ExportComponentBindings()
{
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Transform>>("KorvuEngine.Component::get_transform");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Rigidbody>>("KorvuEngine.Component::get_rigidbody");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Camera>>("KorvuEngine.Component::get_camera");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Light>>("KorvuEngine.Component::get_light");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Animation>>("KorvuEngine.Component::get_animation");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::ConstantForce>>(
        "KorvuEngine.Component::get_constantForce");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Renderer>>("KorvuEngine.Component::get_renderer");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::AudioSource>>("KorvuEngine.Component::get_audio");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::GUIText>>("KorvuEngine.Component::get_guiText");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::NetworkView>>("KorvuEngine.Component::get_networkView");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::GUIElement>>("KorvuEngine.Component::get_guiElement");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::GUITexture>>("KorvuEngine.Component::get_guiTexture");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::Collider>>("KorvuEngine.Component::get_collider");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::HingeJoint>>("KorvuEngine.Component::get_hingeJoint");
    RegisterInternalCall<&Component_GetFixedComponent<ClassID::ParticleEmitter>>(
        "KorvuEngine.Component::get_particleEmitter");
    RegisterInternalCall<&Component_get_gameObject>("KorvuEngine.Component::get_gameObject");
    RegisterInternalCall<&Component_GetComponent>("KorvuEngine.Component::GetComponent");
    RegisterInternalCall<&Component_GetComponents>("KorvuEngine.Component::GetComponents");
    RegisterInternalCall<&Component_GetComponentsWithCorrectReturnType>(
        "KorvuEngine.Component::GetComponentsWithCorrectReturnType");
    RegisterInternalCall<&Component_get_active>("KorvuEngine.Component::get_active");
    RegisterInternalCall<&Component_set_active>("KorvuEngine.Component::set_active");
    RegisterInternalCall<&Component_get_tag>("KorvuEngine.Component::get_tag");
    RegisterInternalCall<&Component_set_tag>("KorvuEngine.Component::set_tag");
    RegisterInternalCall<&Component_CompareTag>("KorvuEngine.Component::CompareTag");
}
