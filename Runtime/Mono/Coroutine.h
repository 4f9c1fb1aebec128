#pragma once
// Coroutine: the native record of one running script coroutine. It steps the managed enumerator
// (MoveNext, then Current) and, from what the step yielded, schedules the next step: after some
// seconds, at the next fixed step, at the end of the frame, when a download, another coroutine or an
// asynchronous operation finishes, or in the next frame. Every later step runs on the main thread
// as a delayed call (or completion callback) with the owning behaviour as its object and the
// record as its user data.
//
// The record is reference counted: the creator, a step in progress, each pending continuation and
// a waiting coroutine's link each hold one reference. A record that a managed Coroutine object
// points at (m_HasManagedWrapper) stays in memory after its last reference until that object is
// finalised, so a script may still yield or hold it.

#include <cstdint>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AsyncOperation;
class Object;

struct Coroutine
{
    Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    MonoObject* m_Enumerator = nullptr;
    uint32_t m_EnumeratorHandle = 0;       // pinned: keeps m_Enumerator alive and in place
    MonoMethod* m_StartMethod = nullptr;   // null when started from an enumerator object
    MonoMethod* m_MoveNextMethod = nullptr;
    MonoMethod* m_CurrentGetter = nullptr;
    // The owning behaviour; null once the coroutine was stopped. Only its identity, its instance
    // ID and its managed peer are used here.
    Object* m_Behaviour = nullptr;
    int32_t m_RefCount = 0;
    int32_t m_HasManagedWrapper = 0;
    uint8_t m_IsFinished = 0;
    Coroutine* m_Waiter = nullptr;         // resumes when this one finishes; holds one of its references
    Coroutine* m_WaitedCoroutine = nullptr;
    AsyncOperation* m_WaitedOperation = nullptr; // retained while its completion is pending
    OwnedListNode<Coroutine> m_Node;       // in the owner's list of running coroutines

    // Runs one step.
    static void Resume(Coroutine* coroutine);
    // The function of every continuation: resumes the record when object is its owner.
    static void ContinueCoroutine(Object* object, void* userData);
    // Drops one reference; the clean-up of every continuation.
    static void Release(void* userData);
    // Predicate over a continuation's user data: started by a method of that name (cancelData).
    static bool CompareCoroutineMethodName(void* userData, void* cancelData);
    // The managed Coroutine object that points at the record is being finalised (any thread).
    static void CleanupCoroutine(void* userData);

private:
    ~Coroutine() = default;
    void ScheduleFromYield(MonoObject* yielded);
    void QueueContinuation(float delay, int mode);
};

typedef IntrusiveList<Coroutine> CoroutineList;

// Makes a record for the enumerator on behalf of owner, links it at the back of active and runs
// its first step. False when the enumerator's class has no MoveNext or Current getter (nothing is
// made). Otherwise running is the record when the coroutine still runs after its first step (the
// creator's reference is dropped), else null (it finished, threw, or was left without a
// continuation, and is gone).
bool StartCoroutineRecord(Object& owner, CoroutineList& active, MonoObject* enumerator, MonoMethod* startMethod,
                          Coroutine*& running);

// Marks the record as held by a managed object and makes that object (of the common class
// Coroutine, constructor not run, its first field pointing at the record). Null for a null record
// or when the class is missing.
MonoObject* WrapCoroutineForScript(Coroutine* running);

// Cancels the owner's queued continuations of coroutines started by a method of that name; their
// clean-up releases the records.
void StopCoroutinesStartedBy(InstanceID owner, const char* methodName);

// Stops every coroutine in active: cancels the owner's queued continuations and detaches each
// record from the owner and from what it waits for.
void StopAllCoroutinesOf(InstanceID owner, CoroutineList& active);
