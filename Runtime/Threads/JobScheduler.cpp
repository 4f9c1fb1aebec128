#include "Runtime/Threads/JobScheduler.h"

#include <climits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "PlatformDependent/Linux/SystemInfo.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::atomic<JobScheduler*> gJobScheduler{nullptr};

// WaitForGroup spins this many times with a pause hint, then yields between checks, so that on
// a machine with fewer processors than busy threads the spin gives the workers its processor.
constexpr int kSpinsBeforeYield = 4096;

inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

JobScheduler::JobScheduler(int threadCount, int groupCount, int firstProcessor)
    : m_Queue(nullptr)
    , m_Groups(nullptr)
    , m_GroupCount(groupCount > 0 ? (uint32_t)groupCount : 0)
    , m_ThreadCount(0)
    , m_Threads(nullptr)
{
    if (m_GroupCount > 0)
        m_Groups = new JobGroup[m_GroupCount];
    if (threadCount <= 0)
        return;

    m_Queue = new BlockingRingQueue(sizeof(JobInfo), 0); // growable, room for 32 to start
    m_Threads = new Thread[threadCount];
    for (int i = 0; i < threadCount; ++i)
    {
        int hint = firstProcessor < 0 || firstProcessor > INT_MAX - i ? -1 : firstProcessor + i;
        // Only started workers are counted: each of them must receive an end request later.
        if (m_Threads[m_ThreadCount].Run(JobWorkerLoop, this, 0, hint))
            ++m_ThreadCount;
        else
            ErrorString("JobScheduler: could not start a worker thread");
    }
    if (m_ThreadCount == 0)
    {
        delete[] m_Threads;
        m_Threads = nullptr;
        delete m_Queue;
        m_Queue = nullptr;
    }
}

JobScheduler::~JobScheduler()
{
    if (m_ThreadCount > 0)
    {
        // One end request per worker, behind every job still queued, so the queued jobs run first.
        // End requests count for no group, so they need none to exist.
        const JobInfo endRequest = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < m_ThreadCount; ++i)
        {
            while (!m_Queue->Push(&endRequest, false) && AnyWorkerRunning())
                Thread::Sleep(0.001);
        }
        // Stop waiting once no worker is left to take what remains.
        while (m_Queue->GetSize() != 0 && AnyWorkerRunning())
            Thread::Sleep(0.001);
        for (int i = 0; i < m_ThreadCount; ++i)
            m_Threads[i].WaitForExit(true);
        delete[] m_Threads;
    }
    delete m_Queue;
    delete[] m_Groups;
}

bool JobScheduler::AnyWorkerRunning() const
{
    for (int i = 0; i < m_ThreadCount; ++i)
    {
        if (m_Threads[i].IsRunning())
            return true;
    }
    return false;
}

JobGroupID JobScheduler::BeginGroup()
{
    for (uint32_t i = 0; i < m_GroupCount; ++i)
    {
        JobGroup& group = m_Groups[i];
        if (group.free.load())
        {
            group.submitted.store(0);
            group.done.store(0);
            group.free.store(false);
            return i;
        }
    }
    ErrorString("JobScheduler: too many job groups");
    return kInvalidJobGroupID;
}

bool JobScheduler::PushJob(const JobInfo& job)
{
    return m_Queue != nullptr && m_Queue->Push(&job, false);
}

bool JobScheduler::SubmitJob(JobGroupID groupID, JobFunction function, void* userData, int* result)
{
    if (groupID >= m_GroupCount)
    {
        ErrorString("Invalid job group ID");
        return false;
    }
    JobGroup& group = m_Groups[groupID];
    if (function != nullptr)
    {
        Mutex::AutoLock lock(group.lock);
        group.submitted.fetch_add(1);
    }

    const JobInfo job = {function, userData, result, &group};
    if (PushJob(job))
        return true;

    // The job will never run: take its count back so that WaitForGroup still returns.
    if (function != nullptr)
    {
        Mutex::AutoLock lock(group.lock);
        group.submitted.fetch_sub(1);
    }
    return false;
}

bool JobScheduler::SubmitJobOrRunInline(JobGroupID groupID, JobFunction function, void* userData, int* result)
{
    if (m_ThreadCount > 0)
        return SubmitJob(groupID, function, userData, result);
    if (function == nullptr)
        return false;
    int value = function(userData);
    if (result != nullptr)
        *result = value;
    return true;
}

void JobScheduler::WaitForGroup(JobGroupID groupID)
{
    if (groupID >= m_GroupCount)
    {
        ErrorString("Invalid job group ID");
        return;
    }
    JobGroup& group = m_Groups[groupID];
    if (m_Queue != nullptr)
    {
        // Help: run what is still queued, whatever its group.
        JobInfo job;
        while (m_Queue->TryPop(&job))
        {
            if (job.function == nullptr)
            {
                // An end request belongs to a worker: put it back and stop helping. The queue has
                // room for it, since only this thread pushes and it has just taken one out.
                m_Queue->Push(&job, false);
                break;
            }
            ExecuteJob(job);
        }

        // The jobs of the group still running are on workers; they are short, so spin.
        for (int spins = 0; group.done.load() != group.submitted.load(); ++spins)
        {
            if (spins < kSpinsBeforeYield)
                SpinPause();
            else
                Thread::Sleep(0); // yields
        }
    }
    group.free.store(true);
}

void JobScheduler::ExecuteJob(const JobInfo& job)
{
    int value = job.function(job.userData);
    if (job.result != nullptr)
    {
        // What the job wrote becomes visible before its result does.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        *job.result = value;
    }
    if (job.group != nullptr)
    {
        Mutex::AutoLock lock(job.group->lock);
        job.group->done.fetch_add(1);
    }
}

void* JobWorkerLoop(void* data)
{
    JobScheduler* scheduler = static_cast<JobScheduler*>(data);
    JobInfo job;
    for (;;)
    {
        if (!scheduler->m_Queue->Pop(&job, true))
            continue;
        if (job.function == nullptr)
            break;
        JobScheduler::ExecuteJob(job);
    }
    return nullptr;
}

void CreateJobScheduler()
{
    if (gJobScheduler.load() != nullptr)
        return;
    gJobScheduler.store(new JobScheduler(GetProcessorCount() - 1, 4, -1));
}

void DestroyJobScheduler()
{
    delete gJobScheduler.load();
    gJobScheduler.store(nullptr);
}

JobScheduler* GetJobScheduler()
{
    return gJobScheduler.load();
}
