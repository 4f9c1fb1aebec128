#include "Platform/NetworkKit/PeerFactory.h"

namespace NetKit
{

namespace
{
// Peers over UDP follow; until then the factory makes none.
class UdpPeerFactory final : public PeerFactory
{
public:
    PeerInterface* CreatePeer() override { return nullptr; }
    void DestroyPeer(PeerInterface* peer) override { delete peer; }
};
}  // namespace

PeerFactory& GetUdpPeerFactory()
{
    static UdpPeerFactory factory;
    return factory;
}

}  // namespace NetKit
