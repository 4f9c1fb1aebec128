// The network manager's outside services: the NAT facilitator that punches through to a server
// known by its GUID, the proxy server's address, the connection tester and the hand-over of the
// master server's packets to its interface.

#include <algorithm>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// These hosts are used only while the matching address member has no IPv4 part, so an address set
// by hand takes precedence.
const char* const kDefaultFacilitatorHost = "facilitator.korvu.net";
const char* const kDefaultProxyHost = "proxy.korvu.net";
const char* const kDefaultConnectionTesterHost = "connectiontester.korvu.net";
// Both values go into every Connect call below, so the facilitator and the game server get the
// same number of attempts and the same interval.
constexpr unsigned kServicesConnectAttempts = 12;
constexpr unsigned kServicesAttemptInterval = 500;

// Fills the IPv4 part of an unset address from the host name; false when it cannot be resolved.
bool ResolveDefaultServiceHost(NetKit::SystemAddress& address, const char* host)
{
    // A non-zero IPv4 part means the address was set or resolved earlier. It is kept, and the host
    // lookup is skipped.
    if (address.binaryAddress != 0)
        return true;
    NetKit::SystemAddress resolved;
    if (!NetKit::ResolveHostName(host, &resolved))
        return false;
    // Only the IPv4 part is copied, so the port already stored in the address survives the lookup.
    address.binaryAddress = resolved.binaryAddress;
    return true;
}
} // namespace

// With resolve set, a successful lookup is written into the member, so later calls skip it. A
// failed one is only reported, and the address comes back with its IPv4 part still zero. Without
// resolve, the stored address is returned as it is.
NetKit::SystemAddress NetworkManager::GetFacilitatorAddress(bool resolve)
{
    if (resolve && !ResolveDefaultServiceHost(m_FacilitatorAddress, kDefaultFacilitatorHost))
        ErrorString("Cannot resolve facilitator address, make sure you are connected to the internet before "
                    "attempting operations which require access to the facilitator (like connection testing) or set "
                    "the address to something accessible to you.");
    return m_FacilitatorAddress;
}

void NetworkManager::SetFacilitatorAddress(const NetKit::SystemAddress& address)
{
    NetKit::PeerInterface& peer = GetPeer();
    peer.CloseConnection(m_FacilitatorAddress, true, 0, NetKit::LOW_PRIORITY);
    // The member is overwritten next, but the connection check below still needs the old address.
    m_OldFacilitatorAddress = m_FacilitatorAddress;
    m_FacilitatorAddress = address;
    // The switch happens at once only if the peer is running and still reports the old facilitator
    // as connected. Otherwise the new address is just stored, and ConnectToGuid uses it later.
    if (peer.IsActive() && peer.IsConnected(m_OldFacilitatorAddress, true))
    {
        const std::string host = address.ToString(false);
        if (!peer.Connect(host.c_str(), address.port, nullptr, 0, 0, kServicesConnectAttempts,
                          kServicesAttemptInterval))
            ErrorString("Internal problem connecting to new facilitator address");
    }
}

// Failure is only reported, not returned, so a caller can tell it only from the IPv4 part of
// m_ProxyAddress still being zero.
void NetworkManager::ResolveProxyAddress()
{
    if (!ResolveDefaultServiceHost(m_ProxyAddress, kDefaultProxyHost))
        ErrorString("Cannot resolve proxy address, make sure you are connected to the internet before connecting to a "
                    "server.");
}

void NetworkManager::AttachNatPunchthrough()
{
    // The flag keeps the plugin from being attached twice. It is separate from the pointer, so an
    // existing client object is attached again if the flag has been cleared.
    if (m_NatPunchthroughAttached)
        return;
    if (m_NatPunchthrough == nullptr)
        m_NatPunchthrough = std::make_unique<NetKit::NatPunchthroughClient>();
    // The peer gets a raw pointer while m_NatPunchthrough keeps ownership, so the client must
    // outlive its attachment.
    GetPeer().AttachPlugin(m_NatPunchthrough.get());
    m_NatPunchthroughAttached = true;
}

// Starts a connection in two stages. This method only asks for a connection to the facilitator and
// remembers the target; the connection to the server itself is made in OnNatPunchthroughSucceeded.
// kConnectionOK therefore means that the first request went out, not that the server was reached.
int NetworkManager::ConnectToGuid(const std::string& guid, int localPort, const std::string& password)
{
    NetKit::PeerGUID target;
    // The GUID is parsed before Disconnect, so malformed text leaves the current session
    // untouched.
    if (!target.FromString(guid.c_str()))
    {
        ErrorString(Format("Cannot connect to %s: it is no GUID.", guid.c_str()));
        return kEmptyConnectTarget;
    }
    Disconnect(200, true);
    AttachNatPunchthrough();
    m_UseNat = true;
    NetKit::PeerInterface& peer = GetPeer();
    const NetKit::SocketDescriptor socket(uint16_t(localPort), "");
    if (!peer.Startup(2, 1, &socket, 1))
    {
        ErrorString("Failed to initialize network connection before connecting.");
        return kFailedToCreatePeer;
    }
    if (!ResolveDefaultServiceHost(m_FacilitatorAddress, kDefaultFacilitatorHost))
        ErrorString("Cannot resolve facilitator address, make sure you are connected to the internet before "
                    "connecting to a server with NAT punchthrough enabled");
    const std::string facilitator = m_FacilitatorAddress.ToString(false);
    if (!peer.Connect(facilitator.c_str(), m_FacilitatorAddress.port, nullptr, 0, 0, kServicesConnectAttempts,
                      kServicesAttemptInterval))
    {
        ErrorString(Format("Failed to connect to NAT facilitator at %s\n", m_FacilitatorAddress.ToString().c_str()));
        return kFailedToCreatePeer;
    }
    InfoLog(Format("Sent connect request to facilitator at %s\n", m_FacilitatorAddress.ToString().c_str()));
    // The target and password are stored only once the facilitator request was accepted, so the
    // early returns above never record a new target. OnNatPunchthroughSucceeded reads them later.
    m_NatTarget = target;
    m_HasNatTarget = true;
    m_ConnectPassword = password;
    return kConnectionOK;
}

