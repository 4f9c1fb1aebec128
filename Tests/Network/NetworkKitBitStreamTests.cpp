/*
 * Pins down the bit layout of BitStream and of the strings StringCompressor puts into it. A test
 * writes values, compares the written bits as text or bytes, then reads them back in the order
 * they were written. One stream carries both a read position and a written end, and several tests
 * check where these stand after failed reads, copies, cuts and moves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"

using namespace NetKit;

namespace
{

// Renders the stream from bit 0 to the written end, whatever the read position is. The highest bit
// of a byte comes first: bit 10 is found in byte 1 under the mask 0x80 >> 2, which is 0x20.
std::string Bits(const BitStream& stream)
{
    std::string text;
    for (BitSize i = 0; i < stream.GetNumberOfBitsUsed(); ++i)
        text += (stream.GetData()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return text;
}

TEST(NetworkKitBitStream, FixedWidthValuesTravelBigEndianAfterAnUnalignedBit)
{
    BitStream stream;
    stream.Write(true);
    stream.Write(uint16_t(0x1234));
    stream.Write(int32_t(-2));
    stream.Write(uint64_t(0x0102030405060708ull));
    stream.Write(1.5f);
    stream.Write(-0.25);
    // The leading flag pushes each later value one bit off the byte boundary. 1 + 16 bits make the
    // 17 compared here, with 0x1234 as 0001 0010 0011 0100.
    EXPECT_EQ(Bits(stream).substr(0, 17), "1" "0001001000110100");

    bool flag = false;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    ASSERT_TRUE(stream.Read(flag) && stream.Read(u16) && stream.Read(i32) && stream.Read(u64) && stream.Read(f) &&
                stream.Read(d));
    EXPECT_TRUE(flag);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
}

TEST(NetworkKitBitStream, LowBitsGoLeastSignificantByteFirst)
{
    struct Case
    {
        uint32_t value;
        unsigned bits;
        const char* expected;
    };
    // 677 is 0x2A5: its low byte 0xA5 goes first as 10100101, then the two bits left over, 10. A
    // partial last byte is written from its own highest kept bit, so 0x1F in six bits is 011111.
    const Case cases[] = {
        {677, 10, "1010010110"},
        {5, 3, "101"},
        {0x1FFF, 14, "11111111" "011111"},
        {0x12345678, 29, "01111000" "01010110" "00110100" "10010"},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        stream.WriteLowBits(c.value, c.bits);
        EXPECT_EQ(Bits(stream), c.expected) << c.value;
        uint32_t back = 0;
        ASSERT_TRUE(stream.ReadLowBits(back, c.bits));
        // Shifting a 32-bit 1 by 32 is undefined, so the full width has its own branch. Ten bits
        // give the mask 0x3FF.
        EXPECT_EQ(back, c.value & (c.bits == 32 ? ~0u : (1u << c.bits) - 1));
    }
}

TEST(NetworkKitBitStream, CompressedIntegersRoundTripInTheirDocumentedSizes)
{
    struct Case
    {
        uint32_t value;
        BitSize bits;
    };
    // Small values take less room than a plain 32-bit write, large ones one bit more: 0xA takes 8
    // bits, 0x2A takes 12 and 0xFFFFFFFF takes 33.
    const Case cases[] = {{0, 8}, {0xA, 8}, {0x2A, 12}, {0xFF, 12}, {0x100, 19}, {0x12345, 26}, {0xFFFFFFFF, 33}};
    for (const Case& c : cases)
    {
        BitStream stream;
        stream.Write(true);
        stream.WriteCompressed(c.value);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bits + 1) << c.value;
        bool lead = false;
        // No case holds 7, so a read that reports success without storing a value would show.
        uint32_t back = 7;
        ASSERT_TRUE(stream.Read(lead) && stream.ReadCompressed(back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(NetworkKitBitStream, SystemAddressIsInvertedAddressThenBigEndianPort)
{
    SystemAddress address;
    ASSERT_TRUE(address.SetBinaryAddress("10.1.2.3:513"));
    BitStream stream;
    stream.Write(address);
    // The address bytes are inverted, 10 = 0x0A becoming 0xF5, but the port is not: 513 = 0x0201
    // is stored as 02 01.
    const unsigned char expected[] = {0xF5, 0xFE, 0xFD, 0xFC, 0x02, 0x01};
    ASSERT_EQ(stream.GetNumberOfBytesUsed(), sizeof(expected));
    EXPECT_EQ(std::memcmp(stream.GetData(), expected, sizeof(expected)), 0);
    SystemAddress back;
    ASSERT_TRUE(stream.Read(back));
    EXPECT_EQ(back, address);
    EXPECT_EQ(back.ToString(), "10.1.2.3:513");
}

// Every read past the written end fails, keeps the destination and the read position.
TEST(NetworkKitBitStream, ShortReadsLeaveDestinationAndPositionUnchanged)
{
    BitStream stream;
    stream.Write(uint8_t(0xAB));
    stream.Write(true);  // 9 bits written
    // Nine bits less two leave seven, one short of the smallest read tried below. The aligned read
    // would first skip to bit 8 and then find a single bit.
    ASSERT_TRUE(stream.IgnoreBits(2));

    uint16_t u16 = 0x1111;
    uint32_t u32 = 0x22222222;
    uint64_t u64 = 0x3333;
    float f = 4.0f;
    double d = 5.0;
    SystemAddress address(0x01020304, 99);
    PeerGUID guid(77);
    uint32_t compressed = 66;
    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(stream.Read(u16));
    EXPECT_FALSE(stream.Read(u32));
    EXPECT_FALSE(stream.Read(u64));
    EXPECT_FALSE(stream.Read(f));
    EXPECT_FALSE(stream.Read(d));
    EXPECT_FALSE(stream.Read(address));
    EXPECT_FALSE(stream.Read(guid));
    EXPECT_FALSE(stream.ReadCompressed(compressed));
    EXPECT_FALSE(stream.Read(bytes, 2));
    EXPECT_FALSE(stream.ReadAlignedBytes(bytes, 1));
    EXPECT_FALSE(stream.IgnoreBits(8));
    unsigned char bits[2] = {0x5A, 0x5A};
    uint32_t low = 9;
    EXPECT_FALSE(stream.ReadBits(bits, 8));
    EXPECT_FALSE(stream.ReadLowBits(low, 10));
    EXPECT_EQ(bits[0], 0x5A);
    EXPECT_EQ(low, 9u);
    EXPECT_EQ(u16, 0x1111);
    EXPECT_EQ(u32, 0x22222222u);
    EXPECT_EQ(u64, 0x3333u);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(address, SystemAddress(0x01020304, 99));
    EXPECT_EQ(guid.g, 77u);
    EXPECT_EQ(compressed, 66u);
    EXPECT_EQ(bytes[0], 1);
    // Checked after the whole series, so one failed read that moved the position would be enough
    // to break this.
    EXPECT_EQ(stream.GetReadOffset(), 2u);
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 7u);
}

TEST(NetworkKitBitStream, CopiesAlignmentAndRewindsKeepBitsInPlace)
{
    BitStream source;
    source.WriteLowBits(0x5, 3);
    source.WriteLowBits(0x2AB, 10);
    uint32_t skipped = 0;
    ASSERT_TRUE(source.ReadLowBits(skipped, 3));
    BitStream target;
    target.Write1();
    target.Write(source);  // the 10 unread bits, after one bit
    EXPECT_EQ(source.GetNumberOfUnreadBits(), 0u);
    // 0x2AB in ten bits is its low byte 0xAB, 10101011, followed by 10.
    EXPECT_EQ(Bits(target), "1" "10101011" "10");
    const unsigned char bytes[] = {0xC3};
    // The target ends at bit 11, so five zero bits pad it to bit 16 before the byte is stored.
    target.WriteAlignedBytes(bytes, 1);
    EXPECT_EQ(Bits(target), "1" "10101011" "10" "00000" "11000011");
    unsigned char back = 0;
    // Reading starts at the same unaligned bit 11, and the aligned read has to skip the same five
    // padding bits to find the byte.
    target.SetReadOffset(11);
    ASSERT_TRUE(target.ReadAlignedBytes(&back, 1));
    EXPECT_EQ(back, 0xC3);
    // Moving the end back clears what lay beyond it.
    target.SetWriteOffset(3);
    // The read position stood at 24 after the aligned read; it is pulled back so that it does not
    // lie past the new end.
    EXPECT_EQ(target.GetReadOffset(), 3u);
    EXPECT_EQ(target.GetNumberOfBytesUsed(), 1u);
    // The first byte was 11010101. Keeping three bits leaves 110 and zeros, which is 0xC0.
    EXPECT_EQ(target.GetData()[0], 0xC0);
    // Growing the stream again exposes 13 bits that must read as zeros, not as the old contents.
    target.SetWriteOffset(16);
    EXPECT_EQ(Bits(target), "1100000000000000");
}

// Runs of bytes copied into and out of a stream at every bit offset, read back at another,
// against the same bits put one at a time.
TEST(NetworkKitBitStream, ByteRunsKeepTheirBitsAtEveryOffset)
{
    std::vector<unsigned char> bytes(37);
    // The odd factor makes all 37 bytes differ modulo 256, so a byte copied to the wrong place is
    // noticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 73 + 11);
    for (unsigned lead = 0; lead < 8; ++lead)
    {
        // The lengths cover a single byte, a short run with a partial byte, and long runs with and
        // without one.
        for (BitSize length : {BitSize(8), BitSize(13), BitSize(37 * 8 - 3), BitSize(37 * 8)})
        {
            BitStream stream, expected;
            for (unsigned i = 0; i < lead; ++i)
            {
                stream.Write(bool(i % 2));
                expected.Write(bool(i % 2));
            }
            // With false, a partial last byte is taken from its high end: 13 bits are the whole
            // first byte and the top five bits of the second, as the loop below writes them.
            stream.WriteBits(bytes.data(), length, false);
            for (BitSize i = 0; i < length; ++i)
                expected.Write(bool(bytes[i / 8] & (0x80 >> (i % 8))));
            stream.Write(true); // a bit after the run keeps its place
            expected.Write(true);
            ASSERT_EQ(Bits(stream), Bits(expected)) << lead << " " << length;
            // Read back from the run's start, and as a copy into a stream one bit off.
            std::vector<unsigned char> back((length + 7) / 8, 0xFF);
            stream.SetReadOffset(lead);
            ASSERT_TRUE(stream.ReadBits(back.data(), length, false));
            for (BitSize i = 0; i < length; ++i)
                ASSERT_EQ(bool(back[i / 8] & (0x80 >> (i % 8))), bool(bytes[i / 8] & (0x80 >> (i % 8))));
            // The buffer began as 0xFF, so the unused low bits must have been cleared by the read.
            // For 13 bits the mask is 0xFF >> 5, the low three bits.
            if (length % 8 != 0)
            {
                EXPECT_EQ(back.back() & (0xFF >> (length % 8)), 0) << lead << " " << length;
            }
            BitStream copy;
            copy.Write(false);
            stream.SetReadOffset(lead);
            // The length stops the copy before the extra bit that follows the run in the source.
            copy.Write(stream, length);
            BitStream reference;
            reference.Write(false);
            for (BitSize i = 0; i < length; ++i)
                reference.Write(bool(bytes[i / 8] & (0x80 >> (i % 8))));
            EXPECT_EQ(Bits(copy), Bits(reference)) << lead << " " << length;
        }
    }
}

// Reused buffers are moved between their owner and a call: what a stream leaves behind when moved
// from is an empty stream that writes from its start again.
TEST(NetworkKitBitStream, MovedFromStreamIsEmptyAndWritesFromItsStart)
{
    BitStream source;
    source.WriteLowBits(0x2AB, 10);
    uint32_t skipped = 0;
    ASSERT_TRUE(source.ReadLowBits(skipped, 3));
    BitStream target(std::move(source));
    EXPECT_EQ(Bits(target), "10101011" "10");
    // The move carries the read position along with the bits: three were read before it and stay
    // read.
    EXPECT_EQ(target.GetReadOffset(), 3u);
    EXPECT_EQ(source.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(source.GetReadOffset(), 0u);
    source.Write1();
    EXPECT_EQ(Bits(source), "1");
    // The single bit just written to source must be replaced, not kept in front of the moved bits.
    source = std::move(target);
    EXPECT_EQ(Bits(source), "10101011" "10");
    EXPECT_EQ(target.GetNumberOfBitsUsed(), 0u);
    bool bit = true;
    EXPECT_FALSE(target.Read(bit));
}

TEST(NetworkKitStringCompressor, TextsAreCutToTheLimitAndDecodedWithinIt)
{
    struct Case
    {
        size_t length;
        unsigned limit;
        size_t travels;
    };
    // The limit counts the terminating zero, so 4096 characters under a limit of 4096 travel as
    // 4095, and 40 under 32 as 31.
    const Case cases[] = {{0, 4096, 0}, {5, 4096, 5}, {4095, 4096, 4095}, {4096, 4096, 4095}, {40, 32, 31}};
    for (const Case& c : cases)
    {
        std::string text(c.length, 'x');
        BitStream stream;
        StringCompressor::Instance().EncodeString(text, c.limit, &stream);
        // The filler holds no zero, so strlen below depends on the terminator that the decoder
        // writes.
        std::vector<char> buffer(c.limit, '?');
        ASSERT_TRUE(StringCompressor::Instance().DecodeString(buffer.data(), c.limit, &stream)) << c.length;
        EXPECT_EQ(std::strlen(buffer.data()), c.travels);
        EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
    }
}

// A hostile count larger than the reader's buffer or than the stream is refused without reading.
TEST(NetworkKitStringCompressor, OversizedOrTruncatedTextsAreRefused)
{
    struct Case
    {
        uint32_t announced;
        unsigned present;
        unsigned limit;
    };
    // A count equal to the limit leaves no room for the terminator, hence 4096 of 4096 and 31 of
    // 31 fail although the characters are there. The other two announce more than the stream
    // holds.
    const Case cases[] = {{4096, 4096, 4096}, {100, 10, 4096}, {0xFFFFFFFF, 3, 4096}, {31, 31, 31}};
    for (const Case& c : cases)
    {
        BitStream stream;
        // The count and characters are written by hand because EncodeString would cut the text to
        // fit.
        stream.WriteCompressed(c.announced);
        stream.Write(std::string(c.present, 'y').data(), c.present);
        char buffer[4096];
        std::strcpy(buffer, "old");
        EXPECT_FALSE(StringCompressor::Instance().DecodeString(buffer, c.limit, &stream)) << c.announced;
        // Unlike the failed number reads, a refused text empties its destination, so old contents
        // cannot pass for a result.
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(stream.GetReadOffset(), 0u);
        // The position is back at 0, so the std::string overload can be tried on the same count.
        std::string text = "old";
        EXPECT_FALSE(StringCompressor::Instance().DecodeString(&text, c.limit, &stream));
        EXPECT_EQ(text, "");
    }
}

}  // namespace
