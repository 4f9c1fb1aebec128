/*
 * Runs one set of connection and messaging tests over two transports, so that both must behave
 * alike towards their callers. SetUp turns the suite's parameter into a Backend, which starts
 * peers, connects them and runs them step by step. A typical test starts a server and a client,
 * acts on one of them and waits for the packet ID that the other should receive. Calls such as
 * Connect only begin something; the outcome comes later as a packet, so a true result is followed
 * by a wait. The waits are bounded by a number of steps, and ports are read from started peers,
 * because real sockets give no fixed timing or port.
 */
#include <gtest/gtest.h>

#include "NetworkKitTestSupport.h"

using namespace NetKit;
using namespace NetKitTest;

namespace
{

// The same behaviour on UDP loopback and in the in-memory network.
class NetworkKitPeer : public testing::TestWithParam<const char*>
{
protected:
    // Each test and each transport gets a backend of its own, so no peer or pending packet carries
    // over into the next run.
    void SetUp() override { backend = MakeBackend(GetParam()); }
    std::unique_ptr<Backend> backend;
};

TEST_P(NetworkKitPeer, HandshakeConnectsBothEndsWithTheirIdentities)
{
    PeerInterface* server = backend->Start(4, 4);
    PeerInterface* client = backend->Start(2);
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    // The null pointer and zero length mean no password. True says only that the attempt has
    // begun.
    ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0));
    Received accepted;
    Received incoming;
    // The two ends learn of the connection at different moments, so each is waited for separately.
    ASSERT_TRUE(backend->WaitFor(client, ID_CONNECTION_REQUEST_ACCEPTED, &accepted));
    ASSERT_TRUE(backend->WaitFor(server, ID_NEW_INCOMING_CONNECTION, &incoming));

    EXPECT_EQ(accepted.from.ToString(), "127.0.0.1:" + std::to_string(Backend::Port(server)));
    // Asking a peer for the GUID of the unassigned address gives the peer's own GUID.
    EXPECT_EQ(accepted.guid, server->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS));
    EXPECT_EQ(incoming.guid, client->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS));
    EXPECT_EQ(incoming.from.port, Backend::Port(client));
    EXPECT_TRUE(client->IsConnected(accepted.from));
    EXPECT_TRUE(server->IsConnected(incoming.from));
    // The external ID is the client's own address as the other end sees it, so it must equal the
    // address in the server's packet. With a single connection the unassigned address gives the
    // same answer.
    EXPECT_EQ(client->GetExternalID(accepted.from), incoming.from);
    EXPECT_EQ(client->GetExternalID(UNASSIGNED_SYSTEM_ADDRESS), incoming.from);
    EXPECT_EQ(server->GetSystemAddressFromGuid(incoming.guid), incoming.from);
    // A loopback round trip may well measure 0 ms, so 0 has to pass; a negative value would mean
    // that nothing was measured.
    EXPECT_GE(client->GetLastPing(accepted.from), 0);
    SystemAddress list[4];
    // Room for four entries goes in, and the number of actual connections comes back.
    unsigned short count = 4;
    ASSERT_TRUE(server->GetConnectionList(list, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], incoming.from);
}

TEST_P(NetworkKitPeer, RefusalsReachTheClientAndLeaveNoConnection)
{
    struct Case
    {
        unsigned short maxIncoming;
        const char* serverPassword;
        const char* clientPassword;
        uint8_t expected;
    };
    // The password must match exactly, including case, and a password offered to a server that has
    // none is refused as well. The last case has nothing wrong with its password, so the refusal
    // can only come from the limit of zero incoming connections.
    const Case cases[] = {
        {4, "secret", "secret", ID_CONNECTION_REQUEST_ACCEPTED},
        {4, "secret", "Secret", ID_INVALID_PASSWORD},
        {4, "secret", "", ID_INVALID_PASSWORD},
        {4, "", "unasked", ID_INVALID_PASSWORD},
        {0, "", "", ID_NO_FREE_INCOMING_CONNECTIONS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.serverPassword) + "/" + c.clientPassword);
        PeerInterface* server = backend->Start(4, c.maxIncoming, c.serverPassword);
        PeerInterface* client = backend->Start(2);
        // The password is passed with an explicit length, so the empty one is a valid pointer with
        // length 0.
        ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), c.clientPassword,
                                    int(std::strlen(c.clientPassword))));
        std::vector<Received> skipped;
        Received answer;
        // skipped collects whatever came before the expected packet. It must stay empty: the
        // verdict is the first thing the client hears, with no acceptance ahead of a refusal.
        ASSERT_TRUE(backend->WaitFor(client, c.expected, &answer, &skipped));
        EXPECT_TRUE(skipped.empty());
        EXPECT_EQ(answer.from.port, Backend::Port(server));
        bool accepted = c.expected == ID_CONNECTION_REQUEST_ACCEPTED;
        EXPECT_EQ(client->IsConnected(answer.from), accepted);
        if (accepted)
        {
            EXPECT_TRUE(backend->WaitFor(server, ID_NEW_INCOMING_CONNECTION));
        }
        else
        {
            // A refused client must not go on holding one of the server's connections.
            EXPECT_EQ(server->NumberOfConnections(), 0);
        }
    }
}

