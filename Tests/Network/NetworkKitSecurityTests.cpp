// Secure connections: the sealing of one datagram, and UDP peers on loopback talking through a
// relay that shows what travels on the wire and spoils or repeats datagrams on the way.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "NetworkKitTestSupport.h"
#include "Platform/NetworkKit/SecureSession.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Platform/NetworkKit/UdpSecureLayer.h"
#include "Tests/Network/ExchangeHold.h"
#include "Tests/Network/KeyFlood.h"
#include "Tests/Network/UdpRelay.h"

using namespace NetKit;
using namespace NetKitTest;
using NetTestRelay::ExchangeHold;
using NetTestRelay::UdpRelay;
using NetTestRelay::ClientKeyDatagram;
using NetTestRelay::UdpSocket;

namespace
{

using Bytes = std::vector<unsigned char>;

bool Starts(const Bytes& bytes, const char* text)
{
    return bytes.size() >= std::strlen(text) && std::memcmp(bytes.data(), text, std::strlen(text)) == 0;
}

// A client and a server session that exchanged their keys.
struct SessionPair
{
    SessionPair()
    {
        EXPECT_TRUE(client.GenerateKeys());
        EXPECT_TRUE(server.GenerateKeys());
        EXPECT_TRUE(server.DeriveAsServer(client.PublicKey()));
        EXPECT_TRUE(client.DeriveAsClient(server.PublicKey()));
    }
    std::vector<unsigned char> Seal(SecureSession& from, const std::string& text)
    {
        std::vector<unsigned char> buffer(text.size() + SecureSession::kOverhead);
        std::memcpy(buffer.data() + SecureSession::kHeaderBytes, text.data(), text.size());
        buffer.resize(from.SealInPlace(buffer.data(), text.size()));
        return buffer;
    }
    SecureSession::OpenResult Open(SecureSession& at, const std::vector<unsigned char>& sealed, std::string* text)
    {
        std::vector<unsigned char> out(sealed.size());
        size_t length = 0;
        SecureSession::OpenResult result = at.Open(sealed.data(), sealed.size(), out.data(), &length);
        if (result == SecureSession::OpenResult::Opened && text != nullptr)
            text->assign(reinterpret_cast<const char*>(out.data()), length);
        return result;
    }
    SecureSession client, server;
};

TEST(NetworkKitSecureSession, SealedDatagramsOpenOnlyUnchangedOnceAndAtTheOtherEnd)
{
    SessionPair pair;
    const std::vector<unsigned char> sealed = pair.Seal(pair.client, "attack at dawn");
    ASSERT_EQ(sealed.size(), 14 + SecureSession::kOverhead);
    EXPECT_FALSE(UdpRelay::Holds(sealed, "attack"));

    struct Case
    {
        const char* name;
        size_t flippedByte;  // SIZE_MAX: none
        bool atSender;       // opened by the session that sealed it
        SecureSession::OpenResult expected;
    };
    const Case cases[] = {
        {"session tag", 1, false, SecureSession::OpenResult::Forged},
        {"counter", 7, false, SecureSession::OpenResult::Forged},
        {"ciphertext", 12, false, SecureSession::OpenResult::Forged},
        {"tag", sealed.size() - 1, false, SecureSession::OpenResult::Forged},
        {"own direction's key", SIZE_MAX, true, SecureSession::OpenResult::Forged},
        {"unchanged", SIZE_MAX, false, SecureSession::OpenResult::Opened},
        {"the same again", SIZE_MAX, false, SecureSession::OpenResult::Replayed},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bytes = sealed;
        if (c.flippedByte != SIZE_MAX)
            bytes[c.flippedByte] ^= 0x10;
        std::string text;
        EXPECT_EQ(pair.Open(c.atSender ? pair.client : pair.server, bytes, &text), c.expected) << c.name;
        if (c.expected == SecureSession::OpenResult::Opened)
        {
            EXPECT_EQ(text, "attack at dawn");
        }
    }
}

// Both ends put the session's tag in front of their datagrams; another session's differs, and no
// plain datagram (an ENet header, a key-exchange datagram) has the mark of a sealed one.
TEST(NetworkKitSecureSession, SealedDatagramsStartWithTheTagOfTheirSession)
{
    SessionPair pair, other;
    const std::vector<unsigned char> fromClient = pair.Seal(pair.client, "one");
    const std::vector<unsigned char> fromServer = pair.Seal(pair.server, "two");
    const std::vector<unsigned char> ofOther = other.Seal(other.client, "one");
    const size_t tag = SecureSession::kSessionTagBytes;
    EXPECT_TRUE(std::equal(fromClient.begin(), fromClient.begin() + tag, fromServer.begin()));
    EXPECT_FALSE(std::equal(fromClient.begin(), fromClient.begin() + tag, ofOther.begin()));
    for (const std::vector<unsigned char>* sealed : {&fromClient, &fromServer, &ofOther})
        EXPECT_TRUE(SecureSession::LooksSealed(sealed->data(), sealed->size()));
    EXPECT_TRUE(pair.server.IsOfSession(fromClient.data(), fromClient.size()));
    EXPECT_TRUE(pair.client.IsOfSession(fromServer.data(), fromServer.size()));
    EXPECT_FALSE(pair.server.IsOfSession(ofOther.data(), ofOther.size()));
    EXPECT_EQ(pair.Open(pair.server, ofOther, nullptr), SecureSession::OpenResult::Forged);
    // An ENet connect (peer ID 0xFFF with the sent-time flag) and a key-exchange datagram.
    std::vector<unsigned char> connect(52, 0), ask(45, 0);
    connect[0] = 0x8F;
    connect[1] = 0xFF;
    std::memcpy(ask.data(), "KvNk", 4);
    EXPECT_FALSE(SecureSession::LooksSealed(connect.data(), connect.size()));
    EXPECT_FALSE(SecureSession::LooksSealed(ask.data(), ask.size()));
}

TEST(NetworkKitSecureSession, ReorderedDatagramsOpenWithinTheWindowOnly)
{
    SessionPair pair;
    std::vector<std::vector<unsigned char>> sealed;
    for (unsigned i = 0; i < SecureSession::kReplayWindow + 2; ++i)
        sealed.push_back(pair.Seal(pair.server, "datagram " + std::to_string(i)));
    using R = SecureSession::OpenResult;
    // Late but within the window: opened once; too far behind the newest: refused.
    EXPECT_EQ(pair.Open(pair.client, sealed[2], nullptr), R::Opened);
    EXPECT_EQ(pair.Open(pair.client, sealed[0], nullptr), R::Opened);
    EXPECT_EQ(pair.Open(pair.client, sealed[1], nullptr), R::Opened);
    EXPECT_EQ(pair.Open(pair.client, sealed[0], nullptr), R::Replayed);
    EXPECT_EQ(pair.Open(pair.client, sealed.back(), nullptr), R::Opened);
    EXPECT_EQ(pair.Open(pair.client, sealed[3], nullptr), R::Opened);
    EXPECT_EQ(pair.Open(pair.client, sealed[1], nullptr), R::Replayed);
    // A forged datagram far ahead does not move the window.
    std::vector<unsigned char> forged = sealed[4];
    forged[SecureSession::kSessionTagBytes] = 0x7F;
    EXPECT_EQ(pair.Open(pair.client, forged, nullptr), R::Forged);
    EXPECT_EQ(pair.Open(pair.client, sealed[4], nullptr), R::Opened);
}

// A UDP server and a client that reaches it through a relay.
class NetworkKitSecureLink : public testing::Test
{
protected:
    // Starts the server; with security (and, with disableAgain, security turned off again).
    void StartServer(bool secure, bool disableAgain = false)
    {
        server = backend.Create();
        if (secure)
            server->InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
        if (disableAgain)
            server->DisableSecurity();
        SocketDescriptor socket(0, nullptr);
        ASSERT_TRUE(server->Startup(4, 1, &socket, 1));
        server->SetMaximumIncomingConnections(4);
        server->RegisterAsRemoteProcedureCall("Count", [this](RPCParameters* call) {
            BitStream stream(call->input, (call->numberOfBitsOfData + 7) / 8);
            int32_t value = -1;
            stream.Read(value);
            counted.push_back(value);
        });
        relay = std::make_unique<UdpRelay>(Backend::Port(server));
    }
    // Connects a client through the relay; false when the attempt failed.
    bool ConnectClient(unsigned attempts = 12, unsigned interval = 500)
    {
        return ConnectOutcome(attempts, interval) == ID_CONNECTION_REQUEST_ACCEPTED &&
               backend.WaitFor(server, ID_NEW_INCOMING_CONNECTION, &atServer);
    }
    // Starts a client that connects through the relay: the message ID that ends its attempt, 0
    // when none came within a wait's worth of steps.
    uint8_t ConnectOutcome(unsigned attempts, unsigned interval)
    {
        client = backend.Start(1);
        if (!client->Connect("127.0.0.1", relay->Port(), nullptr, 0, 0, attempts, interval))
            return 0;
        return Outcome(client);
    }
    // The first packet at peer that ends a connection attempt: its message ID, 0 when none came.
    uint8_t Outcome(PeerInterface* peer)
    {
        for (int step = 0; step < backend.MaxSteps(); ++step)
        {
            while (Packet* packet = peer->Receive())
            {
                Received outcome = Backend::Copy(packet);
                peer->DeallocatePacket(packet);
                if (outcome.id == ID_CONNECTION_REQUEST_ACCEPTED)
                    serverAddress = outcome.from;
                if (outcome.id == ID_CONNECTION_REQUEST_ACCEPTED || outcome.id == ID_CONNECTION_ATTEMPT_FAILED ||
                    outcome.id == ID_ALREADY_CONNECTED || outcome.id == ID_RSA_PUBLIC_KEY_MISMATCH ||
                    outcome.id == ID_NO_FREE_INCOMING_CONNECTIONS)
                    return outcome.id;
            }
            backend.Step();
        }
        return 0;
    }
    void SendCounts(int first, int count)
    {
        for (int i = first; i < first + count; ++i)
        {
            BitStream parameters;
            parameters.Write(int32_t(i));
            client->RPC("Count", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr,
                        UNASSIGNED_NETWORK_ID, nullptr);
        }
    }
    // Runs the server's calls until count have arrived (or a wait's worth of steps passed); the
    // other packets it receives go to serverPackets.
    bool RunServerUntil(size_t count)
    {
        for (int step = 0; step < backend.MaxSteps() && counted.size() < count; ++step)
        {
            while (Packet* packet = server->Receive())
            {
                serverPackets.push_back(Backend::Copy(packet));
                server->DeallocatePacket(packet);
            }
            backend.Step();
        }
        return counted.size() >= count;
    }
    size_t ServerPacketsWithID(uint8_t id) const
    {
        return std::count_if(serverPackets.begin(), serverPackets.end(),
                             [&](const Received& packet) { return packet.id == id; });
    }
    static std::vector<int32_t> Sequence(int count)
    {
        std::vector<int32_t> values(count);
        for (int i = 0; i < count; ++i)
            values[i] = i;
        return values;
    }

