// The networking classes as scripts use them: a server and a client in one process on the
// in-memory network, each with its own network manager. A peer's script calls run while its
// manager is the engine's; its connection messages reach only its own game objects. The scripts
// are NetworkBindingProbes.cs of the test assembly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"
#include "Tests/NetworkServices/TestNetworkServices.h"

namespace
{
// The port that servers listen on in these tests. Tests copy it into a local int because script
// arguments are passed by address.
constexpr int kPort = 25000;

// Delivers a manager's messages to one game object, so the name in a journal entry tells which
// peer heard it. The target is kept as an instance ID and looked up on each send, so a message
// that comes after the object is gone is dropped.
class GameObjectMessages final : public NetworkScriptMessages
{
public:
    void Send(const MessageIdentifier& message, int payload) override
    {
        if (Object* object = Object::FindByInstanceID(gameObject))
        {
            // The number goes along only when the message declares an int parameter; otherwise the
            // payload is empty.
            static_cast<GameObject*>(object)->SendMessageToComponents(
                message, message.parameterClassID == MessageIdentifier::kIntParameter ? MessagePayload::FromInt(payload)
                                                                                      : MessagePayload());
        }
    }
    // Filled in by MakePeer once the events object exists.
    InstanceID gameObject = 0;
};

// Gives a manager the simulated time of the in-memory network, converted from milliseconds to
// seconds: 300 pumped frames of 10 ms read as 3.0. Tests therefore need no real waiting. It keeps
// a reference, so the network has to outlive it.
class MemoryClock final : public NetworkClock
{
public:
    explicit MemoryClock(NetKit::MemoryNetwork& network) : m_Network(network) {}
    double GetRealtime() override { return double(m_Network.Now()) / 1000.0; }

private:
    NetKit::MemoryNetwork& m_Network;
};

// What one side of the connection consists of. The network context points at the messages and
// clock held here, so a Peer must stay at its address after MakePeer. The managers and game
// objects are raw pointers that TearDown destroys.
struct Peer
{
    NetworkManager* manager = nullptr;
    MasterServerInterface* masterServer = nullptr;
    GameObjectMessages messages;
    std::unique_ptr<MemoryClock> clock;
    GameObject* events = nullptr;
    NetworkView* view = nullptr;
    // The NetworkedCounter script beside the view. It is attached here but not observed until a
    // test asks for it.
    MonoBehaviour* counter = nullptr;
};

// Runs two peers in one process by switching the engine's manager slots. A test enters a peer,
// calls a probe, then pumps frames so that packets travel, and finally compares the journal the
// scripts wrote. Reading the journal empties it, so each comparison covers what happened since the
// last read.
class NetworkBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Enter overwrites both slots, so their contents are kept here for TearDown to put back.
        m_Saved = GetManagerBySlot(kNetworkManagerSlot);
        m_SavedMasterServer = GetManagerBySlot(kMasterServerInterfaceSlot);
        // Scripts' RPC methods reach the peers only while the network view class is initialized.
        NetworkView::InitializeClass();
        MakePeer(m_Server, "Server");
        MakePeer(m_Client, "Client");
    }
    void TearDown() override
    {
        // The slots are restored first, so that the engine does not point at the peers' managers
        // while these are deleted below.
        SetManagerSlot(kNetworkManagerSlot, m_Saved);
        SetManagerSlot(kMasterServerInterfaceSlot, m_SavedMasterServer);
        NetworkView::CleanupClass();
        for (Peer* peer : {&m_Server, &m_Client})
        {
            // The view goes before its manager, because the view was given a pointer to that
            // manager. Destroying the game object takes the counter script along.
            DestroyObjectImmediately(&peer->view->GetGameObject());
            DestroyObjectImmediately(peer->events);
            Object::DeleteObject(peer->masterServer);
            Object::DeleteObject(peer->manager);
        }
        // The services were built on m_Network and are released while it still exists.
        m_Services.clear();
        for (InstanceID id : m_Extra)
        {
            // The lookup by ID skips an object that has already been destroyed.
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
    }

    // Builds one peer in dependency order: clock, managers with their context, the object that
    // hears messages, then the view. It does not touch the manager slots, so the peer is not the
    // engine's until Enter.
    void MakePeer(Peer& peer, const std::string& name)
    {
        // The clock must exist before the context takes its address.
        peer.clock = std::make_unique<MemoryClock>(m_Network);
        peer.manager = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
        NetworkContext context;
        context.peers = &m_Network;
        context.messages = &peer.messages;
        context.clock = peer.clock.get();
        peer.manager->SetContext(context);
        peer.masterServer =
            static_cast<MasterServerInterface*>(Object::CreateByClassID(ClassID::MasterServerInterface));
        peer.masterServer->SetContext(context);
        peer.events = &m_World.MakeGameObject(name);
        m_World.Add(*peer.events, m_World.Script("NetworkEvents"));
        m_World.Add(*peer.events, m_World.Script("MasterServerEvents"));
        // From here on the manager's messages reach this peer's two event scripts.
        peer.messages.gameObject = peer.events->GetInstanceID();

        GameObject& viewObject = m_World.MakeGameObject(name + "View");
        peer.counter = m_World.Add(viewObject, m_World.Script("NetworkedCounter"));
        peer.view = static_cast<NetworkView*>(CreateAndAttachComponent(viewObject, ClassID::NetworkView));
        // The manager and the synchronization mode are set before the view is switched off and on,
        // since enabling is what enters the view in its manager's lists under the current
        // settings.
        peer.view->SetManager(peer.manager);
        peer.view->SetStateSynchronization(kNetworkStateSyncOff);
        peer.view->SetEnabled(false);
        peer.view->SetEnabled(true);
        // Both peers use scene ID 1, so a remote call sent on one peer's view finds its
        // counterpart on the other.
        peer.view->SetViewID(NetworkViewID::Scene(1));
    }

    // The script call on behalf of the peer.
    std::string Call(Peer& peer, const char* method, std::vector<void*> arguments = {},
                     const char* probes = "NetworkProbes")
    {
        // Entering comes before the probe because script calls go to whichever managers are in the
        // slots, and the last Pump or call may have left the other peer's there.
        Enter(peer);
        return ManagedText(InvokeProbe(probes, method, std::move(arguments)));
    }
    // Like Call, but drops the return value, for probes whose effect is checked through the
    // journal or the native objects.
    void Run(Peer& peer, const char* method, std::vector<void*> arguments = {})
    {
        Enter(peer);
        InvokeProbe("NetworkProbes", method, std::move(arguments));
    }
    // The same as Call with the probes for the master server, facilitator, proxy and connection
    // tester.
    std::string Service(Peer& peer, const char* method, std::vector<void*> arguments = {})
    {
        return Call(peer, method, std::move(arguments), "NetworkServiceProbes");
    }
    // The peer's managers become the engine's.
    static void Enter(Peer& peer)
    {
        SetManagerSlot(kNetworkManagerSlot, peer.manager);
        SetManagerSlot(kMasterServerInterfaceSlot, peer.masterServer);
    }
    // Starts a service on the same network and keeps it until TearDown; Pump updates it from then
    // on. The returned reference stays valid when more services are added, because the vector
    // moves pointers and not the services themselves.
    template<class ServiceType>
    ServiceType& StartService()
    {
        auto service = std::make_unique<ServiceType>(m_Network);
        // Taken before the move below leaves the local pointer empty.
        ServiceType& result = *service;
        m_Services.push_back(std::move(service));
        return result;
    }
    static MonoString* Text(const char* text) { return NewManagedString(text); }

    // 10 ms pass, each manager runs its network update as the engine's, and a frame of the scripts
    // runs (destruction happens at its end).
    void Pump(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Time advances first, so the services and managers that update in this frame all see
            // the new time.
            m_Network.AdvanceTime(10);
            for (auto& service : m_Services)
                service->Update();
            // The server updates before the client. After the loop the client's managers are left
            // in the slots, also while the script frame runs, so code after a Pump must enter the
            // peer it wants.
            for (Peer* peer : {&m_Server, &m_Client})
            {
                Enter(*peer);
                peer->manager->NetworkUpdate();
                peer->masterServer->NetworkUpdate();
            }
            m_World.Frame();
        }
    }
    // Pumps until the condition holds, for at most 300 frames or 3 simulated seconds by default.
    // The condition is tested before each frame, so one that already holds costs no time. It is
    // evaluated once more for the result, so a condition with side effects must bear being
    // repeated.
    template<class Condition>
    bool PumpUntil(Condition condition, int maxFrames = 300)
    {
        for (int i = 0; i < maxFrames && !condition(); ++i)
            Pump();
        return condition();
    }

    // Brings the client in as player 1 with a matching password and leaves an empty journal. It
    // returns void because the ASSERT macros need that.
    void Connect()
    {
        int port = kPort;
        ASSERT_EQ(Call(m_Server, "Serve", {&port, Text("secret")}), "NoError secret");
        ASSERT_EQ(Call(m_Client, "Connect", {&port, Text("secret")}), "NoError");
        ASSERT_TRUE(PumpUntil([&] { return m_Client.manager->IsClient(); }));
        // Becoming a client can come before the last connection messages are delivered. Five more
        // frames let them arrive, and the read below discards them.
        Pump(5);
        ScriptTestWorld::Journal();
    }

    ScriptTestWorld m_World;
    NetKit::MemoryNetwork m_Network;
    GameManager* m_Saved = nullptr;
    GameManager* m_SavedMasterServer = nullptr;
    // Held by pointer to the common base, so Pump can update different kinds of service in one
    // loop.
    std::vector<std::unique_ptr<NetworkServices::TestService>> m_Services;
    Peer m_Server;
    Peer m_Client;
    // Objects a test makes beyond the peers. They are listed by ID because they may be gone before
    // TearDown.
    std::vector<InstanceID> m_Extra;
};

