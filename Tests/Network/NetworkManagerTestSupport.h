/*
 * Runs a server, its clients and raw peers in one thread on a simulated network, where time passes
 * only when a test pumps a frame. Each manager is given a context of test doubles that record
 * script messages and RPCs in plain vectors, which the tests then compare. A test makes the server
 * first, then clients or raw peers, attaches views, makes calls and pumps frames until the packets
 * have gone through. Raw peers skip the manager and write the message bytes themselves. TearDown
 * takes everything apart in an order that keeps each pointer valid while it is still in use.
 */
#pragma once
// A server and clients in one process: network managers on the in-memory network, each with its
// own recorded script messages and scripts, and raw kit peers that speak to them byte by byte.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"

namespace NetworkTest
{
// "OnPlayerConnected 1", "OnConnectedToServer".
class RecordingMessages final : public NetworkScriptMessages
{
public:
    void Send(const MessageIdentifier& message, int payload) override
    {
        // The payload is recorded only for messages that declare an integer parameter; for others
        // it is left out, so a test compares the bare name.
        if (message.parameterClassID == MessageIdentifier::kIntParameter)
            events.push_back(Format("%s %d", message.messageName, payload));
        else
            events.push_back(message.messageName);
    }
    std::vector<std::string> events;
};

// Gives the network's time in seconds, so 1500 ms on the network read as 1.5. Managers and packets
// thus share one time, and a test does not depend on the speed of the machine.
class FakeClock final : public NetworkClock
{
public:
    explicit FakeClock(NetKit::MemoryNetwork& network) : m_Network(network) {}
    double GetRealtime() override { return double(m_Network.Now()) / 1000.0; }

private:
    // A reference, so the network must outlive the clock.
    NetKit::MemoryNetwork& m_Network;
};

// One script call as a receiver's script saw it.
struct ScriptCall
{
    std::string name;
    std::vector<int32_t> arguments;
    int sender;
    NetworkViewID viewID;
    InstanceID gameObject;
};

// Scripts whose RPC methods take 32-bit integers; a call's arguments are a std::vector<int32_t>.
class FakeScripts final : public NetworkScripts
{
public:
    // name: number of integer parameters.
    std::map<std::string, int> methods;
    std::vector<ScriptCall> calls;
    // Calls asked to run that no method here declares.
    std::vector<std::string> missed;
    std::vector<std::pair<InstanceID, NetworkMessageInfo>> instantiated;

    // Writes the integers one after the other with no count, as the reader knows the number from
    // its own methods map. An unknown name or a wrong number of arguments returns false before
    // anything is written.
    bool PackRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream, const void* arguments,
                 NetworkView& view) override
    {
        auto found = methods.find(name);
        // The compiler cannot check this cast: a test must pass the address of a
        // std::vector<int32_t>, and never null, since it is dereferenced for every call.
        const std::vector<int32_t>& values = *static_cast<const std::vector<int32_t>*>(arguments);
        if (found == methods.end() || int(values.size()) != found->second)
            return false;
        for (int32_t value : values)
            stream.Write(value);
        return true;
    }
    // Reads as many integers as the method declares. A payload that ends early returns false and
    // leaves no entry in calls, so a recorded call has all its arguments.
    bool InvokeRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream, const NetworkMessageInfo& info,
                   NetworkView& view) override
    {
        auto found = methods.find(name);
        if (found == methods.end())
        {
            missed.push_back(name);
            return false;
        }
        ScriptCall call{name, {}, info.sender, info.viewID, gameObject.GetInstanceID()};
        for (int i = 0; i < found->second; ++i)
        {
            int32_t value = 0;
            if (!stream.Read(value))
                return false;
            call.arguments.push_back(value);
        }
        calls.push_back(call);
        return true;
    }
    // Takes the same reads as InvokeRPC but records nothing, and tells an unknown method from a
    // payload that is too short. Both must agree on the format, or a call could pass here and fail
    // when it runs.
    RPCCheck CheckRPC(GameObject& gameObject, const char* name, NetKit::BitStream& stream) override
    {
        auto found = methods.find(name);
        if (found == methods.end())
            return kRPCMissing;
        int32_t value = 0;
        for (int i = 0; i < found->second; ++i)
        {
            if (!stream.Read(value))
                return kRPCUnreadable;
        }
        return kRPCReadable;
    }
    void SerializeState(Component& script, BitstreamPacker& packer, const NetworkMessageInfo& info) override {}
    void NetworkInstantiated(Component& script, const NetworkMessageInfo& info) override
    {
        instantiated.push_back({script.GetInstanceID(), info});
    }
};

