/*
 * Checks the text forms of network addresses and peer GUIDs with tables of cases. Each case starts
 * from an object holding known values, so a refused text can be shown to leave it untouched, while
 * an accepted one is printed back and compared.
 */
#include <gtest/gtest.h>

#include "Platform/NetworkKit/NetworkTypes.h"

using namespace NetKit;

namespace
{

TEST(NetworkKitAddress, DottedTextsParseOrLeaveTheAddressUnchanged)
{
    struct Case
    {
        const char* text;
        bool parses;
        const char* withPort;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1:9", true},
        {"127.255.1.2:80", true, "127.255.1.2:80", true},
        {"128.0.0.1", true, "128.0.0.1:9", false},
        {"10.0.0.1:65535", true, "10.0.0.1:65535", false},
        {"1.2.3", false, "", false},
        {"1.2.3.4:65536", false, "", false},
        {"1.2.3.4:", false, "", false},
        {"1.2.3.4:8x", false, "", false},
        {"host.example", false, "", false},
        {"", false, "", false},
        {"255.255.255.255.255.255.255.255.255.255", false, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        SystemAddress address(0x04030201, 9);
        EXPECT_EQ(address.SetBinaryAddress(c.text), c.parses);
        if (c.parses)
        {
            EXPECT_EQ(address.ToString(), c.withPort);
            EXPECT_EQ(address.IsLoopback(), c.loopback);
        }
        else
        {
            EXPECT_EQ(address, SystemAddress(0x04030201, 9));
        }
    }
    EXPECT_EQ(UNASSIGNED_SYSTEM_ADDRESS.ToString(), "255.255.255.255:65535");
}

TEST(NetworkKitAddress, GuidTextsAreUnsignedDecimal)
{
    struct Case
    {
        const char* text;
        bool parses;
        uint64_t value;
    };
    // 18446744073709551616 is one past UINT64_MAX and must be refused, not wrapped to 0.
    const Case cases[] = {
        {"0", true, 0},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"-1", false, 0},
        {"12a", false, 0},
        {"", false, 0},
        {" 5", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        PeerGUID guid(77);
        EXPECT_EQ(guid.FromString(c.text), c.parses);
        EXPECT_EQ(guid.g, c.parses ? c.value : 77u);
        if (c.parses)
        {
            EXPECT_EQ(guid.ToString(), c.text);
        }
    }
}

}  // namespace
