/*
 * Gives each remote address its own encrypted session beneath ENet. The sides swap small
 * fixed-size datagrams: an ask, a key, a cookie, the key again with that cookie, then an offer,
 * after which both hold session keys. Every keyed session has a loopback socket that stands in for
 * the remote: Receive opens a sealed datagram and rewrites its source to that loopback address,
 * while Drain reads what ENet sent there, seals it and sends it from the host's socket. m_ByRemote
 * owns the sessions and m_ByLoopback points at the same objects, so both must change together.
 * Attach has to supply a host before loopback sockets open or datagrams leave.
 */
#include "Platform/NetworkKit/UdpSecureLayer.h"

#include <netinet/in.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Platform/NetworkKit/KitPeerFrames.h"

namespace NetKit
{

namespace
{

// The four kinds share their first three bytes and differ in the fourth, where case counts: 's' is
// a key and 'S' an offer. ReceiveExchange relies on this by comparing three bytes and then
// switching on data[3].
const unsigned char kAsk[4] = {'K', 'v', 'N', 'k'};
const unsigned char kKey[4] = {'K', 'v', 'N', 's'};
const unsigned char kCookie[4] = {'K', 'v', 'N', 'c'};
const unsigned char kOffer[4] = {'K', 'v', 'N', 'S'};
// How much of the client's key an offer repeats, so that the client can tell which of its keys is
// being answered.
const size_t kEchoBytes = 8;
// Where the cookie lies in a client key.
const size_t kKeyCookieOffset = 5 + SecureSession::kPublicKeyBytes;
// A key fills the exchange datagram exactly: 4 bytes of kind, 1 of version, the public key, then
// the cookie. The other kinds are padded or laid out to the same length.
static_assert(kKeyCookieOffset + UdpSecureLayer::kCookieBytes == UdpSecureLayer::kExchangeBytes);
// CookieFor lets crypto_shorthash write straight into a uint64_t that is then copied whole, so the
// sizes must agree.
static_assert(UdpSecureLayer::kCookieBytes == crypto_shorthash_BYTES);
// Exchanges are counted over this time.
const TimeMs kExchangeSecond = 1000;
// Room a loopback socket keeps for what ENet sends it between two drains.
const int kLoopbackReceiveBuffer = 1 << 20;

// Packs the address above the 16 port bits, so distinct endpoints never share a key. Host
// 0x0100007F with port 7000 (0x1B58) gives 0x0100007F1B58.
uint64_t Key(const ENetAddress& address)
{
    return (uint64_t(address.host) << 16) | address.port;
}

bool SameAddress(const ENetAddress& a, const ENetAddress& b)
{
    return a.host == b.host && a.port == b.port;
}

// The network of an IP address (held in network byte order).
uint32_t NetworkOf(uint32_t host)
{
    return ntohl(host) >> (32 - UdpSecureLayer::kNetworkBits);
}

}  // namespace

UdpSecureLayer::UdpSecureLayer() : m_Clock(GetTimeMs) {}

UdpSecureLayer::~UdpSecureLayer()
{
    // Closes the loopback sockets and the epoll descriptor. The previous ENet host is not touched.
    Attach(nullptr);
}

// Starts over for another host, or just shuts down when given null. Sessions, waiting results and
// rate counts of the old host are all dropped, since their loopback sockets are connected to its
// socket.
void UdpSecureLayer::Attach(ENetHost* host)
{
    while (!m_ByRemote.empty())
        Remove(m_ByRemote.begin()->second->remote);
    m_Keyed.clear();
    m_Exchanges.clear();
    if (m_Epoll >= 0)
        close(m_Epoll);
    m_Epoll = -1;
    m_Host = host;
    if (host == nullptr)
        return;
    m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    // A new key for the cookies of this host (a zero key when libsodium cannot start, when no key
    // pair can be made either).
    static_assert(sizeof(m_CookieKey) == crypto_shorthash_KEYBYTES);
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. The new key also makes cookies given out before this call invalid.
    if (sodium_init() >= 0)
        crypto_shorthash_keygen(m_CookieKey);
    // Sealed datagrams stay within the size of ENet's own.
    host->mtu = ENET_HOST_DEFAULT_MTU - SecureSession::kOverhead;
}

// The pointer is borrowed and lasts until Remove or Create is called for that address.
UdpSecureLayer::Session* UdpSecureLayer::Find(const ENetAddress& remote) const
{
    auto found = m_ByRemote.find(Key(remote));
    return found != m_ByRemote.end() ? found->second.get() : nullptr;
}

// Replaces whatever session the address had, closing its loopback socket unless the caller took it
// out first, as ReceiveKey does. The address is read again after the removal, so it must not be a
// reference into the session being replaced.
UdpSecureLayer::Session& UdpSecureLayer::Create(const ENetAddress& remote)
{
    Remove(remote);
    std::unique_ptr<Session>& session = m_ByRemote[Key(remote)];
    session = std::make_unique<Session>();
    session->remote = remote;
    session->since = m_Clock();
    return *session;
}

// Callers may pass the session's own remote field: it is read only for the lookup, before the
// erase frees it.
void UdpSecureLayer::Remove(const ENetAddress& remote)
{
    auto found = m_ByRemote.find(Key(remote));
    if (found == m_ByRemote.end())
        return;
    Session& session = *found->second;
    if (session.loopback >= 0)
    {
        // m_ByLoopback holds a plain pointer, so its entry has to go before the session does.
        // Closing the socket also takes it out of the epoll set.
        m_ByLoopback.erase(Key(session.loopbackAddress));
        close(session.loopback);
    }
    m_ByRemote.erase(found);
}

// Does nothing when the session already has a socket, which is how one carried over by ReceiveKey
// stays in use. On failure the session is left without one.
bool UdpSecureLayer::OpenLoopback(Session& session)
{
    if (session.loopback >= 0)
        return true;
    if (m_Host == nullptr || m_Epoll < 0)
        return false;
    ENetAddress hostAddress;
    if (enet_socket_get_address(m_Host->socket, &hostAddress) != 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kLoopbackReceiveBuffer, sizeof(kLoopbackReceiveBuffer));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected to the host's socket, the loopback socket takes datagrams from nowhere else.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // A host bound to every interface has no single address to connect to, so it is reached over
    // 127.0.0.1.
    peer.sin_addr.s_addr = hostAddress.host != ENET_HOST_ANY ? hostAddress.host : htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(hostAddress.port);
    socklen_t length = sizeof(own);
    epoll_event event{};
    event.events = EPOLLIN;
    // bind with port 0 lets the kernel choose a port, and getsockname then writes the choice back
    // into own, so it must come last.
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
    {
        close(fd);
        return false;
    }
    session.loopback = fd;
    session.loopbackAddress.host = own.sin_addr.s_addr;
    // ENet keeps the host in network byte order but the port in host order, so only the port is
    // converted.
    session.loopbackAddress.port = ntohs(own.sin_port);
    // The event carries the address key instead of a pointer. Drain looks it up, so the
    // registration stays good when another Session object takes over the socket.
    event.data.u64 = Key(session.loopbackAddress);
    if (epoll_ctl(m_Epoll, EPOLL_CTL_ADD, fd, &event) != 0)
    {
        close(fd);
        // Without this reset, Remove would close the same descriptor number a second time.
        session.loopback = -1;
        return false;
    }
    m_ByLoopback[Key(session.loopbackAddress)] = &session;
    return true;
}

// Sorts the datagram ENet has just read. On Opened, the host's data pointer refers to m_Opened,
// which the next opened datagram overwrites, and the source becomes the loopback address under
// which ENet knows the peer. link is written only for Tampered.
UdpSecureLayer::Verdict UdpSecureLayer::Receive(ENetHost* host, LinkId* link)
{
    Session* session = Find(host->receivedAddress);
    if (session != nullptr && session->keys.IsOfSession(host->receivedData, host->receivedDataLength))
    {
        size_t length = 0;
        switch (session->keys.Open(host->receivedData, host->receivedDataLength, m_Opened, &length))
        {
        case SecureSession::OpenResult::Opened:
            host->receivedData = m_Opened;
            host->receivedDataLength = length;
            host->receivedAddress = session->loopbackAddress;
            return Verdict::Opened;
        case SecureSession::OpenResult::Replayed:
            return Verdict::Dropped;
        case SecureSession::OpenResult::Forged:
            // A forgery is reported only when there is a link to report it against; during an
            // exchange it is merely dropped.
            if (session->link != 0 && HasLivePeer(*session))
            {
                *link = session->link;
                return Verdict::Tampered;
            }
            return Verdict::Dropped;
        }
    }
    // Sealed, but of no session this system has with the sender (one that ended or was replaced):
    // neither plain nor tampering.
    if ((session != nullptr || m_Required) &&
        SecureSession::LooksSealed(host->receivedData, host->receivedDataLength))
        return Verdict::Dropped;
    // Exchange datagrams end up here too, for ReceiveExchange to recognise. With no session and
    // m_Required unset, even data that looks sealed counts as plain.
    return Verdict::Plain;
}

void UdpSecureLayer::RefusePlain(const ENetAddress& from, size_t length)
{
    // An ask is kExchangeBytes long, so the answer is never larger than the datagram that caused
    // it, which matters when the source address is forged.
    if (length >= kExchangeBytes)
        SendAsk(from);
}

// Returns true when the datagram belonged to the exchange and needs no further handling, even if
// it was ignored. Asks, cookies and offers are acted on only while connecting; keys go to
// ReceiveKey regardless.
bool UdpSecureLayer::ReceiveExchange(const ENetAddress& from, const unsigned char* data, size_t length,
                                     bool connecting)
{
    if (length < 4 || std::memcmp(data, kAsk, 3) != 0)
        return false;
    const unsigned char kind = data[3];
    if (kind != kAsk[3] && kind != kKey[3] && kind != kCookie[3] && kind != kOffer[3])
        return false;
    // The right kind with a wrong length or version is swallowed, so it does not reach ENet as
    // game data.
    if (length != kExchangeBytes || data[4] != kVersion)
        return true;
    Session* session = Find(from);
    // A session that had a link but lost its ENet peer is finished. Removing it here lets a new
    // exchange begin without waiting for Sweep.
    if (session != nullptr && session->link != 0 && !HasLivePeer(*session))
    {
        Remove(from);
        session = nullptr;
    }
    if (kind == kAsk[3])
    {
        // An ask is ignored once keys exist, so a late or forged one cannot restart a running
        // session.
        if (!connecting || (session != nullptr && (session->answered || session->keys.IsKeyed())))
            return true;
        if (session == nullptr)
        {
            session = &Create(from);
            if (!session->keys.GenerateKeys())
            {
                Remove(from);
                return true;
            }
        }
        // Again for every ask: the key may have been lost.
        SendKey(*session);
        return true;
    }
    if (kind == kCookie[3])
    {
        // Only for a key this system sent and that has no answer yet.
        if (!connecting || session == nullptr || session->answered || session->keys.IsKeyed())
            return true;
        // Stored in the session so that a resend caused by a later ask carries the cookie as well.
        std::memcpy(session->cookie, data + 5, kCookieBytes);
        SendKey(*session);
        return true;
    }
    if (kind == kKey[3])
    {
        ReceiveKey(from, data, session);
        return true;
    }
    // The offer: only for the key this system sent.
    if (!connecting || session == nullptr || session->answered || session->keys.IsKeyed() ||
        std::memcmp(data + 5, session->keys.PublicKey(), kEchoBytes) != 0)
        return true;
    // The server's public key follows the echoed bytes. A failure at either step removes the
    // session, so a later ask starts with a new key pair.
    if (!session->keys.DeriveAsClient(data + 5 + kEchoBytes) || !OpenLoopback(*session))
    {
        Remove(from);
        return true;
    }
    m_Keyed.push_back(from);
    return true;
}

// Answers a client's key. The checks run from cheap to costly: the cookie, which needs no stored
// state, then repeats, then the limits, and only then key generation.
void UdpSecureLayer::ReceiveKey(const ENetAddress& from, const unsigned char* data, Session* session)
{
    if (!m_Required)
        return;
    const TimeMs now = m_Clock();
    // Nothing is kept for a key whose sender has not shown that it receives at its address.
    if (!IsValidCookie(from, data + kKeyCookieOffset, now))
    {
        SendCookie(from, now);
        return;
    }
    const unsigned char* clientKey = data + 5;
    // A pending exchange that is replaced gives its own place to the new one, so the limits on
    // pending exchanges need not be counted again.
    const bool replacesPending = session != nullptr && IsPending(*session);
    if (session != nullptr)
    {
        // This system connects to the sender itself.
        if (!session->answered)
            return;
        // The same key again: the offer may have been lost.
        if (std::memcmp(session->clientKey, clientKey, sizeof(session->clientKey)) == 0)
        {
            SendOffer(*session);
            return;
        }
    }
    bool full = false;
    if (!replacesPending)
    {
        size_t pending = 0, pendingFromHost = 0;
        for (const auto& [key, other] : m_ByRemote)
        {
            if (!IsPending(*other))
                continue;
            ++pending;
            pendingFromHost += other->remote.host == from.host ? 1 : 0;
        }
        // Too many from one address refuses the newcomer, while a full table makes room by
        // evicting another exchange.
        if (pendingFromHost >= kMaxPendingExchangesPerAddress)
            return;
        full = pending >= kMaxPendingExchanges;
    }
    // Taken before the eviction, so an address over its rate cannot push out anyone else's
    // exchange.
    if (!TakeExchange(from.host, now))
        return;
    if (full)
        EvictPending();
    // A new exchange: a new key from an address whose exchange waits keeps that exchange's time
    // and loopback socket; one from the address of a live link replaces the link's session.
    TimeMs since = now;
    int loopback = -1;
    ENetAddress loopbackAddress{};
    if (replacesPending)
    {
        // Keeping the first time means that sending new keys over and over cannot put off the
        // timeout.
        since = session->since;
        // The swap leaves -1 in the old session, so the Remove inside Create does not close the
        // socket. That Remove then skips the m_ByLoopback entry too, which is why it is erased by
        // hand below.
        std::swap(loopback, session->loopback);
        loopbackAddress = session->loopbackAddress;
        m_ByLoopback.erase(Key(loopbackAddress));
    }
    // Create frees the old object, so session must not be used from here on.
    Session& fresh = Create(from);
    fresh.answered = true;
    fresh.since = since;
    std::memcpy(fresh.clientKey, clientKey, sizeof(fresh.clientKey));
    if (loopback >= 0)
    {
        fresh.loopback = loopback;
        fresh.loopbackAddress = loopbackAddress;
        m_ByLoopback[Key(loopbackAddress)] = &fresh;
    }
    // A carried-over socket makes OpenLoopback return at once. If any step fails, Remove closes
    // that socket along with the session.
    if (!fresh.keys.GenerateKeys() || !fresh.keys.DeriveAsServer(clientKey) || !OpenLoopback(fresh))
    {
        Remove(from);
        return;
    }
    SendOffer(fresh);
}

// A keyed hash of address, port and time slot, so a cookie can be checked later without
// remembering it. The port goes in high byte first: 7000 becomes 0x1B, 0x58.
uint64_t UdpSecureLayer::CookieFor(const ENetAddress& from, TimeMs now) const
{
    unsigned char input[4 + 2 + 8];
    std::memcpy(input, &from.host, 4);
    input[4] = uint8_t(from.port >> 8);
    input[5] = uint8_t(from.port);
    KitFrames::WriteBigEndian64(input + 6, now / kCookieSlot);
    uint64_t cookie = 0;
    crypto_shorthash(reinterpret_cast<unsigned char*>(&cookie), input, sizeof(input), m_CookieKey);
    return cookie;
}

// Accepts the current slot and the one before, so a cookie lasts at least one full slot and less
// than two. One made at the very end of slot 7 still works throughout slot 8 and fails in slot 9.
bool UdpSecureLayer::IsValidCookie(const ENetAddress& from, const unsigned char* cookie, TimeMs now) const
{
    const uint64_t current = CookieFor(from, now);
    // In the first slot there is no earlier one, so the current cookie is simply compared twice
    // instead of the time going below zero.
    const uint64_t previous = CookieFor(from, now >= kCookieSlot ? now - kCookieSlot : now);
    return sodium_memcmp(cookie, &current, kCookieBytes) == 0 || sodium_memcmp(cookie, &previous, kCookieBytes) == 0;
}

// Limits exchanges per address with a ring of their times. If the limit were 4 and the times 0,
// 100, 200 and 300, a try at 900 is refused, and one at 1000 is taken and overwrites the 0.
// Refused tries are not recorded, so they do not lengthen the wait.
bool UdpSecureLayer::TakeExchange(uint32_t host, TimeMs now)
{
    auto found = m_Exchanges.find(host);
    if (found == m_Exchanges.end())
    {
        // The table is pruned only when full. If every entry is still recent, an address not yet
        // counted is refused, which bounds the memory used.
        if (m_Exchanges.size() >= kMaxCountedAddresses)
            PruneExchanges(now);
        if (m_Exchanges.size() >= kMaxCountedAddresses)
            return false;
        found = m_Exchanges.emplace(host, Exchanges()).first;
    }
    Exchanges& exchanges = found->second;
    // Once all are used, the oldest must lie a second back.
    if (exchanges.count == kMaxExchangesPerSecond && now - exchanges.made[exchanges.next] < kExchangeSecond)
        return false;
    exchanges.made[exchanges.next] = now;
    exchanges.next = (exchanges.next + 1) % kMaxExchangesPerSecond;
    exchanges.count = std::min(exchanges.count + 1, kMaxExchangesPerSecond);
    return true;
}

// Drops addresses whose newest exchange is at least a second old. Nothing is lost, since such an
// entry would no longer refuse anything.
void UdpSecureLayer::PruneExchanges(TimeMs now)
{
    for (auto it = m_Exchanges.begin(); it != m_Exchanges.end();)
    {
        const Exchanges& exchanges = it->second;
        // The newest time lies just before next. Adding the size less one avoids going below zero:
        // with 4 places and next at 0, it reads place 3.
        const TimeMs newest = exchanges.made[(exchanges.next + kMaxExchangesPerSecond - 1) % kMaxExchangesPerSecond];
        if (now - newest >= kExchangeSecond)
            it = m_Exchanges.erase(it);
        else
            ++it;
    }
}

// Tells which side began the exchange, not whether it is still running: it stays true after the
// session is keyed.
bool UdpSecureLayer::AskedForKey(const ENetAddress& remote) const
{
    const Session* session = Find(remote);
    return session != nullptr && !session->answered;
}

// True only the first time for a session, so the caller can act on a refusal once.
bool UdpSecureLayer::NotePlainRefused(const ENetAddress& remote)
{
    Session* session = Find(remote);
    if (session == nullptr || session->plainRefused)
        return false;
    session->plainRefused = true;
    return true;
}

// Leaves alone sessions that this system answered and those ENet still uses.
void UdpSecureLayer::Forget(const ENetAddress& remote)
{
    const Session* session = Find(remote);
    if (session != nullptr && !session->answered && !HasLivePeer(*session))
        Remove(remote);
}

// Hands over the addresses keyed since the last call and empties the list. A session may have been
// removed meanwhile, in which case LoopbackOf returns false.
std::vector<ENetAddress> UdpSecureLayer::TakeKeyed()
{
    std::vector<ENetAddress> keyed;
    keyed.swap(m_Keyed);
    return keyed;
}

bool UdpSecureLayer::LoopbackOf(const ENetAddress& remote, ENetAddress* loopback) const
{
    const Session* session = Find(remote);
    if (session == nullptr || session->loopback < 0)
        return false;
    *loopback = session->loopbackAddress;
    return true;
}

bool UdpSecureLayer::RemoteOf(const ENetAddress& loopback, ENetAddress* remote) const
{
    auto found = m_ByLoopback.find(Key(loopback));
    if (found == m_ByLoopback.end())
        return false;
    *remote = found->second->remote;
    return true;
}

// Link 0 means none yet. Once a link is set, Receive can report tampering for it, and Sweep ends
// the session as soon as its peer is gone.
void UdpSecureLayer::SetLink(const ENetAddress& loopback, LinkId link)
{
    auto found = m_ByLoopback.find(Key(loopback));
    if (found != m_ByLoopback.end())
        found->second->link = link;
}

void UdpSecureLayer::Drain()
{
    if (m_Epoll < 0 || m_ByLoopback.empty())
        return;
    epoll_event events[64];
    // A timeout of 0 polls without waiting. Sockets beyond the 64 reported stay readable and come
    // up in a later call, and an error gives -1, which skips the loop.
    int count = epoll_wait(m_Epoll, events, 64, 0);
    for (int i = 0; i < count; ++i)
    {
        auto found = m_ByLoopback.find(events[i].data.u64);
        if (found == m_ByLoopback.end())
            continue;
        Session& session = *found->second;
        for (;;)
        {
            // The payload is read in behind space left for the header, so sealing needs no second
            // buffer.
            ssize_t length = recv(session.loopback, m_Sealing + SecureSession::kHeaderBytes,
                                  ENET_PROTOCOL_MAXIMUM_MTU, MSG_DONTWAIT);
            if (length <= 0)
                break;
            // Still read, though discarded, so that the socket does not stay readable with data
            // that cannot be sealed.
            if (!session.keys.IsKeyed())
                continue;
            size_t sealed = session.keys.SealInPlace(m_Sealing, size_t(length));
            SendDatagram(session.remote, m_Sealing, sealed);
        }
    }
}

// ENet knows the peer only by its loopback address, so that is what is compared. Any state but
// disconnected counts, including peers still connecting or closing down.
ENetPeer* UdpSecureLayer::PeerOf(const Session& session) const
{
    if (session.loopback < 0 || m_Host == nullptr)
        return nullptr;
    for (size_t i = 0; i < m_Host->peerCount; ++i)
    {
        ENetPeer& peer = m_Host->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && SameAddress(peer.address, session.loopbackAddress))
            return &peer;
    }
    return nullptr;
}

