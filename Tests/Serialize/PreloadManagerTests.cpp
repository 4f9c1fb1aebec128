// Background loading: the operation queue, the loading thread and the level load it drives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Serialize/DeadlockWatchdog.h"
#include "Tests/Serialize/LoadProbe.h"

namespace
{
// What happened on the main thread: callbacks, clean-ups and deletions of operations.
std::vector<std::string>& MainEvents()
{
    // The list is shared by callbacks, clean-ups and destructors and lives as long as the program,
    // so the fixture clears it before each test. It has no lock, so entries must come from the
    // main thread only.
    static std::vector<std::string> events;
    return events;
}

// Records its loading-thread step into a list that the main thread reads once the queue is idle.
class RecordingOperation : public QueuedAsyncOperation
{
public:
    // Keeps a reference to the caller's list, which therefore has to outlive the operation.
    RecordingOperation(std::string label, std::vector<std::string>& performed) : m_Label(std::move(label)), m_Performed(performed) {}
    void Perform() override
    {
        // The label is stored before the operation is marked done, so whoever sees it as done can
        // already find the label in the list.
        m_Performed.push_back(m_Label);
        MarkDone();
    }
    const std::string& GetLabel() const { return m_Label; }

protected:
    // Being protected, the destructor cannot be reached with a plain delete; the operation goes
    // away when its last reference is released. The recorded event shows when that happens
    // relative to the callbacks.
    ~RecordingOperation() override { MainEvents().push_back("deleted " + m_Label); }

private:
    std::string m_Label;
    std::vector<std::string>& m_Performed;
};

// An operation with a main-thread step.
class StepOperation : public QueuedAsyncOperation
{
public:
    // Only signals that the loading thread has arrived here. The operation is not done yet; that
    // happens in the main-thread step, so a test can catch it between the two.
    void Perform() override { performing.store(true); }
    void IntegrateMainThread() override
    {
        integratedOnMainThread.store(Thread::IsCurrentThread(mainThread));
        MarkDone();
    }
    // Announces the step above. The recording operation has none and marks itself done in Perform
    // instead.
    bool HasIntegrateMainThread() override { return true; }

    // Taken when the operation is constructed, so a test has to create it on the main thread for
    // the later comparison to mean anything.
    Thread::ThreadID mainThread = Thread::GetCurrentThreadID();
    // Both flags are atomic because one thread may set them while another reads them.
    std::atomic<bool> performing{false};
    std::atomic<bool> integratedOnMainThread{false};
};

// The data pointer is the operation itself, so the operation must still be alive here. That holds
// because the queue lets go of its reference only after the callback and the clean-up.
void RecordCallback(Object* owner, void* data)
{
    MainEvents().push_back("callback " + static_cast<RecordingOperation*>(data)->GetLabel());
}

void RecordCleanup(void* data)
{
    MainEvents().push_back("cleanup " + static_cast<RecordingOperation*>(data)->GetLabel());
}

// What the level-load handlers were given.
struct HandlerCalls
{
    std::vector<std::string> calls;
    std::vector<InstanceID> ids;
    // The starting values are the opposite of what the level test expects, so a handler that was
    // never called cannot pass for one that saw the right state.
    float progressDuringStep = -1;
    bool doneDuringStep = true;
    bool loadedObjectsEntered = false;
};
HandlerCalls gHandlerCalls;
// NoteStep reads through this pointer, so a test has to set it after starting the load and before
// running the first frame.
AsyncOperation* gCurrentLevelOperation = nullptr;

// Takes a snapshot from inside the level step, since progress and done state change as soon as the
// step is over.
void NoteStep(const std::string& call, const std::vector<InstanceID>& ids)
{
    gHandlerCalls.calls.push_back(call);
    gHandlerCalls.ids = ids;
    gHandlerCalls.progressDuringStep = gCurrentLevelOperation->GetProgress();
    gHandlerCalls.doneDuringStep = gCurrentLevelOperation->IsDone();
    // Starts as true and is cleared by any ID without an object in memory. An empty list therefore
    // leaves it true.
    gHandlerCalls.loadedObjectsEntered = true;
    for (InstanceID id : ids)
        gHandlerCalls.loadedObjectsEntered &= Object::FindByInstanceID(id) != nullptr;
}

// The handlers come in the order switch, additive, first level. Each puts its kind in front of the
// text, so the one string "switch 3 mainData" tells which handler ran and with which index and
// path.
const LevelLoadHandlers kRecordingHandlers = {
    [](int index, const std::string& path, const std::vector<InstanceID>& managers) {
        NoteStep("switch " + std::to_string(index) + " " + path, managers);
    },
    [](const std::string& path, const std::vector<InstanceID>& loaded) { NoteStep("additive " + path, loaded); },
    [](const std::vector<InstanceID>& managers) { NoteStep("first", managers); },
};

class PreloadManagerTest : public LoadProbeTest
{
protected:
    void SetUp() override
    {
        LoadProbeTest::SetUp();
        MainEvents().clear();
        gHandlerCalls = HandlerCalls();
        SetLevelLoadHandlers(kRecordingHandlers);
        m_Manager = std::make_unique<StandalonePersistentManager>(2);
    }
    void TearDown() override
    {
        // The preload manager goes first, so that its loading thread has ended before the
        // persistent manager it reads through is destroyed.
        DeletePreloadManager();
        SetLevelLoadHandlers({nullptr, nullptr, nullptr});
        m_Manager.reset();
        LoadProbeTest::TearDown();
    }

