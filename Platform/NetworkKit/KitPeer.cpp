/*
 * Runs one network peer on top of a Transport: it keeps the table of links, frames outgoing data,
 * and hands received packets to plug-ins, RPC handlers and the caller. Sends put a FRAME_DATA byte
 * in front and go through SendToLinks, which reaches connected links and needs a successful
 * Startup first. Incoming packets and link events wait in m_Queue until Receive polls the
 * transport and works through them; a packet that Receive returns goes back through
 * DeallocatePacket. m_Mutex guards links, queue and settings and is recursive, so locked methods
 * may call each other, while the packet pool has a mutex of its own.
 */
#include "Platform/NetworkKit/KitPeer.h"

#include <algorithm>
#include <cstring>

#include "Platform/NetworkKit/Borrowed.h"
#include "Platform/NetworkKit/KitLog.h"
#include "Platform/NetworkKit/KitPeerFrames.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/StringCompressor.h"

namespace NetKit
{

namespace
{

using namespace KitFrames;

// The packet as allocated here, with the bytes that its data pointer refers to. DeallocatePacket
// casts a Packet back to this type, so a packet made in another way must not be passed to it.
struct OwnedPacket : Packet
{
    std::vector<unsigned char> storage;
};

// Given-back packets kept for reuse: at most this many, each with at most this much room, so that
// a burst leaves a bounded amount of memory behind (about 5 MB).
constexpr size_t kPooledPackets = 16384;
// 16384 times 256 bytes is 4 MiB of storage; the packet objects themselves come on top.
constexpr size_t kPooledPacketBytes = 256;

// A time stamp prefix takes 9 bytes, one for its ID and eight for the time, so the ID of the
// stamped message is at index 9 and the length must be at least 10.
bool IsRPCPacket(const Packet* packet)
{
    if (packet->length == 0)
        return false;
    if (packet->data[0] == ID_RPC)
        return true;
    return packet->data[0] == ID_TIMESTAMP && packet->length > 9 && packet->data[9] == ID_RPC;
}

}  // namespace

KitPeer::KitPeer(std::unique_ptr<Transport> transport, uint64_t guid) : m_Transport(std::move(transport)), m_Guid(guid) {}

// Shutdown comes first so that the transport is closed before plug-ins and pool go. The plug-in
// list is copied because DetachPlugin erases from the original. Packets a caller still holds are
// not in the pool and must be given back before the peer is destroyed.
KitPeer::~KitPeer()
{
    Shutdown(0, 0, LOW_PRIORITY);
    for (PluginInterface* plugin : std::vector<PluginInterface*>(m_Plugins))
        DetachPlugin(plugin);
    // The cast is needed for the right destructor to run and free the storage.
    for (Packet* packet : m_PacketPool)
        delete static_cast<OwnedPacket*>(packet);
}

// Fails on a peer that is already active, so a restart needs Shutdown first.
bool KitPeer::Startup(unsigned short maxConnections, int threadSleepTimer, const SocketDescriptor* socketDescriptors,
                      unsigned socketDescriptorCount, int threadPriority)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Active || maxConnections == 0)
        return false;
    uint16_t port = 0;
    const char* host = nullptr;
    if (socketDescriptors != nullptr && socketDescriptorCount > 0)
    {
        // The first descriptor decides; further ones are not looked at. An empty hostAddress
        // leaves host null, and without a descriptor the port stays 0.
        port = socketDescriptors[0].port;
        if (socketDescriptors[0].hostAddress[0] != 0)
            host = socketDescriptors[0].hostAddress;
    }
    // The handshake refuses surplus connections itself; the transport keeps a few spare slots so
    // that the refusal can reach them.
    if (!m_Transport->Open(this, port, host, unsigned(maxConnections) + 4, threadSleepTimer))
        return false;
    m_MaxConnections = maxConnections;
    m_Active = true;
    return true;
}

void KitPeer::Shutdown(unsigned blockDuration, unsigned char orderingChannel, PacketPriority priority)
{
    {
        // The flag is cleared under the lock, so of two concurrent calls one does the closing and
        // the other returns at once.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (!m_Active)
            return;
        m_Active = false;
    }
    // Closing stops the transport's thread, which may be waiting for the lock to report an event.
    m_Transport->Close(blockDuration);
    // The queue is swapped out under the lock and its packets are released after it.
    std::deque<Packet*> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_Links.clear();
        dropped.swap(m_Queue);
    }
    for (Packet* packet : dropped)
        DeallocatePacket(packet);
    // Plug-ins hear of the shutdown when links and queue are already empty. The copy lets a
    // plug-in detach itself from within OnShutdown.
    for (PluginInterface* plugin : std::vector<PluginInterface*>(m_Plugins))
        plugin->OnShutdown(this);
}

