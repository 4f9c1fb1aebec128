#pragma once
// A pool of worker threads that runs independent jobs (a function and a pointer) beside the main
// thread, with job groups the main thread waits on. Typical use by the main thread:
//   JobGroupID g = scheduler.BeginGroup();
//   scheduler.SubmitJobOrRunInline(g, function, data, &result);   // once per piece of work
//   scheduler.WaitForGroup(g);                                      // helps, then waits
// BeginGroup, SubmitJob and WaitForGroup belong to one thread (the main thread); workers and the
// waiting thread take jobs from one queue, so each job runs on exactly one thread.

#include <atomic>
#include <cstdint>

#include "Runtime/Threads/BlockingRingQueue.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

typedef int (*JobFunction)(void* userData);

// Index of a job group; kInvalidJobGroupID (all bits set) when none could be begun.
typedef uint32_t JobGroupID;
constexpr JobGroupID kInvalidJobGroupID = 0xFFFFFFFFu;

struct JobGroup
{
    // Guards the counter increments. The counters and the free flag are atomic because the
    // waiting thread compares them without the lock while workers increment them.
    Mutex lock;
    std::atomic<int> submitted{0}; // jobs queued since the group was begun
    std::atomic<int> done{0};      // of those, jobs finished
    std::atomic<bool> free{true};  // can be handed out by BeginGroup
};

// One queued job; copied byte for byte into and out of the queue.
struct JobInfo
{
    JobFunction function; // null asks the worker that takes it to end
    void* userData;
    int* result;          // receives the function's result, or null
    JobGroup* group;      // counts the job as done, or null
};

class JobScheduler
{
public:
    // groupCount groups; threadCount workers (none when 0 or less: jobs then run inline).
    // Worker i gets processor hint -1 when firstProcessor < 0, else firstProcessor + i.
    JobScheduler(int threadCount, int groupCount, int firstProcessor);
    // Lets the workers finish every queued job, ends and joins them, then frees the groups.
    virtual ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // The lowest free group, with counters reset; kInvalidJobGroupID and the error
    // "JobScheduler: too many job groups" when every group is in use.
    JobGroupID BeginGroup();
    // Queues a job on the group without waiting. False with "Invalid job group ID" for an index
    // at or above the group count; false when the queue refused the job (it is then not counted).
    bool SubmitJob(JobGroupID group, JobFunction function, void* userData, int* result = nullptr);
    // SubmitJob with workers; without, runs the job at once on this thread, stores its result
    // and returns true (the group is neither checked nor counted then; a null function is refused).
    bool SubmitJobOrRunInline(JobGroupID group, JobFunction function, void* userData, int* result = nullptr);
    // Runs queued jobs (of any group) on this thread until the queue is empty, then waits until
    // every job of the group has finished, and frees the group. "Invalid job group ID" for an
    // index at or above the group count (nothing is waited for).
    void WaitForGroup(JobGroupID group);

    int GetThreadCount() const { return m_ThreadCount; }
    uint32_t GetGroupCount() const { return m_GroupCount; }

protected:
    // Queues one job without waiting; false when the queue could not take it. Virtual so that a
    // test can make a push fail.
    virtual bool PushJob(const JobInfo& job);

private:
    friend void* JobWorkerLoop(void* scheduler);
    // Runs a job as a worker does: call, barrier and result store, done count.
    static void ExecuteJob(const JobInfo& job);
    bool AnyWorkerRunning() const;

    BlockingRingQueue* m_Queue; // null without workers
    JobGroup* m_Groups;
    uint32_t m_GroupCount;
    int m_ThreadCount;  // workers actually started
    Thread* m_Threads;  // null without workers
};

// The entry of every worker thread: takes jobs (waiting for them) and runs them until it takes
// one with a null function. Returns null (exit value 0).
void* JobWorkerLoop(void* scheduler);

// The global scheduler: processor count - 1 workers, 4 groups, no processor hint.
void CreateJobScheduler();
void DestroyJobScheduler();
// Null before CreateJobScheduler and after DestroyJobScheduler.
JobScheduler* GetJobScheduler();
