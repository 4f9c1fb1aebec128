/*
 * Tests the plug-ins that work on top of a peer, for NAT punch-through, NAT type detection and the
 * lightweight database, and the table format that goes with the last. The network tests run in
 * memory, and the test itself plays the remote service: it reads the plug-in's requests field by
 * field and writes the answers by hand. The order and width of fields used here therefore pin down
 * the wire format, and a change to it must be made on both sides. A plug-in is attached to a peer
 * and does its work while that peer is being run, so a test must keep receiving on the peer even
 * when it expects no packet.
 */
#include <gtest/gtest.h>

#include "NetworkKitTestSupport.h"
#include "Platform/NetworkKit/LightweightDatabaseClient.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/NatTypeDetectionClient.h"
#include "Platform/NetworkKit/StringCompressor.h"

using namespace NetKit;
using namespace NetKitTest;

namespace
{

// Three hosts of the in-memory network: a facilitator and two peers that know it.
class NetworkKitNatPunchthrough : public testing::Test
{
protected:
    void SetUp() override
    {
        facilitator = Start("10.0.0.1", 8, 8);
        server = Start("10.0.0.2", 4, 4);
        client = Start("10.0.0.3", 4, 4);
        // Both ends are waited for, because the tests need both views: atPeer holds the
        // facilitator's address as each peer knows it, atFacilitator each peer's address as the
        // facilitator sees it.
        for (PeerInterface* peer : {server, client})
        {
            ASSERT_TRUE(peer->Connect("10.0.0.1", Backend::Port(facilitator), nullptr, 0));
            ASSERT_TRUE(backend.WaitFor(peer, ID_CONNECTION_REQUEST_ACCEPTED, &atPeer[peer]));
            ASSERT_TRUE(backend.WaitFor(facilitator, ID_NEW_INCOMING_CONNECTION, &atFacilitator[peer]));
        }
        server->AttachPlugin(&serverPunch);
        client->AttachPlugin(&clientPunch);
    }
    PeerInterface* Start(const char* ip, unsigned short connections, unsigned short incoming)
    {
        PeerInterface* peer = backend.network.CreatePeerAt(ip);
        // Port 0 leaves the choice to the network; Backend::Port reads the result.
        SocketDescriptor socket(0, nullptr);
        EXPECT_TRUE(peer->Startup(connections, 1, &socket, 1));
        peer->SetMaximumIncomingConnections(incoming);
        return peer;
    }
    // The facilitator's side of the protocol, as the plug-in's header describes it.
    void ServeFacilitator()
    {
        while (Packet* packet = facilitator->Receive())
        {
            BitStream request(packet->data, packet->length);
            uint8_t id = 0;
            PeerGUID target;
            // The conditions are evaluated from left to right, so the target is read only after
            // the ID has matched. Other packets fall through to DeallocatePacket.
            if (request.Read(id) && id == ID_NAT_PUNCHTHROUGH_REQUEST && request.Read(target))
            {
                // Only systems connected to the facilitator can be found; for others the result is
                // the unassigned address.
                SystemAddress targetAddress = facilitator->GetSystemAddressFromGuid(target);
                if (targetAddress == UNASSIGNED_SYSTEM_ADDRESS)
                {
                    BitStream answer;
                    answer.Write(uint8_t(ID_NAT_TARGET_NOT_CONNECTED));
                    // The GUID goes back with the answer so that the asker can tell which target
                    // was meant.
                    answer.Write(target);
                    facilitator->Send(&answer, HIGH_PRIORITY, RELIABLE_ORDERED, 0, packet->systemAddress, false);
                }
                else
                {
                    // Sends two mirrored messages: the asker gets the target's GUID and address
                    // with flag 1, the target gets the asker's with flag 0. Both are needed, since
                    // each side has to start sending to the other.
                    for (bool toAsker : {true, false})
                    {
                        BitStream connect;
                        connect.Write(uint8_t(ID_NAT_CONNECT_AT_TIME));
                        connect.Write(toAsker ? target : packet->guid);
                        connect.Write(toAsker ? targetAddress : packet->systemAddress);
                        connect.Write(uint8_t(toAsker ? 1 : 0));
                        facilitator->Send(&connect, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                          toAsker ? packet->systemAddress : targetAddress, false);
                    }
                }
            }
            facilitator->DeallocatePacket(packet);
        }
    }
    // Runs all three hosts, as their frames would, until peer has received a packet with the ID.
    bool WaitWithFacilitator(PeerInterface* peer, uint8_t id, Received* found)
    {
        for (int step = 0; step < 500; ++step)
        {
            ServeFacilitator();
            // Both peers are run, whichever one is waited for, because the punching needs the
            // plug-ins at both ends to act.
            for (PeerInterface* other : {server, client})
            {
                while (Packet* packet = other->Receive())
                {
                    // Packets for the peer not waited for are stored too, so a later wait on that
                    // peer still finds them.
                    received[other].push_back(Backend::Copy(packet));
                    other->DeallocatePacket(packet);
                }
            }
            std::vector<Received>& queue = received[peer];
            for (size_t i = 0; i < queue.size(); ++i)
            {
                if (queue[i].id != id)
                    continue;
                *found = queue[i];
                // Removes the match and everything before it, and keeps what came after: waiting
                // for X in A, X, B leaves B for the next call.
                queue.erase(queue.begin(), queue.begin() + long(i) + 1);
                return true;
            }
            // Time advances only after the queue has been searched, so a packet that is already
            // there is found without a step.
            backend.Step();
        }
        return false;
    }
    PeerGUID Guid(PeerInterface* peer) { return peer->GetGuidFromSystemAddress(UNASSIGNED_SYSTEM_ADDRESS); }