// The manager's context points to the messages, scripts and clock in here, so a peer must stay at
// one address and outlive its manager. The manager itself belongs to the object system and is
// deleted in TearDown.
struct TestPeer
{
    NetworkManager* manager = nullptr;
    RecordingMessages messages;
    FakeScripts scripts;
    std::unique_ptr<FakeClock> clock;
};

class NetworkManagerTest : public testing::Test
{
protected:
    static constexpr int kServerPort = 25000;

    void SetUp() override { EnsureMessageTables(); }
    void TearDown() override
    {
        // The clones that network instantiation made, by the roots of their hierarchies.
        for (std::unique_ptr<TestPeer>& peer : m_Peers)
        {
            // This also finds the views from MakeView, whose objects are already in the list. An
            // object listed twice does no harm, because the loop below looks up each ID and skips
            // those that are gone.
            for (NetworkView* view : peer->manager->GetAllViews())
            {
                Transform* root = view->GetGameObject().GetComponent<Transform>();
                // Climbs to the topmost parent, so that a clone goes as a whole, even if its view
                // sits on a child.
                while (root != nullptr && root->GetParent() != nullptr)
                    root = root->GetParent();
                if (root != nullptr)
                    m_GameObjects.push_back(root->GetGameObjectInstanceID());
            }
        }
        for (InstanceID id : m_GameObjects)
        {
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
        // After the game objects, whose views point to their manager, and before the peers are
        // cleared, whose doubles the manager points to.
        for (std::unique_ptr<TestPeer>& peer : m_Peers)
            Object::DeleteObject(peer->manager);
        m_Peers.clear();
        for (NetKit::PeerInterface* raw : m_RawPeers)
            m_Network.DestroyPeer(raw);
    }

    TestPeer& MakePeer()
    {
        m_Peers.push_back(std::make_unique<TestPeer>());
        // The vector holds pointers, so this reference stays valid when more peers are added.
        TestPeer& peer = *m_Peers.back();
        peer.clock = std::make_unique<FakeClock>(m_Network);
        peer.manager = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
        NetworkContext context;
        context.peers = &m_Network;
        context.messages = &peer.messages;
        context.scripts = &peer.scripts;
        context.clock = peer.clock.get();
        peer.manager->SetContext(context);
        return peer;
    }
    TestPeer& MakeServer(int connections = 4)
    {
        TestPeer& server = MakePeer();
        EXPECT_EQ(server.manager->InitializeServer(connections, kServerPort, false), 0);
        return server;
    }
    // A client that connected and received its player ID.
    TestPeer& MakeClient(const std::string& password = "")
    {
        TestPeer& client = MakePeer();
        EXPECT_EQ(client.manager->Connect("127.0.0.1", kServerPort, 0, password), 0);
        PumpUntil([&] { return client.manager->IsClient(); });
        return client;
    }

    // One frame: 10 ms pass, every manager runs its network update.
    void Pump(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Time moves before the managers run, so that they all see the same new time within a
            // frame. They run in the order they were made.
            m_Network.AdvanceTime(10);
            for (std::unique_ptr<TestPeer>& peer : m_Peers)
                peer->manager->NetworkUpdate();
        }
    }
    // The condition is tested before each frame and once more for the result, so it must bear
    // being called repeatedly; if it already holds, no time passes. The default of 500 frames is 5
    // seconds of simulated time.
    template<class Condition>
    bool PumpUntil(Condition condition, int maxFrames = 500)
    {
        for (int i = 0; i < maxFrames && !condition(); ++i)
            Pump();
        return condition();
    }