bool KitPeer::IsActive() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Active;
}

// True means that an attempt has begun, not that it succeeded: the link starts as Connecting and
// sends skip it until it is Connected. The host name is resolved before the lock is taken, so
// other threads are not held up by it.
bool KitPeer::Connect(const char* host, unsigned short remotePort, const char* passwordData, int passwordDataLength,
                      unsigned connectionSocketIndex, unsigned sendConnectionAttemptCount,
                      unsigned timeBetweenSendConnectionAttemptsMS, TimeMs timeoutTime)
{
    SystemAddress address;
    if (!ResolveHostName(host, &address))
        return false;
    address.port = remotePort;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // FindLink matches links in whatever state, so a second attempt to an address still being
    // connected is refused. Links in progress count towards the maximum too.
    if (!m_Active || FindLink(address) != nullptr || m_Links.size() >= m_MaxConnections)
        return false;
    // Must precede the conversion to size_t below, where a negative length would become a huge
    // one. It also comes before the transport is asked, so a refusal leaves no half-made link
    // behind.
    if (passwordDataLength < 0 || (passwordDataLength > 0 && passwordData == nullptr))
        return false;
    // The attempts and their spacing become one overall limit: 6 attempts 500 ms apart give 3000
    // ms. A zero in either counts as 1.
    TimeMs connectTimeout = TimeMs(std::max(1u, sendConnectionAttemptCount)) * std::max(1u, timeBetweenSendConnectionAttemptsMS);
    LinkId id = m_Transport->Connect(address, connectTimeout, timeoutTime != 0 ? timeoutTime : kDefaultLinkTimeout);
    if (id == 0)
        return false;
    Link& link = m_Links[id];
    link.id = id;
    link.address = address;
    link.state = LinkState::Connecting;
    link.incoming = false;
    link.password.assign(passwordData != nullptr ? passwordData : "",
                         std::min<size_t>(size_t(passwordDataLength), kMaxPasswordBytes));
    link.stateSince = m_Transport->Now();
    return true;
}

// The link leaves the table at once, so sends and lookups stop finding it, and no closing event is
// queued here for the caller.
void KitPeer::CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification,
                              unsigned char orderingChannel, PacketPriority priority)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Link* link = FindLink(target);
    if (link == nullptr)
        return;
    m_Transport->Disconnect(link->id, sendDisconnectionNotification);
    m_Links.erase(link->id);
}

bool KitPeer::IsConnected(const SystemAddress& address, bool includeInProgress, bool flagForDisconnect)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const Link* link = FindLink(address);
    if (link == nullptr)
        return false;
    // With includeInProgress a link in whatever state will do.
    return link->state == LinkState::Connected || includeInProgress;
}

// numberOfSystems holds the array's capacity on entry and the number found on return. With room
// for 2 and 3 links connected, it fills 2 and answers 2; with a null array the capacity is ignored
// and it counts the connected links.
bool KitPeer::GetConnectionList(SystemAddress* remoteSystems, unsigned short* numberOfSystems) const
{
    if (numberOfSystems == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    unsigned short count = 0;
    for (const auto& [id, link] : m_Links)
    {
        if (link.state != LinkState::Connected)
            continue;
        if (remoteSystems != nullptr)
        {
            if (count >= *numberOfSystems)
                break;
            remoteSystems[count] = link.address;
        }
        ++count;
    }
    *numberOfSystems = count;
    return true;
}

unsigned short KitPeer::NumberOfConnections() const
{
    unsigned short count = 0xFFFF;
    GetConnectionList(nullptr, &count);
    return count;
}

unsigned short KitPeer::GetMaximumNumberOfPeers() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_MaxConnections;
}

// Sends whole bytes from the start of the stream, whatever its read position. A stream of 13 bits
// goes out as 2 bytes, and the receiver sees 16 bits, the last 3 of them zero.
bool KitPeer::Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
                   char orderingChannel, const SystemAddress& target, bool broadcast)
{
    if (bitStream == nullptr)
        return false;
    return Send(reinterpret_cast<const char*>(bitStream->GetData()), int(bitStream->GetNumberOfBytesUsed()), priority,
                reliability, orderingChannel, target, broadcast);
}

