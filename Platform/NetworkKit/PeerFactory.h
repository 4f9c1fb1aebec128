#pragma once
// Makes and takes back peers. The engine holds one factory and never deletes a peer itself, so a
// test can hand it the in-memory network (MemoryNetwork.h) instead of real sockets.

#include "Platform/NetworkKit/PeerInterface.h"

namespace NetKit
{

class PeerFactory
{
public:
    virtual ~PeerFactory() = default;
    virtual PeerInterface* CreatePeer() = 0;
    // Shuts the peer down (without waiting) and frees it; null is ignored.
    virtual void DestroyPeer(PeerInterface* peer) = 0;
};

// Peers over UDP sockets (reliable-ordered channel 0, unreliable-sequenced channel 1, unconnected
// pings as raw datagrams on the same socket).
PeerFactory& GetUdpPeerFactory();

}  // namespace NetKit
