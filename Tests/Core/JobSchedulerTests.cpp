// The job scheduler: groups, workers, the waiting thread's help, inline running without workers,
// refused pushes and destruction with queued jobs. Tests that could hang on a fault arm an alarm,
// so a hang ends the test process with a failure instead of stalling the run.

#include "PlatformDependent/Linux/SystemInfo.h"
#include "Runtime/Threads/JobScheduler.h"

#include "CoreTestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Ends the process (SIGALRM) when a test outlives its deadline.
class HangGuard
{
public:
    explicit HangGuard(unsigned seconds = 30) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

// One job's record: how often it ran, on which thread, and its result slot.
struct CountedJob
{
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMainThread{false};
    std::thread::id mainThread;
    int value = 0;
    int result = -1;
};

int RunCounted(void* data)
{
    CountedJob* job = static_cast<CountedJob*>(data);
    job->runs.fetch_add(1);
    job->ranOnMainThread.store(std::this_thread::get_id() == job->mainThread);
    return job->value * 3 + 1;
}

void BusyWaitMicroseconds(int microseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

int SlowCounted(void* data)
{
    BusyWaitMicroseconds(50);
    return RunCounted(data);
}

std::vector<std::unique_ptr<CountedJob>> MakeJobs(int count)
{
    std::vector<std::unique_ptr<CountedJob>> jobs;
    for (int i = 0; i < count; ++i)
    {
        jobs.push_back(std::make_unique<CountedJob>());
        jobs.back()->value = i;
        jobs.back()->mainThread = std::this_thread::get_id();
    }
    return jobs;
}

void ExpectEachRanOnceWithResult(const std::vector<std::unique_ptr<CountedJob>>& jobs)
{
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        ASSERT_EQ(1, jobs[i]->runs.load()) << "job " << i;
        ASSERT_EQ(jobs[i]->value * 3 + 1, jobs[i]->result) << "job " << i;
    }
}

TEST(JobSchedulerTest, FifthGroupIsRefusedAndAWaitedGroupIsHandedOutAgain)
{
    for (int threads : {0, 2})
    {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        HangGuard guard;
        LogRecorder log;
        JobScheduler scheduler(threads, 4, -1);
        for (JobGroupID expected : {0u, 1u, 2u, 3u})
            EXPECT_EQ(expected, scheduler.BeginGroup());
        EXPECT_EQ(0, log.Count("JobScheduler: too many job groups"));
        EXPECT_EQ(kInvalidJobGroupID, scheduler.BeginGroup());
        EXPECT_EQ(1, log.Count("JobScheduler: too many job groups"));

        scheduler.WaitForGroup(2); // no jobs: returns at once
        EXPECT_EQ(2u, scheduler.BeginGroup());
        for (JobGroupID group : {3u, 0u, 1u, 2u})
            scheduler.WaitForGroup(group);
        EXPECT_EQ(0u, scheduler.BeginGroup());
    }
}

TEST(JobSchedulerTest, IndexAtOrAboveGroupCountIsRefused)
{
    HangGuard guard;
    JobScheduler scheduler(1, 4, -1);
    CountedJob job;
    for (JobGroupID bad : {4u, 5u, kInvalidJobGroupID})
    {
        SCOPED_TRACE(bad);
        LogRecorder log;
        EXPECT_FALSE(scheduler.SubmitJob(bad, RunCounted, &job, &job.result));
        EXPECT_FALSE(scheduler.SubmitJobOrRunInline(bad, RunCounted, &job, &job.result));
        scheduler.WaitForGroup(bad);
        EXPECT_EQ(3, log.Count("Invalid job group ID"));
    }
    // A group left in use by a refused wait stays in use.
    JobGroupID group = scheduler.BeginGroup();
    scheduler.WaitForGroup(kInvalidJobGroupID);
    EXPECT_EQ(group + 1, scheduler.BeginGroup());
    EXPECT_EQ(0, job.runs.load());
}

TEST(JobSchedulerTest, ManyJobsOverSeveralGroupsEachRunOnceWithResultsStored)
{
    HangGuard guard;
    JobScheduler scheduler(4, 4, 0);
    ASSERT_EQ(4, scheduler.GetThreadCount());
    auto jobs = MakeJobs(2000);
    // Two groups filled in turns, waited for one after the other; the queue grows far beyond 32.
    JobGroupID groups[2] = {scheduler.BeginGroup(), scheduler.BeginGroup()};
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        CountedJob& job = *jobs[i];
        ASSERT_TRUE(scheduler.SubmitJobOrRunInline(groups[i % 2], i % 3 ? RunCounted : SlowCounted, &job,
                                                   &job.result));
    }
    scheduler.WaitForGroup(groups[1]);
    for (size_t i = 1; i < jobs.size(); i += 2)
        ASSERT_EQ(jobs[i]->value * 3 + 1, jobs[i]->result) << "job " << i;
    scheduler.WaitForGroup(groups[0]);
    ExpectEachRanOnceWithResult(jobs);

