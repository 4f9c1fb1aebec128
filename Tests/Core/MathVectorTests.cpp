// Vector operations: products, normalisation, orthonormalisation, moving, turning and
// spherical interpolation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
void ExpectOrthonormal(const Vector3f& a, const Vector3f& b)
{
    EXPECT_NEAR(Magnitude(a), 1.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(b), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(a, b), 0.0f, 1e-6f);
}

float AngleBetween(const Vector3f& a, const Vector3f& b)
{
    return std::acos(ClampFloat(Dot(a, b) / (Magnitude(a) * Magnitude(b)), -1.0f, 1.0f));
}
}

TEST(MathVector, ProductsAndComponentWiseOperations)
{
    EXPECT_EQ(Cross(Vector3f::xAxis, Vector3f::yAxis), Vector3f::zAxis);
    EXPECT_EQ(Cross(Vector3f::yAxis, Vector3f::zAxis), Vector3f::xAxis);
    EXPECT_EQ(Cross(Vector3f::zAxis, Vector3f::xAxis), Vector3f::yAxis);
    EXPECT_EQ(Cross(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), Vector3f(-3, 6, -3));
    EXPECT_EQ(Dot(Vector3f(1, 2, 3), Vector3f(4, -5, 6)), 12.0f);
    EXPECT_EQ(Magnitude(Vector3f(2, 3, 6)), 7.0f);
    EXPECT_EQ(Scale(Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 2)), Vector3f(-1, 1, 6));
    EXPECT_EQ(Abs(Vector3f(-1, 0, 2)), Vector3f(1, 0, 2));
    EXPECT_EQ(Vector3Min(Vector3f(1, 5, -2), Vector3f(3, 4, -2)), Vector3f(1, 4, -2));
    EXPECT_EQ(Vector3Max(Vector3f(1, 5, -2), Vector3f(3, 4, -2)), Vector3f(3, 5, -2));

    // Ties and unordered pairs keep the first operand's component.
    Vector3f negativeZero(-0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN());
    Vector3f minimum = Vector3Min(negativeZero, Vector3f(0.0f, 0.0f, 1.0f));
    Vector3f maximum = Vector3Max(negativeZero, Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(std::signbit(minimum.x) && std::signbit(maximum.y));
    EXPECT_TRUE(std::isnan(minimum.z) && std::isnan(maximum.z));

    // Lerp hits both ends exactly and extrapolates outside [0, 1].
    Vector3f a(1, -2, 0.1f), b(3, 2, 0.7f);
    EXPECT_EQ(Lerp(a, b, 0.0f), a);
    EXPECT_EQ(Lerp(a, b, 1.0f), b);
    EXPECT_EQ(Lerp(a, b, 0.5f), Vector3f(2, 0, 0.4f));
    EXPECT_EQ(Lerp(a, b, -1.0f), Vector3f(-1, -6, 2 * 0.1f - 0.7f));

    EXPECT_TRUE(std::isinf(Vector3f::infinityVec.y) && Vector3f::infinityVec.y > 0);
    EXPECT_TRUE(std::isinf(Vector3f::negativeInfinityVec.z) && Vector3f::negativeInfinityVec.z < 0);
    EXPECT_EQ(Lerp(Vector2f(0, 2), Vector2f(4, 4), 0.25f), Vector2f(1, 2.5f));
}

TEST(MathVector, NormalizeVariants)
{
    Vector3f zero;
    EXPECT_TRUE(std::isnan(Normalize(zero).x)); // unguarded
    EXPECT_EQ(NormalizeSafe(zero), Vector3f::zero);
    // 1e-30 squared underflows to exactly 0; 1e-20 squared is a denormal and still normalises.
    EXPECT_EQ(NormalizeSafe(Vector3f(1e-30f, 0, 0)), Vector3f::zero);
    ExpectNear(NormalizeSafe(Vector3f(1e-20f, 0, 0)), Vector3f::xAxis);
    ExpectNear(NormalizeSafe(Vector3f(0, 3, 4)), Vector3f(0, 0.6f, 0.8f), 1e-7f);

    Vector3f fallback(0, 1, 0);
    EXPECT_EQ(NormalizeSafeOrDefault(Vector3f(0.000001f, 0, 0), fallback), fallback);
    EXPECT_EQ(NormalizeSafeOrDefault(Vector3f(0.000001f, 0, 0)), Vector3f::zero);
    EXPECT_EQ(NormalizeSafeOrDefault(Vector3f(0.0001f, 0, 0), fallback), Vector3f::xAxis);
}

TEST(MathVector, OrthoNormalVectorIsPerpendicular)
{
    const Vector3f normals[] = {Vector3f::xAxis, Vector3f::yAxis, Vector3f::zAxis, -Vector3f::zAxis,
                                Normalize(Vector3f(1, 2, 3)), Normalize(Vector3f(3, -2, 1)),
                                Normalize(Vector3f(0, 1, 1)), Normalize(Vector3f(1, 1, 0))};
    for (const Vector3f& n : normals)
        ExpectOrthonormal(n, OrthoNormalVector(n));
}

