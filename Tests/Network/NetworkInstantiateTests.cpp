// Network objects: one call clones a prefab on every peer with the same view IDs, later players
// get it from the server's buffer, and a client may only use view IDs of its own batches.

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
// Checks how instantiations and destructions of a prefab with three views travel between a server,
// its clients and a raw peer. SetUp builds the prefab and KnowPrefab makes it known to a peer
// under a shared GUID, which must happen before an instantiation reaches that peer. Tests then
// either call Instantiate on a manager or use RawInstantiate, which writes the call directly and
// can so announce IDs and counts of its choice. Results are read from each peer's list of views
// and from the server's buffer. Batches hold 50 IDs here and a joining player gets two, so player
// 1 has 50 to 149 and player 2 has 150 to 249.
class NetworkInstantiateTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        // A prefab: a root with a view and two children with a view each.
        GameObject& root = CreateGameObject("Prefab", "Transform", nullptr);
        // Only the root is noted; the children hang below it through their transforms.
        m_GameObjects.push_back(root.GetInstanceID());
        CreateAndAttachComponent(root, ClassID::NetworkView);
        for (int i = 0; i < 2; ++i)
        {
            GameObject& child = CreateGameObject("Child", "Transform", nullptr);
            CreateAndAttachComponent(child, ClassID::NetworkView);
            child.GetComponent<Transform>()->SetParent(root.GetComponent<Transform>());
        }
        // The prefab's own three views do not appear in a peer's GetAllViews, so the tests can
        // count clones there directly.
        m_Prefab = &root;
        m_GUID.data[0] = 0x11111111;
        m_GUID.data[3] = 0x44444444;
    }
    void KnowPrefab(TestPeer& peer)
    {
        // All peers share one prefab object in this process. A peer that skips this step fails to
        // instantiate it, which AFailedInstantiationIsNeitherRelayedNorBuffered relies on.
        peer.manager->GetAssetToPrefab()[m_GUID] = PPtr<GameObject>(m_Prefab);
        peer.manager->RebuildPrefabMap();
    }
    // The view IDs of the clones bound to the peer, sorted.
    static std::vector<uint32_t> ClonedViewIDs(TestPeer& peer)
    {
        // Takes every view of the peer, so a test that compares the result with a clone's IDs must
        // not add scene views.
        std::vector<uint32_t> ids;
        for (NetworkView* view : peer.manager->GetAllViews())
            ids.push_back(view->GetViewID().GetID());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The raw peer's instantiation of the prefab with the IDs; count -1: their number.
    void RawInstantiate(PeerInterface* raw, const std::vector<NetworkViewID>& ids, int32_t count = -1, int32_t group = 0)
    {
        InstantiatePayload call;
        call.group = group;
        call.guid = m_GUID;
        // The announced count is separate from the IDs that follow, so the two can disagree: count
        // 3 with two IDs gives a call that ends too early. As -1 means the real number, a negative
        // count is tested with -5.
        call.count = count == -1 ? int32_t(ids.size()) : count;
        call.viewIDs = ids;
        BitStream payload;
        WriteInstantiatePayload(payload, call);
        const TimeMs now = raw->GetTime();
        raw->RPC("__RPCNetworkInstantiate", &payload, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false, &now,
                 UNASSIGNED_NETWORK_ID, nullptr);
    }

    GameObject* m_Prefab = nullptr;
    EngineGUID m_GUID;
};

