/*
 * Runs one peer of a networked game test as a batch-mode player process in a temporary folder of
 * its own. Starting fills the peer's folder, log path and process, which waiting and stopping then
 * rely on. Stopping deletes the folder, so the returned text is all that remains of the log.
 */
#include "Tests/Mono/Player/NetworkPeerGame.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "Tests/Core/CoreTestSupport.h"

namespace
{
constexpr double kNetworkPeerStartSeconds = 120;
constexpr double kNetworkPeerEndSeconds = 60;
} // namespace

bool StartNetworkPeerGame(NetworkPeerGame& peer, const std::string& role, GameFolderOptions options,
                          const std::vector<std::string>& environment)
{
    peer.folder = MakeTemporaryFolder("korvu-network-" + role);
    const std::string registry = peer.folder + "/registry";
    mkdir(registry.c_str(), 0700);
    const std::string executable = peer.folder + "/Game";
    if (!LinkOrCopyFile(KORVU_PLAYER_EXECUTABLE, executable))
        return false;
    options.scriptAssemblies.push_back(std::string(KORVU_TEST_MANAGED_DIR) + "/KorvuTests.dll");
    if (!WriteGameFolder(peer.folder + "/Game_Data", options, KORVU_TEST_MANAGED_DIR, KORVU_TEST_MONO_SHIM))
        return false;
    peer.log = peer.folder + "/Game_Data/output_log.txt";
    // AddressSanitizer has to leave SIGSEGV to the process, because Mono turns such faults in
    // managed code into NullReferenceException.
    std::vector<std::string> fullEnvironment = {
        "KORVU_REGISTRY_ROOT=" + registry, "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1",
        std::string("LSAN_OPTIONS=suppressions=") + KORVU_LSAN_SUPPRESSIONS};
    fullEnvironment.insert(fullEnvironment.end(), environment.begin(), environment.end());
    return peer.process.Start(executable, {"-batchmode"}, peer.folder, fullEnvironment);
}

bool WaitForNetworkPeerText(NetworkPeerGame& peer, const std::string& text)
{
    return peer.process.WaitForFileText(peer.log, text, kNetworkPeerStartSeconds);
}

std::string StopNetworkPeerGame(NetworkPeerGame& peer)
{
    // The player has to answer SIGTERM by quitting with code 0; the log is read only after the
    // wait, so it includes lines written during shutdown.
    peer.process.Signal(SIGTERM);
    PlayerRunResult result = peer.process.Wait(kNetworkPeerEndSeconds);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = ReadWholeFile(peer.log);
    std::error_code ignored;
    std::filesystem::remove_all(peer.folder, ignored);
    return log;
}

bool NetworkPeerLogHas(const std::string& log, const std::string& prefix, const std::string& line)
{
    // The newline ends the match: "Ball 1" is sought as "[net] Ball 1\n", which "[net] Ball 10"
    // does not satisfy.
    return log.find(prefix + " " + line + "\n") != std::string::npos;
}
