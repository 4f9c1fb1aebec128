// The outside services of a multiplayer game against the test servers on the in-memory network:
// the master server's host registration and host list, NAT punch-through through the facilitator,
// play through the proxy server and the connection tester's answers.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Tests/Network/NetworkManagerTestSupport.h"
#include "Tests/NetworkServices/TestNetworkServices.h"

namespace
{
using namespace NetworkTest;
using NetworkServices::TestConnectionTester;
using NetworkServices::TestFacilitator;
using NetworkServices::TestMasterServer;
using NetworkServices::TestProxy;

// This and the next function are handed to SetPublicAddressCheck, so that a test case decides
// whether the host counts as publicly reachable, whatever address the machine running the test
// has.
bool ServicesTestPublicAddress()
{
    return true;
}

bool ServicesTestPrivateAddress()
{
    return false;
}

NetKit::TableCell ServicesTestCell(NetKit::CellType type, double number = 0, const std::string& text = "",
                                   std::vector<unsigned char> binary = {})
{
    NetKit::TableCell cell;
    // Clearing isEmpty makes the cell count as filled. The number, text and binary are stored
    // together whatever the type, so a caller passes just the one that matches its type and leaves
    // the others at their defaults.
    cell.isEmpty = false;
    cell.type = type;
    cell.number = number;
    cell.text = text;
    cell.binary = std::move(binary);
    return cell;
}

// A reply row: the master server's four cells, then NAT, name, players, limit, password, IP
// addresses, port, comment and GUID.
std::vector<NetKit::TableCell> ServicesTestRow(const std::string& name, std::vector<unsigned char> addresses, double port)
{
    // Tests that damage a row rely on these positions: counting from 0, the name is cell 5, the
    // addresses cell 9, the port cell 10 and the GUID cell 12, which makes 13 cells.
    std::vector<NetKit::TableCell> cells = {
        ServicesTestCell(NetKit::CELL_STRING, 0, "127.0.0.1"), ServicesTestCell(NetKit::CELL_NUMERIC),
        ServicesTestCell(NetKit::CELL_NUMERIC), ServicesTestCell(NetKit::CELL_NUMERIC),
        ServicesTestCell(NetKit::CELL_NUMERIC, 1), ServicesTestCell(NetKit::CELL_STRING, 0, name),
        ServicesTestCell(NetKit::CELL_NUMERIC, 2), ServicesTestCell(NetKit::CELL_NUMERIC, 8),
        ServicesTestCell(NetKit::CELL_NUMERIC, 1), ServicesTestCell(NetKit::CELL_BINARY, 0, "", std::move(addresses)),
        ServicesTestCell(NetKit::CELL_NUMERIC, port), ServicesTestCell(NetKit::CELL_STRING, 0, "hi"),
        ServicesTestCell(NetKit::CELL_STRING, 0, "42")};
    return cells;
}

// Packs the texts into slots of 16 bytes padded with zeros: two texts give 32 bytes, the second
// starting at byte 16. A non-zero size replaces the computed one to build blocks of odd length,
// and must still have room for the copied texts.
std::vector<unsigned char> ServicesTestAddresses(std::initializer_list<const char*> texts, size_t size = 0)
{
    std::vector<unsigned char> bytes(size != 0 ? size : texts.size() * 16, 0);
    size_t slot = 0;
    for (const char* text : texts)
    {
        // A text of 16 characters or more fills its slot with no closing zero. The reader must
        // then stop at the slot's end, which the "sixteen" row below tests.
        std::memcpy(bytes.data() + slot * 16, text, std::min<size_t>(strlen(text), 16));
        ++slot;
    }
    return bytes;
}

// Adds service doubles and master server interfaces to the peers of the base fixture. The engine
// has one global slot for each kind of manager, while a test here runs several peers, so a peer
// has to be put in the slots with Enter before code that looks its managers up there is called.
class NetworkServicesTest : public NetworkManagerTest
{
protected:
    void TearDown() override
    {
        // The slots are emptied first, so that they do not point at deleted objects. The
        // interfaces go before the services and before the base fixture's own teardown, because
        // their contexts point into the network and the peers.
        SetManagerSlot(kNetworkManagerSlot, nullptr);
        SetManagerSlot(kMasterServerInterfaceSlot, nullptr);
        for (MasterServerInterface* masterServer : m_MasterServers)
            Object::DeleteObject(masterServer);
        m_MasterServers.clear();
        m_Services.clear();
        NetworkManagerTest::TearDown();
    }

    template<class Service>
    Service& StartService()
    {
        // The service is kept on the heap, so the returned reference stays valid while m_Services
        // grows, until TearDown clears the list. A service that fails to start is reported here,
        // but the test goes on.
        auto service = std::make_unique<Service>(m_Network);
        Service& result = *service;
        EXPECT_TRUE(result.IsRunning());
        m_Services.push_back(std::move(service));
        return result;
    }

