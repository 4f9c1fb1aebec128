// Secure connections: the sealing of one datagram, and UDP peers on loopback talking through a
// relay that shows what travels on the wire and spoils or repeats datagrams on the way.

#include <gtest/gtest.h>

#include <cstring>

#include "NetworkKitTestSupport.h"
#include "Platform/NetworkKit/SecureSession.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Tests/Network/UdpRelay.h"

using namespace NetKit;
using namespace NetKitTest;
using NetTestRelay::UdpRelay;

namespace
{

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
        std::memcpy(buffer.data() + SecureSession::kCounterBytes, text.data(), text.size());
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
    forged[0] = 0x7F;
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
        client = backend.Start(1);
        if (!client->Connect("127.0.0.1", relay->Port(), nullptr, 0, 0, attempts, interval))
            return false;
        Received outcome;
        for (int step = 0; step < backend.MaxSteps(); ++step)
        {
            while (Packet* packet = client->Receive())
            {
                outcome = Backend::Copy(packet);
                client->DeallocatePacket(packet);
                if (outcome.id == ID_CONNECTION_REQUEST_ACCEPTED)
                {
                    serverAddress = outcome.from;
                    return backend.WaitFor(server, ID_NEW_INCOMING_CONNECTION, &atServer);
                }
                if (outcome.id == ID_CONNECTION_ATTEMPT_FAILED)
                    return false;
            }
            backend.Step();
        }
        return false;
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
