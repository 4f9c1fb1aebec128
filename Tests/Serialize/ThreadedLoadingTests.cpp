// Reading objects on a loading thread and integrating them on the main thread.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFileWriter.h"
#include "Tests/Serialize/LoadProbe.h"

namespace
{
typedef LoadProbeTest ThreadedLoadingTest;

// Runs the call on another thread and waits for it.
template<class Call>
void OnLoadingThread(Call call)
{
    std::thread thread(call);
    thread.join();
}

int32_t ValueOf(Object* object)
{
    return object != nullptr && object->GetClassID() == LoadProbe::kClassID ? static_cast<LoadProbe*>(object)->m_Value
                                                                            : -1;
}

size_t CountAfterLoads()
{
    return LoadProbeLog::Values(LoadProbeEvent::kAfterLoad).size();
}
}

TEST_F(ThreadedLoadingTest, ObjectsReadOnTheLoadingThreadStayHiddenUntilTheMainThreadIntegratesThem)
{
    WriteProbeFile("assets", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, {4});
    StandalonePersistentManager manager(2);
    InstanceID a = manager.GetInstanceIDFromPath("assets", 1);
    InstanceID b = manager.GetInstanceIDFromPath("assets", 2);
    InstanceID c = manager.GetInstanceIDFromPath("assets", 3);
    InstanceID truncated = manager.GetInstanceIDFromPath("assets", 4);
    ASSERT_EQ(ValueOf(Object::LoadByInstanceID(b)), 20); // already in memory
    LoadProbeLog::ClearEvents();

    LogRecorder log;
    OnLoadingThread([&] { manager.LoadObjectsThreaded(&a, 1); });
    // In memory, already in the list, listed twice, unreadable, unknown to the Remapper.
    InstanceID ids[] = {a, b, c, c, truncated, 1000};
    OnLoadingThread([&] { manager.LoadObjectsThreaded(ids, 6); });

    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kReadOnLoadingThread), (std::vector<int32_t>{10, 30}));
    for (const LoadProbeEvent& event : LoadProbeLog::Events())
        EXPECT_FALSE(event.onMainThread);
    EXPECT_EQ(log.Count("is corrupted!"), 1);
    LoadProbeLog::ClearEvents();
    EXPECT_EQ(Object::FindByInstanceID(a), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(c), nullptr);
    EXPECT_EQ(ValueOf(manager.FindObjectInIntegrationList(a)), 10);
    EXPECT_EQ(manager.FindObjectInIntegrationList(truncated), nullptr);
    EXPECT_TRUE(manager.IsBeingThreadLoaded(truncated));
    EXPECT_TRUE(manager.IsObjectAvailable(truncated));
    EXPECT_FALSE(manager.IsBeingThreadLoaded(b));
    EXPECT_TRUE(manager.HasObjectsToIntegrate());

    // Integration is not allowed: nothing moves.
    manager.IntegrateLoadedObjectsForTime(10.0);
    EXPECT_EQ(Object::FindByInstanceID(a), nullptr);
    EXPECT_EQ(CountAfterLoads(), 0u);

    // A main-thread load takes the object out of the list at once instead of reading it again.
    Object* early = Object::LoadByInstanceID(c);
    EXPECT_EQ(ValueOf(early), 30);
    EXPECT_EQ(Object::FindByInstanceID(c), early);
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad), (std::vector<int32_t>{30}));
    EXPECT_EQ(LoadProbeLog::Events().back().mode, kAfterLoadThreaded);
    EXPECT_TRUE(LoadProbeLog::Events().back().onMainThread);
    // The entry whose read made nothing is dropped, not read again.
    EXPECT_EQ(Object::LoadByInstanceID(truncated), nullptr);
    EXPECT_EQ(log.Count("is corrupted!"), 1);
    EXPECT_FALSE(manager.IsBeingThreadLoaded(truncated));

    manager.IntegrateLoadedObjects();
    EXPECT_EQ(ValueOf(Object::FindByInstanceID(a)), 10);
    EXPECT_TRUE(Object::FindByInstanceID(a)->IsPersistent());
    EXPECT_FALSE(manager.HasObjectsToIntegrate());
    EXPECT_TRUE(LoadProbeLog::Values(LoadProbeEvent::kReadOnLoadingThread).empty()); // nothing read twice
}

