#pragma once
// The thread-safe ring queue under the job scheduler. Writers hold the write lock,
// readers the read lock, so a push and a pop proceed at the same time; the indices are
// published after a full barrier that follows the element copy. Growth takes both locks, the
// write lock first. Elements are copied in and out byte for byte.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <cstddef>

class BlockingRingQueue
{
public:
    // capacity 0: growable, room for 32 elements before the first growth (then 64, 128, ...);
    // any other capacity: fixed, room for that many elements. Slots = room + 1.
    BlockingRingQueue(size_t elementSize, int capacity);
    ~BlockingRingQueue();
    BlockingRingQueue(const BlockingRingQueue&) = delete;
    BlockingRingQueue& operator=(const BlockingRingQueue&) = delete;

    // True when the element was queued. A full growable queue grows (false when that fails:
    // the queue keeps its old contents); a full fixed queue waits for room when asked, else
    // returns false.
    bool Push(const void* element, bool wait);
    // True when an element was copied to out; with wait, blocks until one arrives.
    bool Pop(void* out, bool wait);
    bool TryPop(void* out);
    int GetSize();

    // Elements the queue can hold before it grows or refuses (slots - 1).
    int GetRoom();
    bool IsGrowable() const { return m_Growable; }

private:
    bool Grow(); // called with the write lock held

    Mutex m_WriteLock;
    Mutex m_ReadLock;
    Semaphore m_ItemsSemaphore; // readers wait on it; count at most 1
    Semaphore m_SpaceSemaphore; // writers wait on it; count at most 1
    std::atomic<int> m_WaitingReaders;
    std::atomic<int> m_WaitingWriters;
    std::atomic<int> m_ReadIndex;
    std::atomic<int> m_WriteIndex;
    int m_Capacity; // slots; changes only under both locks
    size_t m_ElementSize;
    bool m_Growable;
    unsigned char* m_Storage; // m_Capacity * m_ElementSize bytes; changes only under both locks
};
