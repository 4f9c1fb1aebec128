// Every packet a server refuses gives one error line naming its sender and what was wrong, at
// any log level, and a flood from one sender gives only a few lines a second; so do the other
// lines that a remote system causes (pongs, calls of methods no script declares).

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
class NetworkRefusalTest : public NetworkManagerTest
{
protected:
    static void SendBytes(PeerInterface* raw, const std::vector<uint8_t>& bytes)
    {
        raw->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                  ServerAddress(), false);
    }
    static void SendCall(PeerInterface* raw, const char* name, const BitStream& payload)
    {
        const TimeMs now = raw->GetTime();
        raw->RPC(name, &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false, &now,
                 UNASSIGNED_NETWORK_ID, nullptr);
    }
    static int ErrorLines(const LogRecorder& log, const std::string& text)
    {
        int count = 0;
        for (const LogRecorder::Entry& entry : log.entries())
            count += entry.type == LogType_Error && entry.text.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(NetworkRefusalTest, EachRefusedPacketGivesOneErrorLineNamingItsSender)
{
    struct Case
    {
        const char* name;
        std::function<void(PeerInterface*)> send;
        const char* line;
    };
    auto bytes = [](std::vector<uint8_t> message) { return [message](PeerInterface* raw) { SendBytes(raw, message); }; };
    auto state = [](const NetworkViewID& view) {
        return [view](PeerInterface* raw) {
            BitStream message;
            message.Write(uint8_t(ID_TIMESTAMP));
            message.Write(uint64_t(1));
            message.Write(uint8_t(ID_STATE_UPDATE));
            WriteViewID(message, view);
            message.Write0();
            raw->Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false);
        };
    };
    auto call = [](const char* name, std::function<void(BitStream&)> write) {
        return [name, write](PeerInterface* raw) {
            BitStream payload;
            write(payload);
            SendCall(raw, name, payload);
        };
    };
    const Case cases[] = {
        {"an instantiation into group 40",
         call("__RPCNetworkInstantiate", [](BitStream& payload) { payload.Write(int32_t(40)); }),
         "Network.Instantiate into group 40 refused"},
        {"a cut remove-RPCs message", bytes({ID_REMOVE_RPCS, 0xFF, 0xFF}), "Remove RPCs message ignored: it is incomplete"},
        {"a connection acceptance written by a client", bytes({ID_CONNECTION_REQUEST_ACCEPTED}),
         "Connection event 14 ignored"},
        {"a new connection written by a client", bytes({ID_NEW_INCOMING_CONNECTION}), "Connection event 17 ignored"},
        {"a pong written by a client", bytes({ID_PONG, 0, 0, 0, 0}), "Connection event 28 ignored"},
        {"a message nobody handles", bytes({200, 1, 2}), "Unhandled message 200"},
        {"a call nobody registered", call("Nobody", [](BitStream&) {}), "RPC 'Nobody' is not registered"},
        {"a call of a view that does not exist",
         call("Hit",
              [](BitStream& payload) {
                  WriteViewID(payload, NetworkViewID::Scene(9));
                  payload.WriteLowBits(0, 3);
              }),
         "because the networkView 'SceneID: 9 Level Prefix: 0' doesn't exist"},
        {"a state of a view that does not exist", state(NetworkViewID::Scene(9)),
         "Received state update for view id' SceneID: 9 Level Prefix: 0' but the NetworkView doesn't exist"},
        {"an update of its own view before any initial state", state(NetworkViewID::Allocated(60)),
         "but no initial state has ever been sent"},
        {"a destruction of a view of the server",
         call("__RPCNetworkDestroy", [](BitStream& payload) { WriteViewID(payload, NetworkViewID::Allocated(3)); }),
         "who does not own it"},
        {"a batch sent to the server", call("__RPCReceiveViewIDBatch", [](BitStream& payload) { payload.Write(7u); }),
         "Failed receiving RPC batch index"},
    };
    TestPeer& server = MakeServer();
    server.scripts.methods["Hit"] = 1;
    server.manager->RegisterScriptRPC("Hit");
    NetworkView& own = MakeView(server, NetworkViewID::Allocated(60), kNetworkStateSyncReliableDeltaCompressed);
    own.SetObserved(own.GetGameObject().GetComponent<Transform>());
    PeerInterface* raw = JoinRaw();
    const std::string sender = " (from player 1 at " + server.manager->GetPlayerTable()[0].playerAddress.ToString() + ")";
    for (int level : {0, -1})
    {
        server.manager->SetDebugLevel(level);
        for (const Case& c : cases)
        {
            m_Network.AdvanceTime(1000); // past the second in which refusals of a sender are logged
            LogRecorder log;
            c.send(raw);
            Pump(3);
            EXPECT_EQ(ErrorLines(log, c.line), 1) << c.name << ", log level " << level;
            EXPECT_EQ(ErrorLines(log, sender), 1) << c.name << ", log level " << level;
            EXPECT_EQ(log.entries().size(), 1u) << c.name << ", log level " << level;
        }
    }
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 1u);
}

