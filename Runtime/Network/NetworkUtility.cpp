/*
 * Finds the machine's own IPv4 addresses, sorts them into private and public, and pings hosts on a
 * background thread. A ping starts in PingQueue, which runs one record at a time on its thread and
 * keeps the others waiting until Update is called. The worker writes its result into the
 * PingRecord under the record's mutex, where other threads can poll it. Records are reference
 * counted: the queue takes a reference when a record is queued, and the worker gives it back when
 * the ping ends.
 */
#include "Runtime/Network/NetworkUtility.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Windows/Icmp.h"
#include "Platform/Windows/Library.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

int GetLocalIPAddresses(char (&addresses)[kMaxLocalIPAddresses][kLocalIPAddressSlot])
{
    // Zeroing every slot first also terminates the strings, since the copy below writes no
    // terminator.
    memset(addresses, 0, sizeof(addresses));
    char hostName[128] = {};
    // One byte is held back because gethostname need not terminate a name it had to cut; the last
    // byte stays zero.
    if (gethostname(hostName, sizeof(hostName) - 1) != 0)
    {
        LogString("Failed to get host name\n");
        return 0;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || found == nullptr)
    {
        LogString("Failed to get host by name\n");
        return 0;
    }
    int count = 0;
    for (addrinfo* entry = found; entry != nullptr && count < kMaxLocalIPAddresses; entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr;
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, dotted, sizeof(dotted));
        // The system lists an address once per socket type it offers; the host has it once.
        bool seen = false;
        for (int i = 0; i < count; ++i)
            seen = seen || strcmp(addresses[i], dotted) == 0;
        if (!seen)
            memcpy(addresses[count++], dotted, strnlen(dotted, kLocalIPAddressSlot - 1));
    }
    freeaddrinfo(found);
    return count;
}

// Null or text that is not a dotted IPv4 address counts as private, so bad input is never reported
// as public.
bool IsPrivateIPAddress(const char* dotted)
{
    in_addr parsed;
    if (dotted == nullptr || inet_pton(AF_INET, dotted, &parsed) != 1)
        return true;
    // Host byte order makes the first number the most significant, so a range test becomes two
    // integer comparisons.
    const uint32_t a = ntohl(parsed.s_addr);
    struct Range
    {
        uint32_t first, last;
    };
    // Packs four numbers into one value: ip(10, 0, 0, 1) gives 0x0A000001, or 167772161.
    constexpr auto ip = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
        return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    };
    const Range kPrivate[] = {
        {ip(10, 0, 0, 1), ip(10, 255, 255, 254)},
        {ip(169, 254, 0, 1), ip(169, 254, 255, 254)},
        {ip(172, 16, 0, 1), ip(172, 31, 255, 254)},
        {ip(192, 168, 0, 1), ip(192, 168, 255, 254)},
        {ip(127, 0, 0, 0), ip(127, 255, 255, 255)},
    };
    for (const Range& range : kPrivate)
    {
        if (a >= range.first && a <= range.last)
            return true;
    }
    return false;
}

bool HavePublicAddress()
{
    char addresses[kMaxLocalIPAddresses][kLocalIPAddressSlot];
    const int count = GetLocalIPAddresses(addresses);
    // The last address listed decides alone. Testing count first keeps the index from becoming -1
    // when no address was found.
    return count > 0 && !IsPrivateIPAddress(addresses[count - 1]);
}

std::string GetLocalIP()
{
    std::string result = "0.0.0.0";
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        LogString(Format("GetLocalIP: Error setting socket, %d", errno));
        return result;
    }
    // A documentation address: a datagram connect sends nothing, it only picks the route out.
    sockaddr_in outside = {};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(80);
    inet_pton(AF_INET, "198.51.100.1", &outside.sin_addr);
    sockaddr_in own = {};
    socklen_t ownLength = sizeof(own);
    // Connecting makes the kernel choose a source address for the socket, which getsockname then
    // reads back.
    if (connect(fd, reinterpret_cast<sockaddr*>(&outside), sizeof(outside)) != 0)
        LogString(Format("GetLocalIP: Error during connect, %d ", errno));
    else if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0)
        LogString(Format("GetLocalIP: Error using getsockname, %d ", errno));
    else
    {
        char dotted[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &own.sin_addr, dotted, sizeof(dotted)) != nullptr)
            result = dotted;
    }
    close(fd);
    return result;
}

// The getters lock because the ping thread may be writing. Each locks on its own, so check
// GetIsDone first and read the time afterwards: a finished result sets both together.
int PingRecord::GetTime()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Time;
}

bool PingRecord::GetIsDone()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Done;
}

std::string PingRecord::GetAddress()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Address;
}

void PingRecord::SetResult(int time, bool done)
{
    // Time and flag change under one lock, so no reader sees the flag set before its time is
    // stored.
    Mutex::AutoLock lock(m_Mutex);
    m_Time = time;
    m_Done = done;
}

void PingRecord::Retain()
{
    Mutex::AutoLock lock(m_Mutex);
    ++m_References;
}

