#pragma once
// The outside services of a multiplayer game, as small servers on the network kit for tests: a
// master server, a NAT facilitator, a proxy server and a connection tester. Each runs on a peer of
// the factory it is given (the in-memory network or UDP), listening on 127.0.0.1 at a free port,
// and does its work inside Update, which the test calls as its frames pass. Scripted answers let a
// test play the failures of a real service.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Platform/NetworkKit/DataTable.h"
#include "Platform/NetworkKit/PeerFactory.h"

namespace NetworkServices
{

// A peer of the factory listening on 127.0.0.1 at a free port.
class TestService
{
public:
    TestService(NetKit::PeerFactory& peers, unsigned short maxConnections);
    virtual ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool IsRunning() const;
    NetKit::SystemAddress GetAddress() const;
    NetKit::PeerInterface& GetPeer() { return *m_Peer; }
    // Handles every received packet.
    void Update();
    // Sends bytes as they are to a connected system.
    bool SendRaw(const NetKit::SystemAddress& to, const std::vector<uint8_t>& bytes);

protected:
    virtual void OnPacket(const NetKit::Packet& packet) = 0;

    NetKit::PeerFactory& m_Peers;
    NetKit::PeerInterface* m_Peer = nullptr;
};

// Tables of hosts by game type. Rows carry the master server's four cells (owner address, owner
// port, creation and update time), the eight cells of the host and its GUID.
class TestMasterServer final : public TestService
{
public:
    explicit TestMasterServer(NetKit::PeerFactory& peers);

    struct Row
    {
        uint32_t rowID = 0;
        NetKit::SystemAddress owner;
        std::string guid;
        std::vector<NetKit::TableCell> cells; // the 13 cells of a reply row
    };
    const std::vector<Row>& GetRows(const std::string& gameType) { return m_Tables[gameType]; }
    // A row as it is, for malformed data in replies.
    void AddRawRow(const std::string& gameType, const std::vector<NetKit::TableCell>& cells);
    // The next request (of any kind) gets these bytes instead of its answer.
    void ScriptAnswer(const std::vector<uint8_t>& bytes) { m_Scripted.push_back(bytes); }
    // Requests of each kind received: 75 query, 76 update, 77 removal.
    int RequestCount(uint8_t id) { return m_Requests[id]; }
    // The cell names of the host rows, in their order.
    static const char* const kHostColumns[8];

private:
    void OnPacket(const NetKit::Packet& packet) override;
    void OnUpdateRow(const NetKit::Packet& packet);
    void OnQuery(const NetKit::Packet& packet);
    void OnRemoveRow(const NetKit::Packet& packet);

    std::map<std::string, std::vector<Row>> m_Tables;
    std::deque<std::vector<uint8_t>> m_Scripted;
    std::map<uint8_t, int> m_Requests;
    uint32_t m_NextRowID = 1;
};

// Punches through between two of its connected peers by GUID.
class TestFacilitator final : public TestService
{
public:
    explicit TestFacilitator(NetKit::PeerFactory& peers);

    enum Behaviour
    {
        kPunch,           // tells both peers where to punch
        kTargetMissing,   // answers ID_NAT_TARGET_NOT_CONNECTED
        kTargetLost,      // answers ID_NAT_CONNECTION_TO_TARGET_LOST
        kSilent,          // never answers
        kWrongAddress,    // tells the asking peer an address nobody answers at
    };
    void SetBehaviour(Behaviour behaviour) { m_Behaviour = behaviour; }
    int RequestCount() const { return m_Requests; }

private:
    void OnPacket(const NetKit::Packet& packet) override;

    Behaviour m_Behaviour = kPunch;
    int m_Requests = 0;
};

// Relays between servers that registered with ID_PROXY_INIT_SERVER and clients that asked for one
// of them with ID_PROXY_INIT_CLIENT, in the engine's wrapped forms. A server is known to clients
// by the proxy's address and the relay port the proxy gave it.
class TestProxy final : public TestService
{
public:
    explicit TestProxy(NetKit::PeerFactory& peers);
    // The relay port of the first registered server (0 when none).
    uint16_t GetRelayPort() const;
    // Relay port to give servers; 0 refuses them.
    void SetOfferedPort(uint16_t port) { m_OfferedPort = port; }
    int RelayedCount() const { return m_Relayed; }

private:
    void OnPacket(const NetKit::Packet& packet) override;
    void ToServer(const NetKit::SystemAddress& client, const uint8_t* message, size_t length);
    bool IsClient(const NetKit::SystemAddress& address) const;

    std::map<NetKit::SystemAddress, uint16_t> m_Servers;                // server: relay port
    std::map<NetKit::SystemAddress, NetKit::SystemAddress> m_Clients; // client: server
    uint16_t m_OfferedPort = 0;
    int m_Relayed = 0;
};

// Answers connection tests: NAT type requests with a scripted type, port test requests by
// connecting back to the port, reporting it blocked or saying nothing.
class TestConnectionTester final : public TestService
{
public:
    explicit TestConnectionTester(NetKit::PeerFactory& peers);

    enum PortAnswer
    {
        kConnectBack,
        kBlocked,
        kNoAnswer,
    };
    void SetNATType(int type) { m_NATType = type; }
    void SetPortAnswer(PortAnswer answer) { m_PortAnswer = answer; }
    // Whether to answer NAT type requests at all.
    void SetAnswersNATRequests(bool answers) { m_AnswersNAT = answers; }
    // The port of the last port test request (-1 when none).
    int GetRequestedPort() const { return m_RequestedPort; }

private:
    void OnPacket(const NetKit::Packet& packet) override;

    int m_NATType = 1;
    PortAnswer m_PortAnswer = kConnectBack;
    bool m_AnswersNAT = true;
    int m_RequestedPort = -1;
};

} // namespace NetworkServices
