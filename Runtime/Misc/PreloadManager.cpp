/*
 * Loads levels and assets on a background thread and finishes them on the main thread. Operations
 * wait in a queue; the loading thread picks one, performs it and, if it has a main-thread step,
 * hands it over and sleeps until that step has run. The main thread must therefore keep calling
 * the update, which also starts the thread, integrates loaded objects within a time budget and
 * runs completion callbacks. The queue lock guards the queue, the current operation and the
 * finished list, while the operation lock is held for the whole of one operation.
 */
#include "Runtime/Misc/PreloadManager.h"

#include <algorithm>

#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// --- PreloadData ------------------------------------------------------------------------------

IMPLEMENT_CLASS(PreloadData)

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
}
IMPLEMENT_OBJECT_SERIALIZE(PreloadData)

namespace
{
// Each handler may be null until the level code installs its own, so the main-thread step tests
// each before calling it.
LevelLoadHandlers gLevelLoadHandlers = {nullptr, nullptr, nullptr};
PreloadManager* gPreloadManager = nullptr;

constexpr size_t kLoadingThreadStackSize = 524288;
// The loading thread looks at an empty queue this often.
constexpr double kIdlePollSeconds = 0.1;
constexpr double kProceduralTextureSleepSeconds = 0.1;
constexpr double kWaitForAllSleepSeconds = 0.02;
constexpr double kLockPreloadingSleepSeconds = 0.004;
constexpr double kStopSleepSeconds = 0.01;
}

void SetLevelLoadHandlers(const LevelLoadHandlers& handlers)
{
    gLevelLoadHandlers = handlers;
}

// --- The level object list --------------------------------------------------------------------

int SelectLevelObjects(const std::vector<std::pair<LocalIdentifierInFile, int>>& objects, int mode,
                       std::vector<LocalIdentifierInFile>& pathIDs)
{
    // Takes managers only from the front of the list. For level manager A, global manager B, game
    // object C and level manager D, the first loop keeps A, skips B and stops at C; the second
    // adds C and D unfiltered. The result is A, C, D with a count of 1. In additive mode A is
    // dropped unless it is the lightmap settings, which leaves C, D and a count of 0.
    pathIDs.clear();
    size_t i = 0;
    for (; i < objects.size(); i++)
    {
        int classID = objects[i].second;
        if (Object::IsClassDerivedFrom(classID, ClassID::LevelGameManager))
        {
            // An additive level keeps the current level's managers apart from its lightmaps.
            if (mode != LevelLoadOperation::kLoadAdditive || classID == ClassID::LightmapSettings)
                pathIDs.push_back(objects[i].first);
        }
        else if (!Object::IsClassDerivedFrom(classID, ClassID::GlobalGameManager))
            break;
    }
    int managerCount = int(pathIDs.size());
    for (; i < objects.size(); i++)
        pathIDs.push_back(objects[i].first);
    return managerCount;
}

void BuildLevelObjectList(const std::string& levelPath, int mode, std::vector<LocalIdentifierInFile>& pathIDs,
                          int& managerCount)
{
    PersistentManager& manager = GetPersistentManager();
    std::vector<std::pair<LocalIdentifierInFile, int>> objects;
    // The lock covers reading the file's table only; the selection afterwards works on the copied
    // pairs. If the file is not found, the list is empty and the count is 0.
    manager.Lock();
    if (SerializedFile* file = manager.GetSerializedFileOfPath(levelPath))
    {
        std::vector<LocalIdentifierInFile> all;
        file->GetAllPathIDs(all); // the table is sorted: ascending
        objects.reserve(all.size());
        for (LocalIdentifierInFile pathID : all)
            objects.emplace_back(pathID, file->GetClassID(pathID));
    }
    manager.Unlock();
    managerCount = SelectLevelObjects(objects, mode, pathIDs);
}

// --- LevelLoadOperation -----------------------------------------------------------------------

LevelLoadOperation::LevelLoadOperation(const std::string& levelPath, const std::string& sharedAssetsPath,
                                       int levelIndex, int mode, bool mustCompleteNextFrame)
    : m_LevelIndex(levelIndex)
    , m_LevelPath(levelPath)
    , m_SharedAssetsPath(sharedAssetsPath)
    , m_Mode(mode)
    , m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}

