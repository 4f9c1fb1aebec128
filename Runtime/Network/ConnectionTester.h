#pragma once
// The connection tester: tells a script whether this host can be reached from outside. On a host
// with a public address an outside tester connects back to the game port (or reports it blocked);
// behind an address translator the tester classifies the translator. The tester runs on a peer of
// its own, started per test and shut down when the test ends.

#include <memory>

#include "Platform/NetworkKit/NatTypeDetectionClient.h"
#include "Platform/NetworkKit/PeerFactory.h"

class NetworkManager;

// Values of a connection test.
enum ConnectionTesterStatus
{
    kTestError = -2,
    kTestUndetermined = -1,
    kPublicIPIsConnectable = 2,
    kPublicIPPortBlocked = 3,
    kPublicIPNoServerStarted = 4,
    kLimitedNATPunchthroughPortRestricted = 5,
    kLimitedNATPunchthroughSymmetric = 6,
    kNATpunchthroughFullCone = 7,
    kNATpunchthroughAddressRestrictedCone = 8,
};

class ConnectionTester
{
public:
    ConnectionTester(NetworkManager& manager, NetKit::PeerFactory& peers, const NetKit::SystemAddress& address);
    ~ConnectionTester();

    void SetAddress(const NetKit::SystemAddress& address) { m_Address = address; }
    const NetKit::SystemAddress& GetAddress() const { return m_Address; }
    int Start(bool forceNAT);
    // Once per frame while the tester exists.
    int Update();
    // Back to "not determined" with the peer shut down.
    void Reset();
    // The tester reached the game port from outside.
    void ReportConnectable();

private:
    enum Phase
    {
        kIdle = 0,
        kNATTest = 1,
        kPublicAddressTest = 2,
    };
    int Now();
    void Finish(int status, unsigned blockMs);

    NetworkManager& m_Manager;
    NetKit::PeerFactory& m_Peers;
    NetKit::PeerInterface* m_Peer = nullptr;
    std::unique_ptr<NetKit::NatTypeDetectionClient> m_Detection;
    NetKit::SystemAddress m_Address;
    int m_Status = kTestUndetermined;
    int m_Phase = kIdle;
    int m_StartTime = 0;
};