    MemoryBackend backend;
    PeerInterface* facilitator = nullptr;
    PeerInterface* server = nullptr;
    PeerInterface* client = nullptr;
    std::map<PeerInterface*, Received> atPeer;
    std::map<PeerInterface*, Received> atFacilitator;
    // Lasts across calls of WaitWithFacilitator, which is how the waits for client and server can
    // follow one another.
    std::map<PeerInterface*, std::vector<Received>> received;
    NatPunchthroughClient serverPunch;
    NatPunchthroughClient clientPunch;
};

TEST_F(NetworkKitNatPunchthrough, BothSidesHearOfTheOpenedPath)
{
    // Takes the target's GUID and the address of the facilitator, to which the client must be
    // connected.
    ASSERT_TRUE(clientPunch.OpenNAT(Guid(server), atPeer[client].from));
    Received atClient;
    Received atServer;
    ASSERT_TRUE(WaitWithFacilitator(client, ID_NAT_PUNCHTHROUGH_SUCCEEDED, &atClient));
    ASSERT_TRUE(WaitWithFacilitator(server, ID_NAT_PUNCHTHROUGH_SUCCEEDED, &atServer));
    // The second byte tells the roles apart: 1 at the side that called OpenNAT, 0 at the side that
    // was asked for.
    EXPECT_EQ(atClient.bytes, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}));
    EXPECT_EQ(atServer.bytes, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 0}));
    // The packet must carry the other peer's address and GUID, not those of the facilitator that
    // arranged the meeting.
    EXPECT_EQ(atClient.from, atFacilitator[server].from);
    EXPECT_EQ(atClient.guid, Guid(server));
    EXPECT_EQ(atServer.from, atFacilitator[client].from);
    // The punched address takes a connection.
    EXPECT_TRUE(client->Connect("10.0.0.2", atClient.from.port, nullptr, 0));
    EXPECT_TRUE(backend.WaitFor(client, ID_CONNECTION_REQUEST_ACCEPTED));
}

