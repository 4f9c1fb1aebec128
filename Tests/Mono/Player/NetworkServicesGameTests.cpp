// The built player with the outside services of a multiplayer game: this process runs a master
// server, a NAT facilitator, a proxy server and a connection tester over UDP on 127.0.0.1, and a
// server and a client run as separate batch-mode players whose script (NetworkServicesGame.cs of the
// test assembly) sets the services' addresses and logs what its peer sees: registration, the host
// list with its fields, a connection by GUID punched through the facilitator, calls through the
// proxy that arrive with the client's own address, the host's removal, the events in their order
// (with one refusal the master server was told to give) and the NAT test's result.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Tests/Mono/Player/NetworkPeerGame.h"
#include "Tests/NetworkServices/TestNetworkServices.h"

namespace
{
// The four services, handling their packets on a thread of their own while the players run.
class RunningServices
{
public:
    explicit RunningServices(NetKit::PeerFactory& peers)
        : master(peers), facilitator(peers), proxy(peers), tester(peers)
    {
        m_Thread = std::thread([this] { Run(); });
    }
    ~RunningServices()
    {
        m_Stop = true;
        m_Thread.join();
    }
    // Runs the function while the services wait.
    template<class Function>
    auto Do(Function function)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return function();
    }

    NetworkServices::TestMasterServer master;
    NetworkServices::TestFacilitator facilitator;
    NetworkServices::TestProxy proxy;
    NetworkServices::TestConnectionTester tester;

private:
    void Run()
    {
        while (!m_Stop)
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                for (NetworkServices::TestService* service :
                     std::initializer_list<NetworkServices::TestService*>{&master, &facilitator, &proxy, &tester})
                    service->Update();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::mutex m_Mutex;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

void StartServicesPeer(NetworkPeerGame& peer, const char* role, const std::string& services)
{
    GameFolderOptions options;
    options.productName = "Network Services Test";
    GameFolderObject peerObject("Peer");
    peerObject.scripts = {GameFolderScript{"NetworkServicesPeer", "KorvuTests", "KorvuTests.dll", true}};
    options.levels = {{peerObject}};
    ASSERT_TRUE(StartNetworkPeerGame(peer, std::string("services-") + role, options,
                                     {std::string("KORVU_TEST_NETWORK_ROLE=") + role, "KORVU_TEST_SERVICES=" + services}));
}

// The text after "[svc] <start>" up to the end of its line; empty when the log has no such line.
std::string ServicesLineRest(const std::string& log, const std::string& start)
{
    const size_t found = log.find("[svc] " + start);
    if (found == std::string::npos)
        return "";
    const size_t from = found + 6 + start.size();
    return log.substr(from, log.find('\n', from) - from);
}

// Whether every line appears, each after the one before it.
bool ServicesLinesInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t position = 0;
    for (const std::string& line : lines)
    {
        position = log.find("[svc] " + line + "\n", position);
        if (position == std::string::npos)
            return false;
    }
    return true;
}

TEST(NetworkServicesGame, AClientFindsAndReachesTheServerThroughTheServices)
{
    RunningServices services(NetKit::GetUdpPeerFactory());
    // The relay port the proxy gives the server is handed to the client beforehand.
    std::string addresses;
    bool running = false;
    services.Do([&] {
        running = services.master.IsRunning() && services.facilitator.IsRunning() && services.proxy.IsRunning() &&
                  services.tester.IsRunning();
        const uint16_t relayPort = uint16_t(services.proxy.GetAddress().port + 1);
        services.proxy.SetOfferedPort(relayPort);
        services.tester.SetNATType(2);
        addresses = "127.0.0.1";
        for (uint16_t port : {services.master.GetAddress().port, services.facilitator.GetAddress().port,
                              services.proxy.GetAddress().port, relayPort, services.tester.GetAddress().port})
            addresses += " " + std::to_string(port);
    });
    ASSERT_TRUE(running);

    NetworkPeerGame server, client;
    StartServicesPeer(server, "server", addresses);
    ASSERT_TRUE(WaitForNetworkPeerText(server, "[svc] OnMasterServerEvent RegistrationSucceeded"))
        << ReadWholeFile(server.log);
    // The client's first request is refused.
    services.Do([&] { services.master.ScriptAnswer({uint8_t(NetKit::ID_CONNECTION_BANNED)}); });
    StartServicesPeer(client, "client", addresses);
    ASSERT_TRUE(WaitForNetworkPeerText(client, "[svc] Hosts 0")) << ReadWholeFile(client.log);
    EXPECT_TRUE(services.Do([&] {
        return services.master.GetRows("korvu-services").empty() && services.facilitator.RequestCount() == 1 &&
               services.proxy.RelayedCount() > 0 && services.tester.GetRequestedPort() == -1;
    }));

    const std::string serverLog = StopNetworkPeerGame(server);
    const std::string clientLog = StopNetworkPeerGame(client);
    const std::string serving = ServicesLineRest(serverLog, "Serving ");
    const std::string serverPort = serving.substr(0, serving.find(' '));
    const std::string serverGuid = serving.substr(serving.find(' ') + 1);
    ASSERT_FALSE(serverGuid.empty()) << serverLog;
    const std::string natPort = ServicesLineRest(clientLog, "OnConnectedToServer 1 port ");
    const std::string proxiedPort = ServicesLineRest(clientLog, "OnConnectedToServer 2 port ");
    ASSERT_FALSE(natPort.empty() || proxiedPort.empty()) << clientLog;

    EXPECT_TRUE(ServicesLinesInOrder(serverLog, {
                                                    "InitializeServer NoError",
                                                    "OnServerInitialized",
                                                    "OnMasterServerEvent RegistrationSucceeded",
                                                    "OnPlayerConnected 1",
                                                    "Hello 1 from 1 port " + natPort,
                                                    "OnPlayerDisconnected 1",
                                                    "OnPlayerConnected 2",
                                                    // The proxy's relayed call carries the client's own address.
                                                    "Hello 2 from 2 port " + proxiedPort,
                                                    "UnregisterHost",
                                                }))
        << serverLog;
    EXPECT_TRUE(ServicesLinesInOrder(clientLog, {
                                                    "TestConnectionNAT Undetermined",
                                                    "TestConnection NATpunchthroughAddressRestrictedCone",
                                                    "OnFailedToConnectToMasterServer ConnectionBanned",
                                                    "OnMasterServerEvent HostListReceived",
                                                    "Host korvu-services|Arena|1/5|" + serverPort +
                                                        "|False|True|friendly|" + serverGuid,
                                                    "Hosts 1",
                                                    "Connect NoError",
                                                    "OnConnectedToServer 1 port " + natPort,
                                                    "Answer 1 from 0",
                                                    "OnDisconnectedFromServer Disconnected",
                                                    "Connect NoError",
                                                    "OnConnectedToServer 2 port " + proxiedPort,
                                                    "Answer 2 from 0",
                                                    "Hosts 0",
                                                }))
        << clientLog;
    // Nothing failed or was refused on the way (the server hears of the punch-through after the
    // client's connection has arrived at times).
    for (const std::string* log : {&serverLog, &clientLog})
    {
        for (const char* failure : {"[svc] OnFailedToConnect ", "Received malformed data", "ignored:"})
            EXPECT_EQ(log->find(failure), std::string::npos) << failure << "\n" << *log;
    }
}
} // namespace
