/*
 * Counts references to a background operation and holds its one completion callback. The callback
 * ends in one of three ways: it is run, cancelled or forgotten. Each way empties the four callback
 * fields together, so a second call finds nothing left to do.
 */
#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/BaseClasses/BaseObject.h"

void AsyncOperation::Retain()
{
    // Relaxed order is enough: the caller already holds a reference, and the increment publishes
    // no data to other threads.
    m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void AsyncOperation::Release()
{
    // The releasing thread that drops the last reference sees every write made under the others.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void AsyncOperation::SetCompletionCallback(CompletionCallback callback, Object* owner, void* data,
                                           CleanupCallback cleanup)
{
    m_CompletionCallback = callback;
    // Keeping the ID instead of the pointer means an owner destroyed before completion fails the
    // lookup and is never dereferenced.
    m_CallbackOwner = owner != nullptr ? owner->GetInstanceID() : 0;
    m_CallbackData = data;
    m_CleanupCallback = cleanup;
}

void AsyncOperation::InvokeCompletionCallback()
{
    if (m_CompletionCallback == nullptr)
        return;
    CompletionCallback callback = m_CompletionCallback;
    CleanupCallback cleanup = m_CleanupCallback;
    void* data = m_CallbackData;
    InstanceID ownerID = m_CallbackOwner;
    // Cleared first: the callback may set a new one or release the operation's other references.
    m_CompletionCallback = nullptr;
    m_CleanupCallback = nullptr;
    m_CallbackData = nullptr;
    m_CallbackOwner = 0;
    if (ownerID != 0)
    {
        Object* owner = Object::FindByInstanceID(ownerID);
        if (owner == nullptr)
            owner = Object::LoadByInstanceID(ownerID);
        if (owner != nullptr)
            callback(owner, data);
    }
    // Runs even when the owner was not found or none was given, so the data is handed back in
    // every case.
    if (cleanup != nullptr)
        cleanup(data);
}

void AsyncOperation::CancelCompletionCallback()
{
    if (m_CompletionCallback == nullptr)
        return;
    CleanupCallback cleanup = m_CleanupCallback;
    void* data = m_CallbackData;
    m_CompletionCallback = nullptr;
    m_CleanupCallback = nullptr;
    m_CallbackData = nullptr;
    m_CallbackOwner = 0;
    if (cleanup != nullptr)
        cleanup(data);
}

void AsyncOperation::ClearCompletionCallback()
{
    m_CompletionCallback = nullptr;
    m_CleanupCallback = nullptr;
    m_CallbackData = nullptr;
    m_CallbackOwner = 0;
}
