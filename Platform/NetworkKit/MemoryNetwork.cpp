/*
 * Simulates a network inside one process: transports put messages in a shared queue ordered by a
 * fake clock, and a peer's sink gets them once the clock reaches their arrival time. Connect,
 * Send, Disconnect and SendRaw build messages, Post applies reachability, loss and jitter, and
 * DeliverDue passes the due ones through Dispatch to the Receive of the target transport.
 * Time-outs wait in the same queue but are pushed past Post, so the knobs and counters do not
 * touch them. The shared State has to outlive the transports, because closing one edits its
 * tables. Nothing is locked, so calls must not overlap between threads.
 */
#include "Platform/NetworkKit/MemoryNetwork.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Platform/NetworkKit/KitPeer.h"
#include "Platform/NetworkKit/Transport.h"

namespace NetKit
{

namespace
{
class MemoryTransport;
}

struct MemoryNetwork::State
{
    // ConnectTimeout and LinkLost are timers rather than traffic: they are addressed to the
    // endpoint whose link is to end, and MessagesInFlight leaves them out.
    enum class Kind
    {
        ConnectRequest,
        ConnectReply,
        Data,
        Close,
        Raw,
        ConnectTimeout,
        LinkLost,
    };
    // The bytes of a message: small ones (a call, a handshake frame) are held in place, so sending
    // them takes no allocation; larger ones on the heap.
    class MessageBytes
    {
    public:
        // m_Size alone decides which buffer is current: 96 bytes stay in place, 97 go to the heap.
        // The length test before the copy allows a null pointer with length 0.
        void assign(const unsigned char* data, size_t length)
        {
            m_Size = length;
            if (length <= sizeof(m_Inline))
            {
                m_Heap.clear();
                if (length > 0)
                    std::memcpy(m_Inline, data, length);
            }
            else
                m_Heap.assign(data, data + length);
        }
        const unsigned char* data() const { return m_Size <= sizeof(m_Inline) ? m_Inline : m_Heap.data(); }
        size_t size() const { return m_Size; }

    private:
        unsigned char m_Inline[96] = {};
        size_t m_Size = 0;
        std::vector<unsigned char> m_Heap;
    };
    struct Message
    {
        // Zero means not set, and Post then fills in now plus latency. The clock starts at 1000,
        // so a computed arrival does not look unset.
        TimeMs arrival = 0;
        // Breaks ties between equal arrival times, so that messages due in the same millisecond
        // come out in the order they were queued.
        uint64_t order = 0;
        Kind kind = Kind::Data;
        // The receiving endpoint (by address for connect requests and raw datagrams).
        uint64_t toEndpoint = 0;
        SystemAddress to;
        SystemAddress from;
        uint64_t fromEndpoint = 0;
        LinkId link = 0;      // at the receiver
        LinkId peerLink = 0;  // at the sender
        // On a LinkLost message this marks a loss caused by an outage, which Receive withdraws
        // when both addresses are reachable again on arrival.
        bool notified = false;
        bool sequenced = false;
        uint32_t sequence = 0;
        MessageBytes bytes;
    };
    // The comparison is inverted because the standard heap functions keep the greatest element in
    // front: calling the later message smaller puts the earliest one there.
    struct Later
    {
        bool operator()(const Message& a, const Message& b) const
        {
            return a.arrival != b.arrival ? a.arrival > b.arrival : a.order > b.order;
        }
    };

    TimeMs now = 1000;
    TimeMs latency = 0;
    double dropRate = 0.0;
    TimeMs jitter = 0;
    std::mt19937_64 random;
    std::set<uint32_t> unreachable;
    // The messages on their way, earliest arrival (then earliest sent) first. A heap of our own
    // rather than a priority queue, so that the next message is moved out, not copied.
    class MessageQueue
    {
    public:
        bool empty() const { return m_Heap.empty(); }
        // Needs a non-empty queue, as does TakeTop. The reference is good only until the next push
        // or TakeTop, which move elements about.
        const Message& top() const { return m_Heap.front(); }
        void push(Message&& message)
        {
            m_Heap.push_back(std::move(message));
            std::push_heap(m_Heap.begin(), m_Heap.end(), Later());
        }
        // pop_heap swaps the earliest message to the back and repairs the rest, so it can be moved
        // out and removed without shifting the others.
        Message TakeTop()
        {
            std::pop_heap(m_Heap.begin(), m_Heap.end(), Later());
            Message message = std::move(m_Heap.back());
            m_Heap.pop_back();
            return message;
        }
        const std::vector<Message>& All() const { return m_Heap; }