TEST_P(NetworkKitPeer, ServerRefusesIncomingConnectionsBeyondItsMaximum)
{
    // Four connections are allowed but only one incoming, so the second client is turned away by
    // the incoming limit while other slots are still free.
    PeerInterface* server = backend->Start(4, 1);
    PeerInterface* first = backend->Start(1);
    PeerInterface* second = backend->Start(1);
    ASSERT_TRUE(backend->Connect(first, server));
    // The attempt itself starts normally; the refusal comes from the server as a packet.
    ASSERT_TRUE(second->Connect("127.0.0.1", Backend::Port(server), nullptr, 0));
    EXPECT_TRUE(backend->WaitFor(second, ID_NO_FREE_INCOMING_CONNECTIONS));
    EXPECT_EQ(server->NumberOfConnections(), 1);
}

// The far end hears of a deliberate close at once and finds a silent one lost after its time-out.
TEST_P(NetworkKitPeer, ClosedConnectionsAreNotifiedOrFoundLost)
{
    enum Closer
    {
        ServerCloses,
        ClientCloses,
        ServerShutsDown,
    };
    struct Case
    {
        Closer closer;
        bool notify;
        uint8_t expected;
    };
    // A notified close must arrive as a notification, a silent one as a loss. A silent close by
    // the client would have to run into the server's own time-out, which is not shortened here.
    const Case cases[] = {
        {ServerCloses, true, ID_DISCONNECTION_NOTIFICATION},
        {ServerCloses, false, ID_CONNECTION_LOST},
        {ClientCloses, true, ID_DISCONNECTION_NOTIFICATION},
        {ServerShutsDown, true, ID_DISCONNECTION_NOTIFICATION},
        {ServerShutsDown, false, ID_CONNECTION_LOST},
    };
    for (const Case& c : cases)
    {
        // Gives each case its own number in a failure message: a server shutdown with notice is 2
        // * 2 + 1 = 5, a client close with notice is 1 * 2 + 1 = 3.
        SCOPED_TRACE(int(c.closer) * 2 + int(c.notify));
        PeerInterface* server = backend->Start(4, 4);
        PeerInterface* client = backend->Start(1);
        Received atServer;
        // A short time-out at the client, which is the end that finds silent closes.
        ASSERT_TRUE(backend->Connect(client, server, &atServer, 300));
        SystemAddress serverAddress;
        unsigned short count = 1;
        ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));
        Received closed;
        switch (c.closer)
        {
        case ServerCloses:
            server->CloseConnection(atServer.from, c.notify);
            // Checked before any further step: the closing end gives up the connection within the
            // call and does not wait for the other side.
            EXPECT_FALSE(server->IsConnected(atServer.from, true));
            ASSERT_TRUE(backend->WaitFor(client, c.expected, &closed));
            break;
        case ClientCloses:
            client->CloseConnection(serverAddress, c.notify);
            ASSERT_TRUE(backend->WaitFor(server, c.expected, &closed));
            EXPECT_EQ(closed.from, atServer.from);
            break;
        case ServerShutsDown:
            // A nonzero time lets the notification go out before the peer stops. With 0 the peer
            // just falls silent and the client has to find out by its time-out.
            server->Shutdown(c.notify ? 200 : 0);
            EXPECT_FALSE(server->IsActive());
            ASSERT_TRUE(backend->WaitFor(client, c.expected, &closed));
            break;
        }
        // However the connection ended, by the time the client has the packet it must no longer
        // count as connected.
        EXPECT_FALSE(client->IsConnected(serverAddress));
    }
}