TEST_F(NetworkBindingTest, ScriptsConnectWithThePasswordAndHearEveryConnectionMessage)
{
    int port = kPort;
    EXPECT_EQ(Call(m_Server, "Serve", {&port, Text("secret")}), "NoError secret");
    EXPECT_EQ(ScriptTestWorld::Journal(), "Server.OnServerInitialized");
    // The state text ends with the connected players, none so far. The server itself is player 0,
    // and a peer that is not connected reports player -1.
    EXPECT_EQ(Call(m_Server, "State"), "Server server True client False player 0 connections ");

    // A wrong password still gives NoError, because the call only starts the attempt. The refusal
    // arrives later as a message, within the 200 ms pumped below.
    EXPECT_EQ(Call(m_Client, "Connect", {&port, Text("wrong")}), "NoError");
    Pump(20);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Client.OnFailedToConnect InvalidPassword");
    EXPECT_EQ(Call(m_Client, "State"), "Disconnected server False client False player -1 connections ");

    EXPECT_EQ(Call(m_Client, "Connect", {&port, Text("secret")}), "NoError");
    ASSERT_TRUE(PumpUntil([&] { return m_Client.manager->IsClient(); }));
    Pump(5);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Server.OnPlayerConnected 1 Client.OnConnectedToServer 1");
    // Each side lists the other: the server has player 1, and the client has player 0, the server.
    EXPECT_EQ(Call(m_Server, "State"), "Server server True client False player 0 connections 1");
    EXPECT_EQ(Call(m_Client, "State"), "Client server False client True player 1 connections 0");

    // The client leaves on its own, yet both sides hear of it: the client that it disconnected,
    // the server that player 1 did.
    Run(m_Client, "Disconnect");
    Pump(20);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Client.OnDisconnectedFromServer Disconnected Server.OnPlayerDisconnected 1");
}