    private:
        std::vector<Message> m_Heap;
    };
    MessageQueue queue;
    uint64_t nextOrder = 0;
    // Counts every message given to Post, including those it then drops; dropped is therefore a
    // part of sent.
    uint64_t sent = 0;
    uint64_t dropped = 0;
    // Starts at 1 because a transport takes endpoint 0 to mean closed. Numbers are not reused, so
    // a message for a closed endpoint cannot reach a later one on the same port.
    uint64_t nextEndpoint = 1;
    uint16_t nextPort = 50000;
    uint64_t nextGuid = 0;
    std::map<uint64_t, MemoryTransport*> endpoints;
    std::map<SystemAddress, uint64_t> bound;
    std::set<PeerInterface*> peers;
    std::map<PeerInterface*, MemoryTransport*> transports;
    // Set while DeliverDue runs, to turn away nested calls from handlers.
    bool delivering = false;
    // The sinks of one tick round (DeliverDue runs one round at a time).
    std::vector<TransportSink*> tickSinks;

    bool Reachable(const SystemAddress& address) const { return unreachable.count(address.binaryAddress) == 0; }
    void Post(Message message, bool reliable);
    void Dispatch(Message& message);
    void DeliverDue();
    void TickAll();
};

namespace
{

class MemoryTransport final : public Transport
{
public:
    MemoryTransport(MemoryNetwork::State& network, uint32_t ip) : m_Network(network), m_Ip(ip) {}
    ~MemoryTransport() override { Close(0); }

    // One end's view of a connection. The connecting side knows remoteEndpoint and remoteLink only
    // after the reply, which is why nothing is sent on a link before up is set.
    struct Link
    {
        SystemAddress remote;
        uint64_t remoteEndpoint = 0;
        LinkId remoteLink = 0;
        bool up = false;
        TimeMs timeout = KitPeer::kDefaultLinkTimeout;
        uint32_t sendSequence = 0;
        uint32_t receiveSequence = 0;
        // Arrival time of the latest reliable message sent on this link; later reliable ones and
        // the closing notice are not scheduled before it.
        TimeMs lastReliableArrival = 0;
    };

    // Fails when already open or when the address is taken. The transport becomes reachable by the
    // entries in both endpoints and bound, which Close removes again.
    bool Open(TransportSink* sink, uint16_t port, const char* host, unsigned maxLinks, int sleepMs) override
    {
        if (m_Endpoint != 0)
            return false;
        SystemAddress address(m_Ip, port);
        if (port == 0)
        {
            // Like a system's ephemeral ports, a port just given back is not handed out again at once.
            for (unsigned tries = 0; tries < 15536; ++tries)
            {
                address.port = m_Network.nextPort;
                // The range 50000 to 65535 holds 15536 ports, so the loop tries each once,
                // wrapping after 65535.
                m_Network.nextPort = m_Network.nextPort == 65535 ? 50000 : uint16_t(m_Network.nextPort + 1);
                if (m_Network.bound.count(address) == 0)
                    break;
            }
        }
        // Catches both a requested port in use and a search that found no free one.
        if (m_Network.bound.count(address) != 0)
            return false;
        m_Sink = sink;
        m_Address = address;
        m_Endpoint = m_Network.nextEndpoint++;
        m_Network.endpoints[m_Endpoint] = this;
        m_Network.bound[address] = m_Endpoint;
        return true;
    }

    // A non-zero blockMs does not wait; it selects a closing notice to the remote ends. With 0
    // they hear nothing and run into their time-outs.
    void Close(unsigned blockMs) override
    {
        if (m_Endpoint == 0)
            return;
        // The IDs are copied first because Disconnect erases from m_Links, which would invalidate
        // the iteration.
        std::vector<LinkId> ids;
        for (const auto& [id, link] : m_Links)
            ids.push_back(id);
        for (LinkId id : ids)
            Disconnect(id, blockMs > 0);
        m_Network.endpoints.erase(m_Endpoint);
        m_Network.bound.erase(m_Address);
        m_Endpoint = 0;
        m_Sink = nullptr;
    }

    SystemAddress LocalAddress() const override { return m_Endpoint != 0 ? m_Address : UNASSIGNED_SYSTEM_ADDRESS; }

