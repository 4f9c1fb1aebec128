/*
 * Carries a peer's links and raw datagrams over one UDP socket with ENet. A service thread pumps
 * the host under the mutex: datagrams pass the intercept first, and what it keeps for the sink
 * joins ENet's own events in m_Collected. The thread then swaps that list out, tells the sink
 * without the lock and flushes what the handlers queued. Connect, Send, Disconnect and SendRaw
 * take the same mutex. m_Links holds the links by id and m_PeerLinks leads from an ENet peer to
 * its id, so both must change together. Close joins the thread before it tears anything down.
 */
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Platform/NetworkKit/KitLog.h"
#include "Platform/NetworkKit/KitPeer.h"
#include "Platform/NetworkKit/PeerFactory.h"
#include "Platform/NetworkKit/Transport.h"
#include "Platform/NetworkKit/UdpMessageLimit.h"
#include "Platform/NetworkKit/UdpSecureLayer.h"

namespace NetKit
{

namespace
{

// Reliable and unreliable packets have a channel each, because within one channel ENet holds
// unreliable packets back behind a missing reliable one.
const enet_uint8 kChannelCount = 2;
const enet_uint8 kReliableChannel = 0;
const enet_uint8 kUnreliableChannel = 1;
// The disconnection data that marks a deliberate close.
const enet_uint32 kNotifiedClose = 1;
// How often ended secure sessions are looked for.
const TimeMs kSweepInterval = 250;

bool StartEnet()
{
    // ENet is started once for the whole process, whichever transport opens first. A failed start
    // is kept, and every later Open fails too.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = enet_initialize() == 0;
        if (started)
            std::atexit(enet_deinitialize);
    });
    return started;
}

// The first IPv4 address of an interface that is up and not loopback; 127.0.0.1 when none.
uint32_t FirstInterfaceAddress()
{
    uint32_t result = htonl(INADDR_LOOPBACK);
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return result;
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface without an address has a null ifa_addr, so that is tested before the
        // family.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // The address is in network byte order, so its first byte in memory is the first number of
        // the dotted form on any machine.
        if ((reinterpret_cast<const unsigned char*>(&address))[0] == 127)
            continue;
        result = address;
        // Leaves the loop instead of returning, so that the list is freed below.
        break;
    }
    freeifaddrs(interfaces);
    return result;
}

class UdpTransport;
// ENet hands its intercept only the host, so this names the transport whose events are being
// collected on this thread. It is set only around the pumping, under that transport's mutex.
thread_local UdpTransport* t_Collecting = nullptr;

class UdpTransport final : public Transport
{
public:
    // The thread must be joined before its std::thread member is destroyed, or the program would
    // terminate.
    ~UdpTransport() override { Close(0); }

    bool Open(TransportSink* sink, uint16_t port, const char* host, unsigned maxLinks, int sleepMs) override
    {
        if (m_Host != nullptr || !StartEnet())
            return false;
        ENetAddress address;
        // Without a host the socket listens on all interfaces. A host is parsed as a numeric
        // address; names are not looked up.
        address.host = ENET_HOST_ANY;
        address.port = port;
        if (host != nullptr && enet_address_set_host_ip(&address, host) != 0)
        {
            KitLog("Network kit: cannot bind to the address %s", host);
            return false;
        }
        ENetHost* created = enet_host_create(&address, maxLinks, kChannelCount, 0, 0);
        if (created == nullptr)
            return false;
        // Set before the service thread exists, so no datagram is read without the intercept and
        // the size limit.
        created->intercept = &UdpTransport::Intercept;
        created->maximumPacketSize = kLargestIncomingMessage;
        ENetAddress bound;
        // Asks the socket for its port, since with port 0 the system has just chosen one.
        if (enet_socket_get_address(created->socket, &bound) != 0)
        {
            enet_host_destroy(created);
            return false;
        }
        // The new thread takes this mutex before it touches the host, so it finds all the members
        // below set.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Host = created;
        m_Secure.Attach(created);
        m_Sink = sink;
        // At least 1 ms, so that the service loop waits between rounds.
        m_SleepMs = sleepMs > 0 ? sleepMs : 1;
        // A socket bound to all interfaces has no single address to report, so the first
        // interface's stands in for it.
        m_LocalAddress = SystemAddress(bound.host != ENET_HOST_ANY ? bound.host : FirstInterfaceAddress(), bound.port);
        m_Running = true;
        m_Thread = std::thread([this] { Service(); });
        return true;
    }

