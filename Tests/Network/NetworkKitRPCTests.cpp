/*
 * Checks how remote procedure calls are packed, run and refused by two peers joined over an
 * in-memory network. The fixture connects a client to a server and prepares a three-bit parameter
 * stream; the tests then either send calls from the client and step simulated time until they
 * reach the server, or hand bytes built by hand straight to the server's packet handler. Handlers
 * registered on the server record what ran into locals of the test, which the expectations read
 * afterwards. The last test leaves calls aside and checks that a recycled packet is blank.
 */
#include <gtest/gtest.h>

#include "NetworkKitTestSupport.h"
#include "Platform/NetworkKit/StringCompressor.h"

using namespace NetKit;
using namespace NetKitTest;

namespace
{

// gtest builds a new fixture for each test, so registrations and connections do not carry over
// from one test to the next.
class NetworkKitRPC : public testing::Test
{
protected:
    void SetUp() override
    {
        server = backend.Start(4, 4);
        client = backend.Start(1);
        ASSERT_TRUE(backend.Connect(client, server));
        // Holds the room in the array on the way in: one address, since the client has only the
        // server.
        unsigned short count = 1;
        ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));
        // Three bits, 1 0 1, deliberately no whole byte: handlers must go by the bit count, and (3
        // + 7) / 8 gives one byte of input.
        parameters.Write(true);
        parameters.Write(false);
        parameters.Write(true);
    }
    // The next packet at the server, RPC packets included, as bytes.
    std::vector<unsigned char> NextAtServer()
    {
        // Gives up after ten steps of 10, so a packet that never comes fails the caller's
        // comparison instead of hanging the test.
        for (int step = 0; step < 10; ++step)
        {
            // A plain receive would run the call and hand out nothing; this one leaves the RPC
            // packet readable.
            if (Packet* packet = server->ReceiveIgnoreRPC())
            {
                // Copied first, because the packet belongs to the server again once it is
                // deallocated.
                std::vector<unsigned char> bytes(packet->data, packet->data + packet->length);
                server->DeallocatePacket(packet);
                return bytes;
            }
            network.AdvanceTime(10);
        }
        return {};
    }

    MemoryBackend backend;
    MemoryNetwork& network = backend.network;
    PeerInterface* server = nullptr;
    PeerInterface* client = nullptr;
    SystemAddress serverAddress;
    BitStream parameters;
    // Eight different bytes, so the expected packet also fixes their order: 1 to 8, highest byte
    // first.
    const TimeMs stamp = 0x0102030405060708ull;
};

// The RPC packet's layout, and the relay prefixes in front of it, are what proxies of other
// builds read.
TEST_F(NetworkKitRPC, PacketsMatchTheirDocumentedBytes)
{
    const std::vector<unsigned char> rpc = {27, 1, 2, 3, 4, 5, 6, 7, 8, 11, 0xF9, 0x23, 0xB7, 0xBC, 0xD4};
    SystemAddress target;
    ASSERT_TRUE(target.SetBinaryAddress("10.1.2.3:513"));

    ASSERT_TRUE(client->RPC("Go", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, &stamp,
                            UNASSIGNED_NETWORK_ID, nullptr));
    // Takes one packet only, so each send is read before the next one is made.
    EXPECT_EQ(NextAtServer(), rpc);

    ASSERT_TRUE(client->RelayedRPC(ID_PROXY_SERVER_MESSAGE, target, "Go", &parameters, HIGH_PRIORITY,
                                   RELIABLE_ORDERED, 0, serverAddress, &stamp));
    // The target follows the message ID: each address byte inverted (10 is 0x0A, sent as 0xF5; 1,
    // 2, 3 become 0xFE, 0xFD, 0xFC), then port 513, or 0x0201, not inverted and high byte first.
    std::vector<unsigned char> relayed = {ID_PROXY_SERVER_MESSAGE, 0xF5, 0xFE, 0xFD, 0xFC, 0x02, 0x01};
    relayed.insert(relayed.end(), rpc.begin(), rpc.end());
    EXPECT_EQ(NextAtServer(), relayed);

    ASSERT_TRUE(client->RelayedRPC(ID_PROXY_CLIENT_MESSAGE, target, "Go", &parameters, HIGH_PRIORITY,
                                   RELIABLE_ORDERED, 0, serverAddress, nullptr));
    // No target address appears in this direction, and the null stamp drops the nine leading
    // bytes, the time stamp's ID and its value.
    std::vector<unsigned char> plain = {ID_PROXY_CLIENT_MESSAGE, 11, 0xF9, 0x23, 0xB7, 0xBC, 0xD4};
    EXPECT_EQ(NextAtServer(), plain);
}