    // The peer's master server interface, on the peer's network, scripts messages and clock.
    MasterServerInterface& MasterServerOf(TestPeer& peer, const TestMasterServer& server)
    {
        // The context holds bare pointers to the peer's messages and clock, so the peer has to
        // outlive the interface. The fixture deletes the interface in TearDown; callers keep just
        // a reference.
        auto* masterServer =
            static_cast<MasterServerInterface*>(Object::CreateByClassID(ClassID::MasterServerInterface));
        NetworkContext context;
        context.peers = &m_Network;
        context.messages = &peer.messages;
        context.clock = peer.clock.get();
        masterServer->SetContext(context);
        masterServer->SetAddress(server.GetAddress());
        m_MasterServers.push_back(masterServer);
        // This entry lets Enter find the interface that belongs to a manager. Without it the peer
        // would run with an empty master server slot, and Frame would not update the interface.
        m_Owners[peer.manager] = masterServer;
        return *masterServer;
    }

    // One frame of the services, then of every peer as the engine's manager.
    void Frame(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // A frame moves the simulated clock by 10 milliseconds, so frame counts in the tests
            // are durations: 100 frames are one second. Services update before the peers, so they
            // can answer what peers sent in the frame before.
            m_Network.AdvanceTime(10);
            for (auto& service : m_Services)
                service->Update();
            for (std::unique_ptr<TestPeer>& peer : m_Peers)
                Enter(*peer);
            for (std::unique_ptr<TestPeer>& peer : m_Peers)
            {
                // The peer's own managers must be in the slots while they update. When the loop
                // ends, the last peer is still in them, which is why tests call Enter again after
                // Frame before using another peer.
                Enter(*peer);
                peer->manager->NetworkUpdate();
                // The slot is null for a peer without a master server interface, and such a peer
                // updates its network manager alone.
                if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
                    masterServer->NetworkUpdate();
            }
        }
    }
    // Checks before the first frame, so a condition that already holds costs no simulated time. It
    // is evaluated once more for the result, so it must give the same answer when asked again. The
    // default limit of 500 frames is five simulated seconds.
    template<class Condition>
    bool FrameUntil(Condition condition, int maxFrames = 500)
    {
        for (int i = 0; i < maxFrames && !condition(); ++i)
            Frame();
        return condition();
    }
    // The peer's managers become the engine's.
    void Enter(TestPeer& peer)
    {
        SetManagerSlot(kNetworkManagerSlot, peer.manager);
        // The lookup uses find so that a peer without an interface gets null in the slot.
        // Otherwise the interface of the peer entered before would stay there and act for the
        // wrong manager.
        auto found = m_Owners.find(peer.manager);
        SetManagerSlot(kMasterServerInterfaceSlot, found != m_Owners.end() ? found->second : nullptr);
    }
    // Joins the recorded events in order and empties the record, so a call reports what happened
    // since the last one. Tests also call it for the emptying alone, to drop events they do not
    // check.
    static std::string Events(TestPeer& peer)
    {
        std::string joined;
        for (const std::string& event : peer.messages.events)
            joined += (joined.empty() ? "" : ", ") + event;
        peer.messages.events.clear();
        return joined;
    }

    std::vector<std::unique_ptr<NetworkServices::TestService>> m_Services;
    // Holds the interfaces for deletion in TearDown.
    std::vector<MasterServerInterface*> m_MasterServers;
    // Links a manager to its interface for Enter and owns neither.
    std::map<NetworkManager*, MasterServerInterface*> m_Owners;
};

// --- Master server ----------------------------------------------------------------------------

TEST_F(NetworkServicesTest, HostsRegisterAreListedWithTheirFieldsAndUnregister)
{
    TestMasterServer& master = StartService<TestMasterServer>();
    TestPeer& server = MakeServer(8);
    server.manager->SetIncomingPassword("game secret");
    MasterServerInterface& hosting = MasterServerOf(server, master);
    TestPeer& client = MakePeer();
    MasterServerInterface& browsing = MasterServerOf(client, master);
    // Registrations are held back for the first two seconds after an interface starts. Three
    // simulated seconds take the test past that wait.
    m_Network.AdvanceTime(3000);

    LogRecorder log;
    server.manager->SetDebugLevel(2);
    // Drops the events of the server's start, so that the comparison below sees those of the
    // registration alone.
    Events(server);
    Enter(server);
    hosting.RegisterHost("korvu-race", "Race night", "");
    // The row ID is -1 until the master server has answered the registration.
    ASSERT_TRUE(FrameUntil([&] { return hosting.GetRowID() != -1; }));
    EXPECT_EQ(Events(server), "OnMasterServerEvent 3");
    EXPECT_TRUE(hosting.IsRegistered());
    EXPECT_EQ(log.Count("registering a non-NAT assisted game as\n \"Race night\", 1, 9, password protected, \"\""), 1);
    // The game password is never written out.
    EXPECT_EQ(log.Count("game secret"), 0);

    Enter(client);
    browsing.QueryHostList("korvu-race");
    ASSERT_TRUE(FrameUntil([&] { return !browsing.GetHostList().empty(); }));
    EXPECT_EQ(Events(client), "OnMasterServerEvent 4");
    const HostData host = browsing.GetHostList().front();
    EXPECT_EQ(host.gameType, "korvu-race");
    EXPECT_EQ(host.gameName, "Race night");
    EXPECT_EQ(host.connectedPlayers, 1);
    // The host counts itself as a player: a server made for 8 connections is listed with a limit
    // of 9, and with one connected player before anyone has joined.
    EXPECT_EQ(host.playerLimit, 9);
    EXPECT_TRUE(host.passwordProtected);
    EXPECT_EQ(host.port, kServerPort);
    EXPECT_EQ(host.useNat, 0);
    EXPECT_FALSE(host.IP.empty());
    EXPECT_EQ(host.guid, server.manager->GetLocalGUID());

    // An empty comment counts as changed: the host is sent again at every interval.
    const int updates = master.RequestCount(NetKit::ID_DATABASE_UPDATE_ROW);
    // 1200 frames are 12 simulated seconds, in which at least one more update must reach the
    // master server.
    Frame(1200);
    EXPECT_GE(master.RequestCount(NetKit::ID_DATABASE_UPDATE_ROW), updates + 1);

    // Frame left the client in the slots, so the server must be entered again before its host is
    // withdrawn. The five frames after the call carry the request to the master server.
    Enter(server);
    hosting.UnregisterHost();
    Frame(5);
    EXPECT_TRUE(master.GetRows("korvu-race").empty());
    EXPECT_FALSE(hosting.IsRegistered());
}

