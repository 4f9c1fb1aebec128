#include "Runtime/BaseClasses/DelayedCallManager.h"

#include <vector>

#include "Runtime/BaseClasses/GameTime.h"

IMPLEMENT_CLASS(DelayedCallManager)

namespace
{
enum
{
    kNodePoolChunkSize = 32768,
};

// The clean-ups of calls that were taken out of the map, run after the map walk so that a
// clean-up that adds or cancels calls cannot disturb it.
struct PendingCleanup
{
    DelayedCallManager::CleanupUserData* cleanup;
    void* userData;
};

void RunCleanups(const std::vector<PendingCleanup>& cleanups)
{
    for (const PendingCleanup& pending : cleanups)
        pending.cleanup(pending.userData);
}
}

NodePoolSet& DelayedCallManager::GetNodePools()
{
    // Created on first use, freed at process exit. Every map node is the same size, so the set
    // holds one pool.
    static NodePoolSet pools("mempoolalloc", kNodePoolChunkSize);
    return pools;
}

DelayedCallManager::DelayedCallManager(MemoryLabel& label, CreationMode mode)
    : GlobalGameManager(label, mode), m_CallObjects(Container::allocator_type(GetNodePools()))
{
    m_NextIterator = m_CallObjects.end();
}

DelayedCallManager::~DelayedCallManager()
{
    // One entry at a time from the front: a clean-up may itself cancel calls.
    while (!m_CallObjects.empty())
    {
        Container::iterator first = m_CallObjects.begin();
        Callback call = first->second;
        RemoveEntry(first);
        if (call.cleanup != nullptr && call.userData != nullptr)
            call.cleanup(call.userData);
    }
}

void DelayedCallManager::AddDelayedCall(DelayedCall* function, PPtr<Object> object, float delay, void* userData,
                                        float repeatRate, CleanupUserData* cleanup, int mode)
{
    if (delay == 0.0f)
        delay = -1.0f;
    Callback call;
    call.time = float(GetGameTime() + double(delay));
    call.frame = (mode & kWaitForNextFrame) != 0 ? GetGameFrameCount() + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.function = function;
    call.cleanup = cleanup;
    call.object = object.GetInstanceID();
    call.mode = mode;
    call.callIndex = m_UpdateCounter;
    // A multimap inserts after the entries with an equal key.
    m_CallObjects.insert(Container::value_type(call.time, call));
}

void DelayedCallManager::RemoveEntry(Container::iterator it)
{
    if (it == m_NextIterator)
        ++m_NextIterator;
    m_CallObjects.erase(it);
}

template<class Match>
void DelayedCallManager::CancelMatching(const Match& match)
{
    std::vector<PendingCleanup> cleanups;
    for (Container::iterator it = m_CallObjects.begin(); it != m_CallObjects.end();)
    {
        Container::iterator current = it++;
        const Callback& call = current->second;
        if (!match(call))
            continue;
        if (call.cleanup != nullptr && call.userData != nullptr)
            cleanups.push_back({call.cleanup, call.userData});
        RemoveEntry(current);
    }
    RunCleanups(cleanups);
}

void DelayedCallManager::CancelDelayedCalls(InstanceID object, DelayedCall* function, ShouldCancelCall* predicate,
                                            void* cancelData)
{
    CancelMatching([&](const Callback& call) {
        return call.object == object && call.function == function &&
               (predicate == nullptr || predicate(call.userData, cancelData));
    });
}

void DelayedCallManager::CancelDelayedCallsOfEither(InstanceID object, DelayedCall* functionA, DelayedCall* functionB)
{
    CancelMatching([&](const Callback& call) {
        return call.object == object && (call.function == functionA || call.function == functionB);
    });
}

void DelayedCallManager::CancelAllDelayedCalls(InstanceID object)
{
    CancelMatching([&](const Callback& call) { return call.object == object; });
}

bool DelayedCallManager::HasDelayedCall(InstanceID object, DelayedCall* function, ShouldCancelCall* predicate,
                                        void* cancelData) const
{
    for (const auto& entry : m_CallObjects)
    {
        const Callback& call = entry.second;
        if (call.object == object && call.function == function &&
            (predicate == nullptr || predicate(call.userData, cancelData)))
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int modeMask)
{
    const float now = float(GetGameTime());
    const int32_t frame = GetGameFrameCount();
    // Wraps instead of overflowing; only equality with a call's index matters.
    m_UpdateCounter = int32_t(uint32_t(m_UpdateCounter) + 1u);

    Container::iterator it = m_CallObjects.begin();
    // Not-a-number times sort last and fail the comparison, so the walk ends before them.
    while (it != m_CallObjects.end() && now >= it->first)
    {
        m_NextIterator = std::next(it);
        Callback& call = it->second;
        if ((modeMask & call.mode) != 0 && call.callIndex != m_UpdateCounter && frame >= call.frame)
        {
            Object* object = call.object != 0 ? ResolveInstanceID(call.object) : nullptr;
            if (object == nullptr)
            {
                // The object is gone: drop the call, release its data.
                Callback dropped = call;
                RemoveEntry(it);
                if (dropped.cleanup != nullptr && dropped.userData != nullptr)
                    dropped.cleanup(dropped.userData);
            }
            else if (call.repeat)
            {
                // Re-armed before the call, so the function may cancel its own repetition. The
                // copy is visited again in this update only when it lands at or behind the next
                // position and is due by then.
                Callback rearmed = call;
                rearmed.time += rearmed.repeatRate;
                if ((rearmed.mode & kWaitForNextFrame) != 0)
                    rearmed.frame = frame + 1;
                // A rate below the float spacing at a large game time leaves the time where it
                // was: behind another call of that time, two such calls would overtake each other
                // for ever. Such a copy waits for the next update, as an added call does.
                if (!(rearmed.time > call.time))
                    rearmed.callIndex = m_UpdateCounter;
                m_CallObjects.insert(Container::value_type(rearmed.time, rearmed));
                RemoveEntry(it);
                rearmed.function(object, rearmed.userData);
            }
            else
            {
                Callback oneShot = call;
                RemoveEntry(it);
                oneShot.function(object, oneShot.userData);
                if (oneShot.cleanup != nullptr && oneShot.userData != nullptr)
                    oneShot.cleanup(oneShot.userData);
            }
        }
        it = m_NextIterator;
    }
    m_NextIterator = m_CallObjects.end();
}

DelayedCallManager* GetDelayedCallManager()
{
    return static_cast<DelayedCallManager*>(GetManagerBySlot(kDelayedCallManagerSlot));
}