    // Runs frames until the operation is done (or far too many frames have passed).
    void RunFramesUntilDone(AsyncOperation& operation)
    {
        // The limit of 100000 frames with a pause of 1 ms each means at least 100 seconds, so an
        // operation that never finishes ends in a failed assertion and not in an endless loop.
        for (int frame = 0; frame < 100000 && !operation.IsDone(); frame++)
        {
            GetPreloadManager().UpdateLoading();
            Thread::Sleep(0.001);
        }
        ASSERT_TRUE(operation.IsDone());
        // The loading thread hands the operation over as finished once it is no longer busy.
        for (int frame = 0; frame < 100000 && GetPreloadManager().IsBusy(); frame++)
            Thread::Sleep(0.001);
        GetPreloadManager().UpdateLoading(); // completes it
    }

    std::unique_ptr<StandalonePersistentManager> m_Manager;
};
}

TEST_F(PreloadManagerTest, OperationsRunByPriorityThenInQueueOrderAndCompleteOnTheMainThread)
{
    PreloadManager& preload = GetPreloadManager();
    Object* owner = Object::CreateByClassID(ClassID::EditorExtension);
    std::vector<std::string> performed;
    RecordingOperation* kept = nullptr;
    // The two operations with priority 5 must run before the two with 0, and equal priorities keep
    // their queue order. Queued as a, b, c, d, they run as b, d, a, c.
    for (auto [label, priority] : {std::pair<const char*, int>{"a", 0}, {"b", 5}, {"c", 0}, {"d", 5}})
    {
        auto* operation = new RecordingOperation(label, performed);
        operation->SetPriority(priority);
        // "d" has no owner: only its clean-up runs.
        operation->SetCompletionCallback(&RecordCallback, label == std::string("d") ? nullptr : owner, operation,
                                         &RecordCleanup);
        // The queue takes a reference of its own, which is why the creator may release its
        // reference right afterwards.
        preload.AddOperation(operation);
        if (label == std::string("a"))
            kept = operation; // keeps the creator's reference
        else
            operation->Release(); // the queue's reference is the only one
    }
    EXPECT_TRUE(preload.IsBusy());
    preload.WaitForAllOperations();
    EXPECT_FALSE(preload.IsBusy());
    EXPECT_EQ(performed, (std::vector<std::string>{"b", "d", "a", "c"}));
    // Callbacks run on the main thread, so one more step here completes whatever the wait has left
    // finished but not completed.
    preload.UpdateStep();

    // Each operation whose only reference was the queue's goes right after its completion.
    EXPECT_EQ(MainEvents(), (std::vector<std::string>{"callback b", "cleanup b", "deleted b", "cleanup d", "deleted d",
                                                      "callback a", "cleanup a", "callback c", "cleanup c",
                                                      "deleted c"}));
    EXPECT_TRUE(kept->IsDone());
    EXPECT_EQ(kept->GetProgress(), 1.0f);
    // The one reference left is the creator's. It explains why the list above has no "deleted a"
    // between the clean-up of a and the callback of c.
    EXPECT_EQ(kept->GetReferenceCount(), 1);
    kept->Release();
    Object::DeleteObject(owner);
}

