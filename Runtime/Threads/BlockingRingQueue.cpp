/*
 * Passes fixed-size elements between threads through a circular array that keeps one slot empty,
 * so equal indices can only mean an empty queue. Push advances the write index and Pop the read
 * index, each after its copy. A caller that has to wait counts itself, releases its lock, sleeps
 * on a semaphore and then tests the indices again, because a wake-up is only a hint. A full
 * growable queue enlarges its array inside Push instead of waiting.
 */
#include "Runtime/Threads/BlockingRingQueue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

BlockingRingQueue::BlockingRingQueue(size_t elementSize, int capacity)
    : m_ItemsSemaphore(0, 1)
    , m_SpaceSemaphore(0, 1)
    , m_WaitingReaders(0)
    , m_WaitingWriters(0)
    , m_ReadIndex(0)
    , m_WriteIndex(0)
    , m_Capacity((capacity == 0 ? 32 : capacity) + 1)
    , m_ElementSize(elementSize)
    , m_Growable(capacity == 0)
    , m_Storage(nullptr)
{
    // malloc may return null for zero bytes, which Push would take for missing storage; hence at
    // least one byte.
    size_t bytes = (size_t)m_Capacity * m_ElementSize;
    m_Storage = static_cast<unsigned char*>(malloc(bytes == 0 ? 1 : bytes));
}

BlockingRingQueue::~BlockingRingQueue()
{
    free(m_Storage);
}

bool BlockingRingQueue::Grow()
{
    // Keeps Pop away from the array, the indices and the capacity while they change; the caller's
    // write lock already excludes other writers.
    m_ReadLock.Lock();
    // The room (slots - 1) doubles: 32, 64, 128 ...
    int oldCapacity = m_Capacity;
    // Tested before doubling, so that neither the int nor the byte count can overflow.
    bool fits = oldCapacity <= INT32_MAX / 2 &&
                (m_ElementSize == 0 || (size_t)oldCapacity * 2 <= SIZE_MAX / m_ElementSize);
    int newCapacity = oldCapacity * 2 - 1;
    void* grown = nullptr;
    if (fits && m_Storage != nullptr)
    {
        size_t bytes = (size_t)newCapacity * m_ElementSize;
        grown = realloc(m_Storage, bytes == 0 ? 1 : bytes);
    }
    if (grown == nullptr)
    {
        // The old block is untouched: the queue stays usable with its contents.
        m_ReadLock.Unlock();
        return false;
    }
    m_Storage = static_cast<unsigned char*>(grown);

    int readIndex = m_ReadIndex.load();
    int writeIndex = m_WriteIndex.load();
    // With 33 slots, read index 5 and write index 4, slots 0 to 3 move to 33 to 36 and the write
    // index becomes 37: the 32 elements now lie in one run.
    if (writeIndex < readIndex)
    {
        // The contents wrap: move the slots before the write index behind the old end.
        memcpy(m_Storage + (size_t)oldCapacity * m_ElementSize, m_Storage, (size_t)writeIndex * m_ElementSize);
        m_WriteIndex.store(writeIndex + oldCapacity);
    }
    m_Capacity = newCapacity;
    m_ReadLock.Unlock();
    return true;
}

bool BlockingRingQueue::Push(const void* element, bool wait)
{
    m_WriteLock.Lock();
    int writeIndex;
    int next;
    for (;;)
    {
        writeIndex = m_WriteIndex.load();
        next = writeIndex + 1;
        if (next == m_Capacity)
            next = 0;
        if (next != m_ReadIndex.load() && m_Storage != nullptr)
            break;

        // Full (or without storage).
        if (m_Growable)
        {
            if (!Grow())
            {
                m_WriteLock.Unlock();
                return false;
            }
            continue;
        }
        if (!wait || m_Storage == nullptr)
        {
            m_WriteLock.Unlock();
            return false;
        }
        // Counted before the lock is released. A pop that signals before the wait begins is not
        // missed, since the semaphore keeps the signal.
        m_WaitingWriters.fetch_add(1);
        m_WriteLock.Unlock();
        m_SpaceSemaphore.WaitForSignal();
        m_WriteLock.Lock();
        m_WaitingWriters.fetch_sub(1);
    }

    memcpy(m_Storage + (size_t)writeIndex * m_ElementSize, element, m_ElementSize);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_WriteIndex.store(next);

    // Signalled even when no reader waits, so a later reader may wake to an empty queue; the loop
    // in Pop covers that.
    m_ItemsSemaphore.Signal();
    if (m_WaitingWriters.load() != 0)
        m_SpaceSemaphore.Signal(); // a woken writer wakes the next
    m_WriteLock.Unlock();
    return true;
}

bool BlockingRingQueue::Pop(void* out, bool wait)
{
    // Without a lock: a stale answer only makes a non-waiting pop return false early.
    if (!wait && m_ReadIndex.load() == m_WriteIndex.load())
        return false;

    m_ReadLock.Lock();
    while (m_ReadIndex.load() == m_WriteIndex.load())
    {
        if (!wait)
        {
            m_ReadLock.Unlock();
            return false;
        }
        m_WaitingReaders.fetch_add(1);
        m_ReadLock.Unlock();
        m_ItemsSemaphore.WaitForSignal();
        m_ReadLock.Lock();
        m_WaitingReaders.fetch_sub(1);
    }

    int readIndex = m_ReadIndex.load();
    memcpy(out, m_Storage + (size_t)readIndex * m_ElementSize, m_ElementSize);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int next = readIndex + 1;
    if (next == m_Capacity)
        next = 0;
    // Only now may a writer reuse the slot, so the copy has to be finished first.
    m_ReadIndex.store(next);

    m_SpaceSemaphore.Signal();
    if (m_WaitingReaders.load() != 0)
        m_ItemsSemaphore.Signal(); // a woken reader wakes the next
    m_ReadLock.Unlock();
    return true;
}

bool BlockingRingQueue::TryPop(void* out)
{
    return Pop(out, false);
}

int BlockingRingQueue::GetSize()
{
    // Holds off pushes and growth but not pops, so the result may already be too high. With 33
    // slots, read index 30 and write index 2 give 2 - 30 + 33 = 5.
    Mutex::AutoLock lock(m_WriteLock);
    int readIndex = m_ReadIndex.load();
    int writeIndex = m_WriteIndex.load();
    int size = writeIndex - readIndex;
    if (writeIndex < readIndex)
        size += m_Capacity;
    return size;
}

int BlockingRingQueue::GetRoom()
{
    Mutex::AutoLock lock(m_WriteLock);
    return m_Capacity - 1;
}