TEST_F(NetworkKitNatPunchthrough, FailuresReachTheCaller)
{
    EXPECT_FALSE(clientPunch.OpenNAT(Guid(server), SystemAddress(0x0900000A, 1)));
    // No peer has this GUID, but only the facilitator can know that, so the call succeeds and the
    // failure arrives as a packet.
    ASSERT_TRUE(clientPunch.OpenNAT(PeerGUID(12345), atPeer[client].from));
    Received notConnected;
    ASSERT_TRUE(WaitWithFacilitator(client, ID_NAT_TARGET_NOT_CONNECTED, &notConnected));
    // Skips the ID byte; the rest is the GUID the facilitator sent back.
    BitStream guid(notConnected.bytes.data() + 1, unsigned(notConnected.bytes.size() - 1));
    PeerGUID reported;
    ASSERT_TRUE(guid.Read(reported));
    EXPECT_EQ(reported.g, 12345u);

    // The facilitator reaches both, but their datagrams do not reach each other.
    ASSERT_TRUE(clientPunch.OpenNAT(Guid(server), atPeer[client].from));
    // The facilitator's instructions have to go out before the server's host is cut off. Otherwise
    // the server would not learn of the attempt, and the wait for its failure packet would find
    // nothing.
    for (int step = 0; step < 3; ++step)
        ServeFacilitator();
    backend.network.SetReachable("10.0.0.2", false);
    Received atClient;
    Received atServer;
    ASSERT_TRUE(WaitWithFacilitator(client, ID_NAT_PUNCHTHROUGH_FAILED, &atClient));
    ASSERT_TRUE(WaitWithFacilitator(server, ID_NAT_PUNCHTHROUGH_FAILED, &atServer));
    // On failure the asking side is marked by the high bit, 0x80, and the other side by 0, unlike
    // the 1 and 0 of a success.
    EXPECT_EQ(atClient.bytes, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_FAILED, 0x80}));
    EXPECT_EQ(atServer.bytes, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_FAILED, 0x00}));
    EXPECT_EQ(atClient.guid, Guid(server));
}

TEST(NetworkKitNatTypeDetection, ProbesAreReportedAndTheResultHandedOut)
{
    MemoryBackend backend;
    PeerInterface* tester = backend.Start(4, 4);
    PeerInterface* client = backend.Start(2);
    NatTypeDetectionClient detection;
    client->AttachPlugin(&detection);
    Received atTester;
    ASSERT_TRUE(backend.Connect(client, tester, &atTester));
    SystemAddress testerAddress;
    unsigned short count = 1;
    ASSERT_TRUE(client->GetConnectionList(&testerAddress, &count));
    detection.DetectNATType(testerAddress);

    Received request;
    ASSERT_TRUE(backend.WaitFor(tester, ID_NAT_TYPE_DETECTION_REQUEST, &request));
    // The last byte, 3, is the probe's number, which has to come back in the client's report.
    const unsigned char probe[] = {'K', 'v', 'N', 't', 3};
    // The probe travels outside the connection, straight to the client's address as the tester
    // knows it.
    ASSERT_TRUE(tester->SendUnconnectedDatagram(atTester.from, probe, sizeof(probe)));
    // The client's frames run its plug-in.
    std::vector<Received> atClient = backend.Drain(client, 2);
    Received seen;
    ASSERT_TRUE(backend.WaitFor(tester, ID_NAT_TYPE_PROBE_SEEN, &seen));
    EXPECT_EQ(seen.bytes, (std::vector<unsigned char>{ID_NAT_TYPE_PROBE_SEEN, 3}));
    const char result[] = {char(ID_NAT_TYPE_DETECTION_RESULT), 1};
    // The test decides the result itself: the value 1 only has to reach the client unchanged.
    ASSERT_TRUE(tester->Send(result, 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0, atTester.from, false));
    std::vector<Received> skipped;
    Received answer;
    // Everything that comes before the result is kept, since the check at the end looks at all
    // packets the client handed out.
    ASSERT_TRUE(backend.WaitFor(client, ID_NAT_TYPE_DETECTION_RESULT, &answer, &skipped));
    EXPECT_EQ(answer.bytes[1], 1);
    // The probe may have arrived in either of the two batches, so they are joined. The plug-in
    // must have consumed it: the client's caller must not see it as an unconnected datagram.
    skipped.insert(skipped.end(), atClient.begin(), atClient.end());
    for (const Received& other : skipped)
        EXPECT_NE(other.id, ID_UNCONNECTED_DATAGRAM);
}

// Sets every value field whatever the type; the type says which one counts. Being empty is a flag
// of its own, so a string of length zero is not an empty cell.
TableCell Cell(CellType type, double number, const std::string& text, std::vector<unsigned char> binary, bool empty)
{
    TableCell cell;
    cell.type = type;
    cell.isEmpty = empty;
    cell.number = number;
    cell.text = text;
    cell.binary = std::move(binary);
    return cell;
}

