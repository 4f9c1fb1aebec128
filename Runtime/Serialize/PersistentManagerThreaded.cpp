// Loading on the background loading thread and the integration of what it read.
//
// The loading thread holds the file-table lock for a whole loading operation and reads each object
// without entering it into the instance-ID map, so no main-thread code can see it half made. The
// object waits in the integration list until the main thread integrates it. The hand-off of an
// entry happens under the integration lock only: the loading thread appends the entry before the
// read and publishes the object, its stored tree and the completed flag in one step after the read
// and the object's loading-thread step; the main thread reads them under the same lock.

#include <algorithm>
#include <chrono>

#include "Runtime/Serialize/LoadBatch.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
typedef Mutex::AutoLock FileTableLock;
typedef Mutex::AutoLock IntegrationLock;

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How often the loading thread looks whether the main thread has emptied the list.
constexpr double kIntegrationPollSeconds = 0.1;
}

void PersistentManager::SetIntegrationClock(double (*clock)())
{
    m_IntegrationClock.store(clock != nullptr ? clock : &MonotonicSeconds);
}

// --- The integration list ---------------------------------------------------------------------

bool PersistentManager::AddIntegrationEntry(InstanceID id)
{
    IntegrationLock lock(m_IntegrationLock);
    if (m_IntegrationIndex.count(id) != 0)
        return false;
    IntegrationEntry entry;
    entry.instanceID = id;
    m_IntegrationIndex.emplace(id, m_IntegrationList.insert(m_IntegrationList.end(), entry));
    return true;
}

void PersistentManager::RemoveIntegrationEntry(IntegrationList::iterator entry)
{
    m_IntegrationIndex.erase(entry->instanceID);
    m_IntegrationList.erase(entry);
}

void PersistentManager::DiscardUnregisteredObject(Object* object)
{
    if (object == nullptr)
        return;
    // Not in the instance-ID map and stored nowhere for it: the ID must not reach the map or the file.
    object->SetIsPersistent(false);
    object->SetInstanceID(0);
    Object::DeleteObject(object);
}

void PersistentManager::ZeroLoadedOrPendingIDs(InstanceID* ids, int count)
{
    {
        IntegrationLock lock(m_IntegrationLock);
        for (int i = 0; i < count; i++)
        {
            if (ids[i] != 0 && m_IntegrationIndex.count(ids[i]) != 0)
                ids[i] = 0;
        }
    }
    LockInstanceIDMap();
    RemoveLoadedInstanceIDs(ids, count);
    UnlockInstanceIDMap();
}

bool PersistentManager::HasObjectsToIntegrate()
{
    IntegrationLock lock(m_IntegrationLock);
    return !m_IntegrationList.empty();
}

bool PersistentManager::IsBeingThreadLoaded(InstanceID id)
{
    IntegrationLock lock(m_IntegrationLock);
    return m_IntegrationIndex.count(id) != 0 || m_IDsBeingLoaded.count(id) != 0;
}

Object* PersistentManager::FindObjectInIntegrationList(InstanceID id)
{
    IntegrationLock lock(m_IntegrationLock);
    auto found = m_IntegrationIndex.find(id);
    return found != m_IntegrationIndex.end() ? found->second->object : nullptr;
}

bool PersistentManager::IsInReservedBlock(InstanceID id) const
{
    return m_Remapper.IsBlockReserved() && id >= m_Remapper.GetBlockFirstID() && id <= m_Remapper.GetBlockLastID();
}

// --- Reading on the loading thread ------------------------------------------------------------