TEST_F(NetworkServicesTest, RegistrationsThatCannotBeMadeTellTheScripts)
{
    TestMasterServer& master = StartService<TestMasterServer>();
    TestPeer& idle = MakePeer();
    MasterServerInterface& masterServer = MasterServerOf(idle, master);
    m_Network.AdvanceTime(3000);
    Enter(idle);
    struct Case
    {
        const char* type;
        const char* name;
        const char* event;
        const char* error;
    };
    // The checks run in this order: type, then name, then whether a server is running. The third
    // case has both texts filled in, and fails because this peer was not initialized as a server.
    const Case cases[] = {
        {"", "game", "OnMasterServerEvent 0", "Empty game type given during host registration, aborting"},
        {"type", "", "OnMasterServerEvent 1", "Empty game name given during host registration, aborting"},
        {"type", "game", "OnMasterServerEvent 2", "It's not possible to register a host until it is running."},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        masterServer.RegisterHost(c.type, c.name, "");
        EXPECT_EQ(Events(idle), c.event) << c.error;
        EXPECT_EQ(log.Count(c.error), 1) << c.error;
    }
    EXPECT_EQ(master.RequestCount(NetKit::ID_DATABASE_UPDATE_ROW), 0);
}

TEST_F(NetworkServicesTest, HostRowsAreReadWithinTheirBytesAndMalformedOnesDropped)
{
    TestMasterServer& master = StartService<TestMasterServer>();
    master.AddRawRow("t", ServicesTestRow("good", ServicesTestAddresses({"10.0.0.1", "10.0.0.2"}), 25001));
    master.AddRawRow("t", ServicesTestRow("sixteen", ServicesTestAddresses({"1234567890123456"}), 25002));
    // 20 bytes are not a multiple of 16, so the address block cannot be split into slots. The row
    // itself is kept and the host is listed with no addresses.
    master.AddRawRow("t", ServicesTestRow("twenty", ServicesTestAddresses({"10.0.0.3"}, 20), 25003));
    master.AddRawRow("t", ServicesTestRow("no port", ServicesTestAddresses({"10.0.0.4"}), 0));
    std::vector<NetKit::TableCell> noGUID = ServicesTestRow("no guid", ServicesTestAddresses({"10.0.0.5"}), 1);
    // Cell 12 is the GUID. Putting a default cell in its place keeps the row at full length, so
    // this case differs from the short row below.
    noGUID[12] = NetKit::TableCell();
    master.AddRawRow("t", noGUID);
    std::vector<NetKit::TableCell> shortRow = ServicesTestRow("short", ServicesTestAddresses({"10.0.0.6"}), 1);
    // Six cells end the row right after the name, so the player counts, addresses, port and GUID
    // are all absent.
    shortRow.resize(6);
    master.AddRawRow("t", shortRow);

    TestPeer& client = MakePeer();
    MasterServerInterface& masterServer = MasterServerOf(client, master);
    LogRecorder log;
    Enter(client);
    masterServer.QueryHostList("t");
    ASSERT_TRUE(FrameUntil([&] { return !client.messages.events.empty(); }));
    // The wait above ends at the first event. Three more frames let the remaining rows come in
    // before the events are compared.
    Frame(3);
    // The three rows that are kept raise one event apiece. The rows without a port, without a GUID
    // and with too few cells raise none, and account for the three log lines checked at the end.
    EXPECT_EQ(Events(client), "OnMasterServerEvent 4, OnMasterServerEvent 4, OnMasterServerEvent 4");
    const std::vector<HostData> hosts = masterServer.GetHostList();
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].IP, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(hosts[1].IP, (std::vector<std::string>{"1234567890123456"}));
    EXPECT_TRUE(hosts[2].IP.empty());
    EXPECT_EQ(log.Count("Malformed data inside IP information packet. Size was 20"), 1);
    EXPECT_EQ(log.Count("Received malformed data in the host list from the master server"), 3);
}

