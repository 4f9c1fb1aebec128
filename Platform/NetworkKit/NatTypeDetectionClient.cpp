#include "Platform/NetworkKit/NatTypeDetectionClient.h"

namespace NetKit
{

NatTypeDetectionClient::NatTypeDetectionClient() = default;
NatTypeDetectionClient::~NatTypeDetectionClient() = default;

void NatTypeDetectionClient::DetectNATType(const SystemAddress& serverAddress) {}
void NatTypeDetectionClient::OnAttach(PeerInterface* peer) { m_Peer = peer; }
void NatTypeDetectionClient::OnDetach(PeerInterface* peer) { m_Peer = nullptr; }
PluginReceiveResult NatTypeDetectionClient::OnReceive(PeerInterface* peer, Packet* packet) { return RR_CONTINUE_PROCESSING; }

}  // namespace NetKit
