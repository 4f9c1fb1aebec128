#pragma once
// DelayedCallManager: runs functions later on behalf of an object. A call names a function, an
// object (by instance ID), user data, the game time at which it becomes due, the passes of the
// frame in which it may run (mode bits) and optionally a repeat rate. The player loop runs the
// due calls at fixed points of every frame, each with its own mode mask. When the object is gone
// by the time the call is due, the call is dropped and only its clean-up runs.
//
// Calls are kept ordered by due time; equal times keep the order of addition. A call added while
// Update runs never runs in that same Update, and adding or cancelling calls from inside a
// function never disturbs the running walk.

#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/Remapper.h"

class DelayedCallManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(DelayedCallManager, GlobalGameManager)
    // No fields of its own: it keeps GlobalGameManager's (empty) transfer.
public:
    typedef void DelayedCall(Object* object, void* userData);
    typedef void CleanupUserData(void* userData);
    typedef bool ShouldCancelCall(void* userData, void* cancelData);

    // Mode bits: the passes in which a call may run, plus the next-frame flag.
    enum
    {
        kRunFixedFrameRate = 1,      // after each fixed time step
        kRunDynamicFrameRate = 2,    // after the update pass and after the late-update pass
        kRunStartupFrame = 4,        // once per frame after input, before the fixed steps
        kWaitForNextFrame = 8,       // not before the frame after the one it was added or re-armed in
        kAfterLoadingCompleted = 16, // after a level load has completed
        kEndOfFrame = 32,            // at the end of the frame, after rendering
        kRunDynamicAndFixed = kRunFixedFrameRate | kRunDynamicFrameRate,            // 3
        kRunDynamicAndFixedAndStartup = kRunDynamicAndFixed | kRunStartupFrame,     // 7
    };

    DelayedCallManager(MemoryLabel& label, CreationMode mode);
    // Runs the clean-up of every queued call (not the functions), in order.
    ~DelayedCallManager() override;

    // Queues function(object, userData) due delay seconds of game time from now. A delay of
    // exactly 0 becomes -1 (due at once); negative delays are allowed and move the call earlier in
    // the order. A non-zero repeatRate makes the call repeat every repeatRate seconds until it is
    // cancelled or its object is gone. cleanup (may be null) releases userData when the call leaves
    // without running, or after a one-shot call ran. object may be null (the call is then dropped
    // when due).
    void AddDelayedCall(DelayedCall* function, PPtr<Object> object, float delay, void* userData = nullptr,
                        float repeatRate = 0.0f, CleanupUserData* cleanup = nullptr,
                        int mode = kRunDynamicAndFixed);

    // Removes every queued call of the object with the function and, when a predicate is given,
    // for which predicate(userData, cancelData) is true; runs each removed call's clean-up.
    void CancelDelayedCalls(InstanceID object, DelayedCall* function, ShouldCancelCall* predicate = nullptr,
                            void* cancelData = nullptr);
    // The same for calls of the object whose function is either one.
    void CancelDelayedCallsOfEither(InstanceID object, DelayedCall* functionA, DelayedCall* functionB);
    // The same for every call of the object.
    void CancelAllDelayedCalls(InstanceID object);
    // True when a queued call matches as for CancelDelayedCalls; nothing is removed.
    bool HasDelayedCall(InstanceID object, DelayedCall* function, ShouldCancelCall* predicate = nullptr,
                        void* cancelData = nullptr) const;

    // Runs the due calls whose mode shares a bit with modeMask, in time order.
    virtual void Update(int modeMask);

    // Inspection.
    size_t GetCallCount() const { return m_CallObjects.size(); }
    int32_t GetUpdateCounter() const { return m_UpdateCounter; }

    // The process-wide pool of the call map's nodes ("mempoolalloc", 32768-byte chunks).
    static NodePoolSet& GetNodePools();

private:
    struct Callback
    {
        float time;
        int32_t frame; // not before this frame count; -1 for no limit
        float repeatRate;
        bool repeat;
        void* userData;
        DelayedCall* function;
        CleanupUserData* cleanup;
        InstanceID object;
        int32_t mode;
        int32_t callIndex; // the update counter when the call was added
    };
    // A strict total order on due times: not-a-number sorts after every number, so such a call
    // never becomes due and never breaks the map's ordering.
    struct TimeLess
    {
        bool operator()(float a, float b) const
        {
            if (b != b)
                return a == a;
            return a < b;
        }
    };
    typedef std::multimap<float, Callback, TimeLess, NodePoolAllocator<std::pair<const float, Callback>>> Container;

    // Erases the entry, first moving the running walk's next position past it.
    void RemoveEntry(Container::iterator it);
    template<class Match>
    void CancelMatching(const Match& match);

    Container m_CallObjects;
    Container::iterator m_NextIterator;
    int32_t m_UpdateCounter = 0;
};

// The manager in its slot; null before it is loaded.
DelayedCallManager* GetDelayedCallManager();