bool KitPeer::Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                   char orderingChannel, const SystemAddress& target, bool broadcast)
{
    if (data == nullptr || length <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Borrowed under the lock, which keeps two threads from using the spare at once. Old content
    // does no harm, as the resized frame is overwritten from its first byte to its last.
    Borrowed<std::vector<unsigned char>> frame(m_SpareFrame);
    frame->resize(size_t(length) + 1);
    (*frame)[0] = FRAME_DATA;
    std::memcpy(frame->data() + 1, data, size_t(length));
    return SendToLinks(frame->data(), frame->size(), reliability, target, broadcast);
}

// Expects m_Mutex to be held and data to start with its frame byte. Answers true when the
// transport took the data for at least one link.
bool KitPeer::SendToLinks(const unsigned char* data, size_t length, PacketReliability reliability,
                          const SystemAddress& target, bool broadcast)
{
    if (!m_Active)
        return false;
    bool reliable = reliability == RELIABLE || reliability == RELIABLE_ORDERED || reliability == RELIABLE_SEQUENCED;
    // RELIABLE also counts as sequenced; UNRELIABLE is the one value that does not.
    bool sequenced = reliability != UNRELIABLE;
    bool sent = false;
    for (const auto& [id, link] : m_Links)
    {
        if (link.state != LinkState::Connected)
            continue;
        // In a broadcast, target is the address to leave out; otherwise it is the one address to
        // reach. A broadcast with an address that no link has goes to every connected link.
        if (broadcast ? link.address == target : link.address != target)
            continue;
        // The |= form still calls Send after an earlier success; a short-circuiting || would stop
        // at the first link that accepted.
        sent |= m_Transport->Send(id, data, length, reliable, sequenced);
    }
    return sent;
}

// Registering a name again replaces its handler.
void KitPeer::RegisterAsRemoteProcedureCall(const char* uniqueID, RPCHandler handler)
{
    if (uniqueID == nullptr || !handler)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_RPCs[uniqueID] = std::move(handler);
}

void KitPeer::UnregisterAsRemoteProcedureCall(const char* uniqueID)
{
    if (uniqueID == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_RPCs.erase(uniqueID);
}

// Layout after the optional time stamp: ID_RPC, a 1 bit for "name follows", the name, a 0 bit for
// "no reply wanted", the compressed parameter bit count, a 0 bit for "no network object", then the
// parameters. HandleRPCPacket reads the same sequence with the same name limit of 256, so both
// must change together.
void KitPeer::WriteRPCPacket(BitStream* out, const char* uniqueID, const BitStream* parameters,
                             const TimeMs* includedTimestamp) const
{
    if (includedTimestamp != nullptr)
    {
        out->Write(uint8_t(ID_TIMESTAMP));
        out->Write(uint64_t(*includedTimestamp));
    }
    out->Write(uint8_t(ID_RPC));
    out->Write1();
    StringCompressor::Instance().EncodeString(uniqueID, 256, out);
    out->Write0();
    BitSize bits = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    out->WriteCompressed(uint32_t(bits));
    out->Write0();
    // Not right-aligned, because a stream fills its last byte from the top. For 10 bits ending in
    // 10, the second byte is 1000 0000; the right-aligned form would take its two low bits and
    // send 00.
    if (bits > 0)
        out->WriteBits(parameters->GetData(), bits, false);
}

bool KitPeer::RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
                  PacketReliability reliability, char orderingChannel, const SystemAddress& target, bool broadcast,
                  const TimeMs* includedTimestamp, NetworkID networkID, BitStream* replyFromTarget)
{
    if (uniqueID == nullptr || *uniqueID == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Written as a data frame at once: the packet's bytes are not copied again to be framed.
    Borrowed<BitStream> frame(m_SpareRPCFrame);
    // The borrowed stream still holds the previous call's frame, and writing would append to it.
    frame->Reset();
    frame->Write(uint8_t(FRAME_DATA));
    WriteRPCPacket(&*frame, uniqueID, parameters, includedTimestamp);
    // The frame is padded to whole bytes; the bit count inside tells the receiver where the
    // parameters really end.
    return SendToLinks(frame->GetData(), frame->GetNumberOfBytesUsed(), reliability, target, broadcast);
}

// Sends an RPC packet wrapped in a relay message to the proxy alone.
bool KitPeer::RelayedRPC(unsigned char relayMessageID, const SystemAddress& relayTarget, const char* uniqueID,
                         const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
                         char orderingChannel, const SystemAddress& proxy, const TimeMs* includedTimestamp)
{
    if (uniqueID == nullptr || *uniqueID == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Borrowed<BitStream> frame(m_SpareRPCFrame);
    frame->Reset();
    frame->Write(uint8_t(FRAME_DATA));
    frame->Write(uint8_t(relayMessageID));
    // Other relay messages carry no target. The address takes 48 bits, so the RPC packet behind it
    // still starts on a byte boundary, as it does without one.
    if (relayMessageID == ID_PROXY_SERVER_MESSAGE)
        frame->Write(relayTarget);
    WriteRPCPacket(&*frame, uniqueID, parameters, includedTimestamp);
    return SendToLinks(frame->GetData(), frame->GetNumberOfBytesUsed(), reliability, proxy, false);
}

// Answers null when the handler ran, else a text held in m_RPCError that lasts until the next
// call. That string and the spare buffers are used outside m_Mutex, so calls must come from one
// thread at a time; a handler may still call back in, as Borrowed then gives the inner call
// buffers of its own.
const char* KitPeer::HandleRPCPacket(const char* data, int length, const SystemAddress& sender)
{
    m_RPCError.clear();
    if (data == nullptr || length <= 0)
        return (m_RPCError = "Empty RPC packet").c_str();
    // The packet, its name and its parameters go through buffers kept from call to call.
    Borrowed<BitStream> packetStream(m_SpareRPCPacket);
    Borrowed<std::string> nameBuffer(m_SpareRPCName);
    Borrowed<std::vector<unsigned char>> inputBuffer(m_SpareRPCInput);
    BitStream& packet = *packetStream;
    std::string& name = *nameBuffer;
    std::vector<unsigned char>& input = *inputBuffer;
    // Offsets are 32-bit bit counts: a longer block than they can address stays out.
    const unsigned bytes = unsigned(length) <= BitStream::kMaxBits / 8 ? unsigned(length) : 0;
    // A block that is too long becomes an empty packet: the read of the ID fails, id keeps its 0
    // and the call ends with an error.
    packet.SetData(reinterpret_cast<const unsigned char*>(data), BitSize(bytes) * 8);
    uint8_t id = 0;
    TimeMs timestamp = 0;
    packet.Read(id);
    if (id == ID_TIMESTAMP)
    {
        uint64_t time = 0;
        if (!packet.Read(time) || !packet.Read(id))
            return (m_RPCError = "Truncated RPC time stamp").c_str();
        timestamp = time;
    }
    if (id != ID_RPC)
        return (m_RPCError = "Not an RPC packet").c_str();
    bool nameFollows = false;
    if (!packet.Read(nameFollows) || !nameFollows)
        return (m_RPCError = "RPC packet names its function by an index this peer does not know").c_str();
    if (!StringCompressor::Instance().DecodeString(&name, 256, &packet) || name.empty())
        return (m_RPCError = "RPC packet with an unreadable function name").c_str();
    bool wantsReply = false;
    uint32_t bits = 0;
    bool hasNetworkObject = false;
    if (!packet.Read(wantsReply) || !packet.ReadCompressed(bits) || !packet.Read(hasNetworkObject))
        return (m_RPCError = "Truncated RPC packet for '" + name + "'").c_str();
    if (hasNetworkObject)
        return (m_RPCError = "RPC '" + name + "' names a network object, which is not supported").c_str();
    // Checked before the buffer is sized, so a false count cannot make it grow. It also bounds
    // bits by kMaxBits, which keeps bits + 7 below from overflowing.
    if (bits > packet.GetNumberOfUnreadBits())
        return (m_RPCError = "RPC '" + name + "' announces more parameter bits than it holds").c_str();
    // Rounds up to whole bytes, 10 bits to 2, and zeroes them so that the unused low bits of the
    // last byte are 0.
    input.assign((bits + 7) / 8, 0);
    if (bits > 0)
        packet.ReadBits(input.data(), bits, false);
    // The lock covers the lookup alone; the handler runs after it is released and does not hold up
    // other threads.
    RPCHandler handler;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        auto found = m_RPCs.find(name);
        if (found == m_RPCs.end())
            return (m_RPCError = "RPC '" + name + "' is not registered").c_str();
        // A copy: the handler may register or unregister names.
        handler = found->second;
    }
    // The input and functionName pointers lead into the borrowed buffers, so a handler that needs
    // them after it returns must copy what they point to.
    RPCParameters parameters;
    parameters.input = input.empty() ? nullptr : input.data();
    parameters.numberOfBitsOfData = bits;
    parameters.sender = sender;
    parameters.remoteTimestamp = timestamp;
    parameters.functionName = name.c_str();
    parameters.recipient = this;
    handler(&parameters);
    return nullptr;
}

Packet* KitPeer::Receive()
{
    return ReceiveNext(true);
}

Packet* KitPeer::ReceiveIgnoreRPC()
{
    return ReceiveNext(false);
}

// Gives the transport and the plug-ins their turn, then takes packets off the queue until one is
// left for the caller or the queue is empty. Packets used up on the way do not end the call, so
// one call may run many RPC handlers.
Packet* KitPeer::ReceiveNext(bool runRPCs)
{
    m_Transport->Poll();
    // A copy, as plug-ins may attach or detach others; its room is kept from call to call.
    Borrowed<std::vector<PluginInterface*>> pluginsCopy(m_SparePlugins);
    std::vector<PluginInterface*>& plugins = *pluginsCopy;
    plugins.assign(m_Plugins.begin(), m_Plugins.end());
    for (PluginInterface* plugin : plugins)
        plugin->Update(this);
    for (;;)
    {
        Packet* packet = nullptr;
        {
            // Held just to take the packet out, so plug-ins and handlers below run without it.
            std::lock_guard<std::recursive_mutex> lock(m_Mutex);
            if (m_Queue.empty())
                return nullptr;
            packet = m_Queue.front();
            m_Queue.pop_front();
        }
        uint8_t id = packet->length > 0 ? packet->data[0] : 0;
        // Link events go to all plug-ins before the first OnReceive, so a plug-in that consumes
        // the packet cannot hide a connection or its end from the others.
        for (PluginInterface* plugin : plugins)
        {
            if (id == ID_CONNECTION_REQUEST_ACCEPTED || id == ID_NEW_INCOMING_CONNECTION)
                plugin->OnNewConnection(this, packet->systemAddress, packet->guid, id == ID_NEW_INCOMING_CONNECTION);
            else if (id == ID_DISCONNECTION_NOTIFICATION || id == ID_CONNECTION_LOST)
                plugin->OnClosedConnection(this, packet->systemAddress, packet->guid);
        }
        bool consumed = false;
        for (PluginInterface* plugin : plugins)
        {
            // The first plug-in that does not continue ends the round, and later ones never see
            // the packet. Unless it asked for deallocation, the packet is now its own to give back
            // or queue again.
            PluginReceiveResult result = plugin->OnReceive(this, packet);
            if (result == RR_STOP_PROCESSING_AND_DEALLOCATE)
                DeallocatePacket(packet);
            if (result != RR_CONTINUE_PROCESSING)
            {
                consumed = true;
                break;
            }
        }
        if (consumed)
            continue;
        if (id == ID_UNCONNECTED_DATAGRAM)
        {
            // The reported size leaves out the message ID byte in front.
            LogUnknownDatagram(packet->systemAddress, packet->length - 1);
            DeallocatePacket(packet);
            continue;
        }
        // With runRPCs false the packet is returned like other messages, and the caller can pass
        // it to HandleRPCPacket.
        if (runRPCs && IsRPCPacket(packet))
        {
            if (const char* error = HandleRPCPacket(reinterpret_cast<const char*>(packet->data), int(packet->length),
                                                    packet->systemAddress))
                KitLog("%s", error);
            DeallocatePacket(packet);
            continue;
        }
        return packet;
    }
}

// Takes back a packet from AllocatePacket, which the caller must not touch afterwards since it may
// be handed out again.
void KitPeer::DeallocatePacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    OwnedPacket* owned = static_cast<OwnedPacket*>(packet);
    {
        std::lock_guard<std::mutex> lock(m_PacketPoolMutex);
        // Goes by capacity, not length: a pooled packet keeps its room, so a short message in a
        // large buffer would still hold all that memory.
        if (m_PacketPool.size() < kPooledPackets && owned->storage.capacity() <= kPooledPacketBytes)
        {
            m_PacketPool.push_back(owned);
            return;
        }
    }
    delete owned;
}

Packet* KitPeer::AllocatePacket(unsigned length)
{
    OwnedPacket* packet = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_PacketPoolMutex);
        if (!m_PacketPool.empty())
        {
            packet = static_cast<OwnedPacket*>(m_PacketPool.back());
            m_PacketPool.pop_back();
        }
    }
    if (packet == nullptr)
        packet = new OwnedPacket;
    // Resets the Packet part alone, clearing what the last use left there, while storage keeps its
    // room for the assign below.
    static_cast<Packet&>(*packet) = Packet();
    // At least one byte, so data points to a readable zero even for a packet of length 0.
    packet->storage.assign(std::max(1u, length), 0);
    packet->data = packet->storage.data();
    packet->length = length;
    packet->bitSize = BitSize(length) * 8;
    return packet;
}

