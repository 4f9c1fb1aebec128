// Scalar helpers, colours, rectangles, the random generators and the layout of the math records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "CoreTestSupport.h"
#include "Runtime/Math/CameraViewportData.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

// The records are serialized and uploaded as raw bytes: exactly their fields, in order.
template <class T, size_t Size>
constexpr bool kPlainRecord = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T> && sizeof(T) == Size;
// Sizes are four bytes per float or 32-bit field, such as 3 * 4 = 12 for Vector3f. Padding, a
// virtual function or an extra field would stop the build here.
static_assert(kPlainRecord<Vector2f, 8> && kPlainRecord<Vector3f, 12> && kPlainRecord<Vector4f, 16>);
static_assert(kPlainRecord<Quaternionf, 16> && kPlainRecord<ColorRGBA, 16> && kPlainRecord<Rectf, 16>);
static_assert(kPlainRecord<Color32, 4> && kPlainRecord<XorshiftRandom, 16>);
static_assert(kPlainRecord<Matrix3x3f, 36> && kPlainRecord<Matrix4x4f, 64>);
// The last field of a record sits right at the end, so inserting or moving a field behind it is
// caught. Color32 uses one byte per channel, which puts a at 3.
static_assert(offsetof(Quaternionf, w) == 12 && offsetof(Rectf, height) == 12 && offsetof(Color32, a) == 3);
// decltype does not evaluate its operand, so this checks just the return type. Narrowing it to
// float would lose the precision that the determinant test depends on.
static_assert(std::is_same_v<decltype(Matrix4x4f().GetDeterminant()), double>);

TEST(MathScalar, RoundingTable)
{
    struct Case { float in; int out; };
    // The result is the input plus 0.5, truncated toward zero and not floored: -1.7 + 0.5 = -1.2
    // gives -1, where floor would give -2. Likewise -2.5 becomes -2.
    const Case cases[] = {
        {-1.7f, -1}, {2.5f, 3}, {-2.5f, -2}, {-0.4f, 0}, {1.49f, 1},
        {0.49999997f, 1}, // 0.49999997 + 0.5 rounds up to 1.0f before the truncation
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundfToInt(c.in), c.out) << c.in;
}