    UdpBackend backend;
    PeerInterface* server = nullptr;
    PeerInterface* client = nullptr;
    std::unique_ptr<UdpRelay> relay;
    SystemAddress serverAddress;
    Received atServer;
    std::vector<int32_t> counted;
    std::vector<Received> serverPackets;
};

// The relay sees the call's name, its string and its bytes, both ways, and an unreliable message,
// unless the server is secure; everything arrives either way.
TEST_F(NetworkKitSecureLink, TheWireShowsCallsOnlyWhenTheServerIsNotSecure)
{
    struct Case
    {
        const char* name;
        bool secure;
        bool disableAgain;
    };
    const Case cases[] = {{"plain", false, false}, {"secure", true, false}, {"security turned off again", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(c.secure, c.disableAgain);
        std::vector<std::string> seenByServer, seenByClient;
        auto record = [](std::vector<std::string>* seen) {
            return [seen](RPCParameters* call) {
                BitStream stream(call->input, (call->numberOfBitsOfData + 7) / 8);
                std::string text;
                StringCompressor::Instance().DecodeString(&text, 256, &stream);
                char bytes[12] = {};
                stream.Read(bytes, sizeof(bytes));
                seen->push_back(text + "|" + std::string(bytes, sizeof(bytes)));
            };
        };
        server->RegisterAsRemoteProcedureCall("ClientSecretCall", record(&seenByServer));
        ASSERT_TRUE(ConnectClient());
        client->RegisterAsRemoteProcedureCall("ServerSecretCall", record(&seenByClient));
        BitStream toServer, toClient;
        toServer.Write(true);  // the arguments start off the byte boundary
        StringCompressor::Instance().EncodeString("client secret text", 256, &toServer);
        toServer.Write("ClientBytes!", 12);
        StringCompressor::Instance().EncodeString("server secret text", 256, &toClient);
        toClient.Write("ServerBytes!", 12);
        ASSERT_TRUE(client->RPC("ClientSecretCall", &toServer, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress,
                                false, nullptr, UNASSIGNED_NETWORK_ID, nullptr));
        ASSERT_TRUE(server->RPC("ServerSecretCall", &toClient, HIGH_PRIORITY, RELIABLE_ORDERED, 0, atServer.from,
                                false, nullptr, UNASSIGNED_NETWORK_ID, nullptr));
        const std::string unreliable = "\x80ServerUnreliable!";
        bool unreliableArrived = false;
        for (int step = 0;
             step < backend.MaxSteps() && (seenByServer.empty() || seenByClient.empty() || !unreliableArrived); ++step)
        {
            // Unreliable messages may be lost: one per step until one arrives.
            server->Send(unreliable.data(), int(unreliable.size()), HIGH_PRIORITY, UNRELIABLE_SEQUENCED, 0,
                         atServer.from, false);
            backend.Drain(server, 0);
            for (const Received& packet : backend.Drain(client, 0))
                unreliableArrived |= std::string(packet.bytes.begin(), packet.bytes.end()) == unreliable;
            backend.Step();
        }
        EXPECT_TRUE(unreliableArrived);
        ASSERT_EQ(seenByClient, std::vector<std::string>{"server secret text|ServerBytes!"});
        ASSERT_EQ(seenByServer.size(), 1u);
        const bool clear = !c.secure || c.disableAgain;
        for (const char* secret : {"ClientSecretCall", "client secret text", "ClientBytes!", "ServerSecretCall",
                                   "server secret text", "ServerBytes!", "ServerUnreliable!"})
            EXPECT_EQ(relay->AnyHolds(secret), clear) << secret;
        relay.reset();
        server->Shutdown(0, 0, LOW_PRIORITY);
        client->Shutdown(0, 0, LOW_PRIORITY);
    }
}

// A spoiled datagram of a secure link is dropped before the server acknowledges it, reported as
// ID_MODIFIED_PACKET, and sent again by the client: every call arrives once, in order, and the
// link stays up. A repeated datagram is dropped without a report.
TEST_F(NetworkKitSecureLink, ASpoiledDatagramIsReportedAndItsCallsArriveOnce)
{
    struct Case
    {
        const char* name;
        // Byte of the datagram to change (from its end when negative); none with a repeat.
        int byte;
        bool repeat;
        size_t reports;
    };
    const Case cases[] = {
        {"counter", 5, false, 1},
        {"ciphertext", 40, false, 1},
        {"tag", -1, false, 1},
        {"repeated", 0, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        counted.clear();
        serverPackets.clear();
        StartServer(true);
        ASSERT_TRUE(ConnectClient());
        // The first datagram to the server long enough to carry calls.
        std::atomic<bool> armed{true};
        relay->SetFilter([&](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
            if (direction != UdpRelay::kToServer || bytes.size() < 100 || !armed.exchange(false))
                return 1;
            if (c.repeat)
                return 2;
            bytes[c.byte >= 0 ? size_t(c.byte) : bytes.size() - size_t(-c.byte)] ^= 0x04;
            return 1;
        });
        SendCounts(0, 40);
        ASSERT_TRUE(RunServerUntil(40));
        ASSERT_FALSE(armed.load()) << "no datagram was spoiled";
        backend.Drain(server, 20);
        SendCounts(40, 1);
        ASSERT_TRUE(RunServerUntil(41));
        EXPECT_EQ(counted, Sequence(41));
        EXPECT_EQ(ServerPacketsWithID(ID_MODIFIED_PACKET), c.reports);
        EXPECT_EQ(ServerPacketsWithID(ID_CONNECTION_LOST) + ServerPacketsWithID(ID_DISCONNECTION_NOTIFICATION), 0u);
        for (const Received& packet : serverPackets)
        {
            if (packet.id == ID_MODIFIED_PACKET)
            {
                EXPECT_EQ(packet.from, atServer.from);
            }
        }
        relay.reset();
        server->Shutdown(0, 0, LOW_PRIORITY);
        client->Shutdown(0, 0, LOW_PRIORITY);
    }
}

// A client that does not give its key is only ever asked for it: the secure server answers it
// nothing else and never lets its connection in.
TEST_F(NetworkKitSecureLink, AClientWithoutTheKeyExchangeIsNeverConnected)
{
    StartServer(true);
    relay->SetFilter([](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
        return direction == UdpRelay::kToServer && bytes.size() >= 4 && std::memcmp(bytes.data(), "KvNs", 4) == 0 ? 0
                                                                                                               : 1;
    });
    EXPECT_FALSE(ConnectClient(4, 200));
    EXPECT_EQ(backend.Drain(server, 10).size(), 0u);
    size_t asks = 0;
    for (const UdpRelay::Datagram& datagram : relay->Seen())
    {
        if (datagram.direction != UdpRelay::kToClient)
            continue;
        ASSERT_GE(datagram.bytes.size(), 4u);
        EXPECT_EQ(std::string(datagram.bytes.begin(), datagram.bytes.begin() + 4), "KvNk");
        ++asks;
    }
    EXPECT_GT(asks, 0u);
}

// A client that left connects again from the same port at once, securely, and nothing it sent
// on the way is taken for tampering.
TEST_F(NetworkKitSecureLink, AClientThatLeftConnectsAgainFromTheSamePort)
{
    StartServer(true);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        SocketDescriptor socket(round == 0 ? 0 : Backend::Port(client), nullptr);
        if (round == 1)
            client->Shutdown(0, 0, LOW_PRIORITY);
        client = backend.Create();
        ASSERT_TRUE(client->Startup(1, 1, &socket, 1));
        ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0, 0, 12, 500));
        ASSERT_TRUE(backend.WaitFor(client, ID_CONNECTION_REQUEST_ACCEPTED, nullptr));
        ASSERT_TRUE(backend.WaitFor(server, ID_NEW_INCOMING_CONNECTION, nullptr, &serverPackets));
        unsigned short count = 1;
        ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));
        SendCounts(round, 1);
        ASSERT_TRUE(RunServerUntil(size_t(round) + 1));
        if (round == 0)
        {
            client->CloseConnection(serverAddress, true, 0, LOW_PRIORITY);
            ASSERT_TRUE(backend.WaitFor(server, ID_DISCONNECTION_NOTIFICATION, nullptr, &serverPackets));
        }
    }
    EXPECT_EQ(counted, Sequence(2));
    EXPECT_EQ(ServerPacketsWithID(ID_MODIFIED_PACKET), 0u);
}