bool UdpSecureLayer::HasLivePeer(const Session& session) const
{
    return PeerOf(session) != nullptr;
}

// The peer is reset before the session goes, because finding it needs the session's loopback
// address.
void UdpSecureLayer::EndPending(const ENetAddress& remote)
{
    const Session* session = Find(remote);
    if (session == nullptr)
        return;
    // ENet's side of a connection that never came up: no link knows it yet, so no event is owed.
    if (ENetPeer* peer = PeerOf(*session))
        enet_peer_reset(peer);
    Remove(remote);
}

// Makes room for one exchange. If networks A and B hold 5 pending each and C holds 1, the oldest
// of the ten in A and B goes, so a flood from one network mostly displaces itself.
void UdpSecureLayer::EvictPending()
{
    std::map<uint32_t, size_t> perNetwork;
    for (const auto& [key, session] : m_ByRemote)
    {
        if (IsPending(*session))
            ++perNetwork[NetworkOf(session->remote.host)];
    }
    // The most in one network first; among networks that hold as many, the oldest exchange.
    const Session* victim = nullptr;
    size_t victimCount = 0;
    for (const auto& [key, session] : m_ByRemote)
    {
        if (!IsPending(*session))
            continue;
        const size_t count = perNetwork[NetworkOf(session->remote.host)];
        if (victim == nullptr || count > victimCount || (count == victimCount && session->since < victim->since))
        {
            victim = session.get();
            victimCount = count;
        }
    }
    if (victim != nullptr)
        EndPending(victim->remote);
}

