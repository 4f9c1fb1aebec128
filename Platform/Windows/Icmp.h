#pragma once
// The ICMP echo library ("icmp.dll"): LoadLibraryW of that name (any case) gives a stand-in module
// of this layer exporting "IcmpCreateFile", "IcmpSendEcho" and "IcmpCloseHandle".
//
// Echoes go through the system's unprivileged ICMP sockets (datagram sockets of protocol ICMP).
// Where the system does not allow them for this user (net.ipv4.ping_group_range), IcmpCreateFile
// fails with ERROR_ACCESS_DENIED: the caller sees a clear failure instead of a silent time-out.
// Every call may run on any thread; a handle is used by one thread at a time.

#include <cstdint>

#include "Platform/Windows/Handles.h"

typedef uint32_t IPAddr; // IPv4 address in network byte order
typedef uint16_t WORD;

struct IP_OPTION_INFORMATION
{
    uint8_t Ttl;
    uint8_t Tos;
    uint8_t Flags;
    uint8_t OptionsSize;
    uint8_t* OptionsData;
};

struct ICMP_ECHO_REPLY
{
    IPAddr Address;
    uint32_t Status;        // 0: success
    uint32_t RoundTripTime; // milliseconds
    uint16_t DataSize;
    uint16_t Reserved;
    void* Data; // the echoed data, inside the reply buffer after the reply records
    IP_OPTION_INFORMATION Options;
};

enum : uint32_t
{
    IP_SUCCESS = 0,
    IP_REQ_TIMED_OUT = 11010,
    IP_GENERAL_FAILURE = 11050,
};

typedef HANDLE (*IcmpCreateFileProc)();
typedef bool (*IcmpCloseHandleProc)(HANDLE handle);
// Sends one echo and waits up to timeout milliseconds for its reply: the number of replies
// stored (0 or 1). The reply buffer must hold an ICMP_ECHO_REPLY and the echoed data; when it is
// too small, or nothing answers in time, 0 (with the last error set).
typedef uint32_t (*IcmpSendEchoProc)(HANDLE handle, IPAddr destination, const void* requestData, WORD requestSize,
                                     IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize,
                                     uint32_t timeout);

HANDLE IcmpCreateFile();
bool IcmpCloseHandle(HANDLE handle);
uint32_t IcmpSendEcho(HANDLE handle, IPAddr destination, const void* requestData, WORD requestSize,
                      IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, uint32_t replySize, uint32_t timeout);

// The stand-in module's exports; null for other names.
void* LookupIcmpLibraryExport(const char* name, void* userData);