TEST_F(NetworkServicesTest, TheMasterServersScriptedAnswersReachTheScriptsInOrder)
{
    TestMasterServer& master = StartService<TestMasterServer>();
    TestMasterServer& other = StartService<TestMasterServer>();
    other.AddRawRow("t", ServicesTestRow("elsewhere", ServicesTestAddresses({"10.0.0.9"}), 7));
    TestPeer& client = MakePeer();
    MasterServerInterface& masterServer = MasterServerOf(client, master);

    // Unknown table, a notice (its length bounded by the bytes there), a truncated row identifier,
    // then a redirection to the other master server, which answers the repeated query.
    NetKit::BitStream redirect;
    // The message is the identifier byte, then the address to go to, then the address of the
    // master server being left.
    redirect.Write(uint8_t(NetKit::ID_MASTERSERVER_REDIRECT));
    redirect.Write(other.GetAddress());
    redirect.Write(master.GetAddress());
    const std::vector<uint8_t> redirectBytes(redirect.GetData(), redirect.GetData() + redirect.GetNumberOfBytesUsed());
    LogRecorder log;
    client.manager->SetDebugLevel(1);
    Enter(client);
    for (const std::vector<uint8_t>& answer : {std::vector<uint8_t>{NetKit::ID_DATABASE_UNKNOWN_TABLE},
                                               std::vector<uint8_t>{NetKit::ID_MASTERSERVER_MSG, 0, 0, 0, 2, 'h', 'i'},
                                               std::vector<uint8_t>{NetKit::ID_MASTERSERVER_MSG, 0, 0, 0, 9, 'h'},
                                               std::vector<uint8_t>{NetKit::ID_MASTERSERVER_REGISTER_RESPONSE, 1},
                                               redirectBytes})
        master.ScriptAnswer(answer);
    // Five queries meet the five scripted answers. The 30 frames between them, 300 simulated
    // milliseconds, let an answer arrive before the next query goes out.
    for (int i = 0; i < 5; ++i)
    {
        masterServer.QueryHostList("t");
        Frame(30);
    }
    ASSERT_TRUE(FrameUntil([&] { return !masterServer.GetHostList().empty(); }));
    EXPECT_EQ(log.Count("Unkown game type"), 1);
    // The first notice gives length 2 and holds "hi". The second claims 9 bytes but holds just
    // "h", so it cannot add to this count.
    EXPECT_EQ(log.Count("Message from master server: hi"), 1);
    EXPECT_EQ(log.Count("Redirecting master server host list queries to " + other.GetAddress().ToString()), 1);
    EXPECT_EQ(masterServer.GetAddress(), other.GetAddress());
    EXPECT_EQ(masterServer.GetHostList().front().gameName, "elsewhere");
    // The scripted answers go to the log or change the address and raise no event of this kind.
    // The single event belongs to the row of the second master server.
    EXPECT_EQ(Events(client), "OnMasterServerEvent 4");

    // A master server that is not there.
    TestPeer& lonely = MakePeer();
    MasterServerInterface& unreachable = MasterServerOf(lonely, master);
    // The address is that of a running service but the port is 9, where this test starts nothing,
    // so the connection attempt has to fail by itself. The wait below is raised to 1000 frames,
    // ten simulated seconds, to cover the attempt.
    unreachable.SetAddress(NetKit::SystemAddress(master.GetAddress().binaryAddress, 9));
    Enter(lonely);
    unreachable.QueryHostList("t");
    ASSERT_TRUE(FrameUntil([&] { return !lonely.messages.events.empty(); }, 1000));
    EXPECT_EQ(Events(lonely), "OnFailedToConnectToMasterServer 15");
}

// --- NAT punch-through ------------------------------------------------------------------------