    // Returns at once with a link that is not yet up; the outcome comes later as OnLinkUp or
    // OnLinkDown. 0 means failure, which works because link IDs start at 1.
    LinkId Connect(const SystemAddress& remote, TimeMs connectTimeout, TimeMs linkTimeout) override
    {
        if (m_Endpoint == 0)
            return 0;
        LinkId id = m_NextLink++;
        Link& link = m_Links[id];
        link.remote = remote;
        link.timeout = linkTimeout;
        MemoryNetwork::State::Message request;
        request.kind = MemoryNetwork::State::Kind::ConnectRequest;
        request.to = remote;
        request.from = m_Address;
        request.fromEndpoint = m_Endpoint;
        request.peerLink = id;
        m_Network.Post(request, true);
        MemoryNetwork::State::Message timeout;
        timeout.kind = MemoryNetwork::State::Kind::ConnectTimeout;
        timeout.arrival = m_Network.now + connectTimeout;
        timeout.toEndpoint = m_Endpoint;
        timeout.link = id;
        // Pushed directly, so the attempt still ends when Post drops the request for an
        // unreachable address. With connectTimeout 500 at time 1000 it falls due at 1500.
        m_Network.queue.push(std::move(timeout));
        return id;
    }

    bool Send(LinkId id, const unsigned char* data, size_t length, bool reliable, bool sequenced) override
    {
        auto found = m_Links.find(id);
        if (found == m_Links.end() || !found->second.up)
            return false;
        Link& link = found->second;
        MemoryNetwork::State::Message message;
        message.kind = MemoryNetwork::State::Kind::Data;
        message.toEndpoint = link.remoteEndpoint;
        message.to = link.remote;
        message.from = m_Address;
        message.link = link.remoteLink;
        message.sequenced = !reliable && sequenced;
        // Counting starts at 1, above the receiver's initial 0, so the first sequenced message
        // passes its check.
        message.sequence = reliable ? 0 : ++link.sendSequence;
        message.bytes.assign(data, length);
        if (reliable)
        {
            // Reliable traffic keeps its order even when the latency is lowered meanwhile.
            message.arrival = std::max(m_Network.now + m_Network.latency, link.lastReliableArrival);
            link.lastReliableArrival = message.arrival;
        }
        m_Network.Post(std::move(message), reliable);
        return true;
    }

    void Disconnect(LinkId id, bool notify) override
    {
        auto found = m_Links.find(id);
        if (found == m_Links.end())
            return;
        // Copied because the erase destroys the entry, while its remote end is still needed for
        // the message below.
        Link link = found->second;
        m_Links.erase(found);
        if (!link.up)
            return;
        MemoryNetwork::State::Message message;
        message.toEndpoint = link.remoteEndpoint;
        message.to = link.remote;
        message.from = m_Address;
        message.link = link.remoteLink;
        if (notify)
        {
            message.kind = MemoryNetwork::State::Kind::Close;
            message.notified = true;
            // The notice waits for reliable data already under way, which would otherwise arrive
            // at a link that is gone and be discarded.
            message.arrival = std::max(m_Network.now + m_Network.latency, link.lastReliableArrival);
            m_Network.Post(std::move(message), true);
        }
        else
        {
            ScheduleRemoteLoss(link);
        }
    }

    // The remote end of a link hears nothing more and gives up after its time-out.
    void ScheduleRemoteLoss(const Link& link)
    {
        MemoryNetwork::State::Message message;
        message.kind = MemoryNetwork::State::Kind::LinkLost;
        message.toEndpoint = link.remoteEndpoint;
        message.link = link.remoteLink;
        // The wait is the remote end's own time-out, since it is that end which gives up.
        message.arrival = m_Network.now + RemoteTimeout(link);
        // Post is bypassed here, so the order number has to be assigned by hand.
        message.order = m_Network.nextOrder++;
        m_Network.queue.push(std::move(message));
    }

    void SendRaw(const SystemAddress& to, const unsigned char* data, size_t length) override
    {
        if (m_Endpoint == 0)
            return;
        MemoryNetwork::State::Message message;
        message.kind = MemoryNetwork::State::Kind::Raw;
        message.to = to;
        message.from = m_Address;
        message.bytes.assign(data, length);
        m_Network.Post(std::move(message), false);
    }

    // Computed signed, as the offset may be negative, and held at 0: at time 1000 an offset of
    // -1500 gives 0.
    TimeMs Now() const override { return TimeMs(std::max<int64_t>(int64_t(m_Network.now) + m_ClockOffset, 0)); }
    void Poll() override { m_Network.DeliverDue(); }
    void SetClockOffset(int64_t offset) { m_ClockOffset = offset; }

