// Quaternion products, interpolation, Euler angles and the conversions to and from matrices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// Turns an axis and an angle in radians into a unit quaternion. The half angle is used because the
// quaternion acts twice on a vector, so a quarter turn about Y gives (0, 0.7071, 0, 0.7071). The
// axis may have any length but zero: Normalize has no guard and would put NaN into x, y and z.
Quaternionf AxisAngle(const Vector3f& axis, float angle)
{
    Vector3f n = Normalize(axis);
    float s = std::sin(angle * 0.5f);
    return Quaternionf(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
}

// The four draws are function arguments, whose evaluation order C++ leaves open. A fixed seed
// therefore fixes the numbers drawn but not which component gets which, so a test using this must
// hold for any unit quaternion.
Quaternionf RandomUnitQuaternion(std::mt19937& random)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    return QuaternionNormalize(Quaternionf(u(random), u(random), u(random), u(random)));
}
}

TEST(MathQuaternion, HamiltonProduct)
{
    // Components are given as x, y, z, w, so the identity has its 1 in the last place.
    const Quaternionf i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0), one(0, 0, 0, 1);
    struct Case { Quaternionf a, b, product; };
    // The last row by hand: w = 4*8 - (1*5 + 2*6 + 3*7) = -6 and x = 4*5 + 1*8 + 2*7 - 3*6 = 24.
    // Small whole numbers are exact in float, so the products can be compared with EXPECT_EQ.
    const Case cases[] = {
        {i, j, k}, {j, k, i}, {k, i, j}, {j, i, -k}, {i, i, -one}, {one, k, k},
        {Quaternionf(1, 2, 3, 4), Quaternionf(5, 6, 7, 8), Quaternionf(24, 48, 48, -6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuaternionMultiply(c.a, c.b), c.product);

    // a times b rotates by b first.
    std::mt19937 random(7);
    for (int n = 0; n < 20; n++)
    {
        Quaternionf a = RandomUnitQuaternion(random), b = RandomUnitQuaternion(random);
        Vector3f v(0.3f, -1.2f, 2.0f);
        ExpectNear(RotateVector(QuaternionMultiply(a, b), v), RotateVector(a, RotateVector(b, v)));
        // Works on a copy because a is needed again below. An in-place product that overwrote x
        // before using it for y, z and w would differ from the other form here.
        Quaternionf inPlace = a;
        inPlace.MultiplyInPlace(b);
        EXPECT_EQ(inPlace, QuaternionMultiply(a, b));
    }
}

TEST(MathQuaternion, NormalizeAndRotate)
{
    EXPECT_EQ(QuaternionNormalizeSafe(Quaternionf(0, 0, 0, 0)), Quaternionf::identity);
    // A length of 0.000001 is not zero but is below what the safe variant divides by, so it also
    // gives the identity.
    EXPECT_EQ(QuaternionNormalizeSafe(Quaternionf(0, 0, 0.000001f, 0)), Quaternionf::identity);
    EXPECT_EQ(QuaternionNormalizeSafe(Quaternionf(0, 0, 3, 4)), Quaternionf(0, 0, 0.6f, 0.8f));
    // The plain variant divides by the zero length, which gives NaN instead of a fallback.
    EXPECT_TRUE(std::isnan(QuaternionNormalize(Quaternionf(0, 0, 0, 0)).w));
    EXPECT_EQ(Quaternionf(), Quaternionf::identity);

    // These two turns pin the sign of a positive angle: about Y it takes +X to -Z, about Z it
    // takes +X to +Y.
    ExpectNear(RotateVector(AxisAngle(Vector3f::yAxis, kHalfPI), Vector3f::xAxis), -Vector3f::zAxis);
    ExpectNear(RotateVector(AxisAngle(Vector3f::zAxis, kHalfPI), Vector3f::xAxis), Vector3f::yAxis);

    // The quaternion and its matrix rotate identically, to the bit.
    std::mt19937 random(11);
    for (int n = 0; n < 100; n++)
    {
        Quaternionf q = RandomUnitQuaternion(random);
        Vector3f v(1.5f, -0.25f, 3.0f);
        Matrix3x3f m3;
        Matrix4x4f m4;
        QuaternionToMatrix3x3(q, m3);
        QuaternionToMatrix4x4(q, m4);
        Vector3f r = RotateVector(q, v);
        EXPECT_EQ(m3.MultiplyVector3(v), r);
        EXPECT_EQ(m4.MultiplyVector3(v), r);
        // Get takes row, then column. A pure rotation must leave the translation at zero and the
        // bottom row at 0, 0, 0, 1.
        EXPECT_EQ(m4.GetPosition(), Vector3f::zero);
        EXPECT_TRUE(m4.Get(3, 0) == 0 && m4.Get(3, 1) == 0 && m4.Get(3, 2) == 0 && m4.Get(3, 3) == 1);
    }
}

TEST(MathQuaternion, LerpAndSlerp)
{
    Quaternionf q = AxisAngle(Vector3f(1, 2, 3), 0.8f);
    // Slerp toward -q: the second operand is negated, the dot is 1, the lerp returns q.
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        // Components are compared one by one because ExpectSameRotation would also accept -q. Even
        // at t = 1 the result is q, not the second operand as passed.
        Quaternionf r = Slerp(q, -q, t);
        EXPECT_NEAR(r.x, q.x, 1e-6f);
        EXPECT_NEAR(r.y, q.y, 1e-6f);
        EXPECT_NEAR(r.z, q.z, 1e-6f);
        EXPECT_NEAR(r.w, q.w, 1e-6f);
    }

    // Both paths (far apart: true slerp; within dot 0.95: normalised lerp) turn at constant
    // speed closely enough.
    struct Case { float totalAngle, t; };
    // The dot of the two ends is the cosine of half the total angle: 2.0 gives 0.54 and 3.0 gives
    // 0.07, both true slerps, while 0.2 gives 0.995 and takes the lerp.
    const Case cases[] = {{2.0f, 0.5f}, {2.0f, 0.25f}, {2.0f, 1.0f}, {0.2f, 0.5f}, {0.2f, 0.0f}, {3.0f, 0.75f}};
    for (const Case& c : cases)
    {
        Quaternionf a = AxisAngle(Vector3f::yAxis, 0.0f), b = AxisAngle(Vector3f::yAxis, c.totalAngle);
        ExpectSameRotation(Slerp(a, b, c.t), AxisAngle(Vector3f::yAxis, c.totalAngle * c.t));
        // Along the shorter arc also when b is given as -b.
        ExpectSameRotation(Slerp(a, -b, c.t), AxisAngle(Vector3f::yAxis, c.totalAngle * c.t));
    }

    Quaternionf a = AxisAngle(Vector3f::xAxis, 0.0f), b = AxisAngle(Vector3f::xAxis, 1.0f);
    // The dot with -b is -cos(0.5), so the lerp has to flip an operand to take the short way. At t
    // = 0.5 a normalised lerp halves the angle exactly; other values of t would only come close to
    // a constant speed.
    Quaternionf mid = QuaternionLerp(a, -b, 0.5f);
    EXPECT_NEAR(Magnitude(mid), 1.0f, 1e-6f);
    ExpectSameRotation(mid, AxisAngle(Vector3f::xAxis, 0.5f));
}