TEST_F(PreloadManagerTest, StoppingReleasesQueuedOperationsWithoutTheirCallbacks)
{
    Object* owner = Object::CreateByClassID(ClassID::EditorExtension);
    std::vector<std::string> performed;
    for (const char* label : {"x", "y"})
    {
        auto* operation = new RecordingOperation(label, performed);
        operation->SetCompletionCallback(&RecordCallback, owner, operation, &RecordCleanup);
        // Only queues the operation. No update step follows, so no loading thread is started and
        // both operations are still waiting when loading is stopped.
        GetPreloadManager().AddOperation(operation);
        operation->Release();
    }
    StopBackgroundLoading();
    EXPECT_TRUE(performed.empty());
    // The clean-up runs even for an operation that never started, so data handed over with the
    // callback can still be freed. The callback does not run, because there is no result to
    // announce.
    EXPECT_EQ(MainEvents(), (std::vector<std::string>{"cleanup x", "deleted x", "cleanup y", "deleted y"}));
    EXPECT_FALSE(GetPreloadManager().IsBusy());
    Object::DeleteObject(owner);
}

TEST_F(PreloadManagerTest, LockingPreloadingLetsTheRunningOperationFinishItsMainThreadStep)
{
    PreloadManager& preload = GetPreloadManager();
    auto* operation = new StepOperation();
    preload.AddOperation(operation);
    preload.UpdateStep(); // starts the loading thread
    // Waits until the loading thread is inside the operation. From then on the operation can
    // finish only through its main-thread step.
    while (!operation->performing.load())
        Thread::Sleep(0.001);
    // The lock has to wait for the running operation, and that operation waits for the main
    // thread, which is the one calling. Taking the lock must therefore run the step itself, or
    // both threads would wait forever.
    preload.LockPreloading();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_TRUE(operation->integratedOnMainThread.load());
    EXPECT_FALSE(preload.IsBusy()); // held by this thread only
    preload.UnlockPreloading();
    operation->Release();
}

// A main-thread step that locks preloading, as unloading a bundle does, nested once.
class LockingStepOperation : public StepOperation
{
public:
    void IntegrateMainThread() override
    {
        PreloadManager& preload = GetPreloadManager();
        preload.LockPreloading();
        preload.LockPreloading();
        // Read with the lock held twice. True is expected because the operation running this step
        // is not finished, whereas a lock held with no operation left does not count as busy.
        busyDuringStep = preload.IsBusy();
        preload.UnlockPreloading();
        preload.UnlockPreloading();
        // The base step marks the operation done, so it comes last, after both locks have been
        // given back.
        StepOperation::IntegrateMainThread();
    }
    bool busyDuringStep = false;
};

TEST_F(PreloadManagerTest, LockingPreloadingInsideAMainThreadStepDoesNotWaitForTheLoadingThread)
{
    // Created before anything is queued, so it covers the whole test; a deadlock here would
    // otherwise hang the test run.
    DeadlockWatchdog watchdog("LockPreloading inside a main-thread step");
    PreloadManager& preload = GetPreloadManager();
    std::vector<std::string> performed;
    auto* locking = new LockingStepOperation();
    auto* next = new RecordingOperation("next", performed);
    preload.AddOperation(locking);
    preload.AddOperation(next);
    preload.WaitForAllOperations();
    EXPECT_TRUE(locking->IsDone());
    EXPECT_TRUE(locking->integratedOnMainThread.load());
    EXPECT_TRUE(locking->busyDuringStep);
    // The second operation ran after the step, which shows that the two locks and two unlocks
    // inside it cancelled out.
    EXPECT_EQ(performed, std::vector<std::string>{"next"});

    // The operation lock itself was left as it was: taking it from outside a step still keeps
    // queued operations from running until it is released.
    preload.LockPreloading();
    auto* held = new RecordingOperation("held", performed);
    preload.AddOperation(held);
    // Twenty steps with 5 ms between them give the loading thread about 100 ms to start the held
    // operation. It must not, as long as the lock is held.
    for (int i = 0; i < 20; i++)
    {
        preload.UpdateStep();
        Thread::Sleep(0.005);
    }
    EXPECT_EQ(performed, std::vector<std::string>{"next"});
    preload.UnlockPreloading();
    preload.WaitForAllOperations();
    EXPECT_EQ(performed, (std::vector<std::string>{"next", "held"}));
    // The element type is spelled out because the three pointers have different classes and no
    // common type could be deduced from them.
    for (AsyncOperation* operation : std::initializer_list<AsyncOperation*>{locking, next, held})
        operation->Release();
}

