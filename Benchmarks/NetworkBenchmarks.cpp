// The network manager on the in-memory network (one process):
//   BM_StateSyncTick: a server with 32 clients and 500 synchronized transforms (every one moving,
//     or all still), reliable delta compressed or unreliable: the CPU of one network tick (the
//     server packs and sends, the clients receive and apply) and the bytes the clients receive per
//     tick against the raw state size (32 clients x 500 views x the full state of a transform).
//   BM_ThreeArgumentRPCs: 10,000 calls of a script method with three integer arguments from a
//     client to the server, sent and dispatched; the heap allocations per call of the send, of the
//     in-memory network's delivery into the server's queue and of the dispatch are counted apart
//     (goal: none once a first round has sized the buffers that are reused).
// The network kit's peers over UDP on loopback, with security off and on (the in-memory network
// has no wire, and nothing to seal):
//   BM_UdpCalls: 1,000 calls from a client to a server with a payload of 12 or 1,000 bytes, sent
//     until the server has run them all (the kit's service threads on both ends included).
//   BM_SealAndOpen: the sealing and opening of one datagram of 64, 512 or 1,372 bytes (the
//     largest a secure link sends).
//   BM_SecureConnect: the time from an honest client's connect to a secure server until both
//     ends have the connection, with and without a flood of client keys (from 200 source ports,
//     each sending a new key every 100 ms, as an attacker who keeps no state would) going on.
//     Each client connects from an address of its own in 127.0.1.0/24, as clients of different
//     systems do: a secure server makes at most 16 key exchanges a second for one address.
// The kit's per-sender log limit:
//   BM_RefusalLogAdmit: one call asking whether a line about a sender may be written, with 10 or
//     60,000 senders (each of an address of its own) heard in the current second (goal: the same
//     cost for both).
// After the run the program prints each time with security on against off, the connect time under
// the flood beside the time without it, and the log limit's call with 60,000 senders against 10.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/PeerFactory.h"
#include "Platform/NetworkKit/RefusalLog.h"
#include "Platform/NetworkKit/SecureSession.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Network/KeyFlood.h"

namespace
{
constexpr int kBenchServerPort = 25000;

void EnsureNetworkBenchEngine()
{
    static bool done = false;
    if (!done)
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        GetMessageHandler().InitializeMessageIDs();
        done = true;
    }
}

class BenchMessages final : public NetworkScriptMessages
{
public:
    void Send(const MessageIdentifier&, int) override {}
};

class BenchClock final : public NetworkClock
{
public:
    explicit BenchClock(NetKit::MemoryNetwork& network) : m_Network(network) {}
    double GetRealtime() override { return double(m_Network.Now()) / 1000.0; }

private:
    NetKit::MemoryNetwork& m_Network;
};

// "Go" takes three 32-bit integers; the arguments of an outgoing call are an int32_t[3].
class BenchScripts final : public NetworkScripts
{
public:
    bool PackRPC(GameObject&, const char*, NetKit::BitStream& stream, const void* arguments, NetworkView&) override
    {
        const int32_t* values = static_cast<const int32_t*>(arguments);
        for (int i = 0; i < 3; ++i)
            stream.Write(values[i]);
        return true;
    }
    bool InvokeRPC(GameObject&, const char*, NetKit::BitStream& stream, const NetworkMessageInfo&, NetworkView&) override
    {
        int32_t values[3] = {};
        for (int32_t& value : values)
        {
            if (!stream.Read(value))
                return false;
        }
        sum += values[0] + values[1] + values[2];
        ++calls;
        return true;
    }
    RPCCheck CheckRPC(GameObject&, const char*, NetKit::BitStream& stream) override
    {
        int32_t value = 0;
        return stream.Read(value) && stream.Read(value) && stream.Read(value) ? kRPCReadable : kRPCUnreadable;
    }
    void SerializeState(Component&, BitstreamPacker&, const NetworkMessageInfo&) override {}
    void NetworkInstantiated(Component&, const NetworkMessageInfo&) override {}

    long calls = 0;
    long sum = 0;
};

