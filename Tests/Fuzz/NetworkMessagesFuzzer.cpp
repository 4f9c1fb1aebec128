// Fuzz target of the engine's network message dispatch: arbitrary packets and calls (layout in
// NetworkMessagesRecord.h) from a connected system into a server's network manager and into a
// client's, both on the in-memory network. The server has two players of raw peers (the first
// sends, the second receives what the server relays); the client's server is a raw peer. Both
// managers have a reliably synchronized scene view, the script call "Hit" and a known prefab.
// Nothing may crash, read outside a packet or grow without bound: the server's call buffer and
// both managers' views grow at most by what the records could make.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Fuzz/NetworkMessagesRecord.h"

using namespace NetKit;
using namespace NetworkMessagesFuzz;

namespace
{
// The two ports must differ, since the managed server and the raw server both live in one
// in-memory network for the whole session.
constexpr int kServerPort = 25000;
constexpr int kRawServerPort = 25001;

// Aborting turns a broken rule into a crash that the fuzzer reports, and unlike assert it does not
// depend on NDEBUG.
void Check(bool condition)
{
    if (!condition)
        abort();
}

class SilentMessages final : public NetworkScriptMessages
{
public:
    void Send(const MessageIdentifier&, int) override {}
};

class NetworkClockOf final : public NetworkClock
{
public:
    explicit NetworkClockOf(MemoryNetwork& network) : m_Network(network) {}
    // Converts the network's milliseconds to seconds, so 1500 becomes 1.5. Time moves only when
    // Pump advances the network, which keeps a replayed input independent of the machine's speed.
    double GetRealtime() override { return double(m_Network.Now()) / 1000.0; }

private:
    MemoryNetwork& m_Network;
};

// "Hit" reads two integers; outgoing calls are not made here.
class HitScripts final : public NetworkScripts
{
public:
    bool PackRPC(GameObject&, const char*, BitStream&, const void*, NetworkView&) override { return false; }
    // The arguments must hold both integers: with a four-byte body the first Read succeeds, the
    // second fails and the call counts as not invoked.
    bool InvokeRPC(GameObject&, const char* name, BitStream& stream, const NetworkMessageInfo&, NetworkView&) override
    {
        int32_t first = 0, second = 0;
        return std::string(name) == "Hit" && stream.Read(first) && stream.Read(second);
    }
    // Has to read the same arguments as InvokeRPC, or the check and the call would disagree about
    // a body. The name is tested first, so an unknown name is reported as missing whatever its
    // arguments hold.
    RPCCheck CheckRPC(GameObject&, const char* name, BitStream& stream) override
    {
        int32_t first = 0, second = 0;
        if (std::string(name) != "Hit")
            return kRPCMissing;
        return stream.Read(first) && stream.Read(second) ? kRPCReadable : kRPCUnreadable;
    }
    void SerializeState(Component&, BitstreamPacker&, const NetworkMessageInfo&) override {}
    void NetworkInstantiated(Component&, const NetworkMessageInfo&) override {}
};

// State made once for the whole run. Class registration comes before the first CreateGameObject,
// which needs the classes.
struct Process
{
    Process()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        GetMessageHandler().InitializeMessageIDs();
        // The prefab: a root with a view and a child with a view.
        prefab = &CreateGameObject("Prefab", "Transform", nullptr);
        CreateAndAttachComponent(*prefab, ClassID::NetworkView);
        GameObject& child = CreateGameObject("Prefab Child", "Transform", nullptr);
        CreateAndAttachComponent(child, ClassID::NetworkView);
        // Parenting puts both views into one hierarchy, which is why a single clone may add two
        // views to a manager.
        child.GetComponent<Transform>()->SetParent(prefab->GetComponent<Transform>());
    }
    GameObject* prefab = nullptr;
};

// One input's complete network. The constructor finishes both handshakes, Play sends one record at
// a time, and the destructor removes what the records made so that the next input starts afresh.
class Session
{
public:
    explicit Session(GameObject& prefab) : m_Clock(m_Network)
    {
        // The server must be set before the first Pump, which uses it without a null test. The
        // client is tested there, because it is still null while the players join.
        server = MakeManager(prefab);
        Check(server->InitializeServer(4, kServerPort, false) == 0);
        for (PeerInterface*& player : m_Players)
        {
            player = StartRaw(0);
            player->Connect("127.0.0.1", kServerPort, nullptr, 0);
            // Three frames, 30 ms of network time, let the connection come up before the init
            // message is sent over it.
            Pump(3);
            BitStream init;
            WriteClientInit(init);
            player->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, Address(kServerPort), false);
            Pump(3);
        }
        Check(server->GetPlayerTable().size() == 2);

