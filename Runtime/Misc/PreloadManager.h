#pragma once
// Background loading. The PreloadManager queues AsyncOperations and runs them one at a time on its
// own loading thread, which reads objects through the persistent manager. Each frame the main
// thread integrates a time-limited share of the objects read (the budget follows the loading
// thread's priority), runs an operation's main-thread step when the loading thread asks for it,
// and completes finished operations. An operation that must complete next frame makes the main
// thread wait for the whole queue, which also serves synchronous loads.
//
// Locks: the queue lock guards the queue, the finished list and the current operation and is held
// briefly by both threads. The operation lock is held by the loading thread for a whole operation,
// including its wait for the main-thread step; the main thread only tests it, or takes it in
// LockPreloading while running update steps so that the loading thread can finish. Inside a
// main-thread step the loading thread cannot finish before the step returns: there LockPreloading
// takes nothing, and neither WaitForAllOperations nor Stop waits for the thread.

#include <atomic>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

// The objects a level needs first, stored at path ID 1 of the level's shared assets file.
class PreloadData : public NamedObject
{
    REGISTER_DERIVED_CLASS(PreloadData, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    PreloadData(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}

    std::vector<PPtr<Object>> m_Assets;
};

// The main-thread steps of a level load, installed by the player (the level switch lives in the
// player library, which this library does not link).
struct LevelLoadHandlers
{
    // mode 0: switch to the level (index, level path, manager instance IDs)
    void (*switchLevel)(int levelIndex, const std::string& levelPath, const std::vector<InstanceID>& managerIDs);
    // mode 1: merge an additive level (called after PersistentManager::IntegrateLoadedObjects) with the loaded instance IDs
    void (*integrateAdditiveLevel)(const std::string& levelPath, const std::vector<InstanceID>& loadedIDs);
    // mode 2: the first level at start-up (manager instance IDs)
    void (*integrateFirstLevel)(const std::vector<InstanceID>& managerIDs);
};
// A handler left null is skipped.
void SetLevelLoadHandlers(const LevelLoadHandlers& handlers);

// A level load (a file's objects, after its shared assets' preload objects) or, with an empty level
// path, a load of preload objects only.
class LevelLoadOperation : public QueuedAsyncOperation
{
public:
    enum Mode
    {
        kLoadLevel = 0,        // in place of the current level
        kLoadAdditive = 1,     // merged into the current level
        kLoadFirstLevel = 2,   // the first level at start-up
        kLoadAssetBundleAsset = 3,
    };

    LevelLoadOperation(const std::string& levelPath, const std::string& sharedAssetsPath, int levelIndex, int mode,
                       bool mustCompleteNextFrame);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return !m_LevelPath.empty(); }
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }

    // The objects to read first (an asset bundle asset's preload table entries).
    void SetPreloadInstanceIDs(const std::vector<InstanceID>& ids) { m_PreloadInstanceIDs = ids; }
    // An operation that needs no work: progress 1 and done.
    void SetDone() { MarkDone(); }

    const std::string& GetLevelPath() const { return m_LevelPath; }
    int GetLevelIndex() const { return m_LevelIndex; }
    int GetMode() const { return m_Mode; }
    const std::vector<InstanceID>& GetPreloadInstanceIDs() const { return m_PreloadInstanceIDs; }
    const std::vector<InstanceID>& GetManagerInstanceIDs() const { return m_ManagerInstanceIDs; }
    const std::vector<InstanceID>& GetLoadedInstanceIDs() const { return m_LoadedInstanceIDs; }

private:
    std::vector<InstanceID> m_PreloadInstanceIDs;
    int m_LevelIndex;
    std::string m_LevelPath;
    std::string m_SharedAssetsPath;
    int m_Mode;
    bool m_MustCompleteNextFrame;
    std::vector<InstanceID> m_ManagerInstanceIDs;
    std::vector<InstanceID> m_LoadedInstanceIDs;
};

// Collects unused assets on the main thread (managed references count as roots).
class UnloadUnusedAssetsOperation : public QueuedAsyncOperation
{
public:
    void Perform() override {}
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }
    bool MustCompleteNextFrame() override { return false; }
};