TEST_F(NetworkBindingTest, RemoteCallsReachTheirTargetsWithTheSender)
{
    Connect();
    struct Case
    {
        const char* name;
        bool fromServer;
        // By the rows below, 0 goes to the server, 1 to the other peers and 2 to everyone
        // including the sender.
        int mode; // -1: to player 1
        const char* journal;
    };
    const Case cases[] = {
        {"client to server", false, 0, "ServerView.Hit 5 from 1 view True"},
        {"server to others", true, 1, "ClientView.Hit 5 from 0 view True"},
        {"client to all", false, 2, "ClientView.Hit 5 from 1 view True ServerView.Hit 5 from 1 view True"},
        {"server to player 1", true, -1, "ClientView.Hit 5 from 0 view True"},
    };
    for (const Case& c : cases)
    {
        Peer& sender = c.fromServer ? m_Server : m_Client;
        // The call starts from the sending peer's own view; the receiver is found through the
        // shared view ID.
        MonoObject* view = GetOrCreateManagedPeer(sender.view);
        // The probes get the addresses of these locals. In the "client to all" row, mode 2 with
        // number 5 journals the client's own call first and the server's second, both "from 1",
        // the sender's player number.
        int mode = c.mode, player = 1, number = 5;
        if (c.mode < 0)
            Run(sender, "HitPlayer", {view, &player, &number});
        else
            Run(sender, "Hit", {view, &mode, &number});
        Pump(10);
        EXPECT_EQ(ScriptTestWorld::Journal(), c.journal) << c.name;
    }
}

