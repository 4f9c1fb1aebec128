// What a server and a client refuse from a hostile peer: a raw kit peer that speaks the engine's
// messages byte by byte.

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
// The tests here share two ways to write to the server by hand: an RPC with any payload, and a
// state update with any view ID. The raw peer from JoinRaw is player 1 and owns the view IDs 50 to
// 149, which decides which IDs in the cases below count as its own.
class NetworkSafetyTest : public NetworkManagerTest
{
protected:
    void RawRPC(PeerInterface* raw, const char* name, const BitStream& payload)
    {
        const TimeMs now = raw->GetTime();
        raw->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false, &now, UNASSIGNED_NETWORK_ID,
                 nullptr);
    }
    // A state update of a transform at x.
    static void WriteState(BitStream& message, const NetworkViewID& id, uint8_t messageID, float x)
    {
        // The time stamp comes before the real message ID: a marker byte, eight bytes of time,
        // then the ID, the view and the state.
        message.Write(uint8_t(ID_TIMESTAMP));
        message.Write(uint64_t(1000));
        message.Write(messageID);
        WriteViewID(message, id);
        BitstreamPacker packer(message, false);
        Vector3f position(x, 0, 0), scale(1, 1, 1);
        Quaternionf rotation;
        // The order position, rotation, scale must match the one in which the receiving transform
        // reads its state, or x would end up in another field.
        packer.Serialize(position);
        packer.Serialize(rotation);
        packer.Serialize(scale);
    }
};

TEST_F(NetworkSafetyTest, TheServerTakesStateOnlyFromTheViewsOwner)
{
    struct Case
    {
        const char* name;
        NetworkViewID id;
        float expectedX;
    };
    // Batches hold 50 IDs. 60 lies in batch 1, the client's; 2 lies in batch 0, the server's; 9000
    // lies in batch 180, which was given to nobody.
    const Case cases[] = {
        {"the client's own view", NetworkViewID::Allocated(60), 3.0f},
        {"a scene view", NetworkViewID::Scene(1), 0.0f},
        {"a view of the server", NetworkViewID::Allocated(2), 0.0f},
        {"a view of nobody", NetworkViewID::Allocated(9000), 0.0f},
    };
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    // Without a registered player every update would be refused, and the three refusals below
    // would prove nothing about ownership.
    ASSERT_EQ(server.manager->GetPlayerTable().size(), 1u);
    for (const Case& c : cases)
    {
        NetworkView& view = MakeView(server, c.id, kNetworkStateSyncUnreliable);
        // State goes to the component a view observes, so the transform must be set for an
        // accepted update to show. It starts at x 0, and x 3 means that the update was applied.
        view.SetObserved(view.GetGameObject().GetComponent<Transform>());
        SendRaw(raw, [&](BitStream& message) { WriteState(message, c.id, ID_STATE_UPDATE, 3.0f); });
        Pump(5);
        EXPECT_EQ(view.GetGameObject().GetComponent<Transform>()->GetLocalPosition().x, c.expectedX) << c.name;
    }
}

TEST_F(NetworkSafetyTest, TheServerRegistersAClientOnce)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    // JoinRaw has already sent one initialisation, so this is the second from the same address.
    SendRaw(raw, [](BitStream& message) { WriteClientInit(message); });
    Pump(5);
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
    EXPECT_EQ(std::count(server.messages.events.begin(), server.messages.events.end(), "OnPlayerConnected 1"), 1);
    EXPECT_EQ(std::count(server.messages.events.begin(), server.messages.events.end(), "OnPlayerConnected 2"), 0);
}

TEST_F(NetworkSafetyTest, ProxyMessagesAreHeardOnlyFromTheConfiguredProxy)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    // A relayed client initialisation and a relay port grant, from a peer that is no proxy.
    SendRaw(raw, [](BitStream& message) {
        // The layout of a relayed message: the proxy ID, the address of the client it is said to
        // come from, then that client's own message. Were it believed, a second player would be
        // registered at that address.
        message.Write(uint8_t(ID_PROXY_MESSAGE));
        SystemAddress someone;
        someone.SetBinaryAddress("10.1.2.3:4000");
        message.Write(someone);
        message.Write(uint8_t(ID_REQUEST_CLIENT_INIT));
        message.Write(int32_t(1));
        message.Write(int32_t(1));
    });
    SendRaw(raw, [](BitStream& message) {
        message.Write(uint8_t(ID_PROXY_INIT_SERVER));
        message.Write(int32_t(1));
        message.Write(uint16_t(4444));
    });
    Pump(5);
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
    // The port offered in the second message is 4444; 0 shows that it was not taken over.
    EXPECT_EQ(server.manager->GetRelayPort(), 0);
    EXPECT_EQ(std::count(server.messages.events.begin(), server.messages.events.end(), "OnServerInitialized -2"), 0);
}

