/*
 * Writes the engine messages into a BitStream and reads two of them back, field by field. The
 * writers append to whatever the stream already holds, ID byte first. ReadSetPlayerID consumes the
 * ID itself, while ReadRemoveRPCs expects its caller to have read it. Nothing in the stream marks
 * a field's type or width, so a writer and its reader must change together.
 */
#include "Platform/NetworkKit/MessageIDs.h"
#include "Runtime/Network/BitstreamPacker.h"
#include "Runtime/Network/NetworkMessages.h"

using namespace NetKit;

void WriteSetPlayerID(BitStream& stream, int32_t serverIndex, int32_t playerIndex, int32_t batchSize,
                      const std::vector<uint32_t>& batches)
{
    stream.Write(uint8_t(ID_SET_PLAYER_ID));
    stream.Write(int32_t(1));
    stream.Write(serverIndex);
    stream.Write(playerIndex);
    stream.Write(batchSize);
    stream.Write(int32_t(batches.size()));
    for (uint32_t batch : batches)
        stream.Write(batch);
}

bool ReadSetPlayerID(BitStream& stream, SetPlayerIDMessage& message)
{
    uint8_t id = 0;
    int32_t ignored = 0, count = 0;
    // Fields are read straight into message, so after a false return it may be partly overwritten
    // and must not be used.
    if (!stream.Read(id) || !stream.Read(ignored) || !stream.Read(message.serverIndex) ||
        !stream.Read(message.playerIndex) || !stream.Read(message.batchSize) || !stream.Read(count))
        return false;
    if (id != ID_SET_PLAYER_ID || message.batchSize <= 0)
        return false;
    message.batches.clear();
    uint32_t batch = 0;
    // The count is tested before the read, so a zero or negative count gives an empty list. A
    // count of 5 followed by two batches gives those two and still returns true.
    for (int32_t i = 0; i < count && stream.Read(batch); ++i)
        message.batches.push_back(batch);
    return true;
}

void WriteRemoveRPCs(BitStream& stream, int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
    stream.Write(uint8_t(ID_REMOVE_RPCS));
    stream.Write(player);
    WriteViewID(stream, viewID);
    stream.Write(groupMask);
}

bool ReadRemoveRPCs(BitStream& stream, RemoveRPCsMessage& message)
{
    return stream.Read(message.player) && ReadViewID(stream, message.viewID) && stream.Read(message.groupMask);
}

void WriteClientInit(BitStream& stream)
{
    stream.Write(uint8_t(ID_REQUEST_CLIENT_INIT));
    stream.Write(kNetworkProtocolVersion);
}

void WriteProxyClientInit(BitStream& stream, const SystemAddress& server, const std::string& password, bool useNat)
{
    stream.Write(uint8_t(ID_PROXY_INIT_CLIENT));
    stream.Write(int32_t(1));
    stream.Write(server);
    // This is a single bit, so the fields after it no longer start on byte boundaries.
    stream.Write(!password.empty());
    if (!password.empty())
    {
        stream.Write(int32_t(password.size()));
        stream.Write(password.data(), unsigned(password.size()));
    }
    stream.Write(useNat);
    stream.Write(kNetworkProtocolVersion);
}

void WriteProxyServerInit(BitStream& stream)
{
    stream.Write(uint8_t(ID_PROXY_INIT_SERVER));
    stream.Write(int32_t(1));
}

void WriteProxiedStateMessage(BitStream& stream, const SystemAddress& client, const BitStream& message)
{
    stream.Write(uint8_t(ID_PROXY_SERVER_MESSAGE));
    const uint32_t address = client.binaryAddress;
    stream.Write(reinterpret_cast<const unsigned char*>(&address), 4);
    // Low byte first: port 25002 (0x61AA) goes out as 0xAA, 0x61.
    const unsigned char port[2] = {uint8_t(client.port & 0xFF), uint8_t(client.port >> 8)};
    stream.Write(port, 2);
    stream.Write(message.GetData(), message.GetNumberOfBytesUsed());
}
