/*
 * Checks the curve records of an animation clip: building a vector or rotation curve out of
 * separate float curves, making neighbouring quaternion keys agree in sign, and storing the
 * records. The merge tests call SetComponent repeatedly on one record, so each step starts from
 * the keys the previous one left, and their order matters. The storage test compares field names
 * and types first, then writes a record, reads it back and writes it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClipCurves.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
// Flattens the direct children of a type tree to "name:type" strings, so that one comparison
// covers the names, types and order of the stored fields.
std::vector<std::string> ChildNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type);
    return names;
}
} // namespace

TEST(ClipCurves, SettingComponentsMergesKeys)
{
    Vector3Curve record;
    // Each key is written as time, value, in-slope, out-slope. The record is still empty, so x
    // supplies both key times and y and z start at 0.
    AnimationCurveFloat x = FloatKeys({{0.0f, 1.0f, 0.5f, 0.5f}, {1.0f, 3.0f, 2.0f, 2.0f}});
    x.SetPostWrapMode(2);
    record.SetComponent(x, 0);
    ASSERT_EQ(record.curve.GetKeyCount(), 2);
    EXPECT_EQ(record.curve.GetKey(1).value, Vector3f(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(record.curve.GetKey(0).outSlope, Vector3f(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(record.curve.m_PostInfinity, kCurveWrapRepeat);

    // y from keys at 0.5 and 1: a key at 0.5 lying on the x curve appears; before y's first key
    // y takes that key's value with flat slopes.
    const float xAtHalf = x.Evaluate(0.5f);
    // The merged times are 0, 0.5 and 1. The key at 1 exists on both sides and is shared, which
    // makes three keys and not four.
    AnimationCurveFloat y = FloatKeys({{0.5f, 4.0f, 1.0f, 1.0f}, {1.0f, 6.0f, 3.0f, 3.0f}});
    y.SetPostWrapMode(4);
    record.SetComponent(y, 1);
    ASSERT_EQ(record.curve.GetKeyCount(), 3);
    EXPECT_EQ(record.curve.m_PostInfinity, kCurveWrapRepeat) << "only x sets the wrap codes";
    const Keyframe<Vector3f>& first = record.curve.GetKey(0);
    const Keyframe<Vector3f>& middle = record.curve.GetKey(1);
    const Keyframe<Vector3f>& last = record.curve.GetKey(2);
    EXPECT_EQ(middle.time, 0.5f);
    EXPECT_FLOAT_EQ(middle.value.x, xAtHalf);
    EXPECT_EQ(middle.value.y, 4.0f);
    EXPECT_EQ(middle.outSlope.y, 1.0f);
    EXPECT_EQ(first.value.y, 4.0f);
    EXPECT_EQ(first.inSlope.y, 0.0f);
    EXPECT_EQ(last.value, Vector3f(3.0f, 6.0f, 0.0f));
    EXPECT_EQ(last.inSlope.y, 3.0f);

    // A source key within 2e-6 of an existing key adds none.
    AnimationCurveFloat z = FloatKeys({{0.000001f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}});
    // The source's first key at 0.000001 is matched to the existing key at 0, so its value 1 lands
    // there and the count stays at 3.
    record.SetComponent(z, 2);
    EXPECT_EQ(record.curve.GetKeyCount(), 3);
    EXPECT_EQ(record.curve.GetKey(0).value.z, 1.0f);

    // An empty source writes zeros into the component.
    AnimationCurveFloat empty;
    record.SetComponent(empty, 1);
    EXPECT_EQ(record.curve.GetKey(1).value.y, 0.0f);
    EXPECT_EQ(record.curve.GetKey(1).value.x, middle.value.x);
}

TEST(ClipCurves, SettingComponentsOfARotationWithOneKey)
{
    QuaternionCurve record;
    AnimationCurveFloat w = FloatKeys({{0.0f, 1.0f}});
    record.SetComponent(w, 3);
    ASSERT_EQ(record.curve.GetKeyCount(), 1);
    EXPECT_EQ(record.curve.GetKey(0).value, Quaternionf(0, 0, 0, 1));

    // A one-key target copies its key to each source time first.
    AnimationCurveFloat x = FloatKeys({{0.0f, 0.5f}, {2.0f, -0.5f}});
    // The target's key at 0 is repeated at 2 before x is written. That is why w is still 1 at the
    // second key, and also halfway between them, instead of falling to 0.
    record.SetComponent(x, 0);
    ASSERT_EQ(record.curve.GetKeyCount(), 2);
    EXPECT_EQ(record.curve.GetKey(1).value, Quaternionf(-0.5f, 0, 0, 1));
    EXPECT_EQ(record.curve.EvaluateClamp(1.0f).w, 1.0f);
}

TEST(ClipCurves, QuaternionContinuity)
{
    AnimationCurveQuat curve;
    curve.AddKey(Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    curve.AddKey(Keyframe<Quaternionf>(1.0f, Quaternionf(0, 0, 0, -1)));
    // A quaternion and its negation are the same rotation, but interpolating between opposite
    // signs passes through zero. The fix is to negate a key whose dot product with its reference
    // key is negative; here that product is -1.
    EnsureQuaternionContinuity(curve);
    // The first key is compared with the last one.
    EXPECT_EQ(curve.GetKey(0).value, Quaternionf(0, 0, 0, -1));
    EXPECT_EQ(curve.GetKey(1).value, Quaternionf(0, 0, 0, -1));

    // Each later key follows its (possibly flipped) predecessor; every slope is recomputed.
    const float s = std::sqrt(0.5f);
    AnimationCurveQuat turn;
    // The slopes of 9 are deliberately absurd: they must be gone after the call, which shows that
    // existing slopes are replaced and not adjusted.
    turn.AddKey(Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1), Quaternionf(9, 9, 9, 9), Quaternionf(9, 9, 9, 9)));
    turn.AddKey(Keyframe<Quaternionf>(1.0f, Quaternionf(0, -s, 0, -s)));
    turn.AddKey(Keyframe<Quaternionf>(2.0f, Quaternionf(0, 1, 0, 0)));
    EnsureQuaternionContinuity(turn);
    // The dot product with the last key is 0, which is not negative, so the first key keeps its
    // sign.
    EXPECT_EQ(turn.GetKey(0).value, Quaternionf(0, 0, 0, 1));
    // The product with the first key is -s, so this key is negated. The third key is then compared
    // with the negated one, gives +s and stays as it is.
    EXPECT_EQ(turn.GetKey(1).value, Quaternionf(0, s, 0, s));
    EXPECT_EQ(turn.GetKey(2).value, Quaternionf(0, 1, 0, 0));
    // At the ends the slope is the difference to the single neighbour: (s - 0) / 1 for y and (s -
    // 1) / 1 for w. The middle key averages s and 1 - s, which is 0.5.
    EXPECT_FLOAT_EQ(turn.GetKey(0).outSlope.y, s);
    EXPECT_FLOAT_EQ(turn.GetKey(0).inSlope.w, s - 1.0f);
    EXPECT_FLOAT_EQ(turn.GetKey(1).outSlope.y, 0.5f);
    // Halfway between the first two keys the interpolated rotation is near a 45° turn.
    Quaternionf half = QuaternionNormalize(turn.EvaluateClamp(0.5f));
    // The second key is a 90° turn about y, so halfway is 45°, whose y component is the sine of
    // half that angle, pi / 8. The tolerance allows for curve interpolation not being an exact
    // spherical one.
    EXPECT_NEAR(half.y, std::sin(3.1415927f / 8.0f), 0.02f);
}

TEST(ClipCurves, SerializedRecords)
{
    QuaternionCurve rotation;
    EXPECT_EQ(ChildNames(GenerateFixtureTypeTree(rotation, "QuaternionCurve")),
              (std::vector<std::string>{"curve:AnimationCurve", "path:string"}));
    Vector3Curve position;
    EXPECT_EQ(ChildNames(GenerateFixtureTypeTree(position, "Vector3Curve")),
              (std::vector<std::string>{"curve:AnimationCurve", "path:string"}));
    FloatCurve property;
    TypeTree floatTree = GenerateFixtureTypeTree(property, "FloatCurve");
    EXPECT_EQ(ChildNames(floatTree), (std::vector<std::string>{"curve:AnimationCurve", "attribute:string", "path:string",
                                                               "classID:int", "script:PPtr<MonoScript>"}));

    property.path = "Arm/Hand";
    property.attribute = "material._Color.r";
    property.classID = 23;
    property.curve = FloatKeys({{0.0f, 1.0f}, {2.0f, 0.0f}});
    // Set to a nonzero value before writing, so that the 0 found after reading shows the field was
    // left out of the record.
    property.hash = 77;
    std::vector<uint8_t> bytes = WriteFixtureBytes(property);
    // The attribute has 17 characters, so the size stays a multiple of 4 because strings are
    // padded.
    EXPECT_EQ(bytes.size() % 4, 0u);
    FloatCurve read;
    ReadFixtureBytesChecked(read, "FloatCurve", floatTree, bytes);
    EXPECT_EQ(read.path, "Arm/Hand");
    EXPECT_EQ(read.attribute, "material._Color.r");
    EXPECT_EQ(read.classID, 23);
    EXPECT_EQ(read.hash, 0u) << "the binding hash is not stored";
    EXPECT_EQ(read.curve.GetKeyCount(), 2);
    EXPECT_EQ(WriteFixtureBytes(read), bytes);
}
