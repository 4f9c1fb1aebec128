/*
 * Drives a KitPeer through a scripted transport, without sockets or a real clock. The fixture
 * hands link events, frames and raw datagrams to the peer's sink, and the transport records what
 * the peer sends back, which links it drops and with what notice. An incoming link must come up,
 * send a hello, be accepted and then send a ready frame before the peer reports a connection.
 * Results are read from three places: the recorded frames, the packets queued for the caller and
 * the collected log lines. Timeouts and line limits are tested by moving the transport's clock by
 * hand.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/KitPeer.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/RefusalLog.h"

using namespace NetKit;

namespace
{

// Global because the log handler is a plain function pointer and has no place for a context.
std::vector<std::string> g_KitLog;
void CollectKitLog(const char* text)
{
    g_KitLog.push_back(text);
}

// A transport that records what the peer sends and lets the test play the remote ends.
class ScriptedTransport final : public Transport
{
public:
    // Keeping the sink is what lets a test act as the network: it calls the sink directly, and the
    // peer handles the event before the call returns.
    bool Open(TransportSink* newSink, uint16_t port, const char*, unsigned, int) override
    {
        sink = newSink;
        return true;
    }
    void Close(unsigned) override { sink = nullptr; }
    SystemAddress LocalAddress() const override { return SystemAddress(0x0100007F, 7000); }
    // Outgoing links are numbered from 100, apart from the small numbers the tests pick for
    // incoming ones.
    LinkId Connect(const SystemAddress&, TimeMs, TimeMs) override { return nextLink++; }
    // The bytes are copied, so a test can inspect a frame after the peer's buffer has gone.
    // Success is reported whatever the link, so a send failure is not simulated.
    bool Send(LinkId link, const unsigned char* data, size_t length, bool, bool) override
    {
        sent[link].emplace_back(data, data + length);
        return true;
    }
    // An entry for a link shows that the peer dropped it; the value holds whether the remote end
    // was to be told.
    void Disconnect(LinkId link, bool notify) override { disconnected[link] = notify; }
    void SendRaw(const SystemAddress&, const unsigned char* data, size_t length) override
    {
        raw.emplace_back(data, data + length);
    }
    // Time stands still until a test changes now, which makes the limits below exact to the
    // millisecond.
    TimeMs Now() const override { return now; }

    TransportSink* sink = nullptr;
    LinkId nextLink = 100;
    TimeMs now = 5000;
    std::map<LinkId, std::vector<std::vector<unsigned char>>> sent;
    std::map<LinkId, bool> disconnected;
    std::vector<std::vector<unsigned char>> raw;
};

class NetworkKitHandshake : public testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<ScriptedTransport>();
        // Taken before ownership moves into the peer. The pointer is good for as long as kitPeer
        // lives.
        transport = owned.get();
        kitPeer = std::make_unique<KitPeer>(std::move(owned), 42);
        peer = kitPeer.get();
        ASSERT_TRUE(peer->Startup(8, 1, nullptr, 0));
        peer->SetMaximumIncomingConnections(4);
        peer->SetIncomingPassword("pw", 2);
        // Cleared before the handler is installed, so a test counts its own lines and not those of
        // an earlier test.
        g_KitLog.clear();
        SetKitLogHandler(CollectKitLog);
    }
    // Runs before the fixture's members are destroyed, so lines logged while the peer shuts down
    // are not collected.
    void TearDown() override { SetKitLogHandler(nullptr); }
    // Builds a hello: frame type 1, version, GUID, a 64-bit time, a length byte and the password.
    // The delta falsifies just the length byte: "pw" with 200 announces 202 characters and carries
    // two.
    static std::vector<unsigned char> Hello(uint8_t version, uint64_t guid, const std::string& password,
                                            int passwordLengthDelta = 0)
    {
        BitStream hello;
        hello.Write(uint8_t(1));
        hello.Write(version);
        hello.Write(guid);
        hello.Write(uint64_t(4000));
        hello.Write(uint8_t(password.size() + passwordLengthDelta));
        hello.Write(password.data(), unsigned(password.size()));
        return std::vector<unsigned char>(hello.GetData(), hello.GetData() + hello.GetNumberOfBytesUsed());
    }
    void Data(LinkId link, const std::vector<unsigned char>& frame)
    {
        transport->sink->OnLinkData(link, frame.data(), frame.size());
    }
    // Brings an incoming link from address through the whole handshake; the remote clock reads
    // clientTime when it confirms.
    void ConnectIncoming(LinkId link, const SystemAddress& address, uint64_t clientTime = 4001)
    {
        transport->sink->OnLinkUp(link, address, true);
        // The GUID depends on the link, 901 for link 1, so connections made by this helper do not
        // share one.
        Data(link, Hello(KitPeer::kProtocolVersion, 900 + link, "pw"));
        // Expects the accept to be the first frame on this link, so a test must pass a link number
        // it has not used before.
        ASSERT_EQ(transport->sent[link].size(), 1u);
        ASSERT_EQ(transport->sent[link][0][0], 2);  // accept
        BitStream ready;
        ready.Write(uint8_t(4));
        // The ready frame returns this peer's own time, followed by the remote clock; together
        // with the type byte it is 17 bytes long.
        ready.Write(uint64_t(transport->now));
        ready.Write(clientTime);
        Data(link, std::vector<unsigned char>(ready.GetData(), ready.GetData() + ready.GetNumberOfBytesUsed()));
    }
    // Empties the queue and gives each packet back to the peer, so a later call shows just what
    // has arrived since. An empty packet is listed as 0.
    std::vector<uint8_t> QueuedIDs()
    {
        std::vector<uint8_t> ids;
        while (Packet* packet = peer->Receive())
        {
            ids.push_back(packet->length > 0 ? packet->data[0] : 0);
            peer->DeallocatePacket(packet);
        }
        return ids;
    }

    ScriptedTransport* transport = nullptr;
    std::unique_ptr<KitPeer> kitPeer;
    PeerInterface* peer = nullptr;
    const SystemAddress remote{0x0200000A, 6000};
};

// Hostile or broken first frames are refused or dropped; nothing reaches the caller.
TEST_F(NetworkKitHandshake, BrokenHellosAreRefusedWithoutAConnection)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> frame;
        // An int, because -1 has to stay apart from the message IDs, which fit in a byte.
        int refusal;  // -1: no refusal
        bool logged;
    };
    // "pw!" begins with the right password and is still refused, so the length counts in the
    // comparison. The frame without a GUID has two bytes where eight are needed. Frames that
    // belong to another stage or to the other side get no answer, and of those without an answer
    // the unknown type alone is logged.
    const Case cases[] = {
        {"other protocol version", Hello(KitPeer::kProtocolVersion + 1, 7, "pw"), ID_CONNECTION_ATTEMPT_FAILED, true},
        {"password longer than the frame", Hello(KitPeer::kProtocolVersion, 7, "pw", 200), ID_CONNECTION_ATTEMPT_FAILED,
         true},
        {"no GUID", {1, KitPeer::kProtocolVersion, 0, 0}, ID_CONNECTION_ATTEMPT_FAILED, true},
        {"wrong password", Hello(KitPeer::kProtocolVersion, 7, "pW"), ID_INVALID_PASSWORD, false},
        {"password with a longer tail", Hello(KitPeer::kProtocolVersion, 7, "pw!"), ID_INVALID_PASSWORD, false},
        {"data before the handshake", {0, 127, 1, 2}, -1, false},
        {"acceptance sent to a server", {2, 0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
        {"ready before any hello", {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, false},
        {"unknown frame", {99}, -1, true},
        {"refusal sent to a server", {3, ID_CONNECTION_BANNED}, -1, false},
    };
    // Each case has its own link number because sent frames are kept by link; the address stays
    // the same throughout.
    LinkId link = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_KitLog.clear();
        transport->sink->OnLinkUp(link, remote, true);
        Data(link, c.frame);
        if (c.refusal >= 0)
        {
            ASSERT_EQ(transport->sent[link].size(), 1u);
            // A refusal is two bytes: frame type 3 and the message ID giving the reason.
            EXPECT_EQ(transport->sent[link][0], (std::vector<unsigned char>{3, uint8_t(c.refusal)}));
            EXPECT_TRUE(transport->disconnected.count(link));
        }
        else
        {
            EXPECT_TRUE(transport->sent[link].empty());
            // With no refusal the peer has not closed the link, so the test takes it down before
            // the next case uses the same address.
            transport->sink->OnLinkDown(link, false);
        }
        EXPECT_TRUE(QueuedIDs().empty());
        EXPECT_EQ(peer->NumberOfConnections(), 0);
        ASSERT_EQ(g_KitLog.size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_NE(g_KitLog[0].find(remote.ToString()), std::string::npos) << g_KitLog[0];
        }
        ++link;
    }
}

// A new attempt from an address whose connection still stands: the stale one is lost, the new one
// refused so that its next attempt starts clean.
TEST_F(NetworkKitHandshake, ReconnectFromAStillConnectedAddressIsRefusedAndDropsTheStaleOne)
{
    ConnectIncoming(1, remote);
    EXPECT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_NEW_INCOMING_CONNECTION}));
    transport->sink->OnLinkUp(2, remote, true);
    // This hello carries GUID 77 while the standing connection used 901, so the stale one is found
    // by its address.
    Data(2, Hello(KitPeer::kProtocolVersion, 77, "pw"));
    EXPECT_EQ(transport->sent[2].back(), (std::vector<unsigned char>{3, ID_ALREADY_CONNECTED}));
    EXPECT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_CONNECTION_LOST}));
    EXPECT_FALSE(transport->disconnected[1]);
    EXPECT_EQ(peer->NumberOfConnections(), 0);
    // With the stale connection gone the address is free, and the same handshake now goes through.
    ConnectIncoming(3, remote);
    EXPECT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_NEW_INCOMING_CONNECTION}));
}

// Clock values from a remote system are not trusted: offsets and rewritten stamps stay in range.
TEST_F(NetworkKitHandshake, HostileClockValuesKeepTimeStampsInRange)
{
    const uint64_t kMax = UINT64_MAX;
    const uint64_t kHalf = uint64_t(1) << 63;
    struct Case
    {
        uint64_t clientTime;  // at the handshake, when this peer's clock reads 5000
        uint64_t stamp;
        uint64_t expected;
    };
    // The offset is 5000 minus the client's time, and the sum is held between 0 and the 64-bit
    // maximum. Client time 6000 gives -1000: stamp 1234 becomes 234 and stamp 10 stops at 0. With
    // client time 0, a stamp of kMax stays at kMax instead of wrapping. For a client time of kMax
    // the offset itself stops at -INT64_MAX.
    const Case cases[] = {
        {5000, 1234, 1234},
        {6000, 1234, 234},
        {6000, 10, 0},
        {kMax, kMax, kMax - uint64_t(INT64_MAX)},
        {kMax, 0, 0},
        {kHalf, kHalf - 1, 4999},
        {0, kMax, kMax},
        {0, kHalf + 7, kHalf + 7 + 5000},
    };
    LinkId link = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clientTime);
        // A new port for each case gives it an address of its own.
        SystemAddress address(remote.binaryAddress, uint16_t(6000 + link));
        ConnectIncoming(link, address, c.clientTime);
        ASSERT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_NEW_INCOMING_CONNECTION}));
        BitStream data;
        // Frame type 0 carries data. The packet handed to the caller starts after this byte, so
        // the stamp is read right behind its message ID.
        data.Write(uint8_t(0));
        data.Write(uint8_t(ID_TIMESTAMP));
        data.Write(c.stamp);
        data.Write(uint8_t(ID_STATE_UPDATE));
        Data(link, std::vector<unsigned char>(data.GetData(), data.GetData() + data.GetNumberOfBytesUsed()));
        Packet* packet = peer->Receive();
        ASSERT_NE(packet, nullptr);
        BitStream read(packet->data, packet->length);
        uint8_t id = 0;
        uint64_t local = 0;
        ASSERT_TRUE(read.Read(id) && read.Read(local));
        EXPECT_EQ(local, c.expected);
        peer->DeallocatePacket(packet);
        // Eight cases run against a limit of four incoming connections, so each one is ended
        // before the next begins.
        transport->sink->OnLinkDown(link, true);
        ASSERT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_DISCONNECTION_NOTIFICATION}));
        ++link;
    }
}

TEST_F(NetworkKitHandshake, IncomingLinksThatNeverFinishAreDropped)
{
    transport->sink->OnLinkUp(1, remote, true);
    // The limit itself is still in time; the link is dropped one millisecond later.
    transport->now += KitPeer::kHandshakeTimeout;
    transport->sink->OnTick();
    EXPECT_TRUE(transport->disconnected.empty());
    transport->now += 1;
    transport->sink->OnTick();
    EXPECT_EQ(transport->disconnected.count(1), 1u);
    // A hello that arrives after the drop gets no reply, so a late frame cannot revive the link.
    Data(1, Hello(KitPeer::kProtocolVersion, 7, "pw"));
    EXPECT_TRUE(transport->sent[1].empty());
}

TEST_F(NetworkKitHandshake, StrayDatagramsAreDropped)
{
    // The first datagram is empty, so a length of zero has to be handled before any byte is looked
    // at.
    const std::vector<std::vector<unsigned char>> datagrams = {
        {},
        {'K', 'v', 'N', 'p'},
        {'K', 'v', 'N', 'o', 1, 2, 3},
        {'K', 'v', 'N', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& datagram : datagrams)
        transport->sink->OnRawDatagram(remote, datagram.data(), datagram.size());
    EXPECT_TRUE(transport->raw.empty());
    EXPECT_TRUE(QueuedIDs().empty());
}

// A flood of datagrams the kit does not know gives a few lines a second per sender: those no
// plug-in takes when they are received as well as those that are not the kit's at all.
TEST_F(NetworkKitHandshake, UnknownDatagramsAreLoggedAFewASecondPerSender)
{
    const std::vector<unsigned char> foreign = {1, 2, 3, 4}, unknownKit = {'K', 'v', 'N', 'x', 0};
    const SystemAddress other(0x0300000A, 6001);
    // Counts the dropped-datagram lines that name this sender, port included.
    auto linesFrom = [](const SystemAddress& sender) {
        int lines = 0;
        for (const std::string& line : g_KitLog)
            lines += line.find("Network kit: dropped an unknown datagram") != std::string::npos &&
                     line.find("from " + sender.ToString()) != std::string::npos;
        return lines;
    };
    // Forty datagrams of two kinds share a single allowance; were the kinds counted apart, the
    // sender would get twice the lines.
    for (int i = 0; i < 20; ++i)
    {
        transport->sink->OnRawDatagram(remote, foreign.data(), foreign.size());
        transport->sink->OnRawDatagram(remote, unknownKit.data(), unknownKit.size());
    }
    // Another address is still logged while the first has used up its lines.
    transport->sink->OnRawDatagram(other, unknownKit.data(), unknownKit.size());
    EXPECT_TRUE(QueuedIDs().empty());
    EXPECT_EQ(linesFrom(remote), RefusalLog::kLinesPerSecond);
    EXPECT_EQ(linesFrom(other), 1);
    transport->now += 1000;
    transport->sink->OnRawDatagram(remote, foreign.data(), foreign.size());
    EXPECT_EQ(linesFrom(remote), RefusalLog::kLinesPerSecond + 1);
}

// Counts lines that contain the text, however often it occurs within one.
int CountLines(const std::string& text)
{
    int lines = 0;
    for (const std::string& line : g_KitLog)
        lines += line.find(text) != std::string::npos;
    return lines;
}

// Anyone may send from every port of an address: the lines are counted per address.
TEST_F(NetworkKitHandshake, UnknownDatagramsFromEveryPortOfAnAddressShareItsLines)
{
    const std::vector<unsigned char> foreign = {1, 2, 3, 4};
    for (int port = 1; port <= 2000; ++port)
        transport->sink->OnRawDatagram(SystemAddress(remote.binaryAddress, uint16_t(port)), foreign.data(),
                                       foreign.size());
    // The port is left out of the address, and the colon after it keeps a longer address with the
    // same beginning from matching.
    const std::string from = "Network kit: dropped an unknown datagram of 4 bytes from " + remote.ToString(false) + ":";
    EXPECT_EQ(CountLines(from), RefusalLog::kLinesPerSecond);
    // The notice that logging pauses comes once, not for each of the datagrams that follow.
    EXPECT_EQ(CountLines("further unknown datagrams from this address are not logged for a second"), 1);
    // They are not what the cap of all senders left out.
    transport->now += 1000;
    transport->sink->OnTick();
    EXPECT_EQ(CountLines("left out"), 0);
    transport->sink->OnRawDatagram(SystemAddress(remote.binaryAddress, 2001), foreign.data(), foreign.size());
    EXPECT_EQ(CountLines(from), RefusalLog::kLinesPerSecond + 1);
}

// Many addresses together get a few dozen lines a second, and then one line of how many were left
// out once the second is over.
TEST_F(NetworkKitHandshake, UnknownDatagramsOfManyAddressesAreCappedInAllWithALineOfWhatWasLeftOut)
{
    const std::vector<unsigned char> foreign = {1, 2, 3, 4};
    const std::string dropped = "Network kit: dropped an unknown datagram";
    const std::string leftOut = "Network kit: left out ";
    // The first address has its own lines and more; each other address sends one datagram.
    for (int i = 0; i < 10; ++i)
        transport->sink->OnRawDatagram(remote, foreign.data(), foreign.size());
    // Spreads the numbers over the last two parts of the address: 257 becomes 10.1.1.1.
    auto addressOf = [](int i) {
        SystemAddress address;
        address.SetBinaryAddress(("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)).c_str());
        address.port = 6000;
        return address;
    };
    const int addresses = 2000;
    for (int i = 1; i < addresses; ++i)
        transport->sink->OnRawDatagram(addressOf(i), foreign.data(), foreign.size());
    // The first address's lines count towards the cap too, so the others share what it left.
    EXPECT_EQ(CountLines(dropped), RefusalLog::kAllLinesPerSecond);
    // Nothing is said of them while their second runs.
    transport->now += 999;
    transport->sink->OnTick();
    EXPECT_EQ(CountLines(leftOut), 0);
    // This completes the 1000 milliseconds after which the summary is due.
    transport->now += 1;
    transport->sink->OnTick();
    // A second tick at the same time must not repeat the summary, which the count of one below
    // confirms.
    transport->sink->OnTick();
    // 1999 other addresses sent one datagram each, and the cap less the first address's lines were
    // logged. The first address's own surplus is not part of the number left out.
    const int expectedLeftOut = addresses - 1 - (RefusalLog::kAllLinesPerSecond - RefusalLog::kLinesPerSecond);
    ASSERT_EQ(CountLines(leftOut), 1);
    EXPECT_EQ(CountLines(leftOut + std::to_string(expectedLeftOut) +
                         " lines about dropped unknown datagrams, past " +
                         std::to_string(RefusalLog::kAllLinesPerSecond) + " such lines a second"),
              1);
    // The next second has room again.
    transport->sink->OnRawDatagram(addressOf(addresses - 1), foreign.data(), foreign.size());
    EXPECT_EQ(CountLines(dropped), RefusalLog::kAllLinesPerSecond + 1);
    EXPECT_EQ(CountLines(leftOut), 1);
}

}  // namespace

// Tampered datagrams of a connected link are reported from its address, a few a second at most, so
// that a flood of forgeries cannot fill the queue; a link not yet connected reports nothing.
TEST_F(NetworkKitHandshake, TamperedDatagramsAreReportedAFewASecond)
{
    transport->sink->OnLinkUp(1, remote, true);
    // Link 1 is up but has sent no hello, so there is no connection to report on.
    transport->sink->OnLinkTampered(1);
    EXPECT_TRUE(QueuedIDs().empty());
    ConnectIncoming(2, SystemAddress(0x0300000A, 6001));
    EXPECT_EQ(QueuedIDs(), (std::vector<uint8_t>{ID_NEW_INCOMING_CONNECTION}));
    for (int i = 0; i < 20; ++i)
        transport->sink->OnLinkTampered(2);
    // The first report is taken by itself to check its address, which leaves one fewer than the
    // limit in the queue.
    Packet* first = peer->Receive();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->systemAddress, SystemAddress(0x0300000A, 6001));
    peer->DeallocatePacket(first);
    EXPECT_EQ(QueuedIDs(), std::vector<uint8_t>(KitPeer::kTamperReportsPerSecond - 1, ID_MODIFIED_PACKET));
    // A second later reports are let through again, and one tampered datagram gives one packet.
    transport->now += 1000;
    transport->sink->OnLinkTampered(2);
    EXPECT_EQ(QueuedIDs(), std::vector<uint8_t>{ID_MODIFIED_PACKET});
}
