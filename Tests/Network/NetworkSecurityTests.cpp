// A secure server and a client over UDP on loopback, through a relay that spoils one datagram of
// the client's calls: the server logs the tampering and runs every call once, in order. A client
// that restarts on the address of its live link is not taken for a tamperer.

#include <chrono>
#include <thread>

#include "Platform/NetworkKit/PeerFactory.h"
#include "Tests/Network/NetworkManagerTestSupport.h"
#include "Tests/Network/UdpRelay.h"

using namespace NetworkTest;
using NetTestRelay::UdpRelay;

namespace
{
class SteadyClock final : public NetworkClock
{
public:
    double GetRealtime() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class NetworkSecurityTest : public testing::Test
{
protected:
    void SetUp() override { EnsureMessageTables(); }
    void TearDown() override
    {
        for (InstanceID id : m_GameObjects)
        {
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
        for (TestPeer* peer : {&server, &client, &restarted})
        {
            if (peer->manager != nullptr)
                Object::DeleteObject(peer->manager);
        }
    }
    void Make(TestPeer& peer)
    {
        peer.manager = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
        peer.manager->SetContext(NetworkContext{&NetKit::GetUdpPeerFactory(), &peer.messages, &peer.scripts, &m_Clock});
        peer.scripts.methods["Hit"] = 1;
        peer.manager->RegisterScriptRPC("Hit");
        GameObject& gameObject = CreateGameObject("view", "Transform", nullptr);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        auto* view = static_cast<NetworkView*>(CreateAndAttachComponent(gameObject, ClassID::NetworkView));
        view->SetManager(peer.manager);
        view->SetStateSynchronization(kNetworkStateSyncOff);
        view->SetEnabled(false);
        view->SetEnabled(true);
        view->SetViewID(NetworkViewID::Scene(1));
        m_Views.push_back(view);
    }
    template<class Condition>
    bool RunUntil(Condition condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!condition() && std::chrono::steady_clock::now() < end)
        {
            server.manager->NetworkUpdate();
            client.manager->NetworkUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    TestPeer server, client, restarted;
    SteadyClock m_Clock;
    std::vector<NetworkView*> m_Views;
    std::vector<InstanceID> m_GameObjects;
};

TEST_F(NetworkSecurityTest, ASpoiledDatagramIsLoggedAndEveryCallRunsOnceInOrder)
{
    Make(server);
    Make(client);
    server.manager->InitializeSecurity();
    ASSERT_EQ(server.manager->InitializeServer(4, 0, false), 0);
    UdpRelay relay(uint16_t(server.manager->GetInternalPort()));
    ASSERT_EQ(client.manager->Connect("127.0.0.1", relay.Port(), 0, ""), 0);
    ASSERT_TRUE(RunUntil([&] { return client.manager->IsClient() && server.manager->GetPlayerTable().size() == 1; }));

    LogRecorder log;
    std::atomic<bool> armed{true};
    relay.SetFilter([&](UdpRelay::Direction direction, std::vector<unsigned char>& bytes) {
        if (direction == UdpRelay::kToServer && bytes.size() >= 100 && armed.exchange(false))
            bytes[bytes.size() / 2] ^= 0x01;
        return 1;
    });
    std::vector<std::string> expected;
    for (int32_t i = 0; i < 30; ++i)
    {
        const std::vector<int32_t> arguments = {i};
        m_Views[1]->RPCCall("Hit", kRPCModeServer, &arguments);
        expected.push_back(std::to_string(i));
    }
    ASSERT_TRUE(RunUntil([&] { return server.scripts.calls.size() >= 30; }));
    EXPECT_FALSE(armed.load());
    EXPECT_TRUE(RunUntil([&] { return log.Count("A packet has been tampered with in transit.") == 1; }));
    std::vector<std::string> seen;
    for (const ScriptCall& call : server.scripts.calls)
        seen.push_back(std::to_string(call.arguments.at(0)));
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(client.manager->IsClient());
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
}

// A client whose process ended without a word starts again on the same port: the server answers it
// as a new system, logs nothing about tampering, and lets the player go; the restarted client is
// told that it is already connected and joins on its next attempt.
TEST_F(NetworkSecurityTest, AClientRestartedOnTheAddressOfItsLiveLinkIsNotTakenForATamperer)
{
    Make(server);
    Make(client);
    Make(restarted);
    server.manager->InitializeSecurity();
    ASSERT_EQ(server.manager->InitializeServer(4, 0, false), 0);
    const int serverPort = server.manager->GetInternalPort();
    ASSERT_EQ(client.manager->Connect("127.0.0.1", serverPort, 0, ""), 0);
    ASSERT_TRUE(RunUntil([&] { return client.manager->IsClient() && server.manager->GetPlayerTable().size() == 1; }));
    const int clientPort = client.manager->GetInternalPort();
    // The client's process ends: its socket closes, no datagram leaves.
    client.manager->GetPeer().Shutdown(0, 0, NetKit::LOW_PRIORITY);

    LogRecorder log;
    ASSERT_EQ(restarted.manager->Connect("127.0.0.1", serverPort, clientPort, ""), 0);
    auto failed = [&] { return !restarted.messages.events.empty(); };
    ASSERT_TRUE(RunUntil([&] { restarted.manager->NetworkUpdate(); return failed(); }));
    EXPECT_EQ(restarted.messages.events, std::vector<std::string>{"OnFailedToConnect 16"});
    ASSERT_TRUE(RunUntil([&] { return server.manager->GetPlayerTable().empty(); }));
    ASSERT_EQ(restarted.manager->Connect("127.0.0.1", serverPort, clientPort, ""), 0);
    EXPECT_TRUE(RunUntil([&] {
        restarted.manager->NetworkUpdate();
        return restarted.manager->IsClient() && server.manager->GetPlayerTable().size() == 1;
    }));
    EXPECT_EQ(log.Count("A packet has been tampered with in transit."), 0);
}
} // namespace