// now must come from the same clock as m_Clock, since it is compared with times taken from there.
void UdpSecureLayer::Sweep(TimeMs now)
{
    // Addresses are copied out first because removing sessions inside the loop would invalidate
    // its iterator.
    std::vector<ENetAddress> ended, timedOut;
    for (const auto& [key, session] : m_ByRemote)
    {
        // An exchange exactly kExchangeTimeout old still stays. Without a peer, a session that has
        // a link ends at once, while one without a link is given this time.
        const bool late = now - session->since > kExchangeTimeout;
        // A connection ENet began but that never came up does not keep its exchange's place.
        if (IsPending(*session) && late)
            timedOut.push_back(session->remote);
        else if (!HasLivePeer(*session) && (session->link != 0 || late))
            ended.push_back(session->remote);
    }
    for (const ENetAddress& remote : timedOut)
        EndPending(remote);
    for (const ENetAddress& remote : ended)
        Remove(remote);
    PruneExchanges(now);
}

void UdpSecureLayer::SendAsk(const ENetAddress& to)
{
    // The unused bytes go out as zeros, because the receiver ignores any exchange datagram of
    // another length.
    unsigned char ask[kExchangeBytes] = {};
    std::memcpy(ask, kAsk, 4);
    ask[4] = kVersion;
    SendDatagram(to, ask, sizeof(ask));
}