TEST_F(NetworkBindingTest, BufferedCallsAreKeptUntilScriptsRemoveThem)
{
    Connect();
    MonoObject* view = GetOrCreateManagedPeer(m_Server.view);
    Run(m_Server, "Buffered", {view});
    // Two calls are stored. The journal below shows that 9 ran on both peers and 10 on the client
    // alone, so a call is buffered whether or not it also runs on the sender.
    EXPECT_EQ(m_Server.manager->GetRPCBuffer().size(), 2u);
    Pump(10);
    EXPECT_EQ(ScriptTestWorld::Journal(),
              "ServerView.Hit 9 from 0 view True ClientView.Hit 9 from 0 view True ClientView.Hit 10 from 0 view True");
    // Removal through the same view leaves the buffer empty.
    Run(m_Server, "RemoveCalls", {view});
    EXPECT_EQ(m_Server.manager->GetRPCBuffer().size(), 0u);
}

TEST_F(NetworkBindingTest, ViewsAndIDsAnswerScripts)
{
    Connect();
    MonoObject* view = GetOrCreateManagedPeer(m_Server.view);
    struct Case
    {
        int group;
        const char* result;
        int errors;
    };
    // The rows build on one another. 31 is the highest group accepted; 32 and -1 each log one
    // error and leave the group at the 31 set by the second row.
    const Case cases[] = {{5, "5", 0}, {31, "31", 0}, {32, "31", 1}, {-1, "31", 1}};
    for (const Case& c : cases)
    {
        // A new recorder for each row, so that an error from an earlier row is not counted again.
        LogRecorder log;
        int group = c.group;
        EXPECT_EQ(Call(m_Server, "SetGroup", {view, &group}), c.result) << c.group;
        EXPECT_EQ(log.Count("Groups must be between 0 and 31."), c.errors) << c.group;
    }
    int prefix = 3;
    EXPECT_EQ(Call(m_Server, "LevelPrefix", {&prefix}), "AllocatedID: 1 mine True owner 0");
    EXPECT_EQ(m_Server.manager->GetLevelPrefix(), 3);
    // The same script allocates a different ID on each peer, 1 on the server and 50 on the client,
    // and each peer owns its own.
    EXPECT_EQ(Call(m_Client, "LevelPrefix", {&prefix}), "AllocatedID: 50 mine True owner 1");
}

