#pragma once
// The peer of the kit over any transport: handshake, refusals, clock offsets and time stamps,
// pings, RPC packets, plug-ins and the receive queue.
//
// Frames on a link (the first byte of each transport message):
//   0 data       the caller's bytes follow
//   1 hello      8-bit kit protocol version, 64-bit GUID, 64-bit client time, 8-bit password
//                length, the password bytes
//   2 accept     64-bit server GUID, the client's address as the server sees it (48 bits),
//                64-bit echo of the client time, 64-bit server time
//   3 refuse     8-bit message ID of the refusal
//   4 ready      64-bit echo of the server time, 64-bit client time
//   5 ping       64-bit sender time
//   6 pong       64-bit echo of the ping's time, 64-bit answerer time
// Integers big-endian (BitStream conventions). Handshake frames and pings travel reliable-ordered.
// With security on, links that others start must be secure; the transport seals them below the
// frames (UdpSecureLayer.h), and a datagram of a secure link that fails authentication arrives as
// ID_MODIFIED_PACKET from that link's system. A connection attempt to a system that asked for a
// secure connection drops plain traffic from it; when it then times out, it fails with
// ID_RSA_PUBLIC_KEY_MISMATCH, the kit's security failure.
// Unconnected ping datagrams: "KvNp", 64-bit sender time, 8-bit flag (1: answer only while
// accepting connections); the answer "KvNo" and the echoed time. Other datagrams that start with
// "KvN" go to the plug-ins.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/NetworkKit/PeerInterface.h"
#include "Platform/NetworkKit/RefusalLog.h"
#include "Platform/NetworkKit/Transport.h"

namespace NetKit
{

class KitPeer final : public PeerInterface, private TransportSink
{
public:
    KitPeer(std::unique_ptr<Transport> transport, uint64_t guid);
    ~KitPeer() override;

    bool Startup(unsigned short maxConnections, int threadSleepTimer, const SocketDescriptor* socketDescriptors,
                 unsigned socketDescriptorCount, int threadPriority) override;
    void Shutdown(unsigned blockDuration, unsigned char orderingChannel, PacketPriority priority) override;
    bool IsActive() const override;
    bool Connect(const char* host, unsigned short remotePort, const char* passwordData, int passwordDataLength,
                 unsigned connectionSocketIndex, unsigned sendConnectionAttemptCount,
                 unsigned timeBetweenSendConnectionAttemptsMS, TimeMs timeoutTime) override;
    void CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification, unsigned char orderingChannel,
                         PacketPriority priority) override;
    bool IsConnected(const SystemAddress& address, bool includeInProgress, bool flagForDisconnect) override;
    bool GetConnectionList(SystemAddress* remoteSystems, unsigned short* numberOfSystems) const override;
    unsigned short NumberOfConnections() const override;
    unsigned short GetMaximumNumberOfPeers() const override;
    bool Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability, char orderingChannel,
              const SystemAddress& target, bool broadcast) override;
    bool Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
              char orderingChannel, const SystemAddress& target, bool broadcast) override;
    void RegisterAsRemoteProcedureCall(const char* uniqueID, RPCHandler handler) override;
    void UnregisterAsRemoteProcedureCall(const char* uniqueID) override;
    bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
             char orderingChannel, const SystemAddress& target, bool broadcast, const TimeMs* includedTimestamp,
             NetworkID networkID, BitStream* replyFromTarget) override;
    bool RelayedRPC(unsigned char relayMessageID, const SystemAddress& relayTarget, const char* uniqueID,
                    const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
                    char orderingChannel, const SystemAddress& proxy, const TimeMs* includedTimestamp) override;
    const char* HandleRPCPacket(const char* data, int length, const SystemAddress& sender) override;
    Packet* Receive() override;
    Packet* ReceiveIgnoreRPC() override;
    void DeallocatePacket(Packet* packet) override;
    Packet* AllocatePacket(unsigned length) override;
    void PushBackPacket(Packet* packet, bool pushAtHead) override;
    void SetMaximumIncomingConnections(unsigned short numberAllowed) override;
    unsigned short GetMaximumIncomingConnections() const override;
    void SetIncomingPassword(const char* passwordData, int passwordDataLength) override;
    void GetIncomingPassword(char* passwordData, int* passwordDataLength) override;
    void InitializeSecurity(const char* publicKeyE, const char* publicKeyN, const char* privateKeyP,
                            const char* privateKeyQ) override;
    void DisableSecurity() override;
    void SetOccasionalPing(bool doPing) override;
    int GetLastPing(const SystemAddress& address) const override;
    int GetAveragePing(const SystemAddress& address) const override;
    bool Ping(const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections,
              unsigned connectionSocketIndex) override;
    bool SendUnconnectedDatagram(const SystemAddress& target, const unsigned char* data, unsigned length) override;
    SystemAddress GetInternalID(const SystemAddress& systemAddress, int index) const override;
    SystemAddress GetExternalID(const SystemAddress& target) const override;
    PeerGUID GetGuidFromSystemAddress(const SystemAddress& systemAddress) const override;
    SystemAddress GetSystemAddressFromGuid(const PeerGUID& guid) const override;
    TimeMs GetTime() const override;
    void AttachPlugin(PluginInterface* plugin) override;
    void DetachPlugin(PluginInterface* plugin) override;

    // The kit's protocol version; peers of another version are refused.
    static constexpr uint8_t kProtocolVersion = 1;
    static constexpr TimeMs kDefaultLinkTimeout = 10000;
    static constexpr TimeMs kPingInterval = 2000;
    // An incoming link that does not finish the handshake in this time is dropped.
    static constexpr TimeMs kHandshakeTimeout = 10000;
    // Tampered datagrams reported per link and second, at most: a flood cannot fill the queue.
    static constexpr unsigned kTamperReportsPerSecond = 5;

