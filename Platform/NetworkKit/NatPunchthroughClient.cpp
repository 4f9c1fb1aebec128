/*
 * Runs punching attempts from two plug-in callbacks. OnReceive turns the facilitator's go-ahead
 * into an entry in m_Attempts, Update sends that entry's timed punches, and Finish removes it and
 * queues the outcome for the caller. An entry ends in success when a datagram with its target's
 * GUID arrives, or in failure when its sends run out. OpenNAT only asks and records nothing.
 */
#include "Platform/NetworkKit/NatPunchthroughClient.h"

#include <cstring>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIDs.h"

namespace NetKit
{

namespace
{
const char kPunch[] = "KvNh";
const char kPunchAnswer[] = "KvNa";
const unsigned kPunchDatagramSize = 12;
}  // namespace

NatPunchthroughClient::NatPunchthroughClient() = default;

NatPunchthroughClient::~NatPunchthroughClient()
{
    if (m_Peer != nullptr)
        m_Peer->DetachPlugin(this);
}

bool NatPunchthroughClient::OpenNAT(const PeerGUID& destination, const SystemAddress& facilitator)
{
    if (m_Peer == nullptr || !m_Peer->IsConnected(facilitator))
        return false;
    BitStream request;
    request.Write(uint8_t(ID_NAT_PUNCHTHROUGH_REQUEST));
    request.Write(destination);
    return m_Peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator, false);
}

void NatPunchthroughClient::OnAttach(PeerInterface* peer)
{
    m_Peer = peer;
}

void NatPunchthroughClient::OnDetach(PeerInterface* peer)
{
    m_Peer = nullptr;
    // Open attempts are dropped without a result packet, since there is no peer left to queue one
    // on.
    m_Attempts.clear();
}

void NatPunchthroughClient::SendPunch(const SystemAddress& to, const char* magic)
{
    unsigned char datagram[kPunchDatagramSize];
    std::memcpy(datagram, magic, 4);
    uint64_t guid = m_Peer->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS).g;
    // The GUID goes out highest byte first whatever the host's byte order: i = 0 shifts by 56, i =
    // 7 by 0.
    for (int i = 0; i < 8; ++i)
        datagram[4 + i] = static_cast<unsigned char>(guid >> (56 - 8 * i));
    m_Peer->SendUnconnectedDatagram(to, datagram, sizeof(datagram));
}

void NatPunchthroughClient::Finish(size_t index, SystemAddress from, bool succeeded)
{
    // Copied because the erase removes the entry while its target and initiator are still needed.
    // The parameter from is taken by value for the same reason: Update passes the entry's own
    // address.
    Attempt attempt = m_Attempts[index];
    m_Attempts.erase(m_Attempts.begin() + long(index));
    BitStream result;
    result.Write(uint8_t(succeeded ? ID_NAT_PUNCHTHROUGH_SUCCEEDED : ID_NAT_PUNCHTHROUGH_FAILED));
    if (succeeded)
        result.Write(uint8_t(attempt.initiator ? 1 : 0));
    else
        result.Write(attempt.initiator);
    Packet* packet = m_Peer->AllocatePacket(result.GetNumberOfBytesUsed());
    std::memcpy(packet->data, result.GetData(), result.GetNumberOfBytesUsed());
    packet->systemAddress = from;
    packet->guid = attempt.target;
    m_Peer->PushBackPacket(packet, false);
}

void NatPunchthroughClient::Update(PeerInterface* peer)
{
    TimeMs now = peer->GetTime();
    for (size_t i = 0; i < m_Attempts.size();)
    {
        Attempt& attempt = m_Attempts[i];
        if (now < attempt.nextSend)
        {
            ++i;
            continue;
        }
        // Tested only once nextSend has come, so the last punch also gets a full interval to be
        // heard: sends at 0, 200, 400, 600 and 800 ms lead to failure at 1000 ms at the earliest.
        if (attempt.sent >= kPunchAttempts)
        {
            // Finish erases entry i and the next one moves into its place, so i must not advance
            // here.
            Finish(i, attempt.address, false);
            continue;
        }
        SendPunch(attempt.address, kPunch);
        ++attempt.sent;
        attempt.nextSend = now + kPunchInterval;
        ++i;
    }
}

PluginReceiveResult NatPunchthroughClient::OnReceive(PeerInterface* peer, Packet* packet)
{
    if (packet->length == 0)
        return RR_CONTINUE_PROCESSING;
    BitStream stream(packet->data, packet->length);
    uint8_t id = 0;
    stream.Read(id);
    if (id == ID_NAT_CONNECT_AT_TIME)
    {
        Attempt attempt;
        uint8_t initiator = 0;
        if (!stream.Read(attempt.target) || !stream.Read(attempt.address) || !stream.Read(initiator))
            return RR_STOP_PROCESSING_AND_DEALLOCATE;
        attempt.initiator = initiator != 0;
        attempt.nextSend = peer->GetTime();
        for (Attempt& existing : m_Attempts)
        {
            // A repeated go-ahead for the same target replaces the entry, which restarts its count
            // of sends and keeps one entry per target.
            if (existing.target == attempt.target)
            {
                existing = attempt;
                return RR_STOP_PROCESSING_AND_DEALLOCATE;
            }
        }
        m_Attempts.push_back(attempt);
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    if (id == ID_UNCONNECTED_DATAGRAM && packet->length == 1 + kPunchDatagramSize)
    {
        bool punch = std::memcmp(packet->data + 1, kPunch, 4) == 0;
        bool answer = std::memcmp(packet->data + 1, kPunchAnswer, 4) == 0;
        if (!punch && !answer)
            return RR_CONTINUE_PROCESSING;
        // Byte 0 is the message ID and bytes 1 to 4 are the magic, so the GUID starts at byte 5.
        BitStream sender(packet->data + 5, 8);
        PeerGUID guid;
        sender.Read(guid);
        for (size_t i = 0; i < m_Attempts.size(); ++i)
        {
            if (m_Attempts[i].target != guid)
                continue;
            // The translator may have mapped the other side to another port than the facilitator saw.
            if (punch)
                SendPunch(packet->systemAddress, kPunchAnswer);
            Finish(i, packet->systemAddress, true);
            break;
        }
        // A datagram that matches no attempt, such as a late punch after success, is consumed as
        // well.
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    return RR_CONTINUE_PROCESSING;
}

}  // namespace NetKit