TEST_F(NetworkServicesTest, AClientPunchesThroughToAServerByItsGUID)
{
    TestFacilitator& facilitator = StartService<TestFacilitator>();
    struct Case
    {
        TestFacilitator::Behaviour behaviour;
        const char* clientEvent;
    };
    // The facilitator's behaviour decides the outcome: a completed punch connects the client, and
    // the three ways to fail reach the scripts with different error numbers.
    const Case cases[] = {
        {TestFacilitator::kPunch, "OnConnectedToServer"},
        {TestFacilitator::kTargetMissing, "OnFailedToConnect 69"},
        {TestFacilitator::kTargetLost, "OnFailedToConnect 71"},
        {TestFacilitator::kWrongAddress, "OnFailedToConnect 73"},
    };
    TestPeer& server = MakePeer();
    server.manager->SetFacilitatorAddressRaw(facilitator.GetAddress());
    ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, true), 0);
    // Gives the server time to link up with the facilitator, which has to know the server's GUID
    // before a client can ask for it.
    Frame(10);
    for (const Case& c : cases)
    {
        facilitator.SetBehaviour(c.behaviour);
        // A new client for each case keeps the state of a failed attempt out of the next one. The
        // server and the facilitator are shared by all cases.
        TestPeer& client = MakePeer();
        client.manager->SetFacilitatorAddressRaw(facilitator.GetAddress());
        Enter(client);
        ASSERT_EQ(client.manager->ConnectToGuid(server.manager->GetLocalGUID(), 0, ""), 0);
        ASSERT_TRUE(FrameUntil([&] { return !client.messages.events.empty(); })) << c.clientEvent;
        EXPECT_EQ(Events(client), c.clientEvent);
        Enter(client);
        // The client leaves before the next case, and the frames after this let the closing reach
        // the server. The events it causes are then dropped.
        client.manager->Disconnect(0, true);
        Frame(5);
        Events(client);
    }
    // A facilitator that never answers leaves the client waiting, with no false event.
    facilitator.SetBehaviour(TestFacilitator::kSilent);
    TestPeer& waiting = MakePeer();
    waiting.manager->SetFacilitatorAddressRaw(facilitator.GetAddress());
    Enter(waiting);
    ASSERT_EQ(waiting.manager->ConnectToGuid(server.manager->GetLocalGUID(), 0, ""), 0);
    // Three simulated seconds pass without an answer. The attempt must stay open, so an empty
    // event list is the expected result.
    Frame(300);
    EXPECT_EQ(Events(waiting), "");
    // Four clients from the table and the waiting one make five requests. The facilitator counts a
    // request even when it does not answer it.
    EXPECT_EQ(facilitator.RequestCount(), 5);
}

TEST_F(NetworkServicesTest, OnlyAClientThatUsesNATPunchesThroughTheFacilitator)
{
    TestFacilitator& facilitator = StartService<TestFacilitator>();
    LogRecorder log;
    TestPeer& server = MakePeer();
    server.manager->SetDebugLevel(1);
    server.manager->SetFacilitatorAddressRaw(facilitator.GetAddress());
    ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, true), 0);
    // The server has to be linked to the facilitator before the client asks for it, and its log
    // line is the sign of that. The count of 2 further down is this line plus the client's own.
    ASSERT_TRUE(FrameUntil([&] { return log.Count("Connected to facilitator at") == 1; }));
    TestPeer& client = MakePeer();
    client.manager->SetDebugLevel(1);
    client.manager->SetFacilitatorAddressRaw(facilitator.GetAddress());
    Enter(client);
    ASSERT_EQ(client.manager->ConnectToGuid(server.manager->GetLocalGUID(), 0, ""), 0);
    ASSERT_TRUE(FrameUntil([&] { return client.manager->IsClient(); }));
    EXPECT_EQ(log.Count("Connected to facilitator at"), 2);
    EXPECT_EQ(log.Count(Format("Doing NAT punch through to %s using %s\n", server.manager->GetLocalGUID().c_str(),
                               facilitator.GetAddress().ToString().c_str())),
              1);

    // Without NAT a system at the facilitator's address is a server like any other.
    TestPeer& direct = MakePeer();
    NetKit::SystemAddress serverAddress;
    serverAddress.SetBinaryAddress("127.0.0.1");
    serverAddress.port = kServerPort;
    // The facilitator address is deliberately set to that of the game server. A plain Connect must
    // still treat the system there as a server, so the punch-through count stays at the 1 left by
    // the first client.
    direct.manager->SetFacilitatorAddressRaw(serverAddress);
    Enter(direct);
    ASSERT_EQ(direct.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    EXPECT_TRUE(FrameUntil([&] { return direct.manager->IsClient(); }));
    EXPECT_EQ(log.Count("Doing NAT punch through"), 1);
}

TEST_F(NetworkServicesTest, PunchThroughResultsComeOnlyFromTheKit)
{
    TestPeer& server = MakeServer();
    NetKit::PeerInterface* raw = JoinRaw();
    LogRecorder log;
    // A connected player writes a success and a failure of a punch-through nobody asked for.
    SendRaw(raw, [](NetKit::BitStream& message) {
        // A player can send these identifiers as ordinary message bytes. The server must tell them
        // from results its own network kit reports, or a player could make it act on a
        // punch-through that did not happen.
        message.Write(uint8_t(NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED));
        message.Write(uint8_t(1));
    });
    SendRaw(raw, [](NetKit::BitStream& message) { message.Write(uint8_t(NetKit::ID_NAT_PUNCHTHROUGH_FAILED)); });
    Frame(5);
    // Both messages must be refused, one log line apiece, and the success must not be acted upon.
    EXPECT_EQ(log.Count("ignored: it does not come from the network kit"), 2);
    EXPECT_EQ(log.Count("Successfully performed NAT punchthrough"), 0);
    server.messages.events.clear();
}

// --- Proxy ------------------------------------------------------------------------------------

