/*
 * Packs values into a growing byte buffer one bit after another, from the top of each byte down,
 * and takes them out again in the same order. A write offset and a read offset, both counted in
 * bits, share that buffer, and the read offset is kept from passing the write offset. Typed writes
 * turn a value into bytes and append them through WriteBitsAt; typed reads first check that enough
 * unread bits remain, then take them through ReadBitsAt. No types or lengths are stored with the
 * data, so a reader must make the matching calls in the order of the writes. A read that fails
 * returns false and leaves both the read offset and the caller's value as they were.
 */
#include "Platform/NetworkKit/BitStream.h"

#include <algorithm>
#include <cstring>

namespace NetKit
{

BitStream::BitStream(unsigned initialBytes)
{
    m_Data.reserve(initialBytes);
}

// Copies the block and makes all of it readable; a null or over-long block leaves the stream
// empty.
BitStream::BitStream(const unsigned char* data, unsigned lengthInBytes)
{
    // Offsets are 32-bit bit counts: a longer block than they can address stays out.
    if (data != nullptr && lengthInBytes <= kMaxBits / 8)
        SetData(data, BitSize(lengthInBytes) * 8);
}

BitStream::BitStream(BitStream&& other) noexcept
    : m_Data(std::move(other.m_Data)), m_WriteOffset(other.m_WriteOffset), m_ReadOffset(other.m_ReadOffset)
{
    // Moving the vector does not touch the offsets, so they are zeroed here to match the buffer
    // that was given away.
    other.Reset();
}

BitStream& BitStream::operator=(BitStream&& other) noexcept
{
    // Without this test a self-move would end in Reset and lose the contents.
    if (this != &other)
    {
        m_Data = std::move(other.m_Data);
        m_WriteOffset = other.m_WriteOffset;
        m_ReadOffset = other.m_ReadOffset;
        other.Reset();
    }
    return *this;
}

void BitStream::SetData(const unsigned char* data, BitSize numberOfBits)
{
    // Null or too many bits gives an empty stream, not a shortened one.
    if (data == nullptr || numberOfBits > kMaxBits)
        numberOfBits = 0;
    m_Data.assign(data, data + (numberOfBits + 7) / 8);
    // Clears the unused low bits of the last byte. With 13 bits, 0xFF00 >> 5 cut to a byte is
    // 0xF8, which keeps the top five.
    if (numberOfBits % 8 != 0)
        m_Data.back() &= static_cast<unsigned char>(0xFF00u >> (numberOfBits % 8));
    m_WriteOffset = numberOfBits;
    m_ReadOffset = 0;
}

void BitStream::Reset()
{
    // clear() keeps the vector's capacity, so a stream that is reset and refilled can reuse its
    // memory.
    m_Data.clear();
    m_WriteOffset = 0;
    m_ReadOffset = 0;
}

void BitStream::ResetWritePointer()
{
    SetWriteOffset(0);
}

// An offset past the written end is pulled back to that end.
void BitStream::SetReadOffset(BitSize offset)
{
    m_ReadOffset = offset < m_WriteOffset ? offset : m_WriteOffset;
}

// Moves the write end either way. Going forward adds zero bits; going back drops the bits after
// the new end and pulls the read offset back if it lay beyond.
void BitStream::SetWriteOffset(BitSize offset)
{
    if (offset > kMaxBits)
        offset = kMaxBits;
    // ReserveBits counts from the current write offset, so it has to run before that offset
    // changes. It also guarantees that the byte masked below exists.
    ReserveBits(offset > m_WriteOffset ? offset - m_WriteOffset : 0);
    // Bits past the new end are cleared: the bytes show zeros beyond the written end.
    size_t keepBytes = (offset + 7) / 8;
    if (keepBytes < m_Data.size())
        std::memset(m_Data.data() + keepBytes, 0, m_Data.size() - keepBytes);
    if (offset % 8 != 0)
        m_Data[offset / 8] &= static_cast<unsigned char>(0xFF00u >> (offset % 8));
    m_WriteOffset = offset;
    if (m_ReadOffset > m_WriteOffset)
        m_ReadOffset = m_WriteOffset;
}

// Makes the buffer long enough for numberOfBits more bits without moving the write offset. New
// bytes are zero. The buffer may be reallocated, so pointers into it must be taken afterwards.
void BitStream::ReserveBits(BitSize numberOfBits)
{
    size_t needed = (size_t(m_WriteOffset) + numberOfBits + 7) / 8;
    // A stream written field by field would otherwise grow through every small size: most
    // messages fit the first room taken.
    constexpr size_t kFirstRoomBytes = 64;
    if (needed > m_Data.capacity() && m_Data.capacity() < kFirstRoomBytes)
        m_Data.reserve(std::max(needed, kFirstRoomBytes));
    if (needed > m_Data.size())
        m_Data.resize(needed, 0);
}

// Copies numberOfBits bits from input (taken from the top of each byte down) to the write end.
// Bits beyond what a 32-bit offset can address are not written.
void BitStream::WriteBitsAt(const unsigned char* input, BitSize numberOfBits)
{
    // Comparing with the room left, instead of adding to the offset, keeps the test from wrapping.
    // A write that does not fit is dropped whole.
    if (numberOfBits > kMaxBits - m_WriteOffset)
        return;
    ReserveBits(numberOfBits);
    BitSize offset = m_WriteOffset;
    // Whole input bytes go a byte at a time, split over two bytes of the stream off a boundary.
    const BitSize whole = numberOfBits / 8;
    // Taken only after ReserveBits, which may have moved the buffer.
    unsigned char* out = m_Data.data() + offset / 8;
    const unsigned shift = offset % 8;
    if (shift == 0 && whole > 0)
        std::memcpy(out, input, whole);
    else if (shift != 0)
    {
        // With shift 3, the top five bits of each input byte fill the low end of out[b], and its
        // last three go to the top of out[b + 1]. The masks keep the bits already there. The last
        // out[b + 1] exists because ReserveBits rounded up to cover the final bit.
        for (BitSize b = 0; b < whole; ++b)
        {
            out[b] = static_cast<unsigned char>((out[b] & ~(0xFFu >> shift)) | (input[b] >> shift));
            out[b + 1] = static_cast<unsigned char>((out[b + 1] & (0xFFu >> shift)) | (input[b] << (8 - shift)));
        }
    }
    offset += whole * 8;
    // The remaining one to seven bits go singly. Writing 13 bits at offset 3 moves eight above and
    // five here, ending at offset 16.
    for (BitSize i = whole * 8; i < numberOfBits;)
    {
        if (input[i / 8] & (0x80u >> (i % 8)))
            m_Data[offset / 8] |= static_cast<unsigned char>(0x80u >> (offset % 8));
        else
            m_Data[offset / 8] &= static_cast<unsigned char>(~(0x80u >> (offset % 8)));
        ++offset;
        ++i;
    }
    m_WriteOffset = offset;
}

// Copies numberOfBits bits from the read position into output, from the top of each byte down.
// The caller checked that they are there; the unused low bits of the last output byte become 0.
void BitStream::ReadBitsAt(unsigned char* output, BitSize numberOfBits)
{
    // The bit loop at the end only sets ones, so the output must start as zeros.
    std::memset(output, 0, (numberOfBits + 7) / 8);
    BitSize offset = m_ReadOffset;
    // Whole output bytes come a byte at a time, joined from two bytes of the stream off a boundary.
    const BitSize whole = numberOfBits / 8;
    const unsigned char* in = m_Data.data() + offset / 8;
    const unsigned shift = offset % 8;
    if (shift == 0 && whole > 0)
        std::memcpy(output, in, whole);
    else if (shift != 0)
    {
        // With shift 3, the low five bits of in[b] move to the top and the upper three bits of
        // in[b + 1] fill the rest.
        for (BitSize b = 0; b < whole; ++b)
            output[b] = static_cast<unsigned char>((in[b] << shift) | (in[b + 1] >> (8 - shift)));
    }
    offset += whole * 8;
    for (BitSize i = whole * 8; i < numberOfBits;)
    {
        if (m_Data[offset / 8] & (0x80u >> (offset % 8)))
            output[i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
        ++offset;
        ++i;
    }
    m_ReadOffset = offset;
}

// Sends the low bytes of value, highest first, whatever the host's byte order: 0x1234 with bytes =
// 2 goes out as 0x12, 0x34. The buffer limits bytes to 8.
void BitStream::WriteBigEndian(uint64_t value, unsigned bytes)
{
    unsigned char buffer[8];
    for (unsigned i = 0; i < bytes; ++i)
        buffer[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
    WriteBitsAt(buffer, bytes * 8);
}

bool BitStream::ReadBigEndian(uint64_t& value, unsigned bytes)
{
    if (GetNumberOfUnreadBits() < bytes * 8)
        return false;
    unsigned char buffer[8];
    ReadBitsAt(buffer, bytes * 8);
    uint64_t result = 0;
    for (unsigned i = 0; i < bytes; ++i)
        result = (result << 8) | buffer[i];
    value = result;
    return true;
}

void BitStream::Write(bool value)
{
    // WriteBitsAt takes bits from the top of the byte, so a single bit has to sit at 0x80.
    unsigned char bit = value ? 0x80 : 0;
    WriteBitsAt(&bit, 1);
}
void BitStream::Write0() { Write(false); }
void BitStream::Write1() { Write(true); }
void BitStream::Write(uint8_t value) { WriteBitsAt(&value, 8); }
void BitStream::Write(int8_t value) { Write(static_cast<uint8_t>(value)); }
void BitStream::Write(uint16_t value) { WriteBigEndian(value, 2); }
void BitStream::Write(int16_t value) { WriteBigEndian(static_cast<uint16_t>(value), 2); }
void BitStream::Write(uint32_t value) { WriteBigEndian(value, 4); }
void BitStream::Write(int32_t value) { WriteBigEndian(static_cast<uint32_t>(value), 4); }
void BitStream::Write(uint64_t value) { WriteBigEndian(value, 8); }
void BitStream::Write(int64_t value) { WriteBigEndian(static_cast<uint64_t>(value), 8); }

void BitStream::Write(float value)
{
    // The raw bit pattern is copied out and sent as an integer, which gives it the same byte order
    // as the integer writes.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Write(bits);
}

void BitStream::Write(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Write(bits);
}

// The address goes out with every bit inverted and in its in-memory byte order, without the
// big-endian step that the port gets. Bytes 127, 0, 0, 1 in memory are written as 128, 255, 255,
// 254. Read for SystemAddress undoes exactly this, so the two must change together.
void BitStream::Write(const SystemAddress& value)
{
    uint32_t inverted = ~value.binaryAddress;
    unsigned char bytes[4];
    std::memcpy(bytes, &inverted, 4);
    WriteBitsAt(bytes, 32);
    Write(value.port);
}

void BitStream::Write(const PeerGUID& value) { Write(value.g); }

void BitStream::Write(const char* bytes, unsigned count)
{
    Write(reinterpret_cast<const unsigned char*>(bytes), count);
}

// Writes the bytes without a length, so the reader must know count. Testing count against the
// limit first keeps the multiplication by 8 in range; zero or too many bytes write nothing.
void BitStream::Write(const unsigned char* bytes, unsigned count)
{
    if (count > 0 && count <= kMaxBits / 8)
        WriteBitsAt(bytes, BitSize(count) * 8);
}

// Appends everything still unread in other and consumes it there: other's read offset moves to its
// end.
void BitStream::Write(BitStream& other)
{
    Write(other, other.GetNumberOfUnreadBits());
}

void BitStream::Write(BitStream& other, BitSize numberOfBits)
{
    if (numberOfBits > other.GetNumberOfUnreadBits())
        numberOfBits = other.GetNumberOfUnreadBits();
    if (numberOfBits == 0)
        return;
    // The bits pass through a separate buffer because other may be this same stream, whose bytes
    // could move when the write makes it grow.
    std::vector<unsigned char> scratch((numberOfBits + 7) / 8);
    other.ReadBitsAt(scratch.data(), numberOfBits);
    WriteBitsAt(scratch.data(), numberOfBits);
}

// Whole bytes go as they are; only a last partial byte depends on rightAlignedBits. Twelve
// right-aligned bits from 0xAB, 0x0C are written as 0xAB followed by the four bits of 0xC.
void BitStream::WriteBits(const unsigned char* input, BitSize numberOfBits, bool rightAlignedBits)
{
    BitSize whole = numberOfBits / 8;
    if (whole > 0)
        WriteBitsAt(input, whole * 8);
    BitSize rest = numberOfBits % 8;
    if (rest == 0)
        return;
    // Reached only with bits left over, so input is not read past its last needed byte.
    unsigned char last = input[whole];
    // A right-aligned partial byte holds its bits at the bottom: move them to the top.
    if (rightAlignedBits)
        last = static_cast<unsigned char>(last << (8 - rest));
    WriteBitsAt(&last, rest);
}

// Sends the lowest byte first, unlike the big-endian integer writes, so it pairs only with
// ReadLowBits. For 0x1AB in 9 bits, 0xAB goes first and then the single bit 1. Counts above 32 are
// treated as 32 on both sides.
void BitStream::WriteLowBits(uint32_t value, unsigned numberOfBits)
{
    if (numberOfBits > 32)
        numberOfBits = 32;
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    WriteBits(bytes, numberOfBits, true);
}

// Goes from the top byte down and writes a 1 bit for each zero byte. The first non-zero byte gets
// a 0 bit, then it and all lower bytes follow in big-endian order. The value 300 becomes 1, 1, 0
// and two bytes, 19 bits in all; a value with a non-zero top byte takes 33.
void BitStream::WriteCompressed(uint32_t value)
{
    for (int byteIndex = 3; byteIndex >= 1; --byteIndex)
    {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * byteIndex));
        if (byte != 0)
        {
            Write0();
            WriteBigEndian(value, unsigned(byteIndex) + 1);
            return;
        }
        Write1();
    }
    // Only the lowest byte is left. A 1 bit announces that four bits hold it, a 0 bit that all
    // eight follow: 5 takes 8 bits in total, 0x20 takes 12.
    uint8_t low = static_cast<uint8_t>(value);
    if ((low & 0xF0) == 0)
    {
        Write1();
        unsigned char nibble = static_cast<unsigned char>(low << 4);
        WriteBitsAt(&nibble, 4);
    }
    else
    {
        Write0();
        Write(low);
    }
}

// A negative number has its top bit set, so it always takes the full 33 bits.
void BitStream::WriteCompressed(int32_t value) { WriteCompressed(static_cast<uint32_t>(value)); }

// Moves the write end up to the next multiple of 8, 13 to 16 for example, and leaves it alone if
// already there. The skipped bits read as zero, since the buffer holds zeros past the written end.
void BitStream::AlignWriteToByteBoundary()
{
    BitSize aligned = (m_WriteOffset + 7) / 8 * 8;
    ReserveBits(aligned - m_WriteOffset);
    m_WriteOffset = aligned;
}

void BitStream::WriteAlignedBytes(const unsigned char* bytes, unsigned count)
{
    AlignWriteToByteBoundary();
    Write(bytes, count);
}

bool BitStream::Read(bool& value)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    // At offset 10 this tests byte 1 with mask 0x20, the third bit from the top.
    value = (m_Data[m_ReadOffset / 8] & (0x80u >> (m_ReadOffset % 8))) != 0;
    ++m_ReadOffset;
    return true;
}