Object* PersistentManager::ReadObjectThreaded(int fileIndex, LocalIdentifierInFile pathID, InstanceID id, bool pushFile)
{
    // An ID listed twice is read once.
    if (!AddIntegrationEntry(id))
        return nullptr;

    SerializedFile* file = m_Files[fileIndex].file.get();
    Object* object = nullptr;
    const TypeTree* storedTree = nullptr;
    bool layoutDiffered = false;
    if (file != nullptr)
    {
        if (pushFile)
            m_ActiveFileStack.push_back(fileIndex);
        ReadObjectResult result = file->ReadObject(pathID, id, kCreateObjectFromLoadingThread, !IsInReservedBlock(id),
                                                   &storedTree, &layoutDiffered, object);
        if (pushFile)
            m_ActiveFileStack.pop_back();
        if (object != nullptr && (result == kReadObjectOutOfRange || result == kReadObjectMissingTypeTree))
        {
            // Its fields hold zeros in place of data: refuse the object rather than hand it out.
            DiscardUnregisteredObject(object);
            object = nullptr;
        }
    }
    if (object != nullptr)
        object->AfterReadOnLoadingThread();

    IntegrationLock lock(m_IntegrationLock);
    auto found = m_IntegrationIndex.find(id);
    if (found == m_IntegrationIndex.end())
    {
        // The entry was dropped meanwhile (the manager is going away): nobody will take the object.
        DiscardUnregisteredObject(object);
        return nullptr;
    }
    IntegrationEntry& entry = *found->second;
    entry.object = object;
    entry.storedTree = object != nullptr ? storedTree : nullptr;
    entry.layoutDiffered = object != nullptr && layoutDiffered;
    entry.completed = true;
    return object;
}

Object* PersistentManager::LoadFromDiskThreaded(InstanceID id)
{
    FileTableLock lock(m_FileTableLock);
    {
        IntegrationLock integration(m_IntegrationLock);
        auto found = m_IntegrationIndex.find(id);
        if (found != m_IntegrationIndex.end())
            return found->second->object;
    }
    // Reading an object that is in memory would make a second object with its ID.
    if (Object* loaded = Object::FindByInstanceIDLocked(id))
        return loaded;

    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
        return nullptr;
    if (GetSerializedFile(identifier.serializedFileIndex) == nullptr)
        return nullptr;
    {
        IntegrationLock integration(m_IntegrationLock);
        m_IDsBeingLoaded.insert(id);
    }
    return ReadObjectThreaded(identifier.serializedFileIndex, identifier.localIdentifierInFile, id, true);
}

void PersistentManager::LoadObjectsThreaded(const InstanceID* ids, int count)
{
    if (ids == nullptr || count <= 0)
        return;
    FileTableLock lock(m_FileTableLock);
    std::vector<InstanceID> pending(ids, ids + count);
    ZeroLoadedOrPendingIDs(pending.data(), count);
    for (InstanceID id : pending)
    {
        if (id == 0)
            continue;
        {
            IntegrationLock integration(m_IntegrationLock);
            if (m_IDsBeingLoaded.count(id) != 0)
                continue;
        }
        SerializedObjectIdentifier identifier;
        if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(id, identifier))
            continue;
        if (GetSerializedFile(identifier.serializedFileIndex) == nullptr)
            continue;
        ReadObjectThreaded(identifier.serializedFileIndex, identifier.localIdentifierInFile, id, true);
    }
    IntegrationLock integration(m_IntegrationLock);
    m_IDsBeingLoaded.clear();
}

int PersistentManager::LoadAllObjectsOfFile(const std::string& pathName, const LocalIdentifierInFile* pathIDs,
                                            InstanceID* instanceIDs, int count, bool reserve)
{
    FileTableLock lock(m_FileTableLock);
    int fileIndex = InsertPathName(pathName, true);
    SerializedFile* file = GetSerializedFile(fileIndex);
    if (file == nullptr)
        return 1;

    std::vector<LocalIdentifierInFile> allPathIDs;
    std::vector<InstanceID> scratchIDs;
    if (count == -1)
    {
        file->GetAllPathIDs(allPathIDs);
        count = int(allPathIDs.size());
        scratchIDs.resize(allPathIDs.size());
        pathIDs = allPathIDs.data();
        instanceIDs = scratchIDs.data();
    }
    if (count < 0 || pathIDs == nullptr || instanceIDs == nullptr)
        count = 0;

    bool reserved = false;
    if (reserve)
    {
        LocalIdentifierInFile highest = 0;
        for (int i = 0; i < count; i++)
            highest = std::max(highest, pathIDs[i]);
        // A refused block (logged by the Remapper) leaves the objects to ordinary IDs.
        reserved = m_Remapper.ReserveBlock(fileIndex, highest);
    }
    for (int i = 0; i < count; i++)
        instanceIDs[i] = m_Remapper.GetOrCreateInstanceID(SerializedObjectIdentifier(fileIndex, pathIDs[i]));
    if (!reserved)
        ZeroLoadedOrPendingIDs(instanceIDs, count);

    m_ActiveFileStack.push_back(fileIndex);
    for (int i = 0; i < count; i++)
    {
        InstanceID id = instanceIDs[i];
        if (id == 0)
            continue;
        {
            IntegrationLock integration(m_IntegrationLock);
            if (m_IDsBeingLoaded.count(id) != 0)
                continue;
        }
        ReadObjectThreaded(fileIndex, pathIDs[i], id, false);
    }
    m_ActiveFileStack.pop_back();
    {
        IntegrationLock integration(m_IntegrationLock);
        m_IDsBeingLoaded.clear();
    }
    if (reserved)
        m_Remapper.ReleaseBlock();
    return 0;
}

