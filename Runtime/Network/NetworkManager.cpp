/*
 * Runs one network session over a peer that GetPeer creates on first use. InitializeServer and
 * Connect first call Disconnect, which resets the session state, and then start the peer. After
 * that NetworkUpdate, meant to run once a frame, drains received packets, offers each to the
 * master server code before ProcessPacket, and sends the states of synchronized views at the send
 * rate. The player records, view lists, view ID batches and buffered calls are shared by these
 * paths, so a view or player that goes away must be taken out of them.
 */
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <cstring>

#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"

using namespace NetKit;

IMPLEMENT_CLASS(NetworkManager)
IMPLEMENT_OBJECT_SERIALIZE(NetworkManager)

namespace
{
constexpr int kDefaultBatchSize = 50;
// Seconds that NetworkUpdate waits for an answer to the pings of ConnectToAddresses before it
// reports failure.
constexpr double kInternalConnectTimeout = 5.0;
constexpr unsigned kConnectAttempts = 12;
constexpr unsigned kConnectAttemptInterval = 500;

// Binary address 0 marks a host that is not resolved yet, while the port is already known.
// InitializeServer tests for that 0 before it connects to the facilitator.
SystemAddress UnsetAddress(uint16_t port)
{
    return SystemAddress(0, port);
}

// Gives null for an empty password, to go with the length of 0 that callers pass. The pointer
// belongs to the string, so it holds only while that string lives unchanged.
const char* PasswordData(const std::string& password)
{
    return password.empty() ? nullptr : password.c_str();
}
} // namespace

// The slot is looked up by number, so the class check is what makes the static_cast valid. Callers
// must expect null when the slot is empty or holds another class.
NetworkManager* GetNetworkManagerPtr()
{
    GameManager* manager = GetManagerBySlot(kNetworkManagerSlot);
    return manager != nullptr && manager->IsDerivedFrom(ClassID::NetworkManager) ? static_cast<NetworkManager*>(manager)
                                                                                 : nullptr;
}

NetworkManager::NetworkManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    m_Context = GetDefaultNetworkContext();
    m_FacilitatorAddress = UnsetAddress(kDefaultFacilitatorPort);
    m_ConnTesterAddress = UnsetAddress(kDefaultConnectionTesterPort);
    m_ProxyAddress = UnsetAddress(kDefaultProxyPort);
    m_Allocator.Clear(kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, kNoPlayerIndex);
    // Disconnect also serves to set the idle values of the session fields, such as kNoPlayerIndex
    // for m_PlayerID. m_Context has to be set before it, because Disconnect may send a script
    // message through it.
    Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
    m_Pings.Clear();
    m_RPCBuffer.clear();
    // Views can outlive the manager, so each one still pointing here loses its back pointer, and
    // its list mark is reset because the lists are about to go. A view that has moved to another
    // manager keeps that pointer.
    for (NetworkView* view : m_AllViews)
    {
        if (view->m_Manager == this)
            view->m_Manager = nullptr;
        view->m_ActiveList = -1;
    }
    m_AllViews.clear();
    m_SyncViews.clear();
    m_NonSyncViews.clear();
    m_ConnectionTester.reset();
    // The peer is released without a call to Disconnect, so destruction sends no script message
    // and does not notify the master server code.
    ReleasePeer();
}

void NetworkManager::SetContext(const NetworkContext& context)
{
    // Disconnect runs while the old context is in place, so the scripts of the old session get its
    // closing message. The peer goes too, because it came from the old factory; the next GetPeer
    // makes one from the new factory.
    Disconnect(0, true);
    ReleasePeer();
    // A null member means "keep the present service", so a caller can replace just one of the
    // four.
    if (context.peers != nullptr)
        m_Context.peers = context.peers;
    if (context.messages != nullptr)
        m_Context.messages = context.messages;
    if (context.scripts != nullptr)
        m_Context.scripts = context.scripts;
    if (context.clock != nullptr)
        m_Context.clock = context.clock;
}

PeerInterface& NetworkManager::GetPeer()
{
    if (m_Peer == nullptr)
    {
        // The factory is remembered apart from m_Context, so that ReleasePeer hands the peer back
        // to the one that made it even after the context has changed.
        m_PeerFactory = m_Context.peers;
        m_Peer = m_PeerFactory->CreatePeer();
        // m_Peer is already set here, so a call to GetPeer during registration would return this
        // peer and not create a second one. Registration is repeated for each new peer.
        RegisterInternalRPCs();
        m_Peer->SetOccasionalPing(true);
    }
    return *m_Peer;
}

void NetworkManager::ReleasePeer()
{
    if (m_Peer == nullptr)
        return;
    // The plugin is owned by this manager and not by the peer, so it is detached before the peer
    // is destroyed. Clearing the flag lets a later peer have it attached again.
    if (m_NatPunchthroughAttached)
        m_Peer->DetachPlugin(m_NatPunchthrough.get());
    m_NatPunchthroughAttached = false;
    m_PeerFactory->DestroyPeer(m_Peer);
    m_Peer = nullptr;
    m_PeerFactory = nullptr;
}

