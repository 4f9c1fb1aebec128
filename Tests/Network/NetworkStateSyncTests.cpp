// State synchronisation between peers: what the owner of a view sends at the send rate, and what
// the receivers make of it.

#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Network/NetworkManagerTestSupport.h"

using namespace NetworkTest;
using namespace NetKit;

namespace
{
// Builds peers with views under a shared ID, changes what one view observes and checks what the
// others receive. Some tests join a raw peer and look at the packets themselves, to tell initial
// states from updates and to count them; others pump full peers until the change shows up in
// another peer's component. Transforms are the usual observed component, while animation states go
// through a fake engine service. A view needs its observed component set before there is any state
// to send.
class NetworkStateSyncTest : public NetworkManagerTest
{
protected:
    // The view's object must have a Transform, since the component pointer is dereferenced
    // directly.
    static Transform& TransformOf(NetworkView& view) { return *view.GetGameObject().GetComponent<Transform>(); }
    // Makes the view and lets it observe the Transform of its own object, so moving that object is
    // what produces state to send.
    NetworkView& MakeObservingView(TestPeer& peer, const NetworkViewID& id, int synchronization)
    {
        NetworkView& view = MakeView(peer, id, synchronization);
        view.SetObserved(&TransformOf(view));
        return view;
    }
    // The state messages (127, 128) among the packets, by their ID after the time stamp.
    static std::vector<int> StateMessages(const std::vector<std::vector<uint8_t>>& packets)
    {
        std::vector<int> ids;
        for (const std::vector<uint8_t>& packet : packets)
        {
            // Byte 0 is the time stamp marker, bytes 1 to 8 hold the time and byte 9 is the real
            // message ID. The size test comes first so that byte 9 exists when it is read; shorter
            // packets and other messages are skipped.
            if (packet.size() > 9 && packet[0] == ID_TIMESTAMP && (packet[9] == ID_STATE_UPDATE || packet[9] == ID_STATE_INITIAL))
                ids.push_back(packet[9]);
        }
        return ids;
    }
};

TEST_F(NetworkStateSyncTest, ADeltaCompressedStillViewSendsOnlyItsInitialState)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    NetworkView& view = MakeObservingView(server, NetworkViewID::Allocated(1), kNetworkStateSyncReliableDeltaCompressed);
    // Comparing the whole list also checks the count: the state is sent once and not repeated
    // while the view stands still.
    EXPECT_EQ(StateMessages(DrainRaw(raw, 50)), std::vector<int>{ID_STATE_INITIAL});
    TransformOf(view).SetLocalPosition(Vector3f(2, 0, 0));
    EXPECT_EQ(StateMessages(DrainRaw(raw, 50)), std::vector<int>{ID_STATE_UPDATE});
    // Near 2 neighbouring floats lie about 0.00000024 apart, so this value really differs from 2
    // and the silence comes from the threshold, not from rounding.
    TransformOf(view).SetLocalPosition(Vector3f(2.000001f, 0, 0)); // below the difference that counts
    EXPECT_TRUE(StateMessages(DrainRaw(raw, 50)).empty());
}

TEST_F(NetworkStateSyncTest, AnUnreliableViewSendsAtEverySendTick)
{
    TestPeer& server = MakeServer();
    server.manager->SetSendRate(10.0f);
    MakeObservingView(server, NetworkViewID::Allocated(1), kNetworkStateSyncUnreliable);
    PeerInterface* raw = JoinRaw();
    // Discards the packets of the join and the first ticks, so the count below covers steady
    // sending only.
    DrainRaw(raw, 10);
    const std::vector<int> messages = StateMessages(DrainRaw(raw, 100)); // one second
    // Ten sends a second over one second give about 10 messages; one more or less is allowed
    // because the window need not line up with the send ticks.
    EXPECT_GE(messages.size(), 9u);
    EXPECT_LE(messages.size(), 11u);
    // The view never moves, yet it keeps sending, and what it sends in this window is marked as an
    // update, not as an initial state.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), int(ID_STATE_INITIAL)), 0);
}

TEST_F(NetworkStateSyncTest, StateTravelsFromItsOwnerThroughTheServerToTheOthers)
{
    TestPeer& server = MakeServer();
    TestPeer& owner = MakeClient();
    TestPeer& other = MakeClient();
    const NetworkViewID id = NetworkViewID::Allocated(60); // the first client's batch
    std::vector<NetworkView*> views;
    // The order fixes the indices used below: 0 is the server, 1 the owner and 2 the other client.
    // The common ID is what makes the three views one networked object.
    for (TestPeer* peer : {&server, &owner, &other})
        views.push_back(&MakeObservingView(*peer, id, kNetworkStateSyncReliableDeltaCompressed));
    TransformOf(*views[1]).SetLocalPosition(Vector3f(1, 2, 3));
    // Waits for the last stop on the way. The state reaches the other client through the server,
    // so the server's copy can be checked afterwards without waiting again.
    ASSERT_TRUE(PumpUntil([&] { return TransformOf(*views[2]).GetLocalPosition() == Vector3f(1, 2, 3); }));
    EXPECT_EQ(TransformOf(*views[0]).GetLocalPosition(), Vector3f(1, 2, 3));

    // A receiver's own changes go nowhere: the owner's state wins.
    TransformOf(*views[2]).SetLocalPosition(Vector3f(9, 9, 9));
    TransformOf(*views[1]).SetLocalPosition(Vector3f(4, 5, 6));
    ASSERT_TRUE(PumpUntil([&] { return TransformOf(*views[2]).GetLocalPosition() == Vector3f(4, 5, 6); }));
    EXPECT_EQ(TransformOf(*views[0]).GetLocalPosition(), Vector3f(4, 5, 6));
}