    void Close(unsigned blockMs) override
    {
        // A second Close, or one without Open, does nothing.
        if (m_Host == nullptr)
            return;
        m_Running = false;
        // Joined without the mutex, which the thread needs to finish its round. The sink's
        // handlers run on that thread, so none of them may call Close: a thread cannot join
        // itself.
        if (m_Thread.joinable())
            m_Thread.join();
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (blockMs > 0)
        {
            size_t closing = 0;
            for (auto& [id, link] : m_Links)
            {
                if (!link.up)
                    continue;
                // Lets packets already queued go out before the goodbye. Links still connecting
                // get none and are reset below.
                enet_peer_disconnect_later(link.peer, kNotifiedClose);
                ++closing;
            }
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(blockMs);
            // The service thread is gone, so this thread pumps the host and the intercept must
            // find the transport here.
            t_Collecting = this;
            while (closing > 0 && std::chrono::steady_clock::now() < deadline)
            {
                ENetEvent event;
                int result;
                while ((result = enet_host_service(m_Host, &event, 0)) > 0)
                {
                    if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                        --closing;
                    // A received packet belongs to the receiver; nobody wants its data any more,
                    // but it must still be freed.
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
                }
                if (result < 0)
                    break;
                m_Secure.Drain();
                enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
                // Waits up to 5 ms for an answer, so that the loop neither spins nor overshoots
                // the deadline by much.
                enet_socket_wait(m_Host->socket, &condition, 5);
            }
            t_Collecting = nullptr;
            // What the intercept gathered meanwhile is thrown away, as the sink is told nothing
            // during a close.
            m_Collected.clear();
        }
        // Drops whatever is left without telling the remote end: all peers when blockMs is 0, else
        // those that did not finish in time.
        for (size_t i = 0; i < m_Host->peerCount; ++i)
            if (m_Host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                enet_peer_reset(&m_Host->peers[i]);
        // The secure layer lets go of the host before it is destroyed.
        m_Secure.Attach(nullptr);
        enet_host_destroy(m_Host);
        // Connect, Send, Disconnect and SendRaw test this under the mutex, so after a close they
        // fail or do nothing.
        m_Host = nullptr;
        m_Links.clear();
        m_PeerLinks.clear();
        m_Sink = nullptr;
    }

    void SetSecurity(bool required) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Secure.SetRequired(required);
    }

    SystemAddress LocalAddress() const override { return m_LocalAddress; }