// Handles the packet in m_Packet, which must be set before the call. Both ends get a success
// message: the accepting side only logs it, while the side that asked goes on to connect.
void NetworkManager::OnNatPunchthroughSucceeded()
{
    const NetKit::Packet& packet = *m_Packet;
    // Byte 0 holds the message id and byte 1 tells whether this side started the punchthrough. A
    // packet of length 1 has no such byte and counts as not initiated, so it never leads to a
    // connect.
    const bool initiated = packet.length > 1 && packet.data[1] != 0;
    const NetKit::SystemAddress sender = packet.systemAddress;
    if (!initiated)
    {
        InfoLog(Format("Successfully accepted NAT punchthrough connection from %s\n", sender.ToString().c_str()));
        return;
    }
    // Only the target we asked the facilitator for counts.
    if (!m_HasNatTarget || packet.guid != m_NatTarget)
    {
        ErrorLog(Format("NAT punchthrough result from %s ignored: no punchthrough to it was asked for",
                        sender.ToString().c_str()));
        return;
    }
    // Cleared before connecting, so a repeated success message for the same target fails the check
    // above and cannot start a second connection.
    m_HasNatTarget = false;
    InfoLog(Format("Successfully performed NAT punchthrough to %s\n", sender.ToString().c_str()));
    m_ServerAddress = sender;
    const std::string host = sender.ToString(false);
    // An empty password is passed as null with length 0.
    if (!GetPeer().Connect(host.c_str(), sender.port, m_ConnectPassword.empty() ? nullptr : m_ConnectPassword.c_str(),
                           int(m_ConnectPassword.size()), 0, kServicesConnectAttempts, kServicesAttemptInterval))
        ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                    "connections.");
}

void NetworkManager::SetConnectionTesterAddress(const NetKit::SystemAddress& address)
{
    m_ConnTesterAddress = address;
    if (m_ConnectionTester == nullptr)
        m_ConnectionTester = std::make_unique<ConnectionTester>(*this, *m_Context.peers, address);
    // Needed when the tester already existed, since the constructor above then did not run with
    // the new address.
    m_ConnectionTester->SetAddress(address);
    m_ConnectionTester->Reset();
    // The cached result belonged to the previous address. Resetting it makes the next
    // TestConnection start a test even without forceNew.
    m_ConnectionTesterStatus = kTestUndetermined;
}

int NetworkManager::TestConnection(bool forceNAT, bool forceNew)
{
    // A finished result is returned from the cache until forceNew is passed or
    // SetConnectionTesterAddress clears it.
    if (m_ConnectionTesterStatus != kTestUndetermined && !forceNew)
        return m_ConnectionTesterStatus;
    if (m_ConnectionTester == nullptr)
    {
        if (!ResolveDefaultServiceHost(m_ConnTesterAddress, kDefaultConnectionTesterHost))
            ErrorString("Cannot resolve connection tester address, you must be connected to the internet before "
                        "performing this or set the address to something accessible to you.");
        // The tester is built on first use, so the default host is looked up only when a test is
        // really wanted.
        m_ConnectionTester = std::make_unique<ConnectionTester>(*this, *m_Context.peers, m_ConnTesterAddress);
    }
    // As long as Start returns kTestUndetermined, the cache check above does not hold and every
    // further call reaches Start again.
    m_ConnectionTesterStatus = m_ConnectionTester->Start(forceNAT);
    return m_ConnectionTesterStatus;
}

// Returns true when the packet has been dealt with here and false when it is left to the caller.
bool NetworkManager::RouteToMasterServer()
{
    MasterServerInterface* masterServer = GetMasterServerInterfacePtr();
    const NetKit::SystemAddress sender = m_Packet->systemAddress;
    const uint8_t id = m_Packet->data[0];
    const bool closing = id == NetKit::ID_DISCONNECTION_NOTIFICATION || id == NetKit::ID_CONNECTION_LOST;
    // A closing message from the master server used before is swallowed, so it reaches neither the
    // current interface nor the caller's own handling.
    if (closing && m_PreviousMasterServer.binaryAddress != 0 && sender == m_PreviousMasterServer)
        return true;
    // A zero IPv4 part means the interface has no address yet, so no sender can match it. The null
    // test has to come first because the other two use the pointer.
    if (masterServer == nullptr || masterServer->GetAddress().binaryAddress == 0 || sender != masterServer->GetAddress())
        return false;
    masterServer->ProcessPacket(GetPeer(), *m_Packet);
    return true;
}
