/*
 * Implements the object queries and the destroy call that scripts use, translating between managed
 * types and wrappers on one side and native class IDs and objects on the other. A type argument is
 * first resolved to its managed class. Engine classes are then matched by native class ID, while
 * script components need a managed subclass test, since class IDs do not tell one script from
 * another. Matching objects are returned as their wrappers, singly or in a managed array. Apart
 * from wrappers that are created on demand, the queries leave the objects as they are; only the
 * destroy call changes them.
 */
#include "Runtime/Mono/MonoExportUtility.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Temporary wrapper arrays smaller than this live on the stack.
constexpr size_t kStackArrayBytes = 2000;

void ExportError(const std::string& message)
{
    DebugStringToFile(message, 0, "Runtime/Mono/MonoExportUtility", 0, kLogModeError);
}

// Null on either side gives false. With interfaces set, a class also matches an interface that it
// implements.
bool IsSubclass(MonoClass* klass, MonoClass* wanted, bool interfaces = true)
{
    return klass != nullptr && wanted != nullptr && MonoEntryPoints.mono_class_is_subclass_of(klass, wanted, interfaces);
}

MonoClass* InstanceClass(MonoBehaviour& behaviour)
{
    MonoObject* instance = behaviour.GetInstance();
    return instance != nullptr ? MonoEntryPoints.mono_object_get_class(instance) : nullptr;
}

// Decides whether an object counts as present in the scene. Persistent objects never do, game
// objects and components must be active, and objects of other kinds pass. The class tests come
// before the casts that rely on them.
bool PassesSceneTest(Object& object)
{
    if (object.IsPersistent())
        return false;
    if (object.IsDerivedFrom(ClassID::GameObject))
        return static_cast<GameObject&>(object).IsActive();
    if (!object.IsDerivedFrom(ClassID::Component))
        return true;
    // A MonoBehaviour is natively a component, so scriptable objects have to be let through before
    // the activity test for components below.
    if (object.IsDerivedFrom(ClassID::MonoBehaviour) &&
        static_cast<MonoBehaviour&>(object).GetScriptType() == kScriptTypeScriptableObject)
        return true;
    return static_cast<Component&>(object).IsActive();
}

// Calls take(component) for every component matching the type, in order, until it answers false.
template<class Take>
void ForEachMatchingComponent(GameObject& gameObject, MonoClass* klass, Take take)
{
    // For these classes the managed name is looked up as a native class name, and components are
    // compared by class ID, so derived native classes match too. A name without a native class
    // matches nothing.
    if (IsEngineNonBehaviourClass(klass))
    {
        int classID = Object::ClassIDFromName(ManagedClassName(klass).c_str());
        if (classID == -1)
            return;
        for (int i = 0; i < gameObject.GetComponentCount(); i++)
        {
            if (!Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), classID))
                continue;
            Component* component = gameObject.GetComponentAtIndex(i);
            // The wrapper is fetched, and created if need be, before take runs, so even a callback
            // that ignores it causes that work.
            if (component != nullptr && !take(*component, GetOrCreateManagedPeer(component)))
                return;
        }
        return;
    }
    // Other types are searched among script components only, by the class of their script. A
    // component whose instance was not built therefore still matches and passes a null object to
    // take.
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), ClassID::MonoBehaviour))
            continue;
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
        if (behaviour != nullptr && IsSubclass(behaviour->GetScriptClass(), klass) &&
            !take(*behaviour, behaviour->GetInstance()))
            return;
    }
}

// The class ID is tested before the component is fetched, which makes the cast to Behaviour valid.
void DisableBehavioursOf(GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), ClassID::Behaviour))
            continue;
        if (Component* component = gameObject.GetComponentAtIndex(i))
            static_cast<Behaviour*>(component)->SetEnabled(false);
    }
}
}

