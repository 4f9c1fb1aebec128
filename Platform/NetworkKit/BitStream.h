#pragma once
// A growable sequence of bits with a write end and a read position.
//
// Wire format (every peer of every build reads it the same way):
// - Bits fill each byte from its most significant bit down; fields follow each other without
//   alignment unless a caller aligns explicitly.
// - bool: one bit. 8-bit values: 8 bits. 16-, 32- and 64-bit integers: big-endian bytes. float and
//   double: their IEEE-754 bits as a 32- or 64-bit big-endian integer.
// - WriteBits(data, n, rightAligned = true) writes the n low bits of a little-endian value: whole
//   bytes from the least significant one up, each as its 8 bits; the last, partial byte as its
//   remaining low bits, most significant first. WriteLowBits(value, n) is the same for a value.
//   So the 10 low bits of 677 (10 1010 0101) travel as 1010 0101 then 10.
// - Compressed unsigned 32-bit integer, bytes b3 (most significant) to b0: for each of b3, b2, b1
//   in turn, while the byte is 0 a bit 1; at the first non-zero byte a bit 0 and then that byte
//   and every lower one as 8 bits each. When b3..b1 are all 0: a bit 1 and the 4 low bits of b0
//   when its upper half is 0, else a bit 0 and b0's 8 bits. So 0 takes 8 bits, 0x2A 12 bits.
//   A compressed signed 32-bit integer is the compressed form of its two's-complement bits.
// - System address: the 32-bit IPv4 address as held (network byte order) with every bit inverted,
//   as 4 raw bytes, then the port as a 16-bit big-endian integer: 48 bits.
// - Peer GUID: its 64-bit value, big-endian.
//
// Reads never go past the written end. A read that fails leaves its destination unchanged and
// the read position where it was, and answers false; callers initialise what they read into.

#include <cstdint>
#include <vector>

#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

class BitStream
{
public:
    BitStream() = default;
    explicit BitStream(unsigned initialBytes);
    // A copy of the bytes, all of them written and none read.
    BitStream(const unsigned char* data, unsigned lengthInBytes);
    BitStream(const BitStream&) = default;
    BitStream& operator=(const BitStream&) = default;
    // A stream moved from is empty.
    BitStream(BitStream&& other) noexcept;
    BitStream& operator=(BitStream&& other) noexcept;

    // Replaces the content with a copy of the first numberOfBits bits of data; read position 0.
    void SetData(const unsigned char* data, BitSize numberOfBits);

    // Empties the stream; the room taken stays for the next writes.
    void Reset();
    void ResetReadPointer() { m_ReadOffset = 0; }
    void ResetWritePointer();

    // Writing.
    void Write(bool value);
    void Write(uint8_t value);
    void Write(int8_t value);
    void Write(uint16_t value);
    void Write(int16_t value);
    void Write(uint32_t value);
    void Write(int32_t value);
    void Write(uint64_t value);
    void Write(int64_t value);
    void Write(float value);
    void Write(double value);
    void Write(const SystemAddress& value);
    void Write(const PeerGUID& value);
    // Bytes, 8 bits each from the write position (not aligned).
    void Write(const char* bytes, unsigned count);
    void Write(const unsigned char* bytes, unsigned count);
    // The unread bits of another stream (its read position advances past them).
    void Write(BitStream& other);
    void Write(BitStream& other, BitSize numberOfBits);
    void Write0();
    void Write1();
    void WriteBits(const unsigned char* input, BitSize numberOfBits, bool rightAlignedBits = true);
    void WriteLowBits(uint32_t value, unsigned numberOfBits);
    void WriteCompressed(uint32_t value);
    void WriteCompressed(int32_t value);
    // Zero bits up to the next byte boundary, then the bytes.
    void WriteAlignedBytes(const unsigned char* bytes, unsigned count);
    void AlignWriteToByteBoundary();

    // Reading; each answers whether the value was there.
    bool Read(bool& value);
    bool Read(uint8_t& value);
    bool Read(int8_t& value);
    bool Read(uint16_t& value);
    bool Read(int16_t& value);
    bool Read(uint32_t& value);
    bool Read(int32_t& value);
    bool Read(uint64_t& value);
    bool Read(int64_t& value);
    bool Read(float& value);
    bool Read(double& value);
    bool Read(SystemAddress& value);
    bool Read(PeerGUID& value);
    bool Read(char* bytes, unsigned count);
    bool Read(unsigned char* bytes, unsigned count);
    bool ReadBit(bool& value) { return Read(value); }
    bool ReadBits(unsigned char* output, BitSize numberOfBits, bool rightAlignedBits = true);
    bool ReadLowBits(uint32_t& value, unsigned numberOfBits);
    bool ReadCompressed(uint32_t& value);
    bool ReadCompressed(int32_t& value);
    bool ReadAlignedBytes(unsigned char* bytes, unsigned count);
    void AlignReadToByteBoundary();
    // Skips bits; false (and nothing skipped) when fewer remain.
    bool IgnoreBits(BitSize numberOfBits);
    bool IgnoreBytes(unsigned numberOfBytes) { return IgnoreBits(BitSize(numberOfBytes) * 8); }

    // Positions and sizes.
    BitSize GetNumberOfBitsUsed() const { return m_WriteOffset; }
    BitSize GetWriteOffset() const { return m_WriteOffset; }
    unsigned GetNumberOfBytesUsed() const { return (m_WriteOffset + 7) / 8; }
    BitSize GetReadOffset() const { return m_ReadOffset; }
    // Clamped to the written end.
    void SetReadOffset(BitSize offset);
    // Moves the write end back (or forward over bits already allocated, which read as 0).
    void SetWriteOffset(BitSize offset);
    BitSize GetNumberOfUnreadBits() const { return m_WriteOffset - m_ReadOffset; }
    // The bytes; the unused bits of the last byte are 0. Valid until the next write.
    const unsigned char* GetData() const { return m_Data.data(); }
    unsigned char* GetData() { return m_Data.data(); }

    // The most bits a stream holds; writes past it are dropped.
    static constexpr BitSize kMaxBits = 0xFFFFFFF8u;

private:
    void ReserveBits(BitSize numberOfBits);
    void WriteBitsAt(const unsigned char* input, BitSize numberOfBits);
    void ReadBitsAt(unsigned char* output, BitSize numberOfBits);
    void WriteBigEndian(uint64_t value, unsigned bytes);
    bool ReadBigEndian(uint64_t& value, unsigned bytes);

    std::vector<unsigned char> m_Data;
    BitSize m_WriteOffset = 0;
    BitSize m_ReadOffset = 0;
};

}  // namespace NetKit
