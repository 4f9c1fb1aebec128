/*
 * Implements the kit's clock, the text forms of addresses and GUIDs, host name lookup and the log
 * output. The parsers work on local values and write to their object or result only after the
 * checks have passed, so a failed call leaves the old value. KitLog formats a line and hands it to
 * the handler in g_LogHandler, which SetKitLogHandler can swap at run time.
 */
#include "Platform/NetworkKit/NetworkTypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/NetworkKit/KitLog.h"

namespace NetKit
{

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;
const PeerGUID UNASSIGNED_PEER_GUID;
const NetworkID UNASSIGNED_NETWORK_ID;

TimeMs GetTimeMs()
{
    // Counted from the first call, so that times stay small and never 0 for a running peer.
    static const auto start = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The first call returns about 1000, because start lies one second before it.
    return static_cast<TimeMs>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

bool SystemAddress::SetBinaryAddress(const char* dottedText)
{
    if (dottedText == nullptr)
        return false;
    char host[32];
    const char* colon = std::strchr(dottedText, ':');
    size_t hostLength = colon != nullptr ? size_t(colon - dottedText) : std::strlen(dottedText);
    if (hostLength == 0 || hostLength >= sizeof(host))
        return false;
    std::memcpy(host, dottedText, hostLength);
    host[hostLength] = 0;
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) != 1)
        return false;
    // Text without a port part leaves the present port as it is.
    uint16_t newPort = port;
    if (colon != nullptr)
    {
        char* end = nullptr;
        unsigned long value = std::strtoul(colon + 1, &end, 10);
        if (end == colon + 1 || *end != 0 || value > 65535)
            return false;
        newPort = static_cast<uint16_t>(value);
    }
    binaryAddress = parsed.s_addr;
    port = newPort;
    return true;
}

std::string SystemAddress::ToString(bool writePort) const
{
    // The address is in network byte order, so its first byte in memory is the first number of the
    // text on any host.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&binaryAddress);
    char text[32];
    if (writePort)
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", bytes[0], bytes[1], bytes[2], bytes[3], unsigned(port));
    else
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool SystemAddress::IsLoopback() const
{
    return (reinterpret_cast<const unsigned char*>(&binaryAddress))[0] == 127;
}

bool ResolveHostName(const char* host, SystemAddress* result)
{
    if (host == nullptr || *host == 0 || result == nullptr)
        return false;
    SystemAddress parsed;
    // Plain dotted text needs no lookup. Text with a colon goes on to getaddrinfo even when it
    // parses.
    if (parsed.SetBinaryAddress(host) && std::strchr(host, ':') == nullptr)
    {
        result->binaryAddress = parsed.binaryAddress;
        result->port = 0;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // The first address found is used, and it must be copied before freeaddrinfo releases the
    // list.
    result->binaryAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    result->port = 0;
    freeaddrinfo(found);
    return true;
}

std::string PeerGUID::ToString() const
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64, g);
    return text;
}

bool PeerGUID::FromString(const char* text)
{
    // Empty text fails here too, as its terminating zero is below '0'.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    uint64_t value = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        uint64_t digit = uint64_t(*c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still
        // fits and gives UINT64_MAX; for a digit 6 the limit drops to 1844674407370955160 and the
        // text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    g = value;
    return true;
}

SocketDescriptor::SocketDescriptor(uint16_t localPort, const char* localHost) : port(localPort)
{
    // Text longer than 31 characters is cut to fit; null leaves the address empty.
    if (localHost != nullptr)
        std::snprintf(hostAddress, sizeof(hostAddress), "%s", localHost);
}

namespace
{
void WriteToStandardError(const char* text)
{
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}
std::atomic<KitLogHandler> g_LogHandler{WriteToStandardError};
}  // namespace

void SetKitLogHandler(KitLogHandler handler)
{
    g_LogHandler.store(handler != nullptr ? handler : WriteToStandardError);
}

void KitLog(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // Lines are cut at 511 characters. The text lies on this call's stack, so a handler that wants
    // to keep it must copy it.
    g_LogHandler.load()(text);
}

}  // namespace NetKit
