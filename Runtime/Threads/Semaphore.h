#pragma once
// A counting semaphore with a maximum count, as the system semaphores: a release
// that would raise the count beyond the maximum is ignored. Waiters sleep on the atomic count
// itself (a futex on Linux), not on a condition variable: the C library's condition variable can
// lose a wake-up when a waiter is preempted inside its wait, and as releases at the maximum wake
// nobody, one lost wake-up would leave a waiter asleep for good with the count at 1.

#include <atomic>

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
    std::atomic<int> m_Count;
    int m_Maximum;
};