// Whatever a packet claims, running it reads only its own bytes and gives an error text.
TEST_F(NetworkKitRPC, MalformedPacketsGiveAnErrorAndRunNothing)
{
    int runs = 0;
    server->RegisterAsRemoteProcedureCall("Go", [&runs](RPCParameters*) { ++runs; });
    // Writes the fields in the order the handler reads them, each open to being spoiled by an
    // argument. The name is either encoded text or a one-byte index.
    auto packet = [](bool stamp, bool nameFollows, const std::string& name, unsigned nameLimit, bool object,
                     int extraBits, BitSize bits) {
        BitStream out;
        if (stamp)
        {
            out.Write(uint8_t(ID_TIMESTAMP));
            out.Write(uint64_t(5));
        }
        out.Write(uint8_t(ID_RPC));
        out.Write(nameFollows);
        if (nameFollows)
            StringCompressor::Instance().EncodeString(name, nameLimit, &out);
        else
            out.Write(uint8_t(0));
        out.Write0();
        // The announced count may exceed the bits written. With 3 bits and 9 extra it says 12,
        // while the data and at most 7 bits of padding in the last byte make 10, so padding cannot
        // hide the shortage.
        out.WriteCompressed(uint32_t(bits + extraBits));
        out.Write(object);
        for (BitSize i = 0; i < bits; ++i)
            out.Write1();
        return std::vector<unsigned char>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
    };
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"ID only", {ID_RPC}},
        {"short time stamp", {ID_TIMESTAMP, 1, 2, 3}},
        {"another message", {ID_PONG, 0, 0}},
        {"name by index", packet(false, false, "", 0, false, 0, 3)},
        {"name over its limit", packet(false, true, std::string(300, 'n'), 0, false, 0, 3)},
        {"more bits announced than held", packet(true, true, "Go", 256, false, 9, 3)},
        {"network object", packet(false, true, "Go", 256, true, 0, 3)},
        {"unregistered name", packet(false, true, "Gone", 256, false, 0, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // For the empty case the pointer may be null, with a length of zero.
        const char* error = server->HandleRPCPacket(reinterpret_cast<const char*>(c.bytes.data()),
                                                    int(c.bytes.size()), serverAddress);
        // Must stop the test here, as strlen on a null pointer is undefined.
        ASSERT_NE(error, nullptr);
        EXPECT_GT(std::strlen(error), 0u);
    }
    EXPECT_EQ(runs, 0);
    // The counterpart to the cases above: the same helper and registration do run a well-formed
    // packet, so the refusals come from the spoiled fields.
    std::vector<unsigned char> good = packet(true, true, "Go", 256, false, 0, 3);
    EXPECT_EQ(server->HandleRPCPacket(reinterpret_cast<const char*>(good.data()), int(good.size()), serverAddress),
              nullptr);
    EXPECT_EQ(runs, 1);
    // Truncated anywhere, the good packet still never runs.
    for (size_t length = 0; length < good.size() - 1; ++length)
        EXPECT_NE(server->HandleRPCPacket(reinterpret_cast<const char*>(good.data()), int(length), serverAddress),
                  nullptr)
            << length;
    // Still the one run of the whole packet: a cut one is refused before its handler is called.
    EXPECT_EQ(runs, 1);
}