TEST(MathQuaternion, EulerOrderIsZThenXThenY)
{
    const Vector3f eulers[] = {Vector3f(0.3f, 0.5f, 0.7f), Vector3f(-1.2f, 2.5f, 0.1f), Vector3f(1.0f, 0, 0),
                               Vector3f(0, 0, -2.0f)};
    for (const Vector3f& e : eulers)
    {
        Quaternionf q = EulerToQuaternion(e);
        Matrix3x3f rx, ry, rz;
        rx.SetAxisAngle(Vector3f::xAxis, e.x);
        ry.SetAxisAngle(Vector3f::yAxis, e.y);
        rz.SetAxisAngle(Vector3f::zAxis, e.z);
        Vector3f v(0.5f, -1.0f, 2.0f);
        // The innermost product acts first, so the nesting reads Z, then X, then Y. Triples with
        // three non-zero angles are what expose a wrong order; the single-axis ones expose a wrong
        // sign.
        ExpectNear(RotateVector(q, v), ry.MultiplyVector3(rx.MultiplyVector3(rz.MultiplyVector3(v))));
    }
}

TEST(MathQuaternion, QuaternionToEulerRoundTripAndWrap)
{
    struct Case { Vector3f in, out; };
    // Each X angle lies within a quarter turn of zero. Beyond that the same rotation comes back as
    // a different triple, and the round trip would not return its input.
    const Case cases[] = {
        {Vector3f(0.3f, 0.5f, 0.7f), Vector3f(0.3f, 0.5f, 0.7f)},
        {Vector3f(-0.5f, -1.0f, -0.2f), Vector3f(kTwoPI - 0.5f, kTwoPI - 1.0f, kTwoPI - 0.2f)},
        {Vector3f(0.2f, 4.0f, 6.0f), Vector3f(0.2f, 4.0f, 6.0f)},
    };
    for (const Case& c : cases)
        ExpectNear(QuaternionToEuler(EulerToQuaternion(c.in)), c.out, 2e-5f);

    struct WrapCase { float in, out; };
    // Expected values repeat the single float addition or subtraction, so exact comparison works.
    // 6.2830853 lies 0.0001 below two pi and stays; -7 becomes about -0.717, still negative,
    // because only one turn is added.
    const WrapCase wraps[] = {
        {-0.00005f, -0.00005f}, // inside the margin: stays negative
        {-0.001f, -0.001f + kTwoPI},
        {6.2830853f, 6.2830853f},
        {6.3f, 6.3f - kTwoPI},
        {-7.0f, -7.0f + kTwoPI}, // one correction at most
        {1.0f, 1.0f},
    };
    for (const WrapCase& w : wraps)
        EXPECT_EQ(WrapEulerAngles(Vector3f(w.in, 0, 0)).x, w.out) << w.in;
}