// Client keys from 200 source ports, sent again with new keys every 100 ms, cost the secure server
// nothing but a cookie each: an honest client connects meanwhile, and no flooding port hears more
// than "KvNc" datagrams of the size of its own.
TEST_F(NetworkKitSecureLink, AFloodOfClientKeysLeavesTheServerOpenToAnHonestClient)
{
    StartServer(true);
    const uint16_t serverPort = Backend::Port(server);
    std::vector<std::unique_ptr<UdpSocket>> flood;
    for (int i = 0; i < 200; ++i)
    {
        flood.push_back(std::make_unique<UdpSocket>());
        ASSERT_TRUE(flood.back()->IsBound());
    }
    std::vector<Bytes> heard;
    auto listen = [&] {
        for (const std::unique_ptr<UdpSocket>& socket : flood)
            for (Bytes& bytes : socket->ReceiveWaiting())
                heard.push_back(std::move(bytes));
    };
    std::mt19937 random(72);
    for (const std::unique_ptr<UdpSocket>& socket : flood)
        socket->SendTo(serverPort, ClientKeyDatagram(random));
    // The whole first round is taken in (answered as far as the server answers) before the honest
    // client starts.
    for (int step = 0; step < backend.MaxSteps() && heard.size() < UdpSecureLayer::kMaxPendingExchanges; ++step)
    {
        backend.Step();
        listen();
    }
    ASSERT_GE(heard.size(), size_t(UdpSecureLayer::kMaxPendingExchanges));
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        std::mt19937 keys(73);
        while (flooding)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const std::unique_ptr<UdpSocket>& socket : flood)
                socket->SendTo(serverPort, ClientKeyDatagram(keys));
        }
    });
    const bool connected = ConnectClient(4, 500);
    flooding = false;
    flooder.join();
    ASSERT_TRUE(connected);
    SendCounts(0, 1);
    EXPECT_TRUE(RunServerUntil(1));
    listen();
    for (const Bytes& bytes : heard)
    {
        EXPECT_EQ(bytes.size(), 45u);
        EXPECT_TRUE(Starts(bytes, "KvNc")) << std::string(bytes.begin(), bytes.begin() + 4);
    }
}

