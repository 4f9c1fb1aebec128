// The network manager with a server and clients in one process: connections and what scripts hear
// of them, and the view ID batches a new client receives.

#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using Events = std::vector<std::string>;

namespace
{
TEST_F(NetworkManagerTest, ConnectionsAndDisconnectionsReachScriptsInOrder)
{
    TestPeer& server = MakeServer();
    EXPECT_EQ(server.messages.events, Events{"OnServerInitialized 0"});
    EXPECT_TRUE(server.manager->IsServer());
    EXPECT_EQ(server.manager->GetPlayerID(), 0);

    TestPeer& first = MakeClient();
    TestPeer& second = MakeClient();
    ASSERT_TRUE(PumpUntil([&] { return server.manager->GetPlayerTable().size() == 2; }));
    EXPECT_EQ(first.manager->GetPlayerID(), 1);
    EXPECT_EQ(second.manager->GetPlayerID(), 2);
    EXPECT_EQ(first.manager->GetConnectedPlayers(), std::vector<int>{0});
    EXPECT_EQ(server.manager->GetConnectedPlayers(), (std::vector<int>{1, 2}));

    first.manager->Disconnect(200, true);
    ASSERT_TRUE(PumpUntil([&] { return server.manager->GetPlayerTable().size() == 1; }));
    server.manager->Disconnect(200, true);
    ASSERT_TRUE(PumpUntil([&] { return !second.manager->IsClient(); }));

    EXPECT_EQ(server.messages.events, (Events{"OnServerInitialized 0", "OnPlayerConnected 1", "OnPlayerConnected 2",
                                              "OnPlayerDisconnected 1", "OnDisconnectedFromServer 19"}));
    EXPECT_EQ(first.messages.events, (Events{"OnConnectedToServer", "OnDisconnectedFromServer 19"}));
    EXPECT_EQ(second.messages.events, (Events{"OnConnectedToServer", "OnDisconnectedFromServer 19"}));
    EXPECT_TRUE(second.manager->GetPlayerTable().empty());
}

TEST_F(NetworkManagerTest, RefusedConnectionsReachScriptsWithTheirReason)
{
    struct Case
    {
        const char* name;
        int connections;
        const char* serverPassword;
        const char* clientPassword;
        const char* expected;
    };
    const Case cases[] = {
        {"wrong password", 4, "secret", "guess", "OnFailedToConnect 23"},
        {"server full", 0, "", "", "OnFailedToConnect 18"},
    };
    for (const Case& c : cases)
    {
        TestPeer& server = MakeServer(c.connections);
        server.manager->SetIncomingPassword(c.serverPassword);
        TestPeer& client = MakePeer();
        LogRecorder log;
        ASSERT_EQ(client.manager->Connect("127.0.0.1", kServerPort, 0, c.clientPassword), 0) << c.name;
        PumpUntil([&] { return !client.messages.events.empty(); });
        EXPECT_EQ(client.messages.events, Events{c.expected}) << c.name;
        // Passwords never reach the log.
        for (const LogRecorder::Entry& entry : log.entries())
        {
            EXPECT_EQ(entry.text.find("secret"), std::string::npos) << entry.text;
            EXPECT_EQ(entry.text.find("guess"), std::string::npos) << entry.text;
        }
        server.manager->Disconnect(0, true);
        client.manager->Disconnect(0, true);
    }
}

TEST_F(NetworkManagerTest, NewClientsReceiveEnoughBatchesForTheMinimum)
{
    struct Case
    {
        int minimum;
        int64_t expectedFree;
    };
    const Case cases[] = {{100, 100}, {101, 150}, {1, 50}};
    for (const Case& c : cases)
    {
        TestPeer& server = MakePeer();
        server.manager->SetMinimumAllocatableViewIDs(c.minimum);
        ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, false), 0);
        TestPeer& client = MakeClient();
        EXPECT_EQ(client.manager->GetAllocator().CountFreeIDs(), c.expectedFree) << c.minimum;
        EXPECT_EQ(client.manager->GetAllocator().GetBatchSize(), 50);
        server.manager->Disconnect(0, true);
        client.manager->Disconnect(0, true);
    }
}

