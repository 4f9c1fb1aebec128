// The built player as the secure server of a game that a hostile client attacks: the server and an
// honest watcher run as batch-mode players (NetworkGuardGame.cs of the test assembly), the hostile
// client is a kit peer of this process (HostileNetworkClient.h). While the watcher and the hostile
// client join, a flood of client keys from 200 source ports (KeyFlood) gets nothing but cookies
// and keeps no one out. The hostile client forges ownership, destruction,
// instantiation, senders and buffer removals, instantiates with a view ID in use and with a
// negative count, floods the buffer and sends malformed packets. Afterwards the server's and the
// watcher's objects and the calls the server buffered for a late joiner are those the honest
// players made, the server's memory grew by little more than one player's share of the buffer and
// its log by a few lines a second. Then players come and go, each buffering its whole share: a late
// joiner is sent no more than the whole buffer holds. A server full of players who each offer more
// than their share still takes the calls of the last one to join.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Mono/Player/HostileNetworkClient.h"
#include "Tests/Mono/Player/NetworkPeerGame.h"
#include "Tests/Network/ExchangeHold.h"
#include "Tests/Network/KeyFlood.h"

#if defined(__has_feature)
#define KORVU_GUARD_ASAN __has_feature(address_sanitizer)
#else
#define KORVU_GUARD_ASAN 0
#endif

namespace
{
// Generous for a sanitizer build on a busy machine; nothing waits this long when things go right.
constexpr double kGuardWaitSeconds = 120;
// The flood: buffered calls of this many bytes, eight times one player's share of the buffer.
constexpr int kFloodCalls = 8000;
constexpr int kFloodBytes = 4000;
constexpr int kFloodRound = 500;
// The server admits this many players (NetworkGuardGame.cs), so that each keeps this share of the
// buffer.
constexpr int kServerConnections = 8;
constexpr int kShare = std::min(kMaxBufferedCallsPerPlayer, kMaxBufferedCalls / kServerConnections);
// The visits of players who each buffer their whole share and leave: more than the buffer takes.
constexpr int kVisits = kMaxBufferedCalls / kShare + 1;

EngineGUID BallGUID()
{
    EngineGUID guid;
    guid.data[0] = 0xBA11;
    guid.data[3] = 0x5EED;
    return guid;
}

void StartGuardPeer(NetworkPeerGame& peer, const char* role, int port)
{
    GameFolderOptions options;
    options.productName = "Network Guard Test";
    GameFolderObject peerObject("Peer");
    peerObject.scripts = {GameFolderScript{"NetworkGuardPeer", "KorvuTests", "KorvuTests.dll", true}};
    options.levels = {{peerObject}};
    GameFolderPrefab ball;
    ball.guid = BallGUID();
    ball.objects = {GameFolderObject("Ball")};
    ball.objects[0].networkView = GameFolderNetworkView{1};
    options.prefabs = {ball};
    ASSERT_TRUE(StartNetworkPeerGame(peer, std::string("guard-") + role, options,
                                     {std::string("KORVU_TEST_NETWORK_ROLE=") + role,
                                      "KORVU_TEST_NETWORK_PORT=" + std::to_string(port),
                                      "KORVU_TEST_NETWORK_SECURE=1"}));
}

bool WaitFor(NetworkPeerGame& peer, HostileNetworkClient& client, const std::string& text)
{
    const bool found = WaitForNetworkPeerText(peer, text);
    client.Drain();
    return found;
}

// Resident memory of the process in kilobytes; -1 when it cannot be read.
long ResidentKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The "[guard] <start>..." lines of the log, without the prefix.
std::vector<std::string> GuardLines(const std::string& log, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream stream(log);
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.rfind("[guard] " + start, 0) == 0)
            lines.push_back(line.substr(8));
    }
    return lines;
}