// Counts the bytes of every packet the peer receives.
class ReceivedBytes final : public NetKit::PluginInterface
{
public:
    NetKit::PluginReceiveResult OnReceive(NetKit::PeerInterface*, NetKit::Packet* packet) override
    {
        bytes += packet->length;
        return NetKit::RR_CONTINUE_PROCESSING;
    }
    long bytes = 0;
};

// A server and clients on one in-memory network, each manager with the same scene views.
class BenchGame
{
public:
    BenchGame(int clients, int views, int stateSynchronization) : m_Clock(m_Network)
    {
        EnsureNetworkBenchEngine();
        server = MakeManager(views, stateSynchronization);
        server->InitializeServer(clients, kBenchServerPort, false);
        for (int i = 0; i < clients; ++i)
        {
            NetworkManager* client = MakeManager(views, stateSynchronization);
            client->Connect("127.0.0.1", kBenchServerPort, 0, "");
            m_Clients.push_back(client);
            for (int frame = 0; frame < 100 && !client->IsClient(); ++frame)
                Tick(10);
            m_Received.push_back(std::make_unique<ReceivedBytes>());
            client->GetPeer().AttachPlugin(m_Received.back().get());
        }
    }
    ~BenchGame()
    {
        for (size_t i = 0; i < m_Clients.size(); ++i)
            m_Clients[i]->GetPeer().DetachPlugin(m_Received[i].get());
        for (InstanceID id : m_GameObjects)
        {
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        }
        for (NetworkManager* manager : m_Managers)
            Object::DeleteObject(manager);
    }

    // Moves the clock and runs every manager's network update.
    void Tick(NetKit::TimeMs milliseconds)
    {
        m_Network.AdvanceTime(milliseconds);
        for (NetworkManager* manager : m_Managers)
            manager->NetworkUpdate();
    }
    bool AllConnected() const
    {
        for (NetworkManager* client : m_Clients)
        {
            if (!client->IsClient())
                return false;
        }
        return server->GetPlayerTable().size() == m_Clients.size();
    }
    // Hands what is due to the peers' queues without running any manager.
    void Deliver() { m_Network.Deliver(); }
    long ReceivedByClients() const
    {
        long total = 0;
        for (const std::unique_ptr<ReceivedBytes>& received : m_Received)
            total += received->bytes;
        return total;
    }

    NetworkManager* server = nullptr;
    std::vector<NetworkManager*> m_Clients;
    // The views of each manager, by manager.
    std::vector<std::vector<NetworkView*>> views;
    BenchScripts scripts;

private:
    NetworkManager* MakeManager(int viewCount, int stateSynchronization)
    {
        NetworkManager* manager = static_cast<NetworkManager*>(Object::CreateByClassID(ClassID::NetworkManager));
        NetworkContext context;
        context.peers = &m_Network;
        context.messages = &m_Messages;
        context.scripts = &scripts;
        context.clock = &m_Clock;
        manager->SetContext(context);
        manager->RegisterScriptRPC("Go");
        m_Managers.push_back(manager);
        views.emplace_back();
        for (int i = 0; i < viewCount; ++i)
        {
            GameObject& gameObject = CreateGameObject("Synchronized", "Transform", nullptr);
            m_GameObjects.push_back(gameObject.GetInstanceID());
            NetworkView* view = static_cast<NetworkView*>(CreateAndAttachComponent(gameObject, ClassID::NetworkView));
            view->SetManager(manager);
            view->SetStateSynchronization(stateSynchronization);
            view->SetEnabled(false);
            view->SetEnabled(true);
            view->SetViewID(NetworkViewID::Scene(uint32_t(i + 1)));
            views.back().push_back(view);
        }
        return manager;
    }

    NetKit::MemoryNetwork m_Network;
    BenchClock m_Clock;
    BenchMessages m_Messages;
    std::vector<NetworkManager*> m_Managers;
    std::vector<std::unique_ptr<ReceivedBytes>> m_Received;
    std::vector<InstanceID> m_GameObjects;
};