// Hands the packet over to the queue; pushed at the head, it is the next one taken by Receive. It
// must come from AllocatePacket, as it will be released like the others.
void KitPeer::PushBackPacket(Packet* packet, bool pushAtHead)
{
    if (packet == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (pushAtHead)
        m_Queue.push_front(packet);
    else
        m_Queue.push_back(packet);
}

// Takes no lock for m_Queue, so the caller must hold m_Mutex. The pool's mutex is taken inside it;
// code holding the pool's mutex must not go for m_Mutex, or the two could deadlock.
void KitPeer::QueuePacket(const SystemAddress& from, const PeerGUID& guid, const unsigned char* data, size_t length)
{
    Packet* packet = AllocatePacket(unsigned(length));
    if (length > 0)
        std::memcpy(packet->data, data, length);
    packet->systemAddress = from;
    packet->guid = guid;
    m_Queue.push_back(packet);
}

// A link event is a packet whose one byte is the message ID; ReceiveNext recognises it by that
// byte and informs the plug-ins.
void KitPeer::QueueEvent(const Link& link, uint8_t messageID)
{
    QueuePacket(link.address, link.guid, &messageID, 1);
}

void KitPeer::SetMaximumIncomingConnections(unsigned short numberAllowed)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_MaxIncoming = numberAllowed;
}

