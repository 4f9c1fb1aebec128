/*
 * Runs one connection test at a time on a peer of its own and turns the answers into a
 * ConnectionTesterStatus value. Start opens the peer, picks the address translator test or the
 * public address test and records the phase. Update then polls the peer until a packet or the
 * timeout ends the test, and returns the stored status. Success of the public test does not arrive
 * on this peer: it comes in through ReportConnectable. m_Phase says whether a test runs, while
 * m_Status keeps the last result after the peer is shut down.
 */
#include "Runtime/Network/ConnectionTester.h"

#include <cmath>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr int kTesterTimeoutSeconds = 10;
// Counted from the start of the failed test, not from the failure. A timeout fires once at least
// 11 whole seconds have passed, so after one the wait is already over; it holds back tests that
// failed sooner.
constexpr int kTesterRetryAfterErrorSeconds = 11;
constexpr unsigned kTesterConnectAttempts = 12;
constexpr unsigned kTesterAttemptInterval = 500;
} // namespace

ConnectionTester::ConnectionTester(NetworkManager& manager, NetKit::PeerFactory& peers,
                                   const NetKit::SystemAddress& address)
    : m_Manager(manager), m_Peers(peers), m_Address(address)
{
    m_Peer = m_Peers.CreatePeer();
    m_Detection = std::make_unique<NetKit::NatTypeDetectionClient>();
    m_Peer->AttachPlugin(m_Detection.get());
}

ConnectionTester::~ConnectionTester()
{
    // The plug-in leaves the peer first: m_Detection is freed after this body, when the peer no
    // longer exists.
    m_Peer->DetachPlugin(m_Detection.get());
    m_Peers.DestroyPeer(m_Peer);
}

int ConnectionTester::Now()
{
    return int(std::floor(m_Manager.GetContext().clock->GetRealtime()));
}

void ConnectionTester::Reset()
{
    m_Peer->Shutdown(0);
    // Clearing the status also lifts the retry wait in Start, which applies to kTestError alone.
    m_Status = kTestUndetermined;
    m_Phase = kIdle;
}

// Ends the running test: Start accepts a new one again, and Update returns the stored status
// without polling.
void ConnectionTester::Finish(int status, unsigned blockMs)
{
    m_Status = status;
    m_Phase = kIdle;
    m_Peer->Shutdown(blockMs);
}

void ConnectionTester::ReportConnectable()
{
    Finish(kPublicIPIsConnectable, 200);
}

int ConnectionTester::Start(bool forceNAT)
{
    if (m_Phase != kIdle && m_Status != kTestError)
        return kTestUndetermined;
    if (m_Status == kTestError)
    {
        // A test started at second 100 that fails at 104 makes Start return kTestError up to
        // second 110; at 111 a new test may begin.
        if (Now() - m_StartTime < kTesterRetryAfterErrorSeconds)
            return kTestError;
        m_Status = kTestUndetermined;
    }
    if (!m_Peer->IsActive())
    {
        const NetKit::SocketDescriptor socket(0, "");
        if (!m_Peer->Startup(2, 1, &socket, 1))
        {
            ErrorString("Failed to initialize network connection before NAT test.");
            // Returned to the caller but not stored in m_Status, so the next Start tries again
            // without the retry wait.
            return kTestError;
        }
    }
    // Taken before connecting, so the timeout in Update covers the connection attempts as well.
    m_StartTime = Now();
    const std::string tester = m_Address.ToString(false);
    if (!m_Manager.HasPublicAddress() || forceNAT)
    {
        if (!m_Peer->IsConnected(m_Address))
        {
            m_Manager.InfoLog(Format("Connecting to connection tester at %s", m_Address.ToString().c_str()));
            if (!m_Peer->Connect(tester.c_str(), m_Address.port, nullptr, 0, 0, kTesterConnectAttempts,
                                 kTesterAttemptInterval))
            {
                ErrorString("Failed to connect to connection tester during NAT test.\n");
                return kTestError;
            }
        }
        m_Phase = kNATTest;
        return kTestUndetermined;
    }
    m_Manager.InfoLog("Starting public address connection test\n");
    if (!m_Manager.IsServer())
    {
        // The stored status reaches the caller through the next Update, which returns m_Status
        // while the phase is idle; this call itself returns kTestUndetermined.
        m_Status = kPublicIPNoServerStarted;
        m_Phase = kIdle;
        m_Peer->Shutdown(200);
        return kTestUndetermined;
    }
    if (!m_Peer->Connect(tester.c_str(), m_Address.port, nullptr, 0, 0, kTesterConnectAttempts, kTesterAttemptInterval))
    {
        ErrorString("Failed to connect the connection tester.\n");
        return kTestError;
    }
    m_Phase = kPublicAddressTest;
    return kTestUndetermined;
}