NetworkScriptMessages& NetworkManager::Messages()
{
    return *m_Context.messages;
}

NetworkScripts* NetworkManager::Scripts()
{
    return m_Context.scripts;
}

double NetworkManager::GetRealtime()
{
    return m_Context.clock->GetRealtime();
}

void NetworkManager::SendScriptMessage(const MessageIdentifier& message, int payload)
{
    Messages().Send(message, payload);
}

// The three log methods share one threshold: errors need level 0, InfoLog level 1 and FullLog
// level 2. At level 1, for example, errors and info appear but full logging does not, and a
// negative level silences all three.
void NetworkManager::ErrorLog(const std::string& text)
{
    if (m_DebugLevel >= 0)
        DebugStringToFile(text, 0, __FILE__, __LINE__, kLogModeError);
}

// Logs why a packet was refused, at a limited rate per sender. These lines ignore m_DebugLevel;
// m_Refusals alone decides whether one is written.
void NetworkManager::RefusePacket(const SystemAddress& sender, const std::string& reason)
{
    // The count of omitted lines is written first, so that it stands in the log before the lines
    // that follow the gap.
    LogLeftOutRefusals();
    // Players are few and may share an address; any other system may send from many ports.
    const PlayerTable* record = GetPlayerEntry(sender);
    const NetKit::RefusalLog::Sender kind =
        record != nullptr ? NetKit::RefusalLog::Sender::Link : NetKit::RefusalLog::Sender::Address;
    // Admit sets this when the line is the final one allowed for now. The suffix added below then
    // tells the reader that silence does not mean the packets have stopped.
    bool last = false;
    if (!m_Refusals.Admit(sender, kind, GetRealtime(), last))
        return;
    // Trailing newlines are cut so that the sender lands on the same line: "Bad data\n" becomes
    // "Bad data (from player 3 at ...)".
    std::string line = reason;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    line += record != nullptr ? Format(" (from player %d at %s)", record->playerIndex, sender.ToString().c_str())
                              : Format(" (from %s)", sender.ToString().c_str());
    if (last)
        line += record != nullptr ? "; further refused packets from this sender are not logged for a second"
                                  : "; further refused packets from this address are not logged for a second";
    DebugStringToFile(line, 0, __FILE__, __LINE__, kLogModeError);
}

void NetworkManager::LogLeftOutRefusals()
{
    // A result of 0 means there is nothing to report. NetworkUpdate calls this as well as
    // RefusePacket, so the count still comes out when no further packet is refused.
    if (const uint64_t leftOut = m_Refusals.TakeLeftOut(GetRealtime()))
        DebugStringToFile(Format("Left out %llu lines about packets of other systems, past %d such lines a second",
                                 static_cast<unsigned long long>(leftOut), NetKit::RefusalLog::kAllLinesPerSecond),
                          0, __FILE__, __LINE__, kLogModeError);
}

void NetworkManager::InfoLog(const std::string& text)
{
    if (m_DebugLevel >= 1)
        DebugStringToFile(text, 0, __FILE__, __LINE__, kLogModeLog);
}

void NetworkManager::FullLog(const std::string& text)
{
    if (m_DebugLevel >= 2)
        DebugStringToFile(text, 0, __FILE__, __LINE__, kLogModeLog);
}

void NetworkManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // m_PrefabToAsset is derived from m_AssetToPrefab, so it is rebuilt once the loaded data is in
    // place.
    RebuildPrefabMap();
}

void NetworkManager::RebuildPrefabMap()
{
    m_PrefabToAsset.clear();
    // If two GUIDs name the same prefab, the one visited last wins, so the reverse map holds one
    // GUID per prefab.
    for (const auto& [guid, prefab] : m_AssetToPrefab)
        m_PrefabToAsset[prefab.GetInstanceID()] = guid;
}

// --- Connections ------------------------------------------------------------------------------