TEST_P(NetworkKitPeer, PeerStartsAgainAfterShutdown)
{
    PeerInterface* server = backend->Start(2, 2);
    PeerInterface* client = backend->Start(1);
    ASSERT_TRUE(backend->Connect(client, server));
    // The port has to be read before Shutdown, because a stopped peer reports the unassigned
    // address.
    unsigned short port = Backend::Port(server);
    server->Shutdown(0);
    EXPECT_EQ(server->NumberOfConnections(), 0);
    EXPECT_EQ(server->GetInternalID(), UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_EQ(server->Receive(), nullptr);
    // Asks for the old port again, which works only if Shutdown has really released the socket.
    SocketDescriptor samePort(port, nullptr);
    ASSERT_TRUE(server->Startup(2, 1, &samePort, 1));
    // Startup takes no incoming limit, so it is set in a call of its own, as the restarted server
    // has to accept a client below.
    server->SetMaximumIncomingConnections(2);
    EXPECT_EQ(Backend::Port(server), port);
    // The first client has one slot and was told nothing of the silent shutdown, so it may still
    // hold the old connection. A new client avoids depending on that.
    PeerInterface* second = backend->Start(1);
    EXPECT_TRUE(backend->Connect(second, server));
}

TEST_P(NetworkKitPeer, AttemptWithoutAnswerFails)
{
    // Starting a peer and stopping it again yields a port on which nobody answers any more.
    PeerInterface* gone = backend->Start(1);
    unsigned short port = Backend::Port(gone);
    gone->Shutdown(0);
    PeerInterface* client = backend->Start(1);
    // Connect succeeds even though nobody is there; the failure arrives later as a packet that
    // carries the address tried.
    ASSERT_TRUE(client->Connect("127.0.0.1", port, nullptr, 0, 0, 2, 100));
    Received failed;
    ASSERT_TRUE(backend->WaitFor(client, ID_CONNECTION_ATTEMPT_FAILED, &failed));
    EXPECT_EQ(failed.from.port, port);
    // The failed attempt must give back the client's only slot, or the next Connect would be
    // refused.
    EXPECT_EQ(client->NumberOfConnections(), 0);
    // A second attempt to the same address may start again.
    EXPECT_TRUE(client->Connect("127.0.0.1", port, nullptr, 0, 0, 1, 50));
}

TEST_P(NetworkKitPeer, ConnectRefusesWhatCannotBeQueued)
{
    // Created but never started, so it has no socket to connect from.
    PeerInterface* idle = backend->Create();
    EXPECT_FALSE(idle->Connect("127.0.0.1", 1, nullptr, 0));
    PeerInterface* server = backend->Start(2, 2);
    PeerInterface* client = backend->Start(1);
    // The .invalid domain is reserved for names that do not resolve. This refusal must not use up
    // the client's single slot, since the next Connect needs it.
    EXPECT_FALSE(client->Connect("no such host.invalid", 1, nullptr, 0));
    ASSERT_TRUE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0));
    // Already trying that address, and no free slot for another.
    EXPECT_FALSE(client->Connect("127.0.0.1", Backend::Port(server), nullptr, 0));
    // An attempt in progress already occupies the slot, although no connection exists yet. Port +
    // 1 serves just as a different address.
    EXPECT_FALSE(client->Connect("127.0.0.1", Backend::Port(server) + 1, nullptr, 0));
    // A peer that is already running refuses a second Startup.
    EXPECT_FALSE(client->Startup(1, 1, nullptr, 0));
}

