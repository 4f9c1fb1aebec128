// Threads, locks, thread-local values and the blocking ring queue.

#include "Runtime/Threads/BlockingRingQueue.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
// Guards g_Errors, as the listener runs on whichever thread logs.
std::mutex g_ErrorsMutex;
std::vector<std::string> g_Errors;

// Formats into a local buffer before taking the lock. Text beyond 511 characters is cut off. The
// prefix records whether the message came in as an error, so a test can compare type and text in
// one string.
void ErrorListener(LogType type, const char* format, va_list args)
{
    char buffer[512];
    vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> lock(g_ErrorsMutex);
    g_Errors.push_back(std::string(type == LogType_Error ? "error: " : "other: ") + buffer);
}

// For tests that check which messages a Thread reports. TearDown removes the log listeners so that
// messages of later tests are not recorded.
class ThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Errors.clear();
        AddLogListener(ErrorListener);
    }
    void TearDown() override { ClearLogListeners(); }
};

// On Linux, a thread ID passed with PRIO_PROCESS selects that one thread, so this gives the nice
// value of the caller and not of the whole process.
int CurrentNice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, (id_t)Thread::GetCurrentThreadID());
}

// ---- BlockingRingQueue ----

TEST(BlockingRingQueueTest, GrowableQueueHolds32ThenGrowsKeepingWrappedOrder)
{
    // Capacity 0 asks for a queue that grows; it starts with room for 32 elements.
    BlockingRingQueue queue(sizeof(int), 0);
    EXPECT_TRUE(queue.IsGrowable());
    EXPECT_EQ(32, queue.GetRoom());

    // next is the last value pushed and expected the last one popped. Both count up from 1, so any
    // lost, repeated or reordered element breaks the comparison.
    int next = 0, expected = 0, value = -1;
    // 20 pushed and 15 popped leave 5 elements away from the start of the storage. The 27 pushes
    // that fill the queue then have to run past its end.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(queue.Push(&++next, false));
    for (int i = 0; i < 15; ++i)
    {
        ASSERT_TRUE(queue.Pop(&value, false));
        EXPECT_EQ(++expected, value);
    }
    // Fill up to 32 elements: the contents now wrap around the end of the 33 slots.
    while (queue.GetSize() < 32)
        ASSERT_TRUE(queue.Push(&++next, false));
    EXPECT_EQ(32, queue.GetRoom());

    // Growth doubles the room: 64, then 128.
    ASSERT_TRUE(queue.Push(&++next, false)); // grows
    EXPECT_EQ(64, queue.GetRoom());
    EXPECT_EQ(33, queue.GetSize());
    while (queue.GetSize() < 64)
        ASSERT_TRUE(queue.Push(&++next, false));
    EXPECT_EQ(64, queue.GetRoom());
    ASSERT_TRUE(queue.Push(&++next, false)); // grows again
    EXPECT_EQ(128, queue.GetRoom());

    // TryPop returns false on the empty queue and ends the loop. 80 values were pushed in all, so
    // both counters end at 80.
    while (queue.TryPop(&value))
        EXPECT_EQ(++expected, value);
    EXPECT_EQ(next, expected);
    EXPECT_EQ(0, queue.GetSize());
}

TEST(BlockingRingQueueTest, FixedCapacityOneHoldsOneElement)
{
    BlockingRingQueue queue(sizeof(double), 1);
    EXPECT_FALSE(queue.IsGrowable());
    double a = 1.5, b = 2.5, out = 0;
    EXPECT_FALSE(queue.TryPop(&out));
    // With false as the last argument, Pop and Push do not wait: they return false when the queue
    // is empty or full.
    EXPECT_FALSE(queue.Pop(&out, false));
    EXPECT_TRUE(queue.Push(&a, false));
    EXPECT_FALSE(queue.Push(&b, false));
    EXPECT_EQ(1, queue.GetSize());
    EXPECT_TRUE(queue.Pop(&out, false));
    EXPECT_EQ(1.5, out);
    EXPECT_TRUE(queue.Push(&b, false));
    EXPECT_TRUE(queue.TryPop(&out));
    EXPECT_EQ(2.5, out);
    // GetRoom tells the capacity and not the free places; it was also 32 for the full queue in the
    // test above.
    EXPECT_EQ(1, queue.GetRoom());
}

