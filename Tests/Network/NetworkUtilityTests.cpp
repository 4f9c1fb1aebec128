// Host addresses and pings: the classification of addresses, and the ping queue over a stand-in
// echo library.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Windows/Icmp.h"
#include "Platform/Windows/Library.h"
#include "Runtime/Network/NetworkUtility.h"

namespace
{
// Checks the address functions directly and drives the ping queue against a fake echo library,
// registered under the name of the real one and asked for its functions by name. The queue pings
// on a thread of its own while the test calls Update as a frame loop would. Both threads share
// gFakeEcho: its mutex guards the gate and the list of destinations, and the condition variable
// holds a ping back until the test opens the gate. The fake must be registered before the first
// ping and removed only after the thread has ended.
TEST(NetworkUtility, PrivateAndLoopbackAddressesAreNotPublic)
{
    struct Case
    {
        const char* address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"10.0.0.1", true},      {"10.255.255.254", true}, {"169.254.3.4", true},   {"172.16.0.1", true},
        {"172.31.255.254", true}, {"172.32.0.1", false},    {"192.168.1.1", true},  {"192.169.1.1", false},
        {"127.0.0.1", true},     {"127.1.2.3", true},      {"8.8.4.4", false},      {"128.0.0.1", false},
        {"not an address", true}, {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPrivateIPAddress(c.address), c.isPrivate) << c.address;
}

TEST(NetworkUtility, LocalAddressesFitTheirSlots)
{
    char addresses[kMaxLocalIPAddresses][kLocalIPAddressSlot];
    // Filled with 'x' so that the zeros checked below must have been written by the call, in the
    // unused slots too.
    memset(addresses, 'x', sizeof(addresses));
    const int count = GetLocalIPAddresses(addresses);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, kMaxLocalIPAddresses);
    for (int i = 0; i < kMaxLocalIPAddresses; ++i)
    {
        EXPECT_EQ(addresses[i][kLocalIPAddressSlot - 1], 0) << i;
        if (i >= count)
        {
            EXPECT_EQ(addresses[i][0], 0) << i;
        }
    }
    const std::string local = GetLocalIP();
    EXPECT_FALSE(local.empty());
}

// The stand-in echo library: records the order of the addresses pinged and answers after a delay,
// once the test lets the pings through.
struct FakeEcho
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    std::vector<uint32_t> destinations;

    void SetOpen(bool value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = value;
        }
        // Notifies after the lock is released, so the woken thread can take the mutex at once.
        changed.notify_all();
    }
};
FakeEcho gFakeEcho;
// Only its address is used, as a handle that is not null.
int gFakeHandle;

HANDLE FakeCreate()
{
    return &gFakeHandle;
}
bool FakeClose(HANDLE)
{
    return true;
}
uint32_t FakeSend(HANDLE, IPAddr destination, const void*, WORD requestSize, IP_OPTION_INFORMATION*, void* reply,
                  uint32_t replySize, uint32_t)
{
    // Sleeps before taking the lock, so the test thread is not kept waiting for the mutex
    // meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::unique_lock<std::mutex> lock(gFakeEcho.mutex);
        // The condition is tested before waiting and after each wake-up: an open gate lets the
        // ping straight through, and a stray wake-up does not.
        gFakeEcho.changed.wait(lock, [] { return gFakeEcho.open; });
        // Recorded before the answer is decided, so the ping without an answer appears in the
        // order as well.
        gFakeEcho.destinations.push_back(destination);
    }
    // 10.0.0.99 never answers.
    if (destination == htonl(0x0A000063) || replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
        return 0;
    ICMP_ECHO_REPLY echo = {};
    echo.RoundTripTime = 17;
    memcpy(reply, &echo, sizeof(echo));
    return 1;
}
void* FakeEchoLookup(const char* name, void*)
{
    if (strcmp(name, "IcmpCreateFile") == 0)
        return reinterpret_cast<void*>(&FakeCreate);
    if (strcmp(name, "IcmpCloseHandle") == 0)
        return reinterpret_cast<void*>(&FakeClose);
    if (strcmp(name, "IcmpSendEcho") == 0)
        return reinterpret_cast<void*>(&FakeSend);
    return nullptr;
}

TEST(NetworkUtility, PingsRunOneAfterAnotherInQueueOrder)
{
    RegisterVirtualLibrary("icmp.dll", &FakeEchoLookup, nullptr);
    {
        std::lock_guard<std::mutex> lock(gFakeEcho.mutex);
        // The fake is global, so destinations from an earlier run of the test would otherwise
        // still be listed.
        gFakeEcho.destinations.clear();
    }
    PingQueue queue;
    std::vector<PingRecord*> records;
    // The first ping holds the thread until the test lets it through, however long queueing takes.
    gFakeEcho.SetOpen(false);
    for (const char* address : {"10.0.0.1", "10.0.0.99", "10.0.0.3"})
    {
        records.push_back(new PingRecord(address));
        queue.Queue(records.back());
    }
    // Three were queued and the first is held at the gate on the thread, which leaves two. The
    // Update that follows must not start another while that one is running.
    EXPECT_EQ(queue.CountWaiting(), 2u);
    queue.Update();
    EXPECT_EQ(queue.CountWaiting(), 2u);
    EXPECT_FALSE(records[0]->GetIsDone());
    gFakeEcho.SetOpen(true);
    // Ends when the last ping is done and none is waiting, or after 1000 frames of at least 2 ms
    // each, so a stuck queue fails the test instead of hanging it.
    for (int frame = 0; frame < 1000 && !(records[2]->GetIsDone() && queue.CountWaiting() == 0); ++frame)
    {
        queue.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The thread must have ended before the results are checked and the library is removed.
    queue.WaitForThread();
    EXPECT_TRUE(records[0]->GetIsDone());
    EXPECT_EQ(records[0]->GetTime(), 17);
    // A ping without an answer stays not done with time -1, yet the queue goes on to the next one.
    EXPECT_FALSE(records[1]->GetIsDone());
    EXPECT_EQ(records[1]->GetTime(), -1);
    EXPECT_TRUE(records[2]->GetIsDone());
    {
        std::lock_guard<std::mutex> lock(gFakeEcho.mutex);
        EXPECT_EQ(gFakeEcho.destinations, (std::vector<uint32_t>{htonl(0x0A000001), htonl(0x0A000063), htonl(0x0A000003)}));
    }
    for (PingRecord* record : records)
        record->Release();
    UnregisterVirtualLibrary("icmp.dll");
}
} // namespace
