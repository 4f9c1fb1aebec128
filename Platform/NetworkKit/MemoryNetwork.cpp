#include "Platform/NetworkKit/MemoryNetwork.h"

namespace NetKit
{

struct MemoryNetwork::State
{
    TimeMs now = 1000;
};

MemoryNetwork::MemoryNetwork(uint64_t seed) : m_State(std::make_unique<State>()) {}
MemoryNetwork::~MemoryNetwork() = default;

PeerInterface* MemoryNetwork::CreatePeer() { return nullptr; }
PeerInterface* MemoryNetwork::CreatePeerAt(const char* ipv4) { return nullptr; }
void MemoryNetwork::DestroyPeer(PeerInterface* peer) { delete peer; }
TimeMs MemoryNetwork::Now() const { return m_State->now; }
void MemoryNetwork::AdvanceTime(TimeMs milliseconds) { m_State->now += milliseconds; }
void MemoryNetwork::Deliver() {}
void MemoryNetwork::SetLatency(TimeMs milliseconds) {}
void MemoryNetwork::SetDropRate(double share) {}
void MemoryNetwork::SetReorderJitter(TimeMs milliseconds) {}
void MemoryNetwork::SetReachable(const char* ipv4, bool reachable) {}
uint64_t MemoryNetwork::MessagesSent() const { return 0; }
uint64_t MemoryNetwork::MessagesDropped() const { return 0; }
unsigned MemoryNetwork::MessagesInFlight() const { return 0; }

}  // namespace NetKit