int NetworkManager::InitializeServer(int connections, int listenPort, bool useNat)
{
    // Passing false keeps the security layer and incoming password that were set on the peer
    // beforehand. Connect passes true and drops both.
    Disconnect(200, false);
    m_MaxConnections = connections;
    m_UseNat = useNat;

    PeerInterface& peer = GetPeer();
    const SocketDescriptor socket(uint16_t(listenPort), "");
    // The two extra slots leave room for the connections this method may open itself, to the
    // facilitator and the proxy. Clamping before the addition keeps the sum within 16 bits: 32
    // gives 34, and 70000 gives 65533 + 2 = 65535.
    const int peerConnections = std::clamp(connections, 0, 0xFFFF - 2) + 2;
    if (!peer.Startup((unsigned short)peerConnections, 1, &socket, 1))
    {
        ErrorString("Failed to initialize network interface. Is the listen port already in use?");
        return kFailedToCreatePeer;
    }
    // The incoming limit leaves out the two extra slots, so joining players cannot use them up.
    peer.SetMaximumIncomingConnections((unsigned short)std::clamp(connections, 0, 0xFFFF));

    m_Allocator.Clear(kDefaultBatchSize, m_MinimumAllocatableViewIDs, 0, kNoPlayerIndex);
    m_PlayerID = 0;
    m_HighestPlayerID = 0;
    // One bit per group, so all 32 groups start enabled. Disconnect sets this to 0, which would
    // keep NetworkUpdate from sending the state of any view.
    m_SendingEnabled = 0xFFFFFFFFu;
    // The server is player 0 and hands itself its first batch directly, where a client has to ask
    // for one. A negative result means that no batch could be assigned.
    const int64_t firstBatch = m_Allocator.AssignBatch(0);
    if (firstBatch >= 0)
        m_Allocator.AddServerBatch(uint32_t(firstBatch));
    InfoLog("Running as server. Player ID is 0.");
    // Set only after Startup has succeeded, so a failed start leaves the manager in the
    // kDisconnected state.
    m_PeerType = kServer;

    if (m_UseNat)
        AttachNatPunchthrough();
    // An address of 0 means the facilitator did not resolve, and an existing connection is not
    // opened twice. Failure here is only logged, since the server can still take direct
    // connections.
    if (m_UseNat && GetFacilitatorAddress(true).binaryAddress != 0 && !peer.IsConnected(m_FacilitatorAddress))
    {
        const std::string facilitator = m_FacilitatorAddress.ToString(false);
        if (!peer.Connect(facilitator.c_str(), m_FacilitatorAddress.port, nullptr, 0, 0, kConnectAttempts,
                          kConnectAttemptInterval))
            ErrorString("Failed to connect to NAT facilitator\n");
    }
    if (m_UseProxy)
    {
        ResolveProxyAddress();
        const std::string proxy = m_ProxyAddress.ToString(false);
        if (!peer.Connect(proxy.c_str(), m_ProxyAddress.port, PasswordData(m_ProxyPassword), int(m_ProxyPassword.size()),
                          0, kConnectAttempts, kConnectAttemptInterval))
            ErrorString(Format("Failed to connect to proxy server at %s.", m_ProxyAddress.ToString().c_str()));
        // With a proxy the method ends here, before kOnServerInitialized is sent.
        return kConnectionOK;
    }
    SendScriptMessage(kOnServerInitialized, 0);
    return kConnectionOK;
}

// kConnectionOK means that the request went out, not that the server accepted it. m_PeerType stays
// kDisconnected here, and the outcome comes later as a packet in NetworkUpdate.
int NetworkManager::Connect(const std::string& host, int port, int localPort, const std::string& password)
{
    Disconnect(200, true);
    PeerInterface& peer = GetPeer();
    const SocketDescriptor socket(uint16_t(localPort), "");
    if (!peer.Startup(2, 1, &socket, 1))
    {
        ErrorString("Failed to initialize network connection before connecting.");
        return kFailedToCreatePeer;
    }
    return ConnectPeer(host, port, password);
}

int NetworkManager::ConnectPeer(const std::string& host, int port, const std::string& password)
{
    // A direct connection does not punch through.
    m_UseNat = false;
    PeerInterface& peer = GetPeer();
    if (m_UseProxy)
    {
        ResolveProxyAddress();
        const std::string proxy = m_ProxyAddress.ToString(false);
        // The proxy gets its own password. The one meant for the game server is stored below.
        if (!peer.Connect(proxy.c_str(), m_ProxyAddress.port, PasswordData(m_ProxyPassword), int(m_ProxyPassword.size()),
                          0, kConnectAttempts, kConnectAttemptInterval))
        {
            ErrorString(Format("Failed to connect to proxy server at %s\n", m_ProxyAddress.ToString().c_str()));
            return kFailedToCreatePeer;
        }
        InfoLog(Format("Sent connect request to proxy at %s\n", m_ProxyAddress.ToString().c_str()));
        SystemAddress server;
        // The link leads to the proxy, so the real server's address and password are kept for a
        // later step. If the name does not resolve, a default address with the requested port is
        // stored. An empty password leaves a stored one in place.
        if (!ResolveHostName(host.c_str(), &server))
            server = SystemAddress();
        server.port = uint16_t(port);
        m_ServerAddress = server;
        if (!password.empty())
            m_ConnectPassword = password;
    }
    else if (!peer.Connect(host.c_str(), uint16_t(port), PasswordData(password), int(password.size()), 0,
                           kConnectAttempts, kConnectAttemptInterval))
    {
        ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                    "connections.");
        return kConnectionRequestFailed;
    }
    InfoLog("Running as client. No player ID set yet.");
    return kConnectionOK;
}

