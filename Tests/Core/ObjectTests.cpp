/*
 * Checks the life of an object: how it gets its instance ID, how it is found or loaded by that ID,
 * what its flag word keeps, and what deletion reports and releases. The fake persistence and the
 * fake managed runtime install themselves as the global hooks when constructed and uninstall when
 * destroyed, so a local variable covers one test. Tests call EnsureClassRegistry before creating
 * objects by class ID, and they delete what they create, because the ID map is shared by the whole
 * process.
 */
#include <atomic>
#include <map>
#include <thread>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// An ID of 0 asks for the next run-time instance ID. The caller has to release the result with
// Object::DeleteObject.
Object* NewObject(MemoryLabel* label = nullptr)
{
    return Object::CreateByClassID(ClassID::EditorExtension, 0, label);
}

// Records what objects ask of the persistent manager.
class FakePersistence : public ObjectPersistence
{
public:
    FakePersistence() { SetObjectPersistence(this); }
    ~FakePersistence() override { SetObjectPersistence(nullptr); }

    Object* LoadFromDisk(InstanceID id) override
    {
        // The ID is recorded but does not influence the result: any ID yields the object the test
        // put in loadResult, or null by default.
        loads.push_back(id);
        return loadResult;
    }
    Object* LoadFromDiskThreaded(InstanceID id) override
    {
        // Kept apart from loads so that a test can tell which of the two paths a lookup took.
        threadedLoads.push_back(id);
        return nullptr;
    }
    void ForgetObject(InstanceID id, int mode) override
    {
        forgotten.push_back({id, mode});
        // Looks in the map during the call itself, which is how a test learns whether the object
        // was still registered at that moment.
        objectPresentWhenForgotten = Object::FindByInstanceID(id) != nullptr;
    }
    bool IsObjectAvailable(InstanceID id) override { return id == 4242; }
    InstanceID LocalIdentifierToInstanceID(int fileID, LocalIdentifierInFile pathID) override
    {
        // Reversible while pathID is 0 to 499: file 3 and path 7 give 3000 + 14 = 3014, and back
        // 3014 / 1000 = 3 and 14 / 2 = 7. A pathID of 500 would carry into the file part.
        return fileID * 1000 + pathID * 2;
    }
    void InstanceIDToLocalIdentifier(InstanceID id, int& fileID, LocalIdentifierInFile& pathID) override
    {
        fileID = id / 1000;
        pathID = id % 1000 / 2;
    }

    std::vector<InstanceID> loads, threadedLoads;
    std::vector<std::pair<InstanceID, int>> forgotten;
    bool objectPresentWhenForgotten = false;
    Object* loadResult = nullptr;
};

// A managed runtime whose handles are entries of a table; "collecting" a peer empties its entries.
class FakeManagedRuntime : public ManagedPeerRuntime
{
public:
    FakeManagedRuntime() { SetManagedPeerRuntime(this); }
    ~FakeManagedRuntime() override { SetManagedPeerRuntime(nullptr); }

    // The kind is stored as text so that tests can check which sort of handle an object holds at
    // the moment.
    uint32_t NewHandle(void* peer, bool pinned) override { return Add(peer, pinned ? "pinned" : "normal"); }
    uint32_t NewWeakHandle(void* peer, bool trackResurrection) override
    {
        return Add(peer, trackResurrection ? "weak-tracking" : "weak");
    }
    void FreeHandle(uint32_t handle) override { handles.erase(handle); }
    void* GetHandleTarget(uint32_t handle) override
    {
        auto it = handles.find(handle);
        return it != handles.end() ? it->second.first : nullptr;
    }
    void ClearCachedNativePointer(void* peer) override { clearedPeers.push_back(peer); }

    // Entries stay in the table with a null target, as FreeHandle alone erases them. A handle that
    // its object forgets to free therefore remains visible after a collection.
    void Collect(void* peer)
    {
        for (auto& [handle, entry] : handles)
            if (entry.first == peer)
                entry.first = nullptr;
    }

