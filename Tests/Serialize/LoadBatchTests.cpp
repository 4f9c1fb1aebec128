/*
 * Checks how LoadBatch distributes objects over its lists by class, in which order the lists make
 * their AfterLoad calls, and how items are resolved when their object has left memory. Recorded
 * objects append each call to the global gCalls, and the tests compare that record with the
 * expected IDs and modes. LoadingPersistence takes the place of the global persistence, so a test
 * can decide which IDs can be loaded on demand. Since gCalls outlives a single test, it has to be
 * cleared before each run that is compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Serialize/LoadBatch.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
struct AfterLoadCall
{
    InstanceID id;
    int mode;
    // Compares both fields, so a call with the right ID but the wrong mode also fails a comparison
    // of whole calls.
    bool operator==(const AfterLoadCall&) const = default;
};
std::vector<AfterLoadCall> gCalls;

// Stands in for an object of any class: it reports the class ID it was given and records its
// after-load calls. Entered into the instance-ID map under the given ID.
class Recorded : public Object
{
public:
    Recorded(int classID, InstanceID id) : Object(DefaultMemoryLabel(), kCreateObjectDefault), m_ClassID(classID)
    {
        // The insertion is handed only the object, so the ID has to be set before it.
        SetInstanceID(id);
        InsertInstanceIDLocked(this);
    }
    // Answering with a stored ID lets this one C++ type land in any list, without building a real
    // rigidbody or mesh.
    int GetClassID() const override { return m_ClassID; }
    void AfterLoad(int mode) override { gCalls.push_back({GetInstanceID(), mode}); }

private:
    int m_ClassID;
};

// Loads the objects it was given when asked for their IDs.
class LoadingPersistence : public ObjectPersistence
{
public:
    // Registered for exactly its own lifetime. The destructor leaves no persistence set rather
    // than putting an earlier one back.
    LoadingPersistence() { SetObjectPersistence(this); }
    ~LoadingPersistence() override { SetObjectPersistence(nullptr); }
    Object* LoadFromDisk(InstanceID id) override
    {
        // Noted before the search, so a request that fails shows up in loads as well.
        loads.push_back(id);
        for (auto& [classID, loadID] : loadable)
        {
            if (loadID == id)
            {
                // The vector owns the object through a pointer to the heap, so the address
                // returned here stays valid when a later load makes the vector grow.
                loaded.push_back(std::make_unique<Recorded>(classID, id));
                return loaded.back().get();
            }
        }
        return nullptr;
    }
    // The remaining overrides only satisfy the interface: they give null, false or 0, and the
    // identifier lookup leaves its output arguments untouched.
    Object* LoadFromDiskThreaded(InstanceID) override { return nullptr; }
    void ForgetObject(InstanceID, int) override {}
    bool IsObjectAvailable(InstanceID) override { return false; }
    InstanceID LocalIdentifierToInstanceID(int, LocalIdentifierInFile) override { return 0; }
    void InstanceIDToLocalIdentifier(InstanceID, int&, LocalIdentifierInFile&) override {}

    std::vector<std::pair<int, InstanceID>> loadable; // (class ID, instance ID)
    std::vector<InstanceID> loads;
    std::vector<std::unique_ptr<Recorded>> loaded;
};

std::vector<InstanceID> CalledIDs()
{
    std::vector<InstanceID> ids;
    for (const AfterLoadCall& call : gCalls)
        ids.push_back(call.id);
    return ids;
}
}

TEST(LoadBatch, ListForClassTestsScriptsTerrainAndRigidbodiesBeforeComponents)
{
    EnsureClassRegistry();
    struct Case
    {
        int classID;
        LoadBatch::List list;
    };
    // The special classes must win over the general scene list: a Rigidbody is itself a component,
    // yet is expected in kRigidbodies. IDs that fit no group, including -1 and 1048576, end up in
    // kOthers.
    const Case cases[] = {
        {ClassID::MonoBehaviour, LoadBatch::kScripts},      {ClassID::TerrainData, LoadBatch::kTerrainData},
        {ClassID::Rigidbody, LoadBatch::kRigidbodies},      {ClassID::GameObject, LoadBatch::kSceneObjects},
        {ClassID::Component, LoadBatch::kSceneObjects},     {ClassID::Transform, LoadBatch::kSceneObjects},
        {ClassID::Camera, LoadBatch::kSceneObjects},        {ClassID::MeshCollider, LoadBatch::kSceneObjects},
        {ClassID::Mesh, LoadBatch::kOthers},                {ClassID::Material, LoadBatch::kOthers},
        {ClassID::MonoScript, LoadBatch::kOthers},          {ClassID::TimeManager, LoadBatch::kOthers},
        {ClassID::Object, LoadBatch::kOthers},              {-1, LoadBatch::kOthers},
        {1 << 20, LoadBatch::kOthers},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadBatch::ListForClass(c.classID), c.list) << "class " << c.classID;
}

TEST(LoadBatch, RunsListsInClassOrderSortedOrInAdditionOrder)
{
    EnsureClassRegistry();
    // Added in this order; the scene objects out of ID order.
    Recorded script(ClassID::MonoBehaviour, 10), gameObject(ClassID::GameObject, 12), body(ClassID::Rigidbody, 8),
        mesh(ClassID::Mesh, 20), renderer(ClassID::MeshRenderer, 16), transform(ClassID::Transform, 14),
        terrain(ClassID::TerrainData, 6), material(ClassID::Material, 4);
    Object* added[] = {&script, &gameObject, &body, &mesh, &renderer, &transform, &terrain, &material};

    struct Case
    {
        bool sorted;
        std::vector<InstanceID> order;
    };
    // Both orders go through others, rigidbodies, scene objects, terrain data and scripts. Only
    // the order inside a list differs: the scene objects were added as 12, 16, 14, which sorting
    // turns into 12, 14, 16, and the others 20, 4 become 4, 20.
    const Case cases[] = {
        {true, {4, 20, 8, 12, 14, 16, 6, 10}},
        {false, {20, 4, 8, 12, 16, 14, 6, 10}},
    };
    for (const Case& c : cases)
    {
        // A new batch for each case, so the items of the sorted run are not called again in the
        // unsorted one.
        LoadBatch batch;
        batch.Reserve(8);
        for (Object* object : added)
            batch.Add(object, nullptr, false);
        gCalls.clear();
        if (c.sorted)
            batch.RunAfterLoadSorted(kAfterLoadThreaded);
        else
            batch.RunAfterLoad(kAfterLoadInstantiate);
        EXPECT_EQ(CalledIDs(), c.order) << (c.sorted ? "sorted" : "unsorted");
        for (const AfterLoadCall& call : gCalls)
            EXPECT_EQ(call.mode, c.sorted ? kAfterLoadThreaded : kAfterLoadInstantiate);
    }

    // Running a batch without items must make no call in either variant.
    gCalls.clear();
    LoadBatch empty;
    empty.RunAfterLoadSorted(kAfterLoadThreaded);
    empty.RunAfterLoad(kAfterLoadThreaded);
    EXPECT_TRUE(gCalls.empty());
}

TEST(LoadBatch, ItemsCarryTheirObjectAndTypeTree)
{
    EnsureClassRegistry();
    Recorded body(ClassID::Rigidbody, 8), collider(ClassID::BoxCollider, 22);
    TypeTree storedTree;
    LoadBatch batch;
    batch.Add(&body, &storedTree, true);
    batch.Add(&collider, nullptr, false);
    // An item without an object is still stored: it counts in kOthers with instance ID 0, and the
    // run below passes over it.
    batch.Add(nullptr, &storedTree, false);

    auto lists = batch.GetLists();
    const size_t expectedCounts[LoadBatch::kListCount] = {1, 1, 1, 0, 0};
    for (int i = 0; i < LoadBatch::kListCount; i++)
        EXPECT_EQ(lists[i].count, expectedCounts[i]) << "list " << i;

    const LoadBatchItem& rigid = lists[LoadBatch::kRigidbodies].items[0];
    EXPECT_EQ(rigid.instanceID, 8);
    EXPECT_EQ(rigid.classID, ClassID::Rigidbody);
    EXPECT_EQ(rigid.typeTree, &storedTree);
    EXPECT_TRUE(rigid.typeTreeChanged);
    EXPECT_EQ(lists[LoadBatch::kSceneObjects].items[0].instanceID, 22);
    EXPECT_EQ(lists[LoadBatch::kOthers].items[0].instanceID, 0); // no object

    gCalls.clear();
    // Three items give two calls, the rigidbody's 8 before the collider's 22.
    batch.RunAfterLoadSorted(kAfterLoadThreaded);
    EXPECT_EQ(CalledIDs(), (std::vector<InstanceID>{8, 22}));
}

TEST(LoadBatch, ObjectsThatLeftMemoryAreLoadedAgainOrSkipped)
{
    EnsureClassRegistry();
    LoadingPersistence persistence;
    persistence.loadable = {{ClassID::Transform, 30}};
    Recorded present(ClassID::Transform, 32);
    // ID 0 is skipped without asking the persistence, and 32 is found in memory. Only 34 and 30
    // are requested; 34 gives null and is dropped, while 30 is created and then gets its call like
    // an object that was there from the start.
    LoadBatchItem items[] = {
        {0, ClassID::Transform, nullptr, false},
        {34, ClassID::Transform, nullptr, false}, // neither in memory nor loadable
        {32, ClassID::Transform, nullptr, false},
        {30, ClassID::Transform, nullptr, false}, // loaded on demand
    };
    gCalls.clear();
    CallAfterLoadForInstanceIDs(items, 4, kAfterLoadThreaded);
    EXPECT_EQ(gCalls, (std::vector<AfterLoadCall>{{32, kAfterLoadThreaded}, {30, kAfterLoadThreaded}}));
    EXPECT_EQ(persistence.loads, (std::vector<InstanceID>{34, 30}));
}