// Collects candidates by native class ID, filters them by mode and managed class, and copies the
// remaining wrappers into an array of the requested type. An unresolved type or one without an
// engine class logs an error and gives null; a search that finds nothing still asks for an array
// of length 0.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, FindObjectsMode mode)
{
    MonoClass* klass = MonoTypeObjectToClass(type);
    if (klass == nullptr)
    {
        ExportError("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    int classID = GetEngineClassIDOfManagedClass(klass);
    if (classID == -1)
    {
        ExportError("FindAllObjectsOfType: The type has to be derived from KorvuEngine.Object. Type is " +
                    ManagedClassName(klass) + ".");
        return nullptr;
    }
    std::vector<InstanceID> ids;
    Object::FindAllDerivedObjects(classID, &ids);
    // Sorting makes the result ascend by instance ID, independent of the order of the native
    // search.
    std::sort(ids.begin(), ids.end());

    const size_t bytes = ids.size() * sizeof(MonoObject*);
    MonoObject* stackBuffer[kStackArrayBytes / sizeof(MonoObject*)];
    std::unique_ptr<MonoObject*[]> heapBuffer;
    MonoObject** taken = stackBuffer;
    // With 8-byte pointers the stack buffer holds 250 entries: 249 IDs need 1992 bytes and use it,
    // while 250 IDs need 2000 and go to the heap. Either buffer has room for every ID, so the
    // filters below can only leave slots unused.
    if (bytes >= kStackArrayBytes)
    {
        heapBuffer.reset(new MonoObject*[ids.size()]);
        taken = heapBuffer.get();
    }
    size_t count = 0;
    for (InstanceID id : ids)
    {
        Object* object = Object::FindByInstanceIDThreadSafe(id);
        // The search returned IDs, not pointers, so an ID that no longer resolves is skipped.
        if (object == nullptr)
            continue;
        // Objects carrying the don't-save flag appear only in mode kFindObjectsAll; the other
        // modes drop them, and kFindObjectsInScene goes on to the scene test.
        if ((object->GetHideFlags() & Object::kDontSaveHideFlag) != 0 && mode != kFindObjectsAll)
            continue;
        if (mode == kFindObjectsInScene && !PassesSceneTest(*object))
            continue;
        MonoObject* wrapper = GetOrCreateManagedPeer(object);
        if (wrapper == nullptr)
            continue;
        // The class ID search cannot separate one script class from another, so script objects are
        // checked again by the class of their wrapper.
        if (object->IsDerivedFrom(ClassID::MonoBehaviour) &&
            !IsSubclass(MonoEntryPoints.mono_object_get_class(wrapper), klass))
            continue;
        taken[count++] = wrapper;
    }
    // The wrappers stay reachable: the engine holds each one by a handle.
    MonoArray* array = NewManagedArray(klass, count);
    // When no array could be created, the loop is skipped and null is returned.
    for (size_t i = 0; i < count && array != nullptr; i++)
        SetManagedArrayElement(array, i, taken[i]);
    return array;
}

// Returning false from the callback ends the walk at the first match in component order. The
// result is null when nothing matches, and also when that first match is a script without an
// instance.
MonoObject* GetComponentWithMonoType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = MonoTypeObjectToClass(type);
    if (klass == nullptr)
        return nullptr;
    MonoObject* found = nullptr;
    ForEachMatchingComponent(gameObject, klass, [&](Component&, MonoObject* managed) {
        found = managed;
        return false;
    });
    return found;
}

// Returns every match in component order; an unresolved type gives null instead of an array.
MonoArray* GetComponentsWithMonoType(GameObject& gameObject, MonoReflectionType* type, bool typed)
{
    MonoClass* klass = MonoTypeObjectToClass(type);
    if (klass == nullptr)
        return nullptr;
    std::vector<MonoObject*> found;
    ForEachMatchingComponent(gameObject, klass, [&](Component& component, MonoObject*) {
        // Script components give their instance (null when it was not built), as their wrapper.
        found.push_back(GetOrCreateManagedPeer(&component));
        return true;
    });
    MonoManager* manager = GetMonoManagerPtr();
    // The typed form makes an array of the requested class, the untyped one an array of the
    // general component class, which only the manager can supply.
    MonoClass* elementClass =
        typed ? klass : (manager != nullptr ? manager->GetManagedClassOfClassID(ClassID::Component) : nullptr);
    MonoArray* array = NewManagedArray(elementClass, found.size());
    for (size_t i = 0; i < found.size() && array != nullptr; i++)
        SetManagedArrayElement(array, i, found[i]);
    return array;
}

// Native component names take precedence over script names. Once the name is a native component
// class, the answer is final: if the object has no such component the result is null and scripts
// are not tried.
MonoObject* GetComponentByClassName(GameObject& gameObject, const std::string& className)
{
    int classID = Object::ClassIDFromName(className.c_str());
    if (classID != -1 && Object::IsClassDerivedFrom(classID, ClassID::Component))
    {
        Component* component = gameObject.GetComponentOfClass(classID);
        return component != nullptr ? GetOrCreateManagedPeer(component) : nullptr;
    }
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClassName(className) : nullptr;
    if (script == nullptr || script->GetClass() == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), ClassID::MonoBehaviour))
            continue;
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
        // Matches by the class of the live instance, so a component without one is passed over and
        // the search continues, unlike in ForEachMatchingComponent.
        if (behaviour != nullptr && behaviour->GetInstance() != nullptr &&
            IsSubclass(InstanceClass(*behaviour), script->GetClass()))
            return behaviour->GetInstance();
    }
    return nullptr;
}

