// Bit-packed arrays: exact bit layouts of small hand-made cases, the quantisation rules, round
// trips, the serialized layout and the refusal of malformed vectors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/PackedBitVector.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{

// Copies into a std::vector so that EXPECT_EQ can compare the packed bytes with a literal list and
// print both on a mismatch.
std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& data) { return std::vector<uint8_t>(data.begin(), data.end()); }

void SetBytes(dynamic_array<uint8_t>& data, const std::vector<uint8_t>& bytes) { data.assign(bytes.data(), bytes.data() + bytes.size()); }

// Sized from m_NumItems and prefilled with -99, a value no test here packs, so an item the
// unpacker skips shows up in the checks that follow. A refused unpack is recorded as a failure,
// but the filler values are still returned.
std::vector<float> Unpack(const PackedBitVectorFloat& v)
{
    std::vector<float> out(v.m_NumItems, -99.0f);
    EXPECT_TRUE(v.UnpackFloats(out.data()));
    return out;
}

// "depth name type flags" for every node below the root.
void Flatten(const TypeTree& node, int depth, std::vector<std::string>& out)
{
    // Walks depth first, parents before children, so the lines follow the order of the fields in
    // the stream. The flags are printed in hexadecimal.
    for (const TypeTree& child : node.m_Children)
    {
        if (child.m_Name == "size") // the array count node is the generator's own
            continue;
        char line[160];
        snprintf(line, sizeof(line), "%d %s %s %x", depth, child.m_Name.c_str(), child.m_Type.c_str(), child.m_MetaFlag);
        out.push_back(line);
        Flatten(child, depth + 1, out);
    }
}

} // namespace

TEST(PackedBitVectorFloat, PacksTruncatingItemsLeastSignificantBitFirst)
{
    const float values[] = {0.0f, 0.5f, 1.0f};
    PackedBitVectorFloat v;
    v.PackFloats(values, 3, 2, false);
    EXPECT_EQ(v.m_NumItems, 3u);
    // The range is the maximum minus the minimum, and the start is the minimum; an item decodes as
    // start + stored / (2^bits - 1) * range, which gives 0 + 1/3 * 1 for the middle item here.
    EXPECT_EQ(v.m_Range, 1.0f);
    EXPECT_EQ(v.m_Start, 0.0f);
    EXPECT_EQ(v.m_BitSize, 2);
    // Items 0, 1 (1.5 truncated), 3 at stream bits 0-1, 2-3, 4-5.
    EXPECT_EQ(Bytes(v.m_Data), (std::vector<uint8_t>{0x34}));
    std::vector<float> out = Unpack(v);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);

    // Truncation never rounds up, whatever the bit size: 0.999 of 3 steps is 2.
    const float nearOne[] = {0.0f, 0.999f, 1.0f};
    PackedBitVectorFloat w;
    // 0.999 * 3 = 2.997 is stored as 2, so the byte is 2 << 2 | 3 << 4 = 0x38; rounding to nearest
    // would store 3 and give 0x3C.
    w.PackFloats(nearOne, 3, 2, false);
    EXPECT_EQ(Bytes(w.m_Data), (std::vector<uint8_t>{0x38}));
}

// With adjustment the size becomes the given bits plus ceil(log2(range)), clamped to 0..32, so the
// absolute precision stays about the same for wide and narrow ranges. A range of 0.25 gives 16 - 2
// = 14. Without adjustment only the upper clamp shows: 40 becomes 32.
TEST(PackedBitVectorFloat, BitSizeFollowsTheRangeWhenAdjusted)
{
    struct Case
    {
        float low, high;
        int given;
        bool adjust;
        int expected;
    };
    const Case cases[] = {
        {0.0f, 4.0f, 16, true, 18},   // log2(4) = 2
        {0.0f, 3.0f, 16, true, 18},   // ceil(log2(3)) = 2
        {0.0f, 1.0f, 16, true, 16},
        {0.0f, 0.25f, 16, true, 14},
        {0.0f, 1e-30f, 16, true, 0},  // never below 0
        {0.0f, 1e30f, 16, true, 32},  // never above 32
        {-2.0f, 2.0f, 8, false, 8},
        {0.0f, 1.0f, 40, false, 32},
    };
    for (const Case& c : cases)
    {
        const float values[] = {c.low, c.high, (c.low + c.high) * 0.5f};
        PackedBitVectorFloat v;
        v.PackFloats(values, 3, c.given, c.adjust);
        EXPECT_EQ(v.m_BitSize, c.expected) << c.low << ".." << c.high;
        // The bit count is rounded up to whole bytes: 3 items of 18 bits are 54 bits, so 7 bytes.
        EXPECT_EQ(v.m_Data.size(), (3u * unsigned(c.expected) + 7) / 8);
        std::vector<float> out = Unpack(v);
        // At 8 bits one step is range / 255, just inside the tolerance of range / 250. The case
        // that ends at 0 bits is left out, since its items can't be told apart and all decode to
        // the start.
        for (int i = 0; c.expected >= 8 && i < 3; i++)
            EXPECT_NEAR(out[i], values[i], (c.high - c.low) / 250.0f);
    }
}

