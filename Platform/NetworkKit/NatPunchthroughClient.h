#pragma once
// Opens a path through address translators to a peer known by its GUID, with the help of a
// facilitator that both peers are connected to. Answers come as packets from the facilitator or
// the target: ID_NAT_TARGET_NOT_CONNECTED and ID_NAT_CONNECTION_TO_TARGET_LOST (each followed by
// the target's 64-bit GUID), ID_NAT_PUNCHTHROUGH_FAILED (followed by one bit, set when this peer
// initiated) and ID_NAT_PUNCHTHROUGH_SUCCEEDED (its second byte 1 when this peer initiated, the
// packet's address the punched address).

#include "Platform/NetworkKit/PeerInterface.h"

namespace NetKit
{

class NatPunchthroughClient final : public PluginInterface
{
public:
    NatPunchthroughClient();
    ~NatPunchthroughClient() override;

    // Asks the facilitator (a connected system) to open the way to destination. False when the
    // request could not be sent.
    bool OpenNAT(const PeerGUID& destination, const SystemAddress& facilitator);

    void OnAttach(PeerInterface* peer) override;
    void OnDetach(PeerInterface* peer) override;
    void Update(PeerInterface* peer) override;
    PluginReceiveResult OnReceive(PeerInterface* peer, Packet* packet) override;
    void OnClosedConnection(PeerInterface* peer, const SystemAddress& address, const PeerGUID& guid) override;

private:
    PeerInterface* m_Peer = nullptr;
};

}  // namespace NetKit