    std::map<uint32_t, std::pair<void*, std::string>> handles;
    std::vector<void*> clearedPeers;

private:
    uint32_t Add(void* peer, const char* kind)
    {
        // Counting up before use makes the first handle 1, which leaves 0 free to mean no handle.
        handles[++next] = {peer, kind};
        return next;
    }
    uint32_t next = 0;
};

// Counts calls and passes them on to the base class, so the memory itself is handled as usual.
class CountingLabel : public MemoryLabel
{
public:
    CountingLabel() : MemoryLabel("Counting") {}
    void* Allocate(size_t size, size_t alignment) override
    {
        allocations++;
        return MemoryLabel::Allocate(size, alignment);
    }
    void Free(void* memory) override
    {
        frees++;
        MemoryLabel::Free(memory);
    }
    int allocations = 0, frees = 0;
};
}

TEST(Object, RunTimeInstanceIDsCountDownFromMinusTwelve)
{
    // The counter belongs to the process, and objects made by other tests would have moved it,
    // hence the fresh process. It goes down in steps of two: -12, -14, then -16 after the failed
    // creations. The reset puts it where the next ID is -10002. The loop then runs it down to
    // -10010, and since a second reset leaves it there, -10012 follows.
    EXPECT_IN_FRESH_PROCESS({
        EnsureClassRegistry();
        auto nextID = [] {
            // The object is deleted before the next probe, yet its ID is not handed out again.
            Object* o = NewObject();
            InstanceID id = o->GetInstanceID();
            Object::DeleteObject(o);
            return id;
        };
        bool ok = FreshProcessCheck(nextID() == -12, "first is -12");
        ok &= FreshProcessCheck(nextID() == -14, "second is -14");
        // Abstract or unknown classes give null and do not move the counter.
        ok &= FreshProcessCheck(Object::CreateByClassID(ClassID::Behaviour) == nullptr, "abstract gives null");
        ok &= FreshProcessCheck(Object::CreateByClassID(7) == nullptr, "unknown gives null");
        ok &= FreshProcessCheck(Object::CreateByClassID(ClassID::Object) == nullptr, "Object has no factory");
        ok &= FreshProcessCheck(nextID() == -16, "counter unmoved");
        ResetRunTimeInstanceIDCounter();
        ok &= FreshProcessCheck(nextID() == -10002, "after the reset -10002");
        while (nextID() != -10010) {}
        ResetRunTimeInstanceIDCounter(); // already below -9999: stays
        ok &= FreshProcessCheck(nextID() == -10012, "a low counter is left alone");
        return ok;
    });
}

TEST(Object, CreationModesAndGivenInstanceIDs)
{
    EnsureClassRegistry();
    // A nonzero ID is taken as given and the run-time counter is not asked.
    Object* fromFile = Object::CreateByClassID(ClassID::EditorExtension, 20, nullptr, kCreateObjectDefault);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->GetInstanceID(), 20);
    EXPECT_EQ(Object::FindByInstanceID(20), fromFile);

    // Objects read on the loading thread wait outside the map until integration.
    Object* loaded = Object::CreateByClassID(ClassID::EditorExtension, 22, nullptr, kCreateObjectFromLoadingThread);
    EXPECT_EQ(loaded->GetInstanceID(), 22);
    EXPECT_EQ(Object::FindByInstanceID(22), nullptr);
    Object::InsertInstanceIDLocked(loaded);
    EXPECT_EQ(Object::FindByInstanceID(22), loaded);

    // The NoLock mode leaves locking to the caller, so the map lock has to be held around the
    // creation.
    LockInstanceIDMap();
    Object* unlocked = Object::CreateByClassID(ClassID::EditorExtension, 0, nullptr, kCreateObjectDefaultNoLock);
    UnlockInstanceIDMap();
    EXPECT_LT(unlocked->GetInstanceID(), 0);
    EXPECT_EQ(unlocked->GetInstanceID() % 2, 0);
    EXPECT_EQ(Object::FindByInstanceID(unlocked->GetInstanceID()), unlocked);

    EXPECT_EQ(fromFile->GetClassID(), ClassID::EditorExtension);
    EXPECT_EQ(fromFile->GetClassName(), "EditorExtension");
    EXPECT_TRUE(fromFile->IsDerivedFrom(ClassID::Object));
    EXPECT_FALSE(fromFile->IsDerivedFrom(ClassID::GameObject));
    EXPECT_STREQ(fromFile->GetName(), "");
    for (Object* o : {fromFile, loaded, unlocked})
        Object::DeleteObject(o);
    EXPECT_EQ(Object::FindByInstanceID(20), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(22), nullptr);
}