// A client key with another key from the connecting client's address, between the server's offer
// and the connection coming up, changes nothing: the client connects and its calls arrive.
TEST_F(NetworkKitSecureLink, AForgedKeyDuringTheHandshakeLeavesTheConnectionAlone)
{
    struct Case
    {
        const char* name;
        uint64_t cookie;
    };
    const Case cases[] = {{"without a cookie", 0}, {"with a made-up cookie", 0x1122334455667788ull}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        counted.clear();
        serverPackets.clear();
        StartServer(true);
        std::mt19937 random(2);
        std::atomic<int> forged{0};
        relay->SetFilter([&](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
            // The forged key reaches the server before its offer goes on to the client.
            if (direction == UdpRelay::kToClient && Starts(bytes, "KvNS") && forged == 0)
            {
                relay->Inject(UdpRelay::kToServer, ClientKeyDatagram(random, c.cookie));
                ++forged;
            }
            return 1;
        });
        ASSERT_TRUE(ConnectClient(4, 500));
        EXPECT_EQ(forged.load(), 1);
        SendCounts(0, 5);
        ASSERT_TRUE(RunServerUntil(5));
        EXPECT_EQ(counted, Sequence(5));
        EXPECT_EQ(ServerPacketsWithID(ID_MODIFIED_PACKET), 0u);
        relay.reset();
        server->Shutdown(0, 0, LOW_PRIORITY);
        client->Shutdown(0, 0, LOW_PRIORITY);
    }
}