// Args: state synchronization mode, 1 when the transforms move every tick.
void BM_StateSyncTick(benchmark::State& state)
{
    constexpr int kClients = 32;
    constexpr int kViews = 500;
    const int mode = int(state.range(0));
    const bool moving = state.range(1) != 0;
    BenchGame game(kClients, kViews, mode);
    if (!game.AllConnected())
    {
        state.SkipWithError("the clients did not connect");
        return;
    }
    // One tick per send interval (15 per second), so that every tick sends.
    const NetKit::TimeMs interval = NetKit::TimeMs(1000.0f / game.server->GetSendRate()) + 1;
    std::vector<Transform*> transforms;
    for (NetworkView* view : game.views.front())
        transforms.push_back(view->GetGameObject().GetComponent<Transform>());
    // The first states are the full initial ones: settle them before measuring.
    for (int i = 0; i < 3; ++i)
        game.Tick(interval);
    const long bytesBefore = game.ReceivedByClients();
    int step = 0;
    for (auto _ : state)
    {
        ++step;
        if (moving)
        {
            for (size_t i = 0; i < transforms.size(); ++i)
                transforms[i]->SetPosition(Vector3f(float(step), float(i), 0.0f));
        }
        game.Tick(interval);
    }
    const double bytesPerTick = double(game.ReceivedByClients() - bytesBefore) / double(state.iterations());
    // The full state of a transform: position, rotation (as a quaternion) and scale, as floats.
    const double rawPerTick = double(kClients) * kViews * (3 + 4 + 3) * sizeof(float);
    state.counters["bytes_per_tick"] = bytesPerTick;
    state.counters["bytes_per_second"] = bytesPerTick * game.server->GetSendRate();
    state.counters["raw_bytes_per_tick"] = rawPerTick;
    state.counters["share_of_raw"] = bytesPerTick / rawPerTick;
}