int CountText(const std::string& log, const std::string& text)
{
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

TEST(NetworkGuardGame, AHostileClientLeavesTheServerAsTheHonestPlayersMadeIt)
{
    // A port of this process's own, apart from the other network game tests' ports.
    const int port = 10000 + int(getpid() % 20000);
    NetworkPeerGame server, watcher;
    StartGuardPeer(server, "server", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] Ready")) << ReadWholeFile(server.log);
    // Client keys from 200 source ports, a new one from each every 100 ms, until both have joined.
    auto keyFlood = std::make_unique<NetTestRelay::KeyFlood>(port, 200, 100);
    StartGuardPeer(watcher, "watcher", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] Note 2 from 1")) << ReadWholeFile(server.log);
    // The watcher logs that it joined after it sends its note: the server may log the note first.
    ASSERT_TRUE(WaitForNetworkPeerText(watcher, "[guard] Joined 1 with ball")) << ReadWholeFile(watcher.log);
    const std::vector<std::string> joined = GuardLines(ReadWholeFile(watcher.log), "Joined 1 with ball AllocatedID: ");
    ASSERT_EQ(joined.size(), 1u) << ReadWholeFile(watcher.log);
    const uint32_t watcherID = uint32_t(std::stoul(joined[0].substr(joined[0].rfind(' ') + 1)));

    HostileNetworkClient hostile;
    ASSERT_TRUE(hostile.Join(port, kGuardWaitSeconds));
    const int floodKeys = keyFlood->GetSent(), floodAnswers = keyFlood->GetAnswers();
    const int floodCookies = keyFlood->GetCookies();
    keyFlood.reset();
    // Every flooding key got a cookie and nothing else.
    EXPECT_GT(floodKeys, 0);
    EXPECT_GT(floodCookies, 0);
    EXPECT_EQ(floodAnswers, floodCookies);
    const int self = hostile.GetPlayerIndex();
    ASSERT_EQ(self, 2);
    const std::string fromSelf = " from " + std::to_string(self);
    const NetworkViewID serverBall = NetworkViewID::Allocated(1), watcherBall = NetworkViewID::Allocated(watcherID);
    const NetworkViewID scene = NetworkViewID::Scene(1), own = hostile.FirstOwnID();
    const auto attackStart = std::chrono::steady_clock::now();

    // Ownership: the honest players' balls moved away.
    for (const NetworkViewID& ball : {serverBall, watcherBall})
    {
        hostile.SendState(ball, NetKit::ID_STATE_INITIAL, Vector3f(999, 0, 0));
        hostile.SendState(ball, NetKit::ID_STATE_UPDATE, Vector3f(999, 0, 0));
    }
    // Destruction of what others own.
    for (const NetworkViewID& view : {serverBall, watcherBall, scene})
    {
        NetKit::BitStream payload;
        WriteViewID(payload, view);
        hostile.Call(kNetworkDestroyRPC, payload);
    }
    // Instantiation with IDs of the watcher, of the server and of the scene.
    for (const NetworkViewID& id :
         {NetworkViewID::Allocated(watcherID + 1), NetworkViewID::Allocated(2), NetworkViewID::Scene(5)})
        hostile.Instantiate(BallGUID(), Vector3f(40, 4, 0), {id});
    // Sender: a call to the watcher goes through the server, which names the real caller; a relayed
    // client initialisation comes from no proxy.
    {
        NetKit::BitStream payload;
        WriteViewID(payload, scene);
        payload.WriteLowBits(uint32_t(kRPCModeTarget), 3);
        payload.Write1();
        payload.Write(int32_t(1));
        payload.Write(int32_t(7));
        hostile.Call("Note", payload);
        NetKit::BitStream relayed;
        relayed.Write(uint8_t(NetKit::ID_PROXY_MESSAGE));
        relayed.Write(NetKit::SystemAddress(0x0100007F, uint16_t(port + 1)));
        relayed.Write(uint8_t(NetKit::ID_REQUEST_CLIENT_INIT));
        relayed.Write(int32_t(1));
        relayed.Write(int32_t(1));
        hostile.SendMessage(relayed);
    }
    // Removal of the buffered calls of the watcher and of the server.
    for (int32_t player : {1, 0})
    {
        NetKit::BitStream removal;
        WriteRemoveRPCs(removal, player, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
        hostile.SendMessage(removal);
    }
    // An object of its own, then again and again with the same ID, and with a negative count.
    hostile.Instantiate(BallGUID(), Vector3f(30, 3, 0), {own});
    for (int i = 0; i < 300; ++i)
        hostile.Instantiate(BallGUID(), Vector3f(30, 3, 0), {own});
    hostile.Instantiate(BallGUID(), Vector3f(50, 5, 0), {}, -5);
    // Every view ID batch a player may hold, and more.
    for (int i = 0; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer + 50; ++i)
        hostile.RequestBatch();
    hostile.ScriptCall("Note", scene, kRPCModeServer, {90});
    ASSERT_TRUE(WaitFor(server, hostile, "[guard] Note 90" + fromSelf)) << ReadWholeFile(server.log);
    const long residentBefore = ResidentKilobytes(server.process.GetPid());

    // A flood of buffered calls, in rounds that the server takes in before the next one goes: what
    // it keeps counts, not how far its frames fall behind the sender on a busy machine.
    {
        NetKit::BitStream blob;
        WriteViewID(blob, scene);
        blob.WriteLowBits(uint32_t(kRPCModeAll | kRPCModeBuffered), 3);
        blob.Write(int32_t(kFloodBytes));
        const std::vector<unsigned char> bytes(kFloodBytes, 0xAB);
        blob.Write(bytes.data(), unsigned(bytes.size()));
        for (int round = 0; round < kFloodCalls / kFloodRound; ++round)
        {
            for (int i = 0; i < kFloodRound; ++i)
                hostile.Call("Blob", blob);
            hostile.ScriptCall("Note", scene, kRPCModeServer, {1000 + round});
            ASSERT_TRUE(WaitFor(server, hostile, "[guard] Note " + std::to_string(1000 + round) + fromSelf))
                << ReadWholeFile(server.log);
        }
    }
    [[maybe_unused]] const long residentAfter = ResidentKilobytes(server.process.GetPid());

    // Malformed and misplaced packets.
    hostile.Instantiate(BallGUID(), Vector3f(60, 6, 0), {own}, -1, 40);
    hostile.SendBytes({NetKit::ID_REMOVE_RPCS, 0xFF});
    hostile.SendBytes({NetKit::ID_CONNECTION_REQUEST_ACCEPTED});
    hostile.SendBytes({NetKit::ID_NEW_INCOMING_CONNECTION});
    hostile.SendBytes({200, 1, 2, 3});
    // What an honest player may do: remove its own calls and destroy its own object.
    {
        NetKit::BitStream removal;
        WriteRemoveRPCs(removal, self, NetworkViewID::Unassigned(), 0xFFFFFFFFu);
        hostile.SendMessage(removal);
        NetKit::BitStream destruction;
        WriteViewID(destruction, own);
        hostile.Call(kNetworkDestroyRPC, destruction);
    }
    hostile.ScriptCall("Note", scene, kRPCModeServer, {92});
    ASSERT_TRUE(WaitFor(server, hostile, "[guard] Note 92" + fromSelf)) << ReadWholeFile(server.log);
    const double attackSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - attackStart).count();
    hostile.ScriptCall("Note", scene, kRPCModeServer, {99});
    ASSERT_TRUE(WaitFor(server, hostile, "[guard] Snapshot")) << ReadWholeFile(server.log);
    ASSERT_TRUE(WaitFor(watcher, hostile, "[guard] Snapshot")) << ReadWholeFile(watcher.log);
    hostile.Leave();
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] OnPlayerDisconnected 2")) << ReadWholeFile(server.log);

    // A late joiner gets the buffered calls; the batch it asks for comes after all of them.
    HostileNetworkClient late;
    ASSERT_TRUE(late.Join(port, kGuardWaitSeconds));
    late.RequestBatch();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardWaitSeconds);
    while (late.CountBatchReplies() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        late.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(late.CountBatchReplies(), 1);
    const std::vector<std::string> honestCalls = {kNetworkInstantiateRPC, "Note", kNetworkInstantiateRPC, "Note"};
    EXPECT_EQ(late.GetReceivedCalls(), honestCalls);
    late.Leave();
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] OnPlayerDisconnected " + std::to_string(late.GetPlayerIndex())))
        << ReadWholeFile(server.log);

    // Players who come and go, each offering more than its share of small calls; the calls of
    // players who left stay until the buffer is full, then make room, oldest first.
    int lastVisitor = -1;
    for (int visit = 0; visit < kVisits; ++visit)
    {
        HostileNetworkClient visitor;
        ASSERT_TRUE(visitor.Join(port, kGuardWaitSeconds));
        lastVisitor = visitor.GetPlayerIndex();
        NetKit::BitStream empty;
        WriteViewID(empty, scene);
        empty.WriteLowBits(uint32_t(kRPCModeServer | kRPCModeBuffered), 3);
        empty.Write(int32_t(0));
        for (int i = 0; i < kShare + 100; ++i)
            visitor.Call("Blob", empty);
        visitor.ScriptCall("Note", scene, kRPCModeServer, {2000 + visit});
        ASSERT_TRUE(WaitFor(server, visitor, "[guard] Note " + std::to_string(2000 + visit) + " from " +
                                                 std::to_string(lastVisitor)))
            << ReadWholeFile(server.log);
        visitor.Leave();
        ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] OnPlayerDisconnected " + std::to_string(lastVisitor)))
            << ReadWholeFile(server.log);
    }
    // The next joiner is sent the honest players' calls and the latest visitors' up to the whole
    // buffer's cap, which the server's own two calls are not counted against.
    HostileNetworkClient next;
    ASSERT_TRUE(next.Join(port, kGuardWaitSeconds));
    next.RequestBatch();
    const auto nextDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardWaitSeconds);
    while (next.CountBatchReplies() == 0 && std::chrono::steady_clock::now() < nextDeadline)
    {
        next.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(next.CountBatchReplies(), 1);
    const std::vector<std::string>& buffered = next.GetReceivedCalls();
    EXPECT_EQ(buffered.size(), size_t(kMaxBufferedCalls) + 2);
    EXPECT_TRUE(std::equal(honestCalls.begin(), honestCalls.end(), buffered.begin()));
    EXPECT_EQ(std::count(buffered.begin(), buffered.end(), "Blob"), std::ptrdiff_t(buffered.size()) - 4);
    next.Leave();

    const std::string serverLog = StopNetworkPeerGame(server);
    const std::string watcherLog = StopNetworkPeerGame(watcher);
    const std::vector<std::string> serverSnapshot = GuardLines(serverLog, "Snapshot");
    const std::vector<std::string> watcherSnapshot = GuardLines(watcherLog, "Snapshot");
    ASSERT_EQ(serverSnapshot.size(), 1u) << serverLog;
    ASSERT_EQ(watcherSnapshot.size(), 1u) << watcherLog;
    const std::string balls =
        "Snapshot Ball 1 x 10 AllocatedID: 1 owner 0, Ball 2 x 20 AllocatedID: " + std::to_string(watcherID) +
        " owner 1; blobs ";
    EXPECT_EQ(serverSnapshot[0].rfind(balls, 0), 0u) << serverSnapshot[0];
    EXPECT_EQ(watcherSnapshot[0].rfind(balls, 0), 0u) << watcherSnapshot[0];
    // The flood reached both only up to the player's share of the buffer.
    const int blobs = std::atoi(serverSnapshot[0].substr(balls.size()).c_str());
    EXPECT_GT(blobs, 0);
    EXPECT_LE(blobs, kMaxBufferedCallsPerPlayer);
    EXPECT_LE(size_t(blobs) * kFloodBytes, kMaxBufferedBytesPerPlayer);
    EXPECT_EQ(watcherSnapshot[0], serverSnapshot[0]);
    // The watcher heard the server's note and the hostile's call under its real sender, nothing else.
    EXPECT_EQ(GuardLines(watcherLog, "Note"), (std::vector<std::string>{"Note 1 from 0", "Note 7" + fromSelf}))
        << watcherLog;

    // The refusals were logged naming the hostile player, a few lines a second at most.
    const std::string named = "(from player " + std::to_string(self) + " at ";
    EXPECT_GT(CountText(serverLog, named), 0) << serverLog;
    EXPECT_LE(CountText(serverLog, named), NetKit::RefusalLog::kLinesPerSecond * int(attackSeconds + 3)) << serverLog;
    EXPECT_EQ(CountText(serverLog, "refused: the buffer holds"), 0) << serverLog;
    EXPECT_GT(CountText(serverLog, "(from player " + std::to_string(lastVisitor) + " at "), 0) << serverLog;
    EXPECT_GT(residentBefore, 0);
#if !defined(__SANITIZE_ADDRESS__) && !KORVU_GUARD_ASAN
    // The flood offered 32 MB; the server keeps one player's share of the buffer (4 MB), the calls it
    // ran and relayed of it, and what it received at most one round (2 MB) ahead. (The sanitizer's
    // quarantine keeps freed memory, so it is measured in the optimised build only.)
    EXPECT_LT(residentAfter - residentBefore, 24 * 1024) << "resident kilobytes before " << residentBefore
                                                         << ", after " << residentAfter;
#endif
}