unsigned short KitPeer::GetMaximumIncomingConnections() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_MaxIncoming;
}

// A null or empty password clears the one that was set. Longer ones are cut at the same limit as
// in Connect, so both ends shorten a long password alike.
void KitPeer::SetIncomingPassword(const char* passwordData, int passwordDataLength)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (passwordData == nullptr || passwordDataLength <= 0)
        m_IncomingPassword.clear();
    else
        m_IncomingPassword.assign(passwordData, std::min<size_t>(size_t(passwordDataLength), kMaxPasswordBytes));
}

// passwordDataLength is the buffer's room on entry and the bytes copied on return: room for 4 and
// a password of 6 gives 4. No terminating zero is added, and a null buffer answers 0 rather than
// the size needed.
void KitPeer::GetIncomingPassword(char* passwordData, int* passwordDataLength)
{
    if (passwordDataLength == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    size_t room = *passwordDataLength > 0 ? size_t(*passwordDataLength) : 0;
    size_t count = passwordData != nullptr ? std::min(room, m_IncomingPassword.size()) : 0;
    if (count > 0)
        std::memcpy(passwordData, m_IncomingPassword.data(), count);
    *passwordDataLength = int(count);
}

void KitPeer::InitializeSecurity(const char*, const char*, const char*, const char*)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Transport->SetSecurity(true);
}