void PingRecord::Release()
{
    bool last;
    {
        Mutex::AutoLock lock(m_Mutex);
        // The count is judged under the lock, but the deletion waits until the lock is released,
        // because the mutex is part of the object being deleted. Records must therefore be
        // allocated with new.
        last = --m_References == 0;
    }
    if (last)
        delete this;
}

namespace
{
struct IcmpFunctions
{
    IcmpCreateFileProc create = nullptr;
    IcmpCloseHandleProc close = nullptr;
    IcmpSendEchoProc send = nullptr;
};

// The library is loaded once for the process and kept.
const IcmpFunctions* GetIcmpFunctions()
{
    static IcmpFunctions functions;
    static HMODULE library = nullptr;
    static bool found = false;
    static std::once_flag once;
    // Lets several threads call this at once while only one loads the library. A failure is final
    // too: later calls return null without trying again.
    std::call_once(once, [] {
        library = LoadLibraryW(L"icmp.dll");
        if (library == nullptr)
        {
            LogString("Unable to locate icmp.dll");
            return;
        }
        functions.create = reinterpret_cast<IcmpCreateFileProc>(GetProcAddress(library, "IcmpCreateFile"));
        functions.close = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(library, "IcmpCloseHandle"));
        functions.send = reinterpret_cast<IcmpSendEchoProc>(GetProcAddress(library, "IcmpSendEcho"));
        // The table is usable only with all three functions, so callers need no check of single
        // pointers.
        found = functions.create != nullptr && functions.close != nullptr && functions.send != nullptr;
        if (!found)
            LogString("Failed to get proc addr info for ICMP functions.");
    });
    return found ? &functions : nullptr;
}

// Stores a result only when a reply arrives. On every other path the record keeps the -1 and false
// that PingThreadMain set.
void SendEcho(PingRecord& record)
{
    const IcmpFunctions* icmp = GetIcmpFunctions();
    if (icmp == nullptr)
        return;
    in_addr destination = {};
    inet_pton(AF_INET, record.GetAddress().c_str(), &destination);
    HANDLE handle = icmp->create();
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    {
        LogString("Ping: Error creating icmp handle\n");
        return;
    }
    char data[56];
    memset(data, 'X', sizeof(data));
    // Room for the reply header, the 56 echoed bytes and the 8 extra bytes that IcmpSendEcho
    // requires for an ICMP error message.
    std::vector<uint8_t> reply(sizeof(ICMP_ECHO_REPLY) + sizeof(data) + 8);
    // The call blocks for up to 1000 milliseconds and returns the number of replies, so 0 means a
    // timeout or an error.
    if (icmp->send(handle, destination.s_addr, data, sizeof(data), nullptr, reply.data(), uint32_t(reply.size()),
                   1000) > 0)
    {
        ICMP_ECHO_REPLY echo;
        memcpy(&echo, reply.data(), sizeof(echo));
        record.SetResult(int(echo.RoundTripTime), true);
    }
    else
        LogString("Ping: Error performing ICMP transmission. Possibly because of a timeout\n");
    icmp->close(handle);
}
} // namespace

void* PingThreadMain(void* userData)
{
    PingRecord* record = static_cast<PingRecord*>(userData);
    // Clears the result of an earlier ping, so a record queued again does not look finished.
    record->SetResult(-1, false);
    SendEcho(*record);
    // Gives back the reference taken in PingQueue::Queue. This may delete the record, so nothing
    // may touch it afterwards.
    record->Release();
    return nullptr;
}

PingQueue::~PingQueue()
{
    Clear();
}

void PingQueue::Queue(PingRecord* record)
{
    // Taken before the record is handed on, so it stays alive while waiting or being pinged even
    // if the caller releases its own reference.
    record->Retain();
    if (m_Thread.IsRunning())
    {
        m_Waiting.push_back(record);
        return;
    }
    // The previous run has ended, but the thread is still waited for before the object is used
    // again.
    m_Thread.WaitForExit();
    // If the thread does not start, PingThreadMain never runs to release the record, so its
    // reference is dropped here.
    if (!m_Thread.Run(&PingThreadMain, record))
        record->Release();
}

// Starts at most one waiting record per call, and only when the thread is idle. It has to be
// called repeatedly, since nothing else starts the waiting records.
void PingQueue::Update()
{
    if (m_Waiting.empty() || m_Thread.IsRunning())
        return;
    PingRecord* next = m_Waiting.front();
    m_Waiting.pop_front();
    m_Thread.WaitForExit();
    if (!m_Thread.Run(&PingThreadMain, next))
        next->Release();
}

// Waits for the current ping only; waiting records stay in the queue.
void PingQueue::WaitForThread()
{
    m_Thread.WaitForExit();
}

void PingQueue::Clear()
{
    // The running ping finishes first and releases its own record. The loop then drops only the
    // references of records that never started.
    m_Thread.WaitForExit();
    for (PingRecord* record : m_Waiting)
        record->Release();
    m_Waiting.clear();
}
