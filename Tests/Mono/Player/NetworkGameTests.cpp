// The built player as a networked game: a server and two clients as separate batch-mode processes
// on 127.0.0.1, each running the same script (NetworkGame.cs of the test assembly) that logs what
// its peer sees: connections, calls to each kind of target with the sender, buffered calls that
// reach later players unless removed, the server's transform arriving on the clients, pings,
// network objects made and destroyed by the server and by a client (prefab "Ball" of the game's
// prefab table) within the scopes and groups the server set, and a level added under a level
// prefix whose synchronized scene view carries that prefix.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/GameFolderWriter.h"
#include "Tests/PlayerExecutable/PlayerProcess.h"

namespace
{
constexpr double kPeerStartSeconds = 120;
constexpr double kPeerEndSeconds = 60;

struct PeerGame
{
    std::string folder;
    std::string log;
    PlayerProcess process;
};

void StartPeer(PeerGame& peer, const char* role, int port)
{
    peer.folder = MakeTemporaryFolder(std::string("korvu-network-") + role);
    const std::string registry = peer.folder + "/registry";
    mkdir(registry.c_str(), 0700);
    const std::string executable = peer.folder + "/Game";
    ASSERT_TRUE(LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, executable));
    GameFolderOptions options;
    options.productName = "Network Test";
    options.scriptAssemblies = {std::string(KORVU_TEST_MANAGED_DIR) + "/KorvuTests.dll"};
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
    ASSERT_TRUE(WriteGameFolder(peer.folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM));
    peer.log = peer.folder + "/Game_Data/output_log.txt";
    ASSERT_TRUE(peer.process.Start(executable, {"-batchmode"}, peer.folder,
                                   {"KORVU_REGISTRY_ROOT=" + registry, std::string("KORVU_TEST_NETWORK_ROLE=") + role,
                                    "KORVU_TEST_NETWORK_PORT=" + std::to_string(port),
                                    "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
                                    std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS}));
}

bool WaitFor(PeerGame& peer, const std::string& text)
{
    return peer.process.WaitForFileText(peer.log, text, kPeerStartSeconds);
}

std::string Stop(PeerGame& peer)
{
    peer.process.Signal(SIGTERM);
    PlayerRunResult result = peer.process.Wait(kPeerEndSeconds);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = ReadWholeFile(peer.log);
    std::error_code ignored;
    std::filesystem::remove_all(peer.folder, ignored);
    return log;
}

bool Has(const std::string& log, const std::string& line)
{
    return log.find("[net] " + line + "\n") != std::string::npos;
}

TEST(NetworkGame, AServerAndTwoClientsConnectAndCallEachOther)
{
    // A port of this process's own, so that runs side by side do not meet.
    const int port = 30000 + int(getpid() % 20000);
    PeerGame server, first, second;
    StartPeer(server, "server", port);
    ASSERT_TRUE(WaitFor(server, "[net] OnServerInitialized")) << ReadWholeFile(server.log);
    StartPeer(first, "client", port);
    ASSERT_TRUE(WaitFor(first, "[net] Ping True")) << ReadWholeFile(first.log);
    StartPeer(second, "client", port);
    ASSERT_TRUE(WaitFor(second, "[net] Ping True")) << ReadWholeFile(second.log);
    ASSERT_TRUE(WaitFor(server, "[net] Hello 2 from 2")) << ReadWholeFile(server.log);
    ASSERT_TRUE(WaitFor(first, "[net] ToAll 2 from 2")) << ReadWholeFile(first.log);
    for (PeerGame* client : {&first, &second})
    {
        EXPECT_TRUE(WaitFor(*client, "[net] Moved 2 3")) << ReadWholeFile(client->log);
        EXPECT_TRUE(WaitFor(*client, "Level Prefix: 7 moved")) << ReadWholeFile(client->log);
    }
    // Ball 2 goes after ball 1 moved; ball 3 goes once its client saw ball 2 go.
    EXPECT_TRUE(WaitFor(first, "[net] Ball moved 1")) << ReadWholeFile(first.log);
    EXPECT_TRUE(WaitFor(first, "[net] Ball gone 2")) << ReadWholeFile(first.log);
    EXPECT_TRUE(WaitFor(server, "[net] Ball gone 3")) << ReadWholeFile(server.log);
    EXPECT_TRUE(WaitFor(second, "[net] Ball gone 3")) << ReadWholeFile(second.log);

    const std::string serverLog = Stop(server);
    const std::string firstLog = Stop(first);
    const std::string secondLog = Stop(second);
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
