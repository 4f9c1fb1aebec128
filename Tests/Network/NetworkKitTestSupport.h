#pragma once
// Peers on either back-end for the network kit's tests: the in-memory network advances its fake
// clock a step at a time, UDP peers on loopback wait a little real time per step.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NetworkKit/KitLog.h"
#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/PeerFactory.h"

namespace NetKitTest
{

using namespace NetKit;

struct Received
{
    uint8_t id = 0;
    SystemAddress from;
    PeerGUID guid;
    std::vector<unsigned char> bytes;
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual PeerFactory& Factory() = 0;
    // Lets time pass: 10 ms of fake time, or a couple of real milliseconds.
    virtual void Step() = 0;
    // Steps after which a wait gives up (about 20 s of fake time, 8 s of real time).
    virtual int MaxSteps() const = 0;
    virtual const char* Name() const = 0;

    PeerInterface* Create()
    {
        m_Peers.push_back(Factory().CreatePeer());
        return m_Peers.back();
    }
    // Starts a peer on any port; a server takes incoming connections (and a password).
    PeerInterface* Start(unsigned short maxConnections, unsigned short maxIncoming = 0, const std::string& password = "")
    {
        PeerInterface* peer = Create();
        SocketDescriptor socket(0, nullptr);
        if (peer == nullptr || !peer->Startup(maxConnections, 1, &socket, 1))
            return nullptr;
        peer->SetMaximumIncomingConnections(maxIncoming);
        peer->SetIncomingPassword(password.data(), int(password.size()));
        return peer;
    }
    static unsigned short Port(PeerInterface* peer) { return peer->GetInternalID().port; }

    // Receives on peer until a packet with the ID arrives; the packets before it go to skipped.
    bool WaitFor(PeerInterface* peer, uint8_t id, Received* found = nullptr, std::vector<Received>* skipped = nullptr)
    {
        for (int step = 0; step < MaxSteps(); ++step)
        {
            while (Packet* packet = peer->Receive())
            {
                Received copy = Copy(packet);
                peer->DeallocatePacket(packet);
                if (copy.id == id)
                {
                    if (found != nullptr)
                        *found = copy;
                    return true;
                }
                if (skipped != nullptr)
                    skipped->push_back(copy);
            }
            Step();
        }
        return false;
    }
    // Everything that arrives at peer within the given number of steps.
    std::vector<Received> Drain(PeerInterface* peer, int steps)
    {
        std::vector<Received> all;
        for (int step = 0; step <= steps; ++step)
        {
            while (Packet* packet = peer->Receive())
            {
                all.push_back(Copy(packet));
                peer->DeallocatePacket(packet);
            }
            if (step < steps)
                Step();
        }
        return all;
    }
    // Connects client to server and waits for both ends to see it.
    bool Connect(PeerInterface* client, PeerInterface* server, Received* atServer = nullptr, TimeMs timeout = 0)
    {
        if (!client->Connect("127.0.0.1", Port(server), nullptr, 0, 0, 12, 500, timeout))
            return false;
        return WaitFor(client, ID_CONNECTION_REQUEST_ACCEPTED) && WaitFor(server, ID_NEW_INCOMING_CONNECTION, atServer);
    }

    static Received Copy(const Packet* packet)
    {
        Received copy;
        copy.id = packet->length > 0 ? packet->data[0] : 0;
        copy.from = packet->systemAddress;
        copy.guid = packet->guid;
        copy.bytes.assign(packet->data, packet->data + packet->length);
        return copy;
    }

protected:
    // Called by each back-end's destructor, while its factory still exists.
    void DestroyAll()
    {
        for (PeerInterface* peer : m_Peers)
            Factory().DestroyPeer(peer);
        m_Peers.clear();
    }

private:
    std::vector<PeerInterface*> m_Peers;
};

class MemoryBackend final : public Backend
{
public:
    PeerFactory& Factory() override { return network; }
    void Step() override { network.AdvanceTime(10); }
    int MaxSteps() const override { return 2000; }
    const char* Name() const override { return "Memory"; }
    ~MemoryBackend() override { DestroyAll(); }
    MemoryNetwork network;
};

class UdpBackend final : public Backend
{
public:
    PeerFactory& Factory() override { return GetUdpPeerFactory(); }
    void Step() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
    int MaxSteps() const override { return 4000; }
    const char* Name() const override { return "Udp"; }
    ~UdpBackend() override { DestroyAll(); }
};

inline std::unique_ptr<Backend> MakeBackend(const std::string& name)
{
    if (name == "Memory")
        return std::make_unique<MemoryBackend>();
    return std::make_unique<UdpBackend>();
}

// The kit's log lines while it lives, from whichever thread writes them.
class KitLogCapture
{
public:
    KitLogCapture()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Lines().clear();
        }
        SetKitLogHandler(Collect);
    }
    ~KitLogCapture() { SetKitLogHandler(nullptr); }
    KitLogCapture(const KitLogCapture&) = delete;
    KitLogCapture& operator=(const KitLogCapture&) = delete;

    // The lines that hold the text.
    size_t CountWith(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(text);
    }
};

}  // namespace NetKitTest
