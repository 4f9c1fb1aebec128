/*
 * Copies, converts, scales, flips and fills rectangles of pixels in memory, for packed-integer,
 * alpha-only and four-float layouts. BlitterCopy checks its arguments, snapshots the source when
 * the two byte ranges overlap, then hands over to Convert, ScaleNearest or ScaleBilinear. Where
 * raw bytes cannot simply be moved, a Codec built from the source format turns a row into RGBA8
 * words, or into floats when either side is float, and a second Codec packs that row for the
 * destination. Every allocation comes before the first write to the destination, so a false result
 * leaves it unchanged.
 */
#include "Platform/ImageBlitter/ImageBlitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

// Load and Store copy 2- and 4-byte words unchanged, and FilterRow reads RGBA8 words as bytes in
// the order red, green, blue, alpha. Both only match the channel masks when the lowest byte comes
// first in memory.
static_assert(std::endian::native == std::endian::little, "pixel values are read as little-endian words");

namespace
{
// ---------------------------------------------------------------------------------------------
// Helpers

template <class T>
std::unique_ptr<T[]> Allocate(size_t count)
{
    // Gives a null pointer instead of an exception when memory runs out, so each caller has to
    // test the result. Elements of plain types start uninitialised.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

inline uint8_t* RowOf(const BlitterSurface& surface, int y)
{
    // The pitch is signed: with a negative one, `pixels` still points at row 0 and later rows lie
    // at lower addresses. Widening to ptrdiff_t before multiplying keeps large surfaces from
    // overflowing an int.
    return static_cast<uint8_t*>(surface.pixels) + ptrdiff_t(y) * surface.pitch;
}

inline size_t RowBytesOf(const BlitterSurface& surface, int width)
{
    // Counts pixel bytes only; the padding that the pitch may add after them is not included.
    return size_t(width) * size_t(surface.format.BytesPerPixel());
}

// The byte range [begin, end) that the surface's pixels occupy.
void Extent(const BlitterSurface& surface, uintptr_t& begin, uintptr_t& end)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(surface.pixels);
    // Offset of the last row from row 0, negative for a bottom-up surface. Then `pixels` is not
    // the lowest address, so the smaller and the larger of 0 and this offset give the two ends.
    const ptrdiff_t last = ptrdiff_t(surface.height - 1) * surface.pitch;
    // A negative offset converted to uintptr_t wraps, and the unsigned addition wraps back to the
    // right address.
    begin = base + uintptr_t(std::min<ptrdiff_t>(0, last));
    end = base + uintptr_t(std::max<ptrdiff_t>(0, last)) + RowBytesOf(surface, surface.width);
}

bool Overlap(const BlitterSurface& a, const BlitterSurface& b)
{
    uintptr_t aBegin, aEnd, bBegin, bEnd;
    Extent(a, aBegin, aEnd);
    Extent(b, bBegin, bEnd);
    // The ranges are half-open, so surfaces that merely touch do not overlap. Two side-by-side
    // rectangles in one larger image do count as overlapping, although they share no pixel,
    // because row gaps lie inside the range; that only costs a snapshot.
    return aBegin < bEnd && bBegin < aEnd;
}

// 0 to 1 into a byte, rounded half up; below the range (and not-a-number) gives 0.
inline uint8_t FloatToByte(float f)
{
    // Written as a negated comparison because every comparison with not-a-number is false; `f < 0`
    // would let it through to the integer conversion.
    if (!(f >= 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    // For example 0.5 gives 127.5 + 0.5 = 128.
    return uint8_t(int(f * 255.0f + 0.5f));
}

// 0 to 1 into a channel of `max` steps (max below 65536), rounded half up; below the range (and
// not-a-number) gives 0.
inline uint32_t FloatToChannel(float f, uint32_t max)
{
    if (!(f >= 0.0f))
        return 0;
    if (f >= 1.0f)
        return max;
    // For a 5-bit channel max is 31, so 0.5 gives 15.5 + 0.5 = 16. The checks above keep f below 1
    // here, so the result cannot exceed max and spill into a neighbouring channel.
    return uint32_t(f * float(max) + 0.5f);
}

// A byte into 0 to 1 (a division, so that 255 gives exactly 1 and every value is correctly rounded).
inline float ByteToFloat(uint32_t byte)
{
    return float(byte) / 255.0f;
}

// Reads one N-byte pixel as an integer that the channel masks apply to. The memcpy forms allow any
// alignment, and the 3-byte form touches exactly three bytes, so the last pixel of a row is not
// read past its end.
template <int N>
inline uint32_t Load(const uint8_t* p)
{
    if constexpr (N == 1)
        return p[0];
    else if constexpr (N == 2)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    else if constexpr (N == 3)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    else
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// Counterpart of Load: writes the low N bytes of v and nothing beyond them, which keeps 3-byte
// pixels from clobbering their right-hand neighbour.
template <int N>
inline void Store(uint8_t* p, uint32_t v)
{
    if constexpr (N == 1)
        p[0] = uint8_t(v);
    else if constexpr (N == 2)
    {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    }
    else if constexpr (N == 3)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    else
        std::memcpy(p, &v, 4);
}

// Run-time choice of width for the codec paths that are not instantiated per size. Any count other
// than 1 to 3 is taken as 4, so 16-byte float pixels must not come here.
inline uint32_t LoadAny(const uint8_t* p, int bytes)
{
    switch (bytes)
    {
        case 1: return Load<1>(p);
        case 2: return Load<2>(p);
        case 3: return Load<3>(p);
        default: return Load<4>(p);
    }
}

inline void StoreAny(uint8_t* p, int bytes, uint32_t v)
{
    switch (bytes)
    {
        case 1: Store<1>(p, v); break;
        case 2: Store<2>(p, v); break;
        case 3: Store<3>(p, v); break;
        default: Store<4>(p, v); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Byte layouts: every channel a whole byte. Converting between two of them moves bytes; the
// intermediate colour (RGBA8: red in the lowest byte, alpha in the highest) is one of them.

struct ByteShuffle
{
    // Channel c is moved as ((v >> sourceShift) & mask) << destinationShift. A channel that is not
    // copied keeps mask 0 and so contributes nothing.
    uint32_t sourceShift[4] = {0, 0, 0, 0};
    uint32_t mask[4] = {0, 0, 0, 0};
    uint32_t destinationShift[4] = {0, 0, 0, 0};
    // Bits OR-ed into every pixel: the default values of channels that the destination has and the
    // source lacks, such as an opaque alpha.
    uint32_t constant = 0;
};

// Converts one row between byte layouts of S and D bytes a pixel. The __restrict pointers require
// that the two rows do not overlap; BlitterCopy ensures this by its snapshot.
template <int S, int D>
void ShuffleRow(const ByteShuffle& shuffle, const uint8_t* __restrict source, uint8_t* __restrict destination, int count)
{
    // Locals, so that the compiler sees them fixed across the loop.
    const uint32_t s0 = shuffle.sourceShift[0], s1 = shuffle.sourceShift[1], s2 = shuffle.sourceShift[2],
                   s3 = shuffle.sourceShift[3];
    const uint32_t m0 = shuffle.mask[0], m1 = shuffle.mask[1], m2 = shuffle.mask[2], m3 = shuffle.mask[3];
    const uint32_t d0 = shuffle.destinationShift[0], d1 = shuffle.destinationShift[1],
                   d2 = shuffle.destinationShift[2], d3 = shuffle.destinationShift[3];
    const uint32_t constant = shuffle.constant;
    for (int i = 0; i < count; i++)
    {
        const uint32_t v = Load<S>(source + ptrdiff_t(i) * S);
        // Destination bits that no channel covers come out as zero. From red in bits 16-23 to red
        // in bits 0-7, for example, s0 is 16 and d0 is 0.
        const uint32_t out = constant | ((v >> s0) & m0) << d0 | ((v >> s1) & m1) << d1 | ((v >> s2) & m2) << d2 |
                             ((v >> s3) & m3) << d3;
        Store<D>(destination + ptrdiff_t(i) * D, out);
    }
}

typedef void (*ShuffleFunction)(const ByteShuffle&, const uint8_t*, uint8_t*, int);

// Indexed by [source bytes - 1][destination bytes - 1]; both sizes must lie in 1 to 4.
constexpr ShuffleFunction kShuffleFunctions[4][4] = {
    {&ShuffleRow<1, 1>, &ShuffleRow<1, 2>, &ShuffleRow<1, 3>, &ShuffleRow<1, 4>},
    {&ShuffleRow<2, 1>, &ShuffleRow<2, 2>, &ShuffleRow<2, 3>, &ShuffleRow<2, 4>},
    {&ShuffleRow<3, 1>, &ShuffleRow<3, 2>, &ShuffleRow<3, 3>, &ShuffleRow<3, 4>},
    {&ShuffleRow<4, 1>, &ShuffleRow<4, 2>, &ShuffleRow<4, 3>, &ShuffleRow<4, 4>},
};

// ---------------------------------------------------------------------------------------------
// Codec: reads and writes rows of one layout as RGBA8 colours (one uint32 a pixel) or as float
// colours (four floats a pixel, red first).

class Codec
{
public:
    // Chosen once in the constructor from the masks; the row methods and the copy functions branch
    // on it instead of looking at the format again.
    enum Path
    {
        kBytes,  // whole-byte channels: byte moves
        kTables, // narrower channels: table lookups
        kWide,   // a channel of more than 8 bits: arithmetic
        kFloat,  // the float layout
    };

    // Expects a valid format. It does not check masks itself and relies on the limits that the
    // Init functions enforce.
    explicit Codec(const BlitterPixelFormat& format);

    Path GetPath() const { return m_Path; }
    int GetBytes() const { return m_Bytes; }

    void Decode(const uint8_t* source, uint32_t* rgba, int count) const;
    void Encode(const uint32_t* rgba, uint8_t* destination, int count) const;
    // Float rows keep up to 16 bits of a channel and, from a float layout, values outside 0 to 1
    // as well, both of which an RGBA8 row would lose.
    void DecodeFloat(const uint8_t* source, float* rgba, int count) const;
    void EncodeFloat(const float* rgba, uint8_t* destination, int count) const;

    // Direct conversion between two byte layouts.
    static ByteShuffle MakeShuffle(const Codec& source, const Codec& destination);

private:
    Path m_Path = kBytes;
    int m_Bytes = 0;
    // A channel without a mask is absent: decoding supplies m_Default for it and encoding leaves
    // it out.
    bool m_Present[4] = {false, false, false, false};
    uint32_t m_Shift[4] = {0, 0, 0, 0};
    // This is also the largest raw value of the channel, 31 for a 5-bit one, and serves both as
    // mask after shifting and as divisor when scaling.
    uint32_t m_Low[4] = {0, 0, 0, 0}; // mask >> shift
    uint8_t m_Default[4] = {0, 0, 0, 255};
    // Used on the float path only: the position of channel c among the four stored floats.
    int m_Component[4] = {0, 0, 0, 0};
    // These shuffles and their functions are set on the kBytes path only; on the other paths the
    // function pointers stay null.
    ByteShuffle m_ToRGBA8, m_FromRGBA8;
    ShuffleFunction m_ToRGBA8Function = nullptr, m_FromRGBA8Function = nullptr;
    // Both tables are filled on the kTables path only, and just for present channels. Entries of
    // m_Expand above m_Low stay unset; lookups mask the raw value with m_Low and so do not reach
    // them.
    uint8_t m_Expand[4][256];
    uint8_t m_Reduce[4][256];
};

const BlitterPixelFormat& RGBA8Format()
{
    static const BlitterPixelFormat format =
        BlitterPixelFormat::Init(32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    return format;
}

const Codec& RGBA8Codec()
{
    // Built on first use and then shared, since each whole-byte codec other than this one needs it
    // to make its two shuffles.
    static const Codec codec(RGBA8Format());
    return codec;
}

// Picks the cheapest path that the format allows and prepares only what that path needs. The tests
// run from whole bytes to wide channels to tables, because the tables hold 256 entries a channel
// and cannot serve a wider one.
Codec::Codec(const BlitterPixelFormat& format)
{
    m_Bytes = format.BytesPerPixel();
    if (format.kind == BlitterPixelFormat::kFloat)
    {
        m_Path = kFloat;
        for (int c = 0; c < 4; c++)
        {
            // For float formats `masks` holds component positions, not bit masks, as InitFloat
            // stores them. Running them through the mask analysis below would be meaningless,
            // hence the early return.
            m_Component[c] = int(format.masks[c]);
            m_Present[c] = true;
        }
        return;
    }
    const bool alphaOnly = format.kind == BlitterPixelFormat::kAlphaOnly;
    bool wholeBytes = true;
    for (int c = 0; c < 4; c++)
    {
        const uint32_t mask = format.masks[c];
        // A missing alpha reads as opaque and a missing colour as 0. In an alpha-only format the
        // missing colours read as 255 instead, so its pixels decode to white with the stored
        // alpha.
        m_Default[c] = c == kBlitterAlpha || alphaOnly ? 255 : 0;
        if (mask == 0)
            continue;
        m_Present[c] = true;
        // Mask 0xF800 gives shift 11 and low part 0x1F. A zero mask was skipped above; its shift
        // count would be 32, which is undefined for a 32-bit value.
        m_Shift[c] = uint32_t(std::countr_zero(mask));
        m_Low[c] = mask >> m_Shift[c];
        // Eight bits alone are not enough: mask 0x0FF0 has a low part of 0xFF but shift 4, so it
        // straddles two bytes and goes to the tables.
        if (m_Low[c] != 0xFF || m_Shift[c] % 8 != 0)
            wholeBytes = false;
    }
    if (wholeBytes)
    {
        m_Path = kBytes;
        // RGBA8 makes its shuffle from itself. Calling RGBA8Codec() here would re-enter the
        // initialisation of its own static while that is still running, which is undefined.
        if (format == RGBA8Format())
        {
            m_ToRGBA8 = MakeShuffle(*this, *this);
            m_FromRGBA8 = m_ToRGBA8;
        }
        else
        {
            const Codec& rgba8 = RGBA8Codec();
            m_ToRGBA8 = MakeShuffle(*this, rgba8);
            m_FromRGBA8 = MakeShuffle(rgba8, *this);
        }
        // Index 3 is the 4-byte side, the RGBA8 word.
        m_ToRGBA8Function = kShuffleFunctions[m_Bytes - 1][3];
        m_FromRGBA8Function = kShuffleFunctions[3][m_Bytes - 1];
        return;
    }
    for (int c = 0; c < 4; c++)
    {
        // One channel above 8 bits sends the whole format to arithmetic, its narrow channels
        // included.
        if (m_Low[c] > 0xFF)
        {
            m_Path = kWide;
            return;
        }
    }
    m_Path = kTables;
    for (int c = 0; c < 4; c++)
    {
        if (!m_Present[c])
            continue;
        const uint32_t max = m_Low[c];
        // Rounded to nearest by adding half the divisor. With max 31, raw 16 gives (4080 + 15) /
        // 31 = 132, and both ends map exactly: 0 to 0 and 31 to 255.
        for (uint32_t raw = 0; raw <= max; raw++)
            m_Expand[c][raw] = uint8_t((raw * 255 + max / 2) / max);
        // The way back, rounded likewise: 132 with max 31 gives (4092 + 127) / 255 = 16, the raw
        // value it came from.
        for (uint32_t value = 0; value < 256; value++)
            m_Reduce[c][value] = uint8_t((value * max + 127) / 255);
    }
}

// Works out the moves from one whole-byte layout to another. Both codecs need their shifts,
// defaults and presence flags set, but not their own shuffles, which is why the constructor can
// already call it on itself.
ByteShuffle Codec::MakeShuffle(const Codec& source, const Codec& destination)
{
    ByteShuffle shuffle;
    for (int c = 0; c < 4; c++)
    {
        // Source channels that the destination lacks are dropped.
        if (!destination.m_Present[c])
            continue;
        if (source.m_Present[c])
        {
            shuffle.sourceShift[c] = source.m_Shift[c];
            shuffle.mask[c] = 0xFF;
            shuffle.destinationShift[c] = destination.m_Shift[c];
        }
        else
            shuffle.constant |= uint32_t(source.m_Default[c]) << destination.m_Shift[c];
    }
    return shuffle;
}

// Turns `count` pixels into RGBA8 words, with channel c in bits 8c to 8c + 7 whatever the path.
// Absent channels get their defaults, so the encoder need not know what the source lacked.
void Codec::Decode(const uint8_t* source, uint32_t* rgba, int count) const
{
    switch (m_Path)
    {
        case kBytes:
            m_ToRGBA8Function(m_ToRGBA8, source, reinterpret_cast<uint8_t*>(rgba), count);
            break;
        case kTables:
            for (int i = 0; i < count; i++)
            {
                const uint32_t v = LoadAny(source + ptrdiff_t(i) * m_Bytes, m_Bytes);
                uint32_t out = 0;
                for (int c = 0; c < 4; c++)
                {
                    const uint32_t byte = m_Present[c] ? m_Expand[c][(v >> m_Shift[c]) & m_Low[c]] : m_Default[c];
                    out |= byte << (8 * c);
                }
                rgba[i] = out;
            }
            break;
        case kWide:
            for (int i = 0; i < count; i++)
            {
                const uint32_t v = LoadAny(source + ptrdiff_t(i) * m_Bytes, m_Bytes);
                uint32_t out = 0;
                for (int c = 0; c < 4; c++)
                {
                    const uint32_t max = m_Low[c];
                    // Raw values have at most 16 bits, so the product with 255 fits in 32 bits. A
                    // 10-bit 512 gives (130560 + 511) / 1023 = 128. The presence test comes first
                    // because max is 0 for an absent channel and would be a zero divisor.
                    const uint32_t byte = m_Present[c] ? (((v >> m_Shift[c]) & max) * 255 + max / 2) / max : m_Default[c];
                    out |= byte << (8 * c);
                }
                rgba[i] = out;
            }
            break;
        case kFloat:
            for (int i = 0; i < count; i++)
            {
                float components[4];
                // Copied out rather than read through a float pointer, so the source needs no
                // float alignment.
                std::memcpy(components, source + ptrdiff_t(i) * 16, 16);
                uint32_t out = 0;
                // Values outside 0 to 1 are clamped here, as a byte cannot hold them.
                for (int c = 0; c < 4; c++)
                    out |= uint32_t(FloatToByte(components[m_Component[c]])) << (8 * c);
                rgba[i] = out;
            }
            break;
    }
}

void Codec::Encode(const uint32_t* rgba, uint8_t* destination, int count) const
{
    switch (m_Path)
    {
        case kBytes:
            m_FromRGBA8Function(m_FromRGBA8, reinterpret_cast<const uint8_t*>(rgba), destination, count);
            break;
        case kTables:
            for (int i = 0; i < count; i++)
            {
                // Starts from zero, so bits that belong to no channel are written as zero.
                uint32_t v = 0;
                for (int c = 0; c < 4; c++)
                    if (m_Present[c])
                        v |= uint32_t(m_Reduce[c][(rgba[i] >> (8 * c)) & 0xFF]) << m_Shift[c];
                StoreAny(destination + ptrdiff_t(i) * m_Bytes, m_Bytes, v);
            }
            break;
        case kWide:
            for (int i = 0; i < count; i++)
            {
                uint32_t v = 0;
                // The division happens before the shift, as `/` binds tighter than `<<`. An 8-bit
                // 128 into 10 bits gives (130944 + 127) / 255 = 514.
                for (int c = 0; c < 4; c++)
                    if (m_Present[c])
                        v |= (((rgba[i] >> (8 * c)) & 0xFF) * m_Low[c] + 127) / 255 << m_Shift[c];
                StoreAny(destination + ptrdiff_t(i) * m_Bytes, m_Bytes, v);
            }
            break;
        case kFloat:
            for (int i = 0; i < count; i++)
            {
                float components[4];
                for (int c = 0; c < 4; c++)
                    components[m_Component[c]] = ByteToFloat((rgba[i] >> (8 * c)) & 0xFF);
                std::memcpy(destination + ptrdiff_t(i) * 16, components, 16);
            }
            break;
    }
}

void Codec::DecodeFloat(const uint8_t* source, float* rgba, int count) const
{
    switch (m_Path)
    {
        case kFloat:
            for (int i = 0; i < count; i++)
            {
                float components[4];
                std::memcpy(components, source + ptrdiff_t(i) * 16, 16);
                float* out = rgba + 4 * size_t(i);
                // Only the order changes; the values are neither clamped nor rounded.
                for (int c = 0; c < 4; c++)
                    out[c] = components[m_Component[c]];
            }
            break;
        case kTables:
        case kWide:
            // Packed channels straight to raw / max, without a detour through bytes.
            for (int i = 0; i < count; i++)
            {
                const uint32_t v = LoadAny(source + ptrdiff_t(i) * m_Bytes, m_Bytes);
                float* out = rgba + 4 * size_t(i);
                // For a present channel m_Low is at least 1, so the division is defined, and the
                // largest raw value gives exactly 1.
                for (int c = 0; c < 4; c++)
                    out[c] = m_Present[c] ? float((v >> m_Shift[c]) & m_Low[c]) / float(m_Low[c])
                                          : ByteToFloat(m_Default[c]);
            }
            break;
        case kBytes:
        {
            // Whole-byte channels lose nothing in RGBA8, so the shuffle does the unpacking.
            // Working in pieces of 64 pixels keeps the buffer on the stack and avoids an
            // allocation that could fail.
            const int kChunk = 64;
            uint32_t bytes[kChunk];
            for (int start = 0; start < count; start += kChunk)
            {
                const int n = std::min(kChunk, count - start);
                Decode(source + ptrdiff_t(start) * m_Bytes, bytes, n);
                float* out = rgba + 4 * size_t(start);
                for (int i = 0; i < n; i++)
                    for (int c = 0; c < 4; c++)
                        out[4 * i + c] = ByteToFloat((bytes[i] >> (8 * c)) & 0xFF);
            }
            break;
        }
    }
}

void Codec::EncodeFloat(const float* rgba, uint8_t* destination, int count) const
{
    switch (m_Path)
    {
        case kFloat:
            for (int i = 0; i < count; i++)
            {
                const float* in = rgba + 4 * size_t(i);
                float components[4];
                for (int c = 0; c < 4; c++)
                    components[m_Component[c]] = in[c];
                std::memcpy(destination + ptrdiff_t(i) * 16, components, 16);
            }
            break;
        case kTables:
        case kWide:
            // Each channel rounded once, straight to its own width.
            for (int i = 0; i < count; i++)
            {
                const float* in = rgba + 4 * size_t(i);
                uint32_t v = 0;
                // Going through a byte first would round twice and could end one step off.
                // FloatToChannel clamps, so each value stays within its own bits.
                for (int c = 0; c < 4; c++)
                    if (m_Present[c])
                        v |= FloatToChannel(in[c], m_Low[c]) << m_Shift[c];
                StoreAny(destination + ptrdiff_t(i) * m_Bytes, m_Bytes, v);
            }
            break;
        case kBytes:
        {
            const int kChunk = 64;
            uint32_t bytes[kChunk];
            for (int start = 0; start < count; start += kChunk)
            {
                const int n = std::min(kChunk, count - start);
                const float* in = rgba + 4 * size_t(start);
                for (int i = 0; i < n; i++)
                {
                    uint32_t v = 0;
                    // All four channels are packed, present or not; the shuffle in Encode drops
                    // those that the layout lacks.
                    for (int c = 0; c < 4; c++)
                        v |= uint32_t(FloatToByte(in[4 * i + c])) << (8 * c);
                    bytes[i] = v;
                }
                Encode(bytes, destination + ptrdiff_t(start) * m_Bytes, n);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion without scaling

bool Convert(const BlitterSurface& destination, const BlitterSurface& source, int width, int height)
{
    // With equal formats the bytes move unchanged, including bits that no channel covers. Only
    // `width` pixels a row are copied, so destination padding and columns beyond the common area
    // stay as they were.
    if (destination.format == source.format)
    {
        const size_t rowBytes = RowBytesOf(source, width);
        for (int y = 0; y < height; y++)
            std::memcpy(RowOf(destination, y), RowOf(source, y), rowBytes);
        return true;
    }
    const Codec sourceCodec(source.format);
    const Codec destinationCodec(destination.format);
    if (sourceCodec.GetPath() == Codec::kBytes && destinationCodec.GetPath() == Codec::kBytes)
    {
        // One direct shuffle replaces decoding and encoding, and needs no row buffer.
        const ByteShuffle shuffle = Codec::MakeShuffle(sourceCodec, destinationCodec);
        const ShuffleFunction function = kShuffleFunctions[sourceCodec.GetBytes() - 1][destinationCodec.GetBytes() - 1];
        for (int y = 0; y < height; y++)
            function(shuffle, RowOf(source, y), RowOf(destination, y), width);
        return true;
    }
    // Without a float side, colours pass through 8 bits a channel. Either side being float
    // switches to the float row below, which keeps the precision of wide channels.
    if (sourceCodec.GetPath() != Codec::kFloat && destinationCodec.GetPath() != Codec::kFloat)
    {
        std::unique_ptr<uint32_t[]> row = Allocate<uint32_t>(size_t(width));
        if (!row)
            return false;
        for (int y = 0; y < height; y++)
        {
            sourceCodec.Decode(RowOf(source, y), row.get(), width);
            destinationCodec.Encode(row.get(), RowOf(destination, y), width);
        }
        return true;
    }
    std::unique_ptr<float[]> row = Allocate<float>(size_t(width) * 4);
    if (!row)
        return false;
    for (int y = 0; y < height; y++)
    {
        sourceCodec.DecodeFloat(RowOf(source, y), row.get(), width);
        destinationCodec.EncodeFloat(row.get(), RowOf(destination, y), width);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Nearest scaling

// The source index nearest to the centre of destination texel i.
inline int NearestIndex(int i, int sourceSize, int destinationSize)
{
    // This is floor((i + 0.5) * source / destination) in whole numbers. Reducing 4 to 2 picks 1
    // and 3; enlarging 2 to 4 picks 0, 0, 1, 1. As 2i + 1 is less than twice the destination size,
    // the result stays below sourceSize, and 64 bits hold the product.
    return int(((2 * int64_t(i) + 1) * sourceSize) / (2 * int64_t(destinationSize)));
}

template <int N>
void GatherPixels(const uint8_t* source, uint8_t* destination, const int* columns, int count)
{
    // A constant N lets each memcpy become a plain load and store.
    for (int i = 0; i < count; i++)
        std::memcpy(destination + ptrdiff_t(i) * N, source + ptrdiff_t(columns[i]) * N, N);
}

// Picks one source pixel for each destination pixel. The column choice is the same in every row,
// so it is worked out once; the row choice is made inside the loops.
bool ScaleNearest(const BlitterSurface& destination, const BlitterSurface& source)
{
    const int width = destination.width;
    std::unique_ptr<int[]> columns = Allocate<int>(size_t(width));
    if (!columns)
        return false;
    for (int x = 0; x < width; x++)
        columns[x] = NearestIndex(x, source.width, width);

    if (destination.format == source.format)
    {
        // Equal formats move whole pixels without looking at channels. The remaining size, 16, is
        // the float layout.
        void (*gather)(const uint8_t*, uint8_t*, const int*, int);
        switch (source.format.BytesPerPixel())
        {
            case 1: gather = &GatherPixels<1>; break;
            case 2: gather = &GatherPixels<2>; break;
            case 3: gather = &GatherPixels<3>; break;
            case 4: gather = &GatherPixels<4>; break;
            default: gather = &GatherPixels<16>; break;
        }
        for (int y = 0; y < destination.height; y++)
            gather(RowOf(source, NearestIndex(y, source.height, destination.height)), RowOf(destination, y),
                   columns.get(), width);
        return true;
    }

    const Codec sourceCodec(source.format);
    const Codec destinationCodec(destination.format);
    const bool useFloat = sourceCodec.GetPath() == Codec::kFloat || destinationCodec.GetPath() == Codec::kFloat;
    const size_t channels = useFloat ? 4 : 1; // floats or packed RGBA8 words per pixel
    std::unique_ptr<uint32_t[]> sourceRow = Allocate<uint32_t>(size_t(source.width) * channels);
    std::unique_ptr<uint32_t[]> destinationRow = Allocate<uint32_t>(size_t(width) * channels);
    if (!sourceRow || !destinationRow)
        return false;
    float* sourceFloats = reinterpret_cast<float*>(sourceRow.get());
    float* destinationFloats = reinterpret_cast<float*>(destinationRow.get());
    // No source row has index -1, so the first pass has to decode.
    int decodedRow = -1;
    for (int y = 0; y < destination.height; y++)
    {
        const int sourceY = NearestIndex(y, source.height, destination.height);
        // When enlarging, neighbouring destination rows often share a source row; 2 rows to 4
        // reads 0, 0, 1, 1 and decodes only twice.
        if (sourceY != decodedRow)
        {
            if (useFloat)
                sourceCodec.DecodeFloat(RowOf(source, sourceY), sourceFloats, source.width);
            else
                sourceCodec.Decode(RowOf(source, sourceY), sourceRow.get(), source.width);
            decodedRow = sourceY;
        }
        if (useFloat)
        {
            for (int x = 0; x < width; x++)
                std::memcpy(destinationFloats + 4 * size_t(x), sourceFloats + 4 * size_t(columns[x]), 4 * sizeof(float));
            destinationCodec.EncodeFloat(destinationFloats, RowOf(destination, y), width);
        }
        else
        {
            for (int x = 0; x < width; x++)
                destinationRow[x] = sourceRow[columns[x]];
            destinationCodec.Encode(destinationRow.get(), RowOf(destination, y), width);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bilinear scaling

struct Tap
{
    // Blends two neighbouring samples, each tap being used for a column or for a row. `first` and
    // `second` are equal at the last sample, where there is no further neighbour.
    int first;
    int second;
    float weight;      // of the second sample
    uint32_t weight8;  // the same in 1/256 steps
};

// Sample positions along one side: at texel centres when enlarging, end to end when reducing
// (one destination texel takes the middle of the source).
void BuildTaps(int sourceSize, int destinationSize, Tap* taps)
{
    for (int i = 0; i < destinationSize; i++)
    {
        double position;
        // Equal sizes map each sample onto itself with weight 0, so scaling in one direction only
        // does not blur the other.
        if (destinationSize == sourceSize)
            position = i;
        else if (destinationSize > sourceSize)
            position = (i + 0.5) * sourceSize / destinationSize - 0.5;
        else if (destinationSize == 1)
            position = (sourceSize - 1) * 0.5;
        else
            position = double(i) * (sourceSize - 1) / (destinationSize - 1);
        // Enlarging 2 to 4 gives -0.25, 0.25, 0.75 and 1.25. The outer two fall beyond the sample
        // centres and are pulled back to 0 and 1, which repeats the edge pixel.
        position = std::clamp(position, 0.0, double(sourceSize - 1));
        // Truncation acts as floor because the position is no longer negative.
        const int first = int(position);
        const double t = position - first;
        taps[i].first = first;
        // At the last sample the position is whole and the weight 0, but the index is still read
        // and so must stay inside the row.
        taps[i].second = std::min(first + 1, sourceSize - 1);
        taps[i].weight = float(t);
        // Can reach 256 when t is just below 1; the first sample then has weight 0, which the
        // filters handle.
        taps[i].weight8 = uint32_t(t * 256.0 + 0.5);
    }
}

// One RGBA8 row filtered along x: each channel of the two samples weighted in 1/256 steps.
void FilterRow(const uint8_t* __restrict rgba, const Tap* __restrict taps, int width, uint16_t* __restrict row)
{
    for (size_t x = 0; x < size_t(width); x++)
    {
        const uint8_t* a = rgba + 4 * size_t(taps[x].first);
        const uint8_t* b = rgba + 4 * size_t(taps[x].second);
        // The weights add up to 256, so the largest sum is 255 * 256 = 65280 and fits in 16 bits.
        // For 100 and 200 with weight8 64 it is 19200 + 12800 = 32000, that is 125 times 256.
        const uint32_t wb = taps[x].weight8, wa = 256 - wb;
        row[4 * x + 0] = uint16_t(a[0] * wa + b[0] * wb);
        row[4 * x + 1] = uint16_t(a[1] * wa + b[1] * wb);
        row[4 * x + 2] = uint16_t(a[2] * wa + b[2] * wb);
        row[4 * x + 3] = uint16_t(a[3] * wa + b[3] * wb);
    }
}

// Two filtered rows weighted along y into bytes, rounded.
void BlendRows(const uint16_t* __restrict first, const uint16_t* __restrict second, uint32_t weight8, size_t count,
               uint8_t* __restrict out)
{
    // The inputs already carry a factor of 256 and these weights add another, so the shift takes
    // off 16 bits and 32768 is one half. The largest sum, 65280 * 256 + 32768, shifts down to 255,
    // so the byte cannot overflow.
    const uint32_t wb = weight8, wa = 256 - wb;
    for (size_t i = 0; i < count; i++)
        out[i] = uint8_t((first[i] * wa + second[i] * wb + 32768) >> 16);
}

// Two source rows filtered along x, kept for the next destination row.
template <class T>
class FilteredRows
{
public:
    // Must succeed before the first Get, which writes into the slots without checking them.
    bool Reserve(size_t rowLength)
    {
        for (auto& slot : m_Slots)
        {
            slot.values = Allocate<T>(rowLength);
            if (!slot.values)
                return false;
        }
        return true;
    }

    // The row for source row `index`, filtering it when not kept; `keep` is the index whose row
    // must survive this call.
    template <class Filter>
    const T* Get(int index, int keep, Filter&& filter)
    {
        // With first equal to second, both calls return the same slot.
        for (auto& slot : m_Slots)
            if (slot.index == index)
                return slot.values.get();
        // After rows 0 and 1, a request for 2 that keeps 1 finds slot 0 holding row 0 and refills
        // it. The pointer from an earlier Get stays good only while its slot is not refilled,
        // hence `keep`.
        Slot& slot = m_Slots[0].index == keep ? m_Slots[1] : m_Slots[0];
        filter(index, slot.values.get());
        slot.index = index;
        return slot.values.get();
    }

private:
    struct Slot
    {
        // -1 marks an empty slot, as no source row has that index.
        int index = -1;
        std::unique_ptr<T[]> values;
    };
    Slot m_Slots[2];
};

// Filters in two passes: source rows along x into FilteredRows, then two of those along y into a
// destination row. Going down the destination, the source rows needed do not move backwards, so
// two kept rows are enough to avoid filtering a row twice when enlarging.
bool ScaleBilinear(const BlitterSurface& destination, const BlitterSurface& source)
{
    const int width = destination.width;
    const int height = destination.height;
    std::unique_ptr<Tap[]> columns = Allocate<Tap>(size_t(width));
    std::unique_ptr<Tap[]> rows = Allocate<Tap>(size_t(height));
    if (!columns || !rows)
        return false;
    BuildTaps(source.width, width, columns.get());
    BuildTaps(source.height, height, rows.get());

    const Codec sourceCodec(source.format);
    const Codec destinationCodec(destination.format);
    if (sourceCodec.GetPath() != Codec::kFloat && destinationCodec.GetPath() != Codec::kFloat)
    {
        // Fixed point: a filtered row holds each channel times 256 (channel c of pixel x at
        // 4 x + c, as the bytes of an RGBA8 colour lie); the result is rounded once.
        std::unique_ptr<uint32_t[]> decoded = Allocate<uint32_t>(size_t(source.width));
        std::unique_ptr<uint32_t[]> out = Allocate<uint32_t>(size_t(width));
        FilteredRows<uint16_t> filtered;
        if (!decoded || !out || !filtered.Reserve(size_t(width) * 4))
            return false;
        // RGBA8 rows are read and written in place.
        const bool readDirectly = source.format == RGBA8Format();
        const bool writeDirectly = destination.format == RGBA8Format();
        // Runs only when a row is not kept. One `decoded` buffer is enough, because FilterRow has
        // consumed it before the next source row is decoded.
        auto filter = [&](int sourceY, uint16_t* row) {
            const uint8_t* rgba = RowOf(source, sourceY);
            if (!readDirectly)
            {
                sourceCodec.Decode(rgba, decoded.get(), source.width);
                rgba = reinterpret_cast<const uint8_t*>(decoded.get());
            }
            FilterRow(rgba, columns.get(), width, row);
        };
        for (int y = 0; y < height; y++)
        {
            const Tap& tap = rows[y];
            // Each call names the other row as the one to keep; otherwise fetching `second` could
            // refill the buffer that `first` points to.
            const uint16_t* first = filtered.Get(tap.first, tap.second, filter);
            const uint16_t* second = filtered.Get(tap.second, tap.first, filter);
            uint8_t* target = writeDirectly ? RowOf(destination, y) : reinterpret_cast<uint8_t*>(out.get());
            BlendRows(first, second, tap.weight8, 4 * size_t(width), target);
            if (!writeDirectly)
                destinationCodec.Encode(out.get(), RowOf(destination, y), width);
        }
        return true;
    }

    std::unique_ptr<float[]> decoded = Allocate<float>(size_t(source.width) * 4);
    std::unique_ptr<float[]> out = Allocate<float>(size_t(width) * 4);
    FilteredRows<float> filtered;
    if (!decoded || !out || !filtered.Reserve(size_t(width) * 4))
        return false;
    // Same scheme in floats, with the exact weight in place of 1/256 steps and no clamping until
    // EncodeFloat, which clamps for integer layouts only.
    auto filter = [&](int sourceY, float* row) {
        sourceCodec.DecodeFloat(RowOf(source, sourceY), decoded.get(), source.width);
        for (size_t x = 0; x < size_t(width); x++)
        {
            const Tap& tap = columns[x];
            const float t = tap.weight;
            const float* a = decoded.get() + 4 * size_t(tap.first);
            const float* b = decoded.get() + 4 * size_t(tap.second);
            for (int c = 0; c < 4; c++)
                row[4 * x + c] = a[c] * (1.0f - t) + b[c] * t;
        }
    };
    for (int y = 0; y < height; y++)
    {
        const Tap& tap = rows[y];
        const float* first = filtered.Get(tap.first, tap.second, filter);
        const float* second = filtered.Get(tap.second, tap.first, filter);
        const float t = tap.weight;
        for (size_t i = 0; i < 4 * size_t(width); i++)
            out[i] = first[i] * (1.0f - t) + second[i] * t;
        destinationCodec.EncodeFloat(out.get(), RowOf(destination, y), width);
    }
    return true;
}

// Shifts the run down to bit 0 and adds 1, which carries through solid ones and leaves no common
// bit: 0x1F & 0x20 is 0, while 0b101 & 0b110 is not. The mask must not be zero, as the shift would
// then be 32.
bool IsContiguousRun(uint32_t mask)
{
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}
} // namespace

// -------------------------------------------------------------------------------------------------

BlitterPixelFormat BlitterPixelFormat::Init(int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    // A rejected description returns this untouched default format.
    BlitterPixelFormat format;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return format;
    // The 32-bit case is separate because shifting a 32-bit value by 32 is undefined.
    const uint32_t all = bitsPerPixel == 32 ? ~0u : (1u << bitsPerPixel) - 1;
    const uint32_t masks[4] = {red, green, blue, alpha};
    uint32_t used = 0;
    for (uint32_t mask : masks)
    {
        if (mask == 0)
            continue;
        // Channels must lie within the pixel, be unbroken and not share bits. The limit of 16 bits
        // keeps the codec's products with 255 within 32 bits.
        if ((mask & ~all) != 0 || !IsContiguousRun(mask) || std::popcount(mask) > 16 || (mask & used) != 0)
            return format;
        used |= mask;
    }
    if (used == 0)
        return format;
    // The kind follows from the masks, so calling Init with alpha as the only mask also gives an
    // alpha-only format, whose missing colours decode as white.
    format.kind = (red | green | blue) == 0 ? kAlphaOnly : kPacked;
    format.bitsPerPixel = bitsPerPixel;
    std::copy(masks, masks + 4, format.masks);
    return format;
}

BlitterPixelFormat BlitterPixelFormat::InitAlphaOnly(int bitsPerPixel, uint32_t alpha)
{
    if (alpha == 0)
        return BlitterPixelFormat();
    return Init(bitsPerPixel, 0, 0, 0, alpha);
}

BlitterPixelFormat BlitterPixelFormat::InitFloat(int redComponent, int greenComponent, int blueComponent, int alphaComponent)
{
    BlitterPixelFormat format;
    const int components[4] = {redComponent, greenComponent, blueComponent, alphaComponent};
    unsigned seen = 0;
    for (int component : components)
    {
        if (component < 0 || component > 3)
            return format;
        seen |= 1u << component;
    }
    // Four positions in range set all four bits only if they differ: 0, 1, 1, 3 gives 0xB and is
    // rejected. A repeated position would leave one stored float unwritten when encoding.
    if (seen != 0xF)
        return format;
    format.kind = kFloat;
    format.bitsPerPixel = 128;
    // The mask fields are reused for the component positions; the Codec constructor reads them
    // back that way.
    for (int c = 0; c < 4; c++)
        format.masks[c] = uint32_t(components[c]);
    return format;
}

bool IsUsableBlitterSurface(const BlitterSurface& surface)
{
    if (surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0 || !surface.format.IsValid())
        return false;
    // Computed in 64 bits, as width times pixel size can exceed an int, and so can negating the
    // smallest pitch.
    const int64_t rowBytes = int64_t(surface.width) * surface.format.BytesPerPixel();
    const int64_t pitch = surface.pitch;
    // The pitch may have either sign, but its size must cover a full row so that rows do not run
    // into each other.
    return (pitch < 0 ? -pitch : pitch) >= rowBytes;
}

// Without scaling, only the area common to both surfaces is copied, from row 0 and column 0, and
// the rest of the destination is untouched. A scaling mode with equal sizes takes this same route
// through Convert.
bool BlitterCopy(const BlitterSurface& destination, const BlitterSurface& source, BlitterScaleMode mode)
{
    if (!IsUsableBlitterSurface(destination) || !IsUsableBlitterSurface(source))
        return false;
    if (mode != kBlitterScaleNone && mode != kBlitterScaleNearest && mode != kBlitterScaleBilinear)
        return false;
    const bool scale =
        mode != kBlitterScaleNone && (destination.width != source.width || destination.height != source.height);
    const int width = std::min(destination.width, source.width);
    const int height = std::min(destination.height, source.height);

    // Copying a surface onto itself changes nothing.
    if (!scale && destination.pixels == source.pixels && destination.pitch == source.pitch &&
        destination.format == source.format)
        return true;

    // Overlapping pixels are read from a copy, so that no row is overwritten before it is read.
    std::unique_ptr<uint8_t[]> snapshot;
    BlitterSurface from = source;
    if (Overlap(destination, source))
    {
        // Scaling may read any source pixel, so it needs the whole source; a plain copy needs just
        // the common area.
        const int copyWidth = scale ? source.width : width;
        const int copyHeight = scale ? source.height : height;
        const size_t rowBytes = RowBytesOf(source, copyWidth);
        snapshot = Allocate<uint8_t>(rowBytes * size_t(copyHeight));
        if (!snapshot)
            return false;
        for (int y = 0; y < copyHeight; y++)
            std::memcpy(snapshot.get() + rowBytes * size_t(y), RowOf(source, y), rowBytes);
        // The snapshot is tightly packed with row 0 first, so a bottom-up source ends up with a
        // positive pitch while its row numbers keep their meaning.
        from.width = copyWidth;
        from.height = copyHeight;
        from.pitch = int(rowBytes);
        from.pixels = snapshot.get();
    }

    if (!scale)
        return Convert(destination, from, width, height);
    if (mode == kBlitterScaleNearest)
        return ScaleNearest(destination, from);
    return ScaleBilinear(destination, from);
}

bool BlitterFlipVertical(const BlitterSurface& surface)
{
    if (!IsUsableBlitterSurface(surface))
        return false;
    const size_t rowBytes = RowBytesOf(surface, surface.width);
    // Rows are swapped in pieces through this fixed buffer, so a row of any length works without
    // an allocation.
    uint8_t buffer[1024];
    // Half the height, rounded down: with 5 rows, 0 swaps with 4 and 1 with 3, and the middle one
    // stays. Running the full height would swap everything back.
    for (int y = 0; y < surface.height / 2; y++)
    {
        uint8_t* a = RowOf(surface, y);
        uint8_t* b = RowOf(surface, surface.height - 1 - y);
        for (size_t offset = 0; offset < rowBytes; offset += sizeof(buffer))
        {
            const size_t n = std::min(sizeof(buffer), rowBytes - offset);
            std::memcpy(buffer, a + offset, n);
            std::memcpy(a + offset, b + offset, n);
            std::memcpy(b + offset, buffer, n);
        }
    }
    return true;
}

bool BlitterFill(const BlitterSurface& surface, uint32_t argb, int fillMode)
{
    if (!IsUsableBlitterSurface(surface) || fillMode != kBlitterFillAll)
        return false;
    // Swaps red and blue into the codec's order: 0xFF112233 becomes 0xFF332211, with red 0x11 in
    // the lowest byte.
    const uint32_t rgba = (argb >> 16 & 0xFF) | (argb >> 8 & 0xFF) << 8 | (argb & 0xFF) << 16 | (argb >> 24) << 24;
    const Codec codec(surface.format);
    // Sized for the largest pixel, four floats.
    uint8_t pixel[16];
    codec.Encode(&rgba, pixel, 1);

    // The first row by doubling copies, the others from it.
    const size_t pixelBytes = size_t(codec.GetBytes());
    const size_t rowBytes = RowBytesOf(surface, surface.width);
    uint8_t* first = RowOf(surface, 0);
    std::memcpy(first, pixel, pixelBytes);
    for (size_t done = pixelBytes; done < rowBytes;)
    {
        // Copying no more than is already filled keeps source and target apart, as memcpy
        // requires. `done` remains a multiple of the pixel size, so the pattern stays aligned: a
        // 15-byte row of 3-byte pixels fills to 3, 6, 12, then 15.
        const size_t n = std::min(done, rowBytes - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
    for (int y = 1; y < surface.height; y++)
        std::memcpy(RowOf(surface, y), first, rowBytes);
    return true;
}