void LevelLoadOperation::Perform()
{
    // Without a persistent manager there is nothing to read from.
    if (GetPersistentManagerPtr() == nullptr)
    {
        if (m_LevelPath.empty())
            MarkDone();
        else
            SetProgress(0.9f); // the main-thread step finishes it
        return;
    }
    PersistentManager& manager = GetPersistentManager();
    ProceduralTextureService& procedural = *GetEngineServices().procedural;

    if (!m_SharedAssetsPath.empty())
    {
        // Held while the preload list is copied: an object in memory cannot be deleted meanwhile
        // (deleting a stored object takes this lock first) and one waiting for integration cannot
        // be integrated.
        manager.Lock();
        // The preload list is looked for under identifier 1 of the shared assets file, first in
        // memory and then on disk. If no object or one of another class is found there, the
        // preload IDs stay as they were.
        InstanceID id = manager.GetInstanceIDFromPath(m_SharedAssetsPath, 1);
        Object* object = Object::FindByInstanceIDLocked(id);
        if (object == nullptr)
            object = manager.LoadFromDiskThreaded(id);
        if (object != nullptr && object->IsDerivedFrom(ClassID::PreloadData))
        {
            const std::vector<PPtr<Object>>& assets = static_cast<PreloadData*>(object)->m_Assets;
            m_PreloadInstanceIDs.resize(assets.size());
            for (size_t i = 0; i < assets.size(); i++)
                m_PreloadInstanceIDs[i] = assets[i].GetInstanceID();
        }
        manager.Unlock();
    }

    manager.LoadObjectsThreaded(m_PreloadInstanceIDs.data(), int(m_PreloadInstanceIDs.size()));

    // Without a level path this operation only loads the listed assets, so it is finished here and
    // needs no level step.
    if (m_LevelPath.empty())
    {
        manager.AllowIntegrationAndWait();
        procedural.WaitForProceduralTextures(nullptr);
        MarkDone();
        return;
    }

    if (!m_SharedAssetsPath.empty())
        manager.LoadAllObjectsOfFile(m_SharedAssetsPath, nullptr, nullptr, -1, false);
    // This comes before the level's own objects are read. There is no such call after them: they
    // are left for the main-thread step, so that they enter together with the switch.
    manager.AllowIntegrationAndWait();

    std::vector<LocalIdentifierInFile> pathIDs;
    int managerCount = 0;
    BuildLevelObjectList(m_LevelPath, m_Mode, pathIDs, managerCount);
    m_LoadedInstanceIDs.assign(pathIDs.size(), 0);
    manager.LoadAllObjectsOfFile(m_LevelPath, pathIDs.data(), m_LoadedInstanceIDs.data(), int(pathIDs.size()),
                                 m_Mode != kLoadAssetBundleAsset);

    // The service writes a plain float; the operation's progress takes its final value.
    float progress = GetProgress();
    procedural.WaitForProceduralTextures(&progress);
    SetProgress(progress);

    // The managers stand first in the list, so the count cuts them off: with 10 loaded objects and
    // a count of 2, the first two IDs are the managers.
    m_ManagerInstanceIDs.assign(m_LoadedInstanceIDs.begin(), m_LoadedInstanceIDs.begin() + managerCount);
    // Done only after the main-thread step.
    SetProgress(0.9f);
}

void LevelLoadOperation::IntegrateMainThread()
{
    if (GetPersistentManagerPtr() == nullptr)
    {
        MarkDone();
        return;
    }
    PersistentManager& manager = GetPersistentManager();
    // Modes without a case, such as loading an asset from a bundle, have no level to switch and
    // only get the leftover integration below.
    switch (m_Mode)
    {
        case kLoadLevel:
            if (gLevelLoadHandlers.switchLevel != nullptr)
                gLevelLoadHandlers.switchLevel(m_LevelIndex, m_LevelPath, m_ManagerInstanceIDs);
            break;
        case kLoadAdditive:
            // Integration comes first, because the handler is given the IDs of these objects and
            // works on the loaded level.
            manager.IntegrateLoadedObjects();
            if (gLevelLoadHandlers.integrateAdditiveLevel != nullptr)
                gLevelLoadHandlers.integrateAdditiveLevel(m_LevelPath, m_LoadedInstanceIDs);
            // The file of an additive level is closed once its objects are integrated, unless it
            // belongs to a loaded stream.
            if (!manager.IsStreamLoaded(m_LevelPath))
                manager.CloseFile(m_LevelPath);
            break;
        case kLoadFirstLevel:
            if (gLevelLoadHandlers.integrateFirstLevel != nullptr)
                gLevelLoadHandlers.integrateFirstLevel(m_ManagerInstanceIDs);
            break;
        default:
            break;
    }
    // The level switch integrates the objects on its way; without one they must not stay behind.
    if (manager.HasObjectsToIntegrate())
        manager.IntegrateLoadedObjects();
    // Marked last, so that an operation reported as done has its level already switched in.
    MarkDone();
}