TEST(MathScalar, NormalizedFloatToByteTable)
{
    struct Case { float in; int out; };
    // Input is clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.001 gives
    // 0.255 and so 0, 0.002 gives 0.51 and so 1. NaN needs a defined result because converting it
    // to an integer is undefined in C++.
    const Case cases[] = {
        {0.5f, 128}, {1.5f, 255}, {-3.0f, 0}, {0.0f, 0}, {1.0f, 255},
        {0.001f, 0}, {0.002f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizedFloatToByte(c.in), c.out) << c.in;
}

TEST(MathScalar, HighestBit)
{
    // Zero has no set bit, and -1 keeps it apart from the value 1, whose highest bit is 0.
    EXPECT_EQ(HighestBit(0), -1);
    EXPECT_EQ(HighestBit(0x80000000u), 31);
    EXPECT_EQ(HighestBit(0xFFFFFFFFu), 31);
    for (int bit = 0; bit < 32; bit++)
    {
        // The literal is unsigned so that shifting by 31 stays well defined. For bit 3 the two
        // inputs are 8 and 8 | 7 = 15, both answering 3.
        uint32_t single = 1u << bit;
        EXPECT_EQ(HighestBit(single), bit);
        EXPECT_EQ(HighestBit(single | (single - 1)), bit); // every lower bit set as well
    }
}

TEST(MathScalar, ClampsAndComparisons)
{
    EXPECT_EQ(Clamp01(-0.5f), 0.0f);
    EXPECT_EQ(Clamp01(1.5f), 1.0f);
    EXPECT_EQ(Clamp01(0.25f), 0.25f);
    EXPECT_EQ(ClampFloat(5.0f, 1.0f, 3.0f), 3.0f);
    EXPECT_EQ(ClampFloat(-5.0f, 1.0f, 3.0f), 1.0f);
    EXPECT_EQ(ClampFloat(2.0f, 3.0f, 1.0f), 3.0f); // min wins when the bounds are crossed

    // Ties give the first operand itself.
    float a = 2.0f, b = 2.0f;
    // The values are equal, so only the addresses can tell which operand was returned. Callers get
    // a reference to their own variable, not a copy.
    EXPECT_EQ(&MinFloatRef(a, b), &a);
    EXPECT_EQ(&MaxFloatRef(a, b), &a);
    float small = 1.0f;
    EXPECT_EQ(&MinFloatRef(a, small), &small);
    EXPECT_EQ(&MaxFloatRef(small, a), &a);

    // The difference must be strictly below epsilon.
    EXPECT_FALSE(FloatsNearlyEqual(1.0f, 1.5f, 0.5f));
    EXPECT_TRUE(FloatsNearlyEqual(1.0f, 1.25f, 0.5f));
    // Equal values differ by 0, which is below any positive epsilon; with an epsilon of 0 the
    // strict comparison would fail even for them.
    EXPECT_TRUE(FloatsNearlyEqual(-3.0f, -3.0f, 1e-30f));
}

TEST(MathColor, ConversionsAndLerp)
{
    EXPECT_EQ(Color32::FromColorRGBA(ColorRGBA(0.5f, 1.5f, -3.0f, 1.0f)), Color32(128, 255, 0, 255));
    ColorRGBA back = Color32(255, 0, 51, 128).ToColorRGBA();
    // 51 / 255 is 0.2. The four channel values all differ, so a swapped channel would be noticed.
    EXPECT_EQ(back, ColorRGBA(1.0f, 0.0f, 0.2f, 128.0f / 255.0f));
    // Every byte survives the round trip.
    for (int v = 0; v < 256; v++)
    {
        // Dividing by 255 and multiplying back is off by far less than half a step, so rounding
        // returns the original byte.
        Color32 c(uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(v));
        EXPECT_EQ(Color32::FromColorRGBA(c.ToColorRGBA()), c) << v;
    }

    ColorRGBA from(0.0f, 1.0f, 0.5f, 1.0f), to(1.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(Lerp(from, to, 0.0f), from);
    EXPECT_EQ(Lerp(from, to, 1.0f), to);
    EXPECT_EQ(Lerp(from, to, 0.25f), ColorRGBA(0.25f, 0.75f, 0.5f, 0.75f));
    // Each channel is from + (to - from) * t, so t = 2 gives 0 + 1 * 2 = 2 for red and 1 - 1 * 2 =
    // -1 for green.
    EXPECT_EQ(Lerp(from, to, 2.0f), ColorRGBA(2.0f, -1.0f, 0.5f, -1.0f)); // t is not clamped

    Rectf r;
    CopyFloat4(Rectf(1, 2, 3, 4), r);
    EXPECT_EQ(r, Rectf(1, 2, 3, 4));
}

TEST(MathRect, IntersectAndContains)
{
    struct Case { Rectf a, b, expected; };
    // The result runs from the larger left edge to the smaller right edge: in the first case 5 to
    // min(10, 15) = 10, so width 5. In the disjoint case it is 5 to 1, and the width of -4 becomes
    // 0 while x stays 5.
    const Case cases[] = {
        {Rectf(0, 0, 10, 10), Rectf(5, 2, 10, 3), Rectf(5, 2, 5, 3)},          // overlap
        {Rectf(5, 2, 10, 3), Rectf(0, 0, 10, 10), Rectf(5, 2, 5, 3)},          // same, other order
        {Rectf(0, 0, 10, 10), Rectf(2, 2, 2, 2), Rectf(2, 2, 2, 2)},           // inside
        {Rectf(0, 0, 1, 1), Rectf(5, 6, 1, 1), Rectf(5, 6, 0, 0)},             // disjoint: sizes 0, never negative
        {Rectf(0, 0, 1, 10), Rectf(3, 2, 1, 2), Rectf(3, 2, 0, 2)},            // disjoint in x only
        {Rectf(0, 0, 4, 4), Rectf(4, 0, 4, 4), Rectf(4, 0, 0, 4)},             // touching edges
    };
    for (const Case& c : cases)
    {
        // Intersect changes its object, so it works on a copy and the failure message can still
        // print the original input.
        Rectf r = c.a;
        r.Intersect(c.b);
        EXPECT_EQ(r, c.expected) << c.a.x << "," << c.a.y << " with " << c.b.x << "," << c.b.y;
    }

    // The rectangle covers x from 1 up to 4 and y from 2 up to 6. With the far edges excluded, a
    // point on the border between two adjacent rectangles belongs to just one of them.
    Rectf rect(1, 2, 3, 4);
    EXPECT_TRUE(rect.Contains(1, 2));   // left and top edges are inside
    EXPECT_TRUE(rect.Contains(3.9f, 5.9f));
    EXPECT_FALSE(rect.Contains(4, 3));  // right edge is outside
    EXPECT_FALSE(rect.Contains(2, 6));  // bottom edge is outside
    EXPECT_FALSE(rect.Contains(0.99f, 3));
    EXPECT_EQ(Rectf::zero, Rectf());
}

TEST(MathRandom, SeedingAndStep)
{
    // The seed becomes x, and each further word is the previous one times 0x6c078965 plus 1,
    // modulo 2^32. For seed 1, y is 0x6c078965 + 1 = 0x6c078966.
    XorshiftRandom r(1);
    EXPECT_EQ(r.x, 1u);
    EXPECT_EQ(r.y, 0x6c078966u);
    EXPECT_EQ(r.z, 0x714acb3fu);
    EXPECT_EQ(r.w, 0xdbffe6dcu);

    // The reference xorshift128 state and its first output.
    XorshiftRandom reference;
    reference.x = 123456789;
    reference.y = 362436069;
    reference.z = 521288629;
    reference.w = 88675123;
    EXPECT_EQ(reference.Next(), 3701687786u);
    // A step shifts the words down, so x takes the old y, and the newly computed word is both
    // stored in w and returned.
    EXPECT_EQ(reference.x, 362436069u);
    EXPECT_EQ(reference.w, 3701687786u);
}

TEST(MathRandom, RangeReachesBothEnds)
{
    // The next step makes w = 0: f = 0 gives max.
    XorshiftRandom state;
    // An all-zero state maps to itself under xorshift, which makes the next w predictable.
    state.x = state.y = state.z = state.w = 0;
    EXPECT_EQ(RandomRangeFloat(state, 0.0f, 1.0f), 1.0f);

    // x chosen so that the next w is 0x007FFFFF: f = 1 gives min.
    state.x = 0xe3bc787fu;
    state.y = state.z = state.w = 0;
    EXPECT_EQ(RandomRangeFloat(state, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(state.w, 0x007FFFFFu);

    XorshiftRandom seeded(1234);
    for (int i = 0; i < 10000; i++)
    {
        float v = RandomRangeFloat(seeded, -2.0f, 5.0f);
        ASSERT_GE(v, -2.0f);
        // The upper bound is inclusive because, as shown above, max itself can be returned.
        ASSERT_LE(v, 5.0f);
    }
}

TEST(MathRandom, EngineAndScriptGenerators)
{
    // Drawing from every generator first moves it off its seeded state, so the comparison below
    // proves that reseeding really resets it. Generator i gets seed i + 1.
    for (int i = 0; i < kEngineRandomCount; i++)
        RandomRangeFloat(GetEngineRandom(i), 0.0f, 1.0f);
    ReseedEngineRandoms();
    for (int i = 0; i < kEngineRandomCount; i++)
    {
        XorshiftRandom expected(uint32_t(i + 1));
        XorshiftRandom& actual = GetEngineRandom(i);
        EXPECT_TRUE(actual.x == expected.x && actual.y == expected.y && actual.z == expected.z &&
                    actual.w == expected.w) << i;
    }

    // The recorder must exist before the two bad lookups so that it catches their messages. Both
    // fall back to generator 0. Index 5 is out of range only while kEngineRandomCount is at most
    // 5.
    LogRecorder log;
    EXPECT_EQ(&GetEngineRandom(5), &GetEngineRandom(0));
    EXPECT_EQ(&GetEngineRandom(-1), &GetEngineRandom(0));
    EXPECT_EQ(log.Count("out of range"), 2);

    SeedScriptRandom(42);
    EXPECT_EQ(GetScriptRandom().x, 42u);
    EXPECT_EQ(GetScriptRandom().w, 0xf3015301u);
    // Scripts have a generator of their own, so seeding it does not disturb the engine's
    // sequences.
    EXPECT_NE(&GetScriptRandom(), &GetEngineRandom(0));
}

TEST(MathCameraViewport, Defaults)
{
    CameraViewportData data;
    // Values other than the defaults are set first, to show that Init overwrites existing
    // settings.
    data.fieldOfView = 10.0f;
    data.orthographic = true;
    data.Init();
    EXPECT_EQ(data.orthographicSize, 100.0f);
    EXPECT_EQ(data.nearClip, 0.1f);
    EXPECT_EQ(data.farClip, 1000.0f);
    EXPECT_EQ(data.fieldOfView, 47.0f);
    EXPECT_EQ(data.aspect, 1.0f);
    EXPECT_FALSE(data.orthographic);
}