// Work order of one producer or consumer thread. received is filled by the consumer that owns it
// and read after that thread was waited for, so it needs no lock.
struct QueueRun
{
    BlockingRingQueue* queue;
    int producerIndex;
    int perProducer;
    std::vector<int> received;
};

void* ProduceEntry(void* data)
{
    QueueRun* run = static_cast<QueueRun*>(data);
    for (int i = 0; i < run->perProducer; ++i)
    {
        // Gives each producer a range of its own: producer 2 pushes 40000 to 59999. A value thus
        // tells who pushed it and in which place.
        int value = run->producerIndex * run->perProducer + i;
        run->queue->Push(&value, true);
    }
    return nullptr;
}

void* ConsumeEntry(void* data)
{
    QueueRun* run = static_cast<QueueRun*>(data);
    for (;;)
    {
        int value;
        run->queue->Pop(&value, true);
        // Producers push values from 0 up, so a negative one cannot be an element. A consumer
        // stops after its first sentinel, which leaves the others for the remaining consumers.
        if (value < 0)
            return nullptr; // sentinel
        run->received.push_back(value);
    }
}

// Runs four producers and four consumers on one queue. The producers are waited for before the
// sentinels go in, so the sentinels stand behind every element and no consumer stops while
// elements are left. One sentinel is pushed per consumer; with fewer, a consumer would block in
// Pop and the final wait would not return.
void RunProducersAndConsumers(int capacity)
{
    const int kProducers = 4, kConsumers = 4, kPerProducer = 20000;
    BlockingRingQueue queue(sizeof(int), capacity);
    // Sized up front and not resized later, because the threads hold pointers to the entries.
    std::vector<QueueRun> producers(kProducers), consumers(kConsumers);
    Thread producerThreads[kProducers], consumerThreads[kConsumers];
    for (int i = 0; i < kConsumers; ++i)
    {
        consumers[i] = {&queue, i, 0, {}};
        ASSERT_TRUE(consumerThreads[i].Run(ConsumeEntry, &consumers[i]));
    }
    for (int i = 0; i < kProducers; ++i)
    {
        producers[i] = {&queue, i, kPerProducer, {}};
        ASSERT_TRUE(producerThreads[i].Run(ProduceEntry, &producers[i]));
    }
    for (auto& thread : producerThreads)
        thread.WaitForExit();
    for (int i = 0; i < kConsumers; ++i)
    {
        int sentinel = -1;
        queue.Push(&sentinel, true);
    }
    for (auto& thread : consumerThreads)
        thread.WaitForExit();

    std::vector<int> all;
    for (auto& consumer : consumers)
    {
        // Each producer's elements arrive at any one consumer in the order they were pushed.
        std::vector<int> last(kProducers, -1);
        for (int value : consumer.received)
        {
            // Undoes the producer's numbering: 45000 / 20000 is producer 2. last starts at -1, so
            // that value 0 passes as producer 0's first element.
            int producer = value / kPerProducer;
            EXPECT_LT(last[producer], value);
            last[producer] = value;
        }
        all.insert(all.end(), consumer.received.begin(), consumer.received.end());
    }
    ASSERT_EQ((size_t)kProducers * kPerProducer, all.size());
    // Consumers share the elements in no fixed way, so the order across them says nothing. Sorted,
    // the 80000 values must be exactly 0 to 79999, which rules out losses and duplicates.
    std::sort(all.begin(), all.end());
    for (int i = 0; i < (int)all.size(); ++i)
        ASSERT_EQ(i, all[i]);
    EXPECT_EQ(0, queue.GetSize());
}