// Exchanges held open from many addresses, each of which completes the cookie round trip, never
// connects and makes its exchange again as soon as the server ends it, fill the secure server's
// table of waiting exchanges: an honest client (on 127.0.0.1, the relay's address) still connects
// in most attempts, whether the attack comes from 8 addresses of its own network with 8 ports each
// or from 64 addresses in 64 networks.
TEST_F(NetworkKitSecureLink, ExchangesHeldOpenFromManyAddressesLeaveRoomForAnHonestClient)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> addresses;
        int portsPerAddress;
    };
    std::vector<std::string> oneNetwork, manyNetworks;
    for (int i = 0; i < 8; ++i)
        oneNetwork.push_back("127.0.0." + std::to_string(2 + i));
    for (int i = 0; i < 64; ++i)
        manyNetworks.push_back("127.0." + std::to_string(1 + i) + ".2");
    const Case cases[] = {{"8 addresses of one network", oneNetwork, 8}, {"64 networks", manyNetworks, 1}};
    // As many attempts as the server takes connections, each through a relay of its own.
    const int attempts = 4;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(true);
        ExchangeHold hold(Backend::Port(server), c.addresses, c.portsPerAddress, 100);
        ASSERT_TRUE(hold.AllBound());
        ASSERT_EQ(hold.Ports(), UdpSecureLayer::kMaxPendingExchanges);
        for (int step = 0; step < backend.MaxSteps() && size_t(hold.GetHeld()) < hold.Ports(); ++step)
            backend.Step();
        ASSERT_EQ(size_t(hold.GetHeld()), hold.Ports());
        int connected = 0;
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            relay = std::make_unique<UdpRelay>(Backend::Port(server));
            connected += ConnectClient(4, 500) ? 1 : 0;
        }
        EXPECT_GT(connected, attempts / 2);
        relay.reset();
        server->Shutdown(0, 0, LOW_PRIORITY);
    }
}