TEST(Object, FlagWord)
{
    EnsureClassRegistry();
    Object* o = NewObject();
    EXPECT_FALSE(o->IsPersistent());
    EXPECT_EQ(o->GetHideFlags(), 0);
    // 13 is binary 1101 and fits the four bits of the hide flags. All three fields are set before
    // any is read, so one overwriting another would show.
    o->SetHideFlags(13);
    o->SetTemporaryMarks(0xA5);
    o->SetIsPersistent(true);
    EXPECT_EQ(o->GetHideFlags(), 13);
    EXPECT_EQ(o->GetTemporaryMarks(), 0xA5u);
    EXPECT_TRUE(o->IsPersistent());
    // 0x1F has five bits; masking leaves 0xF, and the fifth must not spill into the temporary
    // marks.
    o->SetHideFlags(0x1F); // only four bits are kept
    EXPECT_EQ(o->GetHideFlags(), 0xF);
    EXPECT_EQ(o->GetTemporaryMarks(), 0xA5u);
    o->ClearFlagsAndReferences();
    EXPECT_EQ(o->GetHideFlags(), 0);
    EXPECT_TRUE(o->IsPersistent());
    // Deleting a persistent object calls the persistence hook, and this test installs none, so the
    // flag is taken back first.
    o->SetIsPersistent(false);
    Object::DeleteObject(o);
}

TEST(Object, LookupsLoadOnlyPositiveIDs)
{
    EnsureClassRegistry();
    // Lookups take different paths on the main thread and on others, so this thread must be known
    // as the main one.
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    FakePersistence persistence;

    Object* o = NewObject();
    // Run-time IDs are negative, so after the deletion this one stands for an object that cannot
    // be on disk.
    InstanceID dead = o->GetInstanceID();
    EXPECT_EQ(Object::FindByInstanceIDThreadSafe(dead), o);
    Object::DeleteObject(o);

    EXPECT_EQ(Object::FindByInstanceIDThreadSafe(0), nullptr);
    EXPECT_EQ(Object::FindByInstanceIDThreadSafe(dead), nullptr);
    EXPECT_EQ(Object::LoadByInstanceID(dead), nullptr);
    EXPECT_EQ(Object::LoadByInstanceID(0), nullptr);
    EXPECT_TRUE(persistence.loads.empty());

    Object* onDisk = NewObject();
    // The fake now answers every load with this object, which is why both 40 and 42 lead to it.
    persistence.loadResult = onDisk;
    EXPECT_EQ(Object::FindByInstanceIDThreadSafe(40), onDisk);
    EXPECT_EQ(Object::LoadByInstanceID(42), onDisk);
    EXPECT_EQ(persistence.loads, (std::vector<InstanceID>{40, 42}));
    EXPECT_TRUE(persistence.threadedLoads.empty());

    // Other threads look up under the lock and read misses themselves, whatever the sign.
    Object* found = nullptr;
    // The join comes before found and threadedLoads are read; neither has a lock of its own.
    std::thread([&] {
        found = Object::FindByInstanceIDThreadSafe(onDisk->GetInstanceID());
        Object::FindByInstanceIDThreadSafe(44);
        Object::FindByInstanceIDThreadSafe(-46);
    }).join();
    EXPECT_EQ(found, onDisk);
    EXPECT_EQ(persistence.threadedLoads, (std::vector<InstanceID>{44, -46}));
    EXPECT_EQ(persistence.loads.size(), 2u);

    // An ID counts as available if its object is in memory or if persistence knows it, as the fake
    // does for 4242.
    EXPECT_TRUE(IsInstanceIDAvailable(onDisk->GetInstanceID()));
    EXPECT_TRUE(IsInstanceIDAvailable(4242));
    EXPECT_FALSE(IsInstanceIDAvailable(4244));
    // Entries whose object is in memory are set to 0 in place, so the array keeps its length and
    // order.
    InstanceID ids[3] = {onDisk->GetInstanceID(), 4242, 0};
    RemoveLoadedInstanceIDs(ids, 3);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 4242);

    // Starting from -1 makes an output that was not written stand out.
    int fileID = -1;
    LocalIdentifierInFile pathID = -1;
    EXPECT_EQ(InstanceIDFromFileAndPathID(3, 7), 3014);
    InstanceIDToFileAndPathID(3014, fileID, pathID);
    EXPECT_EQ(fileID, 3);
    EXPECT_EQ(pathID, 7);
    Object::DeleteObject(onDisk);
}

