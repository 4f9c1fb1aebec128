// Fuzz target of the network kit's readers of remote bytes. The first input byte selects what the
// rest is:
//   0: a table (the master server's query reply), given to DeserializeTable;
//   1: an RPC packet, run by a peer that has the named handler registered;
//   2: a text, decoded with the limit the second byte chooses;
//   3: a table server request's cell, read with ReadCell;
//   4: link frames from a remote system that just connected, each led by its length byte;
//   5: a master server's host list reply (after its ID), read row by row as the engine does;
//   6: a proxy server's wrapped message (135) for a server.
// Readers must never read outside the input, reserve room for counts the input cannot back, or
// hand out a connection that did not finish the handshake.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NetworkKit/DataTable.h"
#include "Platform/NetworkKit/KitPeer.h"
#include "Platform/NetworkKit/LightweightDatabaseClient.h"
#include "Platform/NetworkKit/MemoryNetwork.h"
#include "Platform/NetworkKit/MessageIDs.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/Network/MasterServerReplies.h"

using namespace NetKit;

namespace
{

void Check(bool condition)
{
    if (!condition)
        abort();
}

void Quiet(const char*) {}

// Remembers the peer's sink so that frames can be played into it.
class FramesOnlyTransport final : public Transport
{
public:
    bool Open(TransportSink* newSink, uint16_t, const char*, unsigned, int) override
    {
        sink = newSink;
        return true;
    }
    void Close(unsigned) override { sink = nullptr; }
    SystemAddress LocalAddress() const override { return SystemAddress(0x0100007F, 7000); }
    LinkId Connect(const SystemAddress&, TimeMs, TimeMs) override { return 0; }
    bool Send(LinkId, const unsigned char*, size_t, bool, bool) override { return true; }
    void Disconnect(LinkId, bool) override {}
    void SendRaw(const SystemAddress&, const unsigned char*, size_t) override {}
    TimeMs Now() const override { return 1000; }
    TransportSink* sink = nullptr;
};

void RunRPC(const uint8_t* data, size_t size)
{
    static MemoryNetwork network;
    static PeerInterface* peer = [] {
        PeerInterface* created = network.CreatePeer();
        created->RegisterAsRemoteProcedureCall("Go", [](RPCParameters* parameters) {
            BitStream input;
            if (parameters->numberOfBitsOfData > 0)
            {
                Check(parameters->input != nullptr);
                input.SetData(parameters->input, parameters->numberOfBitsOfData);
            }
            bool bit = false;
            while (input.Read(bit))
            {
            }
        });
        return created;
    }();
    peer->HandleRPCPacket(reinterpret_cast<const char*>(data), int(size), SystemAddress(0x0100007F, 9));
}

void RunFrames(const uint8_t* data, size_t size)
{
    auto owned = std::make_unique<FramesOnlyTransport>();
    FramesOnlyTransport* transport = owned.get();
    KitPeer kitPeer(std::move(owned), 5);
    PeerInterface* peer = &kitPeer;
    Check(peer->Startup(4, 1, nullptr, 0));
    peer->SetMaximumIncomingConnections(2);
    peer->SetIncomingPassword("pw", 2);
    SystemAddress remote(0x0200000A, 6000);
    transport->sink->OnLinkUp(1, remote, true);
    size_t offset = 0;
    while (offset < size)
    {
        size_t length = std::min<size_t>(data[offset], size - offset - 1);
        transport->sink->OnLinkData(1, data + offset + 1, length);
        offset += 1 + length;
    }
    while (Packet* packet = peer->Receive())
    {
        // Only a finished handshake or its loss is ever reported, always from the remote system.
        Check(packet->length > 0);
        Check(packet->systemAddress == remote);
        peer->DeallocatePacket(packet);
    }
    transport->sink->OnLinkDown(1, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetKitLogHandler(Quiet);
    if (size < 1)
        return 0;
    uint8_t kind = data[0] % 7;
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    switch (kind)
    {
    case 0:
    {
        BitStream stream(rest, unsigned(restSize));
        DataTable table;
        if (DeserializeTable(&stream, &table))
        {
            for (const TableRow& row : table.rows)
                Check(row.cells.size() == table.columns.size());
        }
        else
        {
            Check(table.columns.empty() && table.rows.empty());
        }
        break;
    }
    case 1:
        RunRPC(rest, restSize);
        break;
    case 2:
    {
        if (restSize < 1)
            break;
        unsigned limit = rest[0] + 1u;
        BitStream stream(rest + 1, unsigned(restSize - 1));
        std::vector<char> buffer(limit, 'x');
        if (StringCompressor::Instance().DecodeString(buffer.data(), limit, &stream))
            Check(std::string(buffer.data()).size() < limit);
        else
            Check(buffer[0] == 0 && stream.GetReadOffset() == 0);
        break;
    }
    case 3:
    {
        BitStream stream(rest, unsigned(restSize));
        std::string column;
        TableCell cell;
        LightweightDatabaseClient::ReadCell(&stream, &column, &cell);
        Check(cell.binary.size() <= restSize);
        break;
    }
    case 4:
        RunFrames(rest, restSize);
        break;
    case 5:
    {
        BitStream stream(rest, unsigned(restSize));
        DataTable table;
        if (!DeserializeTable(&stream, &table))
            break;
        for (const TableRow& row : table.rows)
        {
            HostData host;
            const HostRowResult result = ReadHostRow(row, "type", host);
            if (result == kHostRowMalformed)
                continue;
            // Every address comes out of its own slot of the cell the input carried.
            Check(host.IP.size() * kHostAddressSlot <= row.cells[9].binary.size());
            Check(result == kHostRowRead || host.IP.empty());
            for (const std::string& address : host.IP)
                Check(!address.empty() && address.size() <= kHostAddressSlot);
        }
        break;
    }
    case 6:
    {
        SystemAddress client;
        size_t idOffset = 0;
        if (ReadProxiedMessage(rest, restSize, client, idOffset))
            Check(idOffset >= kProxiedMessageOffset && idOffset < restSize);
        break;
    }
    }
    return 0;
}
