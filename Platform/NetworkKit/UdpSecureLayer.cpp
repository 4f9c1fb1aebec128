#include "Platform/NetworkKit/UdpSecureLayer.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace NetKit
{

namespace
{

const unsigned char kAsk[4] = {'K', 'v', 'N', 'k'};
const unsigned char kKey[4] = {'K', 'v', 'N', 's'};
const unsigned char kOffer[4] = {'K', 'v', 'N', 'S'};
const size_t kEchoBytes = 8;
// Room a loopback socket keeps for what ENet sends it between two drains.
const int kLoopbackReceiveBuffer = 1 << 20;

uint64_t Key(const ENetAddress& address)
{
    return (uint64_t(address.host) << 16) | address.port;
}

bool SameAddress(const ENetAddress& a, const ENetAddress& b)
{
    return a.host == b.host && a.port == b.port;
}

}  // namespace

UdpSecureLayer::UdpSecureLayer() = default;

UdpSecureLayer::~UdpSecureLayer()
{
    Attach(nullptr);
}

void UdpSecureLayer::Attach(ENetHost* host)
{
    while (!m_ByRemote.empty())
        Remove(m_ByRemote.begin()->second->remote);
    m_Keyed.clear();
    if (m_Epoll >= 0)
        close(m_Epoll);
    m_Epoll = -1;
    m_Host = host;
    if (host == nullptr)
        return;
    m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    // Sealed datagrams stay within the size of ENet's own.
    host->mtu = ENET_HOST_DEFAULT_MTU - SecureSession::kOverhead;
}

UdpSecureLayer::Session* UdpSecureLayer::Find(const ENetAddress& remote) const
{
    auto found = m_ByRemote.find(Key(remote));
    return found != m_ByRemote.end() ? found->second.get() : nullptr;
}

UdpSecureLayer::Session& UdpSecureLayer::Create(const ENetAddress& remote)
{
    Remove(remote);
    std::unique_ptr<Session>& session = m_ByRemote[Key(remote)];
    session = std::make_unique<Session>();
    session->remote = remote;
    session->since = GetTimeMs();
    return *session;
}

void UdpSecureLayer::Remove(const ENetAddress& remote)
{
    auto found = m_ByRemote.find(Key(remote));
    if (found == m_ByRemote.end())
        return;
    Session& session = *found->second;
    if (session.loopback >= 0)
    {
        m_ByLoopback.erase(Key(session.loopbackAddress));
        close(session.loopback);
    }
    m_ByRemote.erase(found);
}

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
    peer.sin_addr.s_addr = hostAddress.host != ENET_HOST_ANY ? hostAddress.host : htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(hostAddress.port);
    socklen_t length = sizeof(own);
    epoll_event event{};
    event.events = EPOLLIN;
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
    {
        close(fd);
        return false;
    }
    session.loopback = fd;
    session.loopbackAddress.host = own.sin_addr.s_addr;
    session.loopbackAddress.port = ntohs(own.sin_port);
    event.data.u64 = Key(session.loopbackAddress);
    if (epoll_ctl(m_Epoll, EPOLL_CTL_ADD, fd, &event) != 0)
    {
        close(fd);
        session.loopback = -1;
        return false;
    }
    m_ByLoopback[Key(session.loopbackAddress)] = &session;
    return true;
}

UdpSecureLayer::Verdict UdpSecureLayer::Receive(ENetHost* host, LinkId* link)
{
    Session* session = Find(host->receivedAddress);
    // A connection this system is still negotiating is not secure until the keys are there.
    if (session != nullptr && session->keys.IsKeyed())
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
            if (session->link != 0 && HasLivePeer(*session))
            {
                *link = session->link;
                return Verdict::Tampered;
            }
            if (session->link == 0)
            {
                // Before the connection is up this is most likely a plain attempt that crossed
                // the offer, which may have been lost.
                if (session->answered && host->receivedDataLength >= kExchangeBytes)
                    SendOffer(*session);
                return Verdict::Dropped;
            }
            // The connection ended and its session waits for the sweep: a new connection from
            // the same system need not wait for that.
            Remove(host->receivedAddress);
            break;
        }
    }
    return Verdict::Plain;
}

void UdpSecureLayer::RefusePlain(const ENetAddress& from, size_t length)
{
    if (length >= kExchangeBytes)
        SendAsk(from);
}

