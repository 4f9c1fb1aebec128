// The built player as a networked game: a server and two clients as separate batch-mode processes
// on 127.0.0.1, each running the same script (NetworkGame.cs of the test assembly) that logs what
// its peer sees: connections, calls to each kind of target with the sender, buffered calls that
// reach later players unless removed, the server's transform arriving on the clients, pings,
// network objects made and destroyed by the server and by a client (prefab "Ball" of the game's
// prefab table) within the scopes and groups the server set, and a level added under a level
// prefix whose synchronized scene view carries that prefix.

#include <unistd.h>

#include <gtest/gtest.h>

#include "Tests/Mono/Player/NetworkPeerGame.h"

namespace
{
void StartPeer(NetworkPeerGame& peer, const char* role, int port)
{
    GameFolderOptions options;
    options.productName = "Network Test";
    GameFolderObject peerObject("Peer");
    peerObject.scripts = {GameFolderScript{"NetworkGamePeer", "KorvuTests", "KorvuTests.dll", true}};
    GameFolderObject levelBall("Level Ball");
    levelBall.networkView = GameFolderNetworkView{1, 2};
    options.levels = {{peerObject}, {levelBall}};
    GameFolderPrefab ball;
    ball.guid.data[0] = 0xBA11;
    ball.guid.data[3] = 0x5EED;
    ball.objects = {GameFolderObject("Ball")};
    ball.objects[0].networkView = GameFolderNetworkView{1};
    options.prefabs = {ball};
    ASSERT_TRUE(StartNetworkPeerGame(peer, role, options,
                                     {std::string("KORVU_TEST_NETWORK_ROLE=") + role,
                                      "KORVU_TEST_NETWORK_PORT=" + std::to_string(port)}));
}

bool Has(const std::string& log, const std::string& line)
{
    return NetworkPeerLogHas(log, "[net]", line);
}

TEST(NetworkGame, AServerAndTwoClientsConnectAndCallEachOther)
{
    // A port of this process's own, so that runs side by side do not meet.
    const int port = 30000 + int(getpid() % 20000);
    NetworkPeerGame server, first, second;
    StartPeer(server, "server", port);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[net] OnServerInitialized")) << ReadWholeFile(server.log);
    StartPeer(first, "client", port);
    ASSERT_TRUE(WaitForNetworkPeerText(first, "[net] Ping True")) << ReadWholeFile(first.log);
    StartPeer(second, "client", port);
    ASSERT_TRUE(WaitForNetworkPeerText(second, "[net] Ping True")) << ReadWholeFile(second.log);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[net] Hello 2 from 2")) << ReadWholeFile(server.log);
    ASSERT_TRUE(WaitForNetworkPeerText(first, "[net] ToAll 2 from 2")) << ReadWholeFile(first.log);
    for (NetworkPeerGame* client : {&first, &second})
    {
        EXPECT_TRUE(WaitForNetworkPeerText(*client, "[net] Moved 2 3")) << ReadWholeFile(client->log);
        EXPECT_TRUE(WaitForNetworkPeerText(*client, "Level Prefix: 7 moved")) << ReadWholeFile(client->log);
    }
    // Ball 2 goes after ball 1 moved; ball 3 goes once its client saw ball 2 go.
    EXPECT_TRUE(WaitForNetworkPeerText(first, "[net] Ball moved 1")) << ReadWholeFile(first.log);
    EXPECT_TRUE(WaitForNetworkPeerText(first, "[net] Ball gone 2")) << ReadWholeFile(first.log);
    EXPECT_TRUE(WaitForNetworkPeerText(server, "[net] Ball gone 3")) << ReadWholeFile(server.log);
    EXPECT_TRUE(WaitForNetworkPeerText(second, "[net] Ball gone 3")) << ReadWholeFile(second.log);

    const std::string serverLog = StopNetworkPeerGame(server);
    const std::string firstLog = StopNetworkPeerGame(first);
    const std::string secondLog = StopNetworkPeerGame(second);
    struct Case
    {
        const std::string* log;
        const char* line;
        bool present;
    };
    const Case cases[] = {
        {&serverLog, "InitializeServer NoError", true},
        {&serverLog, "Buffered 7", true},
        {&serverLog, "OnPlayerConnected 1", true},
        {&serverLog, "OnPlayerConnected 2", true},
        {&serverLog, "Hello 1 from 1", true},
        {&serverLog, "Hello 2 from 2", true},
        {&serverLog, "ToAll 1 from 1", true},
        {&firstLog, "Connect NoError", true},
        {&firstLog, "OnConnectedToServer 1", true},
        {&firstLog, "Welcome 1 from 0", true},
        {&firstLog, "Buffered 9", true},
        {&firstLog, "Buffered 7", false},
        {&firstLog, "Removed 8", false},
        {&firstLog, "ToAll 2 from 2", true},
        {&secondLog, "OnConnectedToServer 2", true},
        {&secondLog, "Welcome 2 from 0", true},
        {&secondLog, "Buffered 9", true},
        {&secondLog, "Removed 8", false},
        {&secondLog, "ToAll 1 from 1", false},
        // Network objects: made everywhere but where a group is off, moved only in scope.
        {&serverLog, "Ball 1", true},
        {&serverLog, "Ball 2", true},
        {&serverLog, "Ball 3", true},
        {&serverLog, "Ball 4", false},
        {&serverLog, "Ball 0", false},
        {&serverLog, "Destroyed 2", true},
        {&firstLog, "Ball 1", true},
        {&firstLog, "Ball 2", true},
        {&firstLog, "Ball 3", true},
        {&firstLog, "Ball 4", true},
        {&firstLog, "Ball gone 1", false},
        {&firstLog, "Destroyed 3", true},
        {&secondLog, "Ball 1", true},
        {&secondLog, "Ball 2", false},
        {&secondLog, "Ball 3", true},
        {&secondLog, "Ball 4", false},
        {&secondLog, "Ball moved 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Has(*c.log, c.line), c.present) << c.line << "\n" << *c.log;
}
} // namespace