// As long as the key it answers, so an unproven address is sent no more than it appeared to send.
void UdpSecureLayer::SendCookie(const ENetAddress& to, TimeMs now)
{
    unsigned char cookie[kExchangeBytes] = {};
    std::memcpy(cookie, kCookie, 4);
    cookie[4] = kVersion;
    const uint64_t value = CookieFor(to, now);
    std::memcpy(cookie + 5, &value, kCookieBytes);
    SendDatagram(to, cookie, sizeof(cookie));
}

void UdpSecureLayer::SendKey(const Session& session)
{
    unsigned char key[kExchangeBytes] = {};
    std::memcpy(key, kKey, 4);
    key[4] = kVersion;
    std::memcpy(key + 5, session.keys.PublicKey(), SecureSession::kPublicKeyBytes);
    std::memcpy(key + kKeyCookieOffset, session.cookie, kCookieBytes);
    SendDatagram(session.remote, key, sizeof(key));
}

void UdpSecureLayer::SendOffer(const Session& session)
{
    unsigned char offer[kExchangeBytes] = {};
    std::memcpy(offer, kOffer, 4);
    offer[4] = kVersion;
    // The echo takes bytes 5 to 12 and the server's key starts at byte 13, matching the offsets
    // ReceiveExchange reads.
    std::memcpy(offer + 5, session.clientKey, kEchoBytes);
    std::memcpy(offer + 5 + kEchoBytes, session.keys.PublicKey(), SecureSession::kPublicKeyBytes);
    SendDatagram(session.remote, offer, sizeof(offer));
}

// Sends from the host's own socket, so the remote sees the same address for exchange and sealed
// traffic. The result is ignored: a failed send is treated like a datagram lost on the way.
void UdpSecureLayer::SendDatagram(const ENetAddress& to, const unsigned char* data, size_t length)
{
    if (m_Host == nullptr)
        return;
    ENetBuffer buffer;
    // ENetBuffer has no const form, but sending only reads the data.
    buffer.data = const_cast<unsigned char*>(data);
    buffer.dataLength = length;
    enet_socket_send(m_Host->socket, &to, &buffer, 1);
}

}  // namespace NetKit
