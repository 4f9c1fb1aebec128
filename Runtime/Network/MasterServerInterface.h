#pragma once
// MasterServerInterface: the global manager (slot 16) that advertises this host on a master
// server and fetches the list of advertised hosts. The master server speaks the lightweight
// database protocol: each game type is a table, each host a row of eight cells. Hosts register
// through the network manager's peer; host list queries use a peer of this interface that is
// closed again when idle. Messages 200 to 202 carry the row identifier, redirections and notices.
//
// Everything a master server sends is read with every count bounded by the bytes left; rows that
// do not hold what a host needs are dropped with a logged error. The game password is never
// logged: only whether one is set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/LightweightDatabaseClient.h"
#include "Platform/NetworkKit/PeerInterface.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/MasterServerReplies.h"
#include "Runtime/Network/NetworkContext.h"

class NetworkManager;

constexpr int kDefaultMasterServerPort = 23466;
// The master server used while no address is set; resolved on first use.
extern const char* const kDefaultMasterServerHost;

// Values of "OnMasterServerEvent".
enum MasterServerEvent
{
    kRegistrationFailedGameType = 0,
    kRegistrationFailedGameName = 1,
    kRegistrationFailedNoServer = 2,
    kRegistrationSucceeded = 3,
    kHostListReceived = 4,
};

class MasterServerInterface : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(MasterServerInterface, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    MasterServerInterface(MemoryLabel& label, CreationMode mode);
    ~MasterServerInterface() override;

    // Runs on the given peers, scripts and clock from now on (null members keep the current ones);
    // the query peer is made anew by the new factory.
    void SetContext(const NetworkContext& context);

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void UnregisterHost();
    void QueryHostList(const std::string& gameType);
    void ClearHostList() { m_HostList.clear(); }
    std::vector<HostData> GetHostList() const { return m_HostList; }

    const NetKit::SystemAddress& GetAddress() const { return m_MasterServerAddress; }
    // Text that is no dotted IPv4 address leaves the address unset.
    void SetAddressText(const std::string& dotted);
    void SetPort(int port) { m_MasterServerAddress.port = uint16_t(port); }
    void SetAddress(const NetKit::SystemAddress& address) { m_MasterServerAddress = address; }
    int GetUpdateRate() const { return m_UpdateRate; }
    void SetUpdateRate(int rate) { m_UpdateRate = rate; }
    bool GetDedicatedServer() const { return m_DedicatedServer; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
    bool IsRegistered() const { return m_Registered; }
    int GetRowID() const { return m_RowID; }
    bool IsQueryPeerActive() const { return m_QueryPeer != nullptr && m_QueryPeer->IsActive(); }

    // Resolves the default master server host while the address is unset.
    void ResolveAddress();
    // A packet from the master server: of the game peer (handed on by the network manager) or of
    // the query peer. Length in bytes; the data starts with the message ID.
    void ProcessPacket(NetKit::PeerInterface& peer, const NetKit::Packet& packet);
    void NetworkUpdate() override;
    void ShutdownOnQuit() override;
    // The network manager's disconnect: unregister and close the query peer.
    void OnNetworkDisconnect();

private:
    NetKit::PeerInterface& QueryPeer();
    void ReleaseQueryPeer();
    NetworkManager* Manager() const;
    int Now();
    void SendEvent(const MessageIdentifier& message, int payload);
    void ErrorLog(const std::string& text);
    void InfoLog(const std::string& text);
    void FullLog(const std::string& text);
    // Makes sure the game peer is connected to the master server; false when a connection is
    // pending (registration then waits for it).
    bool ConnectGamePeer();
    bool UpdateHostRow();
    void SendHostRow(bool withRowID);
    void SendHostUpdate();
    void OnQueryReply(const NetKit::Packet& packet);
    void OnRedirect(const NetKit::Packet& packet);
    void OnNotice(const NetKit::Packet& packet);

    NetworkContext m_Context;
    NetKit::PeerInterface* m_QueryPeer = nullptr;
    NetKit::PeerFactory* m_QueryPeerFactory = nullptr;
    std::unique_ptr<NetKit::LightweightDatabaseClient> m_QueryClient;
    std::unique_ptr<NetKit::LightweightDatabaseClient> m_HostClient;
    NetKit::PeerInterface* m_HostClientPeer = nullptr;

    NetKit::SystemAddress m_MasterServerAddress;
    bool m_RegistrationPending = false;
    bool m_QueryPending = false;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::vector<HostData> m_HostList;
    int m_RowID = -1;
    bool m_Registered = false;
    int m_LastUpdateTime = 0;
    int m_LastQueryTime = 0;
    int m_UpdateRate = 10;
    bool m_DedicatedServer = false;
    std::vector<NetKit::DatabaseCellUpdate> m_HostCells;
};

template<class TransferFunction>
void MasterServerInterface::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// The manager in slot 16; null before it is loaded.
MasterServerInterface* GetMasterServerInterfacePtr();
