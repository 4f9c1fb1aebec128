// The peer's side of its links: the handshake, refusals, pings and clock offsets, incoming data
// and datagrams. Called by the transport (from its service thread for UDP).

#include <algorithm>
#include <cstring>

#include "Platform/NetworkKit/KitLog.h"
#include "Platform/NetworkKit/KitPeer.h"
#include "Platform/NetworkKit/KitPeerFrames.h"
#include "Platform/NetworkKit/MessageIDs.h"

namespace NetKit
{

using namespace KitFrames;

void KitPeer::SendFrame(const Link& link, const BitStream& frame)
{
    m_Transport->Send(link.id, frame.GetData(), frame.GetNumberOfBytesUsed(), true, true);
}

// Takes one clock sample from an echoed time. The remote time is assumed to have been read halfway
// through the round trip, so it is compared with our clock at that midpoint. Sent at 1000,
// answered with remote time 5060 and received at 1100, the round trip is 100 and the offset 5060 -
// 1050 = 4010. HandleData later subtracts that offset from incoming time stamps.
void KitPeer::RecordPing(Link& link, TimeMs sentAt, TimeMs remoteTime)
{
    TimeMs now = m_Transport->Now();
    // The echo comes from the remote system and may hold anything. One that lies in our future
    // would wrap the unsigned subtraction below, so the sample is dropped and the earlier offset
    // stays.
    if (sentAt > now)
        return;
    TimeMs roundTrip = now - sentAt;
    link.clockOffset = ClampedDifference(remoteTime, sentAt + roundTrip / 2);
    // Held to the largest int before the narrowing, so an absurdly old echo cannot turn into a
    // negative ping.
    link.pings.push_back(int(std::min<TimeMs>(roundTrip, 0x7FFFFFFF)));
    if (link.pings.size() > kAveragedPings)
        link.pings.pop_front();
}

// Starts the handshake on a new transport link. An incoming link gets its entry here and waits for
// the other side's hello. An outgoing one must already have an entry in the Connecting state, and
// sends the hello itself; without such an entry the call is ignored.
void KitPeer::OnLinkUp(LinkId id, const SystemAddress& remote, bool incoming)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active)
        return;
    TimeMs now = m_Transport->Now();
    if (incoming)
    {
        Link& link = m_Links[id];
        link.id = id;
        link.address = remote;
        link.incoming = true;
        link.state = LinkState::AwaitingHello;
        link.stateSince = now;
        return;
    }
    auto found = m_Links.find(id);
    if (found == m_Links.end() || found->second.state != LinkState::Connecting)
        return;
    Link& link = found->second;
    BitStream hello;
    hello.Write(uint8_t(FRAME_HELLO));
    hello.Write(uint8_t(kProtocolVersion));
    hello.Write(m_Guid);
    // The server echoes this time in its accept, which lets HandleAccept measure the round trip on
    // our clock alone.
    hello.Write(uint64_t(now));
    // The length travels in one byte, so the password must fit in 255 bytes for the reader to take
    // the right number of bytes after it.
    hello.Write(uint8_t(link.password.size()));
    hello.Write(link.password.data(), unsigned(link.password.size()));
    SendFrame(link, hello);
    link.state = LinkState::AwaitingAccept;
    link.stateSince = now;
}

// Removes the link and tells the caller what the loss means: a connected link was closed or lost,
// an unfinished outgoing one is a failed attempt. An incoming link that never finished its
// handshake goes without an event, since the caller never heard of it. Links already erased by a
// refusal or a security failure are not found here, so they cause no second event.
void KitPeer::OnLinkDown(LinkId id, bool notified)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto found = m_Links.find(id);
    if (found == m_Links.end())
        return;
    // A copy, because the event is queued from the link's fields after its entry is gone.
    Link link = found->second;
    m_Links.erase(found);
    if (link.state == LinkState::Connected)
        QueueEvent(link, notified ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST);
    else if (!link.incoming)
        QueueEvent(link, ID_CONNECTION_ATTEMPT_FAILED);
}