TEST_P(NetworkKitPeer, UnconnectedPingIsAnsweredWithTheEchoedTime)
{
    // A limit of zero incoming connections does not stop the server from answering a plain ping,
    // but it matters for the second ping below.
    PeerInterface* server = backend->Start(2, 0);
    PeerInterface* client = backend->Start(1);
    TimeMs before = client->GetTime();
    ASSERT_TRUE(client->Ping("127.0.0.1", Backend::Port(server), false));
    Received pong;
    ASSERT_TRUE(backend->WaitFor(client, ID_PONG, &pong));
    EXPECT_EQ(pong.from.port, Backend::Port(server));
    // One ID byte and the eight bytes of the echoed time.
    ASSERT_EQ(pong.bytes.size(), 9u);
    BitStream echo(pong.bytes.data() + 1, 8);
    uint64_t sentAt = 0;
    ASSERT_TRUE(echo.Read(sentAt));
    // The time comes from the client's own clock and is only echoed, so it must lie between the
    // moment before the ping and now, whatever the server's clock says.
    EXPECT_GE(sentAt, before);
    EXPECT_LE(sentAt, client->GetTime());
    EXPECT_EQ(client->NumberOfConnections(), 0);

    // Asked to answer only while accepting connections, a peer that accepts none stays silent.
    ASSERT_TRUE(client->Ping("127.0.0.1", Backend::Port(server), true));
    // Silence can only be shown by waiting, so 50 steps are drained and none of the packets may be
    // a pong.
    for (const Received& received : backend->Drain(client, 50))
        EXPECT_NE(received.id, ID_PONG);
}

// Channel 0 delivers everything in order; channel 1 never hands out an older packet after a newer.
TEST_P(NetworkKitPeer, ReliableChannelKeepsOrderAndSequencedNeverGoesBack)
{
    PeerInterface* server = backend->Start(2, 2);
    PeerInterface* client = backend->Start(1);
    Received atServer;
    ASSERT_TRUE(backend->Connect(client, server, &atServer));
    SystemAddress serverAddress;
    unsigned short count = 1;
    ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));
    const uint32_t kMessages = 200;
    for (uint32_t i = 0; i < kMessages; ++i)
    {
        // The two kinds are sent alternately on the same channel, so neither may hold up or
        // renumber the other.
        for (PacketReliability reliability : {RELIABLE_ORDERED, UNRELIABLE_SEQUENCED})
        {
            BitStream message;
            // The ID byte tells the kinds apart at the server: 200 is reliable, 201 sequenced.
            message.Write(uint8_t(reliability == RELIABLE_ORDERED ? 200 : 201));
            message.Write(i);
            ASSERT_TRUE(client->Send(&message, HIGH_PRIORITY, reliability, 0, serverAddress, false));
        }
    }
    std::vector<uint32_t> reliable;
    std::vector<uint32_t> sequenced;
    // Ends as soon as all reliable messages are in. Sequenced ones may be lost, so waiting for a
    // certain number of them could run through every step.
    for (int step = 0; step < backend->MaxSteps() && reliable.size() < kMessages; ++step)
    {
        for (const Received& received : backend->Drain(server, 1))
        {
            BitStream stream(received.bytes.data(), unsigned(received.bytes.size()));
            uint8_t id = 0;
            uint32_t index = 0;
            ASSERT_TRUE(stream.Read(id) && stream.Read(index));
            EXPECT_EQ(received.from, atServer.from);
            (id == 200 ? reliable : sequenced).push_back(index);
        }
    }
    // Fatal on a mismatch, because the loop below indexes up to kMessages.
    ASSERT_EQ(reliable.size(), kMessages);
    for (uint32_t i = 0; i < kMessages; ++i)
        EXPECT_EQ(reliable[i], i);
    EXPECT_FALSE(sequenced.empty());
    // The strict comparison rules out duplicates as well as older packets: 4, 7, 9 passes, 4, 7, 7
    // does not.
    for (size_t i = 1; i < sequenced.size(); ++i)
        EXPECT_LT(sequenced[i - 1], sequenced[i]);
}

