/*
 * Checks the conditions that the in-memory network can simulate: latency, loss, jitter, an
 * unreachable host and a shifted clock, plus the seed behind peer identities. Most tests join a
 * client to a server with Connect, set a condition on network, send from the client and judge what
 * the server then receives. SendNumbered and Numbers form a pair for this: one puts a counter into
 * each message, the other reads the counters back in arrival order. Connect has to come before
 * SendNumbered, because it fills in the address the messages go to. A condition set before Connect
 * also acts on the handshake.
 */
#include <gtest/gtest.h>

#include "NetworkKitTestSupport.h"

using namespace NetKit;
using namespace NetKitTest;

namespace
{

class NetworkKitMemoryNetwork : public testing::Test
{
protected:
    // A connected pair; the server's address as the client knows it.
    void Connect(TimeMs clientTimeout = 0)
    {
        server = backend.Start(4, 4);
        client = backend.Start(1);
        // A fatal assertion returns from this helper only, and needs it to return void.
        ASSERT_TRUE(backend.Connect(client, server, &atServer, clientTimeout));
        // count goes in as the capacity of the array, here the single serverAddress, and comes
        // back as the number of entries filled.
        unsigned short count = 1;
        ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));
    }
    // Each message is one ID byte and a 32-bit counter that starts at 0, so the far end can tell
    // which messages are missing or out of order.
    void SendNumbered(uint8_t id, uint32_t count, PacketReliability reliability)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            BitStream message;
            message.Write(id);
            message.Write(i);
            ASSERT_TRUE(client->Send(&message, HIGH_PRIORITY, reliability, 0, serverAddress, false));
        }
    }
    // Picks out one ID and keeps the arrival order, which the sorting checks depend on. One
    // drained batch can be split by calling this once per ID.
    std::vector<uint32_t> Numbers(const std::vector<Received>& received, uint8_t id)
    {
        std::vector<uint32_t> numbers;
        for (const Received& packet : received)
        {
            if (packet.id != id)
                continue;
            BitStream stream(packet.bytes.data() + 1, unsigned(packet.bytes.size() - 1));
            uint32_t number = 0;
            EXPECT_TRUE(stream.Read(number));
            numbers.push_back(number);
        }
        return numbers;
    }

    MemoryBackend backend;
    // Refers into backend, so it must stay declared after it: members are initialised in the order
    // of declaration.
    MemoryNetwork& network = backend.network;
    PeerInterface* server = nullptr;
    PeerInterface* client = nullptr;
    // The server's side of the last Connect; its from is the client's address as the server knows
    // it.
    Received atServer;
    SystemAddress serverAddress;
};

TEST_F(NetworkKitMemoryNetwork, LatencyDelaysEveryMessageByItsAmount)
{
    network.SetLatency(70);
    TimeMs start = network.Now();
    Connect();
    // Connect request, reply, hello, accept, ready: five one-way trips before the server knows.
    EXPECT_GE(network.Now() - start, 5 * 70u);
    SendNumbered(220, 1, RELIABLE_ORDERED);
    // The message was sent at a latency of 70, so it must still be missing after 69 ms and be
    // there after one more.
    network.AdvanceTime(69);
    EXPECT_EQ(server->Receive(), nullptr);
    network.AdvanceTime(1);
    Packet* packet = server->Receive();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->data[0], 220);
    server->DeallocatePacket(packet);
}

