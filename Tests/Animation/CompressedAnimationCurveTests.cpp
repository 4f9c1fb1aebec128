/*
 * Checks the packed form of a rotation curve: times as deltas in hundredths of a second, each
 * rotation in 32 bits with one component left out, and slopes as 6-bit values. Most tests compress
 * a record, decompress it into a fresh one and compare within the error that the bit sizes allow.
 * Others write the packed fields by hand or damage them, to reach states the compressor would not
 * produce. A refused decode must leave its target as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Adds the keys in the order given, without sorting them here; the path is fixed so that the tests
// can check that it travels along.
QuaternionCurve RotationRecord(const std::vector<Keyframe<Quaternionf>>& keys)
{
    QuaternionCurve record;
    record.path = "Root/Spine";
    for (const Keyframe<Quaternionf>& key : keys)
        record.curve.AddKey(key);
    return record;
}

// Leaves the slopes at their defaults, which makes the in- and out-slopes equal unless a test
// changes them afterwards.
Keyframe<Quaternionf> Key(float time, const Quaternionf& value)
{
    return Keyframe<Quaternionf>(time, value);
}
} // namespace

TEST(CompressedAnimationCurve, TimesAndRotationsRoundTrip)
{
    const float s = std::sqrt(0.5f);
    // The third key has w = -1 on purpose: the omitted component is rebuilt from the other three,
    // so its sign has to be stored separately. The last time, 1.333, is off the grid of
    // hundredths.
    QuaternionCurve record = RotationRecord({Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(0.5f, Quaternionf(0, s, 0, s)),
                                            Key(1.0f, Quaternionf(0, 0, 0, -1)), Key(1.333f, Quaternionf(-0.8f, 0, 0.6f, 0))});
    record.curve.m_PreInfinity = kCurveWrapPingPong;
    record.curve.m_PostInfinity = kCurveWrapRepeat;
    CompressedAnimationCurve compressed;
    compressed.CompressQuatCurve(record);
    // Deltas 0, 50, 50, 33 in hundredths need 6 bits.
    EXPECT_EQ(compressed.m_Times.m_BitSize, 6);
    // Four keys at 32 bits each: 3 bits for the omitted component and its sign, then 9, 10 and 10
    // bits for the others.
    EXPECT_EQ(compressed.m_Values.m_Data.size(), 16u);
    // Four keys times four components. Had any in-slope differed from its out-slope, the count
    // would be 32.
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 16u) << "equal in- and out-slopes are stored once";
    EXPECT_EQ(compressed.m_Slopes.m_BitSize, 6);
    // (0, 0, 0, 1): the omitted component is w, positive.
    EXPECT_EQ(compressed.m_Values.m_Data[0] & 7, 3);

    QuaternionCurve decoded;
    ASSERT_TRUE(compressed.DecompressQuatCurve(decoded));
    ASSERT_EQ(decoded.curve.GetKeyCount(), 4);
    EXPECT_EQ(decoded.path, "Root/Spine");
    EXPECT_EQ(decoded.curve.m_PreInfinity, kCurveWrapPingPong);
    EXPECT_EQ(decoded.curve.m_PostInfinity, kCurveWrapRepeat);
    const float times[] = {0.0f, 0.5f, 1.0f, 1.33f};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(decoded.curve.GetKey(i).time, times[i]) << i;
        const Quaternionf& in = record.curve.GetKey(i).value;
        const Quaternionf& out = decoded.curve.GetKey(i).value;
        // The coarsest stored component has 9 bits over the range -1 to 1, a step of 2 / 511,
        // which bounds the error allowed here.
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(out[c], in[c], 2.0f / 511.0f) << "key " << i << " component " << c;
    }
    // The three stored components are near 0, so the rebuilt one is close to 1 in size. The two
    // keys differ just in the stored sign.
    EXPECT_NEAR(decoded.curve.GetKey(2).value.w, -1.0f, 1e-5f);
    EXPECT_NEAR(decoded.curve.GetKey(0).value.w, 1.0f, 1e-5f);
}

TEST(CompressedAnimationCurve, SlopesAndNegativeTimes)
{
    QuaternionCurve record = RotationRecord({Key(-0.5f, Quaternionf(0, 0, 0, 1)), Key(0.25f, Quaternionf(0, 0, 0, 1))});
    // Changing one side of each key makes in and out differ, so both sets are stored: 2 keys times
    // 4 components times 2 is 16.
    record.curve.GetKeys()[0].outSlope = Quaternionf(1, 0, 0, 0);
    record.curve.GetKeys()[1].inSlope = Quaternionf(0, 0, -1, 0);
    CompressedAnimationCurve compressed;
    compressed.CompressQuatCurve(record);
    EXPECT_EQ(compressed.m_Slopes.m_NumItems, 16u) << "different in- and out-slopes keep both";

    QuaternionCurve decoded;
    ASSERT_TRUE(compressed.DecompressQuatCurve(decoded));
    // The earliest key moves to 0.
    EXPECT_EQ(decoded.curve.GetKey(0).time, 0.0f);
    // Times are stored relative to the earliest key: 0.25 - (-0.5) = 0.75. The spacing survives
    // but the negative start does not.
    EXPECT_FLOAT_EQ(decoded.curve.GetKey(1).time, 0.75f);
    EXPECT_NEAR(decoded.curve.GetKey(0).outSlope.x, 1.0f, 1e-6f);
    // The slopes span -1 to 1 in 63 steps. The two ends decode exactly, but 0 falls between steps
    // 31 and 32 and comes back about 1 / 63 away from 0.
    EXPECT_NEAR(decoded.curve.GetKey(0).inSlope.x, 0.0f, 2.0f / 63.0f);
    EXPECT_NEAR(decoded.curve.GetKey(1).inSlope.z, -1.0f, 1e-6f);
    EXPECT_NEAR(decoded.curve.GetKey(1).outSlope.z, 0.0f, 2.0f / 63.0f);

    // Times beyond the 32-bit grid of hundredths saturate.
    QuaternionCurve far = RotationRecord({Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(1e30f, Quaternionf(0, 0, 0, 1))});
    CompressedAnimationCurve farCompressed;
    farCompressed.CompressQuatCurve(far);
    QuaternionCurve farDecoded;
    ASSERT_TRUE(farCompressed.DecompressQuatCurve(farDecoded));
    // The largest delta is 4294967295 hundredths, about 42.9 million seconds; a plain conversion
    // of 1e30 to an integer would be undefined.
    EXPECT_FLOAT_EQ(farDecoded.curve.GetKey(1).time, 0.01f * float(UINT32_MAX));

    // Written and read back as a stored record.
    TypeTree tree = GenerateFixtureTypeTree(compressed, "CompressedAnimationCurve");
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Path:string", "m_Times:PackedBitVector", "m_Values:PackedBitVector",
                                                "m_Slopes:PackedBitVector", "m_PreInfinity:int", "m_PostInfinity:int"}));
    std::vector<uint8_t> bytes = WriteFixtureBytes(compressed);
    CompressedAnimationCurve read;
    ReadFixtureBytesChecked(read, "CompressedAnimationCurve", tree, bytes);
    // Comparing the bytes of a second write covers the packed fields without listing them.
    EXPECT_EQ(WriteFixtureBytes(read), bytes);
}

// Quantisation can leave the three stored components summing past 1: the omitted one is then 0,
// never a NaN.
TEST(CompressedAnimationCurve, OverfullComponentsDecodeWithoutNaN)
{
    CompressedAnimationCurve compressed;
    const uint32_t one = 0;
    // One delta of 0 gives a single key at time 0. The count of times is what sets the number of
    // decoded keys.
    compressed.m_Times.PackInts(&one, 1);
    // The item count has to be set by hand because the packed word is copied straight into the
    // data below.
    compressed.m_Values.m_NumItems = 1;
    // Omitted w (m = 3), x stored with 9 bits, y and z with 10, all at their maximum (+1).
    const uint32_t word = 3u | (511u << 3) | (1023u << 12) | (1023u << 22);
    compressed.m_Values.m_Data.resize_initialized(4);
    memcpy(compressed.m_Values.m_Data.data(), &word, 4);
    const float slopes[4] = {0, 0, 0, 0};
    // Four slopes for one key mean shared in- and out-slopes. All are equal, so the stored range
    // has no width and must still decode to 0.
    compressed.m_Slopes.PackFloats(slopes, 4, 6, false);

    QuaternionCurve decoded;
    ASSERT_TRUE(compressed.DecompressQuatCurve(decoded));
    const Quaternionf q = decoded.curve.GetKey(0).value;
    // The squares sum to 3, so the omitted component would be the square root of -2 without the
    // clamp to 0. The result is not normalised afterwards.
    EXPECT_EQ(q, Quaternionf(1, 1, 1, 0));
    EXPECT_EQ(decoded.curve.GetKey(0).inSlope, Quaternionf(0, 0, 0, 0));
}

TEST(CompressedAnimationCurve, InconsistentCountsAreRefused)
{
    QuaternionCurve record = RotationRecord({Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(1.0f, Quaternionf(0, 0, 0, 1))});
    CompressedAnimationCurve good;
    good.CompressQuatCurve(record);

    // The undamaged curve has 2 times, 2 rotations in 8 bytes and 8 slopes, and each case breaks
    // one relation between them. In the second case, 0x40000000 rotations of 4 bytes make exactly
    // 2^32, which is 0 in 32-bit arithmetic, so the size check must not be done in 32 bits.
    struct Case
    {
        const char* what;
        void (*damage)(CompressedAnimationCurve&);
    } cases[] = {
        {"more times than rotations", [](CompressedAnimationCurve& c) { c.m_Times.m_NumItems = 3; }},
        {"rotation count without data", [](CompressedAnimationCurve& c) { c.m_Times.m_NumItems = c.m_Values.m_NumItems = 0x40000000; }},
        {"fewer than four slopes per key", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 7; }},
        {"slopes past their data", [](CompressedAnimationCurve& c) { c.m_Slopes.m_NumItems = 4000; }},
        {"time bit size past 32", [](CompressedAnimationCurve& c) { c.m_Times.m_BitSize = 40; }},
        {"truncated rotation data", [](CompressedAnimationCurve& c) { c.m_Values.m_Data.resize_uninitialized(5); }},
    };
    for (const Case& c : cases)
    {
        CompressedAnimationCurve damaged = good;
        c.damage(damaged);
        // Filled in advance with a key at 3 that no decode of this data would give, so a partly
        // written target would be noticed.
        QuaternionCurve target = RotationRecord({Key(3.0f, Quaternionf(0, 0, 0, 1))});
        LogRecorder log;
        EXPECT_FALSE(damaged.DecompressQuatCurve(target)) << c.what;
        EXPECT_GE(log.entries().size(), 1u) << c.what;
        ASSERT_EQ(target.curve.GetKeyCount(), 1) << c.what;
        EXPECT_EQ(target.curve.GetKey(0).time, 3.0f) << c.what;
        EXPECT_EQ(target.path, "Root/Spine") << c.what;
    }

    // Slope counts other than 8 per key read as 4 per key.
    CompressedAnimationCurve extra = good;
    // Ten slopes for two keys are more than the 8 needed for shared slopes but not the 16 that
    // mean separate ones, so the first 8 are used.
    std::vector<float> slopes(10, 0.0f);
    extra.m_Slopes = PackedBitVectorFloat();
    extra.m_Slopes.PackFloats(slopes.data(), slopes.size(), 6, false);
    QuaternionCurve decoded;
    EXPECT_TRUE(extra.DecompressQuatCurve(decoded));
    EXPECT_EQ(decoded.curve.GetKeyCount(), 2);
}

// Key times are kept as hundredths of a second, truncated in single precision: 0.016 and 0.034
// come back as 0.01 and 0.03, while a time on the grid such as 0.29 stays on it.
TEST(CompressedAnimationCurve, KeyTimesTruncateToHundredths)
{
    // In single precision 0.29 times 100 rounds to exactly 29, whereas in double precision the
    // float 0.29 gives 28.9999992 and truncates to 28. Each time is truncated before deltas are
    // taken: 0.016 and 0.034 become 1 and 3, while truncating their difference of 0.018 would give
    // 1 and 2.
    QuaternionCurve record = RotationRecord({Key(0.016f, Quaternionf(0, 0, 0, 1)), Key(0.034f, Quaternionf(0, 0, 0, 1)),
                                            Key(0.29f, Quaternionf(0, 0, 0, 1)), Key(2.57f, Quaternionf(0, 0, 0, 1))});
    CompressedAnimationCurve compressed;
    compressed.CompressQuatCurve(record);
    QuaternionCurve decoded;
    ASSERT_TRUE(compressed.DecompressQuatCurve(decoded));
    const float expected[] = {0.01f, 0.03f, 0.29f, 2.57f};
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(decoded.curve.GetKey(i).time, expected[i]) << i;

    AnimationCurveQuat::Keyframes keys;
    // The times can be unpacked on their own; the deltas 1, 2, 26 and 228 add up to 257, which is
    // 2.57.
    ASSERT_TRUE(compressed.DecompressTimes(keys));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FLOAT_EQ(keys[3].time, 2.57f);
}
