#pragma once
// The peer: one endpoint that connects to other peers, accepts connections, sends and receives
// packets and remote procedure calls. Two implementations: over UDP (PeerFactory.h) and in memory
// under a fake clock (MemoryNetwork.h); both behave the same towards their caller.
//
// Threads: a real peer runs one service thread of its own that moves datagrams; everything the
// caller sees (packets, RPC handlers, plug-in calls) happens on the caller's thread inside Receive,
// ReceiveIgnoreRPC and HandleRPCPacket. Apart from the receive queue, a peer is used from one
// thread.
//
// Connections. Connect opens a transport connection and then runs the kit's handshake: the client
// sends its GUID, the kit protocol version and the password bytes; the server answers with its
// GUID, the client's address as the server sees it and its clock, or refuses with one of the IDs
// ID_NO_FREE_INCOMING_CONNECTIONS, ID_INVALID_PASSWORD, ID_ALREADY_CONNECTED (a connection from
// that address still stands; it is dropped) or ID_CONNECTION_ATTEMPT_FAILED (another protocol
// version). An accepted client gets ID_CONNECTION_REQUEST_ACCEPTED, the server
// ID_NEW_INCOMING_CONNECTION. A refusal reaches the client as a packet with the refusal's ID.
//
// Time stamps. A packet that starts with ID_TIMESTAMP and holds at least 9 bytes has its 64-bit
// time rewritten from the sender's clock into the receiver's on arrival; the offset between the
// clocks is measured by the handshake and by the peers' occasional pings.
//
// RPC packet layout (the bytes sent by RPC and run by HandleRPCPacket):
//   [ID_TIMESTAMP, 64-bit time]   only when a time stamp is given
//   ID_RPC                        8 bits
//   name form                     1 bit, always 1: the name follows
//   name                          StringCompressor text, limit 256
//   reply flag                    1 bit, always 0
//   parameter bit count           compressed unsigned 32-bit integer
//   network object flag           1 bit, always 0
//   parameters                    that many bits, copied bit for bit from the caller's stream
// A relayed RPC puts the relay ID (8 bits) and, after ID_PROXY_SERVER_MESSAGE only, the target's
// system address (48 bits) in front of the packet above and sends the whole to the proxy.

#include <cstdint>
#include <functional>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

class PeerInterface;

enum PluginReceiveResult
{
    // The plug-in consumed the packet; it is given back at once.
    RR_STOP_PROCESSING_AND_DEALLOCATE = 0,
    // The packet goes on to the next plug-in and to the caller.
    RR_CONTINUE_PROCESSING = 1,
    // The plug-in keeps the packet and gives it back itself.
    RR_STOP_PROCESSING = 2,
};

// Sees a peer's traffic; called on the caller's thread from Receive and ReceiveIgnoreRPC.
class PluginInterface
{
public:
    virtual ~PluginInterface() = default;
    virtual void OnAttach(PeerInterface* peer) {}
    virtual void OnDetach(PeerInterface* peer) {}
    // Once per receive call, before any packet.
    virtual void Update(PeerInterface* peer) {}
    virtual PluginReceiveResult OnReceive(PeerInterface* peer, Packet* packet) { return RR_CONTINUE_PROCESSING; }
    virtual void OnNewConnection(PeerInterface* peer, const SystemAddress& address, const PeerGUID& guid, bool isIncoming) {}
    virtual void OnClosedConnection(PeerInterface* peer, const SystemAddress& address, const PeerGUID& guid) {}
    virtual void OnShutdown(PeerInterface* peer) {}
};

using RPCHandler = std::function<void(RPCParameters* parameters)>;

class PeerInterface
{
public:
    virtual ~PeerInterface() = default;

