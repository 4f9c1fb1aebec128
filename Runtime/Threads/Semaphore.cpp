#include "Runtime/Threads/Semaphore.h"

Semaphore::Semaphore(int initialCount, int maximumCount) : m_Count(initialCount), m_Maximum(maximumCount)
{
}

void Semaphore::WaitForSignal()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Condition.wait(lock, [this] { return m_Count > 0; });
    --m_Count;
}

bool Semaphore::TryWait()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Count <= 0)
        return false;
    --m_Count;
    return true;
}

bool Semaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Count >= m_Maximum)
            return false; // a release beyond the maximum is ignored
        ++m_Count;
    }
    m_Condition.notify_one();
    return true;
}