void KitPeer::DisableSecurity()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Transport->SetSecurity(false);
}

void KitPeer::SetOccasionalPing(bool doPing)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_OccasionalPing = doPing;
}

// Gives -1 when the address is not connected or has no measurement yet, so callers can tell that
// from a ping of 0.
int KitPeer::GetLastPing(const SystemAddress& address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const Link* link = FindConnected(address);
    return link != nullptr && !link->pings.empty() ? link->pings.back() : -1;
}

int KitPeer::GetAveragePing(const SystemAddress& address) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const Link* link = FindConnected(address);
    if (link == nullptr || link->pings.empty())
        return -1;
    long sum = 0;
    for (int ping : link->pings)
        sum += ping;
    // Whole-number division drops the fraction: 20, 21 and 24 give 65 / 3 = 21.
    return int(sum / long(link->pings.size()));
}

// True means that the datagram was handed to the transport, not that the host answered. No link is
// needed or made.
bool KitPeer::Ping(const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections,
                   unsigned connectionSocketIndex)
{
    SystemAddress address;
    if (!ResolveHostName(host, &address))
        return false;
    address.port = remotePort;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active)
        return false;
    unsigned char datagram[kPingDatagramSize];
    // Bytes 0 to 3 are the magic, 4 to 11 the send time in big-endian order, and 12 the flag.
    std::memcpy(datagram, kPingMagic, 4);
    WriteBigEndian64(datagram + 4, m_Transport->Now());
    datagram[12] = onlyReplyOnAcceptingConnections ? 1 : 0;
    m_Transport->SendRaw(address, datagram, sizeof(datagram));
    return true;
}