// A plain datagram from the address of the system a client connects to, once that system asked
// for the client's key, is what anyone who knows the client's port can forge: the client drops it
// (one line for the attempt, however many come) and connects securely all the same.
TEST_F(NetworkKitSecureLink, AForgedPlainDatagramDoesNotEndASecureAttempt)
{
    StartServer(true);
    // Plain bytes that are neither a key exchange nor sealed, ahead of each of the next three
    // datagrams to the client once the server asked for its key: the cookie, the offer, the first
    // sealed datagram (or asks again).
    const Bytes forged(48, 0x01);
    bool asked = false;
    std::atomic<int> injected{0};
    relay->SetFilter([&](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
        if (direction != UdpRelay::kToClient)
            return 1;
        if (asked && injected < 3)
        {
            relay->Inject(UdpRelay::kToClient, forged);
            ++injected;
        }
        asked = asked || Starts(bytes, "KvNk");
        return 1;
    });
    KitLogCapture log;
    ASSERT_TRUE(ConnectClient(4, 500));
    EXPECT_EQ(injected.load(), 3);
    EXPECT_EQ(log.CountWith("refused plain traffic"), 1u);
    SendCounts(0, 3);
    ASSERT_TRUE(RunServerUntil(3));
    EXPECT_EQ(counted, Sequence(3));
}

