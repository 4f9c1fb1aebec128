// The unused-asset collection in four steps: roots, marking and traversal, managed references,
// deletion. Marking uses the temporary mark bits of the flag word, which mean nothing outside a
// collection and are cleared at its start.

#include "Runtime/Misc/GarbageCollectSharedAssets.h"

#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Temporary marks (flag bits 0x20, 0x40, 0x80).
enum : uint32_t
{
    kMarked = 1 << 0,             // reached: waiting for or past traversal
    kDone = 1 << 1,               // reached and its references followed (or not to be followed)
    kLostScriptInstance = 1 << 2, // a script component whose managed instance did not survive
};

// The option word transfer functions see during the reference walk.
constexpr uint32_t kMarkTransferOptions = 0x2002000;

inline bool HasMarks(const Object& object, uint32_t marks)
{
    return (object.GetTemporaryMarks() & marks) != 0;
}

inline void AddMarks(Object& object, uint32_t marks)
{
    object.SetTemporaryMarks(object.GetTemporaryMarks() | marks);
}

inline bool IsKeptAlive(const Object& object)
{
    return (object.GetHideFlags() & Object::kDontSaveHideFlag) != 0;
}

inline bool IsScriptComponent(const Object& object)
{
    return object.IsDerivedFrom(ClassID::MonoBehaviour);
}

// The game object of a script component, loaded when needed.
GameObject* GetScriptGameObject(Object& script)
{
    Component* component = dynamic_cast<Component*>(&script);
    return component != nullptr ? component->GetGameObjectPtr() : nullptr;
}

// Marks the list's objects, then follows references until the stack is empty. In root mode a
// scene game object is kept with all its components (loaded when needed) without following its
// own references; its transform is kept without following the hierarchy, since every scene game
// object is a root of its own.
void MarkAndTraverse(const std::vector<Object*>& list, bool rootMode, GarbageCollectStack& stack,
                     ReferenceRemapTransfer& transfer)
{
    for (Object* object : list)
    {
        if (rootMode && object->IsDerivedFrom(ClassID::GameObject) && !object->IsPersistent())
        {
            AddMarks(*object, kMarked | kDone);
            GameObject& gameObject = static_cast<GameObject&>(*object);
            for (int i = 0; i < gameObject.GetComponentCount(); i++)
            {
                Component* component = gameObject.GetComponentAtIndex(i);
                if (component == nullptr || HasMarks(*component, kMarked))
                    continue;
                if (component->IsDerivedFrom(ClassID::Transform))
                    AddMarks(*component, kMarked | kDone);
                else
                    GarbageCollectMarkObject(*component, stack);
            }
        }
        else if (!HasMarks(*object, kMarked))
            GarbageCollectMarkObject(*object, stack);
    }

    while (!stack.empty())
    {
        Object* object = stack.back();
        stack.resize_uninitialized(stack.size() - 1);
        object->VirtualTransfer(transfer);
        AddMarks(*object, kMarked | kDone);
    }
}

// Takes the file-table lock before the object-creation lock, the order the loading code uses, so
// that re-reading scripts and closing files under the object-creation lock cannot deadlock with
// a load on another thread.
class DeletionLock
{
public:
    DeletionLock() : m_Persistent(GetPersistentManagerPtr())
    {
        if (m_Persistent != nullptr)
            m_Persistent->Lock();
        LockInstanceIDMap();
    }
    ~DeletionLock()
    {
        UnlockInstanceIDMap();
        if (m_Persistent != nullptr)
            m_Persistent->Unlock();
    }
    DeletionLock(const DeletionLock&) = delete;
    DeletionLock& operator=(const DeletionLock&) = delete;

    PersistentManager* GetPersistentManager() const { return m_Persistent; }

private:
    PersistentManager* m_Persistent;
};
}

void GarbageCollectMarkObject(Object& object, GarbageCollectStack& stack)
{
    if (object.SkipReferencesInAssetGC())
    {
        AddMarks(object, kMarked | kDone);
        return;
    }
    AddMarks(object, kMarked);
    stack.push_back(&object);
}

InstanceID GarbageCollectMarkFunctor::Remap(InstanceID id, int32_t)
{
    if (id == 0)
        return id;
    Object* object = Object::FindByInstanceID(id);
    if (object != nullptr && !HasMarks(*object, kMarked))
        GarbageCollectMarkObject(*object, m_Stack);
    return id;
}

void DeleteGameObjectAndComponents(GameObject& gameObject)
{
    // The IDs are taken before anything is deleted and each is looked up (never loaded) when its
    // turn comes: an entry naming an object that is not loaded is skipped, and a component listed
    // twice is deleted once.
    const InstanceID gameObjectID = gameObject.GetInstanceID();
    const GameObject::Container& components = gameObject.GetComponentContainer();
    dynamic_array<InstanceID> ids;
    ids.reserve(components.size());
    for (size_t i = 0; i < components.size(); i++)
    {
        const InstanceID id = components[i].second.GetInstanceID();
        if (id != 0 && id != gameObjectID)
            ids.push_back(id);
    }
    for (InstanceID id : ids)
        Object::DeleteObjectWithoutLock(Object::FindByInstanceID(id));
    Object::DeleteObjectWithoutLock(&gameObject);
}