TEST(BlockingRingQueueTest, EveryElementArrivesExactlyOnceFixed)
{
    // Eight places for 80000 elements make producers wait for room as well as consumers for
    // elements.
    RunProducersAndConsumers(8);
}

TEST(BlockingRingQueueTest, EveryElementArrivesExactlyOnceGrowable)
{
    RunProducersAndConsumers(0);
}

TEST(BlockingRingQueueTest, BlockingPopIsWokenByPush)
{
    BlockingRingQueue queue(sizeof(int), 4);
    struct Shared
    {
        BlockingRingQueue* queue;
        // Atomic, since the test reads it while the reader is still running.
        std::atomic<int> value{0};
    } shared;
    shared.queue = &queue;
    Thread reader;
    ASSERT_TRUE(reader.Run(
        [](void* data) -> void* {
            Shared* s = static_cast<Shared*>(data);
            int v = 0;
            s->queue->Pop(&v, true);
            s->value.store(v);
            return nullptr;
        },
        &shared));
    // Gives the reader 50 milliseconds to reach the empty queue. That it is still running with
    // value 0 shows that Pop has not returned.
    Thread::Sleep(0.05);
    EXPECT_TRUE(reader.IsRunning());
    EXPECT_EQ(0, shared.value.load());
    int v = 42;
    ASSERT_TRUE(queue.Push(&v, false));
    reader.WaitForExit();
    EXPECT_EQ(42, shared.value.load());
}

TEST(BlockingRingQueueTest, BlockingPushIsWokenByPop)
{
    BlockingRingQueue queue(sizeof(int), 1);
    int first = 1;
    ASSERT_TRUE(queue.Push(&first, false));
    Thread writer;
    ASSERT_TRUE(writer.Run(
        [](void* data) -> void* {
            int v = 2;
            static_cast<BlockingRingQueue*>(data)->Push(&v, true);
            return nullptr;
        },
        &queue));
    // The one place is taken, so the writer should be waiting inside Push by now.
    Thread::Sleep(0.05);
    EXPECT_TRUE(writer.IsRunning());
    int out = 0;
    ASSERT_TRUE(queue.Pop(&out, false));
    EXPECT_EQ(1, out);
    // Waiting for the writer first makes sure that its element is in the queue before the second
    // Pop.
    writer.WaitForExit();
    ASSERT_TRUE(queue.Pop(&out, true));
    EXPECT_EQ(2, out);
}

// ---- Semaphore ----

TEST(SemaphoreTest, ReleasesBeyondTheMaximumAreIgnored)
{
    // Starts at count 0 with a maximum of 1. The first Signal raises the count to 1, and the
    // second returns false and changes nothing, so just one of the two waits after them succeeds.
    Semaphore semaphore(0, 1);
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Signal());
    EXPECT_FALSE(semaphore.Signal());
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
}

// ---- Mutex ----

TEST(MutexTest, IsLockedIsFalseForTheOwnerAndTrueForOthers)
{
    Mutex mutex;
    // Asks the question from a fresh thread, because the answer depends on who asks. The thread is
    // waited for before the lambda returns, so the local probe outlives its use.
    auto lockedSeenFromOtherThread = [&mutex] {
        struct Probe
        {
            Mutex* mutex;
            bool locked;
        } probe{&mutex, false};
        Thread thread;
        thread.Run(
            [](void* data) -> void* {
                Probe* p = static_cast<Probe*>(data);
                p->locked = p->mutex->IsLocked();
                return nullptr;
            },
            &probe);
        thread.WaitForExit();
        return probe.locked;
    };

    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_FALSE(lockedSeenFromOtherThread());
    {
        Mutex::AutoLock lock(mutex);
        EXPECT_FALSE(mutex.IsLocked()); // the owner may enter again
        EXPECT_TRUE(lockedSeenFromOtherThread());
        EXPECT_TRUE(mutex.TryLock()); // recursive
        // Undoes the TryLock only. The AutoLock still holds the mutex, so other threads go on
        // seeing it locked.
        mutex.Unlock();
        EXPECT_TRUE(lockedSeenFromOtherThread());
    }
    EXPECT_FALSE(lockedSeenFromOtherThread());
}