bool BitStream::Read(uint8_t& value)
{
    if (GetNumberOfUnreadBits() < 8)
        return false;
    ReadBitsAt(&value, 8);
    return true;
}

bool BitStream::Read(int8_t& value)
{
    uint8_t raw;
    if (!Read(raw))
        return false;
    value = static_cast<int8_t>(raw);
    return true;
}

bool BitStream::Read(uint16_t& value)
{
    uint64_t raw;
    if (!ReadBigEndian(raw, 2))
        return false;
    value = static_cast<uint16_t>(raw);
    return true;
}

bool BitStream::Read(int16_t& value)
{
    uint64_t raw;
    if (!ReadBigEndian(raw, 2))
        return false;
    value = static_cast<int16_t>(static_cast<uint16_t>(raw));
    return true;
}

bool BitStream::Read(uint32_t& value)
{
    uint64_t raw;
    if (!ReadBigEndian(raw, 4))
        return false;
    value = static_cast<uint32_t>(raw);
    return true;
}

bool BitStream::Read(int32_t& value)
{
    uint64_t raw;
    if (!ReadBigEndian(raw, 4))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(raw));
    return true;
}

bool BitStream::Read(uint64_t& value) { return ReadBigEndian(value, 8); }

bool BitStream::Read(int64_t& value)
{
    uint64_t raw;
    if (!ReadBigEndian(raw, 8))
        return false;
    value = static_cast<int64_t>(raw);
    return true;
}

