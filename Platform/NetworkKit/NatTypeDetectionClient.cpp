/*
 * Reports the probe datagrams that get through to this host back to the detection server.
 * DetectNATType stores the server's address and sends the request; OnReceive then sends a reliable
 * report to that address for each matching probe. The result packet is not handled here and passes
 * on towards the caller.
 */
#include "Platform/NetworkKit/NatTypeDetectionClient.h"

#include <cstring>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/KitLog.h"
#include "Platform/NetworkKit/MessageIDs.h"

namespace NetKit
{

namespace
{
const char kProbe[] = "KvNt";
const unsigned kProbeDatagramSize = 5;
}  // namespace

NatTypeDetectionClient::NatTypeDetectionClient() = default;

NatTypeDetectionClient::~NatTypeDetectionClient()
{
    if (m_Peer != nullptr)
        m_Peer->DetachPlugin(this);
}

void NatTypeDetectionClient::DetectNATType(const SystemAddress& serverAddress)
{
    if (m_Peer == nullptr)
        return;
    m_Server = serverAddress;
    BitStream request;
    request.Write(uint8_t(ID_NAT_TYPE_DETECTION_REQUEST));
    if (!m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false))
        KitLog("Network kit: cannot ask %s for the NAT type: not connected", serverAddress.ToString().c_str());
}

void NatTypeDetectionClient::OnAttach(PeerInterface* peer)
{
    m_Peer = peer;
}

void NatTypeDetectionClient::OnDetach(PeerInterface* peer)
{
    m_Peer = nullptr;
    // After a new attach, probes go unreported until DetectNATType sets a server again.
    m_Server = UNASSIGNED_SYSTEM_ADDRESS;
}

PluginReceiveResult NatTypeDetectionClient::OnReceive(PeerInterface* peer, Packet* packet)
{
    // The length is checked first so that the reads up to data[5] stay inside the packet: one ID
    // byte, four magic bytes and the probe number make 6.
    if (packet->length != 1 + kProbeDatagramSize || packet->data[0] != ID_UNCONNECTED_DATAGRAM ||
        std::memcmp(packet->data + 1, kProbe, 4) != 0)
        return RR_CONTINUE_PROCESSING;
    if (m_Server != UNASSIGNED_SYSTEM_ADDRESS)
    {
        BitStream seen;
        seen.Write(uint8_t(ID_NAT_TYPE_PROBE_SEEN));
        seen.Write(uint8_t(packet->data[5]));
        peer->Send(&seen, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_Server, false);
    }
    // A probe is consumed even when no server is set to report it to.
    return RR_STOP_PROCESSING_AND_DEALLOCATE;
}

}  // namespace NetKit
