/*
 * Plays the remote side of host listing, NAT punch-through, proxying and connection testing, so
 * that a test can drive a client against it in one process. The base class owns a listening peer,
 * and its Update drains that peer and hands each non-empty packet to the subclass's OnPacket,
 * which picks a handler by the first byte. Handlers skip that byte, read the fields in wire order
 * and drop a request that ends early without an answer. Nothing happens between calls to Update,
 * so a test must keep calling it while it waits for a reply. State such as host rows, proxy routes
 * and request counters lives in the service objects and lasts as long as they do.
 */
#include "Tests/NetworkServices/TestNetworkServices.h"

#include <algorithm>
#include <cstring>

#include "Platform/NetworkKit/LightweightDatabaseClient.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/StringCompressor.h"

namespace NetworkServices
{

namespace
{
constexpr unsigned kTableNameLimit = 32;
constexpr unsigned kPasswordLimit = 32;
// Also the index at which the host's own cells start in a row: cell 4 is kHostColumns[0], cell 11
// is kHostColumns[7] and cell 12 is the GUID.
constexpr size_t kMasterCells = 4;
// Indexed like the cells of a row. OnQuery sends these types as the column header and blanks cells
// that disagree, so the order must match the layout that OnUpdateRow fills in.
const NetKit::CellType kReplyColumnTypes[13] = {
    NetKit::CELL_STRING,  NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC,
    NetKit::CELL_STRING,  NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_NUMERIC, NetKit::CELL_BINARY,
    NetKit::CELL_NUMERIC, NetKit::CELL_STRING,  NetKit::CELL_STRING};
const char* const kReplyMasterColumns[kMasterCells] = {"Owner address", "Owner port", "Created", "Updated"};

NetKit::TableCell ServiceNumber(double value)
{
    NetKit::TableCell cell;
    cell.isEmpty = false;
    cell.type = NetKit::CELL_NUMERIC;
    cell.number = value;
    return cell;
}

NetKit::TableCell ServiceText(const std::string& text)
{
    NetKit::TableCell cell;
    cell.isEmpty = false;
    cell.type = NetKit::CELL_STRING;
    cell.text = text;
    return cell;
}

// Moves past an optional password without checking it. A cleared flag is a success; false means
// that the flag, or the string it announced, could not be read.
bool SkipPassword(NetKit::BitStream& stream)
{
    bool hasPassword = false;
    if (!stream.Read(hasPassword))
        return false;
    std::string password;
    return !hasPassword || NetKit::StringCompressor::Instance().DecodeString(&password, kPasswordLimit, &stream);
}

bool SkipVersion(NetKit::BitStream& stream)
{
    uint8_t version[3];
    return stream.Read(version, 3);
}
} // namespace

// --- TestService ------------------------------------------------------------------------------

TestService::TestService(NetKit::PeerFactory& peers, unsigned short maxConnections) : m_Peers(peers)
{
    m_Peer = m_Peers.CreatePeer();
    const NetKit::SocketDescriptor socket(0, "127.0.0.1");
    // Incoming connections are opened only after a successful start; a test can check the outcome
    // with IsRunning.
    if (m_Peer->Startup(maxConnections, 1, &socket, 1))
        m_Peer->SetMaximumIncomingConnections(maxConnections);
}

TestService::~TestService()
{
    // The peer goes back to the factory that made it, so the factory must outlive the service.
    m_Peers.DestroyPeer(m_Peer);
}

bool TestService::IsRunning() const
{
    return m_Peer->IsActive();
}

NetKit::SystemAddress TestService::GetAddress() const
{
    return m_Peer->GetInternalID();
}

void TestService::Update()
{
    while (NetKit::Packet* packet = m_Peer->Receive())
    {
        // OnPacket reads the first byte unchecked, so empty packets must stop here. The packet is
        // released right after the call, and a handler must copy what it wants to keep.
        if (packet->length > 0)
            OnPacket(*packet);
        m_Peer->DeallocatePacket(packet);
    }
}

bool TestService::SendRaw(const NetKit::SystemAddress& to, const std::vector<uint8_t>& bytes)
{
    return m_Peer->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), NetKit::HIGH_PRIORITY,
                        NetKit::RELIABLE_ORDERED, 0, to, false);
}