TEST_F(ThreadedLoadingTest, IntegratingAllAtOnceEntersEveryObjectBeforeTheAfterLoadCallsInClassOrder)
{
    WriteProbeFile("level", {{1, 1, true}, {2, 2}, {3, 3, true}, {4, 4}});
    StandalonePersistentManager manager(2);
    int rc = -1;
    OnLoadingThread([&] { rc = manager.LoadAllObjectsOfFile("level", nullptr, nullptr, -1, false); });
    ASSERT_EQ(rc, 0);
    InstanceID ids[4];
    for (int i = 0; i < 4; i++)
        ids[i] = manager.GetInstanceIDFromPath("level", i + 1);
    int allEnteredAtFirstCall = -1;
    LoadProbeLog::OnAfterLoad() = [&](Object&, int) {
        if (allEnteredAtFirstCall == -1)
        {
            allEnteredAtFirstCall = 1;
            for (InstanceID id : ids)
                allEnteredAtFirstCall &= Object::FindByInstanceID(id) != nullptr;
        }
    };

    manager.IntegrateLoadedObjects();
    EXPECT_EQ(allEnteredAtFirstCall, 1);
    // Plain assets first, then the components, each group by instance ID.
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad), (std::vector<int32_t>{2, 4, 1, 3}));
    for (const LoadProbeEvent& event : LoadProbeLog::Events())
    {
        if (event.kind == LoadProbeEvent::kAfterLoad)
        {
            EXPECT_EQ(event.mode, kAfterLoadThreaded);
        }
    }
}

TEST_F(ThreadedLoadingTest, AWholeFileReadUnderAReservedBlockLeavesNoTraceInTheRemapper)
{
    WriteProbeFile("level", {{1, 1}, {2, 2}, {7, 7}});
    StandalonePersistentManager manager(2);
    manager.GetInstanceIDFromPath("other", 1);
    const InstanceID highest = manager.GetRemapper().GetHighestInstanceID();
    const size_t entries = manager.GetRemapper().GetEntryCount();

    LocalIdentifierInFile pathIDs[] = {1, 2, 7};
    InstanceID ids[3] = {};
    InstanceID missingIDs[3] = {};
    int rc = -1, rcMissing = -1;
    OnLoadingThread([&] {
        rc = manager.LoadAllObjectsOfFile("level", pathIDs, ids, 3, true);
        rcMissing = manager.LoadAllObjectsOfFile("no such file", pathIDs, missingIDs, 3, true);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rcMissing, 1);

    // Path IDs 0 to 7 were reserved: ID = first + 2 x path ID.
    const InstanceID first = highest + 2;
    EXPECT_EQ(ids[0], first + 2);
    EXPECT_EQ(ids[1], first + 4);
    EXPECT_EQ(ids[2], first + 14);
    EXPECT_EQ(manager.GetRemapper().GetHighestInstanceID(), first + 14);
    EXPECT_FALSE(manager.GetRemapper().IsBlockReserved());
    EXPECT_EQ(manager.GetRemapper().GetEntryCount(), entries);
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kReadOnLoadingThread), (std::vector<int32_t>{1, 2, 7}));

    manager.IntegrateLoadedObjects();
    for (int i = 0; i < 3; i++)
    {
        Object* object = Object::FindByInstanceID(ids[i]);
        ASSERT_NE(object, nullptr);
        EXPECT_FALSE(object->IsPersistent());
        EXPECT_EQ(manager.InstanceIDToPathName(ids[i]), "");
    }
}

