#pragma once
// The engine's own messages inside peer packets. Fields follow each other without alignment;
// integers are big-endian, addresses inverted IPv4 and big-endian port (48 bits).
//
//   127 state update   [27, 64-bit time] 127, view ID, the observed component's changed values
//   128 initial state  [27, 64-bit time] 128, view ID, the observed component's full state
//   129 set player ID  server to new client: 32-bit 1 (ignored), server index, the client's index,
//                      batch size, batch count n, n batch indices (all 32-bit)
//   130 remove RPCs    client to server: 32-bit player (-1 any), view ID (unassigned: any),
//                      32-bit group mask
//   131 client init    client to server: 32-bit protocol version 1
//   132 proxy client   client to proxy: 32-bit 1, the server's address, a bit and (when set) a
//                      32-bit length and the password bytes, a bit for NAT, 32-bit version 1
//   133 client relay   proxied client to proxy: a whole message for the server follows
//   134 server relay   server to proxy: the client's address, then a whole message for it. State
//                      messages use a byte form instead: 134, the four address bytes as held (not
//                      inverted), the port as two bytes little-endian, the message
//   135 proxied        proxy to server: the client's address, then its message from byte 7 (its ID
//                      at byte 7, or at byte 16 behind a time stamp)
//   136 proxy init     server to proxy: 32-bit 1; the proxy answers 32-bit version, 16-bit port

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"

constexpr int32_t kNetworkProtocolVersion = 1;

struct SetPlayerIDMessage
{
    int32_t serverIndex = 0;
    int32_t playerIndex = -1;
    int32_t batchSize = 0;
    std::vector<uint32_t> batches;
};

struct RemoveRPCsMessage
{
    int32_t player = -1;
    NetworkViewID viewID;
    uint32_t groupMask = 0;
};

void WriteSetPlayerID(NetKit::BitStream& stream, int32_t serverIndex, int32_t playerIndex, int32_t batchSize,
                      const std::vector<uint32_t>& batches);
// From the stream's start. The batch list ends at the announced count or where the message ends;
// no room is taken for a count before its batches are read. False when the message is no 129 (a
// time stamp prefix included), a field before the list is missing or the batch size is not positive.
bool ReadSetPlayerID(NetKit::BitStream& stream, SetPlayerIDMessage& message);

void WriteRemoveRPCs(NetKit::BitStream& stream, int32_t player, const NetworkViewID& viewID, uint32_t groupMask);
// After the ID byte; false when a field is missing.
bool ReadRemoveRPCs(NetKit::BitStream& stream, RemoveRPCsMessage& message);

void WriteClientInit(NetKit::BitStream& stream);
void WriteProxyClientInit(NetKit::BitStream& stream, const NetKit::SystemAddress& server, const std::string& password,
                          bool useNat);
void WriteProxyServerInit(NetKit::BitStream& stream);

// The byte form of a state message for a proxied client.
void WriteProxiedStateMessage(NetKit::BitStream& stream, const NetKit::SystemAddress& client,
                              const NetKit::BitStream& message);