// A zero range has no usable logarithm or divisor, so it needs its own path. Adjusting drops to 0
// bits, and the start alone then carries the value; without it the 16 bits are kept, yet every
// item must still decode to exactly 2.5.
TEST(PackedBitVectorFloat, EqualValuesComeBackExactly)
{
    const float values[] = {2.5f, 2.5f, 2.5f, 2.5f};
    for (bool adjust : {false, true})
    {
        PackedBitVectorFloat v;
        v.PackFloats(values, 4, 16, adjust);
        EXPECT_EQ(v.m_Range, 0.0f);
        EXPECT_EQ(v.m_BitSize, adjust ? 0 : 16);
        for (float f : Unpack(v))
            EXPECT_EQ(f, 2.5f) << "adjust " << adjust;
    }
}

// The range comes from 1 and 3 only. The NaN is stored as 0, so it comes back as the start, 1.0,
// and not as NaN.
TEST(PackedBitVectorFloat, NanTakesNoPartInTheRangeAndPacksAsZero)
{
    const float values[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    PackedBitVectorFloat v;
    v.PackFloats(values, 3, 8, false);
    EXPECT_EQ(v.m_Start, 1.0f);
    EXPECT_EQ(v.m_Range, 2.0f);
    std::vector<float> out = Unpack(v);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
}

// 2^32 - 1 has no exact float and rounds up to 2^32, so scaling the largest item in float would
// leave the range of uint32_t. The top item must come out as all ones, not wrap to 0.
TEST(PackedBitVectorFloat, ThirtyTwoBitItemsStayInRange)
{
    const float values[] = {-1.0f, 0.25f, 1.0f};
    PackedBitVectorFloat v;
    v.PackFloats(values, 3, 32, false);
    ASSERT_EQ(v.m_Data.size(), 12u);
    uint32_t last;
    memcpy(&last, v.m_Data.data() + 8, 4);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    std::vector<float> out = Unpack(v);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
}

// Item 5 begins at bit 35, which is bit 3 of byte 4, so a slice can't start by simply moving to a
// byte. The fourth element of out is a guard: no call here may write beyond three items.
TEST(PackedBitVectorFloat, UnpacksASliceFromAnyItem)
{
    std::vector<float> values;
    for (int i = 0; i < 11; i++)
        values.push_back(float(i));
    PackedBitVectorFloat v;
    v.PackFloats(values.data(), values.size(), 7, false); // items straddle byte borders
    float out[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(v.UnpackFloats(out, 5, 3));
    // 7 bits over a range of 10: steps of 10/127, truncated.
    EXPECT_NEAR(out[0], 5.0f, 10.0f / 127);
    EXPECT_NEAR(out[2], 7.0f, 10.0f / 127);
    EXPECT_EQ(out[3], -1.0f);
    // From item 8 of 11 this writes items 8, 9 and 10; the last is stored as 127 of 127 and so
    // decodes exactly.
    ASSERT_TRUE(v.UnpackFloats(out, 8, -1)); // -1: everything from the start item on
    EXPECT_EQ(out[2], 10.0f);
    EXPECT_EQ(out[3], -1.0f);

    LogRecorder log;
    // 9 + 3 reaches past the 11 items, and a start of 12 lies beyond the end even with -1. Both
    // calls must fail, log one entry each and leave the guard alone.
    EXPECT_FALSE(v.UnpackFloats(out, 9, 3));
    EXPECT_FALSE(v.UnpackFloats(out, 12, -1));
    EXPECT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(out[3], -1.0f);
}

TEST(PackedBitVectorInt, PacksWithTheBitLengthOfTheLargestValue)
{
    const uint32_t values[] = {0, 5, 2};
    PackedBitVectorInt v;
    v.PackInts(values, 3);
    EXPECT_EQ(v.m_NumItems, 3u);
    EXPECT_EQ(v.m_BitSize, 3);
    // 0 | 5 << 3 | 2 << 6 is 0xA8. The third item spans bits 6 to 8, so its top bit, a zero, needs
    // a second byte.
    EXPECT_EQ(Bytes(v.m_Data), (std::vector<uint8_t>{0xA8, 0x00}));

    struct Case
    {
        uint32_t largest;
        int bits;
    };
    // The pairs 31/32 and 65535/65536 sit on either side of a power of two, where the bit length
    // grows by one. With a largest value of 0 there are 0 bits and no data, and unpacking must
    // still write zeros.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{31, 5}, Case{32, 6}, Case{65535, 16}, Case{65536, 17},
                   Case{0xFFFFFFFFu, 32}})
    {
        // No item exceeds c.largest, so it alone decides the bit size; the mask turns the last
        // item into 0 when the largest is 0.
        const uint32_t data[] = {0, c.largest, c.largest / 2, 1 & c.largest};
        PackedBitVectorInt p;
        p.PackInts(data, 4);
        EXPECT_EQ(p.m_BitSize, c.bits) << c.largest;
        EXPECT_EQ(p.m_Data.size(), (4u * unsigned(c.bits) + 7) / 8);
        uint32_t out[4];
        ASSERT_TRUE(p.UnpackInts(out));
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(data, data + 4)) << c.largest;
    }
}