void KitPeer::OnLinkData(LinkId id, const unsigned char* data, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto found = m_Links.find(id);
    if (!m_Active || found == m_Links.end() || length == 0)
        return;
    Link& link = found->second;
    uint8_t kind = data[0];
    if (kind == FRAME_DATA)
    {
        HandleData(link, data + 1, length - 1);
        return;
    }
    // Handshake frames are small; data is never copied for them.
    BitStream frame(data, unsigned(std::min<size_t>(length, 1024)));
    // Skips the kind byte, already taken from data[0], so that each handler starts at its first
    // field. The largest handshake frame, a hello with a 255-byte password, takes 1 + 1 + 8 + 8 +
    // 1 + 255 = 274 bytes, well within the 1024 kept.
    frame.IgnoreBits(8);
    switch (kind)
    {
    case FRAME_HELLO:
        HandleHello(link, frame);
        break;
    case FRAME_ACCEPT:
        HandleAccept(link, frame);
        break;
    case FRAME_REFUSE:
    {
        uint8_t reason = ID_CONNECTION_ATTEMPT_FAILED;
        // Only an outgoing attempt that has sent its hello can be refused; a refusal in another
        // state is ignored.
        if (link.incoming || link.state != LinkState::AwaitingAccept)
            break;
        frame.Read(reason);
        Link refused = link;
        m_Links.erase(found);
        // The server closes the link after its refusal.
        QueueEvent(refused, reason);
        break;
    }
    case FRAME_READY:
        HandleReady(link, frame);
        break;
    case FRAME_PING:
        HandlePing(link, frame);
        break;
    case FRAME_PONG:
        HandlePong(link, frame);
        break;
    default:
        KitLog("Network kit: dropped a frame of unknown kind %u from %s", unsigned(kind), link.address.ToString().c_str());
        break;
    }
}

// Reports at most kTamperReportsPerSecond events per link in each window of a second. With a
// window begun at 10000, the sixth report at 10400 is dropped, and one at 11000 opens a new window
// with the count back at zero.
void KitPeer::OnLinkTampered(LinkId id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto found = m_Links.find(id);
    if (!m_Active || found == m_Links.end() || found->second.state != LinkState::Connected)
        return;
    Link& link = found->second;
    TimeMs now = m_Transport->Now();
    if (now - link.tamperSecond >= 1000)
    {
        link.tamperSecond = now;
        link.tamperReports = 0;
    }
    if (link.tamperReports >= kTamperReportsPerSecond)
        return;
    ++link.tamperReports;
    QueueEvent(link, ID_MODIFIED_PACKET);
}

// The entry is erased before the event is queued, so a later OnLinkDown for the same link finds
// nothing and the caller gets a single event. Unfinished incoming links are dropped silently.
void KitPeer::OnLinkInsecure(LinkId id)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto found = m_Links.find(id);
    if (!m_Active || found == m_Links.end())
        return;
    Link failed = found->second;
    m_Links.erase(found);
    if (failed.state == LinkState::Connected)
        QueueEvent(failed, ID_CONNECTION_LOST);
    else if (!failed.incoming)
        QueueEvent(failed, ID_RSA_PUBLIC_KEY_MISMATCH);
}

void KitPeer::HandleData(Link& link, const unsigned char* data, size_t length)
{
    if (link.state != LinkState::Connected || length == 0)
        return;
    QueuePacket(link.address, link.guid, data, length);
    // Relies on QueuePacket having just appended the packet at the back, and on the mutex held by
    // OnLinkData to keep it there while its time is rewritten in place.
    Packet* packet = m_Queue.back();
    // A leading time stamp is turned into this peer's clock.
    if (packet->data[0] == ID_TIMESTAMP && packet->length >= 9)
    {
        WriteBigEndian64(packet->data + 1, ClampedShift(ReadBigEndian64(packet->data + 1), link.clockOffset));
    }
}

// Sends the reason, closes the transport link and erases the entry. The reference passed in points
// into m_Links and dangles after the erase, so a caller must return without touching the link
// again.
void KitPeer::Refuse(Link& link, uint8_t messageID)
{
    BitStream refusal;
    refusal.Write(uint8_t(FRAME_REFUSE));
    refusal.Write(messageID);
    SendFrame(link, refusal);
    LinkId id = link.id;
    m_Transport->Disconnect(id, true);
    m_Links.erase(id);
}