// Exchanges held open from 8 addresses of one network (127.0.0.2-9) with 8 ports each, each port
// completing the cookie round trip, never connecting and making its exchange again as soon as the
// server ends it, fill the secure server's table of waiting exchanges before the honest players
// come from 127.0.0.1, in the attackers' network: the watcher joins, and so do kit clients one after
// another in most single attempts, while the attack goes on.
TEST(NetworkGuardExchangeGame, ExchangesHeldOpenFromEightAddressesKeepNoPlayerOut)
{
    // Apart from the other guard test's port, which another process may use at the same time.
    const int port = 10000 + int((getpid() + 10000) % 20000);
    NetworkPeerGame server, watcher;
    StartGuardPeer(server, "server", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] Ready")) << ReadWholeFile(server.log);
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back("127.0.0." + std::to_string(2 + i));
    NetTestRelay::ExchangeHold hold(uint16_t(port), addresses, 8, 100);
    ASSERT_TRUE(hold.AllBound());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardWaitSeconds);
    while (size_t(hold.GetHeld()) < hold.Ports() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(size_t(hold.GetHeld()), hold.Ports());
    const int madeBefore = hold.GetMade();

    StartGuardPeer(watcher, "watcher", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] Note 2 from 1")) << ReadWholeFile(server.log);
    ASSERT_TRUE(WaitForNetworkPeerText(watcher, "[guard] Joined 1 with ball")) << ReadWholeFile(watcher.log);
    // One connection attempt each (the kit's default: 12 tries 500 ms apart).
    const int attempts = 4;
    int joined = 0;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        HostileNetworkClient client;
        if (!client.Join(port, 8))
            continue;
        ++joined;
        client.Leave();
        ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] OnPlayerDisconnected " +
                                                       std::to_string(client.GetPlayerIndex())))
            << ReadWholeFile(server.log);
    }
    EXPECT_GT(joined, attempts / 2);
    // The attack made its exchanges again once the players' exchanges pushed them out.
    const auto madeDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardWaitSeconds);
    while (hold.GetMade() <= madeBefore && std::chrono::steady_clock::now() < madeDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(hold.GetMade(), madeBefore);
    StopNetworkPeerGame(server);
    StopNetworkPeerGame(watcher);
}