class PreloadManager : public Thread
{
public:
    PreloadManager();
    ~PreloadManager();

    // Queues the operation, which keeps one reference while it waits, runs and finishes.
    void AddOperation(AsyncOperation* operation);
    // The per-frame call: one update step, or the whole queue when an operation must complete next frame.
    void UpdateLoading();
    // Starts the thread when there is work, integrates a budget's share of loaded objects, runs a
    // requested main-thread step and completes finished operations.
    void UpdateStep();
    // Runs update steps until no operation is queued or running. Called from an operation's
    // main-thread step it returns at once: the loading thread waits for that step and reads nothing
    // meanwhile.
    void WaitForAllOperations();
    // Keeps operations from starting: returns holding the operation lock, running update steps
    // while the loading thread finishes the one it runs. Called from an operation's main-thread
    // step (a bundle unloaded while one loads, an unload during a level switch) it returns at once:
    // the loading thread, which holds the lock, waits for that step and starts nothing meanwhile.
    void LockPreloading();
    void UnlockPreloading();
    // An operation is queued or running, or the operation lock is held by another thread.
    bool IsBusy();
    void SetThreadPriority(int priority) { SetPriority(priority); }
    int GetThreadPriority() const { return GetPriority(); }
    // Ends the thread after the operation it runs; queued operations are released without their
    // completion callbacks (their clean-ups run). Called from an operation's main-thread step it
    // does not wait: the thread ends once that step has returned.
    void Stop();

    // The integration budget in seconds of a loading-thread priority: 0 gives 2 ms, 1 gives 4 ms,
    // 2 gives 10 ms, 4 gives 50 ms, any other 4 ms.
    static double GetIntegrationBudget(int priority);

private:
    static void* ThreadEntry(void* self);
    void Run();
    // The index of the first queued operation with the highest priority (queue lock held).
    size_t PickNextOperation() const;
    void CompleteFinishedOperations();
    // Asks the thread to quit and runs update steps until it has ended.
    void StopThread();
    // The calling thread is running an operation's main-thread step.
    bool IsInMainThreadStep() const;

    Semaphore m_IntegrationDone{0, 255};
    Mutex m_QueueLock;
    Mutex m_OperationLock;
    std::vector<AsyncOperation*> m_Queue;
    std::vector<AsyncOperation*> m_Finished;
    AsyncOperation* m_CurrentOperation = nullptr;
    std::atomic<AsyncOperation*> m_IntegrationRequest{nullptr};
    std::atomic<void*> m_ManagedDomain{nullptr};
    // The thread running an operation's main-thread step (0 outside one), and the LockPreloading
    // calls made inside such a step that are still to be matched by UnlockPreloading.
    std::atomic<Thread::ThreadID> m_StepThread{0};
    int m_StepLockCount = 0;
    bool m_Stopping = false; // the thread is not restarted while Stop waits for it to end
};

PreloadManager& GetPreloadManager();
void DeletePreloadManager();
bool IsPreloadManagerCreated();
// Stops the loading thread when the preload manager exists (at player quit).
void StopBackgroundLoading();

// Creates and queues a level load; the caller holds one reference and must release it.
LevelLoadOperation* LoadLevelAsync(const std::string& levelPath, const std::string& sharedAssetsPath, int levelIndex,
                                   int mode, bool mustCompleteNextFrame);
// Creates and queues the unload of unused assets; the caller holds one reference and must release it.
UnloadUnusedAssetsOperation* UnloadUnusedAssetsAsync();

// The object list of a level file: its leading managers, then every object from the first object
// that is no manager to the end. Level managers are kept (in additive mode only LightmapSettings),
// global managers are skipped. managerCount receives the number of leading managers kept. An
// unopenable file gives an empty list.
void BuildLevelObjectList(const std::string& levelPath, int mode, std::vector<LocalIdentifierInFile>& pathIDs,
                          int& managerCount);
// The same walk over (path ID, class ID) pairs in ascending path ID order; returns the manager count.
int SelectLevelObjects(const std::vector<std::pair<LocalIdentifierInFile, int>>& objects, int mode,
                       std::vector<LocalIdentifierInFile>& pathIDs);
