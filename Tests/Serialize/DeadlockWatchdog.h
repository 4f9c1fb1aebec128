#pragma once
// Ends the test process with a message when the guarded scope has not ended within the limit, so
// that a deadlock fails the run instead of hanging it (a stuck thread cannot be unwound).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class DeadlockWatchdog
{
public:
    explicit DeadlockWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
        : m_Thread([this, what = std::move(what), limit] {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Done.wait_for(lock, limit, [this] { return m_Finished; }))
            {
                std::fprintf(stderr, "FAILED: deadlock: %s did not end within %lld s\n", what.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        })
    {
    }
    ~DeadlockWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Done.notify_one();
        m_Thread.join();
    }
    DeadlockWatchdog(const DeadlockWatchdog&) = delete;
    DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::thread m_Thread; // last: starts once the members it uses exist
};