// A client that the system it connects to asked for its key does not go on in plain text when
// plain answers come from that address: it drops them with one line, and when the attempt times
// out it fails as a security failure. Here the relay hands the client's datagrams to a plain
// server once the secure one asked for the key.
TEST_F(NetworkKitSecureLink, AClientAskedForItsKeyRefusesPlainAnswers)
{
    StartServer(true);
    PeerInterface* plain = backend.Start(4, 4);
    const uint16_t plainPort = Backend::Port(plain);
    std::atomic<bool> switched{false};
    relay->SetFilter([&](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
        if (direction == UdpRelay::kToClient && Starts(bytes, "KvNk") && !switched.exchange(true))
            relay->SetServer(plainPort);
        return 1;
    });
    KitLogCapture log;
    const uint8_t outcome = ConnectOutcome(4, 500);
    // Whatever else the plain server sends meanwhile is refused without another line.
    backend.Drain(client, 100);
    EXPECT_TRUE(switched.load());
    EXPECT_EQ(outcome, ID_RSA_PUBLIC_KEY_MISMATCH);
    EXPECT_EQ(log.CountWith("plain"), 1u);
    for (const Received& packet : backend.Drain(plain, 0))
        EXPECT_NE(packet.id, ID_NEW_INCOMING_CONNECTION);
}

// A client that restarts on the address and port of a live secure link without closing it is
// answered as a new system, at once (within the 2 s its attempt is given, where it heard nothing
// for 7.5 s before): the server drops the old link, refuses the attempt as already connected, and
// the next attempt connects. Nothing of it is taken for tampering.
TEST_F(NetworkKitSecureLink, AClientRestartedOnTheAddressOfALiveLinkIsAnsweredAsANewSystem)
{
    StartServer(true);
    client = backend.Start(1);
    ASSERT_TRUE(backend.Connect(client, server, &atServer));
    const uint16_t clientPort = Backend::Port(client);
    // The client's process ends without a word.
    client->Shutdown(0, 0, LOW_PRIORITY);
    client = backend.Create();
    SocketDescriptor socket(clientPort, nullptr);
    ASSERT_TRUE(client->Startup(1, 1, &socket, 1));
    ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0, 0, 4, 500));
    EXPECT_EQ(Outcome(client), ID_ALREADY_CONNECTED);
    ASSERT_TRUE(backend.WaitFor(server, ID_CONNECTION_LOST, nullptr, &serverPackets));
    ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0, 0, 12, 500));
    ASSERT_EQ(Outcome(client), ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(backend.WaitFor(server, ID_NEW_INCOMING_CONNECTION, &atServer, &serverPackets));
    SendCounts(0, 3);
    ASSERT_TRUE(RunServerUntil(3));
    EXPECT_EQ(counted, Sequence(3));
    EXPECT_EQ(ServerPacketsWithID(ID_MODIFIED_PACKET), 0u);
}

// A secure server's own connections to plain systems (a facilitator, a proxy) stay plain, and
// unconnected pings are answered as before.
TEST_F(NetworkKitSecureLink, ASecureServerStillConnectsToPlainSystemsAndAnswersPings)
{
    StartServer(true);
    PeerInterface* plain = backend.Start(4, 4);
    ASSERT_TRUE(backend.Connect(server, plain));
    PeerInterface* pinger = backend.Start(1);
    ASSERT_TRUE(pinger->Ping("127.0.0.1", Backend::Port(server), false));
    EXPECT_TRUE(backend.WaitFor(pinger, ID_PONG));
}

}  // namespace
