/*
 * Checks keyframe curves of floats, vectors and quaternions: evaluation, wrapping outside the
 * keys, stepped segments, key editing, segment search, serialization and key ownership. The tests
 * build small curves whose results can be worked out by hand, or compare samples with a Hermite
 * evaluation computed from the keys themselves. Evaluation leaves a cached segment in the curve,
 * so results can depend on earlier calls; several tests evaluate first to fill that cache and then
 * check that an edit does not leave it stale. Code that writes the wrap fields or the key array
 * directly has to call InvalidateCache before the next Evaluate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Serves two roles: as a slope it marks a stepped segment, and as the cache's start time it marks
// an invalidated cache.
const float kInf = std::numeric_limits<float>::infinity();

// Keys go in through AddKey, which keeps the slopes they carry, so a key given as time and value
// alone stays flat. The returned index is dropped: a repeated time would be refused and leave the
// curve one key short without a failure here.
AnimationCurveFloat MakeCurve(std::initializer_list<Keyframe<float>> keys)
{
    AnimationCurveFloat curve;
    for (const Keyframe<float>& key : keys)
        curve.AddKey(key);
    return curve;
}

// The segment's value by the Hermite basis, independent of the cached cubic.
float ReferenceValue(const AnimationCurveFloat& curve, float t)
{
    // Needs at least two keys, because the key at s + 1 is read without a check.
    const int n = curve.GetKeyCount();
    int s = 0;
    // The bound s + 2 < n stops at the last segment, so the last key's time is still measured from
    // the key before it. The <= puts the time of an inner key at the start of the segment to its
    // right.
    while (s + 2 < n && curve.GetKey(s + 1).time <= t)
        s++;
    const Keyframe<float>& l = curve.GetKey(s);
    const Keyframe<float>& r = curve.GetKey(s + 1);
    const float dx = r.time - l.time;
    // Slopes are stored per unit of time while the basis runs over 0 to 1, so both are scaled by
    // the segment's length. Between the keys at 0.5 and 1.2, for instance, they are multiplied by
    // 0.7.
    return HermiteInterpolate((t - l.time) / dx, l.value, l.outSlope * dx, r.inSlope * dx, r.value);
}
} // namespace

TEST(AnimationCurve, EmptyAndSingleKeyCurves)
{
    AnimationCurveFloat empty;
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    float begin, end;
    // Without keys the range comes back inverted, begin above end, which no curve with keys can
    // produce.
    empty.GetRange(begin, end);
    EXPECT_EQ(begin, kInf);
    EXPECT_EQ(end, -kInf);
    EXPECT_EQ(empty.FindSegment(0.0f), -1);

    AnimationCurveFloat single = MakeCurve({{1.0f, 7.0f}});
    for (float t : {-5.0f, 1.0f, 9.0f})
        EXPECT_EQ(single.Evaluate(t), 7.0f);
    // A lone key has no neighbour to take a slope from, so smoothing has to settle on zero instead
    // of dividing by a missing time difference.
    single.SmoothTangents(0, 0.0f);
    EXPECT_EQ(single.GetKey(0).inSlope, 0.0f);
    EXPECT_EQ(single.GetKey(0).outSlope, 0.0f);
}

// The cached cubic and the clamping evaluation agree with the Hermite basis everywhere inside,
// walking forwards, backwards and jumping (the hint search and the binary search).
TEST(AnimationCurve, EvaluationFollowsTheHermiteSegments)
{
    AnimationCurveFloat flat = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    EXPECT_FLOAT_EQ(flat.Evaluate(0.5f), 0.5f); // 3·0.25 − 2·0.125

    AnimationCurveFloat curve;
    const float times[] = {0.0f, 0.3f, 0.5f, 1.2f, 1.25f, 2.0f, 3.5f, 4.0f};
    // Uneven spacing and different slopes on the two sides of a key make a wrong segment or a
    // swapped slope visible. Key 3, for example, gets value -1.5, inSlope 0.1 and outSlope 0.3.
    for (int i = 0; i < 8; i++)
        curve.AddKey(Keyframe<float>(times[i], float(i % 3) - 0.5f * i, 0.7f * i - 2.0f, 1.5f - 0.4f * i));
    std::vector<float> samples;
    for (int i = 0; i < 400; i++)
        samples.push_back(i * 0.01f);
    for (int i = 399; i >= 0; i--)
        samples.push_back(i * 0.01f);
    // 37 shares no factor with 400, so the product modulo 400 visits each of the 400 sample times
    // once, in jumps: 0, 0.37, 0.74 and so on.
    for (int i = 0; i < 400; i++)
        samples.push_back(float((i * 37) % 400) * 0.01f);
    for (float t : samples)
    {
        // The same curve object serves the whole list, so each call meets the cache left by the
        // previous sample. The tolerance leaves room for the different rounding of the two
        // polynomial forms.
        const float expected = ReferenceValue(curve, t);
        EXPECT_NEAR(curve.Evaluate(t), expected, 2e-4f) << t;
        EXPECT_NEAR(curve.EvaluateClamp(t), expected, 2e-4f) << t;
    }
    // Exactly on a key: its own value.
    EXPECT_FLOAT_EQ(curve.Evaluate(1.2f), curve.GetKey(3).value);
    // 4.0 is the time of the last key, where no segment begins; the clamping evaluation has to
    // return that key's value.
    EXPECT_FLOAT_EQ(curve.EvaluateClamp(4.0f), curve.GetKey(7).value);
}

TEST(AnimationCurve, WrapModesOutsideTheKeys)
{
    // A straight line from (0, 0) to (1, 1).
    struct Case
    {
        int pre, post;
        // The end time itself tells the modes apart: at t = 1 repeat is already back at the start
        // and gives 0, while ping-pong is at its turning point and gives 1. Negative times wrap
        // upwards, so repeat maps -0.25 to 0.75, and ping-pong mirrors it to 0.25.
        float t, expected;
    } cases[] = {
        {kCurveWrapClamp, kCurveWrapClamp, -3.0f, 0.0f},  {kCurveWrapClamp, kCurveWrapClamp, 1.0f, 1.0f},
        {kCurveWrapClamp, kCurveWrapClamp, 5.0f, 1.0f},   {kCurveWrapRepeat, kCurveWrapRepeat, 1.0f, 0.0f},
        {kCurveWrapRepeat, kCurveWrapRepeat, 1.25f, 0.25f}, {kCurveWrapRepeat, kCurveWrapRepeat, -0.25f, 0.75f},
        {kCurveWrapRepeat, kCurveWrapRepeat, 7.5f, 0.5f}, {kCurveWrapPingPong, kCurveWrapPingPong, 1.0f, 1.0f},
        {kCurveWrapPingPong, kCurveWrapPingPong, 1.25f, 0.75f}, {kCurveWrapPingPong, kCurveWrapPingPong, 2.25f, 0.25f},
        {kCurveWrapPingPong, kCurveWrapPingPong, -0.25f, 0.25f}, {5, 5, 1.25f, 0.25f}, // unknown codes repeat
    };
    for (const Case& c : cases)
    {
        // With slope 1 on both sides the cubic reduces to value = time, so the expected value is
        // the wrapped time itself.
        AnimationCurveFloat curve = MakeCurve({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
        curve.m_PreInfinity = c.pre;
        curve.m_PostInfinity = c.post;
        // The codes were assigned straight to the fields, bypassing the setters that would drop
        // the cache.
        curve.InvalidateCache();
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-5f) << c.pre << " " << c.post << " t " << c.t;
        // A second evaluation, from the cache where there is one, agrees.
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, 1e-5f) << c.pre << " " << c.post << " t " << c.t;
    }

    // Clamping before the first key caches [t − 1000, first key).
    AnimationCurveFloat curve = MakeCurve({{2.0f, 4.0f}, {3.0f, 5.0f}});
    EXPECT_EQ(curve.Evaluate(1.0f), 4.0f);
    // For t = 1 the cached span runs from -999 up to the first key at 2, and 4 holds throughout
    // it.
    EXPECT_EQ(curve.GetCache().time, 1.0f - 1000.0f);
    EXPECT_EQ(curve.GetCache().timeEnd, 2.0f);
}

// Keys that all share one time leave nothing to wrap over: every code gives a key's value, never
// a division by zero.
TEST(AnimationCurve, ZeroLengthRangesWrapOntoTheirTime)
{
    for (int code : {kCurveWrapPingPong, kCurveWrapRepeat, kCurveWrapClamp})
    {
        AnimationCurveFloat curve;
        // AddKey refuses a second key at the same time, so the keys are pushed into the array
        // directly and the cache is invalidated by hand. Both carry the value 3, so the result
        // does not depend on which of them is picked.
        curve.GetKeys().push_back(Keyframe<float>(1.0f, 3.0f));
        curve.GetKeys().push_back(Keyframe<float>(1.0f, 3.0f));
        curve.m_PreInfinity = code;
        curve.m_PostInfinity = code;
        curve.InvalidateCache();
        for (float t : {-2.0f, 0.5f, 1.0f, 1.5f, 40.0f})
            EXPECT_EQ(curve.Evaluate(t), 3.0f) << "code " << code << " t " << t;
    }
    // The helpers take the time, then the begin and end of the range. With both at 2 the length is
    // zero, and the begin comes back instead of a remainder by zero.
    EXPECT_EQ(Repeat(5.0f, 2.0f, 2.0f), 2.0f);
    EXPECT_EQ(PingPong(5.0f, 2.0f, 2.0f), 2.0f);
}

TEST(AnimationCurve, SteppedSegmentsHoldTheLeftValue)
{
    // An infinite slope on one side of a segment is enough to step it: the first key's outSlope
    // holds 2 up to the key at 1, even though that key's own inSlope is a finite 3.
    AnimationCurveFloat curve = MakeCurve({{0.0f, 2.0f, 0.0f, kInf}, {1.0f, 6.0f, 3.0f, 3.0f}, {2.0f, 0.0f}});
    EXPECT_EQ(curve.Evaluate(0.5f), 2.0f);
    EXPECT_EQ(curve.EvaluateClamp(0.99f), 2.0f);
    // A key taken from inside a stepped segment carries the held value and an infinite slope, so a
    // curve built with it would still step there.
    Keyframe<float> inside = curve.KeyAt(0, 0.5f);
    EXPECT_EQ(inside.value, 2.0f);
    EXPECT_EQ(inside.inSlope, kInf);
    // The ping-pong path evaluates without the cache and steps too.
    curve.m_PostInfinity = kCurveWrapPingPong;
    // The earlier evaluations ran under the previous code, and assigning the field does not drop
    // what they cached.
    curve.InvalidateCache();
    EXPECT_EQ(curve.Evaluate(3.5f), 2.0f); // mirrors onto 0.5

    // Vector curves step per component.
    AnimationCurveVec3 vector;
    // Just the x slope is infinite, so x holds 0 while y and z ease from 0 to 4 with flat ends and
    // reach 2 halfway.
    vector.AddKey(Keyframe<Vector3f>(0.0f, Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(kInf, 0, 0)));
    vector.AddKey(Keyframe<Vector3f>(1.0f, Vector3f(4, 4, 4), Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    Vector3f half = vector.EvaluateClamp(0.5f);
    EXPECT_EQ(half.x, 0.0f);
    EXPECT_FLOAT_EQ(half.y, 2.0f);
    EXPECT_FLOAT_EQ(half.z, 2.0f);

    // One infinite component of a quaternion's slopes steps the whole rotation.
    AnimationCurveQuat rotation;
    const Quaternionf zero(0, 0, 0, 0);
    rotation.AddKey(Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1), zero, zero));
    // The infinite component sits on the right key's inSlope this time, which steps the segment
    // just as an outSlope on the left key does.
    rotation.AddKey(Keyframe<Quaternionf>(1.0f, Quaternionf(1, 0, 0, 0), Quaternionf(0, 0, kInf, 0), zero));
    // Holding z alone while x and w interpolate would mix two rotations into a quaternion that
    // lies on neither path, so the left key's rotation is kept whole.
    EXPECT_EQ(rotation.EvaluateClamp(0.5f), Quaternionf(0, 0, 0, 1));
    Keyframe<Quaternionf> key = rotation.KeyAt(0, 0.5f);
    EXPECT_EQ(key.value, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(key.inSlope.z, kInf);
    EXPECT_FLOAT_EQ(key.inSlope.x, 1.5f); // only the value steps as a whole
}

TEST(AnimationCurve, AddingKeys)
{
    AnimationCurveFloat curve;
    EXPECT_EQ(curve.AddKeyTimeValue(1.0f, 5.0f), 0);
    EXPECT_EQ(curve.GetKey(0).inSlope, 0.0f);
    // A key at an existing time is refused with -1 and changes nothing; the value stays 5, not 9.
    EXPECT_EQ(curve.AddKey(Keyframe<float>(1.0f, 9.0f)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 1);
    EXPECT_EQ(curve.GetKey(0).value, 5.0f);

    EXPECT_EQ(curve.AddKeyTimeValue(3.0f, 9.0f), 1);
    // Keys stay sorted by time, so 2 lands between 1 and 3, and the returned index is its place in
    // that order.
    EXPECT_EQ(curve.AddKeyTimeValue(2.0f, 5.0f), 1);
    // The new key and both neighbours are smoothed.
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);  // (5 − 5) / 1
    EXPECT_FLOAT_EQ(curve.GetKey(1).inSlope, 2.0f); // mean of 0 and 4
    // An end key has a single neighbour, so its slope is that of the one segment beside it, (9 −
    // 5) / 1.
    EXPECT_FLOAT_EQ(curve.GetKey(2).inSlope, 4.0f);
    EXPECT_EQ(curve.GetKey(1).time, 2.0f);

    // Weight 1 takes the left slope, −1 the right one.
    curve.SmoothTangents(1, 1.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 0.0f);
    curve.SmoothTangents(1, -1.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).outSlope, 4.0f);
}

TEST(AnimationCurve, MovingAndRemovingKeys)
{
    AnimationCurveFloat curve = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 3.0f}});
    // A move next to an inner key keeps the moved key's old time.
    EXPECT_EQ(curve.MoveKey(2, Keyframe<float>(1.000004f, 8.0f)), 2);
    // 1.000004 is too close to the key at 1 to be accepted as a separate time, yet the move is not
    // refused: the new value is taken and the time stays at 2.
    EXPECT_EQ(curve.GetKey(2).time, 2.0f);
    EXPECT_EQ(curve.GetKey(2).value, 8.0f);
    // A move past other keys reorders.
    EXPECT_EQ(curve.MoveKey(0, Keyframe<float>(2.5f, -1.0f)), 2);
    // The times are now 1, 2, 2.5 and 3, so the index returned by the move is the key's place
    // after reordering, not the one it was called with.
    EXPECT_EQ(curve.GetKey(0).time, 1.0f);

    // Onto exactly the time of the last remaining key: refused, and the curve keeps the key.
    AnimationCurveFloat before = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}});
    // Fills the cache with the segment from 1 to 2, so the same query after the refused move would
    // reveal a lost key or a stale segment.
    EXPECT_FLOAT_EQ(before.Evaluate(1.5f), 1.5f);
    EXPECT_EQ(before.MoveKey(1, Keyframe<float>(2.0f, 5.0f)), -1);
    ASSERT_EQ(before.GetKeyCount(), 3);
    EXPECT_EQ(before.GetKey(1).time, 1.0f);
    EXPECT_EQ(before.GetKey(1).value, 1.0f);
    EXPECT_FLOAT_EQ(before.Evaluate(1.5f), 1.5f);
    EXPECT_EQ(before.MoveKey(1, Keyframe<float>(0.0f, 5.0f)), -1);
    EXPECT_EQ(before.GetKeyCount(), 3);

    // The range is half open: keys 0 and 1 go and key 2 stays.
    before.RemoveKeys(0, 2);
    ASSERT_EQ(before.GetKeyCount(), 1);
    EXPECT_EQ(before.GetKey(0).time, 2.0f);
    EXPECT_EQ(before.Evaluate(0.0f), 2.0f);
}

TEST(AnimationCurve, SegmentsAndKeysOnTheCurve)
{
    AnimationCurveFloat curve = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.0f}});
    // The search answers for times strictly between the first and last key; both end times give
    // -1.
    EXPECT_EQ(curve.FindSegment(0.0f), -1);
    EXPECT_EQ(curve.FindSegment(5.0f), -1);
    EXPECT_EQ(curve.FindSegment(0.5f), 0);
    // The time of an inner key counts as the end of the segment on its left. ReferenceValue, by
    // contrast, evaluates such a time in the segment on the right.
    EXPECT_EQ(curve.FindSegment(1.0f), 0);
    EXPECT_EQ(curve.FindSegment(4.5f), 4);
    // Six keys make segments 0 to 4, so -1 and 5 are not valid hints. A hint may shorten the
    // search but must not change its result.
    for (int hint : {-1, 0, 1, 4, 5})
        for (float t : {0.5f, 1.5f, 2.5f, 3.5f, 4.9f})
            EXPECT_EQ(curve.FindSegmentWithHint(hint, t), curve.FindSegment(t)) << hint << " " << t;

    Keyframe<float> key = curve.KeyAt(0, 0.5f);
    EXPECT_FLOAT_EQ(key.value, curve.Evaluate(0.5f));
    EXPECT_FLOAT_EQ(key.inSlope, 1.5f); // the derivative of 3s² − 2s³ at 0.5
    // Equal slopes on both sides mean the new key lies smoothly on the cubic and adds no corner.
    EXPECT_EQ(key.inSlope, key.outSlope);
    // Outside the segment: that end's value with flat slopes.
    Keyframe<float> outside = curve.KeyAt(0, 1.5f);
    EXPECT_EQ(outside.value, 1.0f);
    EXPECT_EQ(outside.outSlope, 0.0f);
}

TEST(AnimationCurve, ScriptWrapModes)
{
    struct Case
    {
        // The values are the code passed in, the code kept in the field and the code read back.
        // Anything but 2 and 4 is stored as clamp, which reads back as 8, so 0, 1 and -7 do not
        // survive the round trip.
        int set, stored, get;
    } cases[] = {{2, kCurveWrapRepeat, 2}, {4, kCurveWrapPingPong, 4}, {0, kCurveWrapClamp, 8},
                 {1, kCurveWrapClamp, 8},  {8, kCurveWrapClamp, 8},    {-7, kCurveWrapClamp, 8}};
    for (const Case& c : cases)
    {
        AnimationCurveFloat curve = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}});
        // Fills the cache first; otherwise the check for an infinite cache time would pass even if
        // the setters left the cache alone.
        curve.Evaluate(0.5f);
        EXPECT_EQ(curve.SetPreWrapMode(c.set), c.stored);
        EXPECT_EQ(curve.SetPostWrapMode(c.set), c.stored);
        EXPECT_EQ(curve.GetPreWrapMode(), c.get);
        EXPECT_EQ(curve.GetPostWrapMode(), c.get);
        EXPECT_EQ(curve.GetCache().time, kInf) << "setters invalidate";
    }
}

TEST(AnimationCurve, SerializedLayout)
{
    AnimationCurveVec3 vector;
    TypeTree tree = GenerateFixtureTypeTree(vector, "AnimationCurve");
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> children;
    for (const TypeTree& child : tree.m_Children)
    {
        children.push_back(child.m_Name + ":" + child.m_Type);
        EXPECT_EQ(child.m_MetaFlag & 1u, 1u) << child.m_Name;
    }
    EXPECT_EQ(children, (std::vector<std::string>{"m_Curve:vector", "m_PreInfinity:int", "m_PostInfinity:int"}));
    // The path goes through the vector's Array node to data, which describes one element.
    const TypeTree* key = FindTypeTreeNodeByPath(tree, "m_Curve.Array.data");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_Type, "Keyframe");
    std::vector<std::string> keyFields;
    for (const TypeTree& child : key->m_Children)
        keyFields.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(keyFields, (std::vector<std::string>{"time:float", "value:Vector3f", "inSlope:Vector3f", "outSlope:Vector3f"}));

    // The stream: count, 1 + 3·k floats per key, the two wrap codes.
    AnimationCurveFloat curve = MakeCurve({{0.0f, 1.0f, 2.0f, 3.0f}, {1.0f, 4.0f, 5.0f, 6.0f}});
    curve.m_PreInfinity = kCurveWrapRepeat;
    curve.m_PostInfinity = kCurveWrapPingPong;
    std::vector<uint8_t> bytes = WriteFixtureBytes(curve);
    // That is 4 bytes for the count, four floats for each of the two keys and two 4-byte codes: 44
    // bytes, or the 11 words copied below.
    ASSERT_EQ(bytes.size(), 4u + 2u * 16u + 8u);
    int32_t words[11];
    memcpy(words, bytes.data(), sizeof(words));
    EXPECT_EQ(words[0], 2);
    float f;
    // Word 0 is the count and words 1 to 4 are the first key, so the second key starts at word 5.
    // The bits are copied because the word holds a float, not an integer.
    memcpy(&f, &words[5], 4);
    EXPECT_EQ(f, 1.0f); // second key's time
    // These pin the stored numbers, 1 for repeat and 0 for ping-pong; renumbering the codes would
    // change the meaning of data already written.
    EXPECT_EQ(words[9], 1);
    EXPECT_EQ(words[10], 0);

    // Reading replaces keys and codes and invalidates the caches.
    AnimationCurveFloat streamed = MakeCurve({{5.0f, 5.0f}});
    // Leaves a filled cache behind, so that reading has something to invalidate.
    streamed.Evaluate(7.0f);
    ASSERT_EQ(ReadFixtureBytes(streamed, bytes), int64_t(bytes.size()));
    EXPECT_EQ(streamed.GetCache().time, kInf);
    EXPECT_EQ(streamed.GetKeyCount(), 2);
    EXPECT_EQ(streamed.GetKey(1).outSlope, 6.0f);
    EXPECT_EQ(streamed.m_PreInfinity, kCurveWrapRepeat);

    AnimationCurveFloat checked;
    TypeTree floatTree = GenerateFixtureTypeTree(checked, "AnimationCurve");
    ReadFixtureBytesChecked(checked, "AnimationCurve", floatTree, bytes);
    // Writing the curve out again compares keys, slopes and codes at once, byte for byte.
    EXPECT_EQ(WriteFixtureBytes(checked), bytes);

    // Big-endian data swaps every 4-byte value.
    std::vector<uint8_t> swapped = bytes;
    // Reversing groups of four works because the layout consists of 4-byte values alone; a field
    // of another size would need its own handling here.
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    AnimationCurveFloat fromSwapped;
    ReadFixtureBytes(fromSwapped, swapped, kSwapEndianess);
    EXPECT_EQ(WriteFixtureBytes(fromSwapped), bytes);
}

TEST(AnimationCurve, CopiesOwnTheirKeys)
{
    AnimationCurveFloat curve = MakeCurve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    AnimationCurveFloat copy = curve;
    copy.AddKey(Keyframe<float>(2.0f, 2.0f));
    EXPECT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(copy.GetKeyCount(), 3);

    // Keys borrowed from a resource image are copied on the first growth.
    Keyframe<float> image[2] = {{0.0f, 1.0f}, {1.0f, 2.0f}};
    AnimationCurveFloat borrowed;
    borrowed.GetKeys().assign_external(image, 2);
    borrowed.InvalidateCache();
    // The new key goes between the two borrowed ones, so the second has to move to index 2. Doing
    // that inside the borrowed array would overwrite image[1] and run past its end.
    EXPECT_EQ(borrowed.AddKey(Keyframe<float>(0.5f, 9.0f)), 1);
    EXPECT_TRUE(borrowed.GetKeys().owns_data());
    EXPECT_EQ(image[1].value, 2.0f);
    EXPECT_EQ(borrowed.GetKey(2).value, 2.0f);
}