// Arg: 10,000 calls per iteration.
void BM_ThreeArgumentRPCs(benchmark::State& state)
{
    const int calls = int(state.range(0));
    BenchGame game(1, 1, kNetworkStateSyncOff);
    if (!game.AllConnected())
    {
        state.SkipWithError("the client did not connect");
        return;
    }
    NetworkView& clientView = *game.views[1].front();
    NetworkManager& server = *game.server;
    const std::string name = "Go";
    int32_t arguments[3] = {1, 2, 3};
    // Warm up: a first round as large as the measured ones sizes the buffers reused afterwards.
    for (int i = 0; i < calls; ++i)
        clientView.RPCCall(name, kRPCModeServer, arguments);
    game.Deliver();
    server.NetworkUpdate();
    long sendAllocations = 0, deliveryAllocations = 0, dispatchAllocations = 0;
    for (auto _ : state)
    {
        gAllocations = 0;
        {
            CountAllocations counting;
            for (int i = 0; i < calls; ++i)
            {
                arguments[0] = i;
                clientView.RPCCall(name, kRPCModeServer, arguments);
            }
        }
        sendAllocations += gAllocations.exchange(0);
        // Delivery into the server's queue is the in-memory network's (a real network's is the
        // service thread's); the dispatch is the server's network update.
        {
            CountAllocations counting;
            game.Deliver();
        }
        deliveryAllocations += gAllocations.exchange(0);
        {
            CountAllocations counting;
            server.NetworkUpdate();
        }
        dispatchAllocations += gAllocations.exchange(0);
    }
    const double totalCalls = double(state.iterations()) * calls;
    if (game.scripts.calls < long(totalCalls))
        state.SkipWithError("not every call was dispatched");
    state.counters["send_allocations_per_call"] = double(sendAllocations) / totalCalls;
    state.counters["delivery_allocations_per_call"] = double(deliveryAllocations) / totalCalls;
    state.counters["dispatch_allocations_per_call"] = double(dispatchAllocations) / totalCalls;
    state.counters["per_call"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A UDP server and a client connected to it, the server secure or not.
class UdpPair
{
public:
    explicit UdpPair(bool secure)
    {
        NetKit::PeerFactory& udp = NetKit::GetUdpPeerFactory();
        server = udp.CreatePeer();
        client = udp.CreatePeer();
        if (secure)
            server->InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
        NetKit::SocketDescriptor any(0, nullptr);
        server->Startup(4, 1, &any, 1);
        server->SetMaximumIncomingConnections(4);
        client->Startup(1, 1, &any, 1);
        server->RegisterAsRemoteProcedureCall("Go", [this](NetKit::RPCParameters*) { ++calls; });
        client->Connect("127.0.0.1", server->GetInternalID().port, nullptr, 0, 0, 12, 500);
        connected = WaitFor(client, NetKit::ID_CONNECTION_REQUEST_ACCEPTED) &&
                    WaitFor(server, NetKit::ID_NEW_INCOMING_CONNECTION);
        unsigned short count = 1;
        client->GetConnectionList(&serverAddress, &count);
    }
    ~UdpPair()
    {
        NetKit::GetUdpPeerFactory().DestroyPeer(client);
        NetKit::GetUdpPeerFactory().DestroyPeer(server);
    }
    // Runs the server's calls until count have run in all; false after 10 s.
    bool RunUntil(long count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls < count && std::chrono::steady_clock::now() < end)
        {
            while (NetKit::Packet* packet = server->Receive())
                server->DeallocatePacket(packet);
            while (NetKit::Packet* packet = client->Receive())
                client->DeallocatePacket(packet);
            if (calls < count)
                std::this_thread::yield();
        }
        return calls >= count;
    }

    NetKit::PeerInterface* server = nullptr;
    NetKit::PeerInterface* client = nullptr;
    NetKit::SystemAddress serverAddress;
    bool connected = false;
    long calls = 0;

private:
    static bool WaitFor(NetKit::PeerInterface* peer, uint8_t id)
    {
        for (int i = 0; i < 5000; ++i)
        {
            while (NetKit::Packet* packet = peer->Receive())
            {
                const bool found = packet->length > 0 && packet->data[0] == id;
                peer->DeallocatePacket(packet);
                if (found)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// Args: security on (1) or off (0), payload bytes.
void BM_UdpCalls(benchmark::State& state)
{
    constexpr int kCalls = 1000;
    UdpPair pair(state.range(0) != 0);
    if (!pair.connected)
    {
        state.SkipWithError("the client did not connect");
        return;
    }
    NetKit::BitStream payload;
    for (int64_t i = 0; i < state.range(1); ++i)
        payload.Write(uint8_t(i));
    long expected = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
            pair.client->RPC("Go", &payload, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, pair.serverAddress,
                             false, nullptr, NetKit::UNASSIGNED_NETWORK_ID, nullptr);
        expected += kCalls;
        if (!pair.RunUntil(expected))
        {
            state.SkipWithError("not every call arrived");
            return;
        }
    }
    state.counters["per_call"] =
        benchmark::Counter(double(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg: datagram bytes.
void BM_SealAndOpen(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    NetKit::SecureSession sender, receiver;
    sender.GenerateKeys();
    receiver.GenerateKeys();
    receiver.DeriveAsServer(sender.PublicKey());
    sender.DeriveAsClient(receiver.PublicKey());
    std::vector<unsigned char> buffer(size + NetKit::SecureSession::kOverhead, 7);
    std::vector<unsigned char> opened(size);
    size_t openedLength = 0;
    for (auto _ : state)
    {
        size_t sealed = sender.SealInPlace(buffer.data(), size);
        if (receiver.Open(buffer.data(), sealed, opened.data(), &openedLength) !=
            NetKit::SecureSession::OpenResult::Opened)
        {
            state.SkipWithError("a sealed datagram did not open");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// Arg: flood on (1) or off (0).
void BM_SecureConnect(benchmark::State& state)
{
    NetKit::PeerFactory& udp = NetKit::GetUdpPeerFactory();
    NetKit::PeerInterface* server = udp.CreatePeer();
    server->InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
    NetKit::SocketDescriptor any(0, nullptr);
    server->Startup(64, 1, &any, 1);
    server->SetMaximumIncomingConnections(64);
    const uint16_t port = server->GetInternalID().port;
    std::unique_ptr<NetTestRelay::KeyFlood> flood;
    if (state.range(0) != 0)
    {
        flood = std::make_unique<NetTestRelay::KeyFlood>(port, 200, 100);
        // The flood is well under way before the first client.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    auto waitFor = [](NetKit::PeerInterface* peer, uint8_t id, std::chrono::steady_clock::time_point end) {
        while (std::chrono::steady_clock::now() < end)
        {
            while (NetKit::Packet* packet = peer->Receive())
            {
                const bool found = packet->length > 0 && packet->data[0] == id;
                peer->DeallocatePacket(packet);
                if (found)
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    };
    int client = 0;
    for (auto _ : state)
    {
        const std::string address = "127.0.1." + std::to_string(1 + client++ % 250);
        NetKit::PeerInterface* peer = udp.CreatePeer();
        NetKit::SocketDescriptor own(0, address.c_str());
        peer->Startup(1, 1, &own, 1);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(10);
        peer->Connect("127.0.0.1", port, nullptr, 0, 0, 12, 500);
        const bool connected = waitFor(peer, NetKit::ID_CONNECTION_REQUEST_ACCEPTED, end) &&
                               waitFor(server, NetKit::ID_NEW_INCOMING_CONNECTION, end);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The client leaves with a word, so that the server frees its place.
        NetKit::SystemAddress serverAddress;
        unsigned short count = 1;
        if (peer->GetConnectionList(&serverAddress, &count) && count == 1)
            peer->CloseConnection(serverAddress, true, 0, NetKit::LOW_PRIORITY);
        peer->Shutdown(50, 0, NetKit::LOW_PRIORITY);
        udp.DestroyPeer(peer);
        if (!connected)
        {
            state.SkipWithError("the honest client did not connect");
            break;
        }
    }
    if (flood != nullptr)
        state.counters["flood_keys"] = double(flood->GetSent());
    flood.reset();
    udp.DestroyPeer(server);
}

// Arg: senders heard in the current second.
void BM_RefusalLogAdmit(benchmark::State& state)
{
    const uint32_t senders = uint32_t(state.range(0));
    NetKit::RefusalLog log;
    auto sender = [](uint32_t i) { return NetKit::SystemAddress(0x0000000Au | (i << 8), uint16_t(i)); };
    const double now = 100.0;
    bool last = false;
    for (uint32_t i = 0; i < senders; ++i)
        log.Admit(sender(i), NetKit::RefusalLog::Sender::Address, now, last);
    uint32_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(log.Admit(sender(next), NetKit::RefusalLog::Sender::Address, now, last));
        next = next + 1 == senders ? 0 : next + 1;
    }
}
} // namespace

BENCHMARK(BM_StateSyncTick)
    ->Args({kNetworkStateSyncReliableDeltaCompressed, 1})
    ->Args({kNetworkStateSyncReliableDeltaCompressed, 0})
    ->Args({kNetworkStateSyncUnreliable, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeArgumentRPCs)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UdpCalls)
    ->ArgNames({"secure", "bytes"})
    ->Args({0, 12})
    ->Args({1, 12})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndOpen)->Arg(64)->Arg(512)->Arg(1372);
BENCHMARK(BM_RefusalLogAdmit)->Arg(10)->Arg(60000);
BENCHMARK(BM_SecureConnect)
    ->ArgName("flood")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* bytes : {"12", "1000"})
    {
        const std::string label = std::string("UDP calls of ") + bytes + " bytes, security on / off";
        reporter.PrintRatio(label.c_str(), std::string("BM_UdpCalls/secure:1/bytes:") + bytes + "/real_time",
                            std::string("BM_UdpCalls/secure:0/bytes:") + bytes + "/real_time");
    }
    const auto flooded = reporter.times.find("BM_SecureConnect/flood:1/iterations:40/manual_time");
    const auto quiet = reporter.times.find("BM_SecureConnect/flood:0/iterations:40/manual_time");
    if (flooded != reporter.times.end() && quiet != reporter.times.end())
    {
        // A run that stopped on an error reports no time.
        if (flooded->second > 0)
            printf("Connect to a secure server: %.3f ms under a flood of client keys, %.3f ms without\n",
                   flooded->second, quiet->second);
        else
            printf("Connect to a secure server: none under a flood of client keys, %.3f ms without\n", quiet->second);
    }
    reporter.PrintRatio("Log limit call with 60,000 senders / 10", "BM_RefusalLogAdmit/60000", "BM_RefusalLogAdmit/10");
    benchmark::Shutdown();
    return 0;
}
