#pragma once
// Opens a path through address translators to a peer known by its GUID, with the help of a
// facilitator that both peers are connected to. Answers come as packets: from the facilitator
// ID_NAT_TARGET_NOT_CONNECTED (followed by the target's 64-bit GUID); from the plug-in itself
// ID_NAT_PUNCHTHROUGH_FAILED (followed by one bit, set when this peer initiated) and
// ID_NAT_PUNCHTHROUGH_SUCCEEDED (its second byte 1 when this peer initiated), each from the
// target's address and with its GUID.
//
// Protocol (the facilitator is an outside program; BitStream conventions):
//   peer to facilitator   ID_NAT_PUNCHTHROUGH_REQUEST, the target's 64-bit GUID
//   facilitator to both   ID_NAT_CONNECT_AT_TIME, the other peer's 64-bit GUID, its address as
//                         the facilitator sees it (48 bits), 8 bits: 1 for the peer that asked
//                         (or ID_NAT_TARGET_NOT_CONNECTED and the GUID to the peer that asked)
//   peer to peer          datagrams "KvNh" and the sender's 64-bit GUID, every 200 ms, at most 5;
//                         the answer to one is "KvNa" and the answerer's GUID. A side that hears
//                         either from the other has punched through; one that hears nothing fails.

#include <vector>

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

    static constexpr unsigned kPunchAttempts = 5;
    static constexpr TimeMs kPunchInterval = 200;

private:
    struct Attempt
    {
        PeerGUID target;
        SystemAddress address;
        bool initiator = false;
        unsigned sent = 0;
        TimeMs nextSend = 0;
    };
    void SendPunch(const SystemAddress& to, const char* magic);
    void Finish(size_t attempt, SystemAddress from, bool succeeded);

    PeerInterface* m_Peer = nullptr;
    std::vector<Attempt> m_Attempts;
};

}  // namespace NetKit