TEST(MathQuaternion, MatrixToEulerAtThePoles)
{
    // +90 degrees about X, combined with a turn about Y: m12 = -1.
    Matrix3x3f m;
    QuaternionToMatrix3x3(EulerToQuaternion(Vector3f(kHalfPI, 0.5f, 0)), m);
    // Rounding in the conversion can leave this entry slightly off -1, so it is set exactly to
    // make sure the pole case is reached.
    m.Get(1, 2) = -1.0f;
    Vector3f euler;
    EXPECT_FALSE(MatrixToEuler(m, euler));
    EXPECT_EQ(euler.x, kHalfPI);
    // At this pole Y and Z turn about the same line, so only their difference is known. Z is set
    // to 0 and Y takes it all: m01 = sin(0.5) and m00 = cos(0.5) give back 0.5.
    EXPECT_EQ(euler.y, std::atan2(m.Get(0, 1), m.Get(0, 0)));
    EXPECT_NEAR(euler.y, 0.5f, 1e-5f);
    EXPECT_EQ(euler.z, 0.0f);

    // -90 degrees about X wraps into [0, 2 pi).
    QuaternionToMatrix3x3(AxisAngle(Vector3f::xAxis, -kHalfPI), m);
    EXPECT_FALSE(MatrixToEuler(m, euler));
    EXPECT_EQ(euler.x, -kHalfPI + kTwoPI);

    QuaternionToMatrix3x3(EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), m);
    EXPECT_TRUE(MatrixToEuler(m, euler));
}

