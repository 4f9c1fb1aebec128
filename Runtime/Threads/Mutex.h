#pragma once
// The engine's lock: a critical section, so the owning thread may enter it again
// and must leave it as often. Implemented over a recursive pthread mutex.

#include <pthread.h>

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when entered without waiting.
    bool TryLock();
    // Tries to enter: true when that fails; otherwise leaves at once and returns false, so the
    // owning thread itself sees false.
    bool IsLocked();

    // Holds the mutex for the lifetime of the object.
    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