bool UdpSecureLayer::ReceiveExchange(const ENetAddress& from, const unsigned char* data, size_t length,
                                     bool connecting)
{
    if (length < 4 || std::memcmp(data, kAsk, 3) != 0)
        return false;
    const unsigned char kind = data[3];
    if (kind != kAsk[3] && kind != kKey[3] && kind != kOffer[3])
        return false;
    if (length != kExchangeBytes || data[4] != kVersion)
        return true;
    Session* session = Find(from);
    if (session != nullptr && session->link != 0 && !HasLivePeer(*session))
    {
        Remove(from);
        session = nullptr;
    }
    if (kind == kAsk[3])
    {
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
    if (kind == kKey[3])
    {
        if (!m_Required)
            return true;
        const unsigned char* clientKey = data + 5;
        if (session != nullptr)
        {
            // This system connects to the sender itself, or already has a connection with it.
            if (!session->answered || session->link != 0)
                return true;
            if (std::memcmp(session->clientKey, clientKey, sizeof(session->clientKey)) == 0)
            {
                SendOffer(*session);
                return true;
            }
        }
        else
        {
            size_t pending = 0;
            for (const auto& [key, other] : m_ByRemote)
                pending += other->answered && other->link == 0 ? 1 : 0;
            if (pending >= kMaxPendingExchanges)
                return true;
        }
        // A new exchange (or a new key from the same system, which started over).
        int loopback = -1;
        ENetAddress loopbackAddress{};
        if (session != nullptr)
        {
            std::swap(loopback, session->loopback);
            loopbackAddress = session->loopbackAddress;
            m_ByLoopback.erase(Key(loopbackAddress));
        }
        Session& fresh = Create(from);
        fresh.answered = true;
        std::memcpy(fresh.clientKey, clientKey, sizeof(fresh.clientKey));
        if (loopback >= 0)
        {
            fresh.loopback = loopback;
            fresh.loopbackAddress = loopbackAddress;
            m_ByLoopback[Key(loopbackAddress)] = &fresh;
        }
        if (!fresh.keys.GenerateKeys() || !fresh.keys.DeriveAsServer(clientKey) || !OpenLoopback(fresh))
        {
            Remove(from);
            return true;
        }
        SendOffer(fresh);
        return true;
    }
    // The offer: only for the key this system sent.
    if (!connecting || session == nullptr || session->answered || session->keys.IsKeyed() ||
        std::memcmp(data + 5, session->keys.PublicKey(), kEchoBytes) != 0)
        return true;
    if (!session->keys.DeriveAsClient(data + 5 + kEchoBytes) || !OpenLoopback(*session))
    {
        Remove(from);
        return true;
    }
    m_Keyed.push_back(from);
    return true;
}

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
    int count = epoll_wait(m_Epoll, events, 64, 0);
    for (int i = 0; i < count; ++i)
    {
        auto found = m_ByLoopback.find(events[i].data.u64);
        if (found == m_ByLoopback.end())
            continue;
        Session& session = *found->second;
        for (;;)
        {
            ssize_t length = recv(session.loopback, m_Sealing + SecureSession::kCounterBytes,
                                  ENET_PROTOCOL_MAXIMUM_MTU, MSG_DONTWAIT);
            if (length <= 0)
                break;
            if (!session.keys.IsKeyed())
                continue;
            size_t sealed = session.keys.SealInPlace(m_Sealing, size_t(length));
            SendDatagram(session.remote, m_Sealing, sealed);
        }
    }
}

bool UdpSecureLayer::HasLivePeer(const Session& session) const
{
    if (session.loopback < 0 || m_Host == nullptr)
        return false;
    for (size_t i = 0; i < m_Host->peerCount; ++i)
    {
        const ENetPeer& peer = m_Host->peers[i];
        if (peer.state != ENET_PEER_STATE_DISCONNECTED && SameAddress(peer.address, session.loopbackAddress))
            return true;
    }
    return false;
}

void UdpSecureLayer::Sweep(TimeMs now)
{
    std::vector<ENetAddress> ended;
    for (const auto& [key, session] : m_ByRemote)
    {
        if (HasLivePeer(*session))
            continue;
        if (session->link != 0 || now - session->since > kExchangeTimeout)
            ended.push_back(session->remote);
    }
    for (const ENetAddress& remote : ended)
        Remove(remote);
}

void UdpSecureLayer::SendAsk(const ENetAddress& to)
{
    unsigned char ask[kExchangeBytes] = {};
    std::memcpy(ask, kAsk, 4);
    ask[4] = kVersion;
    SendDatagram(to, ask, sizeof(ask));
}

void UdpSecureLayer::SendKey(const Session& session)
{
    unsigned char key[kExchangeBytes] = {};
    std::memcpy(key, kKey, 4);
    key[4] = kVersion;
    std::memcpy(key + 5, session.keys.PublicKey(), SecureSession::kPublicKeyBytes);
    SendDatagram(session.remote, key, sizeof(key));
}

void UdpSecureLayer::SendOffer(const Session& session)
{
    unsigned char offer[kExchangeBytes] = {};
    std::memcpy(offer, kOffer, 4);
    offer[4] = kVersion;
    std::memcpy(offer + 5, session.clientKey, kEchoBytes);
    std::memcpy(offer + 5 + kEchoBytes, session.keys.PublicKey(), SecureSession::kPublicKeyBytes);
    SendDatagram(session.remote, offer, sizeof(offer));
}

void UdpSecureLayer::SendDatagram(const ENetAddress& to, const unsigned char* data, size_t length)
{
    if (m_Host == nullptr)
        return;
    ENetBuffer buffer;
    buffer.data = const_cast<unsigned char*>(data);
    buffer.dataLength = length;
    enet_socket_send(m_Host->socket, &to, &buffer, 1);
}

}  // namespace NetKit
