#pragma once
// Objects read together (a level integrated in one go, the copies made by cloning) get their
// after-load calls by class, not in read order: first everything that is neither a scene object
// nor a script, then rigid bodies, then game objects and components, then terrain data, last
// scripts, so that each step may look at what it depends on.

#include <array>
#include <cstddef>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;
class TypeTree;

struct LoadBatchItem
{
    InstanceID instanceID;     // 0 when the batch was given no object
    int classID;
    const TypeTree* typeTree;  // the stored tree the object was read with, or null; not owned
    bool typeTreeChanged;      // the stored layout differed from the current one
};

// Calls Object::AfterLoad (mode) for each item in order, loading objects that have left memory
// through their instance ID. Items with ID 0 and objects that cannot be loaded are skipped.
void CallAfterLoadForInstanceIDs(const LoadBatchItem* items, size_t count, int mode);

class LoadBatch
{
public:
    // The lists in run order.
    enum List
    {
        kOthers = 0,
        kRigidbodies,
        kSceneObjects, // game objects and components other than rigid bodies and scripts
        kTerrainData,
        kScripts,
        kListCount,
    };

    struct ItemRange
    {
        LoadBatchItem* items;
        size_t count;
    };

    // Room for count items in every list, so that filling does not reallocate.
    void Reserve(size_t count);
    // Files the object in its class's list; a null object gives an item with ID 0 and class 0.
    void Add(Object* object, const TypeTree* typeTree, bool typeTreeChanged);
    std::array<ItemRange, kListCount> GetLists();

    // The repair after reading (Object::CheckConsistency) of every object in memory, list by list
    // in run order, each in the order of addition. Run before the after-load calls, so that no
    // object wakes up while another one of the batch, which it may look at, is still unrepaired.
    void RunCheckConsistency();
    // List by list in run order, each sorted by ascending instance ID.
    void RunAfterLoadSorted(int mode);
    // List by list in run order, each in the order of addition.
    void RunAfterLoad(int mode);

    // The list an object of the class goes to.
    static List ListForClass(int classID);

private:
    dynamic_array<LoadBatchItem> m_Lists[kListCount];
};