    // A game object with a transform and a network view of the peer.
    NetworkView& MakeView(TestPeer& peer, const NetworkViewID& id, int stateSynchronization = kNetworkStateSyncOff)
    {
        GameObject& gameObject = CreateGameObject("view", "Transform", nullptr);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        NetworkView* view = static_cast<NetworkView*>(CreateAndAttachComponent(gameObject, ClassID::NetworkView));
        // The manager is set before the view is switched off and on, so that it is in place when
        // the view becomes enabled. The ID follows once the view belongs to that manager.
        view->SetManager(peer.manager);
        view->SetStateSynchronization(stateSynchronization);
        view->SetEnabled(false);
        view->SetEnabled(true);
        view->SetViewID(id);
        return *view;
    }

    // A raw kit peer connected to the server, not yet introduced by the engine's handshake.
    NetKit::PeerInterface* MakeRawPeer()
    {
        NetKit::PeerInterface* raw = m_Network.CreatePeer();
        m_RawPeers.push_back(raw);
        NetKit::SocketDescriptor socket(0, nullptr);
        raw->Startup(4, 1, &socket, 1);
        // This only starts the connection; frames must be pumped before the peer can send to the
        // server.
        raw->Connect("127.0.0.1", kServerPort, nullptr, 0);
        return raw;
    }
    // Everything the raw peer receives within the frames (RPC packets included, not run).
    std::vector<std::vector<uint8_t>> DrainRaw(NetKit::PeerInterface* raw, int frames = 5)
    {
        std::vector<std::vector<uint8_t>> packets;
        // One more round of reading than of pumping: with 5 frames there are 6 reads. The first
        // takes what was already waiting, the last what the final frame brought.
        for (int i = 0; i <= frames; ++i)
        {
            while (NetKit::Packet* packet = raw->ReceiveIgnoreRPC())
            {
                // The bytes are copied because the packet is given back on the next line.
                packets.emplace_back(packet->data, packet->data + packet->length);
                raw->DeallocatePacket(packet);
            }
            if (i < frames)
                Pump();
        }
        return packets;
    }
    // A raw peer registered with the server (the first one as player 1, with batches 1 and 2: IDs
    // 50 to 149).
    NetKit::PeerInterface* JoinRaw()
    {
        // The first three frames complete the connection, the next three carry the initialisation
        // and its answer. Both drains throw away what arrives, the player ID message included, so
        // a test starts with an empty queue. Batches 1 and 2 of 50 IDs run from 50 to 2 * 50 + 49
        // = 149.
        NetKit::PeerInterface* raw = MakeRawPeer();
        DrainRaw(raw, 3);
        SendRaw(raw, [](NetKit::BitStream& message) { WriteClientInit(message); });
        DrainRaw(raw, 3);
        return raw;
    }
    // The callable fills in the whole message, its ID byte first. Sending is reliable and ordered,
    // so several messages from one test arrive in the order they were written.
    template<class Write>
    void SendRaw(NetKit::PeerInterface* raw, Write write)
    {
        NetKit::BitStream message;
        write(message);
        raw->Send(&message, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, ServerAddress(), false);
    }
    static NetKit::SystemAddress ServerAddress()
    {
        NetKit::SystemAddress address;
        address.SetBinaryAddress("127.0.0.1");
        address.port = kServerPort;
        return address;
    }

    // Declared before the peers, and therefore destroyed after them: their clocks refer to it.
    NetKit::MemoryNetwork m_Network;
    std::vector<std::unique_ptr<TestPeer>> m_Peers;
    std::vector<NetKit::PeerInterface*> m_RawPeers;
    // IDs and not pointers, since a test may destroy an object before TearDown gets to it.
    std::vector<InstanceID> m_GameObjects;
};
} // namespace NetworkTest