// --- TestMasterServer -------------------------------------------------------------------------

const char* const TestMasterServer::kHostColumns[8] = {
    "NAT", "Game name", "Connected players", "Player limit", "Password protected", "IP address", "Port", "Comment"};

TestMasterServer::TestMasterServer(NetKit::PeerFactory& peers) : TestService(peers, 32) {}

// The row has a row ID but a default owner and no GUID. Its cells may be of any number and type;
// OnQuery fits them to the 13 columns when it replies.
void TestMasterServer::AddRawRow(const std::string& gameType, const std::vector<NetKit::TableCell>& cells)
{
    Row row;
    row.rowID = m_NextRowID++;
    row.cells = cells;
    m_Tables[gameType].push_back(row);
}

void TestMasterServer::OnPacket(const NetKit::Packet& packet)
{
    const uint8_t id = packet.data[0];
    if (id != NetKit::ID_DATABASE_QUERY_REQUEST && id != NetKit::ID_DATABASE_UPDATE_ROW &&
        id != NetKit::ID_DATABASE_REMOVE_ROW)
        return;
    // Counted before the script is looked at, so requests that get a scripted answer are included.
    ++m_Requests[id];
    // One scripted answer is used up per request, oldest first, and it replaces the handling
    // altogether: a scripted update or removal leaves the tables as they were.
    if (!m_Scripted.empty())
    {
        SendRaw(packet.systemAddress, m_Scripted.front());
        m_Scripted.pop_front();
        return;
    }
    if (id == NetKit::ID_DATABASE_QUERY_REQUEST)
        OnQuery(packet);
    else if (id == NetKit::ID_DATABASE_UPDATE_ROW)
        OnUpdateRow(packet);
    else
        OnRemoveRow(packet);
}

void TestMasterServer::OnUpdateRow(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    std::string table;
    uint8_t mode = 0, count = 0;
    bool hasRowID = false;
    uint32_t rowID = 0;
    // The reads follow the wire order and stop at the first failure. The row ID is present only
    // when its flag is set, so reading it regardless would shift everything after it. The mode is
    // read just to reach the fields behind it.
    if (!SkipVersion(stream) || !NetKit::StringCompressor::Instance().DecodeString(&table, kTableNameLimit, &stream) ||
        !SkipPassword(stream) || !stream.Read(mode) || !stream.Read(hasRowID) || (hasRowID && !stream.Read(rowID)) ||
        !stream.Read(count))
        return;
    // All cells are collected before a table is touched, so a message cut off in the middle
    // changes nothing. If a column comes twice, the later cell wins.
    std::map<std::string, NetKit::TableCell> cells;
    for (uint8_t i = 0; i < count; ++i)
    {
        std::string column;
        NetKit::TableCell cell;
        if (!NetKit::LightweightDatabaseClient::ReadCell(&stream, &column, &cell))
            return;
        cells[column] = cell;
    }
    std::vector<Row>& rows = m_Tables[table];
    // A row is updated only when both its ID and its owner match. A request without a row ID, or
    // with the ID of another host's row, adds a new row instead.
    auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) {
        return hasRowID && row.rowID == rowID && row.owner == packet.systemAddress;
    });
    const bool added = found == rows.end();
    if (added)
    {
        Row row;
        row.rowID = m_NextRowID++;
        row.owner = packet.systemAddress;
        row.guid = m_Peer->GetGuidFromSystemAddress(packet.systemAddress).ToString();
        rows.push_back(row);
        // push_back may move the rows in memory, so the iterator has to be taken afresh.
        found = rows.end() - 1;
    }
    Row& row = *found;
    // An update replaces the whole row: a host column left out of the message ends up empty, not
    // at its former value.
    row.cells.assign(13, NetKit::TableCell());
    row.cells[0] = ServiceText(packet.systemAddress.ToString(false));
    row.cells[1] = ServiceNumber(packet.systemAddress.port);
    row.cells[2] = ServiceNumber(0);
    row.cells[3] = ServiceNumber(double(m_Peer->GetTime()));
    // Cells are placed by column name, so the sender's order does not matter and columns with
    // unknown names are dropped.
    for (size_t i = 0; i < 8; ++i)
    {
        auto cell = cells.find(kHostColumns[i]);
        if (cell != cells.end())
            row.cells[kMasterCells + i] = cell->second;
    }
    row.cells[12] = ServiceText(row.guid);
    // Only a new row is answered. The reply carries the row ID that the host must send with later
    // updates and its removal.
    if (added)
    {
        NetKit::BitStream reply;
        reply.Write(uint8_t(NetKit::ID_MASTERSERVER_REGISTER_RESPONSE));
        reply.Write(row.rowID);
        m_Peer->Send(&reply, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, packet.systemAddress, false);
    }
}