TEST_F(NetworkStateSyncTest, APlayerOutOfScopeGetsNoState)
{
    TestPeer& server = MakeServer();
    PeerInterface* raw = JoinRaw();
    NetworkView& view = MakeObservingView(server, NetworkViewID::Allocated(1), kNetworkStateSyncReliableDeltaCompressed);
    EXPECT_EQ(StateMessages(DrainRaw(raw, 20)), std::vector<int>{ID_STATE_INITIAL});
    EXPECT_TRUE(view.SetScope(1, false));
    // Player 1 is the raw peer; there is no player 5 here, so the call reports false.
    EXPECT_FALSE(view.SetScope(5, false));
    TransformOf(view).SetLocalPosition(Vector3f(2, 0, 0));
    EXPECT_TRUE(StateMessages(DrainRaw(raw, 50)).empty());

    // Back in scope: the changes since, against what it last received.
    EXPECT_TRUE(view.SetScope(1, true));
    // The move made while out of scope is still owed. Had the player's record moved on during that
    // time, the change would have been lost to it.
    EXPECT_EQ(StateMessages(DrainRaw(raw, 50)), std::vector<int>{ID_STATE_UPDATE});
    // With its initial-state bit cleared it gets the whole state again.
    view.SetInitialStateSent(0, false);
    // Nothing has moved since the last message, so this one comes from the cleared bit alone.
    // Scope is set by player number 1 and the bit by index 0; both mean the raw peer here.
    EXPECT_EQ(StateMessages(DrainRaw(raw, 50)), std::vector<int>{ID_STATE_INITIAL});
}
// Animation states kept by component, as the animation subsystem would.
class FakeAnimationService final : public AnimationService
{
public:
    // For a component that is no Animation it returns false and leaves the list as it was. An
    // Animation not seen before gets an empty list, since the map lookup creates the entry.
    bool GetAnimationStates(Component& animation, std::vector<AnimationStateValues>& states) override
    {
        if (!animation.IsDerivedFrom(ClassID::Animation))
            return false;
        states = byComponent[animation.GetInstanceID()];
        return true;
    }
    void SetAnimationStates(Component& animation, const std::vector<AnimationStateValues>& states) override
    {
        byComponent[animation.GetInstanceID()] = states;
    }
    // Keyed by instance ID because the components of both peers live in one process and share this
    // service.
    std::map<InstanceID, std::vector<AnimationStateValues>> byComponent;
};

TEST_F(NetworkStateSyncTest, AnimationStatesTravelInStateOrder)
{
    FakeAnimationService animations;
    EngineServices services = {};
    services.animation = &animations;
    SetEngineServices(services);

    TestPeer& server = MakeServer();
    TestPeer& client = MakeClient();
    std::vector<Component*> observed;
    for (TestPeer* peer : {&server, &client})
    {
        NetworkView& view = MakeView(*peer, NetworkViewID::Allocated(1), kNetworkStateSyncReliableDeltaCompressed);
        Component* animation = CreateAndAttachComponent(view.GetGameObject(), ClassID::Animation);
        view.SetObserved(animation);
        // Both peers start with two states at zero. States are matched by their place in the list,
        // so the lists need the same length and order.
        animations.byComponent[animation->GetInstanceID()] = {{false, 0, 0}, {false, 0, 0}};
        observed.push_back(animation);
    }
    // 0.5, 1.25 and 1.0 are exact in binary, so they can be compared with equality after the trip.
    animations.byComponent[observed[0]->GetInstanceID()] = {{true, 0.5f, 1.25f}, {false, 1.0f, 0.005f}};
    // The first state's enabled flag is false on the client until the server's state arrives,
    // which makes it the signal to stop pumping.
    ASSERT_TRUE(PumpUntil([&] { return animations.byComponent[observed[1]->GetInstanceID()][0].enabled; }));
    const std::vector<AnimationStateValues>& received = animations.byComponent[observed[1]->GetInstanceID()];
    EXPECT_EQ(received[0].weight, 0.5f);
    EXPECT_EQ(received[0].time, 1.25f);
    EXPECT_EQ(received[1].weight, 1.0f);
    EXPECT_EQ(received[1].time, 0.0f); // below the difference that counts
    // The fake service lives on this function's stack, so it has to be taken out before the
    // function returns.
    RemoveEngineServices(services);
}
} // namespace