TEST(PackedBitVectorInt, SixteenBitFormsRoundTrip)
{
    std::vector<uint16_t> values;
    // The multiplication wraps modulo 2^32 and the shift keeps the top 12 bits, giving scattered
    // but repeatable values up to 4095.
    for (uint32_t i = 0; i < 1000; i++)
        values.push_back(uint16_t((i * 2654435761u) >> 20));
    PackedBitVectorInt v;
    v.PackInts(values.data(), values.size());
    std::vector<uint16_t> out(values.size());
    ASSERT_TRUE(v.UnpackInts(out.data()));
    EXPECT_EQ(out, values);
    // The vector doesn't record the width it was packed from, so items packed from 16 bits can be
    // read into 32.
    std::vector<uint32_t> wide(values.size());
    ASSERT_TRUE(v.UnpackInts(wide.data()));
    EXPECT_EQ(wide[999], values[999]);
}

// Each quaternion takes one 32-bit word: 3 flag bits, then 9 + 10 + 10 bits for three components.
// Zero maps to the middle of -1..1, and truncation puts it just below: floor(0.5 * 511) = 255
// decodes to 255 / 511 * 2 - 1 = -0.00196. The dropped w is rebuilt from unit length, hence
// slightly under 1.
TEST(PackedBitVectorQuat, IdentityLayoutAndValue)
{
    const Quaternionf identity(0.0f, 0.0f, 0.0f, 1.0f);
    PackedBitVectorQuat v;
    v.PackQuats(&identity, 1);
    EXPECT_EQ(v.m_NumItems, 1u);
    ASSERT_EQ(v.m_Data.size(), 4u);
    uint32_t word;
    memcpy(&word, v.m_Data.data(), 4);
    // Flags 3 (w dropped, positive); x after w takes 9 bits (255); y and z 10 bits (511).
    EXPECT_EQ(word & 7u, 3u);
    EXPECT_EQ((word >> 3) & 0x1FFu, 255u);
    EXPECT_EQ((word >> 12) & 0x3FFu, 511u);
    EXPECT_EQ(word >> 22, 511u);

    Quaternionf out;
    ASSERT_TRUE(v.UnpackQuats(&out));
    EXPECT_NEAR(out.x, -0.00196f, 1e-5f);
    EXPECT_NEAR(out.y, -0.00098f, 1e-5f);
    EXPECT_NEAR(out.z, -0.00098f, 1e-5f);
    EXPECT_NEAR(out.w, 0.999997f, 1e-6f);
}