TEST_F(NetworkRefusalTest, AFloodFromOneSenderGivesAFewLinesASecond)
{
    TestPeer& server = MakeServer();
    PeerInterface* flooder = JoinRaw();
    PeerInterface* other = JoinRaw();
    LogRecorder log;
    for (int i = 0; i < 500; ++i)
        SendBytes(flooder, {200});
    SendBytes(other, {201});
    Pump(3);
    EXPECT_EQ(ErrorLines(log, "Unhandled message 200"), RefusalLog::kLinesPerSecond);
    EXPECT_EQ(ErrorLines(log, "further refused packets from this sender are not logged for a second"), 1);
    // Another sender keeps its own lines.
    EXPECT_EQ(ErrorLines(log, "Unhandled message 201"), 1);
    // The next second has room again.
    m_Network.AdvanceTime(1000);
    SendBytes(flooder, {200});
    Pump(3);
    EXPECT_EQ(ErrorLines(log, "Unhandled message 200"), RefusalLog::kLinesPerSecond + 1);
    EXPECT_EQ(server.manager->GetPlayerTable().size(), 2u);
}
TEST_F(NetworkRefusalTest, LinesOtherSystemsCauseComeAFewASecondPerSender)
{
    TestPeer& server = MakeServer();
    TestPeer& watcher = MakeClient();
    for (TestPeer* peer : {&server, &watcher})
    {
        peer->manager->RegisterScriptRPC("Miss");
        MakeView(*peer, NetworkViewID::Scene(1));
    }
    PeerInterface* caller = JoinRaw();
    // Unsolicited pongs from a system that is no player.
    PeerInterface* ponger = MakeRawPeer();
    DrainRaw(ponger, 3);
    LogRecorder log;
    const unsigned char pong[12] = {'K', 'v', 'N', 'o', 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 50; ++i)
    {
        ponger->SendUnconnectedDatagram(ServerAddress(), pong, sizeof(pong));
        // A call of a method that no script of the object declares, on the server nor the watcher.
        SendCall(caller, "Miss", [] {
            BitStream payload;
            WriteViewID(payload, NetworkViewID::Scene(1));
            payload.WriteLowBits(uint32_t(kRPCModeOthers | kRPCModeBuffered), 3);
            return payload;
        }());
    }
    Pump(3);
    EXPECT_EQ(log.Count("Received pong from " + ponger->GetInternalID().ToString()), RefusalLog::kLinesPerSecond);
    const std::string missing = "RPC call failed because the function 'Miss' does not exist in any script attached to'view'";
    EXPECT_EQ(ErrorLines(log, missing + " (from player 2 at "), RefusalLog::kLinesPerSecond);
    // The watcher hears the calls from the server, and says so a few times too.
    EXPECT_EQ(ErrorLines(log, missing + " (from player 0 at "), RefusalLog::kLinesPerSecond);
    // Such calls run nowhere, and are still relayed and buffered.
    EXPECT_TRUE(server.scripts.missed.empty());
    EXPECT_TRUE(watcher.scripts.missed.empty());
    EXPECT_EQ(server.manager->GetRPCBuffer().size(), 50u);

    // The next second has room again.
    m_Network.AdvanceTime(1000);
    ponger->SendUnconnectedDatagram(ServerAddress(), pong, sizeof(pong));
    Pump(1);
    EXPECT_EQ(log.Count("Received pong from " + ponger->GetInternalID().ToString()), RefusalLog::kLinesPerSecond + 1);
}

// Anyone may send pongs from every port of an address, or from many addresses: each address gets a
// few lines a second, all of them a few dozen, and the rest is counted in one line once the second
// is over.
TEST_F(NetworkRefusalTest, PongsAreLoggedAFewASecondPerAddressAndAFewDozenInAll)
{
    struct Case
    {
        const char* name;
        int addresses;
        int portsEach;
        int lines;
        int leftOut;
    };
    const int cap = RefusalLog::kAllLinesPerSecond;
    const Case cases[] = {
        {"every port of one address", 1, 40, RefusalLog::kLinesPerSecond, 0},
        {"many addresses", cap + 30, 1, cap, 30},
    };
    const unsigned char pong[12] = {'K', 'v', 'N', 'o', 0, 0, 0, 0, 0, 0, 0, 1};
    MakeServer();
    for (const Case& c : cases)
    {
        std::vector<PeerInterface*> pongers;
        for (int a = 0; a < c.addresses; ++a)
        {
            const std::string address = "127.0.1." + std::to_string(a + 1);
            for (int p = 0; p < c.portsEach; ++p)
            {
                PeerInterface* ponger = m_Network.CreatePeerAt(address.c_str());
                m_RawPeers.push_back(ponger);
                SocketDescriptor socket(0, nullptr);
                ASSERT_TRUE(ponger->Startup(1, 1, &socket, 1)) << c.name;
                pongers.push_back(ponger);
            }
        }
        m_Network.AdvanceTime(1000); // past the second of the case before
        Pump(1);
        LogRecorder log;
        for (PeerInterface* ponger : pongers)
            ponger->SendUnconnectedDatagram(ServerAddress(), pong, sizeof(pong));
        Pump(3);
        EXPECT_EQ(log.Count("Received pong from 127.0.1."), c.lines) << c.name;
        EXPECT_EQ(log.Count("further pongs from this address are not logged for a second"),
                  c.portsEach >= RefusalLog::kLinesPerSecond ? c.addresses : 0)
            << c.name;
        EXPECT_EQ(log.Count("Left out "), 0) << c.name;
        m_Network.AdvanceTime(1000);
        Pump(2);
        const std::string leftOut = "Left out " + std::to_string(c.leftOut) +
                                    " lines about packets of other systems, past " + std::to_string(cap) +
                                    " such lines a second";
        EXPECT_EQ(ErrorLines(log, "Left out "), c.leftOut > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(ErrorLines(log, leftOut), c.leftOut > 0 ? 1 : 0) << c.name;
    }
}
} // namespace