// ---- ThreadSpecificValue ----

TEST(ThreadSpecificValueTest, EachThreadSeesItsOwnValue)
{
    ThreadSpecificValue value;
    EXPECT_TRUE(value.IsValid());
    EXPECT_EQ(nullptr, value.GetValue());
    int mine = 0;
    value.SetValue(&mine);
    struct Probe
    {
        ThreadSpecificValue* value;
        void* seen;
        // seen starts as &mine, so finding null in it later proves that the thread really read its
        // own empty value and did not leave the field alone.
        void* afterSet;
    } probe{&value, &mine, nullptr};
    Thread thread;
    ASSERT_TRUE(thread.Run(
        [](void* data) -> void* {
            Probe* p = static_cast<Probe*>(data);
            p->seen = p->value->GetValue();
            p->value->SetValue(p);
            p->afterSet = p->value->GetValue();
            return nullptr;
        },
        &probe));
    thread.WaitForExit();
    EXPECT_EQ(nullptr, probe.seen);
    EXPECT_EQ(&probe, probe.afterSet);
    // The other thread stored a different pointer in the same object, and this thread's value is
    // unaffected.
    EXPECT_EQ(&mine, value.GetValue());
}

// ---- Thread ----

TEST_F(ThreadTest, RunPublishesTheThreadIDAndWaitForExitSignalsQuit)
{
    // The thread needs its own Thread record to poll for the quit request, so a pointer to it is
    // passed along with the results.
    struct Shared
    {
        Thread* thread;
        std::atomic<Thread::ThreadID> seenID{0};
        std::atomic<int> loops{0};
    } shared;
    Thread thread;
    shared.thread = &thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(Thread::kNormalPriority, thread.GetPriority());

    ASSERT_TRUE(thread.Run(
        [](void* data) -> void* {
            Shared* s = static_cast<Shared*>(data);
            s->seenID.store(Thread::GetCurrentThreadID());
            while (!s->thread->IsQuitSignaled())
            {
                s->loops.fetch_add(1);
                Thread::Sleep(0.001);
            }
            return nullptr;
        },
        &shared, 0, 3));
    Thread::ThreadID id = thread.GetThreadID();
    EXPECT_NE(0u, id); // valid as soon as Run returns
    EXPECT_NE(Thread::GetCurrentThreadID(), id);
    EXPECT_FALSE(Thread::IsCurrentThread(id));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());

    // true signals quit before waiting. The thread's loop ends on nothing else, so a plain wait
    // would not return here.
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsQuitSignaled());
    // Compared after the wait, because a thread that was just started may not have stored its ID
    // yet.
    EXPECT_EQ(id, shared.seenID.load());

    // The record is reused after WaitForExit; Run clears the quit request.
    ASSERT_TRUE(thread.Run([](void*) -> void* { return nullptr; }, nullptr, 64 * 1024));
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit();
    EXPECT_TRUE(g_Errors.empty());
}

TEST_F(ThreadTest, FailedStartLeavesTheThreadNotRunningAndReportsNothing)
{
    {
        // The inner scope runs the destructor before the error list is checked, so a report from
        // it would be noticed.
        Thread thread;
        // A stack larger than the address space cannot be made.
        EXPECT_FALSE(thread.Run([](void*) -> void* { return nullptr; }, nullptr, (size_t)1 << 60));
        EXPECT_FALSE(thread.IsRunning());
        // Waiting for a thread that did not start has to return at once.
        thread.WaitForExit(true);
        EXPECT_FALSE(thread.IsRunning());
    }
    EXPECT_TRUE(g_Errors.empty());
}

