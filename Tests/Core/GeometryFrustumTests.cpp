#include "Runtime/Geometry/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Math/Matrix4x4.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// The corners of a box-shaped slice: near face at z = zNear with half sizes (nx, ny), far face
// at zFar with (fx, fy), in the clip-cube corner order.
void SliceCorners(float zNear, float nx, float ny, float zFar, float fx, float fy, Vector3f out[8])
{
    for (int i = 0; i < 8; ++i)
    {
        const float sx = (i == 1 || i == 2 || i == 5 || i == 6) ? 1.0f : -1.0f;
        const float sy = (i & 3) >= 2 ? 1.0f : -1.0f;
        out[i] = i < 4 ? Vector3f(sx * nx, sy * ny, zNear) : Vector3f(sx * fx, sy * fy, zFar);
    }
}
} // namespace

TEST(GeometryFrustum, CornersOfAnInverseProjection)
{
    Matrix4x4f projection;
    projection.SetPerspective(90, 2, 1, 10);
    Matrix4x4f clipToView;
    ASSERT_TRUE(Matrix4x4f::Invert(projection, clipToView));

    Vector3f corners[8];
    EXPECT_TRUE(GetFrustumCorners(clipToView, corners));
    Vector3f expected[8];
    SliceCorners(-1, 2, 1, -10, 20, 10, expected);
    for (int i = 0; i < 8; ++i)
        ExpectNear(corners[i], expected[i], 1e-4f, "corner " + std::to_string(i));

    // The result is the last corner's: w = -x + 2y + 4z - 5 is 0 only at corner 7.
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(3, 0) = 1;
    m.Get(3, 1) = 2;
    m.Get(3, 2) = 4;
    m.Get(3, 3) = -5;
    EXPECT_FALSE(GetFrustumCorners(m, corners));
    EXPECT_EQ(corners[7], Vector3f::zero);
    EXPECT_EQ(corners[6], Vector3f(0.5f, 0.5f, 0.5f));
    // With only corner 0 on the camera plane the result is true.
    m.Get(3, 1) = -2;
    m.Get(3, 2) = -4;
    m.Get(3, 3) = -5;
    EXPECT_TRUE(GetFrustumCorners(m, corners));
    EXPECT_EQ(corners[0], Vector3f::zero);
}

TEST(GeometryFrustum, SliceInterpolatesAlongTheEdges)
{
    Vector3f corners[8];
    SliceCorners(-1, 2, 1, -10, 20, 10, corners);

    Vector3f slice[8];
    GetFrustumSlice(corners, 0, 1, slice);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(slice[i], corners[i]) << i;

    // In place, a quarter to a half of the depth.
    Vector3f inPlace[8];
    std::copy(corners, corners + 8, inPlace);
    GetFrustumSlice(inPlace, 0.25f, 0.5f, inPlace);
    Vector3f expected[8];
    SliceCorners(-3.25f, 6.5f, 3.25f, -5.5f, 11, 5.5f, expected);
    for (int i = 0; i < 8; ++i)
        ExpectNear(inPlace[i], expected[i], 1e-5f, "corner " + std::to_string(i));
}

TEST(GeometryFrustum, SliceBoundingSphereCases)
{
    struct Case { float zNear, nx, ny, zFar, fx, fy; Vector3f center; float radius; const char* name; };
    const Case cases[] = {
        {-1, 2, 1, -10, 20, 10, Vector3f(0, 0, -10), std::sqrt(500.0f), "far diagonal holds all"},
        {-1, 0.1f, 0.05f, -100, 10, 5, Vector3f(0, 0, -51.13125f), 50.131375f, "long slice: circumsphere"},
        {-1, 1, 1, 1, 1, 1, Vector3f(0, 0, 0), std::sqrt(3.0f), "cube: circumsphere"},
    };
    for (const Case& c : cases)
    {
        Vector3f corners[8];
        SliceCorners(c.zNear, c.nx, c.ny, c.zFar, c.fx, c.fy, corners);
        Vector3f center;
        float radius = 0;
        FrustumSliceBoundingSphere(corners, center, radius);
        ExpectNear(center, c.center, 1e-4f, c.name);
        EXPECT_NEAR(radius, c.radius, 1e-4f) << c.name;
        for (const Vector3f& corner : corners)
            EXPECT_LE(Magnitude(corner - center), radius * 1.00001f) << c.name;
    }

    // The second candidate is the sphere over the near edge of corners 0 and 3; it is taken when
    // it holds corners 5 and 7, which only a far face much smaller than the near one allows.
    Vector3f corners[8];
    SliceCorners(0, 1, 10, -1, 0.1f, 0.1f, corners);
    Vector3f center;
    float radius = 0;
    FrustumSliceBoundingSphere(corners, center, radius);
    EXPECT_EQ(center, Vector3f(-1, 0, 0));
    EXPECT_EQ(radius, 10.0f);
}

TEST(GeometryFrustum, CircumsphereOfFourPoints)
{
    const Vector3f offset(10, -5, 3);
    const Vector3f tetrahedron[4] = {Vector3f(1, 1, 1) + offset, Vector3f(1, -1, -1) + offset,
                                     Vector3f(-1, 1, -1) + offset, Vector3f(-1, -1, 1) + offset};
    Vector3f center;
    float radius = 0;
    CircumsphereOfPoints(tetrahedron, center, radius);
    ExpectNear(center, offset, 1e-4f, "tetrahedron");
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-4f);

    const Vector3f coplanar[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    CircumsphereOfPoints(coplanar, center, radius);
    EXPECT_FALSE(std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
                 std::isfinite(radius));
}
