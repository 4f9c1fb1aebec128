// The debug shapes drawn through immediate mode: vertex counts, placement and winding.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/GfxDevice/ImmediateShapes.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Keeps the exact immediate-mode vertices besides the recorded calls.
class ShapeDevice : public RecordingGfxDevice
{
public:
    void ImmediateBegin(ImmediatePrimitive type) override
    {
        primitive = type;
        begins++;
        RecordingGfxDevice::ImmediateBegin(type);
    }
    void ImmediateNormal(float x, float y, float z) override
    {
        normal = Vector3f(x, y, z);
        normals++;
        RecordingGfxDevice::ImmediateNormal(x, y, z);
    }
    void ImmediateVertex(float x, float y, float z) override
    {
        vertices.push_back(Vector3f(x, y, z));
        RecordingGfxDevice::ImmediateVertex(x, y, z);
    }
    void ImmediateEnd() override
    {
        ends++;
        RecordingGfxDevice::ImmediateEnd();
    }

    int primitive = -1;
    int begins = 0;
    int ends = 0;
    int normals = 0;
    Vector3f normal = Vector3f(1, 1, 1);
    std::vector<Vector3f> vertices;
};

class ImmediateShapes : public ::testing::Test
{
protected:
    void SetUp() override { SetGfxDevice(&m_Device); }
    void TearDown() override { SetGfxDevice(nullptr); }

    // Every polygon of cornerCount consecutive vertices is planar, its plane lies at distance
    // planeDistance from the centre, and the cross product of its first two edges points
    // outward.
    void ExpectOutwardFaces(int cornerCount, const Vector3f& center, float planeDistance, float tolerance)
    {
        const std::vector<Vector3f>& v = m_Device.vertices;
        for (size_t first = 0; first + cornerCount <= v.size(); first += cornerCount)
        {
            const Vector3f n = Normalize(Cross(v[first + 1] - v[first], v[first + 2] - v[first]));
            Vector3f centroid = Vector3f::zero;
            for (int k = 0; k < cornerCount; k++)
                centroid += v[first + k];
            centroid /= float(cornerCount);
            EXPECT_NEAR(Dot(n, centroid - center), planeDistance, tolerance) << "face at vertex " << first;
            for (int k = 0; k < cornerCount; k++)
                EXPECT_NEAR(Dot(n, v[first + k] - center), planeDistance, tolerance) << "corner " << first + k;
        }
    }

    ShapeDevice m_Device;
};
}

TEST_F(ImmediateShapes, CubeIsSixOutwardQuads)
{
    const Vector3f center(1, 2, 3);
    DrawImmediateShape(center.x, center.y, center.z, 0.5f, kImmediateShapeCube);
    EXPECT_EQ(m_Device.begins, 1);
    EXPECT_EQ(m_Device.ends, 1);
    EXPECT_EQ(m_Device.primitive, kPrimitiveQuads);
    EXPECT_EQ(m_Device.normals, 1);
    EXPECT_EQ(m_Device.normal, Vector3f::zero);
    ASSERT_EQ(m_Device.vertices.size(), 24u);
    ExpectOutwardFaces(4, center, 0.5f, 1e-6f);
    // Every corner is at centre +- size on each axis, and all eight corners are used.
    std::vector<int> cornerUses(8, 0);
    for (const Vector3f& p : m_Device.vertices)
    {
        const Vector3f d = p - center;
        for (int axis = 0; axis < 3; axis++)
            EXPECT_EQ(std::fabs(d[axis]), 0.5f);
        cornerUses[(d.x > 0) + 2 * (d.y > 0) + 4 * (d.z > 0)]++;
    }
    EXPECT_EQ(cornerUses, std::vector<int>(8, 3));
}

TEST_F(ImmediateShapes, SphereIsADodecahedronAroundTheSphere)
{
    const Vector3f center(-4, 0.5f, 2);
    const float radius = 2.0f;
    DrawImmediateShape(center.x, center.y, center.z, radius, kImmediateShapeSphere);
    EXPECT_EQ(m_Device.primitive, kPrimitiveTriangles);
    EXPECT_EQ(m_Device.normal, Vector3f::zero);
    ASSERT_EQ(m_Device.vertices.size(), 108u);
    // 36 outward triangles whose planes touch the sphere of the given radius (the corner table
    // holds three decimals).
    ExpectOutwardFaces(3, center, radius, radius * 2e-3f);
    // Twelve pentagons: twelve distinct face planes, and every corner at the corner radius.
    std::vector<Vector3f> planeNormals;
    for (size_t first = 0; first < 108; first += 3)
    {
        const std::vector<Vector3f>& v = m_Device.vertices;
        const Vector3f n = Normalize(Cross(v[first + 1] - v[first], v[first + 2] - v[first]));
        bool known = false;
        for (const Vector3f& m : planeNormals)
            known |= Dot(m, n) > 0.999f;
        if (!known)
            planeNormals.push_back(n);
    }
    EXPECT_EQ(planeNormals.size(), 12u);
    for (const Vector3f& p : m_Device.vertices)
        EXPECT_NEAR(Magnitude(p - center), radius * 1.258408f, radius * 2e-3f);
}

TEST_F(ImmediateShapes, UnknownShapeDrawsNothing)
{
    LogRecorder log;
    DrawImmediateShape(0, 0, 0, 1, 2);
    DrawImmediateShape(0, 0, 0, 1, -1);
    EXPECT_EQ(log.Count("Unknown ImmediateShape"), 2);
    EXPECT_EQ(log.entries()[0].type, LogType_Error);
    EXPECT_TRUE(m_Device.GetCalls().empty());

    SetGfxDevice(nullptr);
    DrawImmediateShape(0, 0, 0, 1, kImmediateShapeCube);
    EXPECT_EQ(log.entries().size(), 3u);
}
