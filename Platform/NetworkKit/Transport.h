#pragma once
// What a peer needs of the network below it: links to other endpoints with a reliable-ordered and
// an unreliable channel, and raw datagrams on the same endpoint. UDP (UdpPeer.cpp) and the
// in-memory network (MemoryNetwork.cpp) provide it; the peer's own protocol (KitPeer.h) sits on top.

#include <cstddef>
#include <cstdint>

#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

using LinkId = uint32_t;

// Told about link events. A real transport calls it from its service thread, the in-memory one
// from whichever thread delivers; never while the transport holds a lock of its own.
class TransportSink
{
public:
    virtual ~TransportSink() = default;
    virtual void OnLinkUp(LinkId link, const SystemAddress& remote, bool incoming) = 0;
    // notified: the remote end closed the link on purpose; else it timed out or never answered.
    virtual void OnLinkDown(LinkId link, bool notified) = 0;
    virtual void OnLinkData(LinkId link, const unsigned char* data, size_t length) = 0;
    virtual void OnRawDatagram(const SystemAddress& from, const unsigned char* data, size_t length) = 0;
    // A datagram of a secure link failed authentication and was dropped (a reliable one is resent).
    virtual void OnLinkTampered(LinkId link) = 0;
    // A link this endpoint started failed for security: the remote system asked for a secure
    // connection, plain traffic from it was dropped, and the link did not come up in time. The link
    // is gone (no OnLinkDown follows).
    virtual void OnLinkInsecure(LinkId link) = 0;
    // Regularly, for timers.
    virtual void OnTick() = 0;
};

class Transport
{
public:
    virtual ~Transport() = default;
    // Binds the endpoint; port 0 takes any free port. False when it cannot.
    virtual bool Open(TransportSink* sink, uint16_t port, const char* host, unsigned maxLinks, int sleepMs) = 0;
    // Closes every link (notifying the remote ends when blockMs is above 0, waiting at most that
    // long) and unbinds. No sink call happens during or after it.
    virtual void Close(unsigned blockMs) = 0;
    virtual SystemAddress LocalAddress() const = 0;
    // Starts a link; 0 when it cannot. The link comes up (OnLinkUp) or goes down unnotified after
    // connectTimeout; once up it is lost after linkTimeout of silence.
    virtual LinkId Connect(const SystemAddress& remote, TimeMs connectTimeout, TimeMs linkTimeout) = 0;
    virtual bool Send(LinkId link, const unsigned char* data, size_t length, bool reliable, bool sequenced) = 0;
    // Ends a link; no OnLinkDown follows for it.
    virtual void Disconnect(LinkId link, bool notify) = 0;
    virtual void SendRaw(const SystemAddress& to, const unsigned char* data, size_t length) = 0;
    virtual TimeMs Now() const = 0;
    // Called by the peer's receive calls, without any lock of the peer held.
    virtual void Poll() {}
    // On: every link that another endpoint starts to this one must be secure (the links this one
    // starts are secure when the remote endpoint requires it). A transport whose links never leave
    // the process has nothing to protect and ignores it.
    virtual void SetSecurity(bool /*required*/) {}
};

}  // namespace NetKit
