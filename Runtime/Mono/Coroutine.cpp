/*
 * Steps script enumerators and ties the life of each record to its reference count.
 * StartCoroutineRecord takes the first reference and calls Resume, which invokes MoveNext and then
 * Current; ScheduleFromYield turns the yielded object into a continuation with a reference of its
 * own. Queued continuations come back through ContinueCoroutine into Resume, with Release as their
 * clean-up, so a step that arranges nothing further lets the count fall to zero. The stop
 * functions cancel continuations and unlink records. Whether Release or CleanupCoroutine deletes a
 * record is settled by m_IsFinished and m_HasManagedWrapper under gWrapperMutex.
 */
#include "Runtime/Mono/Coroutine.h"

#include <cstring>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Guards the hand-over between the last release (main thread) and the finaliser of the managed
// Coroutine object (finaliser thread): exactly one of them deletes the record.
Mutex gWrapperMutex;

// Continuations run in an after-Update or after-LateUpdate pass of a later frame.
constexpr int kNextFrameMode = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame;

// The engine's managed classes are read by field position, not by name: whatever instance field
// Mono lists first is taken as the delay or the native pointer. Putting another instance field
// ahead of it in the script class would make ReadFirstField return the wrong bytes.
MonoClassField* FirstInstanceField(MonoClass* klass)
{
    void* iterator = nullptr;
    while (MonoClassField* field = MonoEntryPoints.mono_class_get_fields(klass, &iterator))
    {
        // Mono lists static fields along with instance fields, and a static has no place in an
        // object, so it must be passed over.
        if ((MonoEntryPoints.mono_field_get_flags(field) & kMonoFieldAttributeStatic) == 0)
            return field;
    }
    return nullptr;
}

// The first instance field of the common class, read from an object of that class or a subclass.
template<class T>
T ReadFirstField(MonoObject* object, MonoClass* commonClass)
{
    // Mono copies the field's raw value over this variable, so T must have the field's size.
    // Without a field the zero value stays: a delay of 0 or a null pointer, which callers treat as
    // no native object.
    T value{};
    if (MonoClassField* field = FirstInstanceField(commonClass))
        MonoEntryPoints.mono_field_get_value(object, field, &value);
    return value;
}

bool IsOfCommonClass(MonoClass* klass, MonoClass* commonClass)
{
    // A class counts as a subclass of itself here, so direct instances match too. The final 0
    // leaves interfaces out of the test.
    return commonClass != nullptr && MonoEntryPoints.mono_class_is_subclass_of(klass, commonClass, 0);
}

// The instance ID that the owner's managed object holds, for log messages; 0 without one.
InstanceID LogObjectOf(Object* owner)
{
    MonoObject* peer = owner != nullptr ? static_cast<MonoObject*>(owner->GetManagedPeer()) : nullptr;
    return peer != nullptr ? GetWrapperInstanceID(peer) : 0;
}

// The completion of a yielded operation: the record lets the operation go (its callback is spent)
// before it continues, so neither a later yield nor a stop releases it a second time.
void ContinueAfterOperation(Object* object, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (AsyncOperation* operation = coroutine->m_WaitedOperation)
    {
        coroutine->m_WaitedOperation = nullptr;
        operation->Release();
    }
    Coroutine::ContinueCoroutine(object, userData);
}
}

Coroutine::Coroutine()
{
    // Lets the list get from a node back to its record, as StopAllCoroutinesOf needs when it takes
    // the first entry.
    m_Node.SetOwner(this);
}