TEST_F(NetworkManagerTest, AClientAsksForABatchBeforeItRunsOut)
{
    TestPeer& server = MakeServer();
    TestPeer& client = MakeClient();
    EXPECT_EQ(server.manager->AllocateViewID(), NetworkViewID::Allocated(1));
    EXPECT_EQ(client.manager->AllocateViewID(), NetworkViewID::Allocated(50));
    EXPECT_EQ(client.manager->GetAllocator().GetOutstandingRequests(), 0);
    EXPECT_EQ(client.manager->AllocateViewID(), NetworkViewID::Allocated(51));
    EXPECT_EQ(client.manager->GetAllocator().GetOutstandingRequests(), 1);
    EXPECT_EQ(client.manager->AllocateViewID(), NetworkViewID::Allocated(52));
    EXPECT_EQ(client.manager->GetAllocator().GetOutstandingRequests(), 1);
    ASSERT_TRUE(PumpUntil([&] { return client.manager->GetAllocator().GetOutstandingRequests() == 0; }));
    EXPECT_EQ(client.manager->GetAllocator().CountFreeIDs(), 147);
    // Batches 1 and 2 came with the player ID, 3 and 4 went to the server, 5 to the request.
    EXPECT_EQ(server.manager->GetOwner(NetworkViewID::Allocated(250)), 1);
    EXPECT_EQ(server.manager->GetOwner(NetworkViewID::Allocated(160)), 0);
    EXPECT_TRUE(client.manager->IsMine(NetworkViewID::Allocated(250)));
    EXPECT_FALSE(client.manager->IsMine(NetworkViewID::Allocated(1)));
}

TEST_F(NetworkManagerTest, StoppedMessageQueueKeepsPacketsUntilItRunsAgain)
{
    TestPeer& server = MakeServer();
    TestPeer& client = MakePeer();
    ASSERT_EQ(client.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    client.manager->SetMessageQueueRunning(false);
    Pump(50);
    EXPECT_FALSE(client.manager->IsClient());
    client.manager->SetMessageQueueRunning(true);
    ASSERT_TRUE(PumpUntil([&] { return client.manager->IsClient(); }));
    EXPECT_EQ(server.messages.events, (Events{"OnServerInitialized 0", "OnPlayerConnected 1"}));
}

TEST_F(NetworkManagerTest, ALogLevelBelowZeroSilencesNetworkErrors)
{
    TestPeer& peer = MakePeer();
    struct Case
    {
        int level;
        int errors;
    };
    for (const Case& c : {Case{0, 1}, Case{-1, 0}})
    {
        LogRecorder log;
        peer.manager->SetDebugLevel(c.level);
        NetworkView& view = MakeView(peer, NetworkViewID::Scene(3));
        view.RPCCall("Hit", 0, nullptr); // not connected
        EXPECT_EQ(log.Count("Can't send RPC function since no connection was started."), c.errors) << c.level;
    }
}
TEST_F(NetworkManagerTest, APacketTooShortForItsTimeStampIsDispatchedByItsFirstByte)
{
    TestPeer& server = MakeServer();
    NetKit::PeerInterface* raw = JoinRaw();
    LogRecorder log;
    const uint8_t stamped[] = {NetKit::ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1};
    raw->Send(reinterpret_cast<const char*>(stamped), int(sizeof(stamped)), NetKit::HIGH_PRIORITY,
              NetKit::RELIABLE_ORDERED, 0, ServerAddress(), false);
    Pump(5);
    EXPECT_EQ(log.Count("Unhandled message 27 from 127.0.0.1:"), 1);
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
}

TEST_F(NetworkManagerTest, AClientClosesConnectionsMadeToIt)
{
    MakeServer();
    TestPeer& client = MakeClient();
    NetKit::PeerInterface* raw = m_Network.CreatePeer();
    m_RawPeers.push_back(raw);
    NetKit::SocketDescriptor socket(0, nullptr);
    raw->Startup(2, 1, &socket, 1);
    // A client accepts no connections: let it take one to see that it closes it.
    client.manager->GetPeer().SetMaximumIncomingConnections(1);
    const NetKit::SystemAddress clientAddress = client.manager->GetOwnAddress();
    raw->Connect("127.0.0.1", clientAddress.port, nullptr, 0);
    LogRecorder log;
    std::vector<uint8_t> ids;
    for (const std::vector<uint8_t>& packet : DrainRaw(raw, 20))
        ids.push_back(packet[0]);
    EXPECT_EQ(ids, (std::vector<uint8_t>{NetKit::ID_CONNECTION_REQUEST_ACCEPTED, NetKit::ID_DISCONNECTION_NOTIFICATION}));
    EXPECT_EQ(log.Count("New incoming connection but not a server."), 1);
    EXPECT_TRUE(client.manager->IsClient());
}

TEST_F(NetworkManagerTest, AnUnansweredInternalConnectFailsAfterFiveSeconds)
{
    TestPeer& client = MakePeer();
    ASSERT_EQ(client.manager->ConnectToAddresses({"10.9.9.1", "10.9.9.2"}, kServerPort, 0, ""), 0);
    const NetKit::TimeMs start = m_Network.Now();
    ASSERT_TRUE(PumpUntil([&] { return !client.messages.events.empty(); }, 1000));
    const NetKit::TimeMs waited = m_Network.Now() - start;
    EXPECT_GT(waited, 5000u);
    EXPECT_LE(waited, 6000u);
    EXPECT_EQ(client.messages.events, Events{"OnFailedToConnect -5"});
    EXPECT_EQ(client.manager->ConnectToAddresses({}, kServerPort, 0, ""), int(kEmptyConnectTarget));
}

TEST_F(NetworkManagerTest, AnsweredInternalConnectJoinsTheFirstToAnswer)
{
    TestPeer& server = MakeServer();
    TestPeer& client = MakePeer();
    ASSERT_EQ(client.manager->ConnectToAddresses({"10.9.9.1", "127.0.0.1"}, kServerPort, 0, ""), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.manager->IsClient(); }));
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
}

