// Remote procedure calls between a server and two clients: who runs a call of each mode and with
// which sender, buffered calls for late joiners, removal from the buffer, and the bytes a relayed
// call carries.

#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"
#include "Tests/Network/NetworkTestSupport.h"

using namespace NetworkTest;

namespace
{
// The fixture joins one server and two clients, so that a peer's player ID, its place in All() and
// its place in m_Views are the same number: 0 for the server, 1 and 2 for the clients. Every peer
// has a view with scene ID 1, and so a call made on one peer's view finds its counterpart on the
// others.
class NetworkRPCTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        // The server comes first because a client connects as soon as it is made. MakeClient
        // returns after pumping frames for the player ID, which is why the first client is player
        // 1 and the second player 2.
        m_Server = &MakeServer();
        m_First = &MakeClient();
        m_Second = &MakeClient();
        for (TestPeer* peer : All())
        {
            // The 1 is the number of integers that FakeScripts packs and reads for a call of this
            // name. A call with another number of arguments is not packed.
            peer->scripts.methods["Hit"] = 1;
            peer->manager->RegisterScriptRPC("Hit");
            m_Views.push_back(&MakeView(*peer, NetworkViewID::Scene(1)));
        }
    }
    std::vector<TestPeer*> All() { return {m_Server, m_First, m_Second}; }
    void ClearCalls()
    {
        for (TestPeer* peer : All())
            peer->scripts.calls.clear();
    }
    // "peer:sender:argument" for every call seen, server 0, first client 1, second client 2.
    std::vector<std::string> Seen()
    {
        std::vector<std::string> seen;
        const std::vector<TestPeer*> peers = All();
        for (size_t i = 0; i < peers.size(); ++i)
        {
            // A call from client 1 with argument 5, run on the server, gives "0:1:5". The -1 marks
            // a call without arguments.
            for (const ScriptCall& call : peers[i]->scripts.calls)
                seen.push_back(Format("%d:%d:%d", int(i), call.sender, call.arguments.empty() ? -1 : call.arguments[0]));
        }
        return seen;
    }

    TestPeer* m_Server = nullptr;
    TestPeer* m_First = nullptr;
    TestPeer* m_Second = nullptr;
    std::vector<NetworkView*> m_Views;
};

