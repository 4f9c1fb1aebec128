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
//   "KvNs"  8-bit version, 32-byte public key, 8-byte cookie (bytes 37-44; zero bytes while the
//                                           sender has none)
//                                           the connecting system's ephemeral key
//   "KvNc"  8-bit version, 8-byte cookie    the secure system to the sender of a key without a
//                                           valid cookie: send it again with this cookie
//   "KvNS"  8-bit version, the first 8 bytes of the connecting system's key, 32-byte public key
//                                           the secure system's ephemeral key for that key
// Each is padded with zero bytes to 45 bytes.
// A system that requires security answers every plain datagram from a system it did not connect
// to with "KvNk" and drops it, so that no one talks to it in plain text; that holds for the
// address of a live secure link too (a client that restarted there is a new system). A system that
// hears "KvNk" from the system it is connecting to sends "KvNs", and again for each "KvNk" or
// "KvNc" until it has the answer "KvNS", which gives both sides the session keys; the connection
// then starts over through the loopback socket, sealed. From the moment a system hears "KvNk" from
// the system it is connecting to, it takes nothing in plain text from it: plain datagrams from it
// are dropped, the first of an attempt with a line. Anyone who knows the connecting system's port
// can forge one, so a dropped datagram does not end the attempt; an attempt that then times out
// fails as a security failure (UdpPeer.cpp), which is what a server that really answers in plain
// text comes to.
//
// The cookie (as in DTLS's cookie exchange and QUIC's Retry) is a keyed short hash (SipHash, of
// libsodium) of the sender's address and port and a time slot of kCookieSlot, under a key made
// when the layer serves a host; a cookie of the previous slot still counts. A key without a valid
// cookie gets only "KvNc" back: the secure system keeps nothing, makes no key and opens no socket
// for it. Only a key with a valid cookie, which its sender can have only by receiving at its
// address, makes a key pair, the exchange and the loopback socket, and then within bounds: at
// most kMaxExchangesPerSecond a second from one IP address (over any second, bursts included),
// at most kMaxPendingExchangesPerAddress exchanges waiting for their connection from one IP
// address and kMaxPendingExchanges in all. When all kMaxPendingExchanges wait, a new one takes
// the place of the oldest exchange of the network (IP addresses that share their first
// kNetworkBits bits) that holds the most, so that a few addresses of one network cannot keep the
// others out, and an attacker spread over many networks pushes out its own exchanges first while
// a newcomer's is the newest. An exchange ends kExchangeTimeout after its address's first key
// unless its connection is up by then, also when ENet has begun that connection (a connect that
// was answered but never acknowledged). A key repeated from the same address is answered with
// the same offer, with no new work and no more time; a new key from an address whose exchange
// waits replaces it, but the exchange still ends kExchangeTimeout after that address's first key. A
// completed new exchange (a key with a valid cookie) from the address of a live link replaces the
// link's session (the kit's handshake then drops the old link and refuses the new attempt as
// already connected, KitPeerLinks.cpp); nothing without a valid cookie replaces or resets an
// exchange or a link. A system that sees a client's datagrams can copy its cookie, as it can stand
// between the two (below).
//
// Sealed datagrams start with their session's tag (SecureSession.h), whose first byte has the
// two highest bits set, which no plain datagram of these hosts has. A datagram from the address of
// a session that carries the session's tag and fails to open is reported as tampering (once the
// session has its link); one that carries another session's tag (of an ended session) is dropped
// in silence, and one without the mark is plain.
// No answer is longer than the datagram it answers. The keys are not signed: the exchange keeps
// out listeners and forgers of datagrams, not a system that places itself between the two during
// the exchange.

#include <enet/enet.h>

