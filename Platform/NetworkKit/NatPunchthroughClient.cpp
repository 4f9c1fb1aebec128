#include "Platform/NetworkKit/NatPunchthroughClient.h"

namespace NetKit
{

NatPunchthroughClient::NatPunchthroughClient() = default;
NatPunchthroughClient::~NatPunchthroughClient() = default;

bool NatPunchthroughClient::OpenNAT(const PeerGUID& destination, const SystemAddress& facilitator) { return false; }
void NatPunchthroughClient::OnAttach(PeerInterface* peer) { m_Peer = peer; }
void NatPunchthroughClient::OnDetach(PeerInterface* peer) { m_Peer = nullptr; }
void NatPunchthroughClient::Update(PeerInterface* peer) {}
PluginReceiveResult NatPunchthroughClient::OnReceive(PeerInterface* peer, Packet* packet) { return RR_CONTINUE_PROCESSING; }
void NatPunchthroughClient::OnClosedConnection(PeerInterface* peer, const SystemAddress& address, const PeerGUID& guid) {}

}  // namespace NetKit