// Replies with all rows of the named table; whatever follows the name in the request is not read.
void TestMasterServer::OnQuery(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    std::string table;
    if (!SkipVersion(stream) || !NetKit::StringCompressor::Instance().DecodeString(&table, kTableNameLimit, &stream))
        return;
    // Looked up with find because operator[] would create the table, and the next query would get
    // an empty list instead of the unknown-table answer.
    auto found = m_Tables.find(table);
    if (found == m_Tables.end())
    {
        SendRaw(packet.systemAddress, {NetKit::ID_DATABASE_UNKNOWN_TABLE});
        return;
    }
    NetKit::DataTable reply;
    for (size_t i = 0; i < 13; ++i)
        reply.columns.push_back(
            NetKit::TableColumn{i < kMasterCells ? kReplyMasterColumns[i] : i < 12 ? kHostColumns[i - kMasterCells] : "GUID",
                                kReplyColumnTypes[i]});
    for (const Row& row : found->second)
    {
        NetKit::TableRow out;
        out.rowID = row.rowID;
        out.cells = row.cells;
        // Rows from AddRawRow may be shorter or longer, and the loop below indexes all 13 cells.
        out.cells.resize(13);
        // A cell of another type than its column travels as empty.
        for (size_t i = 0; i < 13; ++i)
        {
            if (out.cells[i].type != kReplyColumnTypes[i])
                out.cells[i] = NetKit::TableCell();
        }
        reply.rows.push_back(out);
    }
    NetKit::BitStream stream2;
    stream2.Write(uint8_t(NetKit::ID_DATABASE_QUERY_REPLY));
    NetKit::SerializeTable(reply, &stream2);
    m_Peer->Send(&stream2, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, packet.systemAddress, false);
}

// Unlike queries and updates, a removal is read without a version in front of the table name. No
// reply is sent, whether or not a row matched.
void TestMasterServer::OnRemoveRow(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    std::string table;
    uint32_t rowID = 0;
    if (!NetKit::StringCompressor::Instance().DecodeString(&table, kTableNameLimit, &stream) || !SkipPassword(stream) ||
        !stream.Read(rowID))
        return;
    std::vector<Row>& rows = m_Tables[table];
    // Only the host that registered a row may remove it.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& row) { return row.rowID == rowID && row.owner == packet.systemAddress; }),
               rows.end());
}

// --- TestFacilitator --------------------------------------------------------------------------

TestFacilitator::TestFacilitator(NetKit::PeerFactory& peers) : TestService(peers, 32) {}