TEST_F(NetworkRPCTest, EachModeReachesItsTargetsWithTheRealSender)
{
    struct Case
    {
        const char* name;
        int caller;     // 0 server, 1 and 2 the clients
        int mode;       // -1: to the player in target
        int target;
        std::vector<std::string> expected;
    };
    // Mode 0 reaches the server only, 1 everyone but the caller, 2 the caller as well. The
    // expected strings must stand in sorted order, since what was seen is sorted before the
    // comparison.
    const Case cases[] = {
        {"client to server", 1, 0, 0, {"0:1:5"}},
        {"client to others", 1, 1, 0, {"0:1:5", "2:1:5"}},
        {"client to all", 1, 2, 0, {"0:1:5", "1:1:5", "2:1:5"}},
        {"server to others", 0, 1, 0, {"1:0:5", "2:0:5"}},
        {"server to all", 0, 2, 0, {"0:0:5", "1:0:5", "2:0:5"}},
        {"client to a client", 1, -1, 2, {"2:1:5"}},
        {"client to the server", 2, -1, 0, {"0:2:5"}},
        {"server to a client", 0, -1, 2, {"2:0:5"}},
    };
    for (const Case& c : cases)
    {
        // The scripts add up their calls, so those of the case before would otherwise count in
        // this one.
        ClearCalls();
        const std::vector<int32_t> arguments = {5};
        if (c.mode >= 0)
            m_Views[c.caller]->RPCCall("Hit", c.mode, &arguments);
        else
            m_Views[c.caller]->RPCCallToPlayer("Hit", c.target, &arguments);
        // A fixed number of frames, not a wait for the expected calls: a call that reaches a peer
        // it should not must have time to show up too.
        Pump(10);
        std::vector<std::string> seen = Seen();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(NetworkRPCTest, DisabledGroupsStopCallsAtBothEnds)
{
    const std::vector<int32_t> arguments = {5};
    // Sending is off only while the first call is made. The second call therefore leaves the
    // client, and it is the server's receiving switch for player 1 that has to stop it.
    m_First->manager->SetSendingEnabled(0, false);
    m_Views[1]->RPCCall("Hit", 1, &arguments);
    m_First->manager->SetSendingEnabled(0, true);
    m_Server->manager->SetReceivingEnabled(1, 0, false);
    m_Views[1]->RPCCall("Hit", 1, &arguments);
    Pump(10);
    // Empty for the second client as well: a call that the server does not receive is not passed
    // on to the others either.
    EXPECT_TRUE(Seen().empty());
}

TEST_F(NetworkRPCTest, BufferedCallsReachALateJoinerInOrderAfterItsPlayerID)
{
    const std::vector<int32_t> first = {1}, second = {2}, third = {3};
    // The 4 is a flag on top of the mode: 1 | 4 is a call to the others that the server also keeps
    // for later joiners.
    m_Views[0]->RPCCall("Hit", 1 | 4, &first);
    m_Views[1]->RPCCall("Hit", 1 | 4, &second);
    m_Views[1]->RPCCall("Hit", 1, &third); // not buffered
    Pump(10);
    ASSERT_EQ(m_Server->manager->GetRPCBuffer().size(), 2u);
    EXPECT_EQ(m_Server->manager->GetRPCBuffer()[0]->player, 0);
    EXPECT_EQ(m_Server->manager->GetRPCBuffer()[1]->player, 1);

    // Made with MakePeer and not MakeClient, because the method and the view must exist before the
    // connection does. The buffered calls follow the player ID at once, and FakeScripts would put
    // a call of an unknown method into its missed list.
    TestPeer& late = MakePeer();
    late.scripts.methods["Hit"] = 1;
    late.manager->RegisterScriptRPC("Hit");
    MakeView(late, NetworkViewID::Scene(1));
    ASSERT_EQ(late.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    // The size is compared exactly: three calls arriving in one frame would never satisfy it.
    ASSERT_TRUE(PumpUntil([&] { return late.scripts.calls.size() == 2; }));
    EXPECT_EQ(late.scripts.calls[0].arguments, std::vector<int32_t>{1});
    // The sender is the player who made the call, although it is the server that sends it to the
    // late joiner.
    EXPECT_EQ(late.scripts.calls[0].sender, 0);
    EXPECT_EQ(late.scripts.calls[1].arguments, std::vector<int32_t>{2});
    EXPECT_EQ(late.scripts.calls[1].sender, 1);
}

TEST_F(NetworkRPCTest, PlayersRemoveOnlyTheirOwnBufferedCalls)
{
    const std::vector<int32_t> arguments = {1};
    m_Views[0]->RPCCall("Hit", 1 | 4, &arguments);
    m_Views[1]->RPCCall("Hit", 1 | 4, &arguments);
    m_Views[2]->RPCCall("Hit", 1 | 4, &arguments);
    Pump(10);
    ASSERT_EQ(m_Server->manager->GetRPCBuffer().size(), 3u);

    LogRecorder log;
    // The default view ID names no particular view and the mask has all 32 group bits set, so only
    // the player narrows down what is removed.
    m_First->manager->RemoveRPCs(0, NetworkViewID(), 0xFFFFFFFFu); // the server's: refused
    Pump(10);
    EXPECT_EQ(m_Server->manager->GetRPCBuffer().size(), 3u);
    EXPECT_EQ(log.Count("may remove only its own buffered RPCs"), 1);

    m_First->manager->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu); // any: its own only
    Pump(10);
    ASSERT_EQ(m_Server->manager->GetRPCBuffer().size(), 2u);
    EXPECT_EQ(m_Server->manager->GetRPCBuffer()[0]->player, 0);
    EXPECT_EQ(m_Server->manager->GetRPCBuffer()[1]->player, 2);

    // The server works on its own buffer, so the result is there without a frame in between.
    m_Server->manager->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(m_Server->manager->GetRPCBuffer().empty());
}

TEST_F(NetworkRPCTest, ARelayedCallCarriesItsCallerInThePlayerField)
{
    // A raw peer joins as player 3 and reads what the server forwards to it.
    NetKit::PeerInterface* raw = MakeRawPeer();
    // These frames let the connection come about before anything is sent over it. What they bring
    // is replaced by the second drain, so that packets[0] is the answer to the initialisation.
    std::vector<std::vector<uint8_t>> packets = DrainRaw(raw, 5);
    NetKit::BitStream init;
    init.Write(uint8_t(NetKit::ID_REQUEST_CLIENT_INIT));
    init.Write(int32_t(1));
    raw->Send(&init, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, ServerAddress(), false);
    packets = DrainRaw(raw, 5);
    ASSERT_FALSE(packets.empty());
    // The player ID message: version 1, server 0, player 3, batch size 50, batches 5 and 6.
    const std::vector<uint8_t> setPlayerID = {129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 50,
                                              0,   0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6};
    // One message ID byte and seven big-endian 32-bit integers make 29 bytes. The 2 after the
    // batch size is the number of batches that follow; batches 1 to 4 went to the two clients
    // before, two each.
    EXPECT_EQ(packets[0], setPlayerID);

    std::vector<std::string> received;
    raw->RegisterAsRemoteProcedureCall("Hit", [&](NetKit::RPCParameters* parameters) {
        NetKit::BitStream payload;
        // The length is taken in bits because the payload does not end on a byte boundary.
        payload.SetData(parameters->input, parameters->numberOfBitsOfData);
        received.push_back(BitString(payload));
    });
    const std::vector<int32_t> arguments = {7};
    m_Views[2]->RPCCall("Hit", 1, &arguments); // player 2 to the others
    // The handler runs inside Receive, so this loop cannot be replaced by DrainRaw, which takes
    // RPC packets without running them.
    for (int i = 0; i < 10 && received.empty(); ++i)
    {
        Pump();
        while (NetKit::Packet* packet = raw->Receive())
            raw->DeallocatePacket(packet);
    }
    ASSERT_EQ(received.size(), 1u);
    // 16 bits for the view ID, 4 for the target and the caller flag, 32 for the caller and 32 for
    // the argument: 84 in all.
    EXPECT_EQ(received[0], "00" "0000" "00000001" "00"                  // scene view ID 1
                           "011" "1"                                    // to a player, with the caller
                           "00000000000000000000000000000010"           // caller 2
                           "00000000000000000000000000000111");         // argument 7
}
} // namespace
