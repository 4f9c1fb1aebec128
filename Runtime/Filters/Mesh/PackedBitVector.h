#pragma once
// Lossy, bit-packed arrays used by compressed meshes and compressed rotation curves.
//
// m_Data is one stream of bits: stream bit n is bit (n mod 8) of byte n / 8, bit 0 the least
// significant. Items follow one another without padding, each least significant bit first, so
// with a fixed size b item k occupies stream bits k*b to k*b + b - 1. m_Data holds exactly the
// bytes needed for all items; unused high bits of the last byte are zero.
//
// All three kinds are serialized under the type name "PackedBitVector". The packers expect a
// freshly made (empty) vector. The unpackers check the stored header against the data first: a
// bit size above 32 or data shorter than the items need is logged and nothing is written.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/dynamic_array.h"

// Bytes needed for count items of bitSize bits.
inline size_t PackedBitVectorByteCount(uint64_t count, uint64_t bitSize)
{
    return size_t((count * bitSize + 7) / 8);
}

// Quantised floats: item q stands for m_Start + q / (m * r), m = 2^m_BitSize - 1 and
// r = 1 / m_Range in single precision.
class PackedBitVectorFloat
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }

    // Packs count floats with bitSize bits each; with adjustToRange the bit size grows by
    // ceil(log2(range)) (no less than 0 bits in total, no more than 32).
    void PackFloats(const float* data, size_t count, int bitSize, bool adjustToRange);
    // Writes items start .. start + count - 1 to output; a count of -1 means every item from start
    // on. False (logged, nothing written) for a malformed vector or a range past m_NumItems.
    bool UnpackFloats(float* output, size_t start = 0, int64_t count = -1) const;

    // True when the header fits the data: bit size at most 32 and enough bytes for every item.
    bool IsValid() const;

    uint32_t GetNumItems() const { return m_NumItems; }
    uint8_t GetBitSize() const { return m_BitSize; }
    float GetRange() const { return m_Range; }
    float GetStart() const { return m_Start; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }

    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data;
};

// Unsigned integers of one bit size: the bit length of the largest packed value.
class PackedBitVectorInt
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }

    void PackInts(const uint16_t* data, size_t count);
    void PackInts(const uint32_t* data, size_t count);
    // Writes all m_NumItems items. False (logged, nothing written) for a malformed vector; the
    // 16-bit form also refuses items that do not fit 16 bits (bit size above 16).
    bool UnpackInts(uint16_t* output) const;
    bool UnpackInts(uint32_t* output) const;

    bool IsValid() const;

    uint32_t GetNumItems() const { return m_NumItems; }
    uint8_t GetBitSize() const { return m_BitSize; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }

    uint32_t m_NumItems = 0;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data;
};

// Unit quaternions in 32 bits each: 3 flag bits (index of the dropped, largest component; bit 2
// set when it is negative), then the other three components in index order, the one after the
// dropped component with 9 bits and the other two with 10.
class PackedBitVectorQuat
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }

    void PackQuats(const Quaternionf* data, size_t count);
    // Writes all m_NumItems quaternions. False (logged, nothing written) for a malformed vector.
    bool UnpackQuats(Quaternionf* output) const;

    bool IsValid() const;

    uint32_t GetNumItems() const { return m_NumItems; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
    }

    uint32_t m_NumItems = 0;
    dynamic_array<uint8_t> m_Data;
};