// --- UnloadUnusedAssetsOperation --------------------------------------------------------------

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    // Runs while the loading thread is blocked waiting for this step, so no queued operation is
    // performed during the clean-up.
    UnloadUnusedAssets(true);
    MarkDone();
}

// --- PreloadManager ---------------------------------------------------------------------------

PreloadManager::PreloadManager() = default;

PreloadManager::~PreloadManager()
{
    Stop();
}

double PreloadManager::GetIntegrationBudget(int priority)
{
    // The priority is that of the loading thread, and a value not listed keeps the 4 ms. Normal
    // priority gives 10 ms, returned as 0.01 seconds.
    int milliseconds = 4;
    switch (priority)
    {
        case kLowestPriority: milliseconds = 2; break;
        case kBelowNormalPriority: milliseconds = 4; break;
        case kNormalPriority: milliseconds = 10; break;
        case kHighestPriority: milliseconds = 50; break;
        default: break;
    }
    return milliseconds / 1000.0;
}

void PreloadManager::AddOperation(AsyncOperation* operation)
{
    if (operation == nullptr)
        return;
    Mutex::AutoLock lock(m_QueueLock);
    // The queue holds a reference of its own, given back after the completion callback or when
    // loading is stopped. Adding does not start the thread; the next update step does.
    operation->Retain();
    m_Queue.push_back(operation);
}

void* PreloadManager::ThreadEntry(void* self)
{
    static_cast<PreloadManager*>(self)->Run();
    return nullptr;
}

size_t PreloadManager::PickNextOperation() const
{
    // The caller holds the queue lock and the queue is not empty. Only a strictly higher priority
    // replaces the pick, so equal ones run in the order they were added: priorities 0, 5, 5 give
    // index 1.
    size_t picked = 0;
    for (size_t i = 1; i < m_Queue.size(); i++)
    {
        if (m_Queue[i]->GetPriority() > m_Queue[picked]->GetPriority())
            picked = i;
    }
    return picked;
}

void PreloadManager::Run()
{
    ScriptingService& scripting = *GetEngineServices().scripting;
    scripting.AttachThread(m_ManagedDomain.exchange(nullptr));
    // The quit signal is looked at only between operations; one that has started is always carried
    // through, including its main-thread step.
    while (!IsQuitSignaled())
    {
        m_QueueLock.Lock();
        if (m_Queue.empty())
        {
            m_QueueLock.Unlock();
            Thread::Sleep(kIdlePollSeconds);
            continue;
        }
        size_t index = PickNextOperation();
        AsyncOperation* operation = m_Queue[index];
        m_Queue.erase(m_Queue.begin() + index);
        // Set under the same lock that covers the removal from the queue, so a thread holding that
        // lock finds the operation either queued or current and never takes the manager for idle
        // in between.
        m_CurrentOperation = operation;
        m_QueueLock.Unlock();

        m_OperationLock.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            // Published only after the work is complete, since the main thread may start the step
            // at once. The operation lock stays held during the wait, which is why a main thread
            // that wants that lock must keep running update steps.
            m_IntegrationRequest.store(operation, std::memory_order_seq_cst);
            m_IntegrationDone.WaitForSignal();
        }
        m_QueueLock.Lock();
        // The queue's reference passes to the finished list. The callback is not invoked here
        // because it belongs to the main thread.
        m_Finished.push_back(operation);
        m_CurrentOperation = nullptr;
        m_QueueLock.Unlock();
        m_OperationLock.Unlock();
    }
    scripting.DetachThread();
}