    // Looks directly into the other transport's link table. When that endpoint or link is gone,
    // this end's value stands in.
    TimeMs RemoteTimeout(const Link& link) const
    {
        auto endpoint = m_Network.endpoints.find(link.remoteEndpoint);
        if (endpoint == m_Network.endpoints.end())
            return link.timeout;
        auto remoteLink = endpoint->second->m_Links.find(link.remoteLink);
        return remoteLink != endpoint->second->m_Links.end() ? remoteLink->second.timeout : link.timeout;
    }

    // Each case finishes its changes to m_Links before calling the sink, because a handler may
    // call back into this transport and add or erase links. Keep that order, and use no link
    // reference after the call.
    void Receive(MemoryNetwork::State::Message& message)
    {
        using Kind = MemoryNetwork::State::Kind;
        if (m_Sink == nullptr)
            return;
        switch (message.kind)
        {
        case Kind::ConnectRequest:
        {
            LinkId id = m_NextLink++;
            Link& link = m_Links[id];
            link.remote = message.from;
            link.remoteEndpoint = message.fromEndpoint;
            link.remoteLink = message.peerLink;
            // The accepting end is up at once, without a further confirmation from the connecting
            // one.
            link.up = true;
            MemoryNetwork::State::Message reply;
            reply.kind = Kind::ConnectReply;
            reply.toEndpoint = message.fromEndpoint;
            reply.to = message.from;
            reply.from = m_Address;
            reply.fromEndpoint = m_Endpoint;
            reply.link = message.peerLink;
            reply.peerLink = id;
            reply.arrival = m_Network.now + m_Network.latency;
            // The reply counts as reliable traffic, so data sent from the OnLinkUp handler cannot
            // overtake it. Posting it before that call matters too: otherwise the connecting side
            // could get data ahead of its own OnLinkUp.
            link.lastReliableArrival = reply.arrival;
            m_Network.Post(std::move(reply), true);
            m_Sink->OnLinkUp(id, message.from, true);
            break;
        }
        case Kind::ConnectReply:
        {
            auto found = m_Links.find(message.link);
            // The link may have timed out or been disconnected while the reply was travelling; the
            // reply is then ignored.
            if (found == m_Links.end() || found->second.up)
                return;
            found->second.up = true;
            found->second.remoteEndpoint = message.fromEndpoint;
            found->second.remoteLink = message.peerLink;
            m_Sink->OnLinkUp(message.link, found->second.remote, false);
            break;
        }
        case Kind::Data:
        {
            auto found = m_Links.find(message.link);
            if (found == m_Links.end())
                return;
            if (message.sequenced)
            {
                // Drops what a newer message has overtaken: if 5 arrives before 4, receiveSequence
                // is 5 and 4 is discarded. Gaps are accepted, so a lost message holds up nothing.
                if (message.sequence <= found->second.receiveSequence)
                    return;
                found->second.receiveSequence = message.sequence;
            }
            m_Sink->OnLinkData(message.link, message.bytes.data(), message.bytes.size());
            break;
        }
        case Kind::Close:
        case Kind::LinkLost:
        {
            auto found = m_Links.find(message.link);
            if (found == m_Links.end())
                return;
            // A loss from an outage that has ended meanwhile did not happen.
            if (message.kind == Kind::LinkLost && message.notified && m_Network.Reachable(m_Address) &&
                m_Network.Reachable(found->second.remote))
                return;
            Link lostLink = found->second;
            m_Links.erase(found);
            // An end that gave up answers no more: the other end runs into its own time-out.
            if (message.kind == Kind::LinkLost)
                ScheduleRemoteLoss(lostLink);
            m_Sink->OnLinkDown(message.link, message.kind == Kind::Close);
            break;
        }
        case Kind::ConnectTimeout:
        {
            auto found = m_Links.find(message.link);
            // The timer stays queued after a successful connect, so it must do nothing when the
            // link is up or gone. Link IDs are not reused, so it cannot hit a later link.
            if (found == m_Links.end() || found->second.up)
                return;
            m_Links.erase(found);
            m_Sink->OnLinkDown(message.link, false);
            break;
        }
        case Kind::Raw:
            m_Sink->OnRawDatagram(message.from, message.bytes.data(), message.bytes.size());
            break;
        }
    }