DataTable SampleTable()
{
    DataTable table;
    table.columns = {{"NAT", CELL_NUMERIC}, {"Game name", CELL_STRING}, {"IP address", CELL_BINARY}};
    // The binary value ends in zero bytes, which survive only if its length is stored and nothing
    // stops at a zero.
    table.rows.push_back({7, {Cell(CELL_NUMERIC, 1, "", {}, false), Cell(CELL_STRING, 0, "Arena", {}, false),
                              Cell(CELL_BINARY, 0, "", {'1', '0', 0, 0}, false)}});
    // The second row holds the edge cases: a number marked as empty, beside a string and a binary
    // value that have length zero but are not empty.
    table.rows.push_back({9, {Cell(CELL_NUMERIC, 0, "", {}, true), Cell(CELL_STRING, 0, "", {}, false),
                              Cell(CELL_BINARY, 0, "", {}, false)}});
    return table;
}

TEST(NetworkKitDataTable, TablesRoundTripAndTruncatedOnesAreRefused)
{
    BitStream stream;
    stream.Write(true);  // the reader must not assume alignment
    SerializeTable(SampleTable(), &stream);
    bool lead = false;
    // Takes off the single leading bit, so the table is read from the same odd position at which
    // it was written.
    ASSERT_TRUE(stream.Read(lead));
    DataTable back;
    ASSERT_TRUE(DeserializeTable(&stream, &back));
    DataTable expected = SampleTable();
    ASSERT_EQ(back.columns.size(), 3u);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.columns[1].name, "Game name");
    EXPECT_EQ(back.rows[0].rowID, 7u);
    EXPECT_EQ(back.rows[0].cells[0].number, 1.0);
    EXPECT_EQ(back.rows[0].cells[1].text, "Arena");
    EXPECT_EQ(back.rows[0].cells[2].binary, expected.rows[0].cells[2].binary);
    EXPECT_TRUE(back.rows[1].cells[0].isEmpty);
    // A value of length zero must come back as present; only the first cell of this row was marked
    // as empty.
    EXPECT_FALSE(back.rows[1].cells[2].isEmpty);

    BitStream whole;
    SerializeTable(SampleTable(), &whole);
    // The last binary value has no bytes, so the stream may end in up to seven bits of padding
    // whose loss does no harm. Lengths below the total less 7 always lack real data: with 800 bits
    // used, 0 to 792 are tried.
    for (BitSize bits = 0; bits < whole.GetNumberOfBitsUsed() - 7; ++bits)
    {
        BitStream cut;
        cut.SetData(whole.GetData(), bits);
        DataTable partial;
        // Starts with a column in place, so the test also shows that a failed read clears the
        // caller's table and does not leave old content.
        partial.columns.resize(1);
        EXPECT_FALSE(DeserializeTable(&cut, &partial)) << bits;
        EXPECT_TRUE(partial.columns.empty() && partial.rows.empty());
    }
}