TEST_F(NetworkServicesTest, AClientPlaysThroughTheProxyWithItsTrueSender)
{
    TestProxy& proxy = StartService<TestProxy>();
    // The peer takes the password with its length: "proxy secret" has 12 characters. Changing the
    // text means changing the number too.
    proxy.GetPeer().SetIncomingPassword("proxy secret", 12);
    TestPeer& server = MakePeer();
    server.manager->SetUseProxy(true);
    server.manager->SetProxyAddress(proxy.GetAddress());
    server.manager->SetProxyPassword("proxy secret");
    server.manager->SetDebugLevel(2);
    LogRecorder log;
    ASSERT_EQ(server.manager->InitializeServer(4, kServerPort, false), 0);
    ASSERT_TRUE(FrameUntil([&] { return !server.messages.events.empty(); }));
    EXPECT_EQ(Events(server), "OnServerInitialized -2");
    Enter(server);
    // For the proxied index the server reports the relay port at the proxy, not the port it
    // listens on itself. This is the port a client has to connect to.
    EXPECT_EQ(server.manager->GetPort(kProxiedServerIndex), proxy.GetRelayPort());

    TestPeer& client = MakePeer();
    client.manager->SetUseProxy(true);
    client.manager->SetProxyAddress(proxy.GetAddress());
    client.manager->SetProxyPassword("proxy secret");
    client.manager->SetDebugLevel(2);
    Enter(client);
    // The client uses the address and port the server reports for its proxied side, so the
    // connection goes through the proxy and not straight to kServerPort.
    ASSERT_EQ(client.manager->Connect(server.manager->GetIPAddress(kProxiedServerIndex), proxy.GetRelayPort(), 0, ""), 0);
    ASSERT_TRUE(FrameUntil([&] { return client.manager->IsClient(); }));
    Frame(5);
    EXPECT_EQ(Events(server), "OnPlayerConnected 1");
    EXPECT_EQ(Events(client), "OnConnectedToServer");

    for (TestPeer* peer : {&server, &client})
    {
        peer->scripts.methods["Hit"] = 1;
        peer->manager->RegisterScriptRPC("Hit");
    }
    // Both views carry the same scene ID, which is how a call made on one peer finds its view on
    // the other.
    NetworkView& serverView = MakeView(server, NetworkViewID::Scene(1));
    NetworkView& clientView = MakeView(client, NetworkViewID::Scene(1));
    std::vector<int32_t> five = {5};
    Enter(client);
    clientView.RPCCall("Hit", kRPCModeServer, &five);
    ASSERT_TRUE(FrameUntil([&] { return !server.scripts.calls.empty(); }));
    // The call arrives from the proxy's connection, but its sender must be player 1, the client
    // behind it. In the other direction the client must see 0, the server.
    EXPECT_EQ(server.scripts.calls.front().sender, 1);
    Enter(server);
    std::vector<int32_t> six = {6};
    serverView.RPCCall("Hit", kRPCModeOthers, &six);
    ASSERT_TRUE(FrameUntil([&] { return !client.scripts.calls.empty(); }));
    EXPECT_EQ(client.scripts.calls.front().sender, 0);
    EXPECT_EQ(client.scripts.calls.front().arguments, std::vector<int32_t>{6});
    EXPECT_GE(proxy.RelayedCount(), 4);
    // Both peers log at level 2 and have used the password by now, so this covers the log of the
    // whole connection.
    EXPECT_EQ(log.Count("proxy secret"), 0);

    // The proxy speaks only for the clients it relays: a closing under a direct player's address
    // is refused.
    NetKit::PeerInterface* direct = JoinRaw();
    Frame(5);
    // Drops the event of the direct player's joining, so that the empty result checked after the
    // forged message shows that this player was not let go.
    Events(server);
    // The message names the direct player's address and wraps a disconnection notice, the form in
    // which the proxy would report that a client it relays has left.
    NetKit::BitStream forged;
    forged.Write(uint8_t(NetKit::ID_PROXY_MESSAGE));
    forged.Write(direct->GetInternalID());
    forged.Write(uint8_t(NetKit::ID_DISCONNECTION_NOTIFICATION));
    proxy.SendRaw(ServerAddress(), std::vector<uint8_t>(forged.GetData(), forged.GetData() + forged.GetNumberOfBytesUsed()));
    Frame(5);
    EXPECT_EQ(log.Count("that player is not connected through the proxy"), 1);
    EXPECT_EQ(Events(server), "");

    Enter(client);
    client.manager->Disconnect(100, true);
    ASSERT_TRUE(FrameUntil([&] { return !server.messages.events.empty(); }));
    // The genuine closing of the relayed client is still accepted, so the refusal above depends on
    // who the player is and not on the kind of message.
    EXPECT_EQ(Events(server), "OnPlayerDisconnected 1");
}

// --- Connection tester ------------------------------------------------------------------------

