// What players leave on a server stays bounded: the view ID batches of players who left go back
// once nothing uses them, and buffered calls are capped by count and bytes, for each player (its
// share of the whole buffer among the players the server admits) and for the whole buffer, where
// the calls of players who left make room once it is full; calls count only once their arguments
// were checked.

#include <algorithm>

#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
class NetworkBoundsTest : public NetworkManagerTest
{
protected:
    // A raw peer registered with the server; the batches its player-ID message gave it.
    PeerInterface* JoinRawWithBatches(std::vector<uint32_t>& batches)
    {
        PeerInterface* raw = MakeRawPeer();
        DrainRaw(raw, 3);
        SendRaw(raw, [](BitStream& message) { WriteClientInit(message); });
        for (const std::vector<uint8_t>& packet : DrainRaw(raw, 3))
        {
            BitStream stream;
            stream.SetData(packet.data(), BitSize(packet.size()) * 8);
            SetPlayerIDMessage message;
            if (!packet.empty() && packet[0] == ID_SET_PLAYER_ID && ReadSetPlayerID(stream, message))
                batches = message.batches;
        }
        return raw;
    }
    void Leave(PeerInterface* raw)
    {
        raw->CloseConnection(ServerAddress(), true, 0, LOW_PRIORITY);
        Pump(5);
    }
    // A script call of the raw peer on the view: mode, then the integer arguments.
    static void RawCall(PeerInterface* raw, const char* name, int mode, int arguments,
                        const NetworkViewID& view = NetworkViewID::Scene(1))
    {
        BitStream payload;
        WriteViewID(payload, view);
        payload.WriteLowBits(uint32_t(mode), 3);
        for (int i = 0; i < arguments; ++i)
            payload.Write(int32_t(i));
        const TimeMs now = raw->GetTime();
        raw->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false, &now,
                 UNASSIGNED_NETWORK_ID, nullptr);
    }
    static int BufferedOf(TestPeer& peer, int player)
    {
        int count = 0;
        for (const std::unique_ptr<RPCBufferEntry>& entry : peer.manager->GetRPCBuffer())
            count += entry->player == player;
        return count;
    }
};

TEST_F(NetworkBoundsTest, PlayersWhoLeftGiveTheirBatchesBack)
{
    TestPeer& server = MakeServer();
    int replies = 0;
    // Four visits that each take every batch a player may hold, then leave.
    for (int visit = 0; visit < 4; ++visit)
    {
        std::vector<uint32_t> batches;
        PeerInterface* raw = JoinRawWithBatches(batches);
        ASSERT_EQ(batches.size(), 2u);
        raw->RegisterAsRemoteProcedureCall("__RPCReceiveViewIDBatch", [&](RPCParameters*) { ++replies; });
        const BitStream empty;
        const TimeMs now = raw->GetTime();
        for (int i = 0; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer; ++i)
            raw->RPC("__RPCRequestViewIDBatch", &empty, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false,
                     &now, UNASSIGNED_NETWORK_ID, nullptr);
        for (int i = 0; i < 10; ++i)
        {
            Pump();
            while (Packet* packet = raw->Receive())
                raw->DeallocatePacket(packet);
        }
        EXPECT_EQ(server.manager->GetAllocator().CountBatchesOf(visit + 1), NetworkViewIDAllocator::kMaxBatchesPerPlayer);
        Leave(raw);
        EXPECT_TRUE(server.manager->GetPlayerTable().empty());
        EXPECT_EQ(server.manager->GetAllocator().CountBatchesOf(visit + 1), 0);
    }
    EXPECT_EQ(replies, 4 * (NetworkViewIDAllocator::kMaxBatchesPerPlayer - 2));
    // The next player gets the lowest batches again, not ones beyond all those handed out before.
    std::vector<uint32_t> batches;
    JoinRawWithBatches(batches);
    EXPECT_EQ(batches, (std::vector<uint32_t>{1, 2}));
}

