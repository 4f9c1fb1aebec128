#pragma once
// NetworkManager: the global manager (slot 15) that runs the multiplayer game over one peer, as a
// server that accepts clients or as a client of one server. It keeps the table of connected
// players, handles every received packet once per frame on the main thread, sends the state of
// synchronized views at the send rate, sends and relays RPCs, hands out view IDs, instantiates and
// destroys network objects, and tells scripts about connections.
//
// Who may do what: a client talks only to its server; the server relays. The server trusts a
// client only for what the client owns: state updates and destruction of its own views,
// instantiations with view IDs from its own batches, removal of its own buffered calls. Relayed
// calls reach their receivers with the real sender. A client accepts its player ID once, from the
// server it connected to; the proxy is heard only when one is configured.
//
// What a client leaves behind is bounded: its buffered calls by count and bytes (and the whole
// buffer too, past which no client's call goes in), its view ID batches by count; batches of a
// player who left go back once no view or buffered call uses them.
// Every packet refused is logged with its sender, a few lines a second per sender at most.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/PeerInterface.h"
#include "Platform/NetworkKit/RefusalLog.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkContext.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

class ConnectionTester;
class GameObject;
class NetworkView;

enum NetworkPeerType
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

// Results of the start and connect operations and payloads of "OnFailedToConnect".
enum NetworkConnectionError
{
    kConnectionOK = 0,
    kFailedToCreatePeer = -2,
    kConnectionRequestFailed = -3,
    kEmptyConnectTarget = -4,
    kInternalDirectConnectFailed = -5,
    kConnectionAttemptFailed = 15,
    kAlreadyConnectedToServer = 16,
    kTooManyConnectedPlayers = 18,
    kRSAPublicKeyMismatch = 21,
    kConnectionBanned = 22,
    kInvalidPassword = 23,
    kNATTargetNotConnected = 69,
    kNATTargetConnectionLost = 71,
    kNATPunchthroughFailed = 73,
};

// RPC mode bits.
enum
{
    kRPCModeServer = 0,
    kRPCModeOthers = 1,
    kRPCModeAll = 2,
    kRPCModeTarget = 3,
    kRPCTargetMask = 3,
    kRPCModeBuffered = 4,
};

constexpr int kNoPlayerIndex = -1;
// The server as a proxied server's clients see it.
constexpr int kProxiedServerIndex = -2;
constexpr int kDefaultFacilitatorPort = 50005;
constexpr int kDefaultConnectionTesterPort = 10737;
constexpr int kDefaultProxyPort = 10746;

// What one player other than the server may keep in the RPC buffer at most. A buffered call is tens
// of bytes (an instantiation about 60 plus 2 to 4 per view), so a player who makes thousands of
// objects or state calls in a session stays far below the count, and the bytes leave room for
// calls that carry strings or byte arrays; a late joiner still receives a bounded amount.
constexpr int kMaxBufferedCallsPerPlayer = 4096;
constexpr size_t kMaxBufferedBytesPerPlayer = size_t(4) << 20;
// What the players' calls in the whole buffer may come to. A player's share is this divided by the
// players the server admits, at most the caps above, so that the shares of all connected players
// fit and none can take another's room. A player's share starts afresh with each connection while
// the calls of players who left stay; once the buffer is full they make room, oldest first, so that
// players who come and go cannot grow what every later joiner is sent. The server's own calls
// always go in and are not counted here.
constexpr int kMaxBufferedCalls = 16384;
constexpr size_t kMaxBufferedBytes = size_t(16) << 20;

// The internal RPCs through which network instantiation and destruction travel.
inline constexpr const char* kNetworkInstantiateRPC = "__RPCNetworkInstantiate";
inline constexpr const char* kNetworkDestroyRPC = "__RPCNetworkDestroy";
// The payload of an instantiation: group, prefab GUID, component index (255: the game object
// itself), pose, the announced count of view IDs and the IDs.
struct InstantiatePayload
{
    static constexpr uint8_t kWholeGameObject = 255;
    int32_t group = 0;
    EngineGUID guid;
    uint8_t componentIndex = kWholeGameObject;
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation;
    int32_t count = 0;
    std::vector<NetworkViewID> viewIDs;
};
// Writes the payload with the count as it stands (the sender's word, which a receiver checks).
void WriteInstantiatePayload(NetKit::BitStream& stream, const InstantiatePayload& payload);
// The view IDs an instantiation's payload announces, read from its start (the read position is
// kept). False when the payload is incomplete or announces a negative count.
bool ReadInstantiatedViewIDs(NetKit::BitStream& payload, std::vector<NetworkViewID>& ids);

