/*
 * Checks the two axis-aligned box forms, min/max and centre/extent: how they start empty, grow,
 * combine, convert, contain points, go through transforms and describe themselves for
 * serialization. The tests share the constant kBox and otherwise build their own data, so they do
 * not depend on the order they run in. Matrix results are held against an independent answer,
 * found by moving the corners one by one and growing a min/max box around them. Exact equality is
 * used where the float arithmetic is exact, and a tolerance of 1e-5 where general matrices and
 * rotations bring in rounding.
 */
#include "Runtime/Geometry/AABB.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// The bounds of the eight corners of box taken through a point transform: the tight bounds that
// the abs-matrix extent must reproduce.
template <class Transform>
AABB BoundsOfTransformedCorners(const AABB& box, Transform transform)
{
    Vector3f corners[8];
    MinMaxAABB::FromAABB(box).GetCorners(corners);
    // Starts empty, so the first corner sets both ends. Starting from a zero box would pull the
    // origin into the bounds.
    MinMaxAABB bounds;
    for (const Vector3f& c : corners)
        bounds.Encapsulate(transform(c));
    return AABB::FromMinMaxAABB(bounds);
}

// Spans (0.5, -3.5, -1.5) to (1.5, -0.5, 2.5). The three extents differ, so mixed-up axes show,
// and the values are multiples of one half, which floats hold exactly.
const AABB kBox(Vector3f(1.0f, -2.0f, 0.5f), Vector3f(0.5f, 1.5f, 2.0f));
} // namespace

TEST(GeometryBox, EmptyBoxBecomesValidWithTheFirstPoint)
{
    MinMaxAABB box;
    EXPECT_FALSE(box.IsValid());
    // With the minimum at plus infinity and the maximum at minus infinity, the first finite point
    // replaces both ends without a special case.
    EXPECT_EQ(box.m_Min, Vector3f::infinityVec);
    EXPECT_EQ(box.m_Max, Vector3f::negativeInfinityVec);

    const Vector3f p(1.5f, -2.0f, 3.0f);
    box.Encapsulate(p);
    EXPECT_TRUE(box.IsValid());
    EXPECT_EQ(box.m_Min, p);
    EXPECT_EQ(box.m_Max, p);

    // Each axis grows by itself: x lowers the minimum, y raises the maximum, and z, equal to both
    // ends, changes nothing.
    box.Encapsulate(Vector3f(-1.0f, 4.0f, 3.0f));
    EXPECT_EQ(box.m_Min, Vector3f(-1.0f, -2.0f, 3.0f));
    EXPECT_EQ(box.m_Max, Vector3f(1.5f, 4.0f, 3.0f));

    // Only a wholly empty corner makes a box invalid: inverted or partly infinite ones count.
    EXPECT_TRUE(MinMaxAABB(Vector3f(1, 1, 1), Vector3f(0, 0, 0)).IsValid());
    EXPECT_TRUE(MinMaxAABB(Vector3f(kInfinity, kInfinity, 0), Vector3f(0, 0, 0)).IsValid());
    EXPECT_FALSE(MinMaxAABB(Vector3f::infinityVec, Vector3f(0, 0, 0)).IsValid());
    EXPECT_FALSE(MinMaxAABB(Vector3f(0, 0, 0), Vector3f::negativeInfinityVec).IsValid());
}