void UnloadUnusedAssets(bool managedReferencesAreRoots)
{
    // 1. Roots.
    std::vector<Object*> loaded;
    const int countBefore = Object::FindAllDerivedObjectPointers(ClassID::Object, &loaded);

    std::vector<Object*> roots;
    std::vector<InstanceID> gameObjects;
    std::vector<InstanceID> withManagedPeer;
    for (Object* object : loaded)
    {
        object->SetTemporaryMarks(0);
        if (object->GetManagedPeer() != nullptr)
            withManagedPeer.push_back(object->GetInstanceID());
        if (object->IsDerivedFrom(ClassID::GameObject))
        {
            gameObjects.push_back(object->GetInstanceID());
            if (!object->IsPersistent() || IsKeptAlive(*object))
                roots.push_back(object);
        }
        else if (object->IsDerivedFrom(ClassID::AssetBundle) || IsKeptAlive(*object))
            roots.push_back(object);
    }
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        if (GameManager* manager = GetManagerBySlot(slot))
            roots.push_back(manager);
    }

    // 2 and 3. Marking from the roots, then from the managed wrappers that survive a full managed
    // collection while every wrapper not already needed is held only weakly.
    GarbageCollectStack stack;
    GarbageCollectMarkFunctor functor(stack);
    ReferenceRemapTransfer transfer(functor, kMarkTransferOptions, false);
    MarkAndTraverse(roots, true, stack, transfer);

    for (InstanceID id : withManagedPeer)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object != nullptr && !(IsScriptComponent(*object) && HasMarks(*object, kDone)))
            object->MakeManagedPeerWeak();
    }

    GetEngineServices().scripting->CollectGarbage();

    // Looked up again: nothing may be assumed about what ran during the managed collection.
    for (InstanceID id : withManagedPeer)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr)
            continue;
        const bool isScript = IsScriptComponent(*object);
        if (isScript && HasMarks(*object, kDone))
            continue;
        const bool alive = object->MakeManagedPeerStrong();
        if (alive && managedReferencesAreRoots && !HasMarks(*object, kMarked))
            GarbageCollectMarkObject(*object, stack);
        if (isScript && object->GetManagedPeer() == nullptr)
            AddMarks(*object, kLostScriptInstance);
    }
    MarkAndTraverse({}, false, stack, transfer);

    // 4. Deletion.
    DeletionLock lock;

    for (InstanceID id : gameObjects)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object != nullptr && !HasMarks(*object, kDone))
            DeleteGameObjectAndComponents(static_cast<GameObject&>(*object));
    }

    std::vector<InstanceID> orphanScripts;
    std::vector<InstanceID> scriptsToReload;
    std::vector<InstanceID> unreached;
    loaded.clear();
    Object::FindAllDerivedObjectPointers(ClassID::Object, &loaded);
    for (Object* object : loaded)
    {
        const InstanceID id = object->GetInstanceID();
        if (IsScriptComponent(*object))
        {
            GameObject* gameObject = GetScriptGameObject(*object);
            if (gameObject == nullptr && !HasMarks(*object, kDone))
            {
                orphanScripts.push_back(id);
                continue;
            }
            if (HasMarks(*object, kLostScriptInstance))
            {
                if (gameObject != nullptr)
                    GetEngineServices().scripting->RecreateScriptInstance(*object);
                scriptsToReload.push_back(id);
                continue;
            }
        }
        if (HasMarks(*object, kDone))
            continue;
        if (object->IsDerivedFrom(ClassID::GameObject))
            ErrorStringObject("Marking game object for unloading BUG", id);
        else
            unreached.push_back(id);
    }

    for (InstanceID id : orphanScripts)
    {
        Object* script = Object::FindByInstanceID(id);
        if (script != nullptr && GetEngineServices().scripting->CanUnloadOrphanScript(*script))
            Object::DeleteObjectWithoutLock(script);
    }

    for (InstanceID id : scriptsToReload)
    {
        Object* script = ResolveInstanceID(id);
        if (script == nullptr)
            continue;
        if (GetScriptGameObject(*script) == nullptr)
            Object::DeleteObjectWithoutLock(script);
        else if (lock.GetPersistentManager() != nullptr)
            lock.GetPersistentManager()->ReloadFromDisk(script);
    }

    for (InstanceID id : unreached)
    {
        Object* object = Object::FindByInstanceID(id);
        if (object != nullptr && !HasMarks(*object, kDone) && !IsKeptAlive(*object))
            Object::DeleteObjectWithoutLock(object);
    }

    const int countNow = Object::FindAllDerivedObjects(ClassID::Object, nullptr);
    PrintLog("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", countBefore - countNow,
             countNow);

    if (lock.GetPersistentManager() != nullptr)
        lock.GetPersistentManager()->CloseFilesExceptStreams();
}