// A main-thread step that waits for all operations and, when asked, stops background loading, as
// loading the script assemblies does.
class WaitingStepOperation : public StepOperation
{
public:
    WaitingStepOperation(std::vector<std::string>& performed, bool stop) : m_Performed(performed), m_Stop(stop) {}
    void IntegrateMainThread() override
    {
        // Called from within an operation that is itself unfinished. The wait must not count this
        // operation, or it could never return.
        GetPreloadManager().WaitForAllOperations();
        // Copies the list at this moment, since the loading thread goes on adding to it after the
        // step.
        performedDuringStep = m_Performed;
        if (m_Stop)
            StopBackgroundLoading();
        StepOperation::IntegrateMainThread();
    }
    // Starts with a filler entry, so an empty list later proves that the step really ran and found
    // nothing performed.
    std::vector<std::string> performedDuringStep{"not run"};

private:
    std::vector<std::string>& m_Performed;
    bool m_Stop;
};

TEST_F(PreloadManagerTest, WaitingForAllOperationsInsideAMainThreadStepDoesNotWaitForItself)
{
    DeadlockWatchdog watchdog("WaitForAllOperations inside a main-thread step");
    PreloadManager& preload = GetPreloadManager();
    std::vector<std::string> performed;
    auto* waiting = new WaitingStepOperation(performed, false);
    auto* next = new RecordingOperation("next", performed);
    preload.AddOperation(waiting);
    preload.AddOperation(next);
    preload.WaitForAllOperations();
    EXPECT_TRUE(waiting->IsDone());
    EXPECT_TRUE(waiting->integratedOnMainThread.load());
    // The loading thread started nothing while the step ran.
    EXPECT_TRUE(waiting->performedDuringStep.empty());
    // The operation queued behind ran only after the step had returned, and it was the outer wait
    // that saw it through.
    EXPECT_EQ(performed, std::vector<std::string>{"next"});
    EXPECT_FALSE(preload.IsBusy());
    waiting->Release();
    next->Release();
}

TEST_F(PreloadManagerTest, StoppingInsideAMainThreadStepEndsTheThreadOnceTheStepReturns)
{
    DeadlockWatchdog watchdog("Stop inside a main-thread step");
    PreloadManager& preload = GetPreloadManager();
    Object* owner = Object::CreateByClassID(ClassID::EditorExtension);
    std::vector<std::string> performed;
    // The creator's reference to this operation is kept until the end of the test, because its
    // state and reference count are checked after loading has stopped.
    auto* stopping = new WaitingStepOperation(performed, true);
    auto* dropped = new RecordingOperation("dropped", performed);
    dropped->SetCompletionCallback(&RecordCallback, owner, dropped, &RecordCleanup);
    preload.AddOperation(stopping);
    preload.AddOperation(dropped);
    // Leaves the queue with the only reference, so stopping deletes the operation right after its
    // clean-up, as the event list below expects.
    dropped->Release();
    preload.WaitForAllOperations();
    EXPECT_TRUE(stopping->IsDone());
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(MainEvents(), (std::vector<std::string>{"cleanup dropped", "deleted dropped"}));
    // The loading thread is still occupied with the operation whose step asked it to stop, so it
    // can end only after that step has returned. The loop gives it at least ten seconds.
    for (int i = 0; i < 10000 && preload.IsRunning(); i++)
        Thread::Sleep(0.001);
    EXPECT_FALSE(preload.IsRunning());

    // Operations queued afterwards run on a new loading thread.
    auto* later = new RecordingOperation("later", performed);
    preload.AddOperation(later);
    preload.WaitForAllOperations();
    EXPECT_EQ(performed, std::vector<std::string>{"later"});
    preload.UpdateStep();
    EXPECT_EQ(stopping->GetReferenceCount(), 1); // the queue's reference went with its completion
    stopping->Release();
    later->Release();
    Object::DeleteObject(owner);
}

