// Object identity: creation by class ID, the run-time instance-ID counter, the instance-ID map,
// lookups (with loading through the persistent manager), deletion and the managed peer.

#include "Runtime/BaseClasses/BaseObject.h"

#include <google/dense_hash_map>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Holds plain pointers and owns none of the objects; an entry goes away only when the destructor
// erases its ID.
typedef google::dense_hash_map<InstanceID, Object*, InstanceIDHash> InstanceIDMap;

// Made large so that loading a game does not rehash it again and again.
InstanceIDMap MakeInstanceIDMap()
{
    InstanceIDMap map(0x20000);
    map.set_empty_key(-1);
    // The hash map reserves these two keys, so neither may ever be an object's ID. The run-time
    // counter keeps clear of them: it starts at -10 and only goes down.
    map.set_deleted_key(-2);
    return map;
}

InstanceIDMap gInstanceIDMap = MakeInstanceIDMap();
Mutex gObjectCreationLock;
// Lowered by 2 before each use, so the first run-time ID is -12, then -14. Run-time IDs are thus
// negative, which the lookups rely on to tell them from loadable ones.
InstanceID gRunTimeInstanceIDCounter = -10;
bool gDestructionForbidden = false;
ObjectPersistence* gPersistence = nullptr;
ManagedPeerRuntime* gManagedPeerRuntime = nullptr;
}

void SetObjectPersistence(ObjectPersistence* persistence)
{
    gPersistence = persistence;
}

ObjectPersistence* GetObjectPersistence()
{
    return gPersistence;
}

void SetManagedPeerRuntime(ManagedPeerRuntime* runtime)
{
    gManagedPeerRuntime = runtime;
}

Object::Object(MemoryLabel& label, CreationMode)
    : m_MemoryLabel(&label), m_InstanceID(0), m_Flags(0), m_GCHandle(0), m_ManagedPeer(nullptr)
{
}

Object::~Object()
{
    // Callers of deletion hold ObjectCreationLock.
    gInstanceIDMap.erase(m_InstanceID);
    // Frees a strong handle and zeroes it, so the check below frees only a handle that is still
    // left.
    ReleaseManagedPeer();
    // A weak handle left from the unused-asset collection has no bound peer; free it too.
    if (m_GCHandle != 0 && gManagedPeerRuntime != nullptr)
        gManagedPeerRuntime->FreeHandle(m_GCHandle);
    m_GCHandle = 0;
    m_InstanceID = 0;
}

void Object::SetHideFlags(int flags)
{
    // Only the low four bits of the argument survive, and the other flags stay as they were. For
    // example 4 becomes 8 in the flag word, and 0x14 shifts to 0x28, which the mask 0x1E also cuts
    // to 8.
    m_Flags = (m_Flags & ~uint32_t(kHideFlagsMask)) | ((uint32_t(flags) << kHideFlagsShift) & kHideFlagsMask);
}

void Object::SetIsPersistent(bool persistent)
{
    if (persistent)
        m_Flags |= kIsPersistentFlag;
    else
        m_Flags &= ~uint32_t(kIsPersistentFlag);
}

void Object::SetTemporaryMarks(uint32_t marks)
{
    // Marks keep eight bits: 0x101 shifts to 0x2020, the mask 0x1FE0 leaves 0x20, and it reads
    // back as 1.
    m_Flags = (m_Flags & ~uint32_t(kTemporaryMarksMask)) | ((marks << kTemporaryMarksShift) & kTemporaryMarksMask);
}

// --- Creation ---------------------------------------------------------------------------------

Object* Object::CreateByClassID(int classID, InstanceID instanceID, MemoryLabel* label, CreationMode mode)
{
    const ClassRecord* record = GetClassRecord(classID);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    Object* object = record->factory(label != nullptr ? *label : DefaultMemoryLabel(), mode);
    if (object == nullptr)
        return nullptr;

    if (instanceID != 0)
    {
        // A given ID is stored in every mode, but in the loading-thread mode the object gets no
        // map entry here, so lookups miss it until it is integrated.
        object->m_InstanceID = instanceID;
        if (mode == kCreateObjectDefault)
            InsertInstanceIDLocked(object);
        else if (mode == kCreateObjectDefaultNoLock)
            InsertInstanceIDUnlocked(object);
    }
    else if (mode == kCreateObjectDefaultNoLock)
        AssignNewInstanceIDUnlocked(object);
    else
        AssignNewInstanceID(object);
    return object;
}

void Object::AssignNewInstanceIDUnlocked(Object* object)
{
    // The caller holds the lock, which guards the counter as well as the map; two threads stepping
    // it at once could hand out the same ID.
    gRunTimeInstanceIDCounter -= 2;
    object->m_InstanceID = gRunTimeInstanceIDCounter;
    gInstanceIDMap[object->m_InstanceID] = object;
}