void TestFacilitator::OnPacket(const NetKit::Packet& packet)
{
    if (packet.data[0] != NetKit::ID_NAT_PUNCHTHROUGH_REQUEST)
        return;
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    NetKit::PeerGUID target;
    if (!stream.Read(target))
        return;
    // Counts each readable request, including those left unanswered under kSilent.
    ++m_Requests;
    const NetKit::SystemAddress asker = packet.systemAddress;
    const NetKit::SystemAddress targetAddress = m_Peer->GetSystemAddressFromGuid(target);
    Behaviour behaviour = m_Behaviour;
    // Applies to this request only; m_Behaviour stays kPunch, so a later request succeeds once the
    // target has connected.
    if (behaviour == kPunch && targetAddress == NetKit::UNASSIGNED_SYSTEM_ADDRESS)
        behaviour = kTargetMissing;
    if (behaviour == kSilent)
        return;
    if (behaviour == kTargetMissing || behaviour == kTargetLost)
    {
        NetKit::BitStream answer;
        answer.Write(uint8_t(behaviour == kTargetMissing ? NetKit::ID_NAT_TARGET_NOT_CONNECTED
                                                         : NetKit::ID_NAT_CONNECTION_TO_TARGET_LOST));
        // The GUID asked for is echoed, which tells the asker which of its requests failed.
        answer.Write(target);
        m_Peer->Send(&answer, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, asker, false);
        return;
    }
    NetKit::SystemAddress toAsker = targetAddress;
    // Keeps the target's host but swaps in port 1.
    if (behaviour == kWrongAddress)
        toAsker = NetKit::SystemAddress(targetAddress.binaryAddress, 1);
    NetKit::BitStream toAskerMessage;
    toAskerMessage.Write(uint8_t(NetKit::ID_NAT_CONNECT_AT_TIME));
    toAskerMessage.Write(target);
    toAskerMessage.Write(toAsker);
    toAskerMessage.Write(uint8_t(1));
    m_Peer->Send(&toAskerMessage, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, asker, false);
    // Only the asker hears of the wrong address; the target is not told to punch at all.
    if (behaviour == kWrongAddress)
        return;
    // The mirror image of the asker's message: the asker's GUID and address, with 0 instead of 1
    // in the last byte.
    NetKit::BitStream toTarget;
    toTarget.Write(uint8_t(NetKit::ID_NAT_CONNECT_AT_TIME));
    toTarget.Write(m_Peer->GetGuidFromSystemAddress(asker));
    toTarget.Write(asker);
    toTarget.Write(uint8_t(0));
    m_Peer->Send(&toTarget, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, targetAddress, false);
}

// --- TestProxy --------------------------------------------------------------------------------

TestProxy::TestProxy(NetKit::PeerFactory& peers) : TestService(peers, 32)
{
    // The relay port is only a label by which clients name a server. No socket is opened on it
    // here; relayed messages all pass through the proxy's own peer.
    m_OfferedPort = uint16_t(GetAddress().port + 1);
}

uint16_t TestProxy::GetRelayPort() const
{
    // The map is sorted by address, so with several servers this is the port of the lowest
    // address, not of the earliest to register.
    return m_Servers.empty() ? 0 : m_Servers.begin()->second;
}

bool TestProxy::IsClient(const NetKit::SystemAddress& address) const
{
    return m_Clients.count(address) != 0;
}

// Wraps a client's message as the ID byte, the client's address and the message itself, so the
// server can tell its clients apart. A sender without a route is ignored, and only messages the
// peer accepted for sending are counted.
void TestProxy::ToServer(const NetKit::SystemAddress& client, const uint8_t* message, size_t length)
{
    auto found = m_Clients.find(client);
    if (found == m_Clients.end())
        return;
    NetKit::BitStream wrapped;
    wrapped.Write(uint8_t(NetKit::ID_PROXY_MESSAGE));
    wrapped.Write(client);
    wrapped.Write(message, unsigned(length));
    if (m_Peer->Send(&wrapped, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, found->second, false))
        ++m_Relayed;
}