TEST_F(PreloadManagerTest, TheIntegrationBudgetFollowsTheLoadingThreadPriority)
{
    std::vector<ProbeEntry> probes;
    // Sixty objects are one more than the three cases integrate together: 51 + 5 + 3 = 59.
    for (int i = 1; i <= 60; i++)
        probes.push_back({i, i});
    WriteProbeFile("assets", probes);
    m_Manager->SetIntegrationClock(&ManualClock::Now);
    // Each after-load call moves the manual clock on by 1 ms, so the number of objects integrated
    // in a step shows its time budget directly, whatever the speed of the machine.
    LoadProbeLog::OnAfterLoad() = [](Object&, int) { ManualClock::Milliseconds() += 1; };
    m_Manager->LoadAllObjectsOfFile("assets", nullptr, nullptr, -1, false);
    std::thread waiter([&] { m_Manager->AllowIntegrationAndWait(); });
    // Integration has to be allowed by the waiting thread before a step on this thread can do
    // anything, so the test holds here until that has happened.
    while (!m_Manager->IsIntegrationAllowed())
        Thread::Sleep(0.001);

    // One after-load call takes 1 ms; the budget is checked after each object: 50 ms give 51 objects.
    PreloadManager& preload = GetPreloadManager();
    // A step stops once the elapsed time exceeds the budget, so each count is one more than the
    // budget in milliseconds. By the same reckoning, 5 objects mean 4 ms and 3 objects mean 2 ms.
    const std::pair<int, size_t> cases[] = {{Thread::kHighestPriority, 51}, {3, 5}, {Thread::kLowestPriority, 3}};
    size_t total = 0;
    for (auto [priority, objects] : cases)
    {
        preload.SetThreadPriority(priority);
        // A step that meets the waiting thread's brief look at the list integrates nothing: step again.
        for (int tries = 0; LoadProbeLog::Values(LoadProbeEvent::kAfterLoad).size() == total && tries < 1000; tries++)
        {
            // The clock goes back to 0 before each try, so a step starts with its full budget and
            // is not charged for the previous case.
            ManualClock::Milliseconds().store(0);
            preload.UpdateStep();
        }
        total += objects;
        EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad).size(), total) << "priority " << priority;
    }
    // Integrates what the cases left over. The other thread waits for this, and joining it first
    // would block forever.
    while (m_Manager->HasObjectsToIntegrate())
        preload.UpdateStep();
    waiter.join();
}