TEST(Object, DeletingAPersistentObjectMakesTheFileForgetItFirst)
{
    EnsureClassRegistry();
    FakePersistence persistence;
    CountingLabel label;
    Object* o = NewObject(&label);
    EXPECT_EQ(&o->GetMemoryLabel(), &label);
    InstanceID id = o->GetInstanceID();
    o->SetIsPersistent(true);
    Object::DeleteObject(o);
    ASSERT_EQ(persistence.forgotten.size(), 1u);
    // Deletion reports with mode 1; unloading, further down, uses mode 0.
    EXPECT_EQ(persistence.forgotten[0], std::make_pair(id, 1));
    EXPECT_TRUE(persistence.objectPresentWhenForgotten);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    // One allocation and one free show that the object's memory comes from the label it was given
    // and goes back to it.
    EXPECT_EQ(label.allocations, 1);
    EXPECT_EQ(label.frees, 1);

    // Transient objects are not reported; deleting null does nothing.
    Object::DeleteObject(NewObject(&label));
    Object::DeleteObject(nullptr);
    EXPECT_EQ(persistence.forgotten.size(), 1u);
    EXPECT_EQ(label.frees, 2);

    // Unloading forgets in mode 0 and destroys what is in memory.
    Object* bundled = NewObject(&label);
    // Saved beforehand because unloading works by ID and the pointer is dead afterwards.
    InstanceID bundledID = bundled->GetInstanceID();
    Object::UnloadObject(bundledID);
    EXPECT_EQ(persistence.forgotten.back(), std::make_pair(bundledID, 0));
    EXPECT_EQ(Object::FindByInstanceID(bundledID), nullptr);
    EXPECT_EQ(label.frees, 3);
}

TEST(Object, FindAllDerivedObjects)
{
    EnsureClassRegistry();
    // Counts relative to what is alive already, since other tests may have left objects. A null
    // output list means counting without collecting.
    int before = Object::FindAllDerivedObjects(ClassID::EditorExtension, nullptr);
    Object* a = NewObject();
    Object* b = NewObject();
    std::vector<InstanceID> ids;
    // Asks for the base class Object but compares with a count of EditorExtension, so it holds as
    // long as every live object derives from EditorExtension.
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID::Object, &ids), before + 2);
    EXPECT_EQ(int(ids.size()), before + 2);
    EXPECT_NE(std::find(ids.begin(), ids.end(), a->GetInstanceID()), ids.end());
    std::vector<Object*> pointers;
    EXPECT_EQ(Object::FindAllDerivedObjectPointers(ClassID::EditorExtension, &pointers), before + 2);
    EXPECT_NE(std::find(pointers.begin(), pointers.end(), b), pointers.end());
    EXPECT_EQ(Object::FindAllDerivedObjects(ClassID::GameObject, nullptr), 0);
    Object::DeleteObject(a);
    Object::DeleteObject(b);
}