TEST(MathVector, OrthoNormalize)
{
    Vector3f a(0, 0, 5), b(1, 0, 3);
    OrthoNormalize2(a, b);
    ExpectNear(a, Vector3f::zAxis);
    ExpectNear(b, Vector3f::xAxis);

    // A vanishing first vector becomes +X; a second parallel to it becomes a perpendicular.
    a = Vector3f(0, 0, 0.000001f);
    b = Vector3f(4, 0, 0);
    OrthoNormalize2(a, b);
    EXPECT_EQ(a, Vector3f::xAxis);
    EXPECT_EQ(b, OrthoNormalVector(Vector3f::xAxis));

    a = Vector3f(1, 1, 0);
    b = Vector3f(0, 2, 0);
    Vector3f c(3, 1, 1);
    OrthoNormalize3(a, b, c);
    ExpectOrthonormal(a, b);
    ExpectOrthonormal(b, c);
    ExpectOrthonormal(a, c);
    ExpectNear(c, Vector3f::zAxis);

    // A third vector in the plane of the first two becomes their cross product.
    a = Vector3f(2, 0, 0);
    b = Vector3f(0, 3, 0);
    c = Vector3f(1, 1, 0);
    OrthoNormalize3(a, b, c);
    EXPECT_EQ(c, Cross(a, b));
}

TEST(MathVector, MoveTowards)
{
    Vector3f from(1, 1, 1), to(1, 1, 11);
    EXPECT_EQ(MoveTowards(from, to, 10.0f), to); // within reach lands exactly
    EXPECT_EQ(MoveTowards(from, to, 20.0f), to);
    EXPECT_EQ(MoveTowards(from, to, 4.0f), Vector3f(1, 1, 5));
    EXPECT_EQ(MoveTowards(from, to, -2.0f), Vector3f(1, 1, -1)); // a negative reach moves away

    struct Case { float a, b, maxDelta, expected; };
    const Case cases[] = {{0, 10, 3, 3}, {0, -10, 3, -3}, {0, 2, 3, 2}, {5, 5, 1, 5}, {0, -1, 3, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(MoveTowardsFloat(c.a, c.b, c.maxDelta), c.expected) << c.a << " -> " << c.b;
}

TEST(MathVector, RotateTowards)
{
    // A quarter turn limited to 30 degrees, length moving from 2 toward 4 by at most 1.
    Vector3f r = RotateTowards(Vector3f(2, 0, 0), Vector3f(0, 4, 0), Deg2Rad(30.0f), 1.0f);
    EXPECT_NEAR(Magnitude(r), 3.0f, 1e-5f);
    EXPECT_NEAR(AngleBetween(r, Vector3f::xAxis), Deg2Rad(30.0f), 1e-5f);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);
    EXPECT_GT(r.y, 0.0f);

    // Enough angle: lands on the target direction.
    ExpectNear(RotateTowards(Vector3f(2, 0, 0), Vector3f(0, 4, 0), 2.0f, 10.0f), Vector3f(0, 4, 0));
    // Opposite directions still turn by maxAngle about some perpendicular.
    r = RotateTowards(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Deg2Rad(90.0f), 0.0f);
    EXPECT_NEAR(Dot(r, Vector3f::xAxis), 0.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(r), 1.0f, 1e-6f);
    // Same direction or a zero vector: a straight move.
    EXPECT_EQ(RotateTowards(Vector3f(1, 0, 0), Vector3f(5, 0, 0), 1.0f, 2.0f), Vector3f(3, 0, 0));
    EXPECT_EQ(RotateTowards(Vector3f::zero, Vector3f(0, 5, 0), 1.0f, 2.0f), Vector3f(0, 2, 0));
}

TEST(MathVector, Slerp)
{
    Vector3f a(1, 0, 0), b(0, 2, 0);
    Vector3f half = Slerp(a, b, 0.5f);
    EXPECT_NEAR(Magnitude(half), 1.5f, 1e-6f);
    EXPECT_NEAR(AngleBetween(half, a), Deg2Rad(45.0f), 1e-6f);
    ExpectNear(Slerp(a, b, 0.0f), a);
    ExpectNear(Slerp(a, b, 1.0f), b);
    ExpectNear(Slerp(a, b, 2.0f), Vector3f(-3, 0, 0)); // t is not clamped

    // Opposite vectors: a half turn spread over t about some perpendicular axis.
    Vector3f quarter = Slerp(Vector3f(2, 0, 0), Vector3f(-2, 0, 0), 0.5f);
    EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(quarter), 2.0f, 1e-6f);

    // Parallel or zero vectors interpolate linearly.
    EXPECT_EQ(Slerp(Vector3f(1, 0, 0), Vector3f(3, 0, 0), 0.5f), Vector3f(2, 0, 0));
    EXPECT_EQ(Slerp(Vector3f::zero, Vector3f(0, 4, 0), 0.25f), Vector3f(0, 1, 0));
}