        m_RawServer = StartRaw(kRawServerPort);
        m_RawServer->SetMaximumIncomingConnections(4);
        client = MakeManager(prefab);
        Check(client->Connect("127.0.0.1", kRawServerPort, 0, "") == 0);
        // Waits at most 50 frames, or 500 ms, and stops as soon as Pump has seen the client's init
        // request and noted where it came from. Only then is there an address to send the player
        // ID to.
        for (int i = 0; i < 50 && m_ClientAddress == UNASSIGNED_SYSTEM_ADDRESS; ++i)
            Pump();
        Check(m_ClientAddress != UNASSIGNED_SYSTEM_ADDRESS);
        BitStream playerID;
        WriteSetPlayerID(playerID, 0, 1, 50, {1, 2});
        m_RawServer->Send(&playerID, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ClientAddress, false);
        Pump(3);
        Check(client->IsClient());
    }

    // Roots are collected from both managers before anything is destroyed, so the view lists are
    // not walked while they change. Managers go next, then the peers; the context objects are
    // members and outlive this body.
    ~Session()
    {
        // The scene views and the clones, by the roots of their hierarchies.
        std::vector<InstanceID> roots;
        for (NetworkManager* manager : {server, client})
        {
            for (NetworkView* view : manager->GetAllViews())
            {
                Transform* root = view->GetGameObject().GetComponent<Transform>();
                while (root != nullptr && root->GetParent() != nullptr)
                    root = root->GetParent();
                if (root != nullptr)
                    roots.push_back(root->GetGameObjectInstanceID());
            }
        }
        // IDs are kept instead of pointers because a hierarchy with two views lists its root
        // twice. The second lookup may find the object already gone.
        for (InstanceID id : roots)
        {
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
        Object::DeleteObject(server);
        Object::DeleteObject(client);
        for (PeerInterface* raw : {m_Players[0], m_Players[1], m_RawServer})
            m_Network.DestroyPeer(raw);
    }

    // Decodes the kind byte and sends one packet or call. For example, 0x24 has bit 0 clear, so it
    // goes to the server; (0x24 >> 1) & 3 is 2, a kCall; (0x24 >> 3) & 7 is 4, "Hit". Bits 6 and 7
    // are clear, so it is sent reliably and followed by one frame.
    void Play(uint8_t kind, const uint8_t* body, size_t length)
    {
        const bool toClient = (kind & kToClient) != 0;
        PeerInterface* sender = toClient ? m_RawServer : m_Players[0];
        const SystemAddress target = toClient ? m_ClientAddress : Address(kServerPort);
        const RecordForm form = RecordForm((kind >> 1) & 3);
        const PacketReliability reliability = (kind & kUnreliable) != 0 ? UNRELIABLE_SEQUENCED : RELIABLE_ORDERED;
        // Unreliable sequenced traffic gets its own channel, apart from the reliable ordered
        // stream on channel 0.
        const char channel = (kind & kUnreliable) != 0 ? 1 : 0;
        if (form == kRawPacket || form == kStampedPacket)
        {
            BitStream packet;
            if (form == kStampedPacket)
            {
                packet.Write(uint8_t(ID_TIMESTAMP));
                packet.Write(TimeMs(sender->GetTime()));
            }
            if (length > 0)
                packet.Write(reinterpret_cast<const char*>(body), unsigned(length));
            // A raw record with an empty body has nothing to send and is skipped, though its
            // frames still run. A stamped one is sent even then, as a bare time stamp.
            if (packet.GetNumberOfBytesUsed() > 0)
                sender->Send(&packet, HIGH_PRIORITY, reliability, channel, target, false);
        }
        else
        {
            BitStream arguments;
            if (length > 0)
                arguments.Write(reinterpret_cast<const char*>(body), unsigned(length));
            const TimeMs now = sender->GetTime();
            // The three-bit index reaches 7 but there are five names, so 5, 6 and 7 wrap to 0, 1
            // and 2. An empty body still makes a call, without arguments.
            sender->RPC(kCallNames[((kind >> 3) & 7) % kCallNameCount], &arguments, HIGH_PRIORITY, reliability, channel,
                        target, false, form == kStampedCall ? &now : nullptr, UNASSIGNED_NETWORK_ID, nullptr);
        }
        // A long wait is 30 frames, 300 ms of network time, against 10 ms otherwise.
        Pump((kind & kLongWait) != 0 ? 30 : 1);
    }

    NetworkManager* server = nullptr;
    NetworkManager* client = nullptr;

private:
    // Builds a manager whose context points at this session's members, so it must be deleted
    // before they are. Server and client get the same setup, including the scene view ID, so a
    // message naming that view finds one on either side.
    NetworkManager* MakeManager(GameObject& prefab)
    {
        NetworkManager* manager = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
        NetworkContext context;
        context.peers = &m_Network;
        context.messages = &m_Messages;
        context.scripts = &m_Scripts;
        context.clock = &m_Clock;
        manager->SetContext(context);
        manager->RegisterScriptRPC(kCallNames[kHitCall]);
        manager->GetAssetToPrefab()[PrefabGUID()] = PPtr<GameObject>(&prefab);
        // The GUID table was edited directly through its reference, so the map derived from it has
        // to be rebuilt.
        manager->RebuildPrefabMap();
        GameObject& gameObject = CreateGameObject("Scene View", "Transform", nullptr);
        NetworkView* view = static_cast<NetworkView*>(CreateAndAttachComponent(gameObject, ClassID::NetworkView));
        view->SetManager(manager);
        view->SetStateSynchronization(kNetworkStateSyncReliableDeltaCompressed);
        // The component was created before it had a manager; switching it off and on takes it
        // through enabling again with the manager set.
        view->SetEnabled(false);
        view->SetEnabled(true);
        view->SetViewID(NetworkViewID::Scene(1));
        return manager;
    }

    // The players pass port 0 because nothing connects to them; the raw server needs a fixed port
    // for the client to find.
    PeerInterface* StartRaw(int port)
    {
        PeerInterface* raw = m_Network.CreatePeer();
        SocketDescriptor socket(uint16_t(port), nullptr);
        Check(raw->Startup(4, 1, &socket, 1));
        return raw;
    }

    static SystemAddress Address(int port)
    {
        SystemAddress address;
        address.SetBinaryAddress("127.0.0.1");
        address.port = uint16_t(port);
        return address;
    }

    // One frame of 10 ms: the managers run theirs, the raw peers take what reached them.
    void Pump(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Time advances before either manager runs, so both see the same clock within a frame.
            m_Network.AdvanceTime(10);
            server->NetworkUpdate();
            if (client != nullptr)
                client->NetworkUpdate();
            for (PeerInterface* raw : {m_Players[0], m_Players[1], m_RawServer})
            {
                // During construction the later peers do not exist yet.
                if (raw == nullptr)
                    continue;
                while (Packet* packet = raw->ReceiveIgnoreRPC())
                {
                    // The length test guards the read of the first byte. The address is copied out
                    // here because the packet is released just below.
                    if (raw == m_RawServer && packet->length > 0 && packet->data[0] == ID_REQUEST_CLIENT_INIT)
                        m_ClientAddress = packet->systemAddress;
                    raw->DeallocatePacket(packet);
                }
            }
        }
    }

    // Must stay ahead of m_Clock, which is built from a reference to it; members are destroyed in
    // reverse order, so the network goes last.
    MemoryNetwork m_Network;
    NetworkClockOf m_Clock;
    SilentMessages m_Messages;
    HitScripts m_Scripts;
    PeerInterface* m_Players[2] = {nullptr, nullptr};
    PeerInterface* m_RawServer = nullptr;
    SystemAddress m_ClientAddress;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Process process;
    Session session(*process.prefab);
    // Baselines are taken after the handshakes, so the scene views do not count against the
    // records.
    const size_t bufferBefore = session.server->GetRPCBuffer().size();
    const size_t serverViewsBefore = session.server->GetAllViews().size();
    const size_t clientViewsBefore = session.client->GetAllViews().size();
    size_t records = 0;
    size_t offset = 0;
    // A record needs its two header bytes; a single byte left over is ignored. This condition also
    // keeps the subtraction below from wrapping.
    while (offset + 2 <= size)
    {
        const uint8_t kind = data[offset];
        // With size 10, offset 4 and a length byte of 200, the body is cut to 4 bytes and the
        // offset then lands on 10, ending the loop.
        const size_t length = std::min<size_t>(data[offset + 1], size - offset - 2);
        session.Play(kind, data + offset + 2, length);
        offset += 2 + length;
        ++records;
    }
    // Each record buffers at most one call and makes at most one clone (of the prefab's two views).
    Check(session.server->GetRPCBuffer().size() <= bufferBefore + records);
    // Starting from one view, three records may leave at most 1 + 2 * 3 = 7.
    Check(session.server->GetAllViews().size() <= serverViewsBefore + 2 * records);
    Check(session.client->GetAllViews().size() <= clientViewsBefore + 2 * records);
    // Nothing a connected player sends may end the server's role.
    Check(session.server->IsServer());
    return 0;
}