TEST(Object, ManagedPeerHandles)
{
    EnsureClassRegistry();
    FakeManagedRuntime runtime;
    // Just the addresses matter; they stand in for managed peers.
    int wrapper = 0, otherWrapper = 0;

    Object* o = NewObject();
    EXPECT_FALSE(o->MakeManagedPeerStrong()); // no handle yet
    o->SetManagedPeer(&wrapper);
    EXPECT_EQ(o->GetManagedPeer(), &wrapper);
    ASSERT_EQ(runtime.handles.count(o->GetGCHandle()), 1u);
    EXPECT_EQ(runtime.handles[o->GetGCHandle()].second, "pinned");

    // Weak while the unused-asset collection runs: the peer is released, its pointer cleared.
    o->MakeManagedPeerWeak();
    // The weak handle still points at wrapper, but an object in the weak state reports no peer.
    EXPECT_EQ(o->GetManagedPeer(), nullptr);
    EXPECT_EQ(runtime.clearedPeers, (std::vector<void*>{&wrapper}));
    // A single entry means that the pinned handle was freed when the weak one replaced it.
    ASSERT_EQ(runtime.handles.size(), 1u);
    EXPECT_EQ(runtime.handles[o->GetGCHandle()].second, "weak-tracking");

    // Still alive: bound again with a pinned handle.
    EXPECT_TRUE(o->MakeManagedPeerStrong());
    EXPECT_EQ(o->GetManagedPeer(), &wrapper);
    EXPECT_EQ(runtime.handles.size(), 1u);
    EXPECT_EQ(runtime.handles[o->GetGCHandle()].second, "pinned");

    // Collected while weak: no peer and no handle remain.
    o->MakeManagedPeerWeak();
    // Empties the target behind the weak handle, so the attempt to go back to a strong one finds
    // nothing, frees that handle and resets it to 0.
    runtime.Collect(&wrapper);
    EXPECT_FALSE(o->MakeManagedPeerStrong());
    EXPECT_EQ(o->GetGCHandle(), 0u);
    EXPECT_EQ(o->GetManagedPeer(), nullptr);
    EXPECT_TRUE(runtime.handles.empty());

    // Destruction releases a bound peer; unbinding with null does the same.
    o->SetManagedPeer(&otherWrapper);
    Object::DeleteObject(o);
    EXPECT_TRUE(runtime.handles.empty());
    EXPECT_EQ(runtime.clearedPeers.back(), &otherWrapper);

    Object* p = NewObject();
    p->SetManagedPeer(&wrapper);
    p->SetManagedPeer(nullptr);
    EXPECT_TRUE(runtime.handles.empty());
    p->SetManagedPeer(&wrapper);
    p->MakeManagedPeerWeak();
    Object::DeleteObject(p); // a weak handle left over is freed as well
    EXPECT_TRUE(runtime.handles.empty());
}

TEST(Object, LockedLookupsFromOtherThreadsWhileTheMainThreadCreatesAndDeletes)
{
    EnsureClassRegistry();
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    // These objects exist before the readers start and are deleted after they have joined. The
    // readers can therefore use the pointers freely, and any miss comes from the map, not from a
    // deleted object.
    std::vector<Object*> stable;
    for (int i = 0; i < 64; i++)
        stable.push_back(NewObject());

    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            // Each reader goes through the whole stable set again and again while the main thread
            // changes the map.
            while (!stop.load())
                for (Object* o : stable)
                    if (Object::FindByInstanceIDLocked(o->GetInstanceID()) != o)
                        misses++;
        });
    // Enough churn to grow and shrink the map under the readers.
    for (int round = 0; round < 20; round++)
    {
        // 2000 objects come and go in each of 20 rounds, 40,000 insertions and as many removals.
        std::vector<Object*> churn;
        for (int i = 0; i < 2000; i++)
            churn.push_back(NewObject());
        for (Object* o : churn)
            Object::DeleteObject(o);
    }
    // The readers loop until they see this, so it has to be set before the joins or they would not
    // return.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    for (Object* o : stable)
        Object::DeleteObject(o);
}