void PreloadManager::UpdateStep()
{
    // The thread is started only when there is work. The stopping flag keeps the update steps made
    // during a stop from starting it again for operations still queued.
    if (!IsRunning() && !m_Stopping)
    {
        bool hasWork;
        {
            Mutex::AutoLock lock(m_QueueLock);
            hasWork = !m_Queue.empty();
        }
        if (hasWork)
        {
            // A thread that ended by itself is joined before its record is reused.
            WaitForExit();
            // Stored before the thread starts, because the new thread takes it at once to attach
            // itself to scripting.
            m_ManagedDomain.store(GetEngineServices().scripting->GetCurrentDomain());
            SetPriority(kBelowNormalPriority);
            Thread::Run(&ThreadEntry, this, kLoadingThreadStackSize);
        }
    }

    ProceduralTextureService& procedural = *GetEngineServices().procedural;
    if (procedural.ProceduralTexturesHaveWork())
    {
        procedural.UpdateProceduralTextures(IsQuitSignaled());
        Thread::Sleep(kProceduralTextureSleepSeconds);
    }

    // Limits the integration done per step to the budget of the current priority, so that loading
    // in the background does not take the whole frame.
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->IntegrateLoadedObjectsForTime(GetIntegrationBudget(GetPriority()));

    // The exchange takes the request out, so an update step nested inside this one cannot run it a
    // second time.
    if (AsyncOperation* request = m_IntegrationRequest.exchange(nullptr, std::memory_order_seq_cst))
    {
        // The loading thread holds the operation lock until this step ends, so no other operation
        // can start meanwhile; LockPreloading from inside the step counts on that instead of waiting.
        const Thread::ThreadID outerStepThread = m_StepThread.exchange(Thread::GetCurrentThreadID());
        request->IntegrateMainThread();
        // Restores the previous value rather than clearing it, so that a step nested in another
        // leaves the outer one marked.
        m_StepThread.store(outerStepThread);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // Wakes the loading thread, which then moves the operation to the finished list. That may
        // happen after the call below, in which case the callback waits for the next update step.
        m_IntegrationDone.Signal();
    }

    CompleteFinishedOperations();
}

void PreloadManager::CompleteFinishedOperations()
{
    std::vector<AsyncOperation*> finished;
    {
        Mutex::AutoLock lock(m_QueueLock);
        // The list is emptied under the lock but the callbacks run outside it, so a callback can
        // queue another operation, which takes the same lock.
        finished.swap(m_Finished);
    }
    for (AsyncOperation* operation : finished)
    {
        // The callback comes before the release, which may drop the last reference.
        operation->InvokeCompletionCallback();
        operation->Release();
    }
}

