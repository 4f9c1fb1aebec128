/*
 * Sorts objects into lists by class and later runs over them list by list, so the order of the
 * List enum is the order of the calls. Add stores instance IDs instead of pointers; each pass
 * looks its objects up again, so one destroyed in between is not reached through a stale pointer.
 * The items stay in the lists after a pass, which lets the consistency pass and the after-load
 * pass work on the same batch.
 */
#include "Runtime/Serialize/LoadBatch.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"

void CallAfterLoadForInstanceIDs(const LoadBatchItem* items, size_t count, int mode)
{
    for (size_t i = 0; i < count; i++)
    {
        InstanceID id = items[i].instanceID;
        if (id == 0)
            continue;
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr)
            object = Object::LoadByInstanceID(id);
        if (object != nullptr)
            object->AfterLoad(mode);
    }
}

LoadBatch::List LoadBatch::ListForClass(int classID)
{
    // Scripts and rigid bodies are components too, so they are tested first.
    if (classID == ClassID::MonoBehaviour)
        return kScripts;
    if (classID == ClassID::TerrainData)
        return kTerrainData;
    if (classID == ClassID::Rigidbody)
        return kRigidbodies;
    if (classID == ClassID::GameObject || Object::IsClassDerivedFrom(classID, ClassID::Component))
        return kSceneObjects;
    return kOthers;
}

void LoadBatch::Reserve(size_t count)
{
    for (dynamic_array<LoadBatchItem>& list : m_Lists)
        list.reserve(count);
}

void LoadBatch::Add(Object* object, const TypeTree* typeTree, bool typeTreeChanged)
{
    LoadBatchItem item;
    item.instanceID = object != nullptr ? object->GetInstanceID() : 0;
    item.classID = object != nullptr ? object->GetClassID() : 0;
    item.typeTree = typeTree;
    item.typeTreeChanged = typeTreeChanged;
    m_Lists[ListForClass(item.classID)].push_back(item);
}

// The ranges point into the lists themselves. A later Add or Reserve may move a list's storage, so
// fetch the ranges again after either.
std::array<LoadBatch::ItemRange, LoadBatch::kListCount> LoadBatch::GetLists()
{
    std::array<ItemRange, kListCount> lists;
    for (int i = 0; i < kListCount; i++)
        lists[i] = ItemRange{m_Lists[i].data(), m_Lists[i].size()};
    return lists;
}

void LoadBatch::RunCheckConsistency()
{
    for (const dynamic_array<LoadBatchItem>& list : m_Lists)
    {
        for (const LoadBatchItem& item : list)
        {
            // Objects no longer in memory are passed over here, whereas the after-load pass loads
            // them back.
            if (Object* object = item.instanceID != 0 ? Object::FindByInstanceID(item.instanceID) : nullptr)
                object->CheckConsistency();
        }
    }
}

void LoadBatch::RunAfterLoadSorted(int mode)
{
    for (dynamic_array<LoadBatchItem>& list : m_Lists)
    {
        // This reorders the stored list, so later passes and GetLists see the sorted order too:
        // IDs 30, 12, 21 become 12, 21, 30.
        std::sort(list.begin(), list.end(),
                  [](const LoadBatchItem& a, const LoadBatchItem& b) { return a.instanceID < b.instanceID; });
        CallAfterLoadForInstanceIDs(list.data(), list.size(), mode);
    }
}

void LoadBatch::RunAfterLoad(int mode)
{
    for (dynamic_array<LoadBatchItem>& list : m_Lists)
        CallAfterLoadForInstanceIDs(list.data(), list.size(), mode);
}
