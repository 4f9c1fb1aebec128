/*
 * Sends single ICMP echo requests over a datagram ICMP socket and returns the answer in the
 * Windows reply layout. A handle is a heap record that owns one socket: the create call makes it,
 * the echo call borrows it and the close call frees both. An echo sends one packet, then polls
 * against a monotonic deadline until a reply with its own sequence number arrives. The export
 * lookup hands out the three calls by name as untyped pointers.
 */
#include "Platform/Windows/Icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "Platform/Windows/Window.h"

namespace
{
struct IcmpHandle
{
    // Tag at the start of the record that tells this kind of handle from others, since a HANDLE
    // carries no type.
    static constexpr uint32_t kMagic = 0x49434d50; // "ICMP"
    uint32_t magic = kMagic;
    int socket = -1;
};

// Null and INVALID_HANDLE_VALUE are ruled out before the tag is read, because reading it
// dereferences the pointer.
IcmpHandle* ToIcmpHandle(HANDLE handle)
{
    IcmpHandle* icmp = static_cast<IcmpHandle*>(handle);
    return icmp != nullptr && handle != INVALID_HANDLE_VALUE && icmp->magic == IcmpHandle::kMagic ? icmp : nullptr;
}

// Monotonic, so a change of the wall clock cannot stretch or cut a wait. 5 s and 250999999 ns give
// 5250.
int64_t MonotonicMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Shared by all handles and atomic because calls may run on several threads. It wraps from 65535
// to 0.
std::atomic<uint16_t> gEchoSequence{1};
} // namespace

HANDLE IcmpCreateFile()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
    {
        // errno is read before another call can change it. Failures other than a refused
        // permission become ERROR_NOT_SUPPORTED.
        SetLastError(errno == EACCES || errno == EPERM ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_NOT_SUPPORTED));
        return INVALID_HANDLE_VALUE;
    }
    IcmpHandle* handle = new IcmpHandle;
    handle->socket = fd;
    return handle;
}

bool IcmpCloseHandle(HANDLE handle)
{
    IcmpHandle* icmp = ToIcmpHandle(handle);
    if (icmp == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    close(icmp->socket);
    icmp->magic = 0;
    delete icmp;
    return true;
}

uint32_t IcmpSendEcho(HANDLE handle, IPAddr destination, const void* requestData, WORD requestSize,
                      IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize, uint32_t timeout)
{
    IcmpHandle* icmp = ToIcmpHandle(handle);
    if (icmp == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The buffer must take the reply record plus as much data as was sent: with a 40-byte record
    // (64-bit) and 32 bytes of data, at least 72. This also keeps dataRoom below from wrapping.
    if (replyBuffer == nullptr || (requestSize > 0 && requestData == nullptr) ||
        replySize < sizeof(ICMP_ECHO_REPLY) + requestSize)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }

    const uint16_t sequence = gEchoSequence.fetch_add(1);
    std::vector<uint8_t> packet(sizeof(icmphdr) + requestSize);
    icmphdr header = {};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence); // the system fills the identifier and checksum
    memcpy(packet.data(), &header, sizeof(header));
    if (requestSize > 0)
        memcpy(packet.data() + sizeof(header), requestData, requestSize);

    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = destination;
    const int64_t start = MonotonicMilliseconds();
    if (sendto(icmp->socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)) < 0)
    {
        SetLastError(IP_GENERAL_FAILURE);
        return 0;
    }

    uint8_t* replyData = static_cast<uint8_t*>(replyBuffer) + sizeof(ICMP_ECHO_REPLY);
    const uint32_t dataRoom = replySize - uint32_t(sizeof(ICMP_ECHO_REPLY));
    std::vector<uint8_t> received(sizeof(icmphdr) + 65536);
    for (;;)
    {
        // The time left is worked out again on each pass, so foreign packets and signals do not
        // extend the wait: with a timeout of 1000, a stray packet at 300 leaves 700 for the next
        // poll.
        const int64_t elapsed = MonotonicMilliseconds() - start;
        if (elapsed >= int64_t(timeout))
            break;
        pollfd waiting = {icmp->socket, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(int64_t(timeout) - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t length =
            recvfrom(icmp->socket, received.data(), received.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The signed cast matters: a failed recvfrom returns -1, which an unsigned comparison
        // would take for a huge length.
        if (length < ssize_t(sizeof(icmphdr)))
            continue;
        icmphdr reply;
        memcpy(&reply, received.data(), sizeof(reply));
        // A late answer to an earlier echo on this handle carries another sequence number and is
        // skipped.
        if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != sequence)
            continue;
        // A reply longer than the room left in the caller's buffer is cut to fit.
        const uint32_t dataSize = std::min<uint32_t>(uint32_t(length - sizeof(icmphdr)), dataRoom);
        memcpy(replyData, received.data() + sizeof(icmphdr), dataSize);
        ICMP_ECHO_REPLY result = {};
        result.Address = from.sin_addr.s_addr;
        result.Status = IP_SUCCESS;
        result.RoundTripTime = uint32_t(MonotonicMilliseconds() - start);
        result.DataSize = uint16_t(dataSize);
        result.Data = replyData;
        if (requestOptions != nullptr)
            result.Options.Ttl = requestOptions->Ttl;
        // The record is built locally and copied bytewise, so the caller's buffer needs no special
        // alignment. Data points into that buffer and lives as long as it does.
        memcpy(replyBuffer, &result, sizeof(result));
        return 1;
    }
    SetLastError(IP_REQ_TIMED_OUT);
    return 0;
}

// Names match exactly, including case. The caller must cast the pointer back to the matching Proc
// type before calling it.
void* LookupIcmpLibraryExport(const char* name, void*)
{
    if (name == nullptr)
        return nullptr;
    if (strcmp(name, "IcmpCreateFile") == 0)
        return reinterpret_cast<void*>(&IcmpCreateFile);
    if (strcmp(name, "IcmpCloseHandle") == 0)
        return reinterpret_cast<void*>(&IcmpCloseHandle);
    if (strcmp(name, "IcmpSendEcho") == 0)
        return reinterpret_cast<void*>(&IcmpSendEcho);
    return nullptr;
}