// The caller must hold a reference across the call: the creator's, the pending continuation's or
// the waiter link's. The step adds its own because script code in MoveNext may stop this very
// coroutine and so drop the caller's.
void Coroutine::Resume(Coroutine* coroutine)
{
    // Read before MoveNext, since a stop during the step clears m_Behaviour and may leave no
    // record to ask when the exception is logged.
    const InstanceID logObject = LogObjectOf(coroutine->m_Behaviour);
    coroutine->m_RefCount++;

    MonoObject* exception = nullptr;
    MonoObject* result =
        MonoEntryPoints.mono_runtime_invoke(coroutine->m_MoveNextMethod, coroutine->m_Enumerator, nullptr, &exception);
    // The result is only looked at when nothing was thrown; a throwing MoveNext ends the coroutine
    // as false does, but without resuming its waiter here.
    const bool more = exception == nullptr && MonoBoolValue(result);

    // Only this step still held it: it was stopped and released during MoveNext.
    const bool lastReference = coroutine->m_RefCount == 1;
    // The count is compared before this call because the call may delete the record. From here on
    // only the caller's reference keeps it valid.
    Release(coroutine);
    if (lastReference)
        return;

    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception), logObject, "");
        return;
    }
    if (!more)
    {
        if (Coroutine* waiter = coroutine->m_Waiter)
        {
            // Both ends of the link are cleared before the waiter runs, as its step may at once
            // wait for another coroutine and set m_WaitedCoroutine anew.
            waiter->m_WaitedCoroutine = nullptr;
            coroutine->m_Waiter = nullptr;
            if (waiter->m_Behaviour != nullptr)
                Resume(waiter);
            // Drops the reference the link held on the waiter. It comes after Resume so that the
            // waiter outlives its own step.
            Release(waiter);
        }
        return;
    }
    // Stopped during MoveNext by StopAllCoroutinesOf while another reference remained: nothing
    // more may be scheduled for it.
    if (coroutine->m_Behaviour == nullptr)
        return;

    MonoObject* current =
        MonoEntryPoints.mono_runtime_invoke(coroutine->m_CurrentGetter, coroutine->m_Enumerator, nullptr, &exception);
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception), logObject, "");
        return;
    }
    coroutine->ScheduleFromYield(current);
}

void Coroutine::QueueContinuation(float delay, int mode)
{
    DelayedCallManager* manager = GetDelayedCallManager();
    if (manager == nullptr)
        return;
    // This reference belongs to the delayed call and is given back by Release, its clean-up.
    // Without a manager none is taken, so the coroutine ends once the current holders let go.
    m_RefCount++;
    manager->AddDelayedCall(&ContinueCoroutine, m_Behaviour, delay, this, 0.0f, &Release, mode);
}

// Tests the yielded object against the known classes in turn; whatever matches none, or wraps no
// native object, resumes in the next frame. Each path that waits takes one reference for whoever
// will continue the record.
void Coroutine::ScheduleFromYield(MonoObject* yielded)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (yielded == nullptr || manager == nullptr)
    {
        QueueContinuation(0.0f, kNextFrameMode);
        return;
    }
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(yielded);

    if (MonoClass* waitForSeconds = manager->GetCommonClass(kCommonClass_WaitForSeconds);
        IsOfCommonClass(klass, waitForSeconds))
    {
        // A yielded object whose first field holds 2.5 queues the step with a delay of 2.5; a
        // delay of 0 still waits for a later frame because of the mode.
        QueueContinuation(ReadFirstField<float>(yielded, waitForSeconds), kNextFrameMode);
        return;
    }
    if (IsOfCommonClass(klass, manager->GetCommonClass(kCommonClass_WaitForFixedUpdate)))
    {
        QueueContinuation(0.0f, DelayedCallManager::kRunFixedFrameRate);
        return;
    }
    if (IsOfCommonClass(klass, manager->GetCommonClass(kCommonClass_WaitForEndOfFrame)))
    {
        QueueContinuation(0.0f, DelayedCallManager::kEndOfFrame);
        return;
    }
    if (MonoClass* coroutineClass = manager->GetCommonClass(kCommonClass_Coroutine);
        IsOfCommonClass(klass, coroutineClass))
    {
        // A wrapper without a record (made by reflection, not by the engine) is any other object.
        if (Coroutine* waited = ReadFirstField<Coroutine*>(yielded, coroutineClass))
        {
            // A finished record is still readable here because its managed object keeps it in
            // memory. The next step then runs at once, nested in the current one, rather than in a
            // later frame.
            if (waited->m_IsFinished)
                ContinueCoroutine(m_Behaviour, this);
            else if (waited->m_Waiter == nullptr)
            {
                // The reference is for the link itself. It is dropped by the waited coroutine, in
                // Resume when it finishes or in Release when it ends otherwise, or by
                // StopAllCoroutinesOf.
                m_RefCount++;
                waited->m_Waiter = this;
                m_WaitedCoroutine = waited;
            }
            else
            {
                // A record has room for one waiter. No reference is taken on this path, so the
                // second coroutine gets no continuation.
                DebugStringToFile("Another coroutine is already waiting for this coroutine!\n"
                                  "Currently only one coroutine can wait for another coroutine!",
                                  0, __FILE__, __LINE__, kLogModeLog, m_Behaviour->GetInstanceID());
            }
            return;
        }
    }
    if (MonoClass* downloadClass = manager->GetCommonClass(kCommonClass_WWW); IsOfCommonClass(klass, downloadClass))
    {
        // A disposed download (no native object) is any other object.
        if (WWW* download = ReadFirstField<WWW*>(yielded, downloadClass))
        {
            m_RefCount++;
            download->CallWhenDone(&ContinueCoroutine, m_Behaviour, this, &Release);
            return;
        }
    }
    if (MonoClass* operationClass = manager->GetCommonClass(kCommonClass_AsyncOperation);
        IsOfCommonClass(klass, operationClass))
    {
        if (AsyncOperation* operation = ReadFirstField<AsyncOperation*>(yielded, operationClass))
        {
            if (operation->IsDone())
            {
                QueueContinuation(0.0f, kNextFrameMode);
                return;
            }
            if (operation->HasCompletionCallback())
            {
                ErrorString("This asynchronous operation is already being yielded from another coroutine. An "
                            "asynchronous operation can only be yielded once.");
                QueueContinuation(0.0f, kNextFrameMode);
                return;
            }
            // Two counts cross here: the callback holds the record, and the record holds the
            // operation so that m_WaitedOperation stays valid until ContinueAfterOperation or
            // Release lets it go.
            m_RefCount++;
            operation->SetCompletionCallback(&ContinueAfterOperation, m_Behaviour, this, &Release);
            m_WaitedOperation = operation;
            operation->Retain();
            return;
        }
    }
    QueueContinuation(0.0f, kNextFrameMode);
}

