// The echo library stand-in: its exports, its refusals, and an echo to this host where the system
// lets this user send one (otherwise a clear failure when the handle is made).

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "Platform/Windows/Icmp.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/Window.h"

namespace
{
TEST(IcmpLibrary, LoadsByNameAndExportsTheEchoCalls)
{
    HMODULE library = LoadLibraryW(L"ICMP.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetProcAddress(library, "IcmpCreateFile"), reinterpret_cast<void*>(&IcmpCreateFile));
    EXPECT_EQ(GetProcAddress(library, "IcmpSendEcho"), reinterpret_cast<void*>(&IcmpSendEcho));
    EXPECT_EQ(GetProcAddress(library, "IcmpCloseHandle"), reinterpret_cast<void*>(&IcmpCloseHandle));
    EXPECT_EQ(GetProcAddress(library, "IcmpSendEcho2"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(IcmpLibrary, RefusesForeignHandlesAndShortReplyBuffers)
{
    int notAHandle = 0;
    std::vector<uint8_t> reply(sizeof(ICMP_ECHO_REPLY) + 64);
    EXPECT_EQ(IcmpSendEcho(&notAHandle, htonl(INADDR_LOOPBACK), "X", 1, nullptr, reply.data(), uint32_t(reply.size()), 10),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(IcmpCloseHandle(nullptr));

    HANDLE handle = IcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE)
    {
        // Echo sockets are not allowed for this user here: the failure says so.
        EXPECT_TRUE(GetLastError() == DWORD(ERROR_ACCESS_DENIED) || GetLastError() == DWORD(ERROR_NOT_SUPPORTED));
        return;
    }
    char data[56] = {};
    EXPECT_EQ(IcmpSendEcho(handle, htonl(INADDR_LOOPBACK), data, sizeof(data), nullptr, reply.data(),
                           uint32_t(sizeof(ICMP_ECHO_REPLY) + 10), 1000),
              0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(IcmpSendEcho(handle, htonl(INADDR_LOOPBACK), data, sizeof(data), nullptr, reply.data(),
                           uint32_t(reply.size()), 1000),
              1u);
    ICMP_ECHO_REPLY echo;
    memcpy(&echo, reply.data(), sizeof(echo));
    EXPECT_EQ(echo.Status, IP_SUCCESS);
    EXPECT_EQ(echo.DataSize, sizeof(data));
    EXPECT_TRUE(IcmpCloseHandle(handle));
}
} // namespace