TEST(PackedBitVectorQuat, DropsTheLargestComponentAndKeepsTheSign)
{
    // The low two flag bits are the index of the dropped component and bit 2 is set when it was
    // negative. The 9-bit component is the next index, wrapping from w to x. The inputs have unit
    // length, which rebuilding the dropped component relies on.
    struct Case
    {
        Quaternionf q;
        uint32_t flags;
        int nineBitComponent;
    };
    const float h = 0.5f;
    const Case cases[] = {
        {Quaternionf(-0.8f, 0.6f, 0.0f, 0.0f), 4 | 0, 1},
        {Quaternionf(0.0f, 0.8f, 0.6f, 0.0f), 1, 2},
        {Quaternionf(0.1f, -0.3f, -0.9f, 0.3f), 4 | 2, 3},
        {Quaternionf(h, h, h, h), 0, 1},         // ties keep the first
        {Quaternionf(-h, -h, -h, -h), 4 | 0, 1}, // -q stays distinct from q
    };
    std::vector<Quaternionf> input;
    for (const Case& c : cases)
        input.push_back(c.q);
    PackedBitVectorQuat v;
    v.PackQuats(input.data(), input.size());
    std::vector<Quaternionf> out(input.size());
    ASSERT_TRUE(v.UnpackQuats(out.data()));
    for (size_t i = 0; i < input.size(); i++)
    {
        uint32_t word;
        memcpy(&word, v.m_Data.data() + 4 * i, 4);
        EXPECT_EQ(word & 7u, cases[i].flags) << i;
        // The other components in index order; the one after the dropped one takes 9 bits.
        int position = 3;
        // Fields are laid out by index, so the 9-bit one isn't always first: with z dropped, x and
        // y take 10 bits each and w takes the last 9.
        for (int c = 0; c < 4; c++)
        {
            if (c == int(cases[i].flags & 3))
                continue;
            int bits = c == cases[i].nineBitComponent ? 9 : 10;
            uint32_t stored = (word >> position) & ((1u << bits) - 1u);
            EXPECT_EQ(stored, uint32_t(std::floor((input[i][c] + 1.0f) * 0.5f * float((1 << bits) - 1)))) << i;
            position += bits;
        }
        // The rebuilt component collects the errors of the other three. For all -0.5 they decode
        // to about -0.50294, -0.50147 and -0.50147, which leaves sqrt(0.24412) = 0.49408, an error
        // of 0.0059 and close to the limit.
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(out[i][c], input[i][c], 0.006f) << i << " component " << c;
    }
}