// With several candidates, each host is pinged and no connection is requested yet.
// m_DoesInternalConnect marks the wait for an answer, which NetworkUpdate ends with an error when
// it lasts too long. A single host needs no such choice and goes straight to Connect.
int NetworkManager::ConnectToAddresses(const std::vector<std::string>& hosts, int port, int localPort,
                                       const std::string& password)
{
    if (hosts.size() == 1)
        return Connect(hosts[0], port, localPort, password);
    if (hosts.empty())
    {
        ErrorString("Empty host IP list given in Connect\n");
        return kEmptyConnectTarget;
    }
    // Stored because the connection is made only after a host has answered, when this argument is
    // gone.
    if (!password.empty())
        m_ConnectPassword = password;
    PeerInterface& peer = GetPeer();
    for (const std::string& host : hosts)
    {
        if (host.empty())
            continue;
        // The first host that is not empty starts the peer; the later ones, or a peer that was
        // already running, reuse the same socket.
        if (!peer.IsActive())
        {
            const SocketDescriptor socket(uint16_t(localPort), "");
            if (!peer.Startup(2, 1, &socket, 1))
            {
                ErrorString("Failed to initialize network connection before connecting.");
                return kFailedToCreatePeer;
            }
        }
        peer.Ping(host.c_str(), uint16_t(port), false);
        m_DoesInternalConnect = true;
        // Set again for each host, so the timeout counts from the last ping.
        m_InternalConnectStart = GetRealtime();
    }
    return kConnectionOK;
}

// Ends the session but keeps the peer object, which the next start reuses; only ReleasePeer
// destroys it. It can be called when nothing is running, as the constructor does.
void NetworkManager::Disconnect(int timeoutMs, bool resetParams)
{
    // Other managers can exist, so the master server code hears only about the one in the manager
    // slot.
    if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr();
        masterServer != nullptr && GetNetworkManagerPtr() == this)
        masterServer->OnNetworkDisconnect();
    // A negative timeout becomes 0, because converting -1 to unsigned would give a wait of over
    // four billion.
    if (m_Peer != nullptr)
        m_Peer->Shutdown(unsigned(std::max(timeoutMs, 0)), 0, LOW_PRIORITY);
    // Depends on m_PeerType before it is reset below, so scripts hear of the end only if a session
    // was running. The player records are also still filled at this moment.
    if (m_PeerType == kServer || m_PeerType == kClient)
        SendScriptMessage(kOnDisconnectedFromServer, ID_DISCONNECTION_NOTIFICATION);
    if (resetParams && m_Peer != nullptr)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword("", 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    // Reset so that a queue paused in the old session does not keep the next one from receiving.
    m_MessageQueueRunning = true;
    m_SendingEnabled = 0;
    m_LevelPrefix = 0;
    m_RPCBuffer.clear();
    m_BufferShares.clear();
    m_BufferTotal = BufferShare();
    m_BufferDeparted = BufferShare();
    m_BufferKeptPrefix = 0;
    m_DepartedBatches.clear();
    m_CheckDepartedBatches = false;
    m_Refusals.Clear();
    m_ServerAddress = SystemAddress();
    m_ConnectPassword.clear();
    // Lets the first send go out without delay. At 15 sends a second the next one is due at -1 +
    // 0.067 = -0.93, which a clock starting from 0 has already passed.
    m_LastSendTime = -1.0;
    m_HighestPlayerID = 0;
    m_PlayerID = kNoPlayerIndex;
    m_DoesInternalConnect = false;
    m_HasNatTarget = false;
    m_UsedScopeIndices.clear();
    m_RelayPort = 0;
    for (NetworkView* view : m_AllViews)
        view->ClearInitialStateSent();
}

void NetworkManager::ShutdownOnQuit()
{
    // Disconnect clears only the session. The lines after it also put back settings that otherwise
    // survive from one session to the next, such as NAT, proxy and connection limit.
    Disconnect(100, true);
    m_MinimumAllocatableViewIDs = 100;
    m_UseNat = false;
    m_FacilitatorAddress = UnsetAddress(kDefaultFacilitatorPort);
    m_ConnTesterAddress = UnsetAddress(kDefaultConnectionTesterPort);
    m_MaxConnections = 0;
    m_Pings.WaitForThread();
    m_ConnectionTester.reset();
    m_ConnectionTesterStatus = kTestUndetermined;
    m_ProxyAddress = UnsetAddress(kDefaultProxyPort);
    m_UseProxy = false;
    m_ProxyPassword.clear();
}