// All four messages share one ordered channel, so they arrive as sent. The second call removes the
// handler of the third, which therefore neither runs nor comes out as a packet; only the plain
// message does.
TEST_F(NetworkKitRPC, ReceiveRunsRPCsAndHandsOutTheRest)
{
    std::vector<std::string> order;
    server->RegisterAsRemoteProcedureCall("First", [&order](RPCParameters*) { order.push_back("First"); });
    server->RegisterAsRemoteProcedureCall("Second", [&order, this](RPCParameters*) {
        order.push_back("Second");
        // A handler may change the registrations.
        server->UnregisterAsRemoteProcedureCall("First");
    });
    for (const char* name : {"First", "Second", "First"})
        ASSERT_TRUE(client->RPC(name, &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr,
                                UNASSIGNED_NETWORK_ID, nullptr));
    const char plain[] = {char(230)};
    ASSERT_TRUE(client->Send(plain, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    std::vector<Received> handedOut = backend.Drain(server, 3);
    ASSERT_EQ(handedOut.size(), 1u);
    EXPECT_EQ(handedOut[0].id, 230);
    EXPECT_EQ(order, (std::vector<std::string>{"First", "Second"}));
}

// A handler that runs another call (as a script's handler may) keeps its own name and parameters:
// the buffers the peer reuses between calls are never shared by nested ones.
TEST_F(NetworkKitRPC, NestedCallsKeepTheirOwnNameAndParameters)
{
    // 32 bits against the outer call's three, so an overwritten outer buffer would show in both
    // content and bit count.
    BitStream innerParameters;
    innerParameters.Write(uint32_t(0xDEADBEEF));
    BitStream innerPacket;
    innerPacket.Write(uint8_t(ID_RPC));
    innerPacket.Write1();
    StringCompressor::Instance().EncodeString("InnerCallWithALongName", 256, &innerPacket);
    innerPacket.Write0();
    innerPacket.WriteCompressed(uint32_t(innerParameters.GetNumberOfBitsUsed()));
    innerPacket.Write0();
    innerPacket.WriteBits(innerParameters.GetData(), innerParameters.GetNumberOfBitsUsed(), false);
    std::vector<std::string> seen;
    server->RegisterAsRemoteProcedureCall("InnerCallWithALongName", [&seen](RPCParameters* call) {
        BitStream in;
        in.SetData(call->input, call->numberOfBitsOfData);
        // Stays 0 if the read fails, which then shows in the recorded text.
        uint32_t value = 0;
        in.Read(value);
        seen.push_back(std::string(call->functionName) + " " + std::to_string(value));
    });
    server->RegisterAsRemoteProcedureCall("OuterCallWithALongName", [&](RPCParameters* call) {
        // Name and input are copied, not kept as pointers: a pointer into an overwritten buffer
        // would only be compared with itself.
        const std::string nameBefore = call->functionName;
        const std::vector<unsigned char> inputBefore(call->input, call->input + (call->numberOfBitsOfData + 7) / 8);
        EXPECT_EQ(server->HandleRPCPacket(reinterpret_cast<const char*>(innerPacket.GetData()),
                                          int(innerPacket.GetNumberOfBytesUsed()), serverAddress),
                  nullptr);
        EXPECT_EQ(std::string(call->functionName), nameBefore);
        EXPECT_EQ(std::vector<unsigned char>(call->input, call->input + inputBefore.size()), inputBefore);
        EXPECT_EQ(call->numberOfBitsOfData, parameters.GetNumberOfBitsUsed());
        // Recorded after the nested call returns, so the inner entry comes first in each round.
        seen.push_back(call->functionName);
    });
    // The second round meets buffers already used by both calls.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(client->RPC("OuterCallWithALongName", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                serverAddress, false, nullptr, UNASSIGNED_NETWORK_ID, nullptr));
    backend.Drain(server, 3);
    const std::string inner = "InnerCallWithALongName " + std::to_string(0xDEADBEEFu);
    EXPECT_EQ(seen, (std::vector<std::string>{inner, "OuterCallWithALongName", inner, "OuterCallWithALongName"}));
}

// Given-back packets are reused: a reused one carries nothing of its earlier use.
TEST_F(NetworkKitRPC, ReusedPacketsStartClean)
{
    // Larger than the next request and filled with 0xAB, so leftover bytes, length, address or
    // guid would show in a reused packet.
    Packet* used = server->AllocatePacket(40);
    std::memset(used->data, 0xAB, 40);
    used->systemAddress = serverAddress;
    used->guid = server->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS);
    server->DeallocatePacket(used);
    Packet* fresh = server->AllocatePacket(3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->length, 3u);
    // Three bytes of eight bits; the size in bits must follow the new length, not the 40 bytes of
    // before.
    EXPECT_EQ(fresh->bitSize, 24u);
    EXPECT_EQ(std::vector<unsigned char>(fresh->data, fresh->data + 3), std::vector<unsigned char>(3, 0));
    EXPECT_TRUE(fresh->systemAddress == Packet().systemAddress);
    EXPECT_TRUE(fresh->guid == Packet().guid);
    server->DeallocatePacket(fresh);
    // Giving back a null packet must be harmless.
    server->DeallocatePacket(nullptr);
}

}  // namespace