void TestProxy::OnPacket(const NetKit::Packet& packet)
{
    const NetKit::SystemAddress sender = packet.systemAddress;
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    switch (packet.data[0])
    {
    case NetKit::ID_PROXY_INIT_SERVER:
    {
        // A server offered port 0 is entered as well. Clients cannot find it by port, but they can
        // by its own address.
        m_Servers[sender] = m_OfferedPort;
        NetKit::BitStream answer;
        answer.Write(uint8_t(NetKit::ID_PROXY_INIT_SERVER));
        answer.Write(int32_t(1));
        answer.Write(m_OfferedPort);
        m_Peer->Send(&answer, NetKit::HIGH_PRIORITY, NetKit::RELIABLE_ORDERED, 0, sender, false);
        break;
    }
    case NetKit::ID_PROXY_INIT_CLIENT:
    {
        int32_t version = 0;
        NetKit::SystemAddress server;
        if (!stream.Read(version) || !stream.Read(server))
            return;
        // The server by its relay port at our address, or by its own address.
        for (const auto& [address, port] : m_Servers)
        {
            if (address == server || (port == server.port && port != 0))
            {
                // The route must exist before ToServer is called, because ToServer looks the
                // client up there.
                m_Clients[sender] = address;
                const uint8_t init[5] = {NetKit::ID_REQUEST_CLIENT_INIT, 0, 0, 0, 1};
                ToServer(sender, init, sizeof(init));
                return;
            }
        }
        // Reached when no server matches: the client is disconnected instead of getting an error
        // message.
        m_Peer->CloseConnection(sender, true);
        break;
    }
    case NetKit::ID_PROXY_CLIENT_MESSAGE:
        if (IsClient(sender) && packet.length > 1)
            ToServer(sender, packet.data + 1, packet.length - 1);
        break;
    case NetKit::ID_PROXY_SERVER_MESSAGE:
    {
        // The wrapper takes 7 bytes: 1 for the ID, 4 for the address and 2 for the port. At least
        // one byte of message must follow.
        if (m_Servers.count(sender) == 0 || packet.length <= 7)
            return;
        NetKit::SystemAddress client;
        stream.Read(client);
        // The address is first read in the stream's own form; if that names no known client, the
        // same six bytes are taken again in the other form.
        if (!IsClient(client))
        {
            // The byte form of state messages: the address as held and the port little-endian.
            std::memcpy(&client.binaryAddress, packet.data + 1, 4);
            // Low byte first: the bytes 0x34 0x12 give port 0x1234.
            client.port = uint16_t(packet.data[5] | (packet.data[6] << 8));
        }
        auto found = m_Clients.find(client);
        // A server reaches only the clients routed to it, not those of another server.
        if (found == m_Clients.end() || found->second != sender)
            return;
        // The client gets the message without its wrapper, as if the server had sent it directly.
        if (m_Peer->Send(reinterpret_cast<const char*>(packet.data + 7), int(packet.length - 7), NetKit::HIGH_PRIORITY,
                         NetKit::RELIABLE_ORDERED, 0, client, false))
            ++m_Relayed;
        break;
    }
    case NetKit::ID_DISCONNECTION_NOTIFICATION:
    case NetKit::ID_CONNECTION_LOST:
        if (IsClient(sender))
        {
            const uint8_t closed = NetKit::ID_DISCONNECTION_NOTIFICATION;
            // Must come before the erase, since ToServer needs the route to find the server that
            // is to hear of the client's departure.
            ToServer(sender, &closed, 1);
            m_Clients.erase(sender);
        }
        m_Servers.erase(sender);
        break;
    default:
        break;
    }
}

// --- TestConnectionTester ---------------------------------------------------------------------

TestConnectionTester::TestConnectionTester(NetKit::PeerFactory& peers) : TestService(peers, 32) {}

void TestConnectionTester::OnPacket(const NetKit::Packet& packet)
{
    NetKit::BitStream stream(packet.data, packet.length);
    stream.IgnoreBytes(1);
    switch (packet.data[0])
    {
    case NetKit::ID_NAT_TYPE_DETECTION_REQUEST:
        if (m_AnswersNAT)
            SendRaw(packet.systemAddress, {NetKit::ID_NAT_TYPE_DETECTION_RESULT, uint8_t(m_NATType)});
        break;
    case NetKit::ID_TESTER_REQUEST:
    {
        int32_t port = 0;
        if (!stream.Read(port))
            return;
        // Stored before the answer is chosen, so a test can see the port even when the tester
        // stays silent.
        m_RequestedPort = port;
        // kNoAnswer matches neither branch, so nothing is sent.
        if (m_PortAnswer == kBlocked)
            SendRaw(packet.systemAddress, {NetKit::ID_TESTER_PORT_BLOCKED});
        else if (m_PortAnswer == kConnectBack)
        {
            const std::string host = packet.systemAddress.ToString(false);
            // The connection attempt is itself the answer: no message is sent, and the port passes
            // the test if the connection arrives there.
            m_Peer->Connect(host.c_str(), uint16_t(port), nullptr, 0);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace NetworkServices
