/*
 * Waiters and releasers agree through compare-and-swap on one atomic count. A release that adds a
 * unit wakes one sleeper, which must still compete for that unit.
 */
#include "Runtime/Threads/Semaphore.h"

Semaphore::Semaphore(int initialCount, int maximumCount) : m_Count(initialCount), m_Maximum(maximumCount)
{
}

void Semaphore::WaitForSignal()
{
    int count = m_Count.load();
    for (;;)
    {
        if (count <= 0)
        {
            m_Count.wait(count); // returns once the count has changed from what was seen
            count = m_Count.load();
        }
        else if (m_Count.compare_exchange_weak(count, count - 1))
            return;
    }
}

bool Semaphore::TryWait()
{
    int count = m_Count.load();
    while (count > 0)
    {
        // A failed exchange reloads count, so the loop condition tests the fresh value and gives
        // up once it reaches 0.
        if (m_Count.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

bool Semaphore::Signal()
{
    int count = m_Count.load();
    do
    {
        if (count >= m_Maximum)
            return false; // a release beyond the maximum is ignored
    } while (!m_Count.compare_exchange_weak(count, count + 1));
    m_Count.notify_one();
    return true;
}