TEST(GeometryBox, CombineIgnoresEmptyOperands)
{
    const MinMaxAABB empty;
    const MinMaxAABB a(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    const MinMaxAABB b(Vector3f(-1, 1, 1), Vector3f(0.5f, 5, 2));
    struct Case { MinMaxAABB a, b; MinMaxAABB expected; const char* name; };
    // Against an empty operand's infinities, a per-axis min and max give back the other operand.
    // In the union, x runs from min(0, -1) = -1 to max(1, 0.5) = 1.
    const Case cases[] = {
        {empty, empty, empty, "both empty"},
        {a, empty, a, "b empty"},
        {empty, b, b, "a empty"},
        {a, b, MinMaxAABB(Vector3f(-1, 0, 0), Vector3f(1, 5, 3)), "union"},
    };
    for (const Case& c : cases)
    {
        MinMaxAABB combined = MinMaxAABB::Combine(c.a, c.b);
        EXPECT_EQ(combined, c.expected) << c.name;
        EXPECT_EQ(combined.IsValid(), c.expected.IsValid()) << c.name;
    }
}

TEST(GeometryBox, ConversionsAndGrowth)
{
    const MinMaxAABB minMax = MinMaxAABB::FromAABB(kBox);
    EXPECT_EQ(minMax.m_Min, Vector3f(0.5f, -3.5f, -1.5f));
    EXPECT_EQ(minMax.m_Max, Vector3f(1.5f, -0.5f, 2.5f));
    EXPECT_EQ(AABB::FromMinMaxAABB(minMax), kBox);

    // The box runs from -1 to 1 on each axis. The point's x stretches that to -1..3, so centre 1
    // and extent 2; its y lies inside and its z on a face, so those axes stay as they are.
    AABB grown(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    grown.Encapsulate(Vector3f(3, 0.5f, -1));
    EXPECT_EQ(grown, AABB(Vector3f(1, 0, 0), Vector3f(2, 1, 1)));

    MinMaxAABB around;
    around.EncapsulateAABB(kBox);
    EXPECT_EQ(around, minMax);

    Vector3f corners[8];
    minMax.GetCorners(corners);
    for (int i = 0; i < 8; ++i)
    {
        // The clip-cube order: x is max for 1, 2, 5, 6; y for 2, 3, 6, 7; z for 4 to 7.
        const bool maxX = i == 1 || i == 2 || i == 5 || i == 6;
        // The low two bits count 0 to 3 within each z face, and 2 and 3 are the corners at maximum
        // y.
        const bool maxY = (i & 3) >= 2;
        const bool maxZ = i >= 4;
        EXPECT_EQ(corners[i], Vector3f(maxX ? minMax.m_Max.x : minMax.m_Min.x, maxY ? minMax.m_Max.y : minMax.m_Min.y,
                                       maxZ ? minMax.m_Max.z : minMax.m_Min.z))
            << "corner " << i;
    }
}

TEST(GeometryBox, IsInsideIncludesTheFaces)
{
    const Vector3f min = kBox.CalculateMin();
    const Vector3f max = kBox.CalculateMax();
    struct Case { Vector3f p; bool inside; };
    // The very next float beyond a face must already be outside, so the containment test can have
    // no tolerance. One maximum face and one minimum face are probed this way.
    const Case cases[] = {
        {kBox.m_Center, true},
        {min, true},
        {max, true},
        {Vector3f(max.x, kBox.m_Center.y, kBox.m_Center.z), true},
        {Vector3f(std::nextafter(max.x, kInfinity), kBox.m_Center.y, kBox.m_Center.z), false},
        {Vector3f(kBox.m_Center.x, std::nextafter(min.y, -kInfinity), kBox.m_Center.z), false},
        {Vector3f(kBox.m_Center.x, kBox.m_Center.y, max.z + 1.0f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kBox.IsInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(GeometryBox, TransformsGiveTheBoundsOfTheTransformedCorners)
{
    Matrix4x4f trs;
    trs.SetTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0.3f, 0.7f, -1.1f)), Vector3f(2, 0.5f, 1));
    Matrix4x4f shear = Matrix4x4f::identity;
    // A negative entry shows why the extent needs absolute values: x becomes x - 0.75y, so the x
    // extent is 0.5 + 0.75 * 1.5 = 1.625, where the signed sum would give -0.625.
    shear.Get(0, 1) = -0.75f;
    shear.Get(2, 0) = 1.25f;
    shear.Get(1, 3) = -4.0f;
    for (const Matrix4x4f& m : {trs, shear})
    {
        AABB result;
        TransformAABB(kBox, m, result);
        const AABB expected = BoundsOfTransformedCorners(kBox, [&](const Vector3f& p) { return m.MultiplyPoint3(p); });
        ExpectNear(result.m_Center, expected.m_Center, 1e-5f, "centre");
        ExpectNear(result.m_Extent, expected.m_Extent, 1e-5f, "extent");

        // The 3x3 form is the same without the translation.
        const Matrix3x3f m3 = Matrix3x3f::FromMatrix4x4(m);
        TransformAABBByMatrix3x3(kBox, m3, result);
        ExpectNear(result.m_Center, expected.m_Center - m.GetPosition(), 1e-5f, "3x3 centre");
        ExpectNear(result.m_Extent, expected.m_Extent, 1e-5f, "3x3 extent");
    }

    // A quarter turn about z swaps the x and y extents exactly; the result may be the input.
    Matrix4x4f quarter;
    // The x axis goes to +y and the y axis to -x, so the centre (1, -2, 0.5) turns to (2, 1, 0.5)
    // and the translation moves it to x = 12.
    quarter.SetPositionAndBasis(Vector3f(10, 0, 0), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1));
    AABB inPlace = kBox;
    TransformAABB(inPlace, quarter, inPlace);
    EXPECT_EQ(inPlace, AABB(Vector3f(12, 1, 0.5f), Vector3f(1.5f, 0.5f, 2)));
}

TEST(GeometryBox, RotationPositionTransformAndItsInverse)
{
    const Quaternionf q = EulerToQuaternion(Vector3f(-0.4f, 1.2f, 0.25f));
    const Vector3f p(-3, 5, 0.5f);
    Matrix4x4f tr;
    tr.SetTR(p, q);

    AABB forward;
    TransformAABBByRotationPosition(kBox, q, p, forward);
    AABB viaMatrix;
    TransformAABB(kBox, tr, viaMatrix);
    ExpectNear(forward.m_Center, viaMatrix.m_Center, 1e-5f, "centre");
    ExpectNear(forward.m_Extent, viaMatrix.m_Extent, 1e-5f, "extent");

    // The inverse brings the centre back; the extent of a turned box only grows.
    AABB back;
    InverseTransformAABB(forward, q, p, back);
    ExpectNear(back.m_Center, kBox.m_Center, 1e-5f, "inverse centre");
    // The forward box already encloses the turned box loosely, and turning it back encloses that
    // looser box in turn. The small allowance is for rounding.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(back.m_Extent[i], kBox.m_Extent[i] - 1e-5f);

    // A point box lands where the inverse rigid transform takes its centre.
    const AABB point(Vector3f(4, -1, 2), Vector3f(0, 0, 0));
    InverseTransformAABB(point, q, p, back);
    Matrix4x4f inverse;
    inverse.SetTRInverse(p, q);
    ExpectNear(back.m_Center, inverse.MultiplyPoint3(point.m_Center), 1e-5f, "inverse point");
    // Exact, because each term of the extent is a product with zero.
    EXPECT_EQ(back.m_Extent, Vector3f::zero);
}

TEST(GeometryBox, SerializedAsCenterThenExtent)
{
    AABB box;
    TypeTree root;
    TypeTreeGenerator generator(root, 0, &box, sizeof(box));
    generator.Transfer(box, "m_AABB");
    EXPECT_EQ(root.m_Type, "AABB");
    EXPECT_EQ(root.m_ByteSize, 24);
    // An assertion that ends the test, because front() and back() on an empty list are undefined.
    ASSERT_EQ(root.m_Children.size(), 2u);
    const TypeTree& center = root.m_Children.front();
    const TypeTree& extent = root.m_Children.back();
    EXPECT_EQ(center.m_Name, "m_Center");
    EXPECT_EQ(center.m_Type, "Vector3f");
    EXPECT_EQ(center.m_ByteOffset, 0);
    EXPECT_EQ(extent.m_Name, "m_Extent");
    EXPECT_EQ(extent.m_Type, "Vector3f");
    // The extent begins after the centre's three 4-byte floats, and the two vectors together make
    // the 24 bytes above.
    EXPECT_EQ(extent.m_ByteOffset, 12);
}