TEST_F(NetworkBindingTest, HostileCallsAreRefused)
{
    Connect();
    struct Case
    {
        // Selects the call the probe makes.
        int which;
        const char* result;
    };
    const Case cases[] = {
        {0, "ok"},  {1, "ok"},  {2, "ok"},  {3, "NullReferenceException"}, {4, "found False"}, {5, "ok"},
        {6, "ok"},  {7, "ok"},  {8, "AllocatedID: 2147483647"}, {9, "ok"},  {10, "ok"}, {11, "observed True"},
    };
    MonoObject* view = GetOrCreateManagedPeer(m_Client.view);
    for (const Case& c : cases)
    {
        int which = c.which;
        const std::string result = Call(m_Client, "Hostile", {view, &which});
        // Just the start of the result is compared, as long as the expected text, so an exception
        // name may be followed by its message. The full result is printed on a failure.
        EXPECT_EQ(result.substr(0, std::string(c.result).size()), c.result) << c.which << ": " << result;
        // Two frames after each call let whatever it sent or queued be handled before the next
        // one.
        Pump(2);
    }
}

TEST_F(NetworkBindingTest, AReleasedPingKeepsNoRecord)
{
    // Nothing is connected and no frame is pumped, so the probe finishes at time zero with False
    // and -1.
    EXPECT_EQ(Call(m_Server, "Pinged"), "127.0.0.1 False -1 ''");
}

TEST_F(NetworkBindingTest, AnObservedScriptSendsItsStateThroughABitStream)
{
    Connect();
    int count = 42;
    // The probe works on the server's view and counter, with 42 and "hello" as the values to look
    // for on the other side. The client's view is given its own counter natively in the next
    // statement.
    Run(m_Server, "Observe", {GetOrCreateManagedPeer(m_Server.view), GetOrCreateManagedPeer(m_Server.counter), &count,
                              Text("hello")});
    m_Client.view->SetObserved(m_Client.counter);
    // The synchronization mode takes effect in the manager's lists when the view is next enabled.
    for (Peer* peer : {&m_Server, &m_Client})
    {
        peer->view->SetStateSynchronization(kNetworkStateSyncReliableDeltaCompressed);
        peer->view->SetEnabled(false);
        peer->view->SetEnabled(true);
    }
    EXPECT_EQ(Call(m_Server, "ViewState", {GetOrCreateManagedPeer(m_Server.view)}),
              "SceneID: 1 Level Prefix: 0 group 0 sync ReliableDeltaCompressed observed NetworkedCounter found True");
    std::string journal;
    // Reading the journal empties it, so the condition appends each read to a string. The last
    // evaluation in PumpUntil would otherwise find nothing and report a failure.
    ASSERT_TRUE(PumpUntil([&] { return !(journal += ScriptTestWorld::Journal()).empty(); }));
    // The client's counter reports what it read: 42 and "hello" are the values passed in above,
    // and the closing 0 is the server's player number.
    EXPECT_EQ(journal, "ClientView.read 42 2.5 hello 0 True k -300 0.25 1 [SceneID: 1 Level Prefix: 0] 0");
    // The stream a script kept after the call no longer reaches the state.
    EXPECT_EQ(Call(m_Client, "KeptStream"), "NullReferenceException");
}