void NetworkManager::CloseConnection(int player, bool sendNotification)
{
    PlayerTable* record = GetPlayerEntry(player);
    if (record == nullptr)
    {
        ErrorString("Couldn't close connection because the player is not connected.");
        return;
    }
    // Only the peer is asked to close the link here; the player's record stays in m_Players when
    // this method returns.
    GetPeer().CloseConnection(record->playerAddress, sendNotification, 0, LOW_PRIORITY);
}

void NetworkManager::InitializeSecurity()
{
    PeerInterface& peer = GetPeer();
    // The security layer has to be set up before the peer starts, so this call belongs before
    // InitializeServer, whose own Disconnect preserves it.
    if (peer.IsActive())
    {
        ErrorString("You may not be connected when initializing security layer.");
        return;
    }
    peer.InitializeSecurity(nullptr, nullptr, nullptr, nullptr);
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    // Capped at 255 bytes so that it fits the 256-byte buffer of GetIncomingPassword. A password
    // of 300 bytes is cut to its first 255.
    GetPeer().SetIncomingPassword(password.c_str(), int(std::min<size_t>(password.size(), 255)));
}

std::string NetworkManager::GetIncomingPassword()
{
    char buffer[256] = {};
    // Passes the buffer's capacity in and is read back as the password length. The clamp keeps the
    // copy inside the buffer whatever comes back.
    int length = int(sizeof(buffer));
    GetPeer().GetIncomingPassword(buffer, &length);
    return std::string(buffer, size_t(std::clamp(length, 0, int(sizeof(buffer)))));
}

void NetworkManager::SetMaxConnections(int connections)
{
    // -1 stands for the present number of players: with 3 connected the limit becomes 3, so nobody
    // new gets in.
    if (connections == -1)
        connections = int(m_Players.size());
    GetPeer().SetMaximumIncomingConnections((unsigned short)std::clamp(connections, 0, 0xFFFF));
    m_MaxConnections = connections;
}

void NetworkManager::SetMinimumAllocatableViewIDs(int count)
{
    m_MinimumAllocatableViewIDs = count;
    m_Allocator.SetMinimumAvailable(count);
}

void NetworkManager::SetReceivingEnabled(int player, int group, bool enabled)
{
    PlayerTable* record = GetPlayerEntry(player);
    if (record == nullptr)
    {
        ErrorString("SetReceivingEnabled failed because the player is not connected.");
        return;
    }
    // The cast turns a negative group into a huge number, so one test rejects both ends. It also
    // prevents a shift by 32 or more, which is undefined for a 32-bit value.
    if (uint32_t(group) >= 32)
        return;
    if (enabled)
        record->maskReceive |= 1u << group;
    else
        record->maskReceive &= ~(1u << group);
}

void NetworkManager::SetSendingEnabled(int player, int group, bool enabled)
{
    PlayerTable* record = GetPlayerEntry(player);
    if (record == nullptr)
    {
        ErrorString("SetSendingEnabled failed because the player is not connected.");
        return;
    }
    if (uint32_t(group) >= 32)
        return;
    if (enabled)
    {
        InfoLog(Format("Enabling sending group %d for player %d", group, player));
        // Group n is bit n of the mask: group 3 sets 1 << 3 = 8 and leaves the other groups as
        // they are.
        record->maskSend |= 1u << group;
    }
    else
    {
        InfoLog(Format("Disabling sending group %d for player %d", group, player));
        record->maskSend &= ~(1u << group);
    }
}

// This overload changes the mask for the whole manager, which NetworkUpdate tests before it sends
// a view. The overload with a player changes only that player's record.
void NetworkManager::SetSendingEnabled(int group, bool enabled)
{
    if (uint32_t(group) >= 32)
        return;
    if (enabled)
        m_SendingEnabled |= 1u << group;
    else
        m_SendingEnabled &= ~(1u << group);
}

// --- Queries ----------------------------------------------------------------------------------

std::vector<int> NetworkManager::GetConnectedPlayers() const
{
    std::vector<int> players;
    for (const PlayerTable& record : m_Players)
        players.push_back(record.playerIndex);
    return players;
}

int NetworkManager::GetLastPing(int player)
{
    PlayerTable* record = GetPlayerEntry(player);
    // Tests m_Peer directly and does not call GetPeer, so asking for a ping creates no peer. -1
    // means that no value is known.
    if (record == nullptr || m_Peer == nullptr)
        return -1;
    return m_Peer->GetLastPing(record->playerAddress);
}

double NetworkManager::GetTime()
{
    // The peer counts in milliseconds: 12500 becomes 12.5 seconds.
    return double(GetPeer().GetTime()) / 1000.0;
}

std::string NetworkManager::GetIPAddress(int player)
{
    // A server behind a proxy is reached through it, so the proxy's address is given as its own.
    if (player == kProxiedServerIndex && m_UseProxy && IsServer())
        return m_ProxyAddress.ToString(false);
    PlayerTable* record = GetPlayerEntry(player);
    return record != nullptr ? record->playerAddress.ToString(false) : std::string();
}