// The bytes go out as given, without the frame byte that Send adds.
bool KitPeer::SendUnconnectedDatagram(const SystemAddress& target, const unsigned char* data, unsigned length)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active || data == nullptr || length == 0)
        return false;
    m_Transport->SendRaw(target, data, length);
    return true;
}

SystemAddress KitPeer::GetInternalID(const SystemAddress& systemAddress, int index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_Active || index != 0)
        return UNASSIGNED_SYSTEM_ADDRESS;
    return m_Transport->LocalAddress();
}

// With the unassigned address as target, the first connected link in the table's order answers.
SystemAddress KitPeer::GetExternalID(const SystemAddress& target) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (target == UNASSIGNED_SYSTEM_ADDRESS)
    {
        for (const auto& [id, link] : m_Links)
            if (link.state == LinkState::Connected)
                return link.externalAddress;
        return UNASSIGNED_SYSTEM_ADDRESS;
    }
    const Link* link = FindConnected(target);
    return link != nullptr ? link->externalAddress : UNASSIGNED_SYSTEM_ADDRESS;
}

// The unassigned address asks for this peer's own GUID. Other addresses match a link in whatever
// state, whereas GetSystemAddressFromGuid below wants a connected one.
PeerGUID KitPeer::GetGuidFromSystemAddress(const SystemAddress& systemAddress) const
{
    if (systemAddress == UNASSIGNED_SYSTEM_ADDRESS)
        return m_Guid;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const Link* link = FindLink(systemAddress);
    return link != nullptr ? link->guid : UNASSIGNED_PEER_GUID;
}

SystemAddress KitPeer::GetSystemAddressFromGuid(const PeerGUID& guid) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (const auto& [id, link] : m_Links)
        if (link.state == LinkState::Connected && link.guid == guid)
            return link.address;
    return UNASSIGNED_SYSTEM_ADDRESS;
}

TimeMs KitPeer::GetTime() const
{
    return m_Transport->Now();
}

// Attaching a plug-in twice has no effect. The list holds plain pointers it does not own and is
// used without m_Mutex, so attach and detach belong on the thread that calls Receive.
void KitPeer::AttachPlugin(PluginInterface* plugin)
{
    if (plugin == nullptr || std::find(m_Plugins.begin(), m_Plugins.end(), plugin) != m_Plugins.end())
        return;
    m_Plugins.push_back(plugin);
    plugin->OnAttach(this);
}

void KitPeer::DetachPlugin(PluginInterface* plugin)
{
    auto found = std::find(m_Plugins.begin(), m_Plugins.end(), plugin);
    if (found == m_Plugins.end())
        return;
    // Erased before OnDetach, so the plug-in is already off the list when it is told. A Receive in
    // progress works from its own copy and may still call it, so the object must live until that
    // call returns.
    m_Plugins.erase(found);
    plugin->OnDetach(this);
}

// Needs m_Mutex held, and the pointer is good only while the link stays in m_Links. Finds links in
// whatever state; FindConnected narrows that to connected ones.
KitPeer::Link* KitPeer::FindLink(const SystemAddress& address)
{
    for (auto& [id, link] : m_Links)
        if (link.address == address)
            return &link;
    return nullptr;
}

const KitPeer::Link* KitPeer::FindLink(const SystemAddress& address) const
{
    // Casting const away is harmless here, as the other overload changes nothing and the result
    // becomes const again.
    return const_cast<KitPeer*>(this)->FindLink(address);
}

const KitPeer::Link* KitPeer::FindConnected(const SystemAddress& address) const
{
    const Link* link = FindLink(address);
    return link != nullptr && link->state == LinkState::Connected ? link : nullptr;
}

}  // namespace NetKit