void Coroutine::ContinueCoroutine(Object* object, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // After a stop m_Behaviour is null, so two nulls would compare equal; the second test refuses
    // that case as well.
    if (object != coroutine->m_Behaviour || object == nullptr)
    {
        ErrorString("Coroutine continue failure");
        return;
    }
    Resume(coroutine);
}

// Takes void* so that it can serve directly as a clean-up callback. At zero it undoes every link
// to the record before deciding who deletes it; callers must not touch the record afterwards
// unless they hold another reference.
void Coroutine::Release(void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (--coroutine->m_RefCount > 0)
        return;

    if (Coroutine* waiter = coroutine->m_Waiter)
    {
        // The waiter never resumes; it must not keep pointing at this record either.
        coroutine->m_Waiter = nullptr;
        waiter->m_WaitedCoroutine = nullptr;
        // Can cascade: if A waits for B and B for C, a C that throws releases B, whose last
        // release in turn releases A, and neither runs again.
        Release(waiter);
    }
    if (Coroutine* waited = coroutine->m_WaitedCoroutine)
    {
        waited->m_Waiter = nullptr;
        coroutine->m_WaitedCoroutine = nullptr;
    }
    coroutine->m_Node.RemoveFromList();
    if (AsyncOperation* operation = coroutine->m_WaitedOperation)
    {
        // The callback still carries this record as its user data, so it must be gone before the
        // record can be deleted.
        operation->ClearCompletionCallback();
        operation->Release();
        coroutine->m_WaitedOperation = nullptr;
    }
    if (coroutine->m_EnumeratorHandle != 0)
    {
        MonoEntryPoints.mono_gchandle_free(coroutine->m_EnumeratorHandle);
        coroutine->m_EnumeratorHandle = 0;
    }
    coroutine->m_Enumerator = nullptr;

    bool deleteNow;
    {
        // Setting the finished flag and reading the wrapper flag form one step under the lock.
        // Split up, the finaliser could run in between, and both sides or neither would delete the
        // record.
        Mutex::AutoLock lock(gWrapperMutex);
        coroutine->m_IsFinished = 1;
        deleteNow = coroutine->m_HasManagedWrapper == 0;
    }
    if (deleteNow)
        delete coroutine;
}

bool Coroutine::CompareCoroutineMethodName(void* userData, void* cancelData)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    // A coroutine started from an enumerator object has no method name, so a stop by name never
    // matches it.
    if (coroutine->m_StartMethod == nullptr)
        return false;
    return std::strcmp(MonoEntryPoints.mono_method_get_name(coroutine->m_StartMethod),
                       static_cast<const char*>(cancelData)) == 0;
}

// The finaliser's half of the hand-over. If the record is unfinished it only clears the wrapper
// flag, which makes the last Release delete it; if it is finished, that Release has already left
// the deletion to this call.
void Coroutine::CleanupCoroutine(void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    if (coroutine == nullptr)
        return;
    {
        Mutex::AutoLock lock(gWrapperMutex);
        if (coroutine->m_HasManagedWrapper == 0)
            return;
        // Still referenced: the last release deletes it.
        if (coroutine->m_IsFinished == 0)
        {
            coroutine->m_HasManagedWrapper = 0;
            return;
        }
    }
    if (coroutine->m_Node.IsInList())
    {
        ErrorString("coroutine->m_Node.is_attached()");
        coroutine->m_Node.RemoveFromList();
    }
    delete coroutine;
}