void Object::AssignNewInstanceID(Object* object)
{
    gObjectCreationLock.Lock();
    AssignNewInstanceIDUnlocked(object);
    gObjectCreationLock.Unlock();
}

void Object::InsertInstanceIDUnlocked(Object* object)
{
    // An entry already under this ID is replaced, and the object it pointed to is not deleted.
    gInstanceIDMap[object->m_InstanceID] = object;
}

void Object::InsertInstanceIDLocked(Object* object)
{
    gObjectCreationLock.Lock();
    InsertInstanceIDUnlocked(object);
    gObjectCreationLock.Unlock();
}

void ResetRunTimeInstanceIDCounter()
{
    // Only ever moves the counter down, so no ID is handed out twice. From -50 it jumps to -10000
    // and the next ID is -10002; at -10000 or below it stays.
    if (gRunTimeInstanceIDCounter >= -9999)
        gRunTimeInstanceIDCounter = -10000;
}

// --- Lookup -----------------------------------------------------------------------------------

Object* Object::FindByInstanceID(InstanceID id)
{
    auto it = gInstanceIDMap.find(id);
    return it != gInstanceIDMap.end() ? it->second : nullptr;
}

Object* Object::FindByInstanceIDLocked(InstanceID id)
{
    // The lock covers the search only; it does not keep the returned object alive afterwards.
    gObjectCreationLock.Lock();
    Object* object = FindByInstanceID(id);
    gObjectCreationLock.Unlock();
    return object;
}

Object* Object::LoadByInstanceID(InstanceID id)
{
    // Zero means no object and negative IDs belong to run-time objects, so only positive IDs reach
    // the disk.
    if (id <= 0 || gPersistence == nullptr)
        return nullptr;
    return gPersistence->LoadFromDisk(id);
}

Object* Object::FindByInstanceIDThreadSafe(InstanceID id)
{
    // The main thread searches the map without the lock. Other threads lock for the search,
    // release, and only then load through the threaded path.
    if (Thread::IsMainThread())
    {
        if (id == 0)
            return nullptr;
        if (Object* object = FindByInstanceID(id))
            return object;
        // A run-time object that no longer exists is never loaded.
        return id > 0 ? LoadByInstanceID(id) : nullptr;
    }
    if (Object* object = FindByInstanceIDLocked(id))
        return object;
    return gPersistence != nullptr ? gPersistence->LoadFromDiskThreaded(id) : nullptr;
}

namespace
{
// Walks the map in its own order and takes every live object whose class derives from the base.
template<class Take>
int ForEachDerivedObject(int baseClassID, Take take)
{
    int count = 0;
    // The callback must not create or delete objects, because changing the map would invalidate
    // this iteration.
    for (const auto& [id, object] : gInstanceIDMap)
    {
        if (object->IsDerivedFrom(baseClassID))
        {
            count++;
            take(id, object);
        }
    }
    return count;
}
}

int Object::FindAllDerivedObjects(int baseClassID, std::vector<InstanceID>* out)
{
    return ForEachDerivedObject(baseClassID, [out](InstanceID id, Object*) {
        // With a null list the call only counts. Otherwise IDs are appended and earlier contents
        // stay.
        if (out != nullptr)
            out->push_back(id);
    });
}

int Object::FindAllDerivedObjectPointers(int baseClassID, std::vector<Object*>* out)
{
    return ForEachDerivedObject(baseClassID, [out](InstanceID, Object* object) {
        if (out != nullptr)
            out->push_back(object);
    });
}

InstanceID InstanceIDFromFileAndPathID(int fileID, LocalIdentifierInFile pathID)
{
    return gPersistence != nullptr ? gPersistence->LocalIdentifierToInstanceID(fileID, pathID) : 0;
}

void InstanceIDToFileAndPathID(InstanceID id, int& fileID, LocalIdentifierInFile& pathID)
{
    // Cleared first so that both outputs are defined when no persistence is installed.
    fileID = 0;
    pathID = 0;
    if (gPersistence != nullptr)
        gPersistence->InstanceIDToLocalIdentifier(id, fileID, pathID);
}

bool IsInstanceIDAvailable(InstanceID id)
{
    // An object in memory counts as available without asking persistence; nothing is loaded by
    // this check.
    if (Object::FindByInstanceID(id) != nullptr)
        return true;
    return gPersistence != nullptr && gPersistence->IsObjectAvailable(id);
}