TEST_F(ThreadTest, DestroyingAnUnjoinedThreadReportsNotCleanedUp)
{
    // Held by pointer so that the test can choose the moment of destruction.
    auto thread = std::make_unique<Thread>();
    ASSERT_TRUE(thread->Run([](void*) -> void* { return nullptr; }, nullptr));
    // Waits for the thread's function to finish without calling WaitForExit, which would clean up
    // the handle and so prevent the report under test.
    while (thread->IsRunning())
        Thread::Sleep(0.001);
    EXPECT_TRUE(g_Errors.empty());
    thread.reset(); // still holds its handle, which is leaked
    ASSERT_EQ(1u, g_Errors.size());
    EXPECT_EQ("error: Thread was not cleaned up!\n\n", g_Errors[0]);

    // A record that was never started, or was waited for, reports nothing.
    {
        Thread idle;
    }
    {
        Thread waited;
        ASSERT_TRUE(waited.Run([](void*) -> void* { return nullptr; }, nullptr));
        waited.WaitForExit();
    }
    // Still the one message from before: neither destructor added another.
    EXPECT_EQ(1u, g_Errors.size());
}

// The results agree with minus five times the Windows priority, held within -20 to 19: 3 gives
// -15, 100 would give -500 and becomes -20, and -100 becomes 19.
TEST(ThreadPriorityTest, EngineScaleMapsToNiceValues)
{
    EXPECT_EQ(10, Thread::PriorityToNice(0));
    EXPECT_EQ(5, Thread::PriorityToNice(1));
    EXPECT_EQ(0, Thread::PriorityToNice(2));
    EXPECT_EQ(-10, Thread::PriorityToNice(4));
    EXPECT_EQ(-15, Thread::PriorityToNice(3)); // passed as Windows priority 3 unchanged
    EXPECT_EQ(5, Thread::PriorityToNice(-1));
    EXPECT_EQ(-20, Thread::PriorityToNice(100));
    EXPECT_EQ(19, Thread::PriorityToNice(-100));
}

struct PriorityProbe
{
    Thread* thread;
    // -100 lies outside the range of nice values, so it cannot be mistaken for a reading.
    std::atomic<int> niceAtStart{-100};
    std::atomic<bool> release{false};
};

// Reports the nice value before anything else, then stays alive until released, so that the test
// can query or change the priority of a running thread.
void* ReportNiceAndWait(void* data)
{
    PriorityProbe* probe = static_cast<PriorityProbe*>(data);
    probe->niceAtStart.store(CurrentNice());
    while (!probe->release.load())
        Thread::Sleep(0.001);
    return nullptr;
}

TEST(ThreadPriorityTest, PriorityStoredBeforeRunIsAppliedAtStart)
{
    int base = CurrentNice();
    {
        Thread thread;
        PriorityProbe probe;
        probe.thread = &thread;
        // Returns false because no thread is running yet that it could be applied to.
        EXPECT_FALSE(thread.SetPriority(Thread::kLowestPriority)); // only stored
        EXPECT_EQ(Thread::kLowestPriority, thread.GetPriority());
        ASSERT_TRUE(thread.Run(ReportNiceAndWait, &probe));
        // Lowering the priority needs no privileges; it is applied before Run returns.
        int expected = base > 10 ? base : 10;
        // A test process that is already nicer than 10 keeps its own value: with a base of 12,
        // going to 10 would be a raise and need privileges.
        EXPECT_EQ(expected, getpriority(PRIO_PROCESS, (id_t)thread.GetThreadID()));
        // Has to come before WaitForExit; the thread loops until it sees the flag.
        probe.release.store(true);
        thread.WaitForExit();
        // The thread's own first reading agrees, so the priority was in force before its function
        // began.
        EXPECT_EQ(expected, probe.niceAtStart.load());
    }
    {
        // Raising the priority needs privileges: the thread runs either way.
        Thread thread;
        PriorityProbe probe;
        probe.thread = &thread;
        EXPECT_FALSE(thread.SetPriority(Thread::kHighestPriority));
        ASSERT_TRUE(thread.Run(ReportNiceAndWait, &probe));
        probe.release.store(true);
        thread.WaitForExit();
        int seen = probe.niceAtStart.load();
        // -10 if the system allowed the raise, the inherited value if it refused.
        EXPECT_TRUE(seen == -10 || seen == base) << seen;
    }
    EXPECT_EQ(base, CurrentNice()); // the calling thread is untouched
}