TEST_F(NetworkKitMemoryNetwork, DropRateLosesOnlyUnreliableTraffic)
{
    Connect();
    network.SetDropRate(1.0);
    // The counter covers the network's whole life, so the test compares the difference and not the
    // total.
    uint64_t droppedBefore = network.MessagesDropped();
    SendNumbered(221, 20, UNRELIABLE_SEQUENCED);
    SendNumbered(222, 20, RELIABLE_ORDERED);
    std::vector<Received> received = backend.Drain(server, 5);
    EXPECT_TRUE(Numbers(received, 221).empty());
    EXPECT_EQ(Numbers(received, 222).size(), 20u);
    EXPECT_EQ(network.MessagesDropped() - droppedBefore, 20u);

    network.SetDropRate(0.5);
    SendNumbered(221, 400, UNRELIABLE);
    size_t arrived = Numbers(backend.Drain(server, 5), 221).size();
    // Of 400 messages 200 are expected, with a standard deviation of 10 for independent drops. The
    // bounds lie eight deviations away, so chance does not fail the test.
    EXPECT_GT(arrived, 120u);
    EXPECT_LT(arrived, 280u);
}

// With jitter, plain unreliable packets all arrive in a new order; sequenced ones that are
// overtaken are dropped, and the rest stay in order.
TEST_F(NetworkKitMemoryNetwork, ReorderJitterShufflesUnreliableAndSequencingDropsTheOvertaken)
{
    Connect();
    network.SetReorderJitter(50);
    SendNumbered(223, 100, UNRELIABLE);
    SendNumbered(224, 100, UNRELIABLE_SEQUENCED);
    SendNumbered(225, 100, RELIABLE_ORDERED);
    // The ten steps have to outlast the jitter, since the checks below want all 100 plain and all
    // 100 reliable messages.
    std::vector<Received> received = backend.Drain(server, 10);
    std::vector<uint32_t> plain = Numbers(received, 223);
    std::vector<uint32_t> sequenced = Numbers(received, 224);
    std::vector<uint32_t> reliable = Numbers(received, 225);
    ASSERT_EQ(plain.size(), 100u);
    EXPECT_FALSE(std::is_sorted(plain.begin(), plain.end()));
    // If number 5 arrives before number 3, then 3 is discarded. Some must be lost that way, but
    // not all of them.
    EXPECT_LT(sequenced.size(), 100u);
    EXPECT_FALSE(sequenced.empty());
    EXPECT_TRUE(std::is_sorted(sequenced.begin(), sequenced.end()));
    ASSERT_EQ(reliable.size(), 100u);
    EXPECT_TRUE(std::is_sorted(reliable.begin(), reliable.end()));
}

TEST_F(NetworkKitMemoryNetwork, UnreachableHostLosesItsConnectionsAfterTheirTimeOuts)
{
    struct Case
    {
        TimeMs outage;
        bool lost;
    };
    // The client gives up after 300 ms: an outage of 200 ms ends in time, one of 400 ms runs 100
    // ms over.
    const Case cases[] = {{200, false}, {400, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outage);
        Connect(300);
        network.SetReachable("127.0.0.1", false);
        // Drain counts steps of 10 ms, so an outage of 400 ms is 40 steps.
        std::vector<Received> atClient = backend.Drain(client, int(c.outage / 10));
        network.SetReachable("127.0.0.1", true);
        std::vector<Received> later = backend.Drain(client, 5);
        atClient.insert(atClient.end(), later.begin(), later.end());
        bool lost = !atClient.empty() && atClient.back().id == ID_CONNECTION_LOST;
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(client->IsConnected(serverAddress), !c.lost);
        // The server's default time-out is longer: the outage ends before it runs out, but a client
        // that gave up no longer answers, so the server finds the loss later.
        std::vector<Received> atServerSide = backend.Drain(server, 1100);
        // The 1100 steps, 11 seconds, must outlast the server's default time-out. In the short
        // case they show that the connection also holds afterwards.
        bool serverLost = !atServerSide.empty() && atServerSide.back().id == ID_CONNECTION_LOST;
        EXPECT_EQ(serverLost, c.lost);
        client->Shutdown(0);
        server->Shutdown(0);
    }
}