TEST_P(NetworkKitPeer, BroadcastSkipsTheGivenSystem)
{
    PeerInterface* server = backend->Start(4, 4);
    PeerInterface* first = backend->Start(1);
    PeerInterface* second = backend->Start(1);
    Received firstAtServer;
    ASSERT_TRUE(backend->Connect(first, server, &firstAtServer));
    ASSERT_TRUE(backend->Connect(second, server));
    const char message[] = {char(210), 'h', 'i'};
    // With the last argument true, the address names the one system to leave out; with false, it
    // names the only receiver.
    ASSERT_TRUE(server->Send(message, 3, HIGH_PRIORITY, RELIABLE_ORDERED, 0, firstAtServer.from, true));
    Received atSecond;
    // Waiting for the second client first proves that the broadcast went out, which gives the
    // silence at the first client its meaning.
    ASSERT_TRUE(backend->WaitFor(second, 210, &atSecond));
    EXPECT_EQ(atSecond.bytes, std::vector<unsigned char>(message, message + 3));
    for (const Received& received : backend->Drain(first, 20))
        EXPECT_NE(received.id, 210);
    // Nothing goes to a system that is not connected.
    EXPECT_FALSE(server->Send(message, 3, HIGH_PRIORITY, RELIABLE_ORDERED, 0, SystemAddress(0x0100007F, 1), false));
    // The address is connected here, so the refusal comes from the empty message alone.
    EXPECT_FALSE(server->Send(message, 0, HIGH_PRIORITY, RELIABLE_ORDERED, 0, firstAtServer.from, false));
}

TEST_P(NetworkKitPeer, RemoteProcedureCallRunsWithItsParametersSenderAndName)
{
    PeerInterface* server = backend->Start(2, 2);
    PeerInterface* client = backend->Start(1);
    Received atServer;
    ASSERT_TRUE(backend->Connect(client, server, &atServer));
    SystemAddress serverAddress;
    unsigned short count = 1;
    ASSERT_TRUE(client->GetConnectionList(&serverAddress, &count));

    // Holds copies of what the handler was given, so the checks can run after the call has
    // returned.
    struct Call
    {
        std::string name;
        std::vector<unsigned char> input;
        BitSize bits = 0;
        SystemAddress sender;
        TimeMs timestamp = 0;
    };
    std::vector<Call> calls;
    // The handler runs while Drain works on the server, and it holds calls by reference, so the
    // server must not be run after this test body has ended.
    server->RegisterAsRemoteProcedureCall("__Echo", [&calls](RPCParameters* parameters) {
        Call call;
        call.name = parameters->functionName;
        call.bits = parameters->numberOfBitsOfData;
        // Bits are rounded up to whole bytes: 13 bits give (13 + 7) / 8 = 2. A call without
        // parameters may come with a null input, which leaves the vector empty.
        if (parameters->input != nullptr)
            call.input.assign(parameters->input, parameters->input + (call.bits + 7) / 8);
        call.sender = parameters->sender;
        call.timestamp = parameters->remoteTimestamp;
        calls.push_back(call);
    });
    BitStream parameters;
    // 0x1ABC is 6844, which needs exactly 13 bits. A length that is no multiple of 8 shows that
    // the count travels in bits, not bytes.
    parameters.WriteLowBits(0x1ABC, 13);
    TimeMs stamp = client->GetTime();
    ASSERT_TRUE(client->RPC("__Echo", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, &stamp,
                            UNASSIGNED_NETWORK_ID, nullptr));
    BitStream empty;
    // No time stamp and no data this time: the handler must still run, and see 0 for both.
    ASSERT_TRUE(client->RPC("__Echo", &empty, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr,
                            UNASSIGNED_NETWORK_ID, nullptr));
    // Waits for the handler's runs and not for a packet ID, giving up after MaxSteps.
    for (int step = 0; step < backend->MaxSteps() && calls.size() < 2; ++step)
        backend->Drain(server, 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "__Echo");
    EXPECT_EQ(calls[0].sender, atServer.from);
    ASSERT_EQ(calls[0].bits, 13u);
    BitStream back;
    back.SetData(calls[0].input.data(), calls[0].bits);
    uint32_t value = 0;
    ASSERT_TRUE(back.ReadLowBits(value, 13));
    EXPECT_EQ(value, 0x1ABCu);
    // Same clock on both ends here, so the stamp comes back within the measured offset error.
    EXPECT_NEAR(double(calls[0].timestamp), double(stamp), 50.0);
    EXPECT_EQ(calls[1].bits, 0u);
    EXPECT_EQ(calls[1].timestamp, 0u);
}

// The generator puts the transport's name into the test name, so a failure ends in /Memory or /Udp
// and not in an index. gtest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, NetworkKitPeer, testing::Values("Memory", "Udp"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