TEST_F(NetworkBoundsTest, ABatchStaysTakenWhileAViewOrABufferedCallUsesIt)
{
    TestPeer& server = MakeServer();
    server.scripts.methods["Hit"] = 1;
    server.manager->RegisterScriptRPC("Hit");
    std::vector<uint32_t> batches;
    PeerInterface* raw = JoinRawWithBatches(batches);
    ASSERT_EQ(batches, (std::vector<uint32_t>{1, 2}));
    // The player's views: one in batch 1, one in batch 2 that a buffered call of the player names.
    const NetworkViewID first = NetworkViewID::Allocated(50), second = NetworkViewID::Allocated(100);
    NetworkView& firstView = MakeView(server, first);
    NetworkView& secondView = MakeView(server, second);
    RawCall(raw, "Hit", kRPCModeOthers | kRPCModeBuffered, 1, second);
    Pump(5);
    ASSERT_EQ(BufferedOf(server, 1), 1);
    Leave(raw);
    // Its objects and its buffered call stay until the game removes them, and so do their batches.
    EXPECT_EQ(server.manager->GetOwner(first), 1);
    EXPECT_EQ(server.manager->GetOwner(second), 1);
    EXPECT_EQ(BufferedOf(server, 1), 1);

    DestroyObjectImmediately(&firstView.GetGameObject());
    DestroyObjectImmediately(&secondView.GetGameObject());
    Pump();
    EXPECT_EQ(server.manager->GetOwner(first), -1);
    EXPECT_EQ(server.manager->GetOwner(second), 1); // the buffered call still names it
    server.manager->RemoveRPCs(1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    Pump();
    EXPECT_EQ(server.manager->GetOwner(second), -1);
    std::vector<uint32_t> next;
    JoinRawWithBatches(next);
    EXPECT_EQ(next, (std::vector<uint32_t>{1, 2}));
}

// A buffered call of "Hit" with 1,000 integers: its name and, in whole bytes, the view ID, mode,
// relay bit and caller (52 bits) and its arguments.
constexpr int kBigCallBytes = 3 + (52 + 32 * 1000 + 7) / 8;

TEST_F(NetworkBoundsTest, BufferedCallsOfAPlayerAreCappedByCountAndBytes)
{
    struct Case
    {
        const char* name;
        int arguments; // 32-bit integers per call
        int calls;
        int buffered;
    };
    const Case cases[] = {
        {"small calls", 1, kMaxBufferedCallsPerPlayer + 20, kMaxBufferedCallsPerPlayer},
        {"large calls", 1000, 1100, int(kMaxBufferedBytesPerPlayer / kBigCallBytes)},
    };
    for (const Case& c : cases)
    {
        TestPeer& server = MakeServer();
        server.scripts.methods["Hit"] = c.arguments;
        server.manager->RegisterScriptRPC("Hit");
        MakeView(server, NetworkViewID::Scene(1));
        PeerInterface* raw = JoinRaw();
        LogRecorder log;
        for (int i = 0; i < c.calls; ++i)
            RawCall(raw, "Hit", kRPCModeAll | kRPCModeBuffered, c.arguments);
        Pump(20);
        EXPECT_EQ(BufferedOf(server, 1), c.buffered) << c.name;
        EXPECT_EQ(server.manager->CountBufferedCallsOf(1), c.buffered) << c.name;
        EXPECT_LE(server.manager->CountBufferedBytesOf(1), kMaxBufferedBytesPerPlayer) << c.name;
        // A refused call is not run either, and the refusals are logged for the player.
        EXPECT_EQ(int(server.scripts.calls.size()), c.buffered) << c.name;
        EXPECT_GE(log.Count("Buffered RPC 'Hit' of player 1 refused"), 1) << c.name;
        EXPECT_LE(log.Count("Buffered RPC 'Hit' of player 1 refused"), RefusalLog::kLinesPerSecond) << c.name;

        // Once the player removes its calls it may buffer again.
        SendRaw(raw, [](BitStream& message) { WriteRemoveRPCs(message, 1, NetworkViewID::Unassigned(), 0xFFFFFFFFu); });
        Pump(5);
        EXPECT_EQ(server.manager->CountBufferedCallsOf(1), 0) << c.name;
        EXPECT_EQ(server.manager->CountBufferedBytesOf(1), 0u) << c.name;
        RawCall(raw, "Hit", kRPCModeAll | kRPCModeBuffered, c.arguments);
        Pump(5);
        EXPECT_EQ(BufferedOf(server, 1), 1) << c.name;
        server.manager->Disconnect(0, true);
        Pump(5);
    }
}

TEST_F(NetworkBoundsTest, EveryPlayerAServerAdmitsKeepsItsWholeShareOfTheBuffer)
{
    // Every player offers more calls than its share; the shares of as many players as the server
    // admits fit the whole buffer, so the last to join keeps as much as the first.
    struct Case
    {
        const char* name;
        int connections;
        int players; // who join
        int arguments; // 32-bit integers per call
        int share; // calls each player keeps
    };
    const Case cases[] = {
        {"4 players, small calls", 4, 4, 1, kMaxBufferedCallsPerPlayer},
        {"5 players, small calls", 5, 5, 1, kMaxBufferedCalls / 5},
        {"5 players, large calls", 5, 5, 1000, int(kMaxBufferedBytes / 5 / kBigCallBytes)},
        {"8 players, small calls", 8, 8, 1, kMaxBufferedCalls / 8},
        {"a server of 5,000 players, one joined", 5000, 1, 1, kMaxBufferedCalls / 5000},
    };
    for (const Case& c : cases)
    {
        TestPeer& server = MakeServer(c.connections);
        server.scripts.methods["Hit"] = c.arguments;
        server.manager->RegisterScriptRPC("Hit");
        MakeView(server, NetworkViewID::Scene(1));
        LogRecorder log;
        for (int player = 1; player <= c.players; ++player)
        {
            PeerInterface* raw = JoinRaw();
            for (int i = 0; i < c.share + 20; ++i)
                RawCall(raw, "Hit", kRPCModeServer | kRPCModeBuffered, c.arguments);
            Pump(20);
        }
        size_t bytes = 0;
        for (const std::unique_ptr<RPCBufferEntry>& entry : server.manager->GetRPCBuffer())
            bytes += entry->Bytes();
        EXPECT_LE(int(server.manager->GetRPCBuffer().size()), kMaxBufferedCalls) << c.name;
        EXPECT_LE(bytes, kMaxBufferedBytes) << c.name;
        for (int player = 1; player <= c.players; ++player)
        {
            EXPECT_EQ(BufferedOf(server, player), c.share) << c.name << ", player " << player;
            EXPECT_GE(log.Count(Format("Buffered RPC 'Hit' of player %d refused: the player's buffered calls would "
                                       "exceed %d calls or ",
                                       player, c.arguments == 1 ? c.share : kMaxBufferedCalls / c.connections)),
                      1)
                << c.name << ", player " << player;
        }
        EXPECT_EQ(log.Count("refused: the buffer holds"), 0) << c.name;
        server.manager->Disconnect(0, true);
        Pump(5);
    }
}

TEST_F(NetworkBoundsTest, PlayersWhoComeAndGoCannotGrowTheBufferPastItsCap)
{
    struct Case
    {
        const char* name;
        int arguments; // 32-bit integers per call
        int callsPerVisit;
        int buffered; // the whole buffer's cap in calls of that size
    };
    // A player who stays buffers a few calls; then each visit fills a player's share of the buffer
    // and leaves, and the calls of players who left stay until the buffer is full. Five visits offer
    // more than the whole buffer takes, by count or by bytes: the calls of the oldest visits make room.
    const Case cases[] = {
        {"small calls", 1, kMaxBufferedCallsPerPlayer, kMaxBufferedCalls},
        {"large calls", 1000, int(kMaxBufferedBytesPerPlayer / kBigCallBytes), int(kMaxBufferedBytes / kBigCallBytes)},
    };
    constexpr int kStayerCalls = 10;
    constexpr int kVisits = 5;
    for (const Case& c : cases)
    {
        TestPeer& server = MakeServer();
        server.scripts.methods["Hit"] = c.arguments;
        server.manager->RegisterScriptRPC("Hit");
        MakeView(server, NetworkViewID::Scene(1));
        PeerInterface* stayer = JoinRaw();
        for (int i = 0; i < kStayerCalls; ++i)
            RawCall(stayer, "Hit", kRPCModeServer | kRPCModeBuffered, c.arguments);
        Pump(5);
        LogRecorder log;
        for (int visit = 0; visit < kVisits; ++visit)
        {
            PeerInterface* raw = JoinRaw();
            for (int i = 0; i < c.callsPerVisit; ++i)
                RawCall(raw, "Hit", kRPCModeServer | kRPCModeBuffered, c.arguments);
            Pump(20);
            Leave(raw);
        }
        size_t bytes = 0;
        for (const std::unique_ptr<RPCBufferEntry>& entry : server.manager->GetRPCBuffer())
            bytes += entry->Bytes();
        EXPECT_EQ(int(server.manager->GetRPCBuffer().size()), c.buffered) << c.name;
        EXPECT_LE(bytes, kMaxBufferedBytes) << c.name;
        EXPECT_EQ(log.Count("refused"), 0) << c.name;
        // The player who stays keeps its calls and every visit its whole share, but for the calls
        // of the oldest visits that made room, in the order they were buffered.
        EXPECT_EQ(BufferedOf(server, 1), kStayerCalls) << c.name;
        int evicted = kStayerCalls + kVisits * c.callsPerVisit - c.buffered;
        for (int visit = 0; visit < kVisits; ++visit)
        {
            const int lost = std::min(evicted, c.callsPerVisit);
            evicted -= lost;
            EXPECT_EQ(BufferedOf(server, 2 + visit), c.callsPerVisit - lost) << c.name << ", visit " << visit;
            EXPECT_EQ(server.manager->CountBufferedCallsOf(2 + visit), c.callsPerVisit - lost) << c.name;
        }
        EXPECT_TRUE(std::is_sorted(server.manager->GetRPCBuffer().begin(), server.manager->GetRPCBuffer().end(),
                                   [](const auto& a, const auto& b) { return a->player < b->player; }))
            << c.name;

        // The server's own calls are always taken, and take no player's room.
        BitStream own;
        for (int i = 0; i < c.arguments; ++i)
            own.Write(int32_t(i));
        BitStream call;
        WriteViewID(call, NetworkViewID::Scene(1));
        call.WriteLowBits(uint32_t(kRPCModeOthers | kRPCModeBuffered), 3);
        call.Write(own, own.GetNumberOfBitsUsed());
        server.manager->SendRPC("Hit", kRPCModeOthers | kRPCModeBuffered, call, NetworkViewID::Scene(1), 0);
        EXPECT_EQ(int(server.manager->GetRPCBuffer().size()), c.buffered + 1) << c.name;
        EXPECT_EQ(server.manager->GetRPCBuffer().back()->player, 0) << c.name;
        RawCall(stayer, "Hit", kRPCModeServer | kRPCModeBuffered, c.arguments);
        Pump(5);
        EXPECT_EQ(BufferedOf(server, 1), kStayerCalls + 1) << c.name;
        EXPECT_EQ(int(server.manager->GetRPCBuffer().size()), c.buffered + 1) << c.name;
        EXPECT_EQ(log.Count("refused"), 0) << c.name;
        server.manager->Disconnect(0, true);
        Pump(5);
    }
}

TEST_F(NetworkBoundsTest, ABufferFullOfConnectedPlayersCallsRefusesNamingThePlayerRefused)
{
    // Four players fill the buffer; then the server admits eight, whose shares are smaller, but the
    // four keep their calls. A fifth player finds the buffer full until one of the four leaves.
    TestPeer& server = MakeServer(4);
    server.scripts.methods["Hit"] = 1;
    server.manager->RegisterScriptRPC("Hit");
    MakeView(server, NetworkViewID::Scene(1));
    std::vector<PeerInterface*> players;
    for (int player = 1; player <= 4; ++player)
    {
        players.push_back(JoinRaw());
        for (int i = 0; i < kMaxBufferedCallsPerPlayer; ++i)
            RawCall(players.back(), "Hit", kRPCModeServer | kRPCModeBuffered, 1);
        Pump(20);
    }
    ASSERT_EQ(int(server.manager->GetRPCBuffer().size()), kMaxBufferedCalls);
    server.manager->SetMaxConnections(8);
    PeerInterface* fifth = JoinRaw();
    const std::string fifthAddress = server.manager->GetPlayerTable().back().playerAddress.ToString();
    LogRecorder log;
    RawCall(fifth, "Hit", kRPCModeServer | kRPCModeBuffered, 1);
    Pump(5);
    EXPECT_EQ(BufferedOf(server, 5), 0);
    EXPECT_EQ(log.Count("Buffered RPC 'Hit' of player 5 refused: the buffer holds 16384 calls"), 1);
    EXPECT_EQ(log.Count("(from player 5 at " + fifthAddress + ")"), 1);
    // The calls of a player who left make room.
    Leave(players[0]);
    RawCall(fifth, "Hit", kRPCModeServer | kRPCModeBuffered, 1);
    Pump(5);
    EXPECT_EQ(BufferedOf(server, 5), 1);
    EXPECT_EQ(BufferedOf(server, 1), kMaxBufferedCallsPerPlayer - 1);
    EXPECT_EQ(int(server.manager->GetRPCBuffer().size()), kMaxBufferedCalls);
}

TEST_F(NetworkBoundsTest, ACallIsRelayedOrBufferedOnlyOnceItsArgumentsRead)
{
    // A call whose arguments do not read is refused; one that no script of the server's object
    // declares goes on to the others and into the buffer (the watcher has no such script either).
    struct Case
    {
        const char* name;
        const char* method;
        int arguments;
        bool taken, runs;
    };
    const Case cases[] = {
        {"arguments missing", "Hit", 1, false, false},
        {"a method no script of the object declares", "Miss", 2, true, false},
        {"arguments that match", "Hit", 2, true, true},
    };
    TestPeer& server = MakeServer();
    TestPeer& watcher = MakeClient();
    for (TestPeer* peer : {&server, &watcher})
    {
        peer->scripts.methods["Hit"] = 2;
        peer->manager->RegisterScriptRPC("Hit");
        peer->manager->RegisterScriptRPC("Miss");
        MakeView(*peer, NetworkViewID::Scene(1));
    }
    PeerInterface* raw = JoinRaw();
    for (const Case& c : cases)
    {
        LogRecorder log;
        server.scripts.calls.clear();
        watcher.scripts.calls.clear();
        RawCall(raw, c.method, kRPCModeOthers | kRPCModeBuffered, c.arguments);
        Pump(5);
        EXPECT_EQ(BufferedOf(server, 2), c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(server.manager->CountBufferedCallsOf(2), c.taken ? 1 : 0) << c.name;
        EXPECT_EQ(watcher.scripts.calls.size(), c.runs ? 1u : 0u) << c.name;
        EXPECT_EQ(server.scripts.calls.size(), c.runs ? 1u : 0u) << c.name;
        EXPECT_EQ(log.Count("declares it with other arguments than it carries (from player 2"), c.taken ? 0 : 1) << c.name;
        server.manager->RemoveRPCs(-1, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
    }
}
} // namespace
