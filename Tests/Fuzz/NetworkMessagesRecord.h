#pragma once
// The input layout of the network message fuzz target, shared with the seed writer. An input is a
// list of records, each one packet from a connected system:
//   byte 0  what the record is: bit 0 the receiver (0: the server, from its player 1; 1: the
//           client, from its server), bits 1-2 the form (kRawPacket, kStampedPacket, kCall,
//           kStampedCall), bits 3-5 the called name for calls (an index into kCallNames, taken
//           modulo its size), bit 6 unreliable, bit 7 a long wait (state sending and time-outs run)
//           after the packet
//   byte 1  the body's length n (cut at the input's end)
//   n bytes the packet (its message ID first) or the call's argument bytes
// Every peer's frame runs once after each record.

#include <cstdint>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

namespace NetworkMessagesFuzz
{
enum RecordForm
{
    kRawPacket = 0,
    kStampedPacket = 1, // the fuzz target puts a time stamp before the packet
    kCall = 2,
    kStampedCall = 3,
};
enum RecordFlags
{
    kToClient = 1,
    kUnreliable = 0x40,
    kLongWait = 0x80,
};

constexpr const char* kCallNames[] = {"__RPCNetworkInstantiate", "__RPCReceiveViewIDBatch", "__RPCRequestViewIDBatch",
                                      "__RPCNetworkDestroy", "Hit"};
constexpr int kCallNameCount = int(sizeof(kCallNames) / sizeof(kCallNames[0]));
// "Hit" takes two 32-bit integers on the scene view 1 that every peer has.
constexpr int kHitCall = 4;

// The prefab both managers know under this asset GUID: a root with a network view and a child with
// another.
inline EngineGUID PrefabGUID()
{
    EngineGUID guid;
    guid.data[0] = 0x0A0B0C0D;
    guid.data[1] = 1;
    guid.data[2] = 2;
    guid.data[3] = 3;
    return guid;
}

inline uint8_t RecordKind(bool toClient, RecordForm form, int callName = 0, bool unreliable = false,
                          bool longWait = false)
{
    return uint8_t((toClient ? kToClient : 0) | (int(form) << 1) | (callName << 3) | (unreliable ? kUnreliable : 0) |
                   (longWait ? kLongWait : 0));
}

// Appends one record; bodies over 255 bytes are cut.
inline void AppendRecord(std::vector<uint8_t>& input, uint8_t kind, const uint8_t* body, size_t length)
{
    length = length > 255 ? 255 : length;
    input.push_back(kind);
    input.push_back(uint8_t(length));
    input.insert(input.end(), body, body + length);
}
} // namespace NetworkMessagesFuzz