    LinkId Connect(const SystemAddress& remote, TimeMs connectTimeout, TimeMs linkTimeout) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Host == nullptr)
            return 0;
        ENetAddress address;
        address.host = remote.binaryAddress;
        address.port = remote.port;
        // An exchange of an earlier attempt does not carry over to this one.
        m_Secure.Forget(address);
        // Null when every peer of the host is taken; maxLinks in Open set their number.
        ENetPeer* peer = enet_host_connect(m_Host, &address, kChannelCount, 0);
        if (peer == nullptr)
            return 0;
        // ENet takes 32-bit times, so longer ones are cut to 0x7FFFFFFF. With minimum and maximum
        // equal, the time alone decides when it gives up, not the number of resends; a time of 0
        // would choose ENet's default.
        enet_uint32 timeout = enet_uint32(std::min<TimeMs>(connectTimeout, 0x7FFFFFFF));
        enet_peer_timeout(peer, 0, timeout, timeout);
        // Ids start at 1, which keeps 0 free to mean failure.
        LinkId id = m_NextLink++;
        // linkTimeout is only stored here; Collect applies it when the link comes up.
        m_Links[id] = Link{peer, linkTimeout, false, true, address, timeout};
        m_PeerLinks[peer] = id;
        // Sends the request now instead of at the service thread's next round.
        Flush();
        return id;
    }

    bool Send(LinkId id, const unsigned char* data, size_t length, bool reliable, bool sequenced) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = m_Links.find(id);
        if (m_Host == nullptr || found == m_Links.end() || !found->second.up)
            return false;
        // Reliable wins over sequenced. An unreliable sequenced packet has no flag, and ENet drops
        // it if a newer one came first; an unsequenced one is delivered in whatever order it
        // arrives.
        enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : (sequenced ? 0 : ENET_PACKET_FLAG_UNSEQUENCED);
        ENetPacket* packet = enet_packet_create(data, length, flags);
        if (packet == nullptr)
            return false;
        if (enet_peer_send(found->second.peer, reliable ? kReliableChannel : kUnreliableChannel, packet) != 0)
        {
            // ENet takes the packet over only when the send succeeds, so a refused one is freed
            // here.
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }

    void Disconnect(LinkId id, bool notify) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = m_Links.find(id);
        if (m_Host == nullptr || found == m_Links.end())
            return;
        ENetPeer* peer = found->second.peer;
        // A notified end lets queued packets leave first; a reset frees the peer at once and tells
        // the remote end nothing.
        if (notify && found->second.up)
            enet_peer_disconnect_later(peer, kNotifiedClose);
        else
            enet_peer_reset(peer);
        // Forgetting the peer here is what keeps the sink from hearing more: Collect finds no link
        // for its later events and drops them.
        m_PeerLinks.erase(peer);
        m_Links.erase(found);
    }

    void SendRaw(const SystemAddress& to, const unsigned char* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Host == nullptr)
            return;
        ENetAddress address;
        address.host = to.binaryAddress;
        address.port = to.port;
        ENetBuffer buffer;
        // ENetBuffer has no const form; sending only reads the bytes.
        buffer.data = const_cast<unsigned char*>(data);
        buffer.dataLength = length;
        // Goes straight to the socket, past ENet's queues and the secure layer. A result of 0, a
        // socket that would block, is not logged.
        if (enet_socket_send(m_Host->socket, &address, &buffer, 1) < 0)
            KitLog("Network kit: could not send a datagram to %s", to.ToString().c_str());
    }

    TimeMs Now() const override { return GetTimeMs(); }