    int onWorkers = 0;
    for (const auto& job : jobs)
        onWorkers += !job->ranOnMainThread.load();
    EXPECT_GT(onWorkers, 0);
}

TEST(JobSchedulerTest, WithoutWorkersJobsRunAtOnceAndWaitOnlyFreesTheGroup)
{
    HangGuard guard;
    JobScheduler scheduler(0, 4, -1);
    EXPECT_EQ(0, scheduler.GetThreadCount());
    auto jobs = MakeJobs(5);
    JobGroupID group = scheduler.BeginGroup();
    for (auto& job : jobs)
    {
        ASSERT_TRUE(scheduler.SubmitJobOrRunInline(group, RunCounted, job.get(), &job->result));
        EXPECT_EQ(1, job->runs.load()); // already ran, on this thread
        EXPECT_TRUE(job->ranOnMainThread.load());
    }
    ExpectEachRanOnceWithResult(jobs);

    // Inline jobs take no group; a null result pointer is allowed; nothing can be queued.
    CountedJob extra;
    EXPECT_TRUE(scheduler.SubmitJobOrRunInline(kInvalidJobGroupID, RunCounted, &extra, nullptr));
    EXPECT_EQ(1, extra.runs.load());
    EXPECT_FALSE(scheduler.SubmitJobOrRunInline(group, nullptr, nullptr, nullptr));
    EXPECT_FALSE(scheduler.SubmitJob(group, RunCounted, &extra, nullptr));
    EXPECT_EQ(1, extra.runs.load());

    scheduler.WaitForGroup(group);
    EXPECT_EQ(group, scheduler.BeginGroup());
}

// A job whose completion the test controls.
struct GateJob
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

int RunGate(void* data)
{
    GateJob* gate = static_cast<GateJob*>(data);
    gate->started.store(true);
    while (!gate->release.load())
        std::this_thread::yield();
    gate->finished.store(true);
    return 7;
}

struct HelpedJobs
{
    GateJob* gate;
    std::atomic<int> remaining;
    std::vector<std::unique_ptr<CountedJob>> jobs;
};

HelpedJobs* gHelped = nullptr;

int RunHelped(void* data)
{
    int value = RunCounted(data);
    if (gHelped->remaining.fetch_sub(1) == 1)
        gHelped->gate->release.store(true); // the last one frees the blocked worker
    return value;
}

TEST(JobSchedulerTest, WaitingThreadRunsQueuedJobsWhileTheWorkerIsBusy)
{
    HangGuard guard;
    JobScheduler scheduler(1, 4, -1);
    GateJob gate;
    HelpedJobs helped{&gate, {40}, MakeJobs(40)};
    gHelped = &helped;

    JobGroupID group = scheduler.BeginGroup();
    ASSERT_TRUE(scheduler.SubmitJob(group, RunGate, &gate, nullptr)); // null result still counts
    while (!gate.started.load())
        std::this_thread::yield();
    // The only worker is held by the gate until every other job has run: only the waiting
    // thread can run them.
    for (auto& job : helped.jobs)
        ASSERT_TRUE(scheduler.SubmitJob(group, RunHelped, job.get(), &job->result));
    scheduler.WaitForGroup(group);

    EXPECT_TRUE(gate.finished.load()); // the wait covered the job without a result slot
    ExpectEachRanOnceWithResult(helped.jobs);
    for (const auto& job : helped.jobs)
        EXPECT_TRUE(job->ranOnMainThread.load());
    gHelped = nullptr;
}