TEST_F(NetworkBindingTest, NetworkObjectsAreMadeAndDestroyedOnEveryPeer)
{
    Connect();
    // The prefab is an inactive game object that both peers know by the same asset GUID.
    GameObject& prefab = m_World.MakeGameObject("Prefab", false);
    // No peer owns the prefab, so TearDown has to destroy it through this list.
    m_Extra.push_back(prefab.GetInstanceID());
    m_World.Add(prefab, m_World.Script("NetworkedCounter"));
    CreateAndAttachComponent(prefab, ClassID::NetworkView);
    EngineGUID guid;
    guid.data[0] = 0x12345678;
    for (Peer* peer : {&m_Server, &m_Client})
    {
        // The value of the GUID does not matter as long as both managers map it to the same
        // prefab. The map is rebuilt after the entry is in.
        peer->manager->GetAssetToPrefab()[guid] = PPtr<GameObject>(&prefab);
        peer->manager->RebuildPrefabMap();
    }
    // Counted before spawning, so the checks below see the one added view whatever the client
    // already had.
    const size_t clientViews = m_Client.manager->GetAllViews().size();

    // The slot is set by hand because the probe returns an object, while Call would turn the
    // result into text.
    SetManagerSlot(kNetworkManagerSlot, m_Server.manager);
    MonoObject* clone = InvokeProbe("NetworkProbes", "Spawn", {GetOrCreateManagedPeer(&prefab)});
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_Client.manager->GetAllViews().size() == clientViews + 1; }));
    // Both peers live in one script world, so each makes a clone of the same name and the message
    // appears twice.
    EXPECT_EQ(ScriptTestWorld::Journal(), "Prefab(Clone).OnNetworkInstantiate 0 Prefab(Clone).OnNetworkInstantiate 0");

    Run(m_Server, "Despawn", {clone});
    // Despawning on the server must also remove the client's copy, which brings its view count
    // back to the starting number.
    EXPECT_TRUE(PumpUntil([&] { return m_Client.manager->GetAllViews().size() == clientViews; }));
}

TEST_F(NetworkBindingTest, SettingsReadBackWhatScriptsWrote)
{
    // One probe writes and reads the settings without a connection or a pumped frame.
    EXPECT_EQ(Call(m_Server, "Settings"),
              "30 200 10.1.2.3:1234 10.4.5.6:10737 10.7.8.9:4321 hosts 0 pings True unassigned AllocatedID: 0 True");
}

// Answers for the manager's public address check. SetPublicAddressCheck is given a function's
// address, hence two plain functions with fixed answers and no state.
bool BindingTestPublicAddress()
{
    return true;
}

bool BindingTestPrivateAddress()
{
    return false;
}

TEST_F(NetworkBindingTest, ScriptsRegisterListAndUnregisterHostsOnTheMasterServer)
{
    auto& master = StartService<NetworkServices::TestMasterServer>();
    // The address is written without its port, because the probes take the port as a separate
    // argument.
    const std::string masterIP = master.GetAddress().ToString(false);
    int masterPort = master.GetAddress().port;
    int port = kPort;
    // Registration waits two seconds after the start.
    Pump(300);
    EXPECT_EQ(Service(m_Server, "Host", {Text(masterIP.c_str()), &masterPort, &port, Text("korvu-test"), Text("Arena"),
                                         Text("friendly")}),
              "NoError");
    // The row ID is -1 until the master server has answered the registration.
    ASSERT_TRUE(PumpUntil([&] { return m_Server.masterServer->GetRowID() != -1; }));
    Pump(5);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Server.OnServerInitialized Server.OnMasterServerEvent 3");

    Service(m_Client, "Request", {Text(masterIP.c_str()), &masterPort, Text("korvu-test")});
    ASSERT_TRUE(PumpUntil([&] { return !m_Client.masterServer->GetHostList().empty(); }));
    EXPECT_EQ(ScriptTestWorld::Journal(), "Client.OnMasterServerEvent 4");
    // The entry names the game type, the game, 1 of 5 places, the port and the comment. The number
    // of addresses is taken from the client's own list, so the test does not depend on how many
    // the host reported.
    EXPECT_EQ(Service(m_Client, "Poll"), "[korvu-test|Arena|1/5|25000|False|False|friendly|" +
                                             std::to_string(m_Client.masterServer->GetHostList().front().IP.size()) +
                                             "|True]");

    Service(m_Server, "Unregister");
    Pump(5);
    // After the host has unregistered, a new request leaves the list empty and no event is sent to
    // the scripts, as the empty journal shows.
    Service(m_Client, "Request", {Text(masterIP.c_str()), &masterPort, Text("korvu-test")});
    Pump(20);
    EXPECT_EQ(Service(m_Client, "Poll"), "");
    EXPECT_EQ(ScriptTestWorld::Journal(), "");

    // The master server's refusals and closings, in the order they come.
    for (uint8_t answer : {uint8_t(NetKit::ID_ALREADY_CONNECTED), uint8_t(NetKit::ID_CONNECTION_BANNED),
                           uint8_t(NetKit::ID_DISCONNECTION_NOTIFICATION)})
        master.ScriptAnswer({answer});
    // One request for each scripted answer. The first two answers are reported as failures to
    // connect, the third as a disconnection, each with its message number.
    for (int i = 0; i < 3; ++i)
    {
        Service(m_Client, "Request", {Text(masterIP.c_str()), &masterPort, Text("korvu-test")});
        Pump(10);
    }
    EXPECT_EQ(ScriptTestWorld::Journal(), "Client.OnFailedToConnectToMasterServer 16 "
                                          "Client.OnFailedToConnectToMasterServer 22 "
                                          "Client.OnDisconnectedFromMasterServer 19");
}