int ConnectionTester::Update()
{
    // Whole seconds with a strict comparison: a test started at 100 still runs at 110 and times
    // out at 111.
    if (m_Phase != kIdle && Now() - m_StartTime > kTesterTimeoutSeconds)
    {
        LogString("Timeout during connection test");
        m_Phase = kIdle;
        m_Status = kTestError;
        m_Peer->Shutdown(0);
        return kTestError;
    }
    if (!m_Peer->IsActive() || m_Phase == kIdle)
        return m_Status;
    const NetKit::SystemAddress facilitator = m_Manager.GetFacilitatorAddress(false);
    // Finish shuts the peer down from inside the switch, so the state is tested again before
    // another Receive.
    while (m_Peer->IsActive())
    {
        NetKit::Packet* packet = m_Peer->Receive();
        if (packet == nullptr)
            break;
        // What the switch needs is copied out first, because the packet goes back to the peer
        // before Finish may shut that peer down. Missing bytes read as 0.
        const NetKit::SystemAddress sender = packet->systemAddress;
        const uint8_t id = packet->length > 0 ? packet->data[0] : 0;
        const uint8_t natType = packet->length > 1 ? packet->data[1] : 0;
        m_Peer->DeallocatePacket(packet);
        const bool fromFacilitator = facilitator.binaryAddress != 0 && sender == facilitator;
        // Only the tester (and the facilitator) speak to this peer; anything else is noise.
        if (!fromFacilitator && sender != m_Address)
        {
            m_Manager.InfoLog(Format("ConnectionTester received invalid message type %d from %s", int(id),
                                     sender.ToString().c_str()));
            continue;
        }
        switch (id)
        {
        case NetKit::ID_CONNECTION_REQUEST_ACCEPTED:
            if (fromFacilitator)
                break;
            if (m_Phase == kNATTest)
            {
                m_Manager.InfoLog("Starting NAT connection test\n");
                m_Detection->DetectNATType(m_Address);
            }
            else
            {
                const int port = m_Manager.GetInternalPort();
                NetKit::BitStream request;
                request.Write(uint8_t(NetKit::ID_TESTER_REQUEST));
                request.Write(int32_t(port));
                m_Peer->Send(&request, NetKit::HIGH_PRIORITY, NetKit::RELIABLE, 0, m_Address, false);
                m_Manager.InfoLog(Format("Connection Tester requesting test on external IP and port %d", port));
            }
            break;
        case NetKit::ID_CONNECTION_ATTEMPT_FAILED:
            if (fromFacilitator)
                m_Manager.ErrorLog("ConnectionTester is unable to connect to the facilitator, test finished.");
            else
                m_Manager.InfoLog(Format("Connection tester failed to connect to %s", sender.ToString().c_str()));
            Finish(kTestError, 0);
            break;
        case NetKit::ID_DISCONNECTION_NOTIFICATION:
        case NetKit::ID_CONNECTION_BANNED:
            Finish(kTestError, 0);
            break;
        case NetKit::ID_NO_FREE_INCOMING_CONNECTIONS:
            m_Manager.ErrorLog("The facilitator is not accepting new connections, test finished.");
            Finish(kTestError, 0);
            break;
        case NetKit::ID_CONNECTION_LOST:
            m_Manager.ErrorLog("Connection Tester lost connection with facilitator.");
            Finish(kTestError, 0);
            break;
        case NetKit::ID_NAT_TYPE_DETECTION_RESULT:
        {
            // Indexed by the reported type: 1 gives 7, 2 gives 8, 3 gives 5 and 4 gives 6. Entry 0
            // is not reached, as the range test starts at 1 and a missing type byte reads as 0.
            static const int kStatusByNATType[] = {kTestError, kNATpunchthroughFullCone,
                                                   kNATpunchthroughAddressRestrictedCone,
                                                   kLimitedNATPunchthroughPortRestricted,
                                                   kLimitedNATPunchthroughSymmetric};
            int status = kTestError;
            if (natType >= 1 && natType <= 4)
                status = kStatusByNATType[natType];
            else
                m_Manager.ErrorLog("Connection Tester returned invalid NAT type.");
            Finish(status, 0);
            break;
        }
        case NetKit::ID_TESTER_PORT_BLOCKED:
            Finish(kPublicIPPortBlocked, 200);
            break;
        default:
            m_Manager.InfoLog(Format("ConnectionTester received invalid message type %d from %s", int(id),
                                     sender.ToString().c_str()));
            break;
        }
    }
    return m_Status;
}