TEST_F(NetworkInstantiateTest, EveryPeerClonesThePrefabWithTheSameViewIDs)
{
    TestPeer& server = MakeServer();
    TestPeer& client = MakeClient();
    KnowPrefab(server);
    KnowPrefab(client);
    Object* clone = server.manager->Instantiate(*m_Prefab, Vector3f(1, 2, 3), Quaternionf(), 0);
    ASSERT_NE(clone, nullptr);
    // The client gets the call over the network, so its three views appear only after some
    // pumping.
    ASSERT_TRUE(PumpUntil([&] { return client.manager->GetAllViews().size() == 3; }));
    EXPECT_EQ(ClonedViewIDs(server), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(ClonedViewIDs(client), (std::vector<uint32_t>{1, 2, 3}));
    // The root's view is expected first in the list; the position given to Instantiate applies to
    // the root.
    NetworkView* root = client.manager->GetAllViews()[0];
    EXPECT_EQ(root->GetGameObject().GetComponent<Transform>()->GetPosition(), Vector3f(1, 2, 3));
    // One buffered call stands for the whole object, filed under the root's view ID, not one call
    // per view.
    ASSERT_EQ(server.manager->GetRPCBuffer().size(), 1u);
    EXPECT_EQ(server.manager->GetRPCBuffer()[0]->viewID, NetworkViewID::Allocated(1));

    // A player who joins later gets the object from the buffer.
    TestPeer& late = MakePeer();
    // The prefab must be known before Connect, because the buffered instantiation arrives with the
    // join and could not be carried out otherwise. The peer is therefore connected by hand.
    KnowPrefab(late);
    ASSERT_EQ(late.manager->Connect("127.0.0.1", kServerPort, 0, ""), 0);
    ASSERT_TRUE(PumpUntil([&] { return late.manager->GetAllViews().size() == 3; }));
    EXPECT_EQ(ClonedViewIDs(late), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(NetworkInstantiateTest, AClientsObjectIsRelayedAndBufferedUnderItsName)
{
    TestPeer& server = MakeServer();
    TestPeer& first = MakeClient();
    TestPeer& second = MakeClient();
    for (TestPeer* peer : {&server, &first, &second})
        KnowPrefab(*peer);
    ASSERT_NE(first.manager->Instantiate(*m_Prefab, Vector3f(0, 0, 0), Quaternionf(), 0), nullptr);
    // The call reaches the second client through the server, which relays it only after its own
    // instantiation worked, so the server's views exist by then too.
    ASSERT_TRUE(PumpUntil([&] { return second.manager->GetAllViews().size() == 3; }));
    // The first client is player 1, whose first batch starts at 50.
    EXPECT_EQ(ClonedViewIDs(server), (std::vector<uint32_t>{50, 51, 52}));
    ASSERT_EQ(server.manager->GetRPCBuffer().size(), 1u);
    // The entry carries the client's number, not the server's 0, so that the call counts as that
    // player's.
    EXPECT_EQ(server.manager->GetRPCBuffer()[0]->player, 1);
}

TEST_F(NetworkInstantiateTest, ClientsInstantiateOnlyWithTheirOwnViewIDs)
{
    struct Case
    {
        const char* name;
        std::vector<NetworkViewID> ids;
        // Also decides the buffer check: no views means that nothing was buffered, three views
        // mean one call.
        size_t serverViews;
    };
    // The refused cases come first, since the counts below are totals and would include an object
    // made earlier. In the second case the scene ID sits between two valid ones, so checking only
    // the first ID would miss it. The last shows that IDs need not be the next free ones, only lie
    // in the player's batches.
    const Case cases[] = {
        {"the server's IDs", {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2), NetworkViewID::Allocated(3)}, 0},
        {"a scene ID", {NetworkViewID::Allocated(50), NetworkViewID::Scene(1), NetworkViewID::Allocated(51)}, 0},
        {"its own IDs", {NetworkViewID::Allocated(60), NetworkViewID::Allocated(61), NetworkViewID::Allocated(62)}, 3},
    };
    TestPeer& server = MakeServer();
    KnowPrefab(server);
    PeerInterface* raw = JoinRaw();
    for (const Case& c : cases)
    {
        RawInstantiate(raw, c.ids);
        Pump(5);
        EXPECT_EQ(server.manager->GetAllViews().size(), c.serverViews) << c.name;
        EXPECT_EQ(server.manager->GetRPCBuffer().size(), c.serverViews == 0 ? 0u : 1u) << c.name;
    }
}

TEST_F(NetworkInstantiateTest, InstantiationsWithIDsInUseOrACountThatDoesNotFitAreRefused)
{
    const NetworkViewID a = NetworkViewID::Allocated(160), b = NetworkViewID::Allocated(161),
                        c = NetworkViewID::Allocated(162), d = NetworkViewID::Allocated(163);
    struct Case
    {
        const char* name;
        std::vector<NetworkViewID> ids;
        int32_t count;
        const char* refusal; // null: taken
    };
    // Each case follows the ones before it: the first object is made with 160 to 162 (the raw
    // peer is player 2, with IDs 150 to 249).
    const Case cases[] = {
        {"its own IDs", {a, b, c}, -1, nullptr},
        {"the same IDs again", {a, b, c}, -1, "which is in use already"},
        {"one ID of a live object", {d, NetworkViewID::Allocated(164), c}, -1, "which is in use already"},
        {"one ID twice", {d, d, NetworkViewID::Allocated(165)}, -1, "which is in use already"},
        {"a negative count", {}, -5, "announces -5 view IDs"},
        {"fewer IDs than the prefab's views", {d, NetworkViewID::Allocated(164)}, -1, "non-matching number of view id's"},
        {"more IDs than the prefab's views",
         {d, NetworkViewID::Allocated(164), NetworkViewID::Allocated(165), NetworkViewID::Allocated(166)},
         -1,
         "non-matching number of view id's"},
        // A count that does not fit is refused before any ID is read, however many follow.
        {"a count far beyond the prefab's views", std::vector<NetworkViewID>(20000, d), 0x7FFFFFFF,
         "non-matching number of view id's as contained in prefab (2147483647 announced, the prefab has 3)"},
        {"a count beyond the prefab's views without IDs", {}, 5,
         "non-matching number of view id's as contained in prefab (5 announced, the prefab has 3)"},
        {"the prefab's count with an ID missing", {d, NetworkViewID::Allocated(164)}, 3, "Network.Instantiate is incomplete"},
        {"an object destroyed but still buffered", {a, b, c}, -1, "which is in use already"},
    };
    TestPeer& server = MakeServer();
    TestPeer& watcher = MakeClient();
    KnowPrefab(server);
    KnowPrefab(watcher);
    PeerInterface* raw = JoinRaw();
    for (const Case& test : cases)
    {
        // The case is found by its name, so a change of the text in the table must be made here as
        // well.
        if (std::string(test.name) == "an object destroyed but still buffered")
        {
            // The object goes (its children with it); its buffered instantiation stays.
            for (NetworkView* view : server.manager->GetAllViews())
            {
                if (view->GetViewID() == a)
                {
                    DestroyObjectImmediately(&view->GetGameObject());
                    // The root takes the children with it, so the views that the loop would visit
                    // next are gone.
                    break;
                }
            }
            ASSERT_TRUE(server.manager->GetAllViews().empty());
        }
        m_Network.AdvanceTime(1000); // past the second in which refusals of a sender are logged
        LogRecorder log;
        // Counted after the destruction above, so the last case expects 0 views to stay 0, while
        // the refused cases before it expect 3 to stay 3.
        const size_t views = server.manager->GetAllViews().size();
        RawInstantiate(raw, test.ids, test.count);
        Pump(5);
        const bool taken = test.refusal == nullptr;
        EXPECT_EQ(server.manager->GetAllViews().size(), views + (taken ? 3 : 0)) << test.name;
        // One call throughout: refused calls add nothing, and destroying the object on the server
        // does not remove its entry.
        EXPECT_EQ(server.manager->GetRPCBuffer().size(), 1u) << test.name;
        // The watcher keeps its three views even in the last case, because the object was
        // destroyed on the server alone and not through the network.
        EXPECT_EQ(watcher.manager->GetAllViews().size(), 3u) << test.name;
        // A taken call must log nothing about Network.Instantiate; a refused one must log its
        // reason exactly once.
        EXPECT_EQ(log.Count(taken ? "Network.Instantiate" : test.refusal), taken ? 0 : 1) << test.name;
    }
}

TEST_F(NetworkInstantiateTest, APlayerInstantiatesWhileEveryOtherPlayerHoldsItsWholeShareOfTheBuffer)
{
    // A server of 8 players: four fill their share of the buffer with more calls than they may
    // keep, then a fifth buffers its objects.
    TestPeer& server = MakeServer(8);
    KnowPrefab(server);
    server.scripts.methods["Hit"] = 1;
    server.manager->RegisterScriptRPC("Hit");
    MakeView(server, NetworkViewID::Scene(1));
    for (int player = 1; player <= 4; ++player)
    {
        PeerInterface* raw = JoinRaw();
        // The stream is built once and sent for every call of this player: view ID, three bits of
        // mode, then the one argument that "Hit" takes.
        BitStream call;
        WriteViewID(call, NetworkViewID::Scene(1));
        call.WriteLowBits(uint32_t(kRPCModeServer | kRPCModeBuffered), 3);
        call.Write(int32_t(player));
        const TimeMs now = raw->GetTime();
        // Each player offers 4096 calls, the most any player may keep, but with eight admitted its
        // share is 16384 / 8 = 2048. The four together thus hold 8192, half the buffer.
        for (int i = 0; i < kMaxBufferedCallsPerPlayer; ++i)
            raw->RPC("Hit", &call, HIGH_PRIORITY, RELIABLE_ORDERED, 0, ServerAddress(), false, &now,
                     UNASSIGNED_NETWORK_ID, nullptr);
        Pump(20);
        EXPECT_EQ(server.manager->CountBufferedCallsOf(player), kMaxBufferedCalls / 8) << player;
    }
    PeerInterface* fifth = JoinRaw();
    const std::vector<uint32_t> batches = server.manager->GetAllocator().BatchesOf(5);
    ASSERT_FALSE(batches.empty());
    // A batch covers the IDs from its number times the batch size: batch 9 with 50 IDs starts at
    // 450. The ten objects below use 30 consecutive IDs, which fit in that one batch.
    const uint32_t first = batches[0] * uint32_t(server.manager->GetAllocator().GetBatchSize());
    // Recording starts after the four have filled their shares, as their surplus calls were
    // refused and would be counted.
    LogRecorder log;
    for (uint32_t i = 0; i < 10; ++i)
        RawInstantiate(fifth, {NetworkViewID::Allocated(first + 3 * i), NetworkViewID::Allocated(first + 3 * i + 1),
                               NetworkViewID::Allocated(first + 3 * i + 2)});
    Pump(5);
    EXPECT_EQ(server.manager->CountBufferedCallsOf(5), 10);
    // One scene view for "Hit" and ten objects of three views each.
    EXPECT_EQ(server.manager->GetAllViews().size(), 1u + 30u);
    EXPECT_EQ(log.Count("refused"), 0);
}

TEST_F(NetworkInstantiateTest, AFailedInstantiationIsNeitherRelayedNorBuffered)
{
    TestPeer& server = MakeServer();
    TestPeer& first = MakeClient();
    TestPeer& second = MakeClient();
    KnowPrefab(first); // the server and the other client do not know the prefab
    // The second client can clone the prefab, so its empty list at the end shows that the server
    // did not relay the call, not merely that the clone failed there.
    KnowPrefab(second);
    ASSERT_NE(first.manager->Instantiate(*m_Prefab, Vector3f(0, 0, 0), Quaternionf(), 0), nullptr);
    // Nothing is expected to arrive, so there is no condition to wait for and a fixed number of
    // pumps has to do.
    Pump(20);
    EXPECT_TRUE(server.manager->GetRPCBuffer().empty());
    EXPECT_TRUE(second.manager->GetAllViews().empty());
}
TEST_F(NetworkInstantiateTest, NetworkDestructionReachesEveryPeer)
{
    TestPeer& server = MakeServer();
    TestPeer& first = MakeClient();
    TestPeer& second = MakeClient();
    for (TestPeer* peer : {&server, &first, &second})
        KnowPrefab(*peer);
    ASSERT_NE(first.manager->Instantiate(*m_Prefab, Vector3f(0, 0, 0), Quaternionf(), 0), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return second.manager->GetAllViews().size() == 3; }));

    // Counts enabled views rather than listed ones, so a view that is still listed but already
    // disabled counts as destroyed.
    auto enabledViews = [](TestPeer& peer) {
        int count = 0;
        for (NetworkView* view : peer.manager->GetAllViews())
            count += view->GetEnabled();
        return count;
    };
    // The other client may not destroy the first one's object; the owner may.
    second.manager->DestroyNetworkObject(NetworkViewID::Allocated(50));
    Pump(10);
    EXPECT_EQ(enabledViews(server), 3);
    EXPECT_EQ(enabledViews(first), 3);
    // The root's view goes with its game object, and the children with it.
    first.manager->DestroyNetworkObject(NetworkViewID::Allocated(50));
    // No pump before this check: the owner's copy goes at once, the others when the call reaches
    // them.
    EXPECT_EQ(enabledViews(first), 0);
    ASSERT_TRUE(PumpUntil([&] { return enabledViews(server) == 0 && enabledViews(second) == 0; }));
}

TEST_F(NetworkInstantiateTest, PlayersObjectsGoWithThem)
{
    TestPeer& server = MakeServer();
    TestPeer& client = MakeClient();
    KnowPrefab(server);
    KnowPrefab(client);
    ASSERT_NE(client.manager->Instantiate(*m_Prefab, Vector3f(0, 0, 0), Quaternionf(), 0), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return server.manager->GetAllViews().size() == 3; }));

    LogRecorder log;
    // Player 0 is the server, so the client is refused with a log line.
    client.manager->DestroyPlayerObjects(0);
    EXPECT_EQ(log.Count("A client can only destroy his own player objects, 0 is a remote player"), 1);
    // The server may do this for any player: its own copies are disabled at once, while the client
    // follows over the network and is waited for below.
    server.manager->DestroyPlayerObjects(1);
    for (NetworkView* view : server.manager->GetAllViews())
        EXPECT_FALSE(view->GetEnabled());
    ASSERT_TRUE(PumpUntil([&] {
        for (NetworkView* view : client.manager->GetAllViews())
        {
            if (view->GetEnabled())
                return false;
        }
        return true;
    }));
}
} // namespace