private:
    enum class LinkState
    {
        Connecting,      // outgoing, transport link not up yet
        AwaitingAccept,  // outgoing, hello sent
        AwaitingHello,   // incoming, transport link up
        AwaitingReady,   // incoming, accept sent
        Connected,
    };
    struct Link
    {
        LinkId id = 0;
        SystemAddress address;
        PeerGUID guid;
        LinkState state = LinkState::Connecting;
        bool incoming = false;
        std::string password;
        // The remote clock minus ours.
        int64_t clockOffset = 0;
        SystemAddress externalAddress;
        std::deque<int> pings;
        TimeMs lastPingSent = 0;
        TimeMs stateSince = 0;
        // Tampered datagrams reported in the current second, and when that second began.
        unsigned tamperReports = 0;
        TimeMs tamperSecond = 0;
    };

    // TransportSink.
    void OnLinkUp(LinkId link, const SystemAddress& remote, bool incoming) override;
    void OnLinkDown(LinkId link, bool notified) override;
    void OnLinkData(LinkId link, const unsigned char* data, size_t length) override;
    void OnRawDatagram(const SystemAddress& from, const unsigned char* data, size_t length) override;
    void OnLinkTampered(LinkId link) override;
    void OnLinkInsecure(LinkId link) override;
    void OnTick() override;

    Packet* ReceiveNext(bool runRPCs);
    void QueuePacket(const SystemAddress& from, const PeerGUID& guid, const unsigned char* data, size_t length);
    void QueueEvent(const Link& link, uint8_t messageID);
    void HandleHello(Link& link, BitStream& frame);
    void HandleAccept(Link& link, BitStream& frame);
    void HandleReady(Link& link, BitStream& frame);
    void HandlePing(Link& link, BitStream& frame);
    void HandlePong(Link& link, BitStream& frame);
    void HandleData(Link& link, const unsigned char* data, size_t length);
    void Refuse(Link& link, uint8_t messageID);
    void SendFrame(const Link& link, const BitStream& frame);
    void RecordPing(Link& link, TimeMs sentAt, TimeMs remoteTime);
    // A few lines a second per address at most, and a line of how many were left out past the cap
    // of all senders (written here and at each tick).
    void LogUnknownDatagram(const SystemAddress& from, size_t length);
    void LogLeftOutDatagrams(double now);
    bool SendToLinks(const unsigned char* data, size_t length, PacketReliability reliability,
                     const SystemAddress& target, bool broadcast);
    void WriteRPCPacket(BitStream* out, const char* uniqueID, const BitStream* parameters,
                        const TimeMs* includedTimestamp) const;
    Link* FindLink(const SystemAddress& address);
    const Link* FindLink(const SystemAddress& address) const;
    const Link* FindConnected(const SystemAddress& address) const;

    std::unique_ptr<Transport> m_Transport;
    const PeerGUID m_Guid;
    mutable std::recursive_mutex m_Mutex;
    bool m_Active = false;
    unsigned short m_MaxConnections = 0;
    unsigned short m_MaxIncoming = 0;
    std::string m_IncomingPassword;
    bool m_OccasionalPing = false;
    std::map<LinkId, Link> m_Links;
    std::deque<Packet*> m_Queue;
    std::map<std::string, RPCHandler> m_RPCs;
    std::vector<PluginInterface*> m_Plugins;
    std::string m_RPCError;
    RefusalLog m_UnknownDatagrams;
    // Buffers kept from call to call, so that sending and running calls takes no allocation.
    std::vector<unsigned char> m_SpareFrame;
    BitStream m_SpareRPCFrame;
    BitStream m_SpareRPCPacket;
    std::string m_SpareRPCName;
    std::vector<unsigned char> m_SpareRPCInput;
    std::vector<PluginInterface*> m_SparePlugins;
    // Given-back packets for reuse; taken by the service thread, given back on the caller's.
    std::mutex m_PacketPoolMutex;
    std::vector<Packet*> m_PacketPool;
};

}  // namespace NetKit