TEST(MathQuaternion, MatrixToQuaternionEveryBranch)
{
    // Small turns take the trace branch; half turns about each axis pick each diagonal pivot.
    const Quaternionf rotations[] = {
        AxisAngle(Vector3f(1, 2, 3), 0.4f),  AxisAngle(Vector3f::xAxis, kPI), AxisAngle(Vector3f::yAxis, kPI),
        AxisAngle(Vector3f::zAxis, kPI),     AxisAngle(Vector3f(1, 0.1f, 0), 3.0f),
        AxisAngle(Vector3f(0.1f, 1, 0), 3.0f), AxisAngle(Vector3f(0, 0.1f, 1), 3.0f),
        AxisAngle(Vector3f(1, -1, 1), 2.5f),
    };
    // The trace is 1 + 2 cos(angle): 2.84 for the turn of 0.4, but -1 for a half turn and -0.6 for
    // 2.5. The axis (1, -1, 1) makes the three diagonal entries nearly equal, so the pivot choice
    // is close to a tie.
    for (const Quaternionf& q : rotations)
    {
        Matrix3x3f m;
        QuaternionToMatrix3x3(q, m);
        ExpectSameRotation(MatrixToQuaternion(m), q);
        Matrix4x4f m4;
        // The translation must not leak into the result, and unit scale keeps the upper 3x3 a pure
        // rotation.
        m4.SetTRS(Vector3f(1, 2, 3), q, Vector3f::one);
        ExpectSameRotation(Matrix4x4fToQuaternion(m4), q);
    }
}

TEST(MathQuaternion, LookRotation)
{
    // Its length is about 0.55, so no successful call could produce it; finding it unchanged shows
    // that a failed call leaves the output alone.
    const Quaternionf sentinel(0.1f, 0.2f, 0.3f, 0.4f);
    Quaternionf out = sentinel;
    EXPECT_FALSE(LookRotation(Vector3f(0, 2, 0), Vector3f::yAxis, out)); // parallel to up
    EXPECT_EQ(out, sentinel);
    EXPECT_FALSE(LookRotation(Vector3f(0, 0, 0.000001f), Vector3f::yAxis, out)); // no direction
    EXPECT_EQ(out, sentinel);

    const Vector3f forwards[] = {Vector3f(0, 0, 1), Vector3f(0, 0, -3), Vector3f(1, 2, 3), Vector3f(-5, 0.1f, 0)};
    for (const Vector3f& forward : forwards)
    {
        ASSERT_TRUE(LookRotation(forward, Vector3f::yAxis, out));
        ExpectNear(RotateVector(out, Vector3f::zAxis), Normalize(forward));
        Vector3f up = RotateVector(out, Vector3f::yAxis);
        EXPECT_GT(up.y, 0.0f);                              // up stays on the side of the given up
        EXPECT_NEAR(RotateVector(out, Vector3f::xAxis).y, 0.0f, 1e-6f); // right stays horizontal
    }
}

TEST(MathQuaternion, FromToRotation)
{
    struct Case { Vector3f from, to; };
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0)},  {Vector3f(1, 2, 3), Vector3f(-2, 0.5f, 1)},
        {Vector3f(0, 0, 2), Vector3f(0, 0, 5)},  // same direction
        {Vector3f(1, 0, 0), Vector3f(-1, 0, 0)}, // opposite, along x: the second perpendicular is used
        {Vector3f(0, 0, 1), Vector3f(0, 0, -1)}, // opposite, along z
        {Vector3f(1, 2, 3), Vector3f(-1, -2, -3)},
    };
    for (const Case& c : cases)
    {
        // The quaternion version is given the raw vectors and must cope with their lengths, while
        // the matrix version gets unit vectors.
        Vector3f from = Normalize(c.from), to = Normalize(c.to);
        ExpectNear(RotateVector(FromToRotation(c.from, c.to), from), to);
        Matrix3x3f m;
        m.SetFromToRotation(from, to);
        ExpectNear(m.MultiplyVector3(from), to);
        // Mapping one vector correctly does not make a rotation; the images of X and Y must also
        // stay perpendicular, in the opposite-direction cases too.
        EXPECT_NEAR(Dot(m.MultiplyVector3(Vector3f::xAxis), m.MultiplyVector3(Vector3f::yAxis)), 0.0f, 1e-6f);
    }
    // Without a usable direction on either side there is no turn to find, so the identity is
    // returned.
    EXPECT_EQ(FromToRotation(Vector3f(0.000001f, 0, 0), Vector3f::yAxis), Quaternionf::identity);
    EXPECT_EQ(FromToRotation(Vector3f::yAxis, Vector3f::zero), Quaternionf::identity);
}