int NetworkManager::GetPort(int player)
{
    if (player == kProxiedServerIndex && m_UseProxy && IsServer())
        return m_RelayPort;
    PlayerTable* record = GetPlayerEntry(player);
    return record != nullptr ? record->playerAddress.port : 0;
}

std::string NetworkManager::GetGUID(int player)
{
    if (player == kProxiedServerIndex)
        return GetPeer().GetGuidFromSystemAddress(m_ProxyAddress).ToString();
    PlayerTable* record = GetPlayerEntry(player);
    return record != nullptr ? record->guid : std::string();
}

std::string NetworkManager::GetExternalIP()
{
    SystemAddress first;
    // Passes in the room for one address and comes back as the number found. One connected system
    // is enough, as it is asked under which address it sees this machine.
    unsigned short count = 1;
    if (!GetPeer().GetConnectionList(&first, &count) || count == 0)
        return UNASSIGNED_SYSTEM_ADDRESS.ToString(false);
    return GetPeer().GetExternalID(first).ToString(false);
}

int NetworkManager::GetExternalPort()
{
    SystemAddress first;
    unsigned short count = 1;
    if (!GetPeer().GetConnectionList(&first, &count) || count == 0)
        return UNASSIGNED_SYSTEM_ADDRESS.port;
    return GetPeer().GetExternalID(first).port;
}

int NetworkManager::GetInternalPort()
{
    PeerInterface& peer = GetPeer();
    return peer.IsActive() ? peer.GetInternalID(UNASSIGNED_SYSTEM_ADDRESS, 0).port : 0;
}

std::string NetworkManager::GetLocalGUID()
{
    return GetPeer().GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS).ToString();
}

SystemAddress NetworkManager::GetOwnAddress()
{
    return GetPeer().GetInternalID(UNASSIGNED_SYSTEM_ADDRESS, 0);
}

bool NetworkManager::IsProxy(const SystemAddress& address) const
{
    return m_UseProxy && address == m_ProxyAddress;
}

// --- Players ----------------------------------------------------------------------------------

PlayerTable* NetworkManager::GetPlayerEntry(const SystemAddress& address)
{
    // A linear search in which the first match wins. The pointer leads into m_Players, so it must
    // not be kept past a change to that list, such as the clear in Disconnect.
    for (PlayerTable& record : m_Players)
    {
        if (record.playerAddress == address)
            return &record;
    }
    return nullptr;
}

PlayerTable* NetworkManager::GetPlayerEntry(int player)
{
    for (PlayerTable& record : m_Players)
    {
        if (record.playerIndex == player)
            return &record;
    }
    return nullptr;
}

int NetworkManager::GetIndexFromSystemAddress(const SystemAddress& address)
{
    // Player records come first. The own address is compared only when the peer is active, which
    // also keeps a lookup from creating a peer through GetOwnAddress.
    if (PlayerTable* record = GetPlayerEntry(address))
        return record->playerIndex;
    // Calls we make ourselves come from our own address.
    if (m_Peer != nullptr && m_Peer->IsActive() && address == GetOwnAddress())
        return m_PlayerID;
    return kNoPlayerIndex;
}

int NetworkManager::AllocateScopeIndex()
{
    // The lowest free index is reused: true, false, true gives 1, while true, true gives 2 and
    // grows the list.
    auto unused = std::find(m_UsedScopeIndices.begin(), m_UsedScopeIndices.end(), false);
    // Computed before push_back, which can invalidate the iterator.
    const int index = int(unused - m_UsedScopeIndices.begin());
    if (unused == m_UsedScopeIndices.end())
        m_UsedScopeIndices.push_back(true);
    else
        *unused = true;
    // A former player may have held this index, so each view drops what it recorded under it.
    // Otherwise the new player would inherit that state.
    for (NetworkView* view : m_AllViews)
        view->ResetScopeIndex(index);
    return index;
}

// --- Views ------------------------------------------------------------------------------------

void NetworkManager::AddNetworkView(NetworkView& view)
{
    // A view is listed once however often it is added.
    if (std::find(m_AllViews.begin(), m_AllViews.end(), &view) == m_AllViews.end())
        m_AllViews.push_back(&view);
}

void NetworkManager::RemoveNetworkView(NetworkView& view)
{
    RemoveActiveNetworkView(view);
    m_AllViews.erase(std::remove(m_AllViews.begin(), m_AllViews.end(), &view), m_AllViews.end());
    const NetworkViewID& id = view.GetViewID();
    // Removing a view may free the last ID in use from a departed player's batch. Only a flag is
    // set, so removing many views costs one full check in the next NetworkUpdate. Scene IDs belong
    // to no batch.
    if (!m_DepartedBatches.empty() && !id.IsSceneID() && m_DepartedBatches.count(m_Allocator.BatchOf(id)) != 0)
        m_CheckDepartedBatches = true;
}

