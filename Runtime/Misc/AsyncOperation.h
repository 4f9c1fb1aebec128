#pragma once
// A request that runs in the background: a level load, an asset load, the unload of unused assets.
// Scripts see it as a done flag, a progress and a priority. It is reference counted: the creator
// holds one reference and the preload queue another while the operation waits, runs and finishes;
// the last release deletes it. A completion callback (the scripting bridge resumes a coroutine
// with it) runs on the main thread when the operation is completed.
//
// The done flag, the progress and the priority are written by the loading thread and read by the
// main thread, so they are atomics. The callback is set, run and cancelled on the main thread only.

#include <atomic>

#include "Runtime/BaseClasses/InstanceID.h"

class Object;

class AsyncOperation
{
public:
    typedef void (*CompletionCallback)(Object* owner, void* data);
    typedef void (*CleanupCallback)(void* data);

    // One reference: the creator's.
    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual int GetPriority() { return 0; }
    virtual void SetPriority(int priority) {}
    // The step that runs on the loading thread.
    virtual void Perform() = 0;
    // The step that runs on the main thread while the loading thread waits for it.
    virtual void IntegrateMainThread() {}
    // Whether the loading thread must wait for IntegrateMainThread after Perform.
    virtual bool HasIntegrateMainThread() { return false; }
    // Whether the main thread must finish the whole queue in the next frame.
    virtual bool MustCompleteNextFrame() { return false; }

    void Retain();
    // The release of the last reference deletes the operation.
    void Release();
    int GetReferenceCount() const { return m_ReferenceCount.load(); }

    // owner may be null; it is kept by instance ID and looked up (or loaded) when the callback runs.
    void SetCompletionCallback(CompletionCallback callback, Object* owner, void* data, CleanupCallback cleanup);
    // Calls the callback with (owner, data) when the owner can be found (no owner: the callback is
    // skipped), then the clean-up; clears the callback.
    void InvokeCompletionCallback();
    // Only the clean-up runs; clears the callback.
    void CancelCompletionCallback();
    // Forgets the callback without running anything (its owner releases the data itself).
    void ClearCompletionCallback();
    bool HasCompletionCallback() const { return m_CompletionCallback != nullptr; }

protected:
    virtual ~AsyncOperation() = default;

private:
    std::atomic<int> m_ReferenceCount{1};
    CompletionCallback m_CompletionCallback = nullptr;
    CleanupCallback m_CleanupCallback = nullptr;
    void* m_CallbackData = nullptr;
    InstanceID m_CallbackOwner = 0;
};

// The state every queued operation keeps: priority, done flag and progress.
class QueuedAsyncOperation : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done.load(); }
    float GetProgress() override { return m_Progress.load(); }
    int GetPriority() override { return m_Priority.load(); }
    void SetPriority(int priority) override { m_Priority.store(priority); }

protected:
    void SetProgress(float progress) { m_Progress.store(progress); }
    // Progress 1 and done.
    void MarkDone()
    {
        m_Progress.store(1.0f);
        m_Done.store(true);
    }

private:
    std::atomic<int> m_Priority{0};
    std::atomic<bool> m_Done{false};
    std::atomic<float> m_Progress{0.0f};
};
