#pragma once
// The engine's thread record over POSIX threads: every engine thread is started
// through a Thread. It adds the engine's priority scale, a running flag, a quit request that
// loop-style entry functions poll, and two clean-up checks reported through the log.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

class Thread
{
public:
    typedef void* (*EntryFunction)(void* userData);
    typedef uint32_t ThreadID; // the system thread ID (gettid); 0 is never a valid thread

    // Engine priority scale (0..4); any other value is handed to the system mapping unchanged.
    enum
    {
        kLowestPriority = 0,
        kBelowNormalPriority = 1,
        kNormalPriority = 2,
        kHighestPriority = 4,
    };

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a system thread running entry(userData). stackSize 0 means the system default;
    // processorHint is accepted and not used. Returns false when the thread could not be
    // created; the record is then not running and holds no handle. The thread ID is valid
    // when this returns true.
    bool Run(EntryFunction entry, void* userData, size_t stackSize = 0, int processorHint = -1);
    // When running: requests quit if asked and waits for the thread to end; then releases the
    // handle. Reports "Thread shouldn't be running anymore" when running is still set after that.
    void WaitForExit(bool signalQuit = false);

    // Stores p; when the thread is running and p differs from the stored value, applies it to
    // the system thread. True only when a system call was made and succeeded.
    bool SetPriority(int priority);
    int GetPriority() const { return m_Priority.load(); }

    bool IsRunning() const { return m_Running.load(); }
    bool IsQuitSignaled() const { return m_QuitRequested.load(); }
    void SignalQuit() { m_QuitRequested.store(true); }
    ThreadID GetThreadID() const { return m_ThreadID.load(); }

    // Sleeps SleepMilliseconds(seconds); 0 milliseconds (or fewer) yields.
    static void Sleep(double seconds);
    // seconds * 1000 truncated toward zero.
    static long long SleepMilliseconds(double seconds);
    static ThreadID GetCurrentThreadID();
    static bool IsCurrentThread(ThreadID id);

    // Called on every thread started through a Thread, first thing after it starts and last thing
    // before it ends (the crash handler gives each thread a signal stack of its own and frees it
    // again). Null hooks do nothing.
    typedef void (*ThreadHook)();
    static void SetThreadHooks(ThreadHook onStart, ThreadHook onExit);

    // The main thread: the thread that ran engine initialisation stores its ID.
    // 0 means none stored; IsMainThread() is then true on every thread, so that tests and
    // tools that never run engine start-up behave as if they ran on the main thread.
    static void SetMainThreadID(ThreadID id);
    static ThreadID GetMainThreadID();
    static bool IsMainThread();

    // The system nice value (-20..19) that an engine priority maps to.
    static int PriorityToNice(int enginePriority);

private:
    static void* ThreadTrampoline(void* self);

    pthread_t m_Handle;
    bool m_HasHandle;
    std::atomic<ThreadID> m_ThreadID;
    void* m_UserData;
    EntryFunction m_Entry;
    // Shared between the owner and the thread, hence atomic.
    std::atomic<bool> m_Running;
    std::atomic<bool> m_QuitRequested;
    std::atomic<int> m_Priority;
};