#include <functional>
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
    // A key exchange whose connection does not come up in this time (from the first key of its
    // address) is forgotten.
    static constexpr TimeMs kExchangeTimeout = 10000;
    // Exchanges answered that have no connection yet, at most (each holds a socket), in all and
    // from one IP address.
    static constexpr size_t kMaxPendingExchanges = 64;
    static constexpr size_t kMaxPendingExchangesPerAddress = 8;
    // IPv4 addresses that share this many leading bits count as one network when a full table of
    // waiting exchanges makes room.
    static constexpr int kNetworkBits = 24;
    // Exchanges made for one IP address in any second, at most.
    static constexpr size_t kMaxExchangesPerSecond = 16;
    // IP addresses whose exchanges of the last second are counted, at most.
    static constexpr size_t kMaxCountedAddresses = 4096;
    // The time slot of a cookie; a cookie of the slot before the current one still counts.
    static constexpr TimeMs kCookieSlot = 5000;
    static constexpr size_t kCookieBytes = 8;

    UdpSecureLayer();
    ~UdpSecureLayer();
    UdpSecureLayer(const UdpSecureLayer&) = delete;
    UdpSecureLayer& operator=(const UdpSecureLayer&) = delete;

    // Serves a host from now on; null lets it go and ends every session.
    void Attach(ENetHost* host);
    // Connections that other systems make to this one must be secure.
    void SetRequired(bool required) { m_Required = required; }
    bool IsRequired() const { return m_Required; }
    // The clock of the exchanges, their cookies and bounds (GetTimeMs unless a test sets another).
    void SetClock(std::function<TimeMs()> clock) { m_Clock = std::move(clock); }

    enum class Verdict
    {
        Plain,     // not of a secure session, nor sealed
        Opened,    // the host's received data, length and address now hold the opened datagram
        Dropped,
        Tampered,  // of a link's session, failed authentication: dropped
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
    // Whether remote, to which this system connects, asked this one for its key: plain traffic from
    // it is refused from then on.
    bool AskedForKey(const ENetAddress& remote) const;
    // Notes that plain traffic from remote (which asked for the key) was refused: true the first
    // time for its exchange, when the refusal is to be logged.
    bool NotePlainRefused(const ENetAddress& remote);
    // Forgets the exchange this system began with remote, unless a live link still uses it (a new
    // connection attempt starts afresh).
    void Forget(const ENetAddress& remote);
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
    // Ends sessions whose ENet peer is gone, and exchanges that did not come to a connection in time
    // (with the ENet peer of a connection begun but not up).
    void Sweep(TimeMs now);

    size_t SessionCount() const { return m_ByRemote.size(); }
    // The valid cookie for a sender at the given time.
    uint64_t CookieFor(const ENetAddress& from, TimeMs now) const;

private:
    struct Session
    {
        ENetAddress remote{};
        bool answered = false;  // this system answered the exchange (the server side)
        SecureSession keys;
        unsigned char clientKey[SecureSession::kPublicKeyBytes] = {};
        // The cookie the secure system gave (the connecting side).
        unsigned char cookie[kCookieBytes] = {};
        bool plainRefused = false;
        int loopback = -1;
        ENetAddress loopbackAddress{};
        LinkId link = 0;
        // The first key of the exchange (the server side), the first ask (the connecting side).
        TimeMs since = 0;
    };
    // The exchanges made for one IP address in the last second: the times of the last
    // kMaxExchangesPerSecond, oldest at next once all are used.
    struct Exchanges
    {
        TimeMs made[kMaxExchangesPerSecond] = {};
        size_t next = 0;
        size_t count = 0;
    };

    Session* Find(const ENetAddress& remote) const;
    Session& Create(const ENetAddress& remote);
    void Remove(const ENetAddress& remote);
    bool OpenLoopback(Session& session);
    void ReceiveKey(const ENetAddress& from, const unsigned char* data, Session* session);
    bool IsValidCookie(const ENetAddress& from, const unsigned char* cookie, TimeMs now) const;
    // Whether an exchange for the IP address may be made now; counts it when it may.
    bool TakeExchange(uint32_t host, TimeMs now);
    void PruneExchanges(TimeMs now);
    void SendAsk(const ENetAddress& to);
    void SendCookie(const ENetAddress& to, TimeMs now);
    void SendKey(const Session& session);
    void SendOffer(const Session& session);
    void SendDatagram(const ENetAddress& to, const unsigned char* data, size_t length);
    // The ENet peer that addresses the session's loopback socket, live or not; null when none.
    ENetPeer* PeerOf(const Session& session) const;
    bool HasLivePeer(const Session& session) const;
    // Answered, and no connection up yet.
    static bool IsPending(const Session& session) { return session.answered && session.link == 0; }
    // Ends a waiting exchange together with the connection ENet may have begun for it.
    void EndPending(const ENetAddress& remote);
    // Makes room in a full table: ends the oldest waiting exchange of the network that holds the most.
    void EvictPending();

    ENetHost* m_Host = nullptr;
    bool m_Required = false;
    int m_Epoll = -1;
    std::map<uint64_t, std::unique_ptr<Session>> m_ByRemote;
    std::map<uint64_t, Session*> m_ByLoopback;
    std::vector<ENetAddress> m_Keyed;
    std::map<uint32_t, Exchanges> m_Exchanges;
    std::function<TimeMs()> m_Clock;
    unsigned char m_CookieKey[16] = {};
    // An opened datagram, read by ENet after Receive; and a datagram being sealed.
    unsigned char m_Opened[ENET_PROTOCOL_MAXIMUM_MTU];
    unsigned char m_Sealing[ENET_PROTOCOL_MAXIMUM_MTU + SecureSession::kOverhead];
};

}  // namespace NetKit