// Counts announced by a hostile table are never trusted before the data behind them is read.
TEST(NetworkKitDataTable, HugeAnnouncedCountsAreRefusedWithoutReserving)
{
    struct Case
    {
        const char* what;
        uint32_t rows;
        uint32_t binaryLength;
        uint8_t columnType;
    };
    // Each case spoils one field of an otherwise readable table with one row and one byte of data.
    // With the huge row count the first row reads well and the second finds no data. The huge
    // length times eight no longer fits in 32 bits, so a size check done in that width would wrap
    // around.
    const Case cases[] = {
        {"rows", 0xFFFFFFFF, 1, CELL_BINARY},
        {"binary length", 1, 0xFFFFFFF0, CELL_BINARY},
        {"column type", 1, 1, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BitStream stream;
        // Built by hand, since SerializeTable writes counts that match its data. The order is
        // column count, name, type, row count, then per row its ID, the empty flag, the binary
        // length, padding and the bytes.
        stream.Write(uint16_t(1));
        StringCompressor::Instance().EncodeString("b", 64, &stream);
        stream.Write(c.columnType);
        stream.Write(c.rows);
        stream.Write(uint32_t(1));
        stream.Write(false);
        stream.Write(c.binaryLength);
        stream.AlignWriteToByteBoundary();
        stream.Write(uint8_t(5));
        DataTable table;
        EXPECT_FALSE(DeserializeTable(&stream, &table));
        // A row that was read before the failure must not remain in the result either.
        EXPECT_TRUE(table.rows.empty());
    }
}

TEST(NetworkKitLightweightDatabase, RequestsCarryTheirDocumentedFields)
{
    MemoryBackend backend;
    PeerInterface* master = backend.Start(4, 4);
    PeerInterface* host = backend.Start(2);
    LightweightDatabaseClient database;
    SystemAddress masterAddress;
    // Not attached yet, so there is no peer to send through and the call must report failure.
    EXPECT_FALSE(database.RemoveRow("Game", nullptr, 1, masterAddress, false));
    host->AttachPlugin(&database);
    ASSERT_TRUE(backend.Connect(host, master));
    unsigned short count = 1;
    ASSERT_TRUE(host->GetConnectionList(&masterAddress, &count));

    DatabaseCellUpdate cells[2];
    cells[0].columnName = "Game name";
    cells[0].cellValue = Cell(CELL_STRING, 0, "Arena", {}, false);
    cells[1].columnName = "IP address";
    cells[1].cellValue = Cell(CELL_BINARY, 0, "", {'1', '2'}, false);
    // true announces that a row ID follows, here 77; the 2 is the number of entries in cells.
    ASSERT_TRUE(database.UpdateRow("Game", nullptr, RUM_UPDATE_OR_ADD_ROW, true, 77, cells, 2, masterAddress, false));
    Received update;
    ASSERT_TRUE(backend.WaitFor(master, ID_DATABASE_UPDATE_ROW, &update));
    BitStream read(update.bytes.data(), unsigned(update.bytes.size()));
    uint8_t id = 0;
    uint8_t version[3] = {};
    std::string table;
    // The flags start with the opposite of what is expected, so a read that stores nothing cannot
    // pass the checks.
    bool hasPassword = true;
    uint8_t mode = 0;
    bool hasRowId = false;
    uint32_t rowId = 0;
    uint8_t cellCount = 0;
    // Reads from left to right and stops at the first field that is missing, so the calls must
    // keep the order in which the fields were written.
    ASSERT_TRUE(read.Read(id) && read.Read(version, 3));
    ASSERT_TRUE(StringCompressor::Instance().DecodeString(&table, 32, &read));
    ASSERT_TRUE(read.Read(hasPassword) && read.Read(mode) && read.Read(hasRowId) && read.Read(rowId) &&
                read.Read(cellCount));
    EXPECT_EQ(version[0], 2);
    // The OR is zero only if both bytes are zero.
    EXPECT_EQ(version[1] | version[2], 0);
    EXPECT_EQ(table, "Game");
    EXPECT_FALSE(hasPassword);
    EXPECT_EQ(mode, RUM_UPDATE_OR_ADD_ROW);
    EXPECT_TRUE(hasRowId);
    EXPECT_EQ(rowId, 77u);
    ASSERT_EQ(cellCount, 2);
    for (const DatabaseCellUpdate& expected : cells)
    {
        std::string column;
        TableCell cell;
        // Each cell carries its column name with it, and the cells must arrive in the order of the
        // array.
        ASSERT_TRUE(LightweightDatabaseClient::ReadCell(&read, &column, &cell));
        EXPECT_EQ(column, expected.columnName);
        EXPECT_EQ(cell.text, expected.cellValue.text);
        EXPECT_EQ(cell.binary, expected.cellValue.binary);
    }
    // A packet is whole bytes, so up to seven bits of padding may remain. Eight or more would mean
    // a field that was not read.
    EXPECT_LT(read.GetNumberOfUnreadBits(), 8u);

    ASSERT_TRUE(database.RemoveRow("Game", nullptr, 77, masterAddress, false));
    Received removal;
    ASSERT_TRUE(backend.WaitFor(master, ID_DATABASE_REMOVE_ROW, &removal));
    ASSERT_TRUE(database.QueryTable("Game", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, masterAddress, false));
    Received query;
    // With no columns, filters or row IDs the request is at its shortest: 8 + 24 + 8 + 32 + 1 + 24
    // = 97 bits, which round up to 13 bytes. One flag or count more or less in the format may
    // change the size checked here.
    ASSERT_TRUE(backend.WaitFor(master, ID_DATABASE_QUERY_REQUEST, &query));
    // ID, version, "Game" (8-bit count and 4 bytes), no password, three empty counts.
    EXPECT_EQ(query.bytes.size(), size_t((8 + 24 + 8 + 32 + 1 + 24 + 7) / 8));
}

}  // namespace