    // Opens the sockets and starts the service thread. maxConnections bounds incoming and outgoing
    // connections together; threadSleepTimer is the service thread's pause in milliseconds.
    // False when the socket cannot be opened (the port is taken) or the peer is active already.
    virtual bool Startup(unsigned short maxConnections, int threadSleepTimer, const SocketDescriptor* socketDescriptors,
                         unsigned socketDescriptorCount, int threadPriority = -99999) = 0;
    // Closes every connection (with a notification when blockDuration is above 0, waiting at most
    // that long for it to leave) and stops. Undelivered packets are dropped. The peer can start
    // again.
    virtual void Shutdown(unsigned blockDuration, unsigned char orderingChannel = 0,
                          PacketPriority disconnectionNotificationPriority = LOW_PRIORITY) = 0;
    virtual bool IsActive() const = 0;

    // Queues a connection request to host (name or dotted text) and port. False when it was not
    // queued (not active, unresolvable host, no free connection slot, an attempt to that address
    // already running). The outcome arrives as a packet. The attempts times the time between them
    // bound the wait for an answer; timeoutTime (0: default 10000 ms) is the silence after which an
    // established connection counts as lost.
    virtual bool Connect(const char* host, unsigned short remotePort, const char* passwordData, int passwordDataLength,
                         unsigned connectionSocketIndex = 0, unsigned sendConnectionAttemptCount = 12,
                         unsigned timeBetweenSendConnectionAttemptsMS = 500, TimeMs timeoutTime = 0) = 0;
    // Ends a connection (or an attempt). With a notification the remote system gets
    // ID_DISCONNECTION_NOTIFICATION, without it it finds the connection lost later.
    virtual void CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification,
                                 unsigned char orderingChannel = 0,
                                 PacketPriority disconnectionNotificationPriority = LOW_PRIORITY) = 0;
    // True for an established connection; attempts and closing connections only when asked.
    virtual bool IsConnected(const SystemAddress& address, bool includeInProgress = false,
                             bool flagForDisconnect = false) = 0;
    // The established connections: fills at most *numberOfSystems addresses (remoteSystems may be
    // null to count) and sets *numberOfSystems to the count written (or the total when null).
    virtual bool GetConnectionList(SystemAddress* remoteSystems, unsigned short* numberOfSystems) const = 0;
    virtual unsigned short NumberOfConnections() const = 0;
    virtual unsigned short GetMaximumNumberOfPeers() const = 0;

    // Sends to one connected system, or with broadcast to every connected system but target
    // (UNASSIGNED_SYSTEM_ADDRESS: all). False when nothing was queued (empty data, not connected).
    virtual bool Send(const BitStream* bitStream, PacketPriority priority, PacketReliability reliability,
                      char orderingChannel, const SystemAddress& target, bool broadcast) = 0;
    virtual bool Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                      char orderingChannel, const SystemAddress& target, bool broadcast) = 0;

    // Remote procedure calls. The engine passes no network object and no reply stream.
    virtual void RegisterAsRemoteProcedureCall(const char* uniqueID, RPCHandler handler) = 0;
    virtual void UnregisterAsRemoteProcedureCall(const char* uniqueID) = 0;
    // Sends an RPC packet (layout above) of the parameters' written bits; with includedTimestamp
    // the packet carries that time.
    virtual bool RPC(const char* uniqueID, const BitStream* parameters, PacketPriority priority,
                     PacketReliability reliability, char orderingChannel, const SystemAddress& target, bool broadcast,
                     const TimeMs* includedTimestamp, NetworkID networkID, BitStream* replyFromTarget) = 0;
    // The same RPC packet behind the relay ID and, for ID_PROXY_SERVER_MESSAGE, the relay target's
    // address; sent to proxy.
    virtual bool RelayedRPC(unsigned char relayMessageID, const SystemAddress& relayTarget, const char* uniqueID,
                            const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
                            char orderingChannel, const SystemAddress& proxy, const TimeMs* includedTimestamp) = 0;
    // Runs the RPC packet data (starting at its time stamp prefix or its ID_RPC) with sender as the
    // caller. Null when the handler ran, else an error text (valid until the next call).
    virtual const char* HandleRPCPacket(const char* data, int length, const SystemAddress& sender) = 0;

    // The next packet, or null. Receive runs RPC packets itself (handing out the others);
    // ReceiveIgnoreRPC hands RPC packets out too. Every packet goes back through DeallocatePacket.
    virtual Packet* Receive() = 0;
    virtual Packet* ReceiveIgnoreRPC() = 0;
    virtual void DeallocatePacket(Packet* packet) = 0;
    // For plug-ins: a packet of length bytes, and putting one into the receive queue.
    virtual Packet* AllocatePacket(unsigned length) = 0;
    virtual void PushBackPacket(Packet* packet, bool pushAtHead) = 0;

    // Incoming connections beyond this count are refused with ID_NO_FREE_INCOMING_CONNECTIONS.
    virtual void SetMaximumIncomingConnections(unsigned short numberAllowed) = 0;
    virtual unsigned short GetMaximumIncomingConnections() const = 0;
    // At most 255 bytes are kept; clients must send the same bytes. A null or empty password lets
    // everyone in.
    virtual void SetIncomingPassword(const char* passwordData, int passwordDataLength) = 0;
    // Copies the stored password into passwordData (room for *passwordDataLength bytes) and sets
    // *passwordDataLength to the bytes copied.
    virtual void GetIncomingPassword(char* passwordData, int* passwordDataLength) = 0;
    // Security layer switch; callers pass no keys: each connection gets fresh keys of its own. With
    // it on, every connection another system makes to this one is secure: negotiated before the
    // connection comes up, every datagram encrypted and authenticated, and no plain-text datagram
    // let in. A connection this peer makes is secure when the remote system has security on. A
    // datagram of a secure connection that fails authentication is dropped (a reliable one is sent
    // again) and reported as an ID_MODIFIED_PACKET packet from the connected system. The in-memory
    // network, whose links never leave the process, ignores the switch.
    virtual void InitializeSecurity(const char* publicKeyE, const char* publicKeyN, const char* privateKeyP,
                                    const char* privateKeyQ) = 0;
    virtual void DisableSecurity() = 0;

    // Pings on idle connections keep ping times and clock offsets fresh.
    virtual void SetOccasionalPing(bool doPing) = 0;
    // Round trip in milliseconds of the last ping to a connected system; -1 when there is none.
    virtual int GetLastPing(const SystemAddress& address) const = 0;
    virtual int GetAveragePing(const SystemAddress& address) const = 0;
    // Sends an unconnected ping datagram; a peer that is active answers, and the answer arrives as
    // ID_PONG from that address. False when not active or the host cannot be resolved.
    virtual bool Ping(const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections,
                      unsigned connectionSocketIndex = 0) = 0;

    // For plug-ins: a datagram outside any connection, from this peer's socket. Datagrams of the kit
    // start with "KvN"; those the peer does not answer itself reach the plug-ins as
    // ID_UNCONNECTED_DATAGRAM packets. False when not active.
    virtual bool SendUnconnectedDatagram(const SystemAddress& target, const unsigned char* data, unsigned length) = 0;

    // With UNASSIGNED_SYSTEM_ADDRESS: this peer's local address and port (index: which socket);
    // UNASSIGNED_SYSTEM_ADDRESS when not active.
    virtual SystemAddress GetInternalID(const SystemAddress& systemAddress = UNASSIGNED_SYSTEM_ADDRESS,
                                        int index = 0) const = 0;
    // This peer's address as target sees it (UNASSIGNED_SYSTEM_ADDRESS when not connected to it).
    virtual SystemAddress GetExternalID(const SystemAddress& target) const = 0;
    // UNASSIGNED_SYSTEM_ADDRESS: this peer's GUID; else the connected system's (UNASSIGNED_PEER_GUID
    // when there is none).
    virtual PeerGUID GetGuidFromSystemAddress(const SystemAddress& systemAddress) const = 0;
    virtual SystemAddress GetSystemAddressFromGuid(const PeerGUID& guid) const = 0;
    // This peer's clock.
    virtual TimeMs GetTime() const = 0;

    virtual void AttachPlugin(PluginInterface* plugin) = 0;
    virtual void DetachPlugin(PluginInterface* plugin) = 0;
};

}  // namespace NetKit