void PersistentManager::AllowIntegrationAndWait()
{
    {
        IntegrationLock lock(m_IntegrationLock);
        m_AllowIntegration.store(true);
    }
    for (;;)
    {
        {
            IntegrationLock lock(m_IntegrationLock);
            if (m_IntegrationList.empty())
                break;
        }
        Thread::Sleep(kIntegrationPollSeconds);
    }
    IntegrationLock lock(m_IntegrationLock);
    m_AllowIntegration.store(false);
}

// --- Integration on the main thread -----------------------------------------------------------

void PersistentManager::IntegrateTakenObjectAndUnlock(Object* object)
{
    if (object != nullptr)
        Object::InsertInstanceIDLocked(object);
    m_IntegrationLock.Unlock();
    // After leaving the lock: the repair and after-load code may load further objects.
    if (object != nullptr)
    {
        object->CheckConsistency();
        object->AfterLoad(kAfterLoadThreaded);
    }
}

void PersistentManager::IntegrateLoadedObjectsForTime(double seconds)
{
    if (!m_AllowIntegration.load())
        return;
    // A frame never waits for the loading thread.
    if (!m_IntegrationLock.TryLock())
        return;
    if (m_IntegrationList.empty() || !m_AllowIntegration.load())
    {
        m_IntegrationLock.Unlock();
        return;
    }
    double (*clock)() = m_IntegrationClock.load();
    const double start = clock();
    for (;;)
    {
        IntegrationList::iterator head = m_IntegrationList.begin();
        if (!head->completed)
        {
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            m_IntegrationLock.Unlock();
            return;
        }
        Object* object = head->object;
        RemoveIntegrationEntry(head);
        IntegrateTakenObjectAndUnlock(object);

        if (!m_AllowIntegration.load() || !m_IntegrationLock.TryLock())
            return;
        // Checked after each object: at least one per call, and exactly the budget still goes on.
        if (m_IntegrationList.empty() || clock() - start > seconds)
        {
            m_IntegrationLock.Unlock();
            return;
        }
    }
}

void PersistentManager::IntegrateLoadedObjects()
{
    IntegrationLock lock(m_IntegrationLock);
    LockInstanceIDMap();
    LoadBatch batch;
    batch.Reserve(m_IntegrationList.size());
    for (IntegrationList::iterator entry = m_IntegrationList.begin(); entry != m_IntegrationList.end();)
    {
        // A read still in progress keeps its entry: the loading thread publishes into it later.
        if (!entry->completed)
        {
            ++entry;
            continue;
        }
        if (entry->object != nullptr)
        {
            Object::InsertInstanceIDUnlocked(entry->object);
            batch.Add(entry->object, entry->storedTree, entry->layoutDiffered);
        }
        IntegrationList::iterator next = std::next(entry);
        RemoveIntegrationEntry(entry);
        entry = next;
    }
    UnlockInstanceIDMap();
    batch.RunCheckConsistency();
    batch.RunAfterLoadSorted(kAfterLoadThreaded);
}

Object* PersistentManager::TakeThreadedObject(InstanceID id, bool* inList)
{
    if (inList != nullptr)
        *inList = false;
    m_IntegrationLock.Lock();
    auto found = m_IntegrationIndex.find(id);
    if (found == m_IntegrationIndex.end())
    {
        m_IntegrationLock.Unlock();
        return nullptr;
    }
    if (inList != nullptr)
        *inList = true;
    IntegrationList::iterator entry = found->second;
    if (!entry->completed)
    {
        ErrorString("Internal thread activation error. Activating object that has not been fully thread loaded.");
        m_IntegrationLock.Unlock();
        return nullptr;
    }
    Object* object = entry->object;
    RemoveIntegrationEntry(entry);
    IntegrateTakenObjectAndUnlock(object);
    return object;
}