// Checks a connection request in a fixed order: version, layout, password, an older link from the
// same address, then free places. The version comes first because the layout of the remaining
// fields depends on it. Each failed check refuses the link and returns; only a request that passes
// them all gets an accept and moves on to AwaitingReady.
void KitPeer::HandleHello(Link& link, BitStream& frame)
{
    if (!link.incoming || link.state != LinkState::AwaitingHello)
        return;
    uint8_t version = 0;
    PeerGUID guid;
    uint64_t clientTime = 0;
    uint8_t passwordLength = 0;
    char password[kMaxPasswordBytes];
    if (!frame.Read(version) || version != kProtocolVersion)
    {
        KitLog("Network kit: refused %s, which speaks protocol version %u", link.address.ToString().c_str(),
               unsigned(version));
        Refuse(link, ID_CONNECTION_ATTEMPT_FAILED);
        return;
    }
    if (!frame.Read(guid) || !frame.Read(clientTime) || !frame.Read(passwordLength) ||
        !frame.Read(password, passwordLength))
    {
        KitLog("Network kit: refused %s, whose connection request is malformed", link.address.ToString().c_str());
        Refuse(link, ID_CONNECTION_ATTEMPT_FAILED);
        return;
    }
    // The comparison covers the length and any zero bytes inside the password, because both sides
    // are counted strings.
    if (m_IncomingPassword != std::string(password, passwordLength))
    {
        Refuse(link, ID_INVALID_PASSWORD);
        return;
    }
    // A connection from this address that still stands was left without notice: drop it, and
    // refuse this attempt so that the remote system tries again on a clean slate.
    for (auto& [id, other] : m_Links)
    {
        if (id == link.id || other.address != link.address)
            continue;
        // Copied because id refers to the key inside the entry about to be erased. That erase also
        // invalidates the loop's position, so the function must return here instead of going on.
        // The link being refused is a different map entry and stays valid until Refuse erases it.
        LinkId staleId = id;
        if (other.state == LinkState::Connected)
            QueueEvent(other, ID_CONNECTION_LOST);
        m_Transport->Disconnect(staleId, false);
        m_Links.erase(staleId);
        Refuse(link, ID_ALREADY_CONNECTED);
        return;
    }
    // This link is already in m_Links, so it is left out of both counts. Other incoming links
    // count even while their handshake is unfinished, which keeps simultaneous requests from
    // overrunning the limit. With m_MaxIncoming at 2 and two other incoming links, 2 >= 2 refuses
    // this one.
    unsigned incoming = 0;
    for (const auto& [id, other] : m_Links)
        if (id != link.id && other.incoming)
            ++incoming;
    if (incoming >= m_MaxIncoming || m_Links.size() - 1 >= m_MaxConnections)
    {
        Refuse(link, ID_NO_FREE_INCOMING_CONNECTIONS);
        return;
    }
    link.guid = guid;
    // Set after the whole GUID is copied, which would overwrite it. The index is the low 16 bits
    // of our own link ID, not a value from the remote system.
    link.guid.systemIndex = uint16_t(link.id);
    BitStream accept;
    accept.Write(uint8_t(FRAME_ACCEPT));
    accept.Write(m_Guid);
    accept.Write(link.address);
    accept.Write(clientTime);
    accept.Write(uint64_t(m_Transport->Now()));
    SendFrame(link, accept);
    link.state = LinkState::AwaitingReady;
    link.stateSince = m_Transport->Now();
}

// Finishes the outgoing side. The echoed hello time gives the first ping and clock offset before
// the caller learns of the connection, so time stamps can be converted from the first data on. A
// malformed accept leaves the link waiting.
void KitPeer::HandleAccept(Link& link, BitStream& frame)
{
    if (link.incoming || link.state != LinkState::AwaitingAccept)
        return;
    PeerGUID guid;
    SystemAddress external;
    uint64_t echo = 0;
    uint64_t serverTime = 0;
    if (!frame.Read(guid) || !frame.Read(external) || !frame.Read(echo) || !frame.Read(serverTime))
    {
        KitLog("Network kit: dropped a malformed connection acceptance from %s", link.address.ToString().c_str());
        return;
    }
    link.guid = guid;
    link.guid.systemIndex = uint16_t(link.id);
    link.externalAddress = external;
    RecordPing(link, echo, serverTime);
    BitStream ready;
    ready.Write(uint8_t(FRAME_READY));
    ready.Write(serverTime);
    ready.Write(uint64_t(m_Transport->Now()));
    // The other side ignores data frames until it has handled this one, so it goes out before the
    // link counts as connected here.
    SendFrame(link, ready);
    link.state = LinkState::Connected;
    link.lastPingSent = m_Transport->Now();
    QueueEvent(link, ID_CONNECTION_REQUEST_ACCEPTED);
}

void KitPeer::HandleReady(Link& link, BitStream& frame)
{
    if (!link.incoming || link.state != LinkState::AwaitingReady)
        return;
    uint64_t echo = 0;
    uint64_t clientTime = 0;
    if (!frame.Read(echo) || !frame.Read(clientTime))
    {
        KitLog("Network kit: dropped a malformed connection confirmation from %s", link.address.ToString().c_str());
        return;
    }
    // The echo is the server time sent in our accept, so the incoming side gets its own round trip
    // and offset without an extra ping.
    RecordPing(link, echo, clientTime);
    link.externalAddress = m_Transport->LocalAddress();
    link.state = LinkState::Connected;
    link.lastPingSent = m_Transport->Now();
    QueueEvent(link, ID_NEW_INCOMING_CONNECTION);
}