// One connected system; on a client the only record is the server's.
struct PlayerTable
{
    int playerIndex = kNoPlayerIndex;
    int initIndex = -1; // scope index
    NetKit::SystemAddress playerAddress;
    uint32_t maskReceive = 0xFFFFFFFFu;
    uint32_t maskSend = 0xFFFFFFFFu;
    bool isDisconnected = false;
    bool relayed = false; // reached through the proxy
    std::string guid;
};

struct RPCBufferEntry
{
    std::string name;
    NetworkViewID viewID;
    int player = kNoPlayerIndex;
    uint32_t group = 0;
    NetKit::BitStream stream;
    // The view IDs of the object a buffered instantiation makes.
    std::vector<NetworkViewID> objectIDs;
    // What the entry counts against its player's share of the buffer.
    size_t Bytes() const { return name.size() + stream.GetNumberOfBytesUsed(); }
};

// The 128-bit asset GUID that names a prefab on every peer.
struct PrefabGUIDLess
{
    bool operator()(const EngineGUID& a, const EngineGUID& b) const
    {
        for (int i = 0; i < 4; ++i)
        {
            if (a.data[i] != b.data[i])
                return a.data[i] < b.data[i];
        }
        return false;
    }
};

class NetworkManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(NetworkManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::map<EngineGUID, PPtr<GameObject>, PrefabGUIDLess> AssetToPrefab;

    NetworkManager(MemoryLabel& label, CreationMode mode);
    ~NetworkManager() override;

    // Runs on the given peers, scripts and clock from now on (members left null keep the
    // engine's). Disconnects first; the peer is made anew by the new factory.
    void SetContext(const NetworkContext& context);
    const NetworkContext& GetContext() const { return m_Context; }
    // The peer, made on first use.
    NetKit::PeerInterface& GetPeer();

    void AfterLoad(int loadMode) override;
    void ShutdownOnQuit() override;
    void NetworkUpdate() override;

    // --- Connections --------------------------------------------------------------------------
    int InitializeServer(int connections, int listenPort, bool useNat);
    int Connect(const std::string& host, int port, int localPort, const std::string& password);
    int ConnectToAddresses(const std::vector<std::string>& hosts, int port, int localPort, const std::string& password);
    int ConnectPeer(const std::string& host, int port, const std::string& password);
    void Disconnect(int timeoutMs, bool resetParams);
    void CloseConnection(int player, bool sendNotification);
    void InitializeSecurity();
    void SetIncomingPassword(const std::string& password);
    std::string GetIncomingPassword();
    void SetMaxConnections(int connections);
    int GetMaxConnections() const { return m_MaxConnections; }

    // --- Settings and queries -----------------------------------------------------------------
    int GetPeerType() const { return m_PeerType; }
    bool IsServer() const { return m_PeerType == kServer; }
    bool IsClient() const { return m_PeerType == kClient; }
    int GetPlayerID() const { return m_PlayerID; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int level) { m_DebugLevel = level; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetMessageQueueRunning(bool run) { m_MessageQueueRunning = run; }
    int GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    void SetMinimumAllocatableViewIDs(int count);
    int GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    void SetReceivingEnabled(int player, int group, bool enabled);
    void SetSendingEnabled(int player, int group, bool enabled);
    void SetSendingEnabled(int group, bool enabled);
    uint32_t GetSendingGroupMask() const { return m_SendingEnabled; }
    // The player indices of the table, in order.
    std::vector<int> GetConnectedPlayers() const;
    int GetLastPing(int player);
    int GetAveragePing(int player) { return GetLastPing(player); }
    // The peer's clock in seconds.
    double GetTime();
    std::string GetIPAddress(int player);
    int GetPort(int player);
    std::string GetGUID(int player);
    std::string GetExternalIP();
    int GetExternalPort();
    int GetInternalPort();
    std::string GetLocalGUID();

    // Proxy, facilitator and tester endpoints. An address whose IPv4 part is 0 is unset; the
    // default hosts are resolved on first use.
    bool GetUseNat() const { return m_UseNat; }
    void SetUseNat(bool useNat) { m_UseNat = useNat; }
    bool GetUseProxy() const { return m_UseProxy; }
    void SetUseProxy(bool useProxy) { m_UseProxy = useProxy; }
    const NetKit::SystemAddress& GetProxyAddress() const { return m_ProxyAddress; }
    void SetProxyAddress(const NetKit::SystemAddress& address) { m_ProxyAddress = address; }
    void SetProxyPassword(const std::string& password) { m_ProxyPassword = password; }
    const std::string& GetProxyPassword() const { return m_ProxyPassword; }
    void ResolveProxyAddress();
    // With resolve, an unset address is resolved from the default host first.
    NetKit::SystemAddress GetFacilitatorAddress(bool resolve);
    // Writes the address without touching connections (the script setters).
    void SetFacilitatorAddressRaw(const NetKit::SystemAddress& address) { m_FacilitatorAddress = address; }
    // Moves to a new facilitator: the connection to the old one is closed and, while it stood,
    // one to the new one is opened.
    void SetFacilitatorAddress(const NetKit::SystemAddress& address);
    const NetKit::SystemAddress& GetConnectionTesterAddress() const { return m_ConnTesterAddress; }
    void SetConnectionTesterAddress(const NetKit::SystemAddress& address);
    // The master server that redirected us elsewhere: its closing events are ignored.
    void SetPreviousMasterServer(const NetKit::SystemAddress& address) { m_PreviousMasterServer = address; }
    // Connects through the facilitator to the server with this GUID (decimal text).
    int ConnectToGuid(const std::string& guid, int localPort, const std::string& password);
    // The connection test's status (ConnectionTester.h).
    int TestConnection(bool forceNAT, bool forceNew);
    // Whether this host has a public address; tests replace the check.
    bool HasPublicAddress() const { return m_PublicAddressCheck(); }
    void SetPublicAddressCheck(bool (*check)()) { m_PublicAddressCheck = check; }
    int GetRelayPort() const { return m_RelayPort; }

    // --- Players ------------------------------------------------------------------------------
    PlayerTable* GetPlayerEntry(const NetKit::SystemAddress& address);
    PlayerTable* GetPlayerEntry(int player);
    int GetIndexFromSystemAddress(const NetKit::SystemAddress& address);
    const std::vector<PlayerTable>& GetPlayerTable() const { return m_Players; }
    const NetKit::SystemAddress& GetServerAddress() const { return m_ServerAddress; }
    // This peer's first internal address.
    NetKit::SystemAddress GetOwnAddress();
    int AllocateScopeIndex();

    // --- Views --------------------------------------------------------------------------------
    void AddNetworkView(NetworkView& view);
    void RemoveNetworkView(NetworkView& view);
    // Enabled views join the synchronized list or the other by their synchronization mode.
    void AddActiveNetworkView(NetworkView& view, bool synchronized);
    void RemoveActiveNetworkView(NetworkView& view);
    // Enabled views only; null with an error when none carries the ID.
    NetworkView* FindNetworkView(const NetworkViewID& viewID);
    const std::vector<NetworkView*>& GetAllViews() const { return m_AllViews; }
    NetworkViewID AllocateViewID();
    NetworkViewID GetNextSceneViewID();
    // The player that owns the ID (-1 when unknown).
    int GetOwner(const NetworkViewID& viewID) const { return m_Allocator.FindOwner(viewID); }
    bool IsMine(const NetworkViewID& viewID) const { return GetOwner(viewID) == m_PlayerID; }
    NetworkViewIDAllocator& GetAllocator() { return m_Allocator; }

    // --- Remote procedure calls ---------------------------------------------------------------
    // The script RPC names the peer routes to the script handler.
    void RegisterScriptRPC(const char* name);
    void SendRPC(const std::string& name, int mode, NetKit::BitStream& stream, const NetworkViewID& viewID,
                 uint32_t group);
    void SendRPCToPlayer(const std::string& name, const PlayerTable& target, NetKit::BitStream& stream, uint32_t group);
    void RemoveRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask);
    const std::vector<std::unique_ptr<RPCBufferEntry>>& GetRPCBuffer() const { return m_RPCBuffer; }
    // The buffered calls of the player and their bytes (RPCBufferEntry::Bytes).
    int CountBufferedCallsOf(int player) const;
    size_t CountBufferedBytesOf(int player) const;

    // --- Network objects ----------------------------------------------------------------------
    // prefab: a game object or a component of one named in the prefab table.
    Object* Instantiate(Object& prefab, const Vector3f& position, const Quaternionf& rotation, int group);
    void DestroyNetworkObject(const NetworkViewID& viewID);
    void DestroyPlayerObjects(int player);
    AssetToPrefab& GetAssetToPrefab() { return m_AssetToPrefab; }
    // Rebuilds the reverse map after the prefab table changed.
    void RebuildPrefabMap();

    // --- Pings --------------------------------------------------------------------------------
    void QueuePing(PingRecord* record) { m_Pings.Queue(record); }

    // --- Log lines gated by the log level ----------------------------------------------------
    void ErrorLog(const std::string& text);
    void InfoLog(const std::string& text);
    void FullLog(const std::string& text);
    // Whether InfoLog and FullLog lines show: per-call paths format their text only then.
    bool LogsInfo() const { return m_DebugLevel >= 1; }
    bool LogsFull() const { return m_DebugLevel >= 2; }

    // --- The parts of the frame (public for the views and the tests) -------------------------
    void ProcessPacket(uint8_t messageID);
    void SendScriptMessage(const MessageIdentifier& message, int payload);
    NetKit::TimeMs GetPeerTime() { return GetPeer().GetTime(); }
    // The state message sender for a target through the proxy.
    bool SendToProxied(const NetKit::BitStream& message, const PlayerTable& target, NetKit::PacketReliability reliability);

private:
    friend class NetworkView;
    void ReleasePeer();
    NetworkScriptMessages& Messages();
    NetworkScripts* Scripts();
    double GetRealtime();
    bool IsProxy(const NetKit::SystemAddress& address) const;
    void AttachNatPunchthrough();
    // Hands packets from the master server to its interface; true when taken.
    bool RouteToMasterServer();
    void OnNatPunchthroughSucceeded();

    // Message handlers.
    // A connection event that a connected system wrote itself (logged).
    bool IsSpoofedEvent(uint8_t messageID);
    void OnConnectionAccepted();
    void OnConnectionClosed();
    void OnPong();
    void OnProxyMessage();
    void OnProxyServerInit();
    void OnStateUpdateMessage(const NetKit::SystemAddress& sender);
    void OnClientInitMessage(const NetKit::SystemAddress* relayedAddress);
    void OnSetPlayerIDMessage();
    void OnRemoveRPCsMessage();
    void OnPlayerDisconnected(const NetKit::SystemAddress& address);
    void OnServerDisconnected(int reason);
    void RemoveRPCsOf(int player, const NetworkViewID& viewID, uint32_t groupMask);

    // RPC routing.
    void RegisterInternalRPCs();
    void ScriptRPCHandler(NetKit::RPCParameters* parameters);
    void RequestViewIDBatchHandler(NetKit::RPCParameters* parameters);
    void ReceiveViewIDBatchHandler(NetKit::RPCParameters* parameters);
    void NetworkInstantiateHandler(NetKit::RPCParameters* parameters);
    void NetworkDestroyHandler(NetKit::RPCParameters* parameters);
    bool SendRPCTo(const std::string& name, const NetKit::BitStream& stream, const PlayerTable& target,
                   const NetKit::TimeMs* timestamp);
    void SendRPCToAll(const std::string& name, const NetKit::BitStream& stream, const NetKit::SystemAddress* excluded,
                      const NetKit::TimeMs* timestamp, uint32_t group);
    void RelayRPCToPlayer(const std::string& name, NetKit::BitStream& stream, int player);
    void RelayAndBufferRPC(const std::string& name, int mode, const NetworkViewID& viewID, uint32_t group,
                           NetKit::TimeMs timestamp, const NetKit::SystemAddress& sender, NetKit::BitStream& stream);
    void AddRPCToBuffer(const std::string& name, int player, const NetworkViewID& viewID, uint32_t group,
                        const NetKit::BitStream& stream);
    // Whether the player's share of the buffer, and the whole buffer, take a call of that many
    // bytes, the calls of players who left making room when the buffer is full; logs the refusal.
    bool MayBuffer(const std::string& name, int player, size_t bytes, const NetKit::SystemAddress& sender);
    struct BufferShare
    {
        int calls = 0;
        size_t bytes = 0;
        bool departed = false; // the player left
    };
    // What each player may keep: the whole buffer divided by the players the server admits (its
    // maximum connections, or the players it has when more), at most the per-player caps.
    BufferShare PlayerBufferShare() const;
    // Removes calls of players who left, oldest first, until the players' calls leave room for one
    // more of that many bytes; false, removing nothing, when even all of them would not.
    bool MakeBufferRoom(size_t bytes);
    // The counts a buffered call of the player with that share is part of: the share, the players'
    // calls unless the call is the server's, the departed calls if the player left; null for those
    // it is not part of.
    std::array<BufferShare*, 3> BufferCountsOf(int player, BufferShare& share);
    // The entry leaves the counts of its player, of the players' calls and of the departed calls.
    void UncountBufferedCall(const RPCBufferEntry& entry);
    // The player's buffered calls may make room from now on.
    void MarkBufferedCallsDeparted(int player);
    // A packet from the sender is refused for the reason given: one error line naming the sender,
    // whatever the log level, a few a second per player (or per address for any other system) and
    // a few dozen in all at most.
    void RefusePacket(const NetKit::SystemAddress& sender, const std::string& reason);
    // One error line of how many lines about other systems were left out past the cap of all.
    void LogLeftOutRefusals();
    // Enabled views only, without a log line.
    NetworkView* FindActiveView(const NetworkViewID& viewID);
    // Whether a loaded view, or an object a buffered instantiation makes, carries the ID.
    bool IsViewIDInUse(const NetworkViewID& viewID) const;
    // The checks of an instantiation from a peer (sender index given); false when it is refused.
    bool CheckReceivedInstantiation(NetKit::BitStream& stream, const NetKit::SystemAddress& sender, int senderIndex);
    // The batches of a player who left go back once nothing uses them.
    void ReleaseBatchesOf(int player);
    void ReturnDepartedBatches();
    void SendBufferedRPCs(const PlayerTable& player);
    Object* InstantiateFromStream(NetKit::BitStream& stream, const NetKit::SystemAddress& sender, NetKit::TimeMs time);
    bool DestroyViewObject(NetworkView& view);

    // Settings (serialized).
    int m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    AssetToPrefab m_AssetToPrefab;
    std::map<InstanceID, EngineGUID> m_PrefabToAsset;

    NetworkContext m_Context;
    NetKit::PeerInterface* m_Peer = nullptr;
    NetKit::PeerFactory* m_PeerFactory = nullptr;
    NetKit::Packet* m_Packet = nullptr;
    NetKit::BitStream m_Stream;

    bool m_MessageQueueRunning = true;
    double m_LastSendTime = -1.0;
    int m_PeerType = kDisconnected;
    int m_PlayerID = kNoPlayerIndex;
    int m_HighestPlayerID = 0;
    int m_MinimumAllocatableViewIDs = 100;
    int m_LevelPrefix = 0;
    int m_MaxConnections = 0;
    uint32_t m_SendingEnabled = 0;
    NetKit::SystemAddress m_ServerAddress;
    std::string m_ConnectPassword;
    std::vector<PlayerTable> m_Players;
    std::vector<std::unique_ptr<RPCBufferEntry>> m_RPCBuffer;
    std::unordered_map<int, BufferShare> m_BufferShares; // by player, the server's own included
    BufferShare m_BufferTotal;    // the players' calls, the server's own apart
    BufferShare m_BufferDeparted; // those of players who left
    size_t m_BufferKeptPrefix = 0; // leading entries that are no departed player's
    NetKit::RefusalLog m_Refusals;
    // Kept from call to call, so that calls are packed, run and forwarded without allocating; lent
    // out with NetKit::Borrowed, so that a call made from a call gets buffers of its own.
    NetKit::BitStream m_SpareCallStream;
    NetKit::BitStream m_SpareReceivedCall;
    NetKit::BitStream m_SpareRelayedCall;
    std::string m_SpareCallName;
    std::vector<PlayerTable> m_SparePlayers;
    std::vector<NetworkView*> m_AllViews;
    std::vector<NetworkView*> m_SyncViews;
    std::vector<NetworkView*> m_NonSyncViews;
    std::vector<bool> m_UsedScopeIndices;
    NetworkViewIDAllocator m_Allocator;
    // Batches of players who left that a view or a buffered call still uses; looked at again at
    // the next frame once such a view or call has gone.
    std::set<uint32_t> m_DepartedBatches;
    bool m_CheckDepartedBatches = false;

    bool m_UseNat = false;
    NetKit::SystemAddress m_FacilitatorAddress;
    NetKit::SystemAddress m_OldFacilitatorAddress;
    NetKit::SystemAddress m_PreviousMasterServer;
    std::unique_ptr<NetKit::NatPunchthroughClient> m_NatPunchthrough;
    bool m_NatPunchthroughAttached = false;
    bool m_HasNatTarget = false;
    NetKit::PeerGUID m_NatTarget;
    std::unique_ptr<ConnectionTester> m_ConnectionTester;
    int m_ConnectionTesterStatus = -1;
    bool (*m_PublicAddressCheck)() = &HavePublicAddress;
    bool m_DoesInternalConnect = false;
    double m_InternalConnectStart = 0.0;
    NetKit::SystemAddress m_ConnTesterAddress;
    NetKit::SystemAddress m_ProxyAddress;
    bool m_UseProxy = false;
    std::string m_ProxyPassword;
    uint16_t m_RelayPort = 0;

    PingQueue m_Pings;
};

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_DebugLevel, "m_DebugLevel", "int");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab");
}

// The manager in slot 15; null before it is loaded.
NetworkManager* GetNetworkManagerPtr();
// Routes the script RPC name to the script handler of every manager's peer (the scripting bridge
// calls it for each method that carries the RPC attribute).
void RegisterScriptRPC(const char* name);
