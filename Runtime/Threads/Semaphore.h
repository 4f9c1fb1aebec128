#pragma once
// A counting semaphore with a maximum count, as the system semaphores: a release
// that would raise the count beyond the maximum is ignored. Mutex plus condition variable.

#include <condition_variable>
#include <mutex>

class Semaphore
{
public:
    explicit Semaphore(int initialCount = 0, int maximumCount = 1);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without time-out until the count is above 0, then takes one.
    void WaitForSignal();
    // Takes one when the count is above 0, without waiting.
    bool TryWait();
    // Adds one; false (and nothing changes) when the count is already at its maximum.
    bool Signal();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    int m_Count;
    int m_Maximum;
};