// The buffered calls a new player is sent, up to the reply to the batch it asks for after joining.
std::vector<std::string> JoinAndReceiveBuffered(HostileNetworkClient& player, int port)
{
    if (!player.Join(port, kGuardWaitSeconds))
        return {};
    player.RequestBatch();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardWaitSeconds);
    while (player.CountBatchReplies() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        player.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(player.CountBatchReplies(), 1);
    return player.GetReceivedCalls();
}

TEST(NetworkGuardGame, AServerFullOfPlayersWhoBufferTheirShareTakesTheCallsOfTheLastToJoin)
{
    const int port = 10000 + int(getpid() % 20000);
    NetworkPeerGame server;
    StartGuardPeer(server, "server", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] Ready")) << ReadWholeFile(server.log);
    const NetworkViewID scene = NetworkViewID::Scene(1);
    NetKit::BitStream empty;
    WriteViewID(empty, scene);
    empty.WriteLowBits(uint32_t(kRPCModeServer | kRPCModeBuffered), 3);
    empty.Write(int32_t(0));
    // All but one of the players the server admits each offer as many calls as one player could
    // ever buffer, which is more than their share.
    std::vector<std::unique_ptr<HostileNetworkClient>> players;
    for (int i = 0; i < kServerConnections - 1; ++i)
    {
        players.push_back(std::make_unique<HostileNetworkClient>());
        HostileNetworkClient& player = *players.back();
        ASSERT_TRUE(player.Join(port, kGuardWaitSeconds));
        for (int call = 0; call < kMaxBufferedCallsPerPlayer; ++call)
            player.Call("Blob", empty);
        player.ScriptCall("Note", scene, kRPCModeServer, {3000 + i});
        ASSERT_TRUE(WaitFor(server, player,
                            "[guard] Note " + std::to_string(3000 + i) + " from " + std::to_string(player.GetPlayerIndex())))
            << ReadWholeFile(server.log);
    }
    // The last player to join fills the server and buffers ten objects, then leaves.
    HostileNetworkClient last;
    ASSERT_TRUE(last.Join(port, kGuardWaitSeconds));
    const uint32_t first = last.FirstOwnID().GetID();
    for (uint32_t i = 0; i < 10; ++i)
        last.Instantiate(BallGUID(), Vector3f(70, 7, 0), {NetworkViewID::Allocated(first + i)});
    last.ScriptCall("Note", scene, kRPCModeServer, {3999});
    ASSERT_TRUE(WaitFor(server, last, "[guard] Note 3999 from " + std::to_string(last.GetPlayerIndex())))
        << ReadWholeFile(server.log);
    last.Leave();
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[guard] OnPlayerDisconnected " + std::to_string(last.GetPlayerIndex())))
        << ReadWholeFile(server.log);

    // A player in its place is sent the server's two calls, every player's share and the ten objects.
    HostileNetworkClient late;
    const std::vector<std::string> buffered = JoinAndReceiveBuffered(late, port);
    EXPECT_EQ(buffered.size(), size_t(2 + (kServerConnections - 1) * kShare + 10));
    EXPECT_EQ(std::count(buffered.begin(), buffered.end(), "Blob"), std::ptrdiff_t((kServerConnections - 1) * kShare));
    ASSERT_GE(buffered.size(), 10u);
    EXPECT_EQ(std::count(buffered.end() - 10, buffered.end(), std::string(kNetworkInstantiateRPC)), 10);
    late.Leave();
    for (std::unique_ptr<HostileNetworkClient>& player : players)
        player->Leave();

    // The refusals named each player who offered more than its share, and no other.
    const std::string serverLog = StopNetworkPeerGame(server);
    for (const std::unique_ptr<HostileNetworkClient>& player : players)
        EXPECT_GT(CountText(serverLog, Format("Buffered RPC 'Blob' of player %d refused: the player's buffered calls "
                                              "would exceed %d calls",
                                              player->GetPlayerIndex(), kShare)),
                  0)
            << serverLog;
    EXPECT_EQ(CountText(serverLog, "refused: the buffer holds"), 0) << serverLog;
    EXPECT_EQ(CountText(serverLog, "(from player " + std::to_string(last.GetPlayerIndex()) + " at "), 0) << serverLog;
}
} // namespace