TEST_F(NetworkBindingTest, ScriptsConnectByGUIDThroughTheFacilitator)
{
    auto& facilitator = StartService<NetworkServices::TestFacilitator>();
    const std::string ip = facilitator.GetAddress().ToString(false);
    int facilitatorPort = facilitator.GetAddress().port;
    int port = kPort;
    EXPECT_EQ(Service(m_Server, "ServeWithNat", {Text(ip.c_str()), &facilitatorPort, &port}),
              "NoError " + ip + ":" + std::to_string(facilitatorPort));
    // Gives the server time to reach the facilitator before the client asks for it by GUID.
    Pump(10);
    // The client gets this text in place of an address and port.
    const std::string guid = Service(m_Server, "Guid");
    EXPECT_EQ(Service(m_Client, "ConnectByGuid", {Text(ip.c_str()), &facilitatorPort, Text(guid.c_str())}), "NoError");
    ASSERT_TRUE(PumpUntil([&] { return m_Client.manager->IsClient(); }));
    Pump(5);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Server.OnServerInitialized Server.OnPlayerConnected 1 Client.OnConnectedToServer 1");

    // A server the facilitator does not know.
    Run(m_Client, "Disconnect");
    Pump(10);
    // Throws away the messages of the disconnection, so the last check sees just the failed
    // attempt.
    ScriptTestWorld::Journal();
    // As with a wrong password, the call itself succeeds and the failure comes as a message.
    EXPECT_EQ(Service(m_Client, "ConnectByGuid", {Text(ip.c_str()), &facilitatorPort, Text("12345")}), "NoError");
    Pump(20);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Client.OnFailedToConnect NATTargetNotConnected");
}

TEST_F(NetworkBindingTest, ScriptsPlayThroughTheProxyWithTheTrueSender)
{
    auto& proxy = StartService<NetworkServices::TestProxy>();
    const std::string ip = proxy.GetAddress().ToString(false);
    int proxyPort = proxy.GetAddress().port;
    // Both peers are set to use the proxy before either serves or connects.
    for (Peer* peer : {&m_Server, &m_Client})
        EXPECT_EQ(Service(*peer, "UseProxy", {Text(ip.c_str()), &proxyPort, Text("")}),
                  "True " + ip + ":" + std::to_string(proxyPort));
    int port = kPort;
    EXPECT_EQ(Call(m_Server, "Serve", {&port, Text("")}), "NoError ");
    // The client cannot connect until a relay port has been assigned, and both the proxy and the
    // server must know it.
    ASSERT_TRUE(PumpUntil([&] { return proxy.GetRelayPort() != 0 && m_Server.manager->GetRelayPort() != 0; }));
    // The client is given the relay port here, not kPort.
    int relayPort = proxy.GetRelayPort();
    EXPECT_EQ(Call(m_Client, "Connect", {&relayPort, Text("")}), "NoError");
    ASSERT_TRUE(PumpUntil([&] { return m_Client.manager->IsClient(); }));
    Pump(5);
    EXPECT_EQ(ScriptTestWorld::Journal(), "Server.OnServerInitialized Server.OnPlayerConnected 1 Client.OnConnectedToServer 1");

    MonoObject* clientView = GetOrCreateManagedPeer(m_Client.view);
    int mode = 0, number = 5;
    // Mode 0 sends to the server. The journal says "from 1" there and "from 0" for the answer, so
    // the real sender is reported although the traffic is relayed.
    Run(m_Client, "Hit", {clientView, &mode, &number});
    Pump(10);
    MonoObject* serverView = GetOrCreateManagedPeer(m_Server.view);
    mode = 1;
    number = 7;
    Run(m_Server, "Hit", {serverView, &mode, &number});
    Pump(10);
    EXPECT_EQ(ScriptTestWorld::Journal(), "ServerView.Hit 5 from 1 view True ClientView.Hit 7 from 0 view True");
}