// Returns the sender's time untouched and adds our own, the two values RecordPing needs at the
// other end.
void KitPeer::HandlePing(Link& link, BitStream& frame)
{
    uint64_t sentAt = 0;
    if (link.state != LinkState::Connected || !frame.Read(sentAt))
        return;
    BitStream pong;
    pong.Write(uint8_t(FRAME_PONG));
    pong.Write(sentAt);
    pong.Write(uint64_t(m_Transport->Now()));
    SendFrame(link, pong);
}

void KitPeer::HandlePong(Link& link, BitStream& frame)
{
    uint64_t echo = 0;
    uint64_t remoteTime = 0;
    if (link.state != LinkState::Connected || !frame.Read(echo) || !frame.Read(remoteTime))
        return;
    RecordPing(link, echo, remoteTime);
}

void KitPeer::OnRawDatagram(const SystemAddress& from, const unsigned char* data, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active)
        return;
    // Four bytes of magic, eight of time and the flag at index 12 make up the 13. The exact length
    // is tested first, so the reads below stay inside the datagram.
    if (length == kPingDatagramSize && std::memcmp(data, kPingMagic, 4) == 0)
    {
        bool onlyWhenAccepting = data[12] != 0;
        if (onlyWhenAccepting && m_MaxIncoming == 0)
            return;
        unsigned char pong[kPongDatagramSize];
        std::memcpy(pong, kPongMagic, 4);
        std::memcpy(pong + 4, data + 4, 8);
        m_Transport->SendRaw(from, pong, sizeof(pong));
        return;
    }
    if (length == kPongDatagramSize && std::memcmp(data, kPongMagic, 4) == 0)
    {
        unsigned char packet[9];
        packet[0] = ID_PONG;
        std::memcpy(packet + 1, data + 4, 8);
        QueuePacket(from, UNASSIGNED_PEER_GUID, packet, sizeof(packet));
        return;
    }
    // Pings and pongs of the wrong size also end up here, because only the first three bytes are
    // compared. The whole datagram, prefix included, follows the message ID.
    if (length >= 3 && std::memcmp(data, kPingMagic, 3) == 0)
    {
        std::vector<unsigned char> packet(length + 1);
        packet[0] = ID_UNCONNECTED_DATAGRAM;
        std::memcpy(packet.data() + 1, data, length);
        QueuePacket(from, UNASSIGNED_PEER_GUID, packet.data(), packet.size());
        return;
    }
    LogUnknownDatagram(from, length);
}

void KitPeer::LogUnknownDatagram(const SystemAddress& from, size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const double now = double(m_Transport->Now()) / 1000.0;
    // The count of lines left out earlier is written before this datagram is judged, so the log
    // stays in order.
    LogLeftOutDatagrams(now);
    bool last = false;
    if (!m_UnknownDatagrams.Admit(from, RefusalLog::Sender::Address, now, last))
        return;
    KitLog("Network kit: dropped an unknown datagram of %zu bytes from %s%s", length, from.ToString().c_str(),
           last ? "; further unknown datagrams from this address are not logged for a second" : "");
}

void KitPeer::LogLeftOutDatagrams(double now)
{
    if (const uint64_t leftOut = m_UnknownDatagrams.TakeLeftOut(now))
        KitLog("Network kit: left out %llu lines about dropped unknown datagrams, past %d such lines a second",
               static_cast<unsigned long long>(leftOut), RefusalLog::kAllLinesPerSecond);
}

// Sends due pings and drops incoming links whose handshake has stalled. The first ping comes
// kPingInterval after the handshake, because lastPingSent is set on connecting. Unfinished
// outgoing links are not timed here.
void KitPeer::OnTick()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active)
        return;
    TimeMs now = m_Transport->Now();
    LogLeftOutDatagrams(double(now) / 1000.0);
    // Stalled links are collected first and erased after the loop, since erasing the current entry
    // would break the iteration over m_Links.
    std::vector<LinkId> stalled;
    for (auto& [id, link] : m_Links)
    {
        if (link.state == LinkState::Connected)
        {
            if (m_OccasionalPing && now - link.lastPingSent >= kPingInterval)
            {
                BitStream ping;
                ping.Write(uint8_t(FRAME_PING));
                ping.Write(uint64_t(now));
                SendFrame(link, ping);
                link.lastPingSent = now;
            }
        }
        else if (link.incoming && now - link.stateSince > kHandshakeTimeout)
        {
            stalled.push_back(id);
        }
    }
    for (LinkId id : stalled)
    {
        KitLog("Network kit: dropped %s, which did not finish its handshake", m_Links[id].address.ToString().c_str());
        m_Transport->Disconnect(id, false);
        m_Links.erase(id);
    }
}

}  // namespace NetKit