TEST_F(NetworkSafetyTest, ShortRelayedMessagesAreRefused)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    // The raw peer joins first and is then made the proxy, so that its messages pass the check of
    // the sender and get as far as the checks of their length.
    server.manager->SetUseProxy(true);
    server.manager->SetProxyAddress(raw->GetInternalID());
    LogRecorder log;
    // After the ID byte an address takes six bytes and a time stamp's value eight. The first
    // message has three bytes for the address, the second has all six and then ends, the third has
    // only three of the eight.
    const std::vector<std::vector<uint8_t>> messages = {
        {ID_PROXY_MESSAGE, 1, 2, 3},                                   // no whole address
        {ID_PROXY_MESSAGE, 0xF5, 0xFF, 0xFF, 0xFD, 0, 80},             // nothing after the address
        {ID_PROXY_MESSAGE, 0xF5, 0xFF, 0xFF, 0xFD, 0, 80, ID_TIMESTAMP, 0, 0, 0}, // a cut time stamp
    };
    for (const std::vector<uint8_t>& bytes : messages)
        raw->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                  ServerAddress(), false);
    Pump(5);
    EXPECT_EQ(log.Count("is too short"), 3);
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
}

TEST_F(NetworkSafetyTest, ViewIDBatchRequestsAreCappedPerPlayer)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    int replies = 0;
    raw->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", [&](RPCParameters*) { ++replies; });
    const BitStream empty;
    // The cap includes the two batches handed out on joining. Of these kMaxBatchesPerPlayer + 10
    // requests, kMaxBatchesPerPlayer - 2 are granted and the last 12 get no reply.
    for (int i = 0; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer + 10; ++i)
        RawRPC(raw, "__RPCRequestViewIDBatch", empty);
    for (int i = 0; i < 20; ++i)
    {
        Pump();
        // Receive runs the handler that counts the replies; the packets it returns are of no
        // interest here but must be given back.
        while (Packet* packet = raw->Receive())
            raw->DeallocatePacket(packet);
    }
    // Two batches came with the player ID.
    EXPECT_EQ(replies, NetworkViewIDAllocator::kMaxBatchesPerPlayer - 2);
    EXPECT_EQ(server.manager->GetAllocator().CountBatchesOf(1), NetworkViewIDAllocator::kMaxBatchesPerPlayer);
}

TEST_F(NetworkSafetyTest, ClientsDestroyOnlyTheirOwnViews)
{
    struct Case
    {
        const char* name;
        NetworkViewID id;
        bool destroyed;
    };
    // 3 lies in the server's batch 0 and 70 in the client's batch 1, which covers 50 to 99.
    const Case cases[] = {
        {"a view of the server", NetworkViewID::Allocated(3), false},
        {"a scene view", NetworkViewID::Scene(4), false},
        {"the client's own view", NetworkViewID::Allocated(70), true},
    };
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    for (const Case& c : cases)
    {
        NetworkView& view = MakeView(server, c.id);
        BitStream payload;
        WriteViewID(payload, c.id);
        RawRPC(raw, "__RPCNetworkDestroy", payload);
        Pump(5);
        EXPECT_EQ(!view.GetEnabled(), c.destroyed) << c.name;
    }
}

TEST_F(NetworkSafetyTest, AClientTakesItsPlayerIDOnceFromItsServer)
{
    struct Case
    {
        const char* name;
        int32_t batchSize;
        bool connected;
    };
    // The good case must be last: it connects the client, while the two before it have to find a
    // client still waiting for its player ID.
    const Case cases[] = {{"a batch size of 0", 0, false}, {"a negative batch size", -5, false}, {"a good one", 50, true}};
    // A raw server that answers the client's initialisation itself.
    PeerInterface* rawServer = m_Network.CreatePeer();
    // From here on TearDown destroys the peer, also when an assertion ends the test early.
    m_RawPeers.push_back(rawServer);
    SocketDescriptor socket(kServerPort, nullptr);
    ASSERT_TRUE(rawServer->Startup(4, 1, &socket, 1));
    rawServer->SetMaximumIncomingConnections(4);
    TestPeer& client = MakePeer();
    ASSERT_EQ(client.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    SystemAddress clientAddress;
    // The raw server learns the client's address from its initialisation message, and only then
    // can it answer. The wait ends after 50 frames at the latest.
    for (int i = 0; i < 50 && clientAddress == UNASSIGNED_SYSTEM_ADDRESS; ++i)
    {
        Pump();
        while (Packet* packet = rawServer->Receive())
        {
            if (packet->data[0] == ID_REQUEST_CLIENT_INIT)
                clientAddress = packet->systemAddress;
            rawServer->DeallocatePacket(packet);
        }
    }
    ASSERT_NE(clientAddress, UNASSIGNED_SYSTEM_ADDRESS);
    for (const Case& c : cases)
    {
        BitStream message;
        WriteSetPlayerID(message, 0, 7, c.batchSize, {1});
        rawServer->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false);
        Pump(3);
        EXPECT_EQ(client.manager->IsClient(), c.connected) << c.name;
    }
    EXPECT_EQ(client.manager->GetPlayerID(), 7);
    // A second valid message, with player 9 and another batch, must leave the client as player 7.
    BitStream again;
    WriteSetPlayerID(again, 0, 9, 50, {3});
    rawServer->Send(&again, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false);
    Pump(3);
    EXPECT_EQ(client.manager->GetPlayerID(), 7);
    EXPECT_EQ(client.manager->GetPlayerTable().size(), 1u);
    // The whole list is compared: neither the refused messages nor the repeated one may add an
    // event.
    EXPECT_EQ(client.messages.events, std::vector<std::string>{"OnConnectedToServer"});
}
} // namespace
