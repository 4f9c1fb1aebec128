// KorvuEngine.GameObject: making game objects and primitives, finding them by tag and path, their
// components, layer, activation and tag.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Export/GameObjectExport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineGameObjectBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/CreatePrimitive.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Gives the native object behind a managed wrapper and is the entry point of the instance bindings
// below. The result is dereferenced without a test, so ResolveWrapperOrThrow has to leave by an
// exception when there is no object. The bindings rely on that and make no null check on self.
GameObject& SelfGameObject(MonoObject* self)
{
    return *ResolveWrapperOrThrow<GameObject>(self);
}

// Shared body of the component properties from GameObject_get_transform to
// GameObject_get_particleEmitter, which differ only in the class ID. The ID is a template
// argument, so each property gets its own instantiation with the constant built in.
template<int ClassIDValue>
MonoObject* GameObject_GetFixedComponent(MonoObject* self)
{
    // The lookup result goes to GetOrCreateManagedPeer without a test, so that function also
    // receives the null of an absent component.
    return GetOrCreateManagedPeer(SelfGameObject(self).GetComponentOfClass(ClassIDValue));
}
}

void GameObject_Internal_CreateGameObject(MonoObject* self, MonoString* name)
{
    // The wrapper already exists when this runs, so the new native object is attached to it
    // instead of being given a fresh peer.
    AttachManagedPeer(self, CreateGameObjectWithTransform(name));
}

void GameObject_PlayAnimation(MonoObject* self, MonoObject* animation)
{
    // Only the check matters here: a wrapper without an object throws before anything is logged.
    SelfGameObject(self);
    DebugStringToFile("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();", 0, __FILE__,
                      __LINE__, kLogModeError);
}

void GameObject_StopAnimation(MonoObject* self)
{
    SelfGameObject(self);
    DebugStringToFile("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();", 0, __FILE__,
                      __LINE__, kLogModeError);
}

MonoObject* GameObject_CreatePrimitive(int32_t type)
{
    return GetOrCreateManagedPeer(CreatePrimitive(type));
}

MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag)
{
    // Script passes tags by name while the native search takes numbers, so the name is converted
    // first.
    return GetOrCreateManagedPeer(FindGameObjectWithTag(uint32_t(ManagedTagToNumber(tag))));
}

MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag)
{
    std::vector<GameObject*> found;
    FindGameObjectsWithTag(uint32_t(ManagedTagToNumber(tag)), found);
    MonoManager* manager = GetMonoManagerPtr();
    // Without a manager there is no class to type the array with, and the function returns null.
    // That differs from a search with no match, which returns an array of length 0.
    MonoClass* elementClass = manager != nullptr ? manager->GetManagedClassOfClassID(ClassID::GameObject) : nullptr;
    if (elementClass == nullptr)
        return nullptr;
    MonoArray* array = NewManagedArray(elementClass, found.size());
    // Each match keeps its position from the native search, and its peer is created here if it has
    // none yet.
    for (size_t i = 0; i < found.size(); ++i)
        SetManagedArrayElement(array, i, GetOrCreateManagedPeer(found[i]));
    return array;
}

MonoObject* GameObject_Find(MonoString* name)
{
    // The converted string is a temporary that lasts only to the end of this statement, so
    // FindFromRoot must not keep the pointer.
    Transform* transform = Transform::FindFromRoot(BindingStringToUtf8(name).c_str());
    // The search works on transforms, so a hit is turned into its game object. A path that matches
    // nothing gives null, not an exception.
    return transform != nullptr ? GetOrCreateManagedPeer(transform->GetGameObjectPtr()) : nullptr;
}

MonoObject* GameObject_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentWithMonoType(SelfGameObject(self), type);
}

MonoObject* GameObject_GetComponentByName(MonoObject* self, MonoString* type)
{
    // Resolving the object in its own statement fixes the order: a bad wrapper throws before the
    // string is converted. C++ leaves the evaluation order of arguments within a single call open.
    GameObject& gameObject = SelfGameObject(self);
    return GetComponentByClassName(gameObject, BindingStringToUtf8(type));
}