// Equality as scripts see it, where a wrapper whose native object is gone equals null. Two dead
// sides are equal, a dead and a live one are not, and two live ones are equal when their instance
// IDs agree, even if the wrappers differ.
bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    auto dead = [](MonoObject* wrapper) {
        if (wrapper == nullptr)
            return true;
        // A cached native pointer settles the question without a lookup. A wrapper without one may
        // still stand for a live object, so its ID is tried next; ID 0 refers to none.
        if (GetWrapperCachedPtr(wrapper) != nullptr)
            return false;
        InstanceID id = GetWrapperInstanceID(wrapper);
        return id == 0 || Object::FindByInstanceIDThreadSafe(id) == nullptr;
    };
    bool lhsDead = dead(lhs);
    bool rhsDead = dead(rhs);
    if (lhsDead || rhsDead)
        return lhsDead && rhsDead;
    return GetWrapperInstanceID(lhs) == GetWrapperInstanceID(rhs);
}

MonoObject* GetBuiltinResourceByType(MonoReflectionType* type, MonoString* path)
{
    MonoClass* klass = MonoTypeObjectToClass(type);
    int classID = klass != nullptr ? GetEngineClassIDOfManagedClass(klass) : -1;
    if (classID == -1)
        return nullptr;
    Object* resource = GetBuiltinResourceManager().GetResource(classID, ManagedStringToUtf8(path));
    MonoObject* wrapper = GetOrCreateManagedPeer(resource);
    // Checks that the wrapper really is of the requested class, because the lookup used only the
    // native class ID. Interfaces do not count here.
    if (wrapper == nullptr || !IsSubclass(MonoEntryPoints.mono_object_get_class(wrapper), klass, false))
        return nullptr;
    return wrapper;
}

// StringToTag answers -1 for an undefined tag, which is raised as an exception naming the tag.
int ManagedTagToNumber(MonoString* tag)
{
    std::string name = ManagedStringToUtf8(tag);
    int number = StringToTag(name);
    if (number == -1)
        RaiseKorvuException("Tag: %s is not defined!", name.c_str());
    return number;
}

// Outside a running simulation the call only logs an error and destroys nothing. An ID of 0 or one
// that no longer resolves is ignored silently.
void ScriptDestroyObject(InstanceID id, float delay)
{
    if (!IsSimulationRunning())
    {
        DebugStringToFile("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice "
                          "if you really want to destroy something in edit mode. Since this will destroy objects "
                          "permanently.",
                          0, "Runtime/Scripting/ScriptingUtility", 0, kLogModeError);
        return;
    }
    Object* object = id != 0 ? Object::FindByInstanceIDThreadSafe(id) : nullptr;
    if (object == nullptr)
        return;
    // Only immediate destruction disables behaviours here; with a delay of 2.0, for example, the
    // object is handed on with its behaviours still enabled. For a game object this covers its own
    // behaviours and those of its direct children.
    if (delay <= 0.0f)
    {
        // Their callbacks stop at once, before the destruction itself runs.
        if (object->IsDerivedFrom(ClassID::Behaviour))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        else if (object->IsDerivedFrom(ClassID::GameObject))
        {
            GameObject& gameObject = *static_cast<GameObject*>(object);
            DisableBehavioursOf(gameObject);
            if (Transform* transform = gameObject.GetComponent<Transform>())
            {
                for (int i = 0; i < transform->GetChildrenCount(); i++)
                {
                    Transform* child = transform->GetChild(i);
                    if (GameObject* childObject = child != nullptr ? child->GetGameObjectPtr() : nullptr)
                        DisableBehavioursOf(*childObject);
                }
            }
        }
    }
    DestroyObjectDelayed(object, delay);
}