TEST_F(NetworkServicesTest, TheConnectionTestGivesTheStatusOfEachAnswer)
{
    TestConnectionTester& tester = StartService<TestConnectionTester>();
    struct Case
    {
        const char* name;
        bool publicAddress;
        bool server;
        bool forceNAT;
        int natType;
        TestConnectionTester::PortAnswer portAnswer;
        int status;
    };
    // A private address or forced NAT leads to the NAT test, whose status follows the type the
    // tester reports. A public address without forced NAT leads to the port test: a connection
    // back gives connectable, a refusal gives blocked, and with no server running there is no port
    // to try.
    const Case cases[] = {
        {"full cone", false, false, false, 1, TestConnectionTester::kNoAnswer, kNATpunchthroughFullCone},
        {"address restricted", false, false, false, 2, TestConnectionTester::kNoAnswer,
         kNATpunchthroughAddressRestrictedCone},
        {"port restricted", false, false, false, 3, TestConnectionTester::kNoAnswer,
         kLimitedNATPunchthroughPortRestricted},
        {"symmetric", false, false, false, 4, TestConnectionTester::kNoAnswer, kLimitedNATPunchthroughSymmetric},
        {"invalid type", false, false, true, 0, TestConnectionTester::kNoAnswer, kTestError},
        {"forced NAT on a public host", true, true, true, 2, TestConnectionTester::kNoAnswer,
         kNATpunchthroughAddressRestrictedCone},
        {"reachable", true, true, false, 1, TestConnectionTester::kConnectBack, kPublicIPIsConnectable},
        {"blocked", true, true, false, 1, TestConnectionTester::kBlocked, kPublicIPPortBlocked},
        {"no server", true, false, false, 1, TestConnectionTester::kNoAnswer, kPublicIPNoServerStarted},
    };
    for (const Case& c : cases)
    {
        TestPeer& host = MakePeer();
        host.manager->SetPublicAddressCheck(c.publicAddress ? &ServicesTestPublicAddress : &ServicesTestPrivateAddress);
        if (c.server)
        {
            ASSERT_EQ(host.manager->InitializeServer(4, 0, false), 0);
        }
        // One tester serves all the cases, so its answers must be set before the host starts its
        // test.
        tester.SetNATType(c.natType);
        tester.SetPortAnswer(c.portAnswer);
        LogRecorder log;
        Enter(host);
        host.manager->SetConnectionTesterAddress(tester.GetAddress());
        // True as the second argument asks for a new test. The polls in the loop pass false, so
        // that they read the running test instead of starting over. The first call can return just
        // undetermined, since no frame has passed.
        int status = host.manager->TestConnection(c.forceNAT, true);
        EXPECT_EQ(status, kTestUndetermined) << c.name;
        // Ends at the first definite status, or after 300 frames, three simulated seconds, with
        // the status still undetermined, which then fails the comparison below.
        for (int frame = 0; frame < 300 && status == kTestUndetermined; ++frame)
        {
            Frame();
            Enter(host);
            status = host.manager->TestConnection(c.forceNAT, false);
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(log.Count("Connection Tester returned invalid NAT type."), c.natType == 0 ? 1 : 0) << c.name;
        if (c.portAnswer == TestConnectionTester::kConnectBack)
        {
            // The server was initialized with port 0, which leaves the choice of port to the
            // system. The tester must be asked for the port really in use, not for 0.
            EXPECT_EQ(tester.GetRequestedPort(), host.manager->GetInternalPort()) << c.name;
        }
        // A new tester address starts over.
        host.manager->SetConnectionTesterAddress(tester.GetAddress());
        EXPECT_EQ(host.manager->TestConnection(c.forceNAT, false), kTestUndetermined) << c.name;
        // That test stops, so that it hears none of the next case's answers.
        host.manager->SetConnectionTesterAddress(tester.GetAddress());
        host.manager->Disconnect(0, true);
    }
}

TEST_F(NetworkServicesTest, ASilentTesterTimesOutAndAnErrorStaysForElevenSeconds)
{
    TestConnectionTester& tester = StartService<TestConnectionTester>();
    tester.SetAnswersNATRequests(false);
    TestPeer& host = MakePeer();
    host.manager->SetPublicAddressCheck(&ServicesTestPrivateAddress);
    Enter(host);
    host.manager->SetConnectionTesterAddress(tester.GetAddress());
    LogRecorder log;
    EXPECT_EQ(host.manager->TestConnection(true, true), kTestUndetermined);
    // No answer will come, so the test has to end by its own timeout. The limit of 2000 frames
    // allows it 20 simulated seconds.
    ASSERT_TRUE(FrameUntil([&] { return log.Count("Timeout during connection test") > 0; }, 2000));
    // One more second shows that the timeout is logged once and not again on later updates.
    Frame(100);
    EXPECT_EQ(log.Count("Timeout during connection test"), 1);
    Enter(host);
    EXPECT_EQ(host.manager->TestConnection(true, false), kTestError);

    // An invalid answer right after the start: the error stays until 11 seconds have passed.
    tester.SetAnswersNATRequests(true);
    // Type 0 is the invalid answer that gave an error in the test above. The address is then set
    // again to clear the timeout's result, since the error left by it could pass for the new one.
    tester.SetNATType(0);
    host.manager->SetConnectionTesterAddress(tester.GetAddress());
    EXPECT_EQ(host.manager->TestConnection(true, true), kTestUndetermined);
    ASSERT_TRUE(FrameUntil([&] {
        Enter(host);
        return host.manager->TestConnection(true, false) == kTestError;
    }));
    // The tester now gives valid answers, so an error seen from here on is the remembered one and
    // not a fresh failure.
    tester.SetNATType(1);
    // Nine simulated seconds are less than 11, so even a request for a new test gets the old
    // error. The 300 frames that follow bring the total to about 12 seconds, and the same request
    // then starts a test and returns undetermined.
    Frame(900);
    Enter(host);
    EXPECT_EQ(host.manager->TestConnection(true, true), kTestError);
    Frame(300);
    Enter(host);
    EXPECT_EQ(host.manager->TestConnection(true, true), kTestUndetermined);
}
} // namespace

