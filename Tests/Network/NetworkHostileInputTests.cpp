// Packets of arbitrary bytes from a connected peer: every message ID with short, long and random
// bodies, and random payloads of every RPC, to a server and to a client. Nothing may crash or read
// outside a packet (the sanitizer build shows it), and the game goes on afterwards.

#include <random>

#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
// Floods a server and, in a separate test, a client with arbitrary bytes from a raw peer, which
// writes its packets itself and has no manager. SendEveryMessage pairs the message IDs with the
// bodies that Bodies makes, CallEveryRPC sends random bits under known call names, and the tests
// then check the role, the player ID and the script events. Both draw from one generator with a
// fixed seed, so a run repeats, but adding or moving a draw changes the bytes after it. The last
// test sends one valid closing instead.
class NetworkHostileInputTest : public NetworkManagerTest
{
protected:
    // Bodies for one message ID: none, cut fields, and random bytes of several lengths.
    std::vector<std::vector<uint8_t>> Bodies(uint8_t id)
    {
        std::vector<std::vector<uint8_t>> bodies;
        // Lengths of 7, 8 and 9 end just before, at and after an eight-byte field.
        for (size_t length : {0, 1, 3, 6, 7, 8, 9, 12, 16, 17, 24, 40})
        {
            std::vector<uint8_t> body(length);
            for (uint8_t& byte : body)
                byte = uint8_t(m_Random());
            // Of these lengths 6, 8, 12, 16, 24 and 40 start with 0xFF; the odd ones keep their
            // random first byte.
            if (!body.empty() && length % 2 == 0)
                body[0] = 0xFF; // large counts and sizes
            bodies.push_back(body);
        }
        return bodies;
    }
    void SendEveryMessage(PeerInterface* raw, const SystemAddress& target)
    {
        for (int id = 0; id < 256; ++id)
        {
            for (std::vector<uint8_t> body : Bodies(uint8_t(id)))
            {
                // The body is taken by value because the ID goes in front of it here; the stamped
                // packet below then carries both.
                body.insert(body.begin(), uint8_t(id));
                raw->Send(reinterpret_cast<const char*>(body.data()), int(body.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                          target, false);
                // The same behind a time stamp.
                std::vector<uint8_t> stamped = {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 9};
                // The stamp is nine bytes, its ID and eight of time, so the inner message ID lands
                // at index 9.
                stamped.insert(stamped.end(), body.begin(), body.end());
                raw->Send(reinterpret_cast<const char*>(stamped.data()), int(stamped.size()), HIGH_PRIORITY,
                          RELIABLE_ORDERED, 0, target, false);
            }
            // One pump per ID keeps a round to 24 packets: twelve bodies, each plain and stamped.
            Pump();
        }
    }
    void CallEveryRPC(PeerInterface* raw, const SystemAddress& target)
    {
        for (const char* name : {"__RPCNetworkInstantiate", "__RPCReceiveViewIDBatch", "__RPCRequestViewIDBatch",
                                 "__RPCNetworkDestroy", "Hit"})
        {
            for (int round = 0; round < 40; ++round)
            {
                BitStream payload;
                // From 0 to 399 bits, so a payload may be empty or stop in the middle of a byte.
                const int bits = int(m_Random() % 400);
                for (int i = 0; i < bits; ++i)
                    payload.Write(bool(m_Random() & 1));
                const TimeMs now = raw->GetTime();
                // Odd rounds carry a time stamp and even ones none, 20 calls of each name either
                // way.
                raw->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false, round % 2 ? &now : nullptr,
                         UNASSIGNED_NETWORK_ID, nullptr);
            }
            Pump(2);
        }
    }

    std::mt19937 m_Random{12345};
};

TEST_F(NetworkHostileInputTest, AServerSurvivesArbitraryPacketsFromAClient)
{
    TestPeer& server = MakeServer();
    server.scripts.methods["Hit"] = 2;
    server.manager->RegisterScriptRPC("Hit");
    MakeView(server, NetworkViewID::Scene(1), kNetworkStateSyncReliableDeltaCompressed)
        .SetObserved(nullptr);
    PeerInterface* raw = JoinRaw();
    SendEveryMessage(raw, ServerAddress());
    CallEveryRPC(raw, ServerAddress());
    Pump(10);
    // Connection events written by a client reach no script.
    for (const std::string& event : server.messages.events)
        EXPECT_EQ(event.find("OnFailedToConnect"), std::string::npos) << event;
    // The game goes on: another client still joins.
    TestPeer& client = MakeClient();
    EXPECT_TRUE(client.manager->IsClient());
    EXPECT_TRUE(server.manager->IsServer());
}

TEST_F(NetworkHostileInputTest, AClientSurvivesArbitraryPacketsFromItsServer)
{
    // With a raw peer as the server nothing answers the client's request, so the test does it by
    // hand.
    PeerInterface* rawServer = m_Network.CreatePeer();
    m_RawPeers.push_back(rawServer);
    SocketDescriptor socket(kServerPort, nullptr);
    ASSERT_TRUE(rawServer->Startup(4, 1, &socket, 1));
    rawServer->SetMaximumIncomingConnections(4);
    TestPeer& client = MakePeer();
    client.scripts.methods["Hit"] = 2;
    client.manager->RegisterScriptRPC("Hit");
    MakeView(client, NetworkViewID::Scene(1));
    ASSERT_EQ(client.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    SystemAddress clientAddress;
    for (int i = 0; i < 50 && clientAddress == UNASSIGNED_SYSTEM_ADDRESS; ++i)
    {
        Pump();
        while (Packet* packet = rawServer->Receive())
        {
            // The address is copied out before the packet is given back below.
            if (packet->data[0] == ID_REQUEST_CLIENT_INIT)
                clientAddress = packet->systemAddress;
            rawServer->DeallocatePacket(packet);
        }
    }
    ASSERT_NE(clientAddress, UNASSIGNED_SYSTEM_ADDRESS);
    BitStream playerID;
    // This answer makes the client player 1 and completes its join, so the flood reaches a
    // connected client.
    WriteSetPlayerID(playerID, 0, 1, 50, {1, 2});
    rawServer->Send(&playerID, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false);
    Pump(3);
    ASSERT_TRUE(client.manager->IsClient());
    SendEveryMessage(rawServer, clientAddress);
    CallEveryRPC(rawServer, clientAddress);
    Pump(10);
    // The flood also contained player-ID messages with random bodies; none may replace the ID
    // given at the join.
    EXPECT_EQ(client.manager->GetPlayerID(), 1);
    // A client registers no players: client initialisations are for servers.
    for (const std::string& event : client.messages.events)
        EXPECT_EQ(event.find("OnPlayerConnected"), std::string::npos) << event;
}
TEST_F(NetworkHostileInputTest, AClosingWrittenByAClientEndsItsConnection)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    // Read now, as the player's entry is gone from the table after the closing.
    const SystemAddress rawAddress = server.manager->GetPlayerTable()[0].playerAddress;
    const uint8_t closing[] = {ID_DISCONNECTION_NOTIFICATION};
    raw->Send(reinterpret_cast<const char*>(closing), 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false);
    Pump(5);
    EXPECT_TRUE(server.manager->GetPlayerTable().empty());
    EXPECT_FALSE(server.manager->GetPeer().IsConnected(rawAddress));
    EXPECT_EQ(server.messages.events.back(), "OnPlayerDisconnected 1");
}
} // namespace