void NetworkManager::AddActiveNetworkView(NetworkView& view, bool synchronized)
{
    // Removing it first keeps a view on at most one of the two lists, also when it switches
    // between them. Only views on m_SyncViews are sent by NetworkUpdate.
    RemoveActiveNetworkView(view);
    (synchronized ? m_SyncViews : m_NonSyncViews).push_back(&view);
}

void NetworkManager::RemoveActiveNetworkView(NetworkView& view)
{
    m_SyncViews.erase(std::remove(m_SyncViews.begin(), m_SyncViews.end(), &view), m_SyncViews.end());
    m_NonSyncViews.erase(std::remove(m_NonSyncViews.begin(), m_NonSyncViews.end(), &view), m_NonSyncViews.end());
}

NetworkView* NetworkManager::FindActiveView(const NetworkViewID& viewID)
{
    for (const std::vector<NetworkView*>* list : {&m_SyncViews, &m_NonSyncViews})
    {
        for (NetworkView* view : *list)
        {
            if (view->GetViewID() == viewID)
                return view;
        }
    }
    return nullptr;
}

// Logs an error when nothing is found, so FindActiveView suits callers for whom a missing view is
// normal. A view that is registered but on neither active list is not found.
NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID)
{
    NetworkView* view = FindActiveView(viewID);
    if (view == nullptr)
        ErrorString(Format("View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str()));
    return view;
}

bool NetworkManager::IsViewIDInUse(const NetworkViewID& viewID) const
{
    // Searches all registered views and not just the active ones, since an inactive view still
    // holds its ID.
    for (const NetworkView* view : m_AllViews)
    {
        if (view->GetViewID() == viewID)
            return true;
    }
    for (const std::unique_ptr<RPCBufferEntry>& entry : m_RPCBuffer)
    {
        if (std::find(entry->objectIDs.begin(), entry->objectIDs.end(), viewID) != entry->objectIDs.end())
            return true;
    }
    return false;
}

void NetworkManager::ReleaseBatchesOf(int player)
{
    // The batches are only marked as departed here. The call below returns those no longer in use,
    // and the rest wait for a later check.
    for (uint32_t batch : m_Allocator.BatchesOf(player))
        m_DepartedBatches.insert(batch);
    ReturnDepartedBatches();
}

void NetworkManager::ReturnDepartedBatches()
{
    // Cleared before the walk, as the check it asked for is now being done.
    m_CheckDepartedBatches = false;
    if (m_DepartedBatches.empty())
        return;
    // A batch stays taken while a view carries one of its IDs or a buffered call names one: a
    // player given it anew would make objects that clash with them on late joiners.
    std::set<uint32_t> used;
    auto note = [&](const NetworkViewID& id) {
        if (id.IsSceneID())
            return;
        const uint32_t batch = m_Allocator.BatchOf(id);
        if (m_DepartedBatches.count(batch) != 0)
            used.insert(batch);
    };
    for (const NetworkView* view : m_AllViews)
        note(view->GetViewID());
    for (const std::unique_ptr<RPCBufferEntry>& entry : m_RPCBuffer)
    {
        note(entry->viewID);
        for (const NetworkViewID& id : entry->objectIDs)
            note(id);
    }
    // With batches 4 and 7 departed and one view still carrying an ID from 7, batch 4 goes back to
    // the allocator and 7 stays in the set. Erasing yields the next iterator, so the loop advances
    // only in the other branch.
    for (auto it = m_DepartedBatches.begin(); it != m_DepartedBatches.end();)
    {
        if (used.count(*it) != 0)
            ++it;
        else
        {
            m_Allocator.ReturnBatch(*it);
            it = m_DepartedBatches.erase(it);
        }
    }
}

// Tops up the supply of IDs before taking one. A server assigns itself batches at once, but a
// client's requests are answered later, so its ID has to come from those it already holds.
NetworkViewID NetworkManager::AllocateViewID()
{
    const int needed = m_Allocator.BatchesNeeded();
    if (IsServer())
    {
        for (int i = 0; i < needed; ++i)
        {
            const int64_t batch = m_Allocator.AssignBatch(m_PlayerID);
            if (batch < 0)
                break;
            m_Allocator.AddServerBatch(uint32_t(batch));
        }
    }
    else if (IsClient())
    {
        // Requests under way are counted, so that the allocator can take them into account when it
        // is next asked how many batches it needs.
        m_Allocator.AddOutstandingRequests(needed);
        BitStream empty;
        for (int i = 0; i < needed; ++i)
        {
            // On a client the first player record is the server.
            PlayerTable* server = m_Players.empty() ? nullptr : &m_Players.front();
            if (server == nullptr || !SendRPCTo("__RPCRequestViewIDBatch", empty, *server, nullptr))
                ErrorString("Failed to request view id batch");
        }
    }
    const NetworkViewID id = m_Allocator.Allocate();
    if (id.IsUnassigned())
        ErrorString("Failed to allocate view id because no NetworkView's were available to allocate from. You should "
                    "increase the minimum client NetworkViewID count.");
    InfoLog(Format("Allocating view ID %s.\n", id.ToString().c_str()));
    return id;
}

NetworkViewID NetworkManager::GetNextSceneViewID()
{
    // Counts on from the highest scene ID, without filling gaps: 1, 2 and 5 give 6, and a scene
    // with no such views gives 1.
    uint32_t highest = 0;
    for (NetworkView* view : m_AllViews)
    {
        if (view->GetViewID().IsSceneID())
            highest = std::max(highest, view->GetViewID().GetID());
    }
    return NetworkViewID::Scene(highest + 1);
}

// --- The frame --------------------------------------------------------------------------------

void NetworkManager::NetworkUpdate()
{
    if (m_CheckDepartedBatches)
        ReturnDepartedBatches();
    m_Packet = nullptr;
    // While the queue is paused, packets are not fetched and stay with the peer.
    if (m_Peer != nullptr && m_MessageQueueRunning)
        m_Packet = m_Peer->ReceiveIgnoreRPC();

    if (m_DoesInternalConnect && GetRealtime() - m_InternalConnectStart > kInternalConnectTimeout)
    {
        // Cleared before the message goes out, so the failure is reported once and a script may
        // start a new attempt from its handler. With the last ping at 10.0, this happens in the
        // first frame after 15.0.
        m_DoesInternalConnect = false;
        ErrorLog("Unable to connect internally to NAT target(s), no response.");
        SendScriptMessage(kOnFailedToConnect, kInternalDirectConnectFailed);
    }
    m_Pings.Update();
    LogLeftOutRefusals();
    if (m_ConnectionTester != nullptr)
        m_ConnectionTesterStatus = m_ConnectionTester->Update();

    while (m_Packet != nullptr)
    {
        PeerInterface* peer = m_Peer;
        if (m_Packet->length > 0 && m_Packet->data != nullptr)
        {
            uint8_t messageID = m_Packet->data[0];
            // A timestamped message starts with its marker byte and an 8-byte time, so the real ID
            // is at index 9 and the packet needs at least 10 bytes. A shorter one keeps the marker
            // as its ID.
            if (messageID == ID_TIMESTAMP && m_Packet->length > 9)
                messageID = m_Packet->data[9];
            // A packet taken by the master server code does not reach ProcessPacket.
            if (!RouteToMasterServer())
                ProcessPacket(messageID);
        }
        peer->DeallocatePacket(m_Packet);
        m_Packet = nullptr;
        // Both conditions are tested again, because handling a packet can pause the queue or
        // release the peer.
        if (m_Peer != nullptr && m_MessageQueueRunning)
            m_Packet = m_Peer->ReceiveIgnoreRPC();
    }

    if (m_Peer != nullptr && m_Peer->IsActive() && !m_Players.empty())
    {
        const double now = GetRealtime();
        // At a rate of 15 the states go out at most every 0.067 seconds, and a rate of 0 or less
        // turns this off. A late frame sends once and does not catch up.
        if (m_Sendrate > 0.0f && now > m_LastSendTime + 1.0 / m_Sendrate)
        {
            const SystemAddress own = GetOwnAddress();
            // The walk copies the list: scripts run while states are packed.
            const std::vector<NetworkView*> views = m_SyncViews;
            for (NetworkView* view : views)
            {
                // A script may have removed the view since the copy was made. The pointer is only
                // compared until it is known to be listed still, because the view may no longer
                // exist.
                if (std::find(m_SyncViews.begin(), m_SyncViews.end(), view) == m_SyncViews.end())
                    continue;
                if (uint32_t(view->GetGroup()) >= 32 || (m_SendingEnabled & (1u << view->GetGroup())) == 0)
                    continue;
                // The server sends a view to everyone except its owner, who is the source of its
                // state. A client sends only views it owns, and only to the server.
                if (IsServer())
                    view->SendStateToAllButOwner();
                else if (IsClient() && view->GetOwnerAddress() == own)
                    view->SendState(m_ServerAddress, false);
            }
            // Set after the walk but to the time taken before it, so time spent packing does not
            // stretch the interval.
            m_LastSendTime = now;
        }
    }
}

bool NetworkManager::SendToProxied(const BitStream& message, const PlayerTable& target, PacketReliability reliability)
{
    BitStream wrapped;
    // The target's address travels inside the message, which itself goes to the proxy, so the
    // proxy can tell which player it is for.
    WriteProxiedStateMessage(wrapped, target.playerAddress, message);
    return GetPeer().Send(&wrapped, HIGH_PRIORITY, reliability, 0, m_ProxyAddress, false);
}