namespace
{
// Real sockets need real time, so this clock replaces the simulated one. The steady clock does not
// jump when the system time is changed; its value has no fixed starting point, so just differences
// between readings mean something.
class ServicesTestSteadyClock final : public NetworkClock
{
public:
    double GetRealtime() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// The same services over UDP sockets on 127.0.0.1: a host registers and a client finds it.
TEST(NetworkServicesUdp, AHostRegisteredOverUDPIsListed)
{
    // This is a plain TEST without a fixture, so it sets up the message tables itself.
    EnsureMessageTables();
    NetKit::PeerFactory& udp = NetKit::GetUdpPeerFactory();
    TestMasterServer master(udp);
    ASSERT_TRUE(master.IsRunning());
    // The contexts below hold pointers to this clock and to the two message recorders. They are
    // locals of the test, so the managers and interfaces using them are deleted before it returns.
    ServicesTestSteadyClock clock;
    RecordingMessages serverMessages, clientMessages;
    auto* server = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
    auto* client = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
    auto* hosting = static_cast<MasterServerInterface*>(Object::CreateByClassID(ClassID::MasterServerInterface));
    auto* browsing = static_cast<MasterServerInterface*>(Object::CreateByClassID(ClassID::MasterServerInterface));
    NetworkContext serverContext{&udp, &serverMessages, nullptr, &clock};
    NetworkContext clientContext{&udp, &clientMessages, nullptr, &clock};
    server->SetContext(serverContext);
    client->SetContext(clientContext);
    hosting->SetContext(serverContext);
    browsing->SetContext(clientContext);
    hosting->SetAddress(master.GetAddress());
    browsing->SetAddress(master.GetAddress());
    // Registrations wait two seconds after the interface starts.
    hosting->SetUpdateRate(0);
    // Does for one pair what Enter and Frame do in the fixture: the pair goes into the global
    // slots before either of its two objects updates.
    auto run = [&](NetworkManager* manager, MasterServerInterface* masterServer) {
        SetManagerSlot(kNetworkManagerSlot, manager);
        SetManagerSlot(kMasterServerInterfaceSlot, masterServer);
        manager->NetworkUpdate();
        masterServer->NetworkUpdate();
    };
    // The limit is ten seconds of real time, not a number of frames. The master server is driven
    // from the same loop and the same thread, so it answers just while this loop runs; the short
    // sleep gives the sockets time to deliver.
    auto until = [&](auto condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < end)
        {
            master.Update();
            run(server, hosting);
            run(client, browsing);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    };
    ASSERT_EQ(server->InitializeServer(4, 0, false), 0);
    const auto start = std::chrono::steady_clock::now();
    // A plain wait for the start delay: 2.1 seconds is just over the two that registrations are
    // held back, and well under the loop's limit of ten, so the result needs no check. Everything
    // keeps updating meanwhile.
    until([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2100); });
    // The loop leaves the client's pair in the slots. The server's pair has to be put back, or the
    // registration would look at the client's manager, which is not running a server.
    SetManagerSlot(kNetworkManagerSlot, server);
    SetManagerSlot(kMasterServerInterfaceSlot, hosting);
    hosting->RegisterHost("korvu-udp", "Over sockets", "c");
    EXPECT_TRUE(until([&] { return hosting->GetRowID() != -1; }));
    SetManagerSlot(kNetworkManagerSlot, client);
    SetManagerSlot(kMasterServerInterfaceSlot, browsing);
    browsing->QueryHostList("korvu-udp");
    EXPECT_TRUE(until([&] { return !browsing->GetHostList().empty(); }));
    // A failed EXPECT does not end the test, so the list may be empty here and front() would be
    // undefined. Skipping the checks also lets the cleanup below run.
    if (!browsing->GetHostList().empty())
    {
        EXPECT_EQ(browsing->GetHostList().front().gameName, "Over sockets");
        // The server asked for port 0, so the listed port must be the one the system gave it.
        EXPECT_EQ(browsing->GetHostList().front().port, server->GetInternalPort());
    }
    // The slots are emptied before the objects go, as in the fixture's TearDown, and the
    // interfaces are deleted before the managers.
    SetManagerSlot(kNetworkManagerSlot, nullptr);
    SetManagerSlot(kMasterServerInterfaceSlot, nullptr);
    for (Object* object : std::initializer_list<Object*>{browsing, hosting, client, server})
        Object::DeleteObject(object);
}
} // namespace