TEST(PackedBitVector, MalformedVectorsAreRefusedWithoutReading)
{
    LogRecorder log;
    float floats[4] = {7, 7, 7, 7};

    PackedBitVectorFloat shortFloats; // 3 items of 12 bits need 5 bytes
    shortFloats.m_NumItems = 3;
    shortFloats.m_Range = 1.0f;
    shortFloats.m_BitSize = 12;
    SetBytes(shortFloats.m_Data, {1, 2, 3, 4});
    EXPECT_FALSE(shortFloats.IsValid());
    EXPECT_FALSE(shortFloats.UnpackFloats(floats));

    // Eight bytes are ample for one 33-bit item, so the refusal must come from the bit size itself
    // being over 32.
    PackedBitVectorFloat wideFloats;
    wideFloats.m_NumItems = 1;
    wideFloats.m_BitSize = 33;
    SetBytes(wideFloats.m_Data, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(wideFloats.UnpackFloats(floats));
    EXPECT_EQ(floats[0], 7.0f);

    // The full size is 2^37 - 32 bits, which doesn't fit in 32-bit arithmetic.
    PackedBitVectorInt shortInts; // a huge count must not overflow the size check
    shortInts.m_NumItems = 0xFFFFFFFFu;
    shortInts.m_BitSize = 32;
    SetBytes(shortInts.m_Data, {1, 2, 3, 4});
    uint32_t ints[2] = {9, 9};
    EXPECT_FALSE(shortInts.UnpackInts(ints));

    // Three bytes do hold one 17-bit item, so the vector is well formed; it is refused because the
    // destination is 16 bits wide. The item is 65536, which would be cut to 0.
    PackedBitVectorInt seventeenBits;
    seventeenBits.m_NumItems = 1;
    seventeenBits.m_BitSize = 17;
    SetBytes(seventeenBits.m_Data, {0, 0, 1});
    uint16_t narrow = 9;
    EXPECT_FALSE(seventeenBits.UnpackInts(&narrow));
    EXPECT_EQ(narrow, 9);

    // Two quaternions need 8 bytes and there are 7. The default-constructed outputs are identity,
    // so comparing with identity shows that nothing was written.
    PackedBitVectorQuat shortQuats;
    shortQuats.m_NumItems = 2;
    SetBytes(shortQuats.m_Data, {0, 0, 0, 0, 0, 0, 0});
    Quaternionf quats[2];
    EXPECT_FALSE(shortQuats.IsValid());
    EXPECT_FALSE(shortQuats.UnpackQuats(quats));
    EXPECT_EQ(quats[0], Quaternionf::identity);

    EXPECT_EQ(ints[0], 9u);
    // One error for each of the five refused unpack calls; the IsValid calls log nothing.
    EXPECT_EQ(log.entries().size(), 5u);
    for (const LogRecorder::Entry& e : log.entries())
        EXPECT_EQ(e.type, LogType_Error) << e.text;
}

TEST(PackedBitVector, SerializedLayouts)
{
    PackedBitVectorFloat f;
    PackedBitVectorInt i;
    PackedBitVectorQuat q;
    std::vector<std::string> floatTree, intTree, quatTree;
    Flatten(GenerateFixtureTypeTree(f, "PackedBitVector"), 0, floatTree);
    Flatten(GenerateFixtureTypeTree(i, "PackedBitVector"), 0, intTree);
    Flatten(GenerateFixtureTypeTree(q, "PackedBitVector"), 0, quatTree);
    // These lines are common to all three types. Nodes flagged 4000 are the ones followed by
    // padding to 4 bytes in the streams below.
    const std::vector<std::string> data = {"0 m_Data vector 4000", "1 Array Array 0", "2 data UInt8 0"};
    std::vector<std::string> expected = {"0 m_NumItems UInt32 0", "0 m_Range float 0", "0 m_Start float 0"};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back("0 m_BitSize UInt8 4000");
    EXPECT_EQ(floatTree, expected);
    expected = {"0 m_NumItems UInt32 0"};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back("0 m_BitSize UInt8 4000");
    EXPECT_EQ(intTree, expected);
    // Quaternions have a fixed 32 bits per item, so there is no bit size to store.
    expected = {"0 m_NumItems UInt32 0"};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(quatTree, expected);

    // Stream: counts and floats, the data bytes, padding to 4, the bit size, padding to 4.
    const float values[] = {0.0f, 0.5f, 1.0f};
    f.PackFloats(values, 3, 2, false);
    std::vector<uint8_t> bytes = WriteFixtureBytes(f);
    EXPECT_EQ(bytes, HexBytes("03 00 00 00  00 00 80 3F  00 00 00 00  01 00 00 00  34 00 00 00  02 00 00 00"));
    PackedBitVectorFloat streamed, checked;
    // The reader must consume all 24 bytes, including the padding after the last field, or
    // whatever follows in a stream would be read from the wrong offset.
    ASSERT_EQ(ReadFixtureBytes(streamed, bytes), int64_t(bytes.size()));
    // The second read is guided by the type tree and must give the same fields as the plain one.
    ReadFixtureBytesChecked(checked, "PackedBitVector", GenerateFixtureTypeTree(f, "PackedBitVector"), bytes);
    for (const PackedBitVectorFloat* read : {&streamed, &checked})
    {
        EXPECT_EQ(read->m_NumItems, 3u);
        EXPECT_EQ(read->m_Range, 1.0f);
        EXPECT_EQ(read->m_BitSize, 2);
        EXPECT_EQ(Bytes(read->m_Data), (std::vector<uint8_t>{0x34}));
    }

    const uint16_t ints[] = {0, 5, 2};
    i.PackInts(ints, 3);
    // 16-bit input packs to the same A8 00 as the 32-bit test above; the length of 2 counts data
    // bytes without the two bytes of padding.
    EXPECT_EQ(WriteFixtureBytes(i), HexBytes("03 00 00 00  02 00 00 00  A8 00 00 00  03 00 00 00"));
    const Quaternionf identity;
    q.PackQuats(&identity, 1);
    // The word is 3 | 255 << 3 | 511 << 12 | 511 << 22 = 0x7FDFF7FB, written low byte first. Four
    // data bytes already end on a 4-byte border, so no padding follows.
    EXPECT_EQ(WriteFixtureBytes(q), HexBytes("01 00 00 00  04 00 00 00  FB F7 DF 7F"));
}