private:
    struct Link
    {
        ENetPeer* peer = nullptr;
        // Used once the link is up; until then connectTimeout holds.
        TimeMs timeout = KitPeer::kDefaultLinkTimeout;
        bool up = false;
        bool outgoing = false;
        // The remote system (a secure link's ENet peer is addressed by a loopback socket).
        ENetAddress remote{};
        enet_uint32 connectTimeout = 0;
        // Plain traffic from the remote system, which asked for a secure connection, was dropped
        // while this link was connecting.
        bool plainRefused = false;
    };
    struct Event
    {
        enum Kind
        {
            Up,
            Down,
            Data,
            Raw,
            Tampered,
            Insecure,
        } kind;
        LinkId link = 0;
        SystemAddress address;
        // For Up, whether the remote end started the link; for Down, whether it closed it on
        // purpose.
        bool flag = false;
        // A copy, since ENet's receive buffer and packets are gone by the time the sink is told.
        std::vector<unsigned char> bytes;
    };

    // Every datagram passes here before ENet reads it. Raw datagrams of the kit (unconnected pings,
    // key exchanges) share the socket with the link protocol; they start with "KvN", which as a
    // link header would claim compression, which these hosts never use. Secure links' datagrams
    // are opened here, so that ENet never acknowledges one that does not open.
    static int Intercept(ENetHost* host, ENetEvent*)
    {
        // Returning 1 tells ENet the datagram is dealt with, 0 lets ENet read it.
        if (t_Collecting == nullptr)
            return 1;
        const int handled = t_Collecting->OnDatagram(host);
        // Looked at only if ENet is going to read it, and after OnDatagram, so that a secure
        // link's commands are already opened.
        if (handled == 0)
            t_Collecting->CheckMessageSizes(host);
        return handled;
    }

    // ENet drops the fragments of a message larger than the largest without a word.
    void CheckMessageSizes(ENetHost* host)
    {
        OversizedFragment fragment;
        if (!FindOversizedFragment(host->receivedData, host->receivedDataLength, fragment))
            return;
        // Starts as the received address, which for a secure link is a loopback socket; RemoteOf
        // then puts the real one in, so the log names the remote system.
        ENetAddress from = host->receivedAddress;
        m_Secure.RemoteOf(host->receivedAddress, &from);
        m_Oversized.Report(SystemAddress(from.host, from.port), fragment, GetTimeMs());
    }

    int OnDatagram(ENetHost* host)
    {
        const ENetAddress from = host->receivedAddress;
        const unsigned char* data = host->receivedData;
        const size_t length = host->receivedDataLength;
        if (length >= 3 && std::memcmp(data, "KvN", 3) == 0)
        {
            // The secure layer looks first and is told whether an attempt to this sender is under
            // way. What it does not take goes to the sink as a raw datagram.
            if (m_Secure.ReceiveExchange(from, data, length, FindOutgoing(from, true) != nullptr))
                return 1;
            Event raw;
            raw.kind = Event::Raw;
            raw.address = SystemAddress(from.host, from.port);
            raw.bytes.assign(data, data + length);
            m_Collected.push_back(std::move(raw));
            return 1;
        }
        LinkId link = 0;
        switch (m_Secure.Receive(host, &link))
        {
        case UdpSecureLayer::Verdict::Plain:
        {
            // A system this one connected to decides whether that connection is secure; every
            // other must be when security is required.
            Link* outgoing = FindOutgoing(from, true);
            // An attempt under way is preferred to a link already up, as the same remote address
            // may have both.
            if (outgoing == nullptr)
                outgoing = FindOutgoing(from, false);
            if (outgoing == nullptr)
            {
                if (!m_Secure.IsRequired())
                    return 0;
                // An unknown sender in plain text would be starting a link to this endpoint, which
                // must be secure here.
                m_Secure.RefusePlain(from, length);
                return 1;
            }
            if (!m_Secure.AskedForKey(from))
                return 0;
            // It decided for a secure connection: nothing in plain text from it counts. Anyone may
            // forge such a datagram, so it does not end an attempt under way; the attempt fails for
            // security only if it then times out (Collect).
            if (m_Secure.NotePlainRefused(from))
                KitLog("Network kit: refused plain traffic from %s, which asked for a secure connection",
                       SystemAddress(from.host, from.port).ToString().c_str());
            if (!outgoing->up)
                outgoing->plainRefused = true;
            return 1;
        }
        case UdpSecureLayer::Verdict::Opened:
            return 0;
        case UdpSecureLayer::Verdict::Tampered:
        {
            Event tampered;
            tampered.kind = Event::Tampered;
            tampered.link = link;
            m_Collected.push_back(std::move(tampered));
            return 1;
        }
        case UdpSecureLayer::Verdict::Dropped:
            break;
        }
        return 1;
    }

    // The link this system made to remote (only one still connecting when connecting is set).
    Link* FindOutgoing(const ENetAddress& remote, bool connecting)
    {
        // The pointer returned stays good while links are added, since map nodes do not move; it
        // ends when its link is erased.
        for (auto& [id, link] : m_Links)
        {
            if (link.outgoing && link.remote.host == remote.host && link.remote.port == remote.port &&
                !(connecting && link.up))
                return &link;
        }
        return nullptr;
    }

    // Connections whose keys the exchange just gave start over through their loopback socket.
    void ReconnectSecured()
    {
        // Runs from Service after the event loop, not from the intercept, so peers are not
        // exchanged while ENet is in the middle of a datagram.
        for (const ENetAddress& remote : m_Secure.TakeKeyed())
        {
            ENetAddress loopback;
            Link* link = FindOutgoing(remote, true);
            // The attempt may have ended while its keys were agreed; then there is nothing to
            // start over.
            if (link == nullptr || !m_Secure.LoopbackOf(remote, &loopback))
                continue;
            // The new peer is taken before the old one is reset, so if none is free the old
            // attempt simply goes on.
            ENetPeer* peer = enet_host_connect(m_Host, &loopback, kChannelCount, 0);
            if (peer == nullptr)
                continue;
            auto old = m_PeerLinks.find(link->peer);
            if (old == m_PeerLinks.end())
            {
                enet_peer_reset(peer);
                continue;
            }
            // The id moves to the new peer, so the one Connect returned stays valid. Resetting the
            // old peer raises no event, so the sink sees no link go down. The connect timeout
            // starts afresh.
            LinkId id = old->second;
            m_PeerLinks.erase(old);
            enet_peer_reset(link->peer);
            enet_peer_timeout(peer, 0, link->connectTimeout, link->connectTimeout);
            link->peer = peer;
            m_PeerLinks[peer] = id;
        }
    }

    // Sends what ENet has queued, sealing what goes to secure links.
    void Flush()
    {
        // ENet goes first: it sends a secure link's datagrams to the loopback socket, and Drain
        // then passes them on sealed.
        enet_host_flush(m_Host);
        m_Secure.Drain();
    }

    void Collect(ENetEvent& event)
    {
        Event collected;
        auto link = m_PeerLinks.find(event.peer);
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            ENetAddress remote = event.peer->address;
            m_Secure.RemoteOf(event.peer->address, &remote);
            collected.kind = Event::Up;
            collected.address = SystemAddress(remote.host, remote.port);
            // A known peer that is not up yet is an attempt of this side that succeeded. A peer
            // without a link was connected from outside and gets a new id below.
            if (link != m_PeerLinks.end() && !m_Links[link->second].up)
            {
                Link& outgoing = m_Links[link->second];
                outgoing.up = true;
                // From here on the link's own timeout replaces the connect timeout.
                enet_uint32 timeout = enet_uint32(std::min<TimeMs>(outgoing.timeout, 0x7FFFFFFF));
                enet_peer_timeout(event.peer, 0, timeout, timeout);
                collected.link = link->second;
                collected.flag = false;
            }
            else
            {
                LinkId id = m_NextLink++;
                // Nobody chose a timeout for an incoming link, so it has the default.
                m_Links[id] = Link{event.peer, KitPeer::kDefaultLinkTimeout, true, false, remote, 0};
                m_PeerLinks[event.peer] = id;
                enet_peer_timeout(event.peer, 0, enet_uint32(KitPeer::kDefaultLinkTimeout),
                                  enet_uint32(KitPeer::kDefaultLinkTimeout));
                collected.link = id;
                collected.flag = true;
            }
            // Gives the secure layer the id, so that a later verdict of Receive can name the link.
            m_Secure.SetLink(event.peer->address, collected.link);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            // A peer that Disconnect is still winding down can deliver packets without having a
            // link any more.
            if (link != m_PeerLinks.end())
            {
                collected.kind = Event::Data;
                collected.link = link->second;
                collected.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
            }
            // Freed on both paths; the bytes of a known link were copied just above.
            enet_packet_destroy(event.packet);
            if (link == m_PeerLinks.end())
                return;
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            if (link == m_PeerLinks.end())
                return;
            // An attempt that timed out after its remote system, which asked for a secure
            // connection, sent plain traffic: what a server that does not speak securely comes to.
            const Link& down = m_Links[link->second];
            collected.kind = down.outgoing && !down.up && down.plainRefused ? Event::Insecure : Event::Down;
            collected.link = link->second;
            // A time-out carries 0 as its data, so only a goodbye sent with kNotifiedClose counts
            // as deliberate.
            collected.flag = event.data == kNotifiedClose;
            // The reference down ends here, so its flags are read before. The peer's entry goes
            // second, because its iterator supplies the id for this erase.
            m_Links.erase(link->second);
            m_PeerLinks.erase(link);
            break;
        }
        default:
            return;
        }
        m_Collected.push_back(std::move(collected));
    }

    void Service()
    {
        std::vector<Event> events;
        TimeMs lastSweep = GetTimeMs();
        while (m_Running)
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                t_Collecting = this;
                ENetEvent event;
                int result;
                // A wait of 0 keeps the mutex from being held while nothing arrives; the loop runs
                // until ENet has no more events.
                while ((result = enet_host_service(m_Host, &event, 0)) > 0)
                    Collect(event);
                if (result < 0)
                    KitLog("Network kit: the socket reported an error");
                ReconnectSecured();
                Flush();
                t_Collecting = nullptr;
                // events is empty at this point, so the swap also hands m_Collected a clean list
                // and reuses the memory of both.
                events.swap(m_Collected);
                TimeMs now = GetTimeMs();
                // Asked every round, so that the count is written even if no further oversized
                // message follows.
                m_Oversized.ReportLeftOut(now);
                if (now - lastSweep >= kSweepInterval)
                {
                    m_Secure.Sweep(now);
                    lastSweep = now;
                }
            }
            // The sink is told without the lock: it sends from inside its handlers.
            for (Event& event : events)
            {
                // Events are told in the order they were collected, so a link's Up comes before
                // its data.
                switch (event.kind)
                {
                case Event::Up:
                    m_Sink->OnLinkUp(event.link, event.address, event.flag);
                    break;
                case Event::Down:
                    m_Sink->OnLinkDown(event.link, event.flag);
                    break;
                case Event::Data:
                    m_Sink->OnLinkData(event.link, event.bytes.data(), event.bytes.size());
                    break;
                case Event::Raw:
                    m_Sink->OnRawDatagram(event.address, event.bytes.data(), event.bytes.size());
                    break;
                case Event::Tampered:
                    m_Sink->OnLinkTampered(event.link);
                    break;
                case Event::Insecure:
                    m_Sink->OnLinkInsecure(event.link);
                    break;
                }
            }
            events.clear();
            // Once a round, so ticks are about m_SleepMs apart when idle and closer together under
            // traffic.
            m_Sink->OnTick();
            {
                // Sends what the handlers and the tick queued before the thread goes to wait.
                std::lock_guard<std::mutex> lock(m_Mutex);
                Flush();
            }
            // Waits for the next datagram (at most the sleep time) without the lock, so that the
            // caller's sends go on meanwhile; they leave at the next flush.
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            // A failed wait returns at once, so the thread sleeps instead of spinning.
            if (enet_socket_wait(m_Host->socket, &condition, enet_uint32(m_SleepMs)) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_SleepMs));
        }
    }

    std::mutex m_Mutex;
    ENetHost* m_Host = nullptr;
    TransportSink* m_Sink = nullptr;
    std::thread m_Thread;
    // Atomic because Close clears it and the service loop reads it without the mutex.
    std::atomic<bool> m_Running{false};
    int m_SleepMs = 1;
    SystemAddress m_LocalAddress;
    std::map<LinkId, Link> m_Links;
    // ENet uses its peers again for later connections, so an entry must go with its link, or a new
    // connection would be taken for the old one.
    std::map<ENetPeer*, LinkId> m_PeerLinks;
    LinkId m_NextLink = 1;
    std::vector<Event> m_Collected;
    UdpSecureLayer m_Secure;
    OversizedMessageLog m_Oversized;
};

uint64_t RandomGuid()
{
    // The generator is shared by all threads and is not thread-safe by itself.
    static std::mutex mutex;
    // One random value fills the high 32 bits of the seed and another the low ones; the clock is
    // mixed in as well.
    static std::mt19937_64 generator(
        (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}() ^
        uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t guid;
    // Draws again in the rare case that the number is the one reserved for an unassigned peer.
    do
        guid = generator();
    while (guid == UNASSIGNED_PEER_GUID.g);
    return guid;
}

class UdpPeerFactory final : public PeerFactory
{
public:
    // The peer owns its transport, so deleting the peer through DestroyPeer also closes the socket
    // and ends the thread.
    PeerInterface* CreatePeer() override { return new KitPeer(std::make_unique<UdpTransport>(), RandomGuid()); }
    void DestroyPeer(PeerInterface* peer) override { delete peer; }
};

}  // namespace

PeerFactory& GetUdpPeerFactory()
{
    static UdpPeerFactory factory;
    return factory;
}

}  // namespace NetKit
