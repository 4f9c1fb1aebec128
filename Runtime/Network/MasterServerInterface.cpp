/*
 * Keeps a running game listed at a master server and fetches the list of hosts from it.
 * Registration travels over the network manager's game peer through m_HostClient, queries over a
 * separate peer through m_QueryClient. Where the connection is not up yet, RegisterHost and
 * QueryHostList keep their arguments in members, set a pending flag and return; ProcessPacket
 * repeats the call once the connection is accepted. NetworkUpdate resends the host row at
 * intervals, shuts down an idle query peer and polls it. Both paths share m_MasterServerAddress
 * and m_GameType.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/NetworkKit/DataTable.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(MasterServerInterface)
IMPLEMENT_OBJECT_SERIALIZE(MasterServerInterface)

const char* const kDefaultMasterServerHost = "masterserver.korvu.net";

namespace
{
constexpr unsigned kMasterServerConnectAttempts = 12;
constexpr unsigned kMasterServerAttemptInterval = 500;
constexpr int kMasterServerQueryIdleSeconds = 20;
constexpr int kMasterServerRegisterInterval = 2;
constexpr size_t kMasterServerHostCells = 8;
// The order is a contract: UpdateHostRow pushes its values in this order, and RegisterHost reads
// cells 0, 2, 3 and 4 by index for its log line.
const char* const kMasterServerColumns[kMasterServerHostCells] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};

NetKit::TableCell MasterServerNumberCell(int value)
{
    NetKit::TableCell cell;
    cell.isEmpty = false;
    cell.type = NetKit::CELL_NUMERIC;
    cell.number = double(value);
    return cell;
}

NetKit::TableCell MasterServerTextCell(const std::string& text)
{
    NetKit::TableCell cell;
    cell.isEmpty = false;
    cell.type = NetKit::CELL_STRING;
    cell.text = text;
    return cell;
}

// Picks the comparison by the type of the current cell; both cells come from the same column, so
// their types agree. Numbers are compared as whole numbers, so 3.2 and 3.9 would count as equal.
// Empty binary data counts as changed, like empty text, so a host without a local address is sent
// again even if nothing else changed.
bool MasterServerCellChanged(const NetKit::TableCell& stored, const NetKit::TableCell& current)
{
    switch (current.type)
    {
    case NetKit::CELL_STRING:
        // An empty text counts as changed, so a host without comment is sent at every interval.
        return stored.text.empty() || stored.text != current.text;
    case NetKit::CELL_BINARY:
        return stored.binary.empty() || stored.binary != current.binary;
    default:
        return int64_t(stored.number) != int64_t(current.number);
    }
}

int MasterServerCellInt(const NetKit::TableCell& cell)
{
    // The finite test keeps NaN away from the clamp, and the clamp keeps the conversion to int
    // defined: 3000000000 becomes 2147483647.
    if (cell.isEmpty || cell.type != NetKit::CELL_NUMERIC || !std::isfinite(cell.number))
        return 0;
    return int(std::clamp(cell.number, -2147483648.0, 2147483647.0));
}
} // namespace

MasterServerInterface* GetMasterServerInterfacePtr()
{
    GameManager* manager = GetManagerBySlot(kMasterServerInterfaceSlot);
    return manager != nullptr && manager->IsDerivedFrom(ClassID::MasterServerInterface)
               ? static_cast<MasterServerInterface*>(manager)
               : nullptr;
}

MasterServerInterface::MasterServerInterface(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    m_Context = GetDefaultNetworkContext();
    m_QueryClient = std::make_unique<NetKit::LightweightDatabaseClient>();
    m_HostClient = std::make_unique<NetKit::LightweightDatabaseClient>();
    // A binary address of 0 stands for an address not resolved yet; ResolveAddress fills it in
    // when a connection is needed.
    m_MasterServerAddress = NetKit::SystemAddress(0, kDefaultMasterServerPort);
}

// The host client leaves the game peer by itself: a plug-in detaches from its peer when either goes.
MasterServerInterface::~MasterServerInterface()
{
    ReleaseQueryPeer();
}

void MasterServerInterface::SetContext(const NetworkContext& context)
{
    // The query peer goes first, since it was made by the old factory. A null field in the context
    // keeps the service already in use.
    ReleaseQueryPeer();
    if (context.peers != nullptr)
        m_Context.peers = context.peers;
    if (context.messages != nullptr)
        m_Context.messages = context.messages;
    if (context.scripts != nullptr)
        m_Context.scripts = context.scripts;
    if (context.clock != nullptr)
        m_Context.clock = context.clock;
    // Both times restart from the new clock, as seconds from the old one cannot be compared with
    // it.
    m_LastUpdateTime = m_LastQueryTime = Now();
}

NetKit::PeerInterface& MasterServerInterface::QueryPeer()
{
    // Created on first use. The factory is remembered with the peer, so ReleaseQueryPeer hands it
    // back to its maker even after m_Context.peers has changed.
    if (m_QueryPeer == nullptr)
    {
        m_QueryPeerFactory = m_Context.peers;
        m_QueryPeer = m_QueryPeerFactory->CreatePeer();
    }
    return *m_QueryPeer;
}

void MasterServerInterface::ReleaseQueryPeer()
{
    if (m_QueryPeer == nullptr)
        return;
    m_QueryPeer->DetachPlugin(m_QueryClient.get());
    m_QueryPeerFactory->DestroyPeer(m_QueryPeer);
    m_QueryPeer = nullptr;
    m_QueryPeerFactory = nullptr;
}

NetworkManager* MasterServerInterface::Manager() const
{
    return GetNetworkManagerPtr();
}

int MasterServerInterface::Now()
{
    return int(std::floor(m_Context.clock->GetRealtime()));
}

void MasterServerInterface::SendEvent(const MessageIdentifier& message, int payload)
{
    m_Context.messages->Send(message, payload);
}

void MasterServerInterface::ErrorLog(const std::string& text)
{
    if (NetworkManager* manager = Manager())
        manager->ErrorLog(text);
    else
        ErrorString(text);
}

void MasterServerInterface::InfoLog(const std::string& text)
{
    if (NetworkManager* manager = Manager())
        manager->InfoLog(text);
}

void MasterServerInterface::FullLog(const std::string& text)
{
    if (NetworkManager* manager = Manager())
        manager->FullLog(text);
}

// Text that does not parse leaves the binary address 0, which makes ResolveAddress fall back to
// the default host. The port is put back after the parse, so the text cannot change it.
void MasterServerInterface::SetAddressText(const std::string& dotted)
{
    NetKit::SystemAddress address(0, m_MasterServerAddress.port);
    if (!address.SetBinaryAddress(dotted.c_str()))
        address.binaryAddress = 0;
    address.port = m_MasterServerAddress.port;
    m_MasterServerAddress = address;
}

void MasterServerInterface::ResolveAddress()
{
    // An address set by text, by a redirection or by an earlier lookup is kept. A failed lookup
    // leaves 0, so a later call tries again; the port is untouched in both cases.
    if (m_MasterServerAddress.binaryAddress != 0)
        return;
    NetKit::SystemAddress resolved;
    if (NetKit::ResolveHostName(kDefaultMasterServerHost, &resolved))
        m_MasterServerAddress.binaryAddress = resolved.binaryAddress;
    else
        ErrorString("Cannot resolve master server address, you must be connected to the internet before using it or "
                    "set the address to something accessible to you.");
}

// --- Registration -----------------------------------------------------------------------------

bool MasterServerInterface::ConnectGamePeer()
{
    // True only with the connection already up. False covers a missing manager, a failed Connect
    // and an attempt just begun; of these, only the last sets m_RegistrationPending.
    NetworkManager* manager = Manager();
    if (manager == nullptr)
        return false;
    NetKit::PeerInterface& peer = manager->GetPeer();
    if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
        return true;
    ResolveAddress();
    const std::string host = m_MasterServerAddress.ToString(false);
    if (!peer.Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0, 0, kMasterServerConnectAttempts,
                      kMasterServerAttemptInterval))
    {
        ErrorString("Internal error while attempting to connect to master server\n");
        SendEvent(kOnFailedToConnectToMasterServer, kInternalDirectConnectFailed);
        return false;
    }
    InfoLog(Format("Attempting to connect to master server at %s:%d", host.c_str(), int(m_MasterServerAddress.port)));
    // Blocks further RegisterHost calls and the periodic update until ProcessPacket sees the
    // attempt accepted or failed.
    m_RegistrationPending = true;
    return false;
}

void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    // Calls that come too early are dropped without an event: after a send at second 100, one at
    // 101 is ignored and one at 102 goes through.
    if (m_RegistrationPending || Now() - m_LastUpdateTime < kMasterServerRegisterInterval)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedGameType);
        return;
    }
    if (gameName.empty())
    {
        ErrorString("Empty game name given during host registration, aborting");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedGameName);
        return;
    }
    NetworkManager* manager = Manager();
    if (manager == nullptr || manager->GetInternalPort() == 0)
    {
        ErrorString("It's not possible to register a host until it is running.");
        SendEvent(kOnMasterServerEvent, kRegistrationFailedNoServer);
        return;
    }
    // Stored before connecting, because ProcessPacket registers again from these members when the
    // connection is accepted.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    NetKit::PeerInterface& peer = manager->GetPeer();
    if (m_HostClientPeer != &peer)
    {
        peer.AttachPlugin(m_HostClient.get());
        m_HostClientPeer = &peer;
    }
    if (!ConnectGamePeer())
        return;
    // The result is ignored: a registration sends the row even if nothing changed. The manager is
    // known to exist here, so m_HostCells has its eight cells afterwards and the indexed reads
    // below stay in range.
    UpdateHostRow();
    m_LastUpdateTime = Now();
    SendHostRow(false);
    const bool nat = MasterServerCellInt(m_HostCells[0].cellValue) != 0;
    FullLog(Format("Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, "
                   "%s, \"%s\"",
                   nat ? "" : "non-", m_GameName.c_str(), MasterServerCellInt(m_HostCells[2].cellValue),
                   MasterServerCellInt(m_HostCells[3].cellValue),
                   MasterServerCellInt(m_HostCells[4].cellValue) != 0 ? "password protected" : "not password protected",
                   m_Comment.c_str()));
    m_Registered = true;
}

// Builds the row from the manager's current state and replaces m_HostCells if a cell differs; true
// tells SendHostUpdate that there is something to send. Clearing m_HostCells beforehand forces
// true while a manager exists, as the size then differs from eight.
bool MasterServerInterface::UpdateHostRow()
{
    NetworkManager* manager = Manager();
    if (manager == nullptr)
        return false;
    NetKit::PeerInterface& peer = manager->GetPeer();
    // A host that also plays counts as a player and takes a place: 3 connected players with a
    // limit of 8 are listed as 4 of 9, on a dedicated server as 3 of 8.
    const int self = m_DedicatedServer ? 0 : 1;
    std::vector<NetKit::TableCell> current;
    current.push_back(MasterServerNumberCell(manager->GetUseNat() ? 1 : 0));
    current.push_back(MasterServerTextCell(m_GameName));
    current.push_back(MasterServerNumberCell(int(manager->GetPlayerTable().size()) + self));
    current.push_back(MasterServerNumberCell(manager->GetMaxConnections() + self));
    current.push_back(MasterServerNumberCell(manager->GetIncomingPassword().empty() ? 0 : 1));
    NetKit::TableCell addresses;
    addresses.type = NetKit::CELL_BINARY;
    addresses.isEmpty = false;
    char local[kMaxLocalIPAddresses][kLocalIPAddressSlot];
    const int count = GetLocalIPAddresses(local);
    if (count == 0)
        ErrorString("Could not retreive internal IP address. Host registration failed.");
    else
        addresses.binary.assign(&local[0][0], &local[0][0] + size_t(count) * kLocalIPAddressSlot);
    current.push_back(addresses);
    current.push_back(MasterServerNumberCell(peer.IsActive() ? peer.GetInternalID().port : 0));
    current.push_back(MasterServerTextCell(m_Comment));

    bool changed = m_HostCells.size() != kMasterServerHostCells;
    for (size_t i = 0; !changed && i < kMasterServerHostCells; ++i)
        changed = MasterServerCellChanged(m_HostCells[i].cellValue, current[i]);
    if (!changed)
        return false;
    m_HostCells.clear();
    for (size_t i = 0; i < kMasterServerHostCells; ++i)
        m_HostCells.push_back(NetKit::DatabaseCellUpdate{kMasterServerColumns[i], current[i]});
    return true;
}

// An m_RowID of -1 converts to 4294967295 here, so SendHostUpdate passes true only after the
// master server has given an ID; RegisterHost passes false in either case.
void MasterServerInterface::SendHostRow(bool withRowID)
{
    m_HostClient->UpdateRow(m_GameType.c_str(), nullptr, NetKit::RUM_UPDATE_OR_ADD_ROW, withRowID, uint32_t(m_RowID),
                            m_HostCells.data(), uint8_t(m_HostCells.size()), m_MasterServerAddress, false);
}

void MasterServerInterface::SendHostUpdate()
{
    if (!ConnectGamePeer())
        return;
    // An unchanged row sends nothing and leaves m_LastUpdateTime as it was. NetworkUpdate
    // therefore rebuilds the row on its following calls too, and a change goes out as soon as it
    // is seen.
    if (!UpdateHostRow())
        return;
    m_LastUpdateTime = Now();
    if (m_RowID == -1)
    {
        SendHostRow(false);
        InfoLog("Sent new host update to master server");
    }
    else
    {
        SendHostRow(true);
        InfoLog(Format("Sent host update to master server with identifier %d", m_RowID));
    }
    m_Registered = true;
}

void MasterServerInterface::UnregisterHost()
{
    if (NetworkManager* manager = Manager())
    {
        NetKit::PeerInterface& peer = manager->GetPeer();
        // The removal goes out through the plug-in, so it has to come before the detach. It needs
        // the connection and a known row ID; without them the local state is still cleared below.
        if (m_HostClientPeer == &peer && peer.IsConnected(m_MasterServerAddress) && m_RowID != -1)
            m_HostClient->RemoveRow(m_GameType.c_str(), nullptr, uint32_t(m_RowID), m_MasterServerAddress, false);
        if (manager->IsServer() && m_HostClientPeer == &peer)
        {
            peer.DetachPlugin(m_HostClient.get());
            m_HostClientPeer = nullptr;
        }
    }
    m_RowID = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

// --- Queries ----------------------------------------------------------------------------------

void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Moves on even for a call that returns early below, which keeps the query peer from being
    // shut down as idle.
    m_LastQueryTime = Now();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        ErrorString("Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    // Kept for two later uses: ProcessPacket repeats the query with it once connected, and
    // OnQueryReply reads the rows against it.
    m_GameType = gameType;
    ResolveAddress();
    NetKit::PeerInterface& peer = QueryPeer();
    if (peer.IsActive() && peer.IsConnected(m_MasterServerAddress))
    {
        m_QueryClient->QueryTable(m_GameType.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                  m_MasterServerAddress, false);
        return;
    }
    if (!peer.IsActive())
    {
        const NetKit::SocketDescriptor socket(0, "");
        if (!peer.Startup(1, 30, &socket, 1))
        {
            SendEvent(kOnFailedToConnectToMasterServer, kFailedToCreatePeer);
            return;
        }
        peer.AttachPlugin(m_QueryClient.get());
    }
    const std::string host = m_MasterServerAddress.ToString(false);
    if (!peer.Connect(host.c_str(), m_MasterServerAddress.port, nullptr, 0, 0, kMasterServerConnectAttempts,
                      kMasterServerAttemptInterval))
    {
        if (peer.NumberOfConnections() >= peer.GetMaximumNumberOfPeers())
            ErrorString("Internal error while connecting to master server. Too many connected peers.");
        else
        {
            ErrorString("Internal error while attempting to connect to master server.");
            SendEvent(kOnFailedToConnectToMasterServer, kConnectionRequestFailed);
        }
    }
    // Further queries return early until ProcessPacket clears this flag; an accepted connection
    // also sends the query again.
    m_QueryPending = true;
}

// --- The frame --------------------------------------------------------------------------------

void MasterServerInterface::NetworkUpdate()
{
    // A rate of 0 or less turns the periodic update off. With a rate of 10 and a last send at
    // second 100 the next one is due at 111, as the comparison is strict.
    if (m_UpdateRate > 0 && m_Registered && Now() - m_LastUpdateTime > m_UpdateRate && m_GameName.size() > 1 &&
        !m_RegistrationPending)
        SendHostUpdate();
    if (m_QueryPeer == nullptr)
        return;
    // Only shuts the peer down; the object stays and QueryHostList starts it again. After a query
    // at second 100 this happens from 121 on, unless a host is registered or being registered.
    if (m_QueryPeer->IsActive() && !m_Registered && !m_RegistrationPending &&
        Now() - m_LastQueryTime > kMasterServerQueryIdleSeconds)
        m_QueryPeer->Shutdown(50);
    NetKit::PeerInterface* peer = m_QueryPeer;
    // Handling a packet can shut the peer down, as OnRedirect does, so its state is tested before
    // another Receive.
    while (peer == m_QueryPeer && peer->IsActive())
    {
        NetKit::Packet* packet = peer->Receive();
        if (packet == nullptr)
            break;
        ProcessPacket(*peer, *packet);
        peer->DeallocatePacket(packet);
    }
}

void MasterServerInterface::ProcessPacket(NetKit::PeerInterface& peer, const NetKit::Packet& packet)
{
    if (packet.length == 0 || packet.data == nullptr)
        return;
    const std::string sender = packet.systemAddress.ToString();
    NetworkManager* manager = Manager();
    const bool isServer = manager != nullptr && manager->IsServer();
    switch (packet.data[0])
    {
    case NetKit::ID_CONNECTION_REQUEST_ACCEPTED:
        InfoLog(Format("Connected to master server at %s", sender.c_str()));
        if (m_RegistrationPending)
        {
            // The flag is cleared first, since RegisterHost returns at once while it is set.
            m_RegistrationPending = false;
            // Moves the last send back so that the spacing test in RegisterHost passes: at second
            // 100 this stores 98, and 100 - 98 is not less than 2.
            m_LastUpdateTime = Now() - kMasterServerRegisterInterval;
            RegisterHost(std::string(m_GameType), std::string(m_GameName), std::string(m_Comment));
        }
        if (m_QueryPending)
        {
            m_QueryPending = false;
            QueryHostList(std::string(m_GameType));
        }
        break;
    case NetKit::ID_CONNECTION_ATTEMPT_FAILED:
        ErrorString(Format("Failed to connect to master server at %s", sender.c_str()));
        SendEvent(kOnFailedToConnectToMasterServer, kConnectionAttemptFailed);
        // Both kinds of request are given up, whichever peer failed, and clearing m_Registered
        // stops the periodic updates until a later registration.
        m_RegistrationPending = false;
        m_Registered = false;
        m_QueryPending = false;
        break;
    case NetKit::ID_ALREADY_CONNECTED:
        ErrorLog("Already connected to the master server, the server probably hasn't cleaned up because of an abrupt "
                 "disconnection.");
        SendEvent(kOnFailedToConnectToMasterServer, kAlreadyConnectedToServer);
        m_QueryPending = false;
        break;
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
        InfoLog("Disconnected from master server");
        SendEvent(kOnDisconnectedFromMasterServer, NetKit::ID_DISCONNECTION_NOTIFICATION);
        m_QueryPending = false;
        break;
    case NetKit::ID_CONNECTION_LOST:
        // A server that loses the master server on its game peer reconnects by itself. Clearing
        // m_HostCells makes UpdateHostRow report a change, and SendHostUpdate opens the
        // connection, after which the accepted case registers again from the stored names.
        if (isServer && &peer != m_QueryPeer)
        {
            InfoLog("Lost connection to master server, reconnecting and resending host info");
            m_RegistrationPending = false;
            m_Registered = false;
            m_HostCells.clear();
            SendHostUpdate();
        }
        else
        {
            ErrorString("Connection with master server lost");
            SendEvent(kOnDisconnectedFromMasterServer, NetKit::ID_CONNECTION_LOST);
            m_QueryPending = false;
        }
        break;
    case NetKit::ID_CONNECTION_BANNED:
        ErrorString("Temporarily banned from the master server");
        SendEvent(kOnFailedToConnectToMasterServer, kConnectionBanned);
        break;
    case NetKit::ID_DATABASE_QUERY_REPLY:
        OnQueryReply(packet);
        break;
    case NetKit::ID_DATABASE_UNKNOWN_TABLE:
        ErrorString("Unkown game type");
        break;
    case NetKit::ID_DATABASE_INCORRECT_PASSWORD:
        ErrorString("Incorrect master server password");
        break;
    case NetKit::ID_MASTERSERVER_REGISTER_RESPONSE:
    {
        NetKit::BitStream stream(packet.data, packet.length);
        stream.IgnoreBytes(1);
        uint32_t identifier = 0;
        // A short packet is dropped before the event, so scripts are not told of a success and
        // m_RowID keeps its value.
        if (!stream.Read(identifier))
        {
            ErrorLog(Format("Truncated host identifier from master server %s", sender.c_str()));
            break;
        }
        InfoLog(Format("Received identifier %u from master server", identifier));
        SendEvent(kOnMasterServerEvent, kRegistrationSucceeded);
        m_RowID = int(identifier);
        break;
    }
    case NetKit::ID_MASTERSERVER_REDIRECT:
        OnRedirect(packet);
        break;
    case NetKit::ID_MASTERSERVER_MSG:
        OnNotice(packet);
        break;
    default:
        ErrorLog(Format("Unknown message from master server (%s) %d", sender.c_str(), int(packet.data[0])));
        break;
    }
}

void MasterServerInterface::OnQueryReply(const NetKit::Packet& packet)
{
    InfoLog("Incoming host list query response from master server.");
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    NetKit::DataTable table;
    // The old list goes before decoding, so an unreadable reply leaves an empty list rather than a
    // stale one.
    m_HostList.clear();
    if (!NetKit::DeserializeTable(&stream, &table))
    {
        ErrorLog("Received an unreadable host list from the master server");
        return;
    }
    for (const NetKit::TableRow& row : table.rows)
    {
        HostData host;
        const HostRowResult result = ReadHostRow(row, m_GameType, host);
        if (result == kHostRowMalformed)
        {
            ErrorString("Received malformed data in the host list from the master server\n");
            continue;
        }
        if (result == kHostRowBadAddresses)
            ErrorString(Format("Malformed data inside IP information packet. Size was %d", int(row.cells[9].binary.size())));
        m_HostList.push_back(std::move(host));
        // Sent per listed row, not per reply: three listed hosts give three events, and a reply
        // without usable rows gives none.
        SendEvent(kOnMasterServerEvent, kHostListReceived);
    }
}

void MasterServerInterface::OnRedirect(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    NetKit::SystemAddress masterServer, facilitator;
    // Both addresses must be read before anything changes, so a truncated packet leaves the
    // present server in use.
    if (!stream.Read(masterServer) || !stream.Read(facilitator))
    {
        ErrorLog(Format("Truncated redirection from master server %s", packet.systemAddress.ToString().c_str()));
        return;
    }
    const NetKit::SystemAddress old = m_MasterServerAddress;
    NetworkManager* manager = Manager();
    if (manager != nullptr)
    {
        manager->SetFacilitatorAddress(facilitator);
        manager->SetPreviousMasterServer(old);
    }
    m_MasterServerAddress = masterServer;
    m_RegistrationPending = false;
    m_Registered = false;
    if (manager != nullptr && manager->IsServer())
    {
        manager->GetPeer().CloseConnection(old, true, 0, NetKit::LOW_PRIORITY);
        InfoLog(Format("Redirecting master server host updates to %s", masterServer.ToString().c_str()));
        InfoLog(Format("Changing facilitator location to %s", facilitator.ToString().c_str()));
        m_HostCells.clear();
        SendHostUpdate();
        return;
    }
    InfoLog(Format("Redirecting master server host list queries to %s", masterServer.ToString().c_str()));
    InfoLog(Format("Changing facilitator location to %s", facilitator.ToString().c_str()));
    if (m_QueryPeer != nullptr)
    {
        m_QueryPeer->Shutdown(200);
        m_QueryPeer->DetachPlugin(m_QueryClient.get());
    }
    // Has to be cleared before the call, as QueryHostList returns early while a query is pending.
    m_QueryPending = false;
    QueryHostList(std::string(m_GameType));
}

void MasterServerInterface::OnNotice(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    int32_t length = 0;
    // The length is checked before the buffer is made. Widening to 64 bits keeps the product from
    // overflowing: 600000000 bytes are 4800000000 bits, more than 32 bits hold.
    if (!stream.Read(length) || length <= 0 || uint64_t(length) * 8 > stream.GetNumberOfUnreadBits())
    {
        ErrorLog(Format("Malformed notice from master server %s", packet.systemAddress.ToString().c_str()));
        return;
    }
    std::string text(size_t(length), '\0');
    stream.Read(text.data(), unsigned(length));
    text.resize(strnlen(text.data(), text.size()));
    LogString(Format("Message from master server: %s", text.c_str()));
}

// --- Lifecycle --------------------------------------------------------------------------------

void MasterServerInterface::OnNetworkDisconnect()
{
    // Comes first; the row can be removed only while the game peer is still connected, so callers
    // have to call this before closing that peer.
    UnregisterHost();
    if (m_QueryPeer != nullptr)
        m_QueryPeer->Shutdown(200);
    m_QueryPending = false;
    m_RegistrationPending = false;
}

// Sends no row removal, unlike OnNetworkDisconnect; it shuts the query peer down and resets the
// local state.
void MasterServerInterface::ShutdownOnQuit()
{
    if (m_QueryPeer != nullptr)
        m_QueryPeer->Shutdown(100);
    m_HostList.clear();
    m_MasterServerAddress = NetKit::SystemAddress(0, kDefaultMasterServerPort);
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_Registered = false;
    m_DedicatedServer = false;
    m_RowID = -1;
    m_UpdateRate = 10;
    m_HostCells.clear();
}