TEST_F(ThreadedLoadingTest, TimedIntegrationChecksTheBudgetAfterEachObject)
{
    std::vector<ProbeEntry> probes;
    for (int i = 1; i <= 10; i++)
        probes.push_back({i, i});
    WriteProbeFile("assets", probes);
    StandalonePersistentManager manager(2);
    manager.SetIntegrationClock(&ManualClock::Now);
    // Every after-load call takes exactly one millisecond.
    LoadProbeLog::OnAfterLoad() = [](Object&, int) { ManualClock::Milliseconds() += 1; };
    OnLoadingThread([&] { manager.LoadAllObjectsOfFile("assets", nullptr, nullptr, -1, false); });

    auto waiter = std::async(std::launch::async, [&] { manager.AllowIntegrationAndWait(); });
    while (!manager.IsIntegrationAllowed())
        Thread::Sleep(0.001);

    struct Case
    {
        double budget;
        size_t integrated;
    };
    // 2 ms: after the second object exactly 2 ms have passed, which is not more than the budget.
    // 0: one object per call at least. The last call runs out of objects.
    const Case cases[] = {{0.002, 3}, {0.0, 1}, {0.004, 5}, {0.010, 1}};
    size_t total = 0;
    for (const Case& c : cases)
    {
        // A call that meets the waiting thread's brief look at the list does nothing: call again.
        for (size_t before = CountAfterLoads(), tries = 0; CountAfterLoads() == before && tries < 1000; tries++)
        {
            ManualClock::Milliseconds().store(0);
            manager.IntegrateLoadedObjectsForTime(c.budget);
        }
        total += c.integrated;
        EXPECT_EQ(CountAfterLoads(), total) << "budget " << c.budget;
    }
    waiter.get(); // returns once the list is empty
    EXPECT_FALSE(manager.IsIntegrationAllowed());
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ThreadedLoadingTest, ActivatingAnObjectWhoseReadIsNotCompletedIsRefusedWithoutASecondCopy)
{
    WriteProbeFile("assets", {{1, 10}});
    StandalonePersistentManager manager(2);
    InstanceID id = manager.GetInstanceIDFromPath("assets", 1);
    // Inside its own loading-thread step the object asks for itself through the main-thread load.
    Object* reentrant = reinterpret_cast<Object*>(1);
    LoadProbeLog::OnReadOnLoadingThread() = [&](Object&) { reentrant = Object::LoadByInstanceID(id); };
    LogRecorder log;
    OnLoadingThread([&] { manager.LoadObjectsThreaded(&id, 1); });
    LoadProbeLog::OnReadOnLoadingThread() = nullptr;

    EXPECT_EQ(reentrant, nullptr);
    EXPECT_EQ(log.Count("Internal thread activation error. Activating object that has not been fully thread loaded."), 1);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kReadOnLoadingThread), (std::vector<int32_t>{10}));

    manager.IntegrateLoadedObjects();
    std::vector<InstanceID> probes;
    EXPECT_EQ(Object::FindAllDerivedObjects(LoadProbe::kClassID, &probes), 1);
    EXPECT_EQ(ValueOf(Object::FindByInstanceID(id)), 10);
}

TEST_F(ThreadedLoadingTest, ObjectsLeftInTheListAreFreedWithTheManager)
{
    WriteProbeFile("assets", {{1, 10}, {2, 20}});
    {
        StandalonePersistentManager manager(2);
        OnLoadingThread([&] { manager.LoadAllObjectsOfFile("assets", nullptr, nullptr, -1, false); });
        ASSERT_TRUE(manager.HasObjectsToIntegrate());
    }
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kDestroyed), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(Object::FindAllDerivedObjects(LoadProbe::kClassID, nullptr), 0);
}