bool BitStream::Read(float& value)
{
    uint32_t bits;
    if (!Read(bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool BitStream::Read(double& value)
{
    uint64_t bits;
    if (!Read(bits))
        return false;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool BitStream::Read(SystemAddress& value)
{
    // Checks address and port together, so a short stream cannot fail after the address has been
    // consumed and the port read below needs no test of its own.
    if (GetNumberOfUnreadBits() < 48)
        return false;
    unsigned char bytes[4];
    ReadBitsAt(bytes, 32);
    uint32_t inverted;
    std::memcpy(&inverted, bytes, 4);
    uint16_t port = 0;
    Read(port);
    value.binaryAddress = ~inverted;
    value.port = port;
    return true;
}

bool BitStream::Read(PeerGUID& value)
{
    uint64_t g;
    if (!Read(g))
        return false;
    value.g = g;
    return true;
}

bool BitStream::Read(char* bytes, unsigned count)
{
    return Read(reinterpret_cast<unsigned char*>(bytes), count);
}

bool BitStream::Read(unsigned char* bytes, unsigned count)
{
    // Compared in 64 bits because count * 8 can wrap in 32: a count of 0x20000000 would become 0
    // and pass.
    if (uint64_t(GetNumberOfUnreadBits()) < uint64_t(count) * 8)
        return false;
    if (count > 0)
        ReadBitsAt(bytes, BitSize(count) * 8);
    return true;
}

bool BitStream::ReadBits(unsigned char* output, BitSize numberOfBits, bool rightAlignedBits)
{
    if (GetNumberOfUnreadBits() < numberOfBits)
        return false;
    if (numberOfBits == 0)
        return true;
    ReadBitsAt(output, numberOfBits);
    BitSize rest = numberOfBits % 8;
    // ReadBitsAt leaves a partial byte at the top; this moves it to the bottom, turning 0xC0 back
    // into 0x0C for four bits.
    if (rightAlignedBits && rest != 0)
        output[numberOfBits / 8] = static_cast<unsigned char>(output[numberOfBits / 8] >> (8 - rest));
    return true;
}

bool BitStream::ReadLowBits(uint32_t& value, unsigned numberOfBits)
{
    if (numberOfBits > 32)
        numberOfBits = 32;
    // Zeroed because ReadBits fills only the bytes it needs, and all four are joined below.
    unsigned char bytes[4] = {};
    if (!ReadBits(bytes, numberOfBits, true))
        return false;
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// Mirrors WriteCompressed: each 1 bit stands for a zero byte, and a 0 bit says that byteIndex + 1
// bytes follow. Each break means the stream ran out and leads to the restore at the end.
bool BitStream::ReadCompressed(uint32_t& value)
{
    BitSize start = m_ReadOffset;
    for (int byteIndex = 3; byteIndex >= 1; --byteIndex)
    {
        bool zero;
        if (!Read(zero))
            break;
        if (!zero)
        {
            uint64_t raw;
            if (!ReadBigEndian(raw, unsigned(byteIndex) + 1))
                break;
            value = static_cast<uint32_t>(raw);
            return true;
        }
        // Three 1 bits have been read, so only the lowest byte remains, and the next bit tells
        // whether it takes four bits or eight.
        if (byteIndex == 1)
        {
            bool nibble;
            if (!Read(nibble))
                break;
            if (nibble)
            {
                if (GetNumberOfUnreadBits() < 4)
                    break;
                unsigned char bits;
                ReadBitsAt(&bits, 4);
                value = bits >> 4;
                return true;
            }
            uint8_t low;
            if (!Read(low))
                break;
            value = low;
            return true;
        }
    }
    // Flag bits may already have been consumed, so the offset goes back to where the value began.
    m_ReadOffset = start;
    return false;
}

bool BitStream::ReadCompressed(int32_t& value)
{
    uint32_t raw;
    if (!ReadCompressed(raw))
        return false;
    value = static_cast<int32_t>(raw);
    return true;
}

void BitStream::AlignReadToByteBoundary()
{
    BitSize aligned = (m_ReadOffset + 7) / 8 * 8;
    // The written end may lie inside a byte: with 13 bits written, aligning from 10 gives 16,
    // which is cut back to 13.
    m_ReadOffset = aligned < m_WriteOffset ? aligned : m_WriteOffset;
}

bool BitStream::ReadAlignedBytes(unsigned char* bytes, unsigned count)
{
    BitSize start = m_ReadOffset;
    AlignReadToByteBoundary();
    if (!Read(bytes, count))
    {
        // Undoes the alignment too, so a failed call leaves no trace.
        m_ReadOffset = start;
        return false;
    }
    return true;
}

// Skips all the bits asked for or none of them.
bool BitStream::IgnoreBits(BitSize numberOfBits)
{
    if (GetNumberOfUnreadBits() < numberOfBits)
        return false;
    m_ReadOffset += numberOfBits;
    return true;
}

}  // namespace NetKit
