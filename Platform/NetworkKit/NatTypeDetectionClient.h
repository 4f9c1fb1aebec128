#pragma once
// Classifies this host's address translator against a detection server; the answer is a packet
// ID_NAT_TYPE_DETECTION_RESULT followed by one byte: 1 full cone, 2 address-restricted cone,
// 3 port-restricted cone, 4 symmetric.
//
// Protocol (the detection server is an outside program): the peer sends
// ID_NAT_TYPE_DETECTION_REQUEST to the server (a connected system); the server sends probe
// datagrams "KvNt" and an 8-bit probe number from other ports and addresses; the plug-in reports
// each probe that arrives as ID_NAT_TYPE_PROBE_SEEN and the probe number; the server then
// answers with the result.

#include "Platform/NetworkKit/PeerInterface.h"

namespace NetKit
{

class NatTypeDetectionClient final : public PluginInterface
{
public:
    NatTypeDetectionClient();
    ~NatTypeDetectionClient() override;

    // serverAddress must be a connected system.
    void DetectNATType(const SystemAddress& serverAddress);

    void OnAttach(PeerInterface* peer) override;
    void OnDetach(PeerInterface* peer) override;
    PluginReceiveResult OnReceive(PeerInterface* peer, Packet* packet) override;

private:
    PeerInterface* m_Peer = nullptr;
    SystemAddress m_Server;
};

}  // namespace NetKit