    // Both ends of every link that crosses the address lose it after their time-outs, unless the
    // address is reachable again by then.
    void CutLinksTo(uint32_t ip)
    {
        for (const auto& [id, link] : m_Links)
        {
            // A link crosses the address when either its remote end or this transport lives there.
            // Links not yet up are left to their connect timer.
            if (!link.up || (link.remote.binaryAddress != ip && m_Ip != ip))
                continue;
            MemoryNetwork::State::Message lost;
            lost.kind = MemoryNetwork::State::Kind::LinkLost;
            lost.notified = true;  // marks an outage, checked again on arrival
            lost.toEndpoint = m_Endpoint;
            lost.link = id;
            lost.arrival = m_Network.now + link.timeout;
            lost.order = m_Network.nextOrder++;
            m_Network.queue.push(std::move(lost));
        }
    }

    TransportSink* Sink() const { return m_Sink; }

private:
    // Close, and so the destructor, writes to this state, which must still exist then.
    MemoryNetwork::State& m_Network;
    uint32_t m_Ip;
    uint64_t m_Endpoint = 0;
    SystemAddress m_Address;
    TransportSink* m_Sink = nullptr;
    std::map<LinkId, Link> m_Links;
    LinkId m_NextLink = 1;
    int64_t m_ClockOffset = 0;
};

}  // namespace

// Reachability is judged here, at sending, for reliable messages too; those already queued when an
// address is cut are still delivered. Loss and jitter touch unreliable messages only.
void MemoryNetwork::State::Post(Message message, bool reliable)
{
    ++sent;
    if (message.arrival == 0)
        message.arrival = now + latency;
    if (!Reachable(message.from) || !Reachable(message.to))
    {
        ++dropped;
        return;
    }
    if (!reliable)
    {
        // The draw lies in 0 up to but excluding 1, so a rate of 1 loses all. At rate 0 the test
        // stops before drawing and leaves the random sequence unused.
        if (dropRate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < dropRate)
        {
            ++dropped;
            return;
        }
        // Both bounds are included: arrival 1100 with jitter 30 becomes 1100 to 1130.
        if (jitter > 0)
            message.arrival += std::uniform_int_distribution<TimeMs>(0, jitter)(random);
    }
    message.order = nextOrder++;
    queue.push(std::move(message));
}

// Connect requests and raw datagrams are matched to an address on arrival, so a peer that opens
// its port while one is travelling still gets it. Other kinds carry the endpoint number. Without a
// target the message vanishes and is not counted as dropped.
void MemoryNetwork::State::Dispatch(Message& message)
{
    uint64_t endpoint = message.toEndpoint;
    if (message.kind == Kind::ConnectRequest || message.kind == Kind::Raw)
    {
        auto found = bound.find(message.to);
        if (found == bound.end())
            return;
        endpoint = found->second;
    }
    auto target = endpoints.find(endpoint);
    if (target != endpoints.end())
        target->second->Receive(message);
}

// Delivers, ticks the sinks once, then delivers again, so that what the ticks sent with no latency
// arrives in the same call.
void MemoryNetwork::State::DeliverDue()
{
    // A peer's receive call during a delivery (from a test's handler) must not start another.
    if (delivering)
        return;
    delivering = true;
    for (int round = 0; round < 2; ++round)
    {
        // The queue is read afresh on each pass, since handlers add to it. With latency 0 a reply
        // is due at once, so a connect request and its answer complete within this loop.
        while (!queue.empty() && queue.top().arrival <= now)
        {
            // Taken out before dispatch because handlers push to the queue, which could move the
            // message while it is being read.
            Message message = queue.TakeTop();
            Dispatch(message);
        }
        if (round == 0)
            TickAll();
    }
    delivering = false;
}

void MemoryNetwork::State::TickAll()
{
    // Collected first: a tick may close endpoints. The list keeps its room for the next round.
    std::vector<TransportSink*>& sinks = tickSinks;
    sinks.clear();
    for (const auto& [id, endpoint] : endpoints)
        if (endpoint->Sink() != nullptr)
            sinks.push_back(endpoint->Sink());
    for (TransportSink* sink : sinks)
        sink->OnTick();
}

MemoryNetwork::MemoryNetwork(uint64_t seed) : m_State(std::make_unique<State>())
{
    m_State->random.seed(seed);
    // The multiplier is odd, so different seeds give different starting values even though the
    // product wraps at 64 bits.
    m_State->nextGuid = seed * 0x9E3779B97F4A7C15ull + 0x1234;
}

// Loops over a copy because DestroyPeer erases from the set. It runs in the destructor body, while
// m_State still exists for the closing transports.
MemoryNetwork::~MemoryNetwork()
{
    // Peers that were not given back go with the network they live in.
    for (PeerInterface* peer : std::set<PeerInterface*>(m_State->peers))
        DestroyPeer(peer);
}

PeerInterface* MemoryNetwork::CreatePeer()
{
    return CreatePeerAt("127.0.0.1");
}

PeerInterface* MemoryNetwork::CreatePeerAt(const char* ipv4)
{
    SystemAddress address;
    // The null test has to come first, since building a std::string from null is undefined. A
    // colon is refused before parsing, so text with a port gives null.
    if (ipv4 == nullptr || std::string(ipv4).find(':') != std::string::npos || !address.SetBinaryAddress(ipv4))
        return nullptr;
    // Identities follow from the seed, so runs repeat exactly.
    uint64_t guid = (m_State->nextGuid += 0x9E3779B97F4A7C15ull);
    // Mixes high bits into the low ones. The step is reversible, so different counter values still
    // give different identities.
    guid ^= guid >> 29;
    auto transport = std::make_unique<MemoryTransport>(*m_State, address.binaryAddress);
    // The peer takes ownership of the transport below; this plain pointer is kept for
    // SetClockOffset, and DestroyPeer drops it before deleting the peer.
    MemoryTransport* transportOfPeer = transport.get();
    PeerInterface* peer = new KitPeer(std::move(transport), guid);
    m_State->transports[peer] = transportOfPeer;
    m_State->peers.insert(peer);
    return peer;
}

// Null, a foreign pointer or a peer already destroyed is not in the set, so the call does nothing
// and the pointer is not touched.
void MemoryNetwork::DestroyPeer(PeerInterface* peer)
{
    if (m_State->peers.erase(peer) == 0)
        return;
    m_State->transports.erase(peer);
    delete peer;
}

void MemoryNetwork::SetClockOffset(PeerInterface* peer, int64_t offset)
{
    auto found = m_State->transports.find(peer);
    if (found != m_State->transports.end())
        found->second->SetClockOffset(offset);
}

TimeMs MemoryNetwork::Now() const
{
    return m_State->now;
}

// Steps from one arrival to the next, so handlers see the time at which their message was due.
// From 1000, advancing by 100 with messages due at 1030 and 1070 delivers at 1030, 1070 and
// finally 1100. Answers sent on the way are delivered too if due by the target.
void MemoryNetwork::AdvanceTime(TimeMs milliseconds)
{
    TimeMs target = m_State->now + milliseconds;
    while (!m_State->queue.empty() && m_State->queue.top().arrival <= target)
    {
        // A message may already be overdue, for example one posted since the last delivery; the
        // maximum keeps the clock from going back.
        m_State->now = std::max(m_State->now, m_State->queue.top().arrival);
        m_State->DeliverDue();
    }
    m_State->now = target;
    // Runs even when no message was due, so the sinks get a tick at the target time.
    m_State->DeliverDue();
}

void MemoryNetwork::Deliver()
{
    m_State->DeliverDue();
}

void MemoryNetwork::SetLatency(TimeMs milliseconds)
{
    m_State->latency = milliseconds;
}

void MemoryNetwork::SetDropRate(double share)
{
    m_State->dropRate = std::clamp(share, 0.0, 1.0);
}

void MemoryNetwork::SetReorderJitter(TimeMs milliseconds)
{
    m_State->jitter = milliseconds;
}

void MemoryNetwork::SetReachable(const char* ipv4, bool reachable)
{
    SystemAddress address;
    if (ipv4 == nullptr || !address.SetBinaryAddress(ipv4))
        return;
    if (reachable)
    {
        m_State->unreachable.erase(address.binaryAddress);
        return;
    }
    // Cutting an address that is already cut stops here, so its links do not get a second set of
    // loss timers.
    if (!m_State->unreachable.insert(address.binaryAddress).second)
        return;
    for (const auto& [id, endpoint] : m_State->endpoints)
        endpoint->CutLinksTo(address.binaryAddress);
}

uint64_t MemoryNetwork::MessagesSent() const
{
    return m_State->sent;
}

uint64_t MemoryNetwork::MessagesDropped() const
{
    return m_State->dropped;
}

unsigned MemoryNetwork::MessagesInFlight() const
{
    unsigned count = 0;
    for (const State::Message& message : m_State->queue.All())
    {
        if (message.kind != State::Kind::ConnectTimeout && message.kind != State::Kind::LinkLost)
            ++count;
    }
    return count;
}

}  // namespace NetKit
