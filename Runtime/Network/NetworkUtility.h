#pragma once
// Host services that do not go through the peer: this host's IPv4 addresses, the address it uses
// towards the outside, and ICMP echoes for the scripts' pings, run one at a time on a thread.

#include <deque>
#include <string>

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

constexpr int kMaxLocalIPAddresses = 10;
constexpr int kLocalIPAddressSlot = 16;

// Copies up to 10 dotted IPv4 texts of this host's name into 16-byte slots of the buffer, which is
// zeroed first; the number copied.
int GetLocalIPAddresses(char (&addresses)[kMaxLocalIPAddresses][kLocalIPAddressSlot]);
// Private (10/8, 169.254/16, 172.16/12, 192.168/16 without their network and broadcast addresses)
// or loopback (127/8). Text that is no dotted IPv4 address counts as private.
bool IsPrivateIPAddress(const char* dotted);
// Whether this host has a public address: the classification of the last local address.
bool HavePublicAddress();
// The dotted address of the interface this host reaches the outside through; "0.0.0.0" when
// there is none.
std::string GetLocalIP();

// One script ping; shared by the managed object, the queue and the ping thread.
class PingRecord
{
public:
    explicit PingRecord(const std::string& address) : m_Address(address) {}

    int GetTime();
    bool GetIsDone();
    std::string GetAddress();
    void SetResult(int time, bool done);
    void Retain();
    // Drops one reference; the last one frees the record.
    void Release();

private:
    ~PingRecord() = default;
    Mutex m_Mutex;
    int m_Time = -1;
    bool m_Done = false;
    std::string m_Address;
    int m_References = 1;
};

// Sends one echo to the record's address and stores the result; then releases the reference the
// thread was given.
void* PingThreadMain(void* record);

// The pings of one manager: one thread and the records waiting for it. Main thread only.
class PingQueue
{
public:
    ~PingQueue();
    // Takes a reference; starts at once when the thread is free, else waits its turn.
    void Queue(PingRecord* record);
    // Starts the next waiting record when the thread is free.
    void Update();
    // Waits for the running ping to end.
    void WaitForThread();
    // Waits for the thread and releases every waiting record.
    void Clear();
    size_t CountWaiting() const { return m_Waiting.size(); }

private:
    Thread m_Thread;
    std::deque<PingRecord*> m_Waiting;
};