void PreloadManager::UpdateLoading()
{
    bool mustComplete = false;
    {
        Mutex::AutoLock lock(m_QueueLock);
        // A single operation that must complete makes this call wait for everything, including
        // operations that did not ask for it, since the wait ends only when the queue is empty.
        for (AsyncOperation* operation : m_Queue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        if (m_CurrentOperation != nullptr)
            mustComplete = mustComplete || m_CurrentOperation->MustCompleteNextFrame();
    }
    if (mustComplete)
        WaitForAllOperations();
    else
        UpdateStep();
}

bool PreloadManager::IsInMainThreadStep() const
{
    const Thread::ThreadID stepThread = m_StepThread.load();
    // Zero means that no step is running.
    return stepThread != 0 && Thread::IsCurrentThread(stepThread);
}

void PreloadManager::WaitForAllOperations()
{
    // Inside a main-thread step the loading thread waits for that step, holding the operation
    // lock, and starts nothing else until it returns: waiting here would never end, and no object
    // is read meanwhile, which is what the callers wait for.
    if (IsInMainThreadStep())
        return;
    for (;;)
    {
        // Both tests are needed. A picked operation is current before the operation lock is taken,
        // and the lock is still held for a moment after the current operation is cleared.
        bool operationLockFree = !m_OperationLock.IsLocked();
        bool idle;
        {
            Mutex::AutoLock lock(m_QueueLock);
            idle = m_CurrentOperation == nullptr && m_Queue.empty();
        }
        if (operationLockFree && idle)
            return;
        // The loading thread may be waiting for its main-thread step or for objects to be
        // integrated, so sleeping alone would never end the wait.
        UpdateStep();
        PersistentManager* manager = GetPersistentManagerPtr();
        // Sleeps only when nothing is ready to integrate; otherwise the next step follows
        // immediately.
        if (manager == nullptr || !manager->HasObjectsToIntegrate())
            Thread::Sleep(kWaitForAllSleepSeconds);
    }
}

void PreloadManager::LockPreloading()
{
    if (IsInMainThreadStep())
    {
        // Only counted: the loading thread already holds the operation lock for this step, so
        // trying to take it here would never succeed.
        m_StepLockCount++;
        return;
    }
    // A blocking lock could hang, as the holder may be waiting for a step that only this thread
    // runs. Polling with update steps lets the current operation finish first.
    while (!m_OperationLock.TryLock())
    {
        UpdateStep();
        Thread::Sleep(kLockPreloadingSleepSeconds);
    }
}

void PreloadManager::UnlockPreloading()
{
    // Calls must pair with the lock calls. Two locks made inside a step raise the count to 2, and
    // two unlocks bring it back to 0 without touching the real lock, which the loading thread
    // still owns.
    if (m_StepLockCount > 0)
    {
        m_StepLockCount--;
        return;
    }
    m_OperationLock.Unlock();
}

bool PreloadManager::IsBusy()
{
    // Also true while a caller holds preloading locked, even with nothing queued.
    if (m_OperationLock.IsLocked())
        return true;
    Mutex::AutoLock lock(m_QueueLock);
    return m_CurrentOperation != nullptr || !m_Queue.empty();
}

void PreloadManager::Stop()
{
    // Inside a main-thread step the loading thread cannot end before the step returns: it is asked
    // to end after the operation it runs, which then completes like any finished one. The queued
    // operations are released now.
    const bool inStep = IsInMainThreadStep();
    if (inStep)
        SignalQuit();
    else
        StopThread();

    std::vector<AsyncOperation*> queued;
    {
        Mutex::AutoLock lock(m_QueueLock);
        queued.swap(m_Queue);
        // After a full stop the thread has ended and its finished operations were already
        // completed and released. Inside a step the list is left alone, because the surrounding
        // update step still completes it.
        if (!inStep)
            m_Finished.clear();
    }
    // Outside the lock: a clean-up may queue again.
    for (AsyncOperation* operation : queued)
    {
        // A queued operation was never performed, so its callback is cancelled before the queue's
        // reference is given back.
        operation->CancelCompletionCallback();
        operation->Release();
    }
    m_ManagedDomain.store(nullptr);
    // Cleared so that operations added later can start a new thread.
    if (!inStep)
        m_Stopping = false;
}

void PreloadManager::StopThread()
{
    m_Stopping = true;
    SignalQuit();
    while (IsRunning())
    {
        // The thread may be in the middle of an operation that needs its main-thread step before
        // it can see the quit signal, so steps go on until it has ended.
        UpdateStep();
        Thread::Sleep(kStopSleepSeconds);
    }
    WaitForExit();
    // The last operation may have reached the finished list after the final update step of the
    // loop.
    CompleteFinishedOperations();
}

// --- The instance and the queued operations ---------------------------------------------------

PreloadManager& GetPreloadManager()
{
    if (gPreloadManager == nullptr)
        gPreloadManager = new PreloadManager();
    return *gPreloadManager;
}

void DeletePreloadManager()
{
    // The destructor stops loading while the pointer is still set, so code that asks for the
    // manager during the stop gets this one instead of creating another.
    delete gPreloadManager;
    gPreloadManager = nullptr;
}

bool IsPreloadManagerCreated()
{
    return gPreloadManager != nullptr;
}

void StopBackgroundLoading()
{
    // Tests the pointer itself, because asking for the manager would create one just to stop it.
    if (gPreloadManager != nullptr)
        gPreloadManager->Stop();
}

LevelLoadOperation* LoadLevelAsync(const std::string& levelPath, const std::string& sharedAssetsPath, int levelIndex,
                                   int mode, bool mustCompleteNextFrame)
{
    LevelLoadOperation* operation =
        new LevelLoadOperation(levelPath, sharedAssetsPath, levelIndex, mode, mustCompleteNextFrame);
    // The manager retains the operation for itself, so the returned pointer stays valid for the
    // caller's own reference even after loading has completed.
    GetPreloadManager().AddOperation(operation);
    return operation;
}

UnloadUnusedAssetsOperation* UnloadUnusedAssetsAsync()
{
    UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation();
    // Goes through the same queue as the level loads, so it takes its turn by priority and its
    // unloading runs in a later main-thread step, not in this call.
    GetPreloadManager().AddOperation(operation);
    return operation;
}
