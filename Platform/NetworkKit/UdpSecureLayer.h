#pragma once
// The secure connections of the UDP transport. ENet runs every link; for a secure one this layer
// sits between ENet and the socket, so that all of ENet's datagrams on it (connection set-up, data,
// acknowledgements, pings, disconnection) travel sealed whole (SecureSession.h), and a datagram
// that does not open is dropped before ENet sees, acknowledges or answers it: the sender's
// reliable channel resends it.
//
// ENet addresses the peer of a secure link by the address of a loopback socket of the link's own.
// What ENet sends there the layer reads (Drain), seals and sends from the host's socket to the
// remote system; what the remote system sends reaches the layer through the host's intercept
// (Receive) and, once opened, ENet takes it as coming from the loopback address.
//
// Key exchange, in datagrams outside any link like the kit's pings ("KvN" never starts an ENet
// datagram of these hosts, which never compress):
//   "KvNk"  8-bit version                   a secure system to the sender of a plain datagram:
//                                           send your key
//   "KvNs"  8-bit version, 32-byte public key
//                                           the connecting system's ephemeral key
//   "KvNS"  8-bit version, the first 8 bytes of the connecting system's key, 32-byte public key
//                                           the secure system's ephemeral key for that key
// Each is padded with zero bytes to 45 bytes.
// A system that requires security answers every plain datagram from a system it did not connect
// to with "KvNk" and drops it, so that no one talks to it in plain text. A system that hears "KvNk"
// from the system it is connecting to sends "KvNs"; the answer "KvNS" gives both sides the session
// keys, and the connection starts over through the loopback socket, sealed. No answer is longer
// than the datagram it answers. The keys are not signed: the exchange keeps out listeners and
// forgers of datagrams, not a system that places itself between the two during the exchange.

#include <enet/enet.h>

#include <map>
#include <memory>
#include <vector>

#include "Platform/NetworkKit/SecureSession.h"
#include "Platform/NetworkKit/Transport.h"

namespace NetKit
{

class UdpSecureLayer
{
public:
    static constexpr uint8_t kVersion = 1;
    // The size of every key-exchange datagram.
    static constexpr size_t kExchangeBytes = 45;
    // A key exchange whose connection does not come up in this time is forgotten.
    static constexpr TimeMs kExchangeTimeout = 10000;
    // Exchanges answered that have no connection yet, at most (each holds a socket).
    static constexpr size_t kMaxPendingExchanges = 64;

    UdpSecureLayer();
    ~UdpSecureLayer();
    UdpSecureLayer(const UdpSecureLayer&) = delete;
    UdpSecureLayer& operator=(const UdpSecureLayer&) = delete;

    // Serves a host from now on; null lets it go and ends every session.
    void Attach(ENetHost* host);
    // Connections that other systems make to this one must be secure.
    void SetRequired(bool required) { m_Required = required; }
    bool IsRequired() const { return m_Required; }

    enum class Verdict
    {
        Plain,     // not of a secure session
        Opened,    // the host's received data, length and address now hold the opened datagram
        Dropped,
        Tampered,  // failed authentication on a link: dropped
    };
    // A datagram the host received that is not one of the kit's raw ones. A tampered datagram's
    // link goes to *link.
    Verdict Receive(ENetHost* host, LinkId* link);
    // Refuses a plain datagram of length bytes (with security required, from a system this one did
    // not connect to, which decides for such a connection): asks the sender for its key instead.
    void RefusePlain(const ENetAddress& from, size_t length);
    // Key-exchange datagrams; false when the datagram is none. connecting: this system is connecting
    // to the sender and has no link up to it yet.
    bool ReceiveExchange(const ENetAddress& from, const unsigned char* data, size_t length, bool connecting);
    // The remote systems whose exchange this system began and that got their keys since the last
    // call: their connection must start over through LoopbackOf.
    std::vector<ENetAddress> TakeKeyed();
    bool LoopbackOf(const ENetAddress& remote, ENetAddress* loopback) const;
    // The remote system whose link ENet addresses by loopback; false for any other address.
    bool RemoteOf(const ENetAddress& loopback, ENetAddress* remote) const;
    // The link whose ENet peer connected at loopback.
    void SetLink(const ENetAddress& loopback, LinkId link);
    // Seals and sends on what ENet sent to the loopback sockets.
    void Drain();
    // Ends sessions whose ENet peer is gone, and exchanges that did not come to a connection in time.
    void Sweep(TimeMs now);

    size_t SessionCount() const { return m_ByRemote.size(); }

private:
    struct Session
    {
        ENetAddress remote{};
        bool answered = false;  // this system answered the exchange (the server side)
        SecureSession keys;
        unsigned char clientKey[SecureSession::kPublicKeyBytes] = {};
        int loopback = -1;
        ENetAddress loopbackAddress{};
        LinkId link = 0;
        TimeMs since = 0;
    };

    Session* Find(const ENetAddress& remote) const;
    Session& Create(const ENetAddress& remote);
    void Remove(const ENetAddress& remote);
    bool OpenLoopback(Session& session);
    void SendAsk(const ENetAddress& to);
    void SendKey(const Session& session);
    void SendOffer(const Session& session);
    void SendDatagram(const ENetAddress& to, const unsigned char* data, size_t length);
    bool HasLivePeer(const Session& session) const;

    ENetHost* m_Host = nullptr;
    bool m_Required = false;
    int m_Epoll = -1;
    std::map<uint64_t, std::unique_ptr<Session>> m_ByRemote;
    std::map<uint64_t, Session*> m_ByLoopback;
    std::vector<ENetAddress> m_Keyed;
    // An opened datagram, read by ENet after Receive; and a datagram being sealed.
    unsigned char m_Opened[ENET_PROTOCOL_MAXIMUM_MTU];
    unsigned char m_Sealing[ENET_PROTOCOL_MAXIMUM_MTU + SecureSession::kOverhead];
};

}  // namespace NetKit
