// KorvuEngine.Component: the component's game object, its sibling components, activation and tags.
// Everything but gameObject and active works on the game object and needs one.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ComponentBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// The wrapper is resolved first, then the pointer to the game object is checked. Callers get a
// reference and need no null test of their own, and the two failures raise separate errors.
GameObject& ComponentGameObjectOrThrow(MonoObject* self)
{
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    // The raise has to leave the function, because the return below dereferences the pointer.
    if (gameObject == nullptr)
        RaiseKorvuException("The component is not attached to any game object!");
    return *gameObject;
}

// The class ID is a template argument, so each sibling getter below is a one-line instantiation
// and they all share the same attachment check.
template<int ClassIDValue>
MonoObject* Component_GetFixedComponent(MonoObject* self)
{
    // The result of the lookup goes straight to the peer function with no null test here, so a
    // component that is not found is left for that function to handle.
    return GetOrCreateManagedPeer(ComponentGameObjectOrThrow(self).GetComponentOfClass(ClassIDValue));
}
}

MonoObject* Component_get_gameObject(MonoObject* self)
{
    // This reads the pointer directly instead of going through ComponentGameObjectOrThrow, so an
    // unattached component does not raise the "not attached" error here.
    return GetOrCreateManagedPeer(ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr());
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentWithMonoType(ComponentGameObjectOrThrow(self), type);
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    // The last argument is the only difference from Component_GetComponentsWithCorrectReturnType,
    // which passes true.
    return GetComponentsWithMonoType(ComponentGameObjectOrThrow(self), type, false);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsWithMonoType(ComponentGameObjectOrThrow(self), type, true);
}

ScriptingBool Component_get_active(MonoObject* self)
{
    GameObject* gameObject = ResolveWrapperOrThrow<Component>(self)->GetGameObjectPtr();
    // The null test comes first and short-circuits, so a component without a game object reads as
    // inactive instead of raising.
    return gameObject != nullptr && gameObject->IsActive() ? 1 : 0;
}

void Component_set_active(MonoObject* self, ScriptingBool value)
{
    // Unlike the getter, the setter raises for an unattached component, since there is nothing to
    // switch on or off.
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    if (value)
        gameObject.Activate();
    else
        gameObject.Deactivate(0);
}

MonoString* Component_get_tag(MonoObject* self)
{
    // The tag is stored as a number and turned into its name on each read. An empty name means the
    // number has no tag behind it, and the script gets an exception rather than an empty string.
    std::string name = TagToString(ComponentGameObjectOrThrow(self).GetTag());
    if (name.empty())
        RaiseKorvuException("GameObject has undefined tag!");
    return BindingNewManagedStringFromStd(name);
}

void Component_set_tag(MonoObject* self, MonoString* tag)
{
    // The game object is resolved before the tag text is converted, so an unattached component is
    // reported ahead of any problem with the tag.
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    gameObject.SetTag(uint16_t(ManagedTagToNumber(tag)));
}

ScriptingBool Component_CompareTag(MonoObject* self, MonoString* tag)
{
    GameObject& gameObject = ComponentGameObjectOrThrow(self);
    // The text is converted to a tag number and the numbers are compared as int, so the game
    // object's own tag is never turned into a string here.
    return ManagedTagToNumber(tag) == int(gameObject.GetTag()) ? 1 : 0;
}

MonoObject* Component_get_transform(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Transform>(self);
}

MonoObject* Component_get_rigidbody(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Rigidbody>(self);
}

MonoObject* Component_get_camera(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Camera>(self);
}

MonoObject* Component_get_light(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Light>(self);
}

MonoObject* Component_get_animation(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Animation>(self);
}

MonoObject* Component_get_constantForce(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::ConstantForce>(self);
}

MonoObject* Component_get_renderer(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Renderer>(self);
}

MonoObject* Component_get_audio(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::AudioSource>(self);
}

MonoObject* Component_get_guiText(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::GUIText>(self);
}

MonoObject* Component_get_networkView(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::NetworkView>(self);
}

MonoObject* Component_get_guiElement(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::GUIElement>(self);
}

MonoObject* Component_get_guiTexture(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::GUITexture>(self);
}

MonoObject* Component_get_collider(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::Collider>(self);
}

MonoObject* Component_get_hingeJoint(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::HingeJoint>(self);
}

MonoObject* Component_get_particleEmitter(MonoObject* self)
{
    return Component_GetFixedComponent<ClassID::ParticleEmitter>(self);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/ComponentRegistration.gen.h"