// A damaged level lists a game object's transform under the Camera's class ID, so message dispatch
// would hand the transform to the Camera's handlers. However the level is read, the game object's
// repair step stores the component's own class and says so; in a level read on the loading thread
// it runs before any object of the level wakes up.
TEST_F(ThreadedLoadingTest, ALoadedGameObjectGetsItsComponentsOwnClassesBeforeTheLevelWakesUp)
{
    if (GetMessageHandler().GetMessageCount() == 0)
        GetMessageHandler().InitializeMessageIDs();
    {
        GameFileWriter writer;
        GameObject* gameObject = MakeFixtureObject<GameObject>();
        gameObject->SetName("Mislabelled");
        gameObject->SetActiveFlag(true);
        Transform* transform = MakeFixtureObject<Transform>();
        gameObject->AddComponentInternal(transform);
        gameObject->GetComponentContainer()[0].first = ClassID::Camera;
        LoadProbeComponent* early = MakeFixtureObject<LoadProbeComponent>();
        gameObject->AddComponentInternal(early);
        writer.Add(*early, 1);
        writer.Add(*gameObject, 2);
        writer.Add(*transform, 3);
        ASSERT_TRUE(writer.Write(m_Folder + "/level0"));
        LockInstanceIDMap();
        DeleteGameObjectAndComponents(*gameObject);
        UnlockInstanceIDMap();
    }

    enum Path
    {
        kOnDemand,         // read on the main thread when first asked for
        kAllAtOnce,        // read on the loading thread, integrated in one batch
        kWithinFrameBudget // read on the loading thread, integrated a few objects per frame
    };
    const std::pair<Path, const char*> paths[] = {
        {kOnDemand, "on demand"}, {kAllAtOnce, "all at once"}, {kWithinFrameBudget, "within the frame budget"}};
    for (const auto& [path, name] : paths)
    {
        SCOPED_TRACE(name);
        StandalonePersistentManager manager(2);
        manager.GetInstanceIDFromPath("level0", 1); // the lowest ID: first of the scene objects to wake up
        const InstanceID gameObjectID = manager.GetInstanceIDFromPath("level0", 2);
        const InstanceID transformID = manager.GetInstanceIDFromPath("level0", 3);
        int classSeenAtWakeUp = -1;
        LoadProbeLog::OnAfterLoad() = [&](Object& probe, int) {
            if (GameObject* owner = static_cast<Component&>(probe).GetGameObjectPtr())
                classSeenAtWakeUp = owner->GetComponentClassIDAtIndex(0);
        };
        SourcedLogCapture log;
        if (path == kOnDemand)
        {
            Object::LoadByInstanceID(gameObjectID);
        }
        else
        {
            OnLoadingThread([&] { manager.LoadAllObjectsOfFile("level0", nullptr, nullptr, -1, false); });
            if (path == kAllAtOnce)
            {
                manager.IntegrateLoadedObjects();
            }
            else
            {
                auto waiter = std::async(std::launch::async, [&] { manager.AllowIntegrationAndWait(); });
                while (manager.HasObjectsToIntegrate())
                    manager.IntegrateLoadedObjectsForTime(0.0);
                waiter.get();
            }
            EXPECT_EQ(classSeenAtWakeUp, ClassID::Transform);
        }
        LoadProbeLog::OnAfterLoad() = nullptr;

        Object* loaded = Object::FindByInstanceID(gameObjectID);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->GetClassID(), ClassID::GameObject);
        GameObject& gameObject = static_cast<GameObject&>(*loaded);
        ASSERT_EQ(gameObject.GetComponentCount(), 2);
        EXPECT_EQ(gameObject.GetComponentClassIDAtIndex(0), ClassID::Transform);
        EXPECT_EQ(gameObject.GetComponentAtIndex(0), Object::FindByInstanceID(transformID));
        EXPECT_EQ(gameObject.GetComponentClassIDAtIndex(1), LoadProbeComponent::kClassID);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message,
                  "Component (Transform) is listed with the class ID 20 of another class! Correcting it.");
        EXPECT_EQ(log.entries()[0].instanceID, gameObjectID);

        LockInstanceIDMap();
        DeleteGameObjectAndComponents(gameObject);
        UnlockInstanceIDMap();
    }
}