bool StartCoroutineRecord(Object& owner, CoroutineList& active, MonoObject* enumerator, MonoMethod* startMethod,
                          Coroutine*& running)
{
    running = nullptr;
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(enumerator);
    // Both are called without arguments: overloads that take parameters do not count.
    MonoMethod* moveNext = FindInstanceMethodWithoutParameters(klass, "MoveNext");
    // Matched by suffix because C# gives an explicitly implemented property a qualified name, such
    // as System.Collections.IEnumerator.get_Current.
    MonoMethod* currentGetter = FindInstanceMethodBySuffix(klass, "get_Current");
    if (currentGetter != nullptr &&
        MonoEntryPoints.mono_signature_get_param_count(MonoEntryPoints.mono_method_signature(currentGetter)) != 0)
        currentGetter = nullptr;
    if (moveNext == nullptr || currentGetter == nullptr)
        return false;

    Coroutine* coroutine = new Coroutine();
    coroutine->m_Enumerator = enumerator;
    coroutine->m_EnumeratorHandle = MonoEntryPoints.mono_gchandle_new(enumerator, 1);
    coroutine->m_StartMethod = startMethod;
    coroutine->m_MoveNextMethod = moveNext;
    coroutine->m_CurrentGetter = currentGetter;
    coroutine->m_Behaviour = &owner;
    coroutine->m_RefCount = 1;
    active.PushBack(coroutine->m_Node);

    Coroutine::Resume(coroutine);
    // Must be read before the creator's reference goes. A first step that yields null leaves 2,
    // the creator's and the delayed call's, so the record runs on with 1; a step that finishes
    // leaves 1, and the Release below deletes the record.
    const bool stillRunning = coroutine->m_RefCount > 1;
    Coroutine::Release(coroutine);
    if (stillRunning)
        running = coroutine;
    return true;
}

MonoObject* WrapCoroutineForScript(Coroutine* running)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_Coroutine) : nullptr;
    MonoClassField* field = klass != nullptr ? FirstInstanceField(klass) : nullptr;
    if (running == nullptr || field == nullptr)
        return nullptr;
    MonoObject* wrapper = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), klass);
    if (wrapper == nullptr)
        return nullptr;
    // Set only once the object exists: with the flag set and no object to finalise, the last
    // Release would leave a record that nobody deletes.
    running->m_HasManagedWrapper = 1;
    void* record = running;
    // Mono expects the address of the value to store, hence the pointer to the local holding the
    // record.
    MonoEntryPoints.mono_field_set_value(wrapper, field, &record);
    return wrapper;
}

void StopCoroutinesStartedBy(InstanceID owner, const char* methodName)
{
    // Queued continuations sit in two places, the delayed calls and the downloads, so both are
    // searched with the same predicate. The cast only fits the void* parameter; the predicate just
    // reads the name.
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CancelDelayedCalls(owner, &Coroutine::ContinueCoroutine, &Coroutine::CompareCoroutineMethodName,
                                    const_cast<char*>(methodName));
    WWW::CancelCallsWhenDone(owner, &Coroutine::ContinueCoroutine, &Coroutine::CompareCoroutineMethodName,
                             const_cast<char*>(methodName));
}

void StopAllCoroutinesOf(InstanceID owner, CoroutineList& active)
{
    if (active.IsEmpty())
        return;
    // Cancelling comes first: its clean-up drops references, and records that reach zero unlink
    // themselves from active. The loop then deals with those left, such as ones waiting for a
    // coroutine or an operation, or in the middle of a step.
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CancelDelayedCalls(owner, &Coroutine::ContinueCoroutine);
    WWW::CancelCallsWhenDone(owner, &Coroutine::ContinueCoroutine);
    // Takes the front entry afresh each time, because a Release inside the loop can also end a
    // waiter and unlink its node.
    while (!active.IsEmpty())
    {
        Coroutine* coroutine = *active.begin();
        coroutine->m_Node.RemoveFromList();
        coroutine->m_Behaviour = nullptr;
        // The link's or the callback's reference has no queue to clean it up, so it is dropped by
        // hand. The branches exclude each other because the record may be gone after the first
        // Release.
        if (Coroutine* waited = coroutine->m_WaitedCoroutine)
        {
            waited->m_Waiter = nullptr;
            coroutine->m_WaitedCoroutine = nullptr;
            Coroutine::Release(coroutine);
        }
        else if (coroutine->m_WaitedOperation != nullptr)
            Coroutine::Release(coroutine);
    }
}