// A raw peer that plays the proxy server for a server with proxy use on.
TEST_F(NetworkManagerTest, AProxiedServerHearsItsRelayPortFromTheProxy)
{
    struct Case
    {
        uint16_t port;
        const char* event;
    };
    for (const Case& c : {Case{0, "OnServerInitialized -1"}, Case{4444, "OnServerInitialized -2"}})
    {
        NetKit::PeerInterface* proxy = m_Network.CreatePeer();
        m_RawPeers.push_back(proxy);
        NetKit::SocketDescriptor socket(0, nullptr);
        ASSERT_TRUE(proxy->Startup(4, 1, &socket, 1));
        proxy->SetMaximumIncomingConnections(4);
        TestPeer& server = MakePeer();
        server.manager->SetUseProxy(true);
        server.manager->SetProxyAddress(proxy->GetInternalID());
        ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, false), 0);
        EXPECT_TRUE(server.messages.events.empty());

        NetKit::SystemAddress serverAddress;
        for (int i = 0; i < 50 && serverAddress == NetKit::UNASSIGNED_SYSTEM_ADDRESS; ++i)
        {
            Pump();
            while (NetKit::Packet* packet = proxy->Receive())
            {
                if (packet->length == 5 && packet->data[0] == NetKit::ID_PROXY_INIT_SERVER && packet->data[4] == 1)
                    serverAddress = packet->systemAddress;
                proxy->DeallocatePacket(packet);
            }
        }
        ASSERT_NE(serverAddress, NetKit::UNASSIGNED_SYSTEM_ADDRESS);
        NetKit::BitStream reply;
        reply.Write(uint8_t(NetKit::ID_PROXY_INIT_SERVER));
        reply.Write(int32_t(1));
        reply.Write(c.port);
        proxy->Send(&reply, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, serverAddress, false);
        Pump(5);
        EXPECT_EQ(server.messages.events, Events{c.event});
        EXPECT_EQ(server.manager->GetPort(kProxiedServerIndex), c.port);
        server.manager->Disconnect(0, true);
    }
}
TEST_F(NetworkManagerTest, AProxiedClientIsReachedWithBothAddressFormsAfter134)
{
    NetKit::PeerInterface* proxy = m_Network.CreatePeer();
    m_RawPeers.push_back(proxy);
    NetKit::SocketDescriptor socket(0, nullptr);
    ASSERT_TRUE(proxy->Startup(4, 1, &socket, 1));
    proxy->SetMaximumIncomingConnections(4);
    TestPeer& server = MakePeer();
    server.manager->SetUseProxy(true);
    server.manager->SetProxyAddress(proxy->GetInternalID());
    ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, false), 0);
    server.scripts.methods["Hit"] = 1;
    server.manager->RegisterScriptRPC("Hit");
    NetKit::SystemAddress serverAddress;
    for (int i = 0; i < 50 && serverAddress == NetKit::UNASSIGNED_SYSTEM_ADDRESS; ++i)
    {
        Pump();
        while (NetKit::Packet* packet = proxy->Receive())
        {
            serverAddress = packet->systemAddress;
            proxy->DeallocatePacket(packet);
        }
    }
    ASSERT_NE(serverAddress, NetKit::UNASSIGNED_SYSTEM_ADDRESS);

    // The proxy forwards a client's initialisation: its address, then the client's message at byte 7.
    NetKit::SystemAddress client;
    client.SetBinaryAddress("10.1.2.3:4000");
    NetKit::BitStream relayed;
    relayed.Write(uint8_t(NetKit::ID_PROXY_MESSAGE));
    relayed.Write(client);
    relayed.Write(uint8_t(NetKit::ID_REQUEST_CLIENT_INIT));
    relayed.Write(int32_t(1)); // the proxy's version
    relayed.Write(int32_t(1)); // the protocol's
    proxy->Send(&relayed, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, serverAddress, false);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 10; ++i)
    {
        Pump();
        while (NetKit::Packet* packet = proxy->ReceiveIgnoreRPC())
        {
            packets.emplace_back(packet->data, packet->data + packet->length);
            proxy->DeallocatePacket(packet);
        }
    }
    ASSERT_EQ(server.manager->GetPlayerTable().size(), 1u);
    EXPECT_TRUE(server.manager->GetPlayerTable()[0].relayed);
    EXPECT_EQ(server.manager->GetIPAddress(1), "10.1.2.3");
    // The reply: 134, the address inverted with the port big-endian, then the player ID message.
    ASSERT_FALSE(packets.empty());
    const std::vector<uint8_t> head = {NetKit::ID_PROXY_SERVER_MESSAGE, 0xF5, 0xFE, 0xFD, 0xFC, 0x0F, 0xA0,
                                       NetKit::ID_SET_PLAYER_ID};
    EXPECT_EQ(std::vector<uint8_t>(packets[0].begin(), packets[0].begin() + 8), head);

    // State for the proxied client: 134, the address as held, the port little-endian, the message.
    NetworkView& view = MakeView(server, NetworkViewID::Allocated(1), kNetworkStateSyncReliableDeltaCompressed);
    view.SetObserved(view.GetGameObject().GetComponent<Transform>());
    packets.clear();
    for (int i = 0; i < 20; ++i)
    {
        Pump();
        while (NetKit::Packet* packet = proxy->ReceiveIgnoreRPC())
        {
            packets.emplace_back(packet->data, packet->data + packet->length);
            proxy->DeallocatePacket(packet);
        }
    }
    ASSERT_FALSE(packets.empty());
    const std::vector<uint8_t> stateHead = {NetKit::ID_PROXY_SERVER_MESSAGE, 10, 1, 2, 3, 0xA0, 0x0F, NetKit::ID_TIMESTAMP};
    EXPECT_EQ(std::vector<uint8_t>(packets[0].begin(), packets[0].begin() + 8), stateHead);
    EXPECT_EQ(packets[0][16], NetKit::ID_STATE_INITIAL);

    // A call from the proxied client reaches the server's script with the client as its sender.
    NetworkView& target = MakeView(server, NetworkViewID::Scene(2));
    (void)target;
    NetKit::BitStream payload;
    WriteViewID(payload, NetworkViewID::Scene(2));
    payload.WriteLowBits(0, 3);
    payload.Write(int32_t(41));
    NetKit::BitStream call;
    call.Write(uint8_t(NetKit::ID_PROXY_MESSAGE));
    call.Write(client);
    // The peer's own RPC packet of the call, as the client's peer wrote it.
    NetKit::PeerInterface* writer = m_Network.CreatePeer();
    m_RawPeers.push_back(writer);
    NetKit::BitStream packet;
    {
        NetKit::SocketDescriptor any(0, nullptr);
        writer->Startup(2, 1, &any, 1);
        writer->Connect("127.0.0.1", proxy->GetInternalID().port, nullptr, 0);
        bool accepted = false;
        for (int i = 0; i < 20 && !accepted; ++i)
        {
            Pump();
            while (NetKit::Packet* received = writer->Receive())
            {
                accepted = accepted || received->data[0] == NetKit::ID_CONNECTION_REQUEST_ACCEPTED;
                writer->DeallocatePacket(received);
            }
        }
        ASSERT_TRUE(accepted);
        writer->RelayedRPC(NetKit::ID_PROXY_CLIENT_MESSAGE, NetKit::UNASSIGNED_SYSTEM_ADDRESS, "Hit", &payload,
                           NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, proxy->GetInternalID(), nullptr);
        for (int i = 0; i < 5 && packet.GetNumberOfBitsUsed() == 0; ++i)
        {
            Pump();
            while (NetKit::Packet* received = proxy->ReceiveIgnoreRPC())
            {
                if (received->data[0] == NetKit::ID_PROXY_CLIENT_MESSAGE)
                    packet.Write(received->data + 1, received->length - 1);
                proxy->DeallocatePacket(received);
            }
        }
    }
    ASSERT_GT(packet.GetNumberOfBitsUsed(), 0u);
    call.Write(packet.GetData(), packet.GetNumberOfBytesUsed());
    proxy->Send(&call, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, serverAddress, false);
    ASSERT_TRUE(PumpUntil([&] { return !server.scripts.calls.empty(); }, 20));
    EXPECT_EQ(server.scripts.calls[0].sender, 1);
    EXPECT_EQ(server.scripts.calls[0].arguments, std::vector<int32_t>{41});
}
} // namespace