TEST(ThreadPriorityTest, SetPriorityOnARunningThreadAppliesIt)
{
    Thread thread;
    PriorityProbe probe;
    probe.thread = &thread;
    ASSERT_TRUE(thread.Run(ReportNiceAndWait, &probe));
    EXPECT_FALSE(thread.SetPriority(Thread::kNormalPriority)); // unchanged: nothing applied
    // True reports that the new priority reached the running thread. The nice value read from
    // outside confirms it.
    EXPECT_TRUE(thread.SetPriority(Thread::kBelowNormalPriority));
    EXPECT_EQ(5, getpriority(PRIO_PROCESS, (id_t)thread.GetThreadID()));
    EXPECT_EQ(Thread::kBelowNormalPriority, thread.GetPriority());
    probe.release.store(true);
    thread.WaitForExit();
    // Not running any more: only stored.
    EXPECT_FALSE(thread.SetPriority(Thread::kLowestPriority));
    EXPECT_EQ(Thread::kLowestPriority, thread.GetPriority());
}

TEST(ThreadStaticTest, SleepTruncatesToMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Half a millisecond is 0 milliseconds: a yield.
    EXPECT_EQ(Thread::SleepMilliseconds(0.0005), 0);
    // 19.9 milliseconds lose their fraction and are not rounded up to 20. Negative times keep
    // their sign, and times too large for the result type stop at its maximum.
    EXPECT_EQ(Thread::SleepMilliseconds(0.0199), 19);
    EXPECT_EQ(Thread::SleepMilliseconds(-1.0), -1000);
    EXPECT_EQ(Thread::SleepMilliseconds(1e300), LLONG_MAX);
    Thread::Sleep(0.0005);

    auto start = Clock::now();
    Thread::Sleep(0.02);
    // The bound lies 0.1 milliseconds under the requested 20, to leave a little slack. There is no
    // upper bound, as a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.0199);
}

TEST(ThreadStaticTest, MainThreadIDDecidesIsMainThread)
{
    auto isMainOnOtherThread = [] {
        // Static, so that the thread's lambda can reach it without a capture; a lambda with
        // captures would not convert to the plain function pointer that carries the entry point.
        static std::atomic<bool> result;
        Thread thread;
        thread.Run(
            [](void*) -> void* {
                result.store(Thread::IsMainThread());
                return nullptr;
            },
            nullptr);
        thread.WaitForExit();
        return result.load();
    };

    // Sets the starting state itself, so the test does not depend on what ran before it.
    Thread::SetMainThreadID(0);
    EXPECT_EQ(0u, Thread::GetMainThreadID());
    EXPECT_TRUE(Thread::IsMainThread()); // none stored: every thread counts as main
    EXPECT_TRUE(isMainOnOtherThread());

    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    EXPECT_EQ(Thread::GetCurrentThreadID(), Thread::GetMainThreadID());
    EXPECT_TRUE(Thread::IsMainThread());
    // Once an ID is stored, just the thread with that ID counts as main.
    EXPECT_FALSE(isMainOnOtherThread());
    EXPECT_TRUE(Thread::IsCurrentThread(Thread::GetMainThreadID()));
    // Clears the ID again, so that later tests find every thread counting as main.
    Thread::SetMainThreadID(0);
}
} // namespace