TEST_F(PreloadManagerTest, ALevelLoadsAfterItsSharedAssetsPreloadDataAndFinishesInItsMainThreadStep)
{
    // The preload list names objects 4 and 2 of the shared assets file itself.
    WriteFile("sharedassets1.assets", [](SerializedFileWriter& writer) {
        PreloadData preload(DefaultMemoryLabel(), kCreateObjectDefault);
        // References in file form, two times the path ID: 8 stands for path 4 and 4 for path 2.
        // Listing 4 first makes the preload order differ from the path order.
        preload.m_Assets = {PPtr<Object>(2 * 4), PPtr<Object>(2 * 2)};
        writer.AddObject(preload, 1);
        for (int path : {2, 3, 4})
            AddProbe(writer, {path, 10 * path});
    });
    // A global manager first (skipped), then the level's objects.
    WriteFile("level1", [](SerializedFileWriter& writer) {
        ResourceManager manager(DefaultMemoryLabel(), kCreateObjectDefault);
        writer.AddObject(manager, 1);
        AddProbe(writer, {2, 100});
        // The third value makes this a probe that sorts behind the others on integration. It is
        // read second, as 200, but gets its after-load call last, after 300.
        AddProbe(writer, {3, 200, true});
        AddProbe(writer, {5, 300});
    });

    LevelLoadOperation* operation = LoadLevelAsync("level1", "sharedassets1.assets", 1, LevelLoadOperation::kLoadAdditive, false);
    gCurrentLevelOperation = operation;
    // One reference belongs to the caller and one to the queue. The second is gone once the
    // operation has completed, as the count of 1 near the end shows.
    EXPECT_EQ(operation->GetReferenceCount(), 2);
    RunFramesUntilDone(*operation);

    // From the shared assets the listed objects come first, 40 and 20, followed by the remaining
    // 30. The objects of the level are read in path order.
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kReadOnLoadingThread),
              (std::vector<int32_t>{40, 20, 30, 100, 200, 300}));
    // The shared assets a share per frame in list order; the level at once in class order.
    EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad), (std::vector<int32_t>{40, 20, 30, 100, 300, 200}));
    for (const LoadProbeEvent& event : LoadProbeLog::Events())
    {
        // Reading is the one kind of event that belongs on the loading thread; the other kinds
        // recorded must come from the main thread.
        EXPECT_EQ(event.onMainThread, event.kind != LoadProbeEvent::kReadOnLoadingThread);
        if (event.kind == LoadProbeEvent::kAfterLoad)
        {
            EXPECT_EQ(event.mode, kAfterLoadThreaded);
        }
    }

    ASSERT_EQ(gHandlerCalls.calls, (std::vector<std::string>{"additive level1"}));
    // Progress stays at 0.9 while the level step runs and reaches 1 only when the operation is
    // done, so a caller never sees a finished load before its handler has returned.
    EXPECT_EQ(gHandlerCalls.progressDuringStep, 0.9f);
    EXPECT_FALSE(gHandlerCalls.doneDuringStep);
    EXPECT_TRUE(gHandlerCalls.loadedObjectsEntered);
    EXPECT_EQ(operation->GetLoadedInstanceIDs(), gHandlerCalls.ids);
    // Three of the four stored objects arrive here: the ResourceManager at path 1 is left out.
    ASSERT_EQ(gHandlerCalls.ids.size(), 3u);
    for (InstanceID id : gHandlerCalls.ids)
    {
        // Level objects are cut loose from their file once loaded, which is why the file can be
        // closed, while the shared assets stay persistent and their file stays open.
        EXPECT_FALSE(Object::FindByInstanceID(id)->IsPersistent());
        EXPECT_EQ(m_Manager->InstanceIDToPathName(id), "");
    }
    EXPECT_TRUE(operation->GetManagerInstanceIDs().empty());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_FALSE(m_Manager->HasOpenFile("level1"));
    EXPECT_TRUE(m_Manager->HasOpenFile("sharedassets1.assets"));

    // The preload list is an object of the shared assets file itself and remains loaded. It is not
    // a probe, so it is deleted separately below.
    Object* preloadData = Object::FindByInstanceID(m_Manager->GetInstanceIDFromPath("sharedassets1.assets", 1));
    ASSERT_NE(preloadData, nullptr);
    EXPECT_EQ(preloadData->GetClassID(), ClassID::PreloadData);
    EXPECT_TRUE(preloadData->IsPersistent());
    EXPECT_EQ(operation->GetReferenceCount(), 1); // the queue let go
    operation->Release();
    DeleteAllProbes();
    Object::DeleteObject(preloadData);
}

