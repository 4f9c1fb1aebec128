#pragma once
// An in-memory network for tests: peers that talk through a queue under a fake clock, with knobs
// for latency, loss and reordering of unreliable traffic and for unreachable hosts. Its peers
// behave like real ones (handshake, refusals, time stamps, pings, RPCs, plug-ins), so the engine
// runs on it unchanged; nothing happens between calls, so runs repeat exactly.
//
// Every peer lives at an IPv4 address (127.0.0.1 unless created elsewhere) and the port it starts
// on (port 0: a free one from 50000 up, not one just given back). Messages are delivered when the
// clock reaches their arrival time: AdvanceTime moves the clock and delivers, and every Receive on
// a peer of the network delivers what is already due. Reliable traffic is never lost and keeps
// its order; it is only delayed by the latency. Destroying the network destroys the peers that
// were not given back.

#include <cstdint>
#include <memory>

#include "Platform/NetworkKit/PeerFactory.h"

namespace NetKit
{

class MemoryNetwork final : public PeerFactory
{
public:
    explicit MemoryNetwork(uint64_t seed = 1);
    ~MemoryNetwork() override;
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    PeerInterface* CreatePeer() override;
    // A peer at another IPv4 address (dotted text); null for anything else.
    PeerInterface* CreatePeerAt(const char* ipv4);
    void DestroyPeer(PeerInterface* peer) override;

    // The fake clock, in milliseconds (starts at 1000).
    TimeMs Now() const;
    // Moves the clock and delivers everything due on the way, in arrival order.
    void AdvanceTime(TimeMs milliseconds);
    // Delivers what is due now.
    void Deliver();

    // One-way delay of every message (default 0).
    void SetLatency(TimeMs milliseconds);
    // Share (0 to 1) of unreliable messages that are lost.
    void SetDropRate(double share);
    // Unreliable messages take an extra random delay of 0 to this many milliseconds, so later ones
    // may overtake earlier ones.
    void SetReorderJitter(TimeMs milliseconds);
    // Messages to or from an unreachable address (any port) are lost, reliable ones too, so its
    // connections end as lost after their time-out.
    void SetReachable(const char* ipv4, bool reachable);
    // Sets a peer's clock ahead of (or behind) the network's by offset milliseconds, as separate
    // machines' clocks are.
    void SetClockOffset(PeerInterface* peer, int64_t offset);

    // Messages sent, lost to the knobs and still on their way.
    uint64_t MessagesSent() const;
    uint64_t MessagesDropped() const;
    unsigned MessagesInFlight() const;

    struct State;

private:
    std::unique_ptr<State> m_State;
};

}  // namespace NetKit