TEST_F(NetworkKitMemoryNetwork, OccasionalPingsFollowTheRoundTrip)
{
    network.SetLatency(40);
    Connect();
    // The handshake measured the first round trip.
    EXPECT_EQ(client->GetLastPing(serverAddress), 80);
    EXPECT_EQ(server->GetLastPing(atServer.from), 80);
    network.SetLatency(10);
    backend.Drain(client, 500);
    EXPECT_EQ(client->GetLastPing(serverAddress), 80) << "no pings unless asked for";
    client->SetOccasionalPing(true);
    // The steps must bring at least one new ping but fewer than five. With one 80 and three 20s
    // the average is 35; five 20s would push the handshake's 80 out and the average would no
    // longer exceed 20.
    backend.Drain(client, 300);
    EXPECT_EQ(client->GetLastPing(serverAddress), 20);
    // The average covers the last five.
    EXPECT_GT(client->GetAveragePing(serverAddress), 20);
    EXPECT_LT(client->GetAveragePing(serverAddress), 80);
    // An address without a connection gives -1, which keeps 0 free for a real measurement.
    EXPECT_EQ(client->GetLastPing(SystemAddress(0x0100007F, 1)), -1);
}

TEST_F(NetworkKitMemoryNetwork, TimeStampsAreRewrittenIntoTheReceiversClock)
{
    Connect();
    // Shifted after Connect, so what the handshake learned about the clocks no longer holds and
    // later pings have to find the difference.
    network.SetClockOffset(client, 5000);
    // The clocks' offset is measured by pings, which the occasional ping setting keeps going.
    client->SetOccasionalPing(true);
    server->SetOccasionalPing(true);
    backend.Drain(server, 300);
    backend.Drain(client, 1);
    BitStream message;
    message.Write(uint8_t(ID_TIMESTAMP));
    message.Write(uint64_t(client->GetTime()));
    message.Write(uint8_t(226));
    ASSERT_TRUE(client->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    // Too short to carry a time: handed over as it is.
    const char shortStamp[] = {char(ID_TIMESTAMP), 1, 2, 3};
    ASSERT_TRUE(client->Send(shortStamp, 4, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    Received stamped;
    ASSERT_TRUE(backend.WaitFor(server, ID_TIMESTAMP, &stamped));
    BitStream read(stamped.bytes.data(), unsigned(stamped.bytes.size()));
    uint8_t id = 0;
    uint64_t time = 0;
    ASSERT_TRUE(read.Read(id) && read.Read(time));
    // The exact match needs the message to be read at the simulated time it was sent; any latency
    // would show up here.
    EXPECT_EQ(time, server->GetTime());
    ASSERT_TRUE(backend.WaitFor(server, ID_TIMESTAMP, &stamped));
    EXPECT_EQ(stamped.bytes, std::vector<unsigned char>(shortStamp, shortStamp + 4));
}

TEST_F(NetworkKitMemoryNetwork, IdentitiesAndAddressesFollowTheSeed)
{
    // Both networks get the same seed, and a and b are the first peer of each, so their identities
    // must agree.
    MemoryNetwork first(7);
    MemoryNetwork second(7);
    PeerInterface* a = first.CreatePeer();
    PeerInterface* b = second.CreatePeer();
    PeerInterface* elsewhere = first.CreatePeerAt("10.0.0.9");
    EXPECT_EQ(first.CreatePeerAt("10.0.0.9:5"), nullptr);
    EXPECT_EQ(first.CreatePeerAt("ten"), nullptr);
    EXPECT_EQ(a->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS), b->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS));
    EXPECT_NE(a->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS),
              elsewhere->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS));
    SocketDescriptor fixed(4000, nullptr);
    ASSERT_TRUE(elsewhere->Startup(2, 1, &fixed, 1));
    EXPECT_EQ(elsewhere->GetInternalID().ToString(), "10.0.0.9:4000");
    // Two peers may be created at one host address; the clash appears only when both want port
    // 4000.
    PeerInterface* same = first.CreatePeerAt("10.0.0.9");
    EXPECT_FALSE(same->Startup(2, 1, &fixed, 1));
    first.DestroyPeer(same);
    // a, b and elsewhere go with their networks.
}

}  // namespace