void RemoveLoadedInstanceIDs(InstanceID* ids, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Entries are zeroed in place, not removed: if only 5 is loaded, {5, 8} becomes {0, 8}.
        if (gInstanceIDMap.find(ids[i]) != gInstanceIDMap.end())
            ids[i] = 0;
    }
}

void LockInstanceIDMap()
{
    // Until the matching unlock, use the creation, insertion and deletion variants that do not
    // take this lock themselves.
    gObjectCreationLock.Lock();
}

void UnlockInstanceIDMap()
{
    gObjectCreationLock.Unlock();
}

// --- Deletion ---------------------------------------------------------------------------------

void Object::DestroyAndFree(Object* object)
{
    // The label and the start address must both be read before the destructor runs, since the
    // object can no longer be asked afterwards.
    MemoryLabel* label = object->m_MemoryLabel;
    void* memory = dynamic_cast<void*>(object); // start of the most derived object
    object->~Object();
    label->Free(memory);
}

void Object::DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    // The file must no longer map the path ID to this instance ID.
    if (object->IsPersistent() && gPersistence != nullptr)
        gPersistence->ForgetObject(object->m_InstanceID, 1);
    // Taken after ForgetObject, which needs the instance ID that the destructor sets to 0.
    gObjectCreationLock.Lock();
    DestroyAndFree(object);
    gObjectCreationLock.Unlock();
}

void Object::DeleteObjectWithoutLock(Object* object)
{
    // Persistence is not told here, unlike in DeleteObject, so a caller deleting a persistent
    // object must handle that itself.
    if (object != nullptr)
        DestroyAndFree(object);
}

void Object::UnloadObject(InstanceID id)
{
    // Runs even when no object with this ID is in memory.
    if (gPersistence != nullptr)
        gPersistence->ForgetObject(id, 0);
    // Search and destruction share one lock, so no other thread holding it can delete the object
    // in between.
    gObjectCreationLock.Lock();
    if (Object* object = FindByInstanceID(id))
        DestroyAndFree(object);
    gObjectCreationLock.Unlock();
}

void SetImmediateDestructionForbidden(bool forbidden)
{
    // Only records the state; code that destroys immediately has to ask for it.
    gDestructionForbidden = forbidden;
}

bool IsImmediateDestructionForbidden()
{
    return gDestructionForbidden;
}

// --- Managed peer -----------------------------------------------------------------------------

void Object::ReleaseManagedPeer()
{
    // A weak handle has no bound peer, so it passes through here untouched.
    if (m_GCHandle == 0 || m_ManagedPeer == nullptr || gManagedPeerRuntime == nullptr)
        return;
    // Done while the handle still keeps the peer alive.
    gManagedPeerRuntime->ClearCachedNativePointer(m_ManagedPeer);
    gManagedPeerRuntime->FreeHandle(m_GCHandle);
    m_GCHandle = 0;
    m_ManagedPeer = nullptr;
}

void Object::SetManagedPeer(void* peer)
{
    if (peer == nullptr)
    {
        ReleaseManagedPeer();
        return;
    }
    if (gManagedPeerRuntime == nullptr)
    {
        ErrorString("A managed peer can only be bound while the managed runtime is loaded");
        return;
    }
    Assert(m_ManagedPeer == nullptr);
    // The handle is pinned, so the collector neither frees nor moves the peer and the raw pointer
    // stored next stays valid.
    m_GCHandle = gManagedPeerRuntime->NewHandle(peer, true);
    m_ManagedPeer = peer;
}

void Object::MakeManagedPeerWeak()
{
    if (m_GCHandle == 0 || m_ManagedPeer == nullptr || gManagedPeerRuntime == nullptr)
        return; // nothing bound, or already weak
    void* target = gManagedPeerRuntime->GetHandleTarget(m_GCHandle);
    // The weak handle is made before the strong one is released, so the peer cannot be collected
    // in between. Afterwards a nonzero handle with a null peer marks the weak state.
    uint32_t weak = gManagedPeerRuntime->NewWeakHandle(target, true);
    ReleaseManagedPeer();
    m_GCHandle = weak;
}

bool Object::MakeManagedPeerStrong()
{
    if (m_GCHandle == 0 || gManagedPeerRuntime == nullptr)
        return false;
    void* target = gManagedPeerRuntime->GetHandleTarget(m_GCHandle);
    gManagedPeerRuntime->FreeHandle(m_GCHandle);
    // Both fields are cleared before rebinding, as SetManagedPeer asserts that no peer is bound.
    // If the target was collected, the object ends with no handle and the result is false.
    m_GCHandle = 0;
    m_ManagedPeer = nullptr;
    if (target == nullptr)
        return false;
    SetManagedPeer(target);
    return true;
}