TEST_F(NetworkBindingTest, ScriptsTestTheConnectionAgainstTheTester)
{
    auto& tester = StartService<NetworkServices::TestConnectionTester>();
    const std::string ip = tester.GetAddress().ToString(false);
    int testerPort = tester.GetAddress().port;
    // The address check and a running server choose the branch. With a private address the result
    // follows from the NAT type, where 1 gives full cone and 9 an error. With a public one it is
    // PublicIPNoServerStarted without a server, and otherwise depends on the tester's port answer.
    struct Case
    {
        bool publicAddress;
        bool serve;
        bool nat;
        int natType;
        NetworkServices::TestConnectionTester::PortAnswer answer;
        const char* result;
    };
    const Case cases[] = {
        {false, false, false, 1, NetworkServices::TestConnectionTester::kNoAnswer, "NATpunchthroughFullCone"},
        {false, false, true, 4, NetworkServices::TestConnectionTester::kNoAnswer, "LimitedNATPunchthroughSymmetric"},
        {false, false, true, 9, NetworkServices::TestConnectionTester::kNoAnswer, "Error"},
        {true, true, false, 1, NetworkServices::TestConnectionTester::kConnectBack, "PublicIPIsConnectable"},
        {true, true, false, 1, NetworkServices::TestConnectionTester::kBlocked, "PublicIPPortBlocked"},
        {true, false, false, 1, NetworkServices::TestConnectionTester::kNoAnswer, "PublicIPNoServerStarted"},
    };
    for (const Case& c : cases)
    {
        // The address check, the server and the tester's answers must be in place before the first
        // Test call, which starts the run.
        m_Server.manager->SetPublicAddressCheck(c.publicAddress ? &BindingTestPublicAddress : &BindingTestPrivateAddress);
        int port = kPort;
        if (c.serve)
            Call(m_Server, "Serve", {&port, Text("")});
        tester.SetNATType(c.natType);
        tester.SetPortAnswer(c.answer);
        EXPECT_EQ(Service(m_Server, "Tester", {Text(ip.c_str()), &testerPort}), ip + ":" + std::to_string(testerPort));
        bool nat = c.nat;
        // The first call cannot have an answer yet, as no frame has passed since the test began.
        std::string result = Service(m_Server, "Test", {&nat});
        EXPECT_EQ(result, "Undetermined");
        // The row's value goes in with the starting call alone; the calls that poll for the result
        // pass false.
        nat = false;
        for (int frame = 0; frame < 300 && result == "Undetermined"; ++frame)
        {
            Pump();
            result = Service(m_Server, "Test", {&nat});
        }
        EXPECT_EQ(result, c.result) << c.natType << " " << c.answer;
        // Closes the server if the row started one, so that the next row begins without it. The
        // pumped frames and the journal read clear away what the shutdown produced.
        Run(m_Server, "Disconnect");
        Pump(5);
        ScriptTestWorld::Journal();
    }
}
} // namespace