ScriptingBool GameObject_get_isStatic(MonoObject* self)
{
    SelfGameObject(self);
    return 0;
}

void GameObject_set_isStatic(MonoObject* self, ScriptingBool value)
{
    SelfGameObject(self);
}

MonoArray* GameObject_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsWithMonoType(SelfGameObject(self), type, false);
}

MonoArray* GameObject_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
    // Same search as GameObject_GetComponents; only the last argument differs.
    return GetComponentsWithMonoType(SelfGameObject(self), type, true);
}

int32_t GameObject_get_layer(MonoObject* self)
{
    return int32_t(SelfGameObject(self).GetLayer());
}

void GameObject_set_layer(MonoObject* self, int32_t value)
{
    // No range check happens here. A negative layer becomes a large unsigned number, -1 turning
    // into 4294967295, and it is left to SetLayer to deal with it.
    SelfGameObject(self).SetLayer(uint32_t(value));
}

ScriptingBool GameObject_get_active(MonoObject* self)
{
    return SelfGameObject(self).IsActive() ? 1 : 0;
}

void GameObject_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject& gameObject = SelfGameObject(self);
    // Any non-zero value activates the object, not just 1.
    if (value)
        gameObject.Activate();
    else
        gameObject.Deactivate(0);
}

MonoString* GameObject_get_tag(MonoObject* self)
{
    std::string name = TagToString(SelfGameObject(self).GetTag());
    // An empty name means the stored number has no tag name. Script gets an exception in that
    // case, never an empty string.
    if (name.empty())
        RaiseKorvuException("GameObject has undefined tag!");
    return BindingNewManagedStringFromStd(name);
}

void GameObject_set_tag(MonoObject* self, MonoString* value)
{
    GameObject& gameObject = SelfGameObject(self);
    // The tag is stored as 16 bits, although ManagedTagToNumber yields a wider number that the
    // find functions pass on as 32 bits.
    gameObject.SetTag(uint16_t(ManagedTagToNumber(value)));
}

ScriptingBool GameObject_CompareTag(MonoObject* self, MonoString* tag)
{
    // Taken before the comparison because the operands of == have no fixed evaluation order; this
    // way the wrapper is checked before the tag name.
    GameObject& gameObject = SelfGameObject(self);
    // Compares numbers, not strings: the name is converted once and set against the stored tag,
    // both as int.
    return ManagedTagToNumber(tag) == int(gameObject.GetTag()) ? 1 : 0;
}

MonoObject* GameObject_AddComponent(MonoObject* self, MonoString* className)
{
    return AddComponentByName(SelfGameObject(self), className);
}

MonoObject* GameObject_Internal_AddComponentWithType(MonoObject* self, MonoReflectionType* componentType)
{
    return AddComponentWithType(SelfGameObject(self), componentType);
}

MonoObject* GameObject_get_transform(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Transform>(self);
}

MonoObject* GameObject_get_rigidbody(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Rigidbody>(self);
}

MonoObject* GameObject_get_camera(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Camera>(self);
}

MonoObject* GameObject_get_light(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Light>(self);
}

MonoObject* GameObject_get_animation(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Animation>(self);
}

MonoObject* GameObject_get_constantForce(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::ConstantForce>(self);
}

MonoObject* GameObject_get_renderer(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Renderer>(self);
}

MonoObject* GameObject_get_audio(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::AudioSource>(self);
}

MonoObject* GameObject_get_guiText(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::GUIText>(self);
}

MonoObject* GameObject_get_networkView(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::NetworkView>(self);
}

MonoObject* GameObject_get_guiElement(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::GUIElement>(self);
}

MonoObject* GameObject_get_guiTexture(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::GUITexture>(self);
}

MonoObject* GameObject_get_collider(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::Collider>(self);
}

MonoObject* GameObject_get_hingeJoint(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::HingeJoint>(self);
}

MonoObject* GameObject_get_particleEmitter(MonoObject* self)
{
    return GameObject_GetFixedComponent<ClassID::ParticleEmitter>(self);
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineGameObjectRegistration.gen.h"
