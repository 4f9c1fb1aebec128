#pragma once
// The link frames and datagrams of the kit's own protocol (described in KitPeer.h), shared by the
// peer's two halves.

#include <cstddef>
#include <cstdint>

namespace NetKit
{
namespace KitFrames
{

enum FrameKind : uint8_t
{
    FRAME_DATA = 0,
    FRAME_HELLO = 1,
    FRAME_ACCEPT = 2,
    FRAME_REFUSE = 3,
    FRAME_READY = 4,
    FRAME_PING = 5,
    FRAME_PONG = 6,
};

inline const unsigned char kPingMagic[4] = {'K', 'v', 'N', 'p'};
inline const unsigned char kPongMagic[4] = {'K', 'v', 'N', 'o'};
const size_t kPingDatagramSize = 13;
const size_t kPongDatagramSize = 12;
const size_t kMaxPasswordBytes = 255;
// Pings averaged by GetAveragePing.
const size_t kAveragedPings = 5;

inline void WriteBigEndian64(unsigned char* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

inline uint64_t ReadBigEndian64(const unsigned char* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

// a - b as a signed value, held at the ends of its range: remote clocks may read anything.
inline int64_t ClampedDifference(uint64_t a, uint64_t b)
{
    if (a >= b)
        return a - b > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(a - b);
    return b - a > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(b - a);
}

// time - offset, held within 0 and the largest time.
inline uint64_t ClampedShift(uint64_t time, int64_t offset)
{
    if (offset >= 0)
        return time >= uint64_t(offset) ? time - uint64_t(offset) : 0;
    uint64_t add = uint64_t(-(offset + 1)) + 1;
    return time > UINT64_MAX - add ? UINT64_MAX : time + add;
}

}  // namespace KitFrames
}  // namespace NetKit
