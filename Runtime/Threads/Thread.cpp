#include "Runtime/Threads/Thread.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
std::atomic<Thread::ThreadID> s_MainThreadID{0};

// The engine scale as the Windows thread priority it stands for.
int EngineToSystemPriority(int enginePriority)
{
    switch (enginePriority)
    {
        case Thread::kLowestPriority: return -2;
        case Thread::kBelowNormalPriority: return -1;
        case Thread::kNormalPriority: return 0;
        case Thread::kHighestPriority: return 2;
        default: return enginePriority; // passed to the system unchanged
    }
}

bool ApplyPriority(Thread::ThreadID tid, int enginePriority)
{
    // On Linux PRIO_PROCESS with a thread ID changes that one thread only.
    return setpriority(PRIO_PROCESS, (id_t)tid, Thread::PriorityToNice(enginePriority)) == 0;
}
std::atomic<Thread::ThreadHook> s_OnThreadStart{nullptr};
std::atomic<Thread::ThreadHook> s_OnThreadExit{nullptr};
} // namespace

void Thread::SetThreadHooks(ThreadHook onStart, ThreadHook onExit)
{
    s_OnThreadStart.store(onStart);
    s_OnThreadExit.store(onExit);
}

int Thread::PriorityToNice(int enginePriority)
{
    // Windows priority w becomes nice -5 w: lowest (-2) +10, below normal +5, normal 0,
    // above normal -5, highest (2) -10; other values are clamped to the nice range.
    long long nice = -5LL * EngineToSystemPriority(enginePriority);
    return (int)std::clamp<long long>(nice, -20, 19);
}

Thread::Thread()
    : m_Handle()
    , m_HasHandle(false)
    , m_ThreadID(0)
    , m_UserData(nullptr)
    , m_Entry(nullptr)
    , m_Running(false)
    , m_QuitRequested(false)
    , m_Priority(kNormalPriority)
{
}

Thread::~Thread()
{
    // Releases nothing itself: a handle still held is leaked.
    if (m_Running.load() || m_HasHandle)
        ErrorString("Thread was not cleaned up!");
}

void* Thread::ThreadTrampoline(void* param)
{
    Thread* self = static_cast<Thread*>(param);
    if (ThreadHook onStart = s_OnThreadStart.load())
        onStart();
    ThreadID tid = GetCurrentThreadID();
    int priority = self->m_Priority.load();
    if (priority != kNormalPriority)
        ApplyPriority(tid, priority);

    // Publish the ID: Run waits for it, so the ID is valid when Run returns.
    self->m_ThreadID.store(tid);
    self->m_ThreadID.notify_all();

    void* result = self->m_Entry(self->m_UserData);
    if (ThreadHook onExit = s_OnThreadExit.load())
        onExit();

    // The record must not be touched after this store: the owner may release it once it
    // sees the thread not running and has joined it.
    self->m_Running.store(false);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return result;
}

bool Thread::Run(EntryFunction entry, void* userData, size_t stackSize, int processorHint)
{
    (void)processorHint; // accepted and not used
    m_UserData = userData;
    m_Entry = entry;
    m_QuitRequested.store(false);
    m_ThreadID.store(0);
    m_Running.store(true);

    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok && stackSize != 0)
    {
        // Windows rounds small stacks up; pthreads refuses them, so round up here.
        size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
        ok = pthread_attr_setstacksize(&attr, size) == 0;
    }
    if (ok)
        ok = pthread_create(&m_Handle, &attr, ThreadTrampoline, this) == 0;
    pthread_attr_destroy(&attr);

    if (!ok)
    {
        // A thread that never ran is not running: WaitForExit then has nothing to report.
        m_Running.store(false);
        m_HasHandle = false;
        return false;
    }
    m_HasHandle = true;

    // Handshake: wait until the new thread has published its system ID.
    m_ThreadID.wait(0);
    return true;
}

void Thread::WaitForExit(bool signalQuit)
{
    if (m_Running.load() && signalQuit)
        m_QuitRequested.store(true);

    // Joining both waits for the thread to end and releases its handle.
    if (m_HasHandle)
    {
        pthread_join(m_Handle, nullptr);
        m_HasHandle = false;
        m_Handle = pthread_t();
    }

    if (m_Running.load())
        ErrorString("Thread shouldn't be running anymore");
    m_Running.store(false);
}

bool Thread::SetPriority(int priority)
{
    bool applied = false;
    if (m_Running.load() && priority != m_Priority.load())
    {
        ThreadID tid = m_ThreadID.load();
        if (tid != 0)
            applied = ApplyPriority(tid, priority); // raising usually needs privileges
    }
    m_Priority.store(priority);
    return applied;
}

long long Thread::SleepMilliseconds(double seconds)
{
    double msDouble = seconds * 1000.0;
    return msDouble >= (double)LLONG_MAX ? LLONG_MAX : (long long)msDouble; // toward zero
}

void Thread::Sleep(double seconds)
{
    long long ms = SleepMilliseconds(seconds);
    if (ms <= 0)
    {
        sched_yield();
        return;
    }
    timespec request;
    request.tv_sec = (time_t)(ms / 1000);
    request.tv_nsec = (long)(ms % 1000) * 1000000L;
    timespec remaining;
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

Thread::ThreadID Thread::GetCurrentThreadID()
{
    return (ThreadID)gettid();
}

bool Thread::IsCurrentThread(ThreadID id)
{
    return GetCurrentThreadID() == id;
}

void Thread::SetMainThreadID(ThreadID id)
{
    s_MainThreadID.store(id);
}

Thread::ThreadID Thread::GetMainThreadID()
{
    return s_MainThreadID.load();
}

bool Thread::IsMainThread()
{
    ThreadID mainID = s_MainThreadID.load();
    return mainID == 0 || IsCurrentThread(mainID);
}