TEST_F(PreloadManagerTest, ALoadThatMustCompleteNextFrameFinishesWithinOneUpdate)
{
    WriteProbeFile("mainData", {{1, 1}, {2, 2, true}});
    struct Case
    {
        const char* levelPath;
        int mode;
        std::string call;
        // The values expected in after-load order. The level that does not exist has none, yet its
        // handler is still called, so a failed load also ends in a level switch.
        std::vector<int32_t> integrated;
    };
    // Without a level switch that integrates them, the level's objects are integrated anyway.
    const Case cases[] = {
        {"mainData", LevelLoadOperation::kLoadFirstLevel, "first", {1, 2}},
        {"mainData", LevelLoadOperation::kLoadLevel, "switch 3 mainData", {1, 2}},
        {"no such level", LevelLoadOperation::kLoadLevel, "switch 3 no such level", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        gHandlerCalls = HandlerCalls();
        // Events and handler calls pile up across cases, so both are cleared before each one.
        LoadProbeLog::ClearEvents();
        LevelLoadOperation* operation = LoadLevelAsync(c.levelPath, "", 3, c.mode, true);
        gCurrentLevelOperation = operation;
        // A single update and no loop: with true as the last argument of the load, reading,
        // integration and the level step all have to fit into this one call.
        GetPreloadManager().UpdateLoading();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_FALSE(GetPreloadManager().IsBusy());
        EXPECT_EQ(gHandlerCalls.calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(gHandlerCalls.ids.empty()); // no level managers
        EXPECT_EQ(LoadProbeLog::Values(LoadProbeEvent::kAfterLoad), c.integrated);
        EXPECT_FALSE(m_Manager->HasObjectsToIntegrate());
        operation->Release();
        // The first two cases load the same file, so the probes of one case have to be gone before
        // the next begins.
        DeleteAllProbes();
    }
}

TEST_F(PreloadManagerTest, UnloadingUnusedAssetsRunsTheCollectionOnTheMainThread)
{
    WriteProbeFile("assets", {{1, 7}});
    // The result is only compared and not stored, so nothing refers to the object when the
    // collection looks for users.
    ASSERT_NE(Object::LoadByInstanceID(m_Manager->GetInstanceIDFromPath("assets", 1)), nullptr);
    UnloadUnusedAssetsOperation* operation = UnloadUnusedAssetsAsync();
    RunFramesUntilDone(*operation);
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    // The probe was reached by nothing.
    std::vector<LoadProbeEvent> events = LoadProbeLog::Events();
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, LoadProbeEvent::kDestroyed);
    EXPECT_TRUE(events.back().onMainThread);
    operation->Release();
}

TEST(LevelObjectList, LeadingManagersAreKeptOrSkippedAndTheRestFollowsInOrder)
{
    EnsureClassRegistry();
    // Paths 1 to 3 are the leading managers. The GameObject at path 4 ends that run, so the
    // RenderSettings at path 5 count as an ordinary object and are kept in each mode.
    const std::vector<std::pair<LocalIdentifierInFile, int>> level = {
        {1, ClassID::RenderSettings}, {2, ClassID::LightmapSettings}, {3, ClassID::TagManager},
        {4, ClassID::GameObject},     {5, ClassID::RenderSettings},   {6, ClassID::Transform}};
    struct Case
    {
        std::vector<std::pair<LocalIdentifierInFile, int>> objects;
        int mode;
        std::vector<LocalIdentifierInFile> expected;
        // The number of managers kept, which are the first entries of the result. For an additive
        // load it is 1, path 2; for the other modes it is 2, paths 1 and 2.
        int managers;
    };
    const Case cases[] = {
        {level, LevelLoadOperation::kLoadAdditive, {2, 4, 5, 6}, 1}, // only the lightmaps join the current level
        {level, LevelLoadOperation::kLoadLevel, {1, 2, 4, 5, 6}, 2},
        {level, LevelLoadOperation::kLoadFirstLevel, {1, 2, 4, 5, 6}, 2},
        {{{1, ClassID::GameObject}, {2, ClassID::LightmapSettings}}, LevelLoadOperation::kLoadLevel, {1, 2}, 0},
        {{}, LevelLoadOperation::kLoadLevel, {}, 0},
    };
    for (const Case& c : cases)
    {
        // The list starts with a stray entry to show that the function replaces the contents and
        // does not append to them.
        std::vector<LocalIdentifierInFile> pathIDs = {99};
        EXPECT_EQ(SelectLevelObjects(c.objects, c.mode, pathIDs), c.managers);
        EXPECT_EQ(pathIDs, c.expected);
    }
}
