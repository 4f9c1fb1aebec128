// The engine's messages: their bytes on the wire, and readers that stop where a message ends.

#include <gtest/gtest.h>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Tests/Network/NetworkTestSupport.h"

using namespace NetworkTest;
using NetKit::BitStream;

namespace
{
std::vector<uint8_t> Bytes(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(NetworkMessages, SetPlayerIDLaysOutItsFieldsBigEndian)
{
    BitStream stream;
    WriteSetPlayerID(stream, 0, 3, 50, {2, 3});
    const std::vector<uint8_t> expected = {129, 0, 0, 0, 1,  0, 0, 0, 0,  0, 0, 0, 3, 0, 0, 0, 50,
                                           0,   0, 0, 2, 0,  0, 0, 2, 0,  0, 0, 3};
    EXPECT_EQ(Bytes(stream), expected);

    SetPlayerIDMessage message;
    ASSERT_TRUE(ReadSetPlayerID(stream, message));
    EXPECT_EQ(message.serverIndex, 0);
    EXPECT_EQ(message.playerIndex, 3);
    EXPECT_EQ(message.batchSize, 50);
    EXPECT_EQ(message.batches, (std::vector<uint32_t>{2, 3}));
}

TEST(NetworkMessages, SetPlayerIDReaderTrustsNoAnnouncedSize)
{
    struct Case
    {
        const char* name;
        int32_t batchSize;
        int32_t count;
        std::vector<uint32_t> present;
        bool ok;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"count beyond the message", 50, 0x7FFFFFFF, {4, 5}, true, {4, 5}},
        {"count shorter than the list", 50, 1, {4, 5}, true, {4}},
        {"zero batch size", 0, 1, {4}, false, {}},
        {"negative batch size", -50, 1, {4}, false, {}},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        stream.Write(uint8_t(129));
        for (int32_t value : {1, 0, 2, c.batchSize, c.count})
            stream.Write(value);
        for (uint32_t batch : c.present)
            stream.Write(batch);
        SetPlayerIDMessage message;
        EXPECT_EQ(ReadSetPlayerID(stream, message), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(message.batches, c.expected) << c.name;
        }
    }
    BitStream truncated;
    truncated.Write(uint8_t(129));
    truncated.Write(int32_t(1));
    SetPlayerIDMessage message;
    EXPECT_FALSE(ReadSetPlayerID(truncated, message));
    // Behind a time stamp the fields are not where the reader looks.
    BitStream stamped;
    stamped.Write(uint8_t(27));
    stamped.Write(uint64_t(5000));
    WriteSetPlayerID(stamped, 0, 3, 50, {2});
    EXPECT_FALSE(ReadSetPlayerID(stamped, message));
}

TEST(NetworkMessages, RemoveRPCsRoundTripsAndRefusesShortMessages)
{
    BitStream stream;
    WriteRemoveRPCs(stream, -1, NetworkViewID::Allocated(5), 0xFFFFFFFFu);
    EXPECT_EQ(BitString(stream), "10000010" "11111111111111111111111111111111" "01" "00000101" "000000"
                                 "11111111111111111111111111111111");
    stream.IgnoreBytes(1);
    RemoveRPCsMessage message;
    ASSERT_TRUE(ReadRemoveRPCs(stream, message));
    EXPECT_EQ(message.player, -1);
    EXPECT_EQ(message.viewID, NetworkViewID::Allocated(5));
    EXPECT_EQ(message.groupMask, 0xFFFFFFFFu);

    BitStream shortMessage = StreamOfBits("00000000000000000000000000000001" "01");
    RemoveRPCsMessage untouched;
    EXPECT_FALSE(ReadRemoveRPCs(shortMessage, untouched));
    EXPECT_TRUE(untouched.viewID.IsUnassigned());
}

TEST(NetworkMessages, InitialisationsCarryProtocolVersionOne)
{
    BitStream client;
    WriteClientInit(client);
    EXPECT_EQ(Bytes(client), (std::vector<uint8_t>{131, 0, 0, 0, 1}));
    BitStream server;
    WriteProxyServerInit(server);
    EXPECT_EQ(Bytes(server), (std::vector<uint8_t>{136, 0, 0, 0, 1}));

    NetKit::SystemAddress address;
    ASSERT_TRUE(address.SetBinaryAddress("10.0.0.2:25000"));
    BitStream proxy;
    WriteProxyClientInit(proxy, address, "pw", true);
    EXPECT_EQ(BitString(proxy), "10000100" "00000000000000000000000000000001"
                                "11110101" "11111111" "11111111" "11111101" "0110000110101000"
                                "1" "00000000000000000000000000000010" "01110000" "01110111"
                                "1" "00000000000000000000000000000001");
}

TEST(NetworkMessages, StateForAProxiedClientCarriesTheAddressAsHeld)
{
    NetKit::SystemAddress address;
    ASSERT_TRUE(address.SetBinaryAddress("192.168.1.20:258"));
    BitStream state;
    state.Write(uint8_t(27));
    BitStream wrapped;
    WriteProxiedStateMessage(wrapped, address, state);
    EXPECT_EQ(Bytes(wrapped), (std::vector<uint8_t>{134, 192, 168, 1, 20, 2, 1, 27}));
}
} // namespace