TEST(JobSchedulerTest, WaitCoversJobsStillRunningOnWorkers)
{
    HangGuard guard;
    JobScheduler scheduler(2, 4, -1);
    GateJob gates[2];
    JobGroupID group = scheduler.BeginGroup();
    for (GateJob& gate : gates)
        ASSERT_TRUE(scheduler.SubmitJob(group, RunGate, &gate, nullptr));
    for (GateJob& gate : gates)
        while (!gate.started.load())
            std::this_thread::yield();

    // Both jobs are on workers, out of the queue; release them only after the wait began.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (GateJob& gate : gates)
            gate.release.store(true);
    });
    scheduler.WaitForGroup(group);
    for (GateJob& gate : gates)
        EXPECT_TRUE(gate.finished.load());
    releaser.join();
}

// Refuses pushes while told to, as a queue that cannot grow does.
class RefusingScheduler : public JobScheduler
{
public:
    using JobScheduler::JobScheduler;
    std::atomic<bool> refuse{false};

protected:
    bool PushJob(const JobInfo& job) override { return !refuse.load() && JobScheduler::PushJob(job); }
};

TEST(JobSchedulerTest, RefusedPushIsNotCountedSoTheWaitStillReturns)
{
    HangGuard guard;
    RefusingScheduler scheduler(2, 4, -1);
    auto jobs = MakeJobs(3);
    JobGroupID group = scheduler.BeginGroup();
    ASSERT_TRUE(scheduler.SubmitJobOrRunInline(group, SlowCounted, jobs[0].get(), &jobs[0]->result));
    scheduler.refuse.store(true);
    EXPECT_FALSE(scheduler.SubmitJobOrRunInline(group, SlowCounted, jobs[1].get(), &jobs[1]->result));
    scheduler.refuse.store(false);
    ASSERT_TRUE(scheduler.SubmitJob(group, SlowCounted, jobs[2].get(), &jobs[2]->result));

    scheduler.WaitForGroup(group); // hangs (alarm) if the refused job were still counted
    EXPECT_EQ(1, jobs[0]->runs.load());
    EXPECT_EQ(0, jobs[1]->runs.load()); // a refused job never runs
    EXPECT_EQ(-1, jobs[1]->result);
    EXPECT_EQ(1, jobs[2]->runs.load());
    EXPECT_EQ(group, scheduler.BeginGroup());
}

TEST(JobSchedulerTest, DestructionRunsEveryQueuedJobBeforeTheWorkersEnd)
{
    HangGuard guard;
    auto jobs = MakeJobs(300);
    {
        JobScheduler scheduler(3, 4, -1);
        JobGroupID group = scheduler.BeginGroup();
        for (auto& job : jobs)
            ASSERT_TRUE(scheduler.SubmitJob(group, SlowCounted, job.get(), &job->result));
        // Destroyed without a wait, with most jobs still queued.
    }
    ExpectEachRanOnceWithResult(jobs);
    for (const auto& job : jobs)
        EXPECT_FALSE(job->ranOnMainThread.load());
}

TEST(JobSchedulerTest, ZeroGroupsStillEndsTheWorkers)
{
    HangGuard guard;
    LogRecorder log;
    {
        JobScheduler scheduler(2, 0, -1);
        EXPECT_EQ(kInvalidJobGroupID, scheduler.BeginGroup());
        EXPECT_FALSE(scheduler.SubmitJob(0, RunCounted, nullptr, nullptr));
    }
    EXPECT_EQ(1, log.Count("JobScheduler: too many job groups"));
    EXPECT_EQ(1, log.Count("Invalid job group ID"));
}

TEST(JobSchedulerTest, GlobalSchedulerHasOneWorkerPerProcessorBesideTheMainThread)
{
    HangGuard guard;
    EXPECT_EQ(nullptr, GetJobScheduler());
    CreateJobScheduler();
    JobScheduler* scheduler = GetJobScheduler();
    ASSERT_NE(nullptr, scheduler);
    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_EQ(GetProcessorCount() - 1, scheduler->GetThreadCount());
    EXPECT_EQ(4u, scheduler->GetGroupCount());

    auto jobs = MakeJobs(100);
    JobGroupID group = scheduler->BeginGroup();
    for (auto& job : jobs)
        ASSERT_TRUE(scheduler->SubmitJobOrRunInline(group, RunCounted, job.get(), &job->result));
    scheduler->WaitForGroup(group);
    ExpectEachRanOnceWithResult(jobs);

    DestroyJobScheduler();
    EXPECT_EQ(nullptr, GetJobScheduler());
}
} // namespace
