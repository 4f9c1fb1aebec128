#include "Runtime/Geometry/PolygonClipping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CoreTestSupport.h"
#include "Runtime/Math/FloatConversion.h"
#include "Tests/Core/MathTestSupport.h"

namespace
{
// A convex regular n-gon of radius 1 in the z = 0 plane, vertex 0 at (1, 0, 0).
std::vector<Vector3f> RegularPolygon(int n)
{
    std::vector<Vector3f> v;
    for (int i = 0; i < n; ++i)
    {
        const double angle = 2.0 * 3.141592653589793 * i / n;
        v.push_back(Vector3f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0));
    }
    return v;
}

// The corners of the axis box [lo, hi]^3 in the clip-cube corner order.
void CubeCorners(float lo, float hi, Vector3f out[8])
{
    for (int i = 0; i < 8; ++i)
    {
        const bool maxX = i == 1 || i == 2 || i == 5 || i == 6;
        out[i] = Vector3f(maxX ? hi : lo, (i & 3) >= 2 ? hi : lo, i >= 4 ? hi : lo);
    }
}

const Vector3f kSquare[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 2, 0)};
const Plane kKeepXBelow1(-1, 0, 0, 1);  // keeps x <= 1
} // namespace

TEST(GeometryClipping, PolygonAgainstPlane)
{
    Vector3f out[8];
    Vector3f caps[8];
    uint8_t outCount = 99;

    // Cut in half: crossings and the kept vertices in edge order; the crossings also go to the
    // cap list after what it already holds.
    int capCount = 1;
    caps[0] = Vector3f(7, 7, 7);
    EXPECT_TRUE(ClipPolygonAgainstPlane(4, kSquare, kKeepXBelow1, outCount, out, 8, capCount, caps, 8));
    const Vector3f expectedHalf[4] = {Vector3f(1, 0, 0), Vector3f(1, 2, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 0)};
    ASSERT_EQ(outCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], expectedHalf[i]) << i;
    EXPECT_EQ(capCount, 3);
    EXPECT_EQ(caps[0], Vector3f(7, 7, 7));
    EXPECT_EQ(caps[1], Vector3f(1, 0, 0));
    EXPECT_EQ(caps[2], Vector3f(1, 2, 0));

    // Wholly inside (a vertex on the plane counts as inside): the same polygon, starting from the
    // second vertex, and no cap points.
    capCount = 0;
    const Plane keepXBelow2(-1, 0, 0, 2);
    EXPECT_TRUE(ClipPolygonAgainstPlane(4, kSquare, keepXBelow2, outCount, out, 8, capCount, caps, 8));
    ASSERT_EQ(outCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], kSquare[(i + 1) % 4]) << i;
    EXPECT_EQ(capCount, 0);

    // Wholly outside, and too few vertices.
    const Plane keepXAbove5(1, 0, 0, -5);
    EXPECT_FALSE(ClipPolygonAgainstPlane(4, kSquare, keepXAbove5, outCount, out, 8, capCount, caps, 8));
    EXPECT_EQ(outCount, 0);
    outCount = 99;
    EXPECT_FALSE(ClipPolygonAgainstPlane(2, kSquare, keepXBelow2, outCount, out, 8, capCount, caps, 8));
    EXPECT_EQ(outCount, 0);
    EXPECT_EQ(capCount, 0);
}

TEST(GeometryClipping, PolygonOverflowIsRefusedWithoutWritingPastBuffers)
{
    // A 255-gon losing vertex 0 gains two crossings: 256 vertices do not fit an 8-bit count.
    // One vertex fewer fits exactly.
    const Plane cutOffVertex0(-1, 0, 0, 0.9999f);
    struct Case { int n; bool refused; };
    for (const Case& c : {Case{254, false}, Case{255, true}})
    {
        LogRecorder log;
        const std::vector<Vector3f> polygon = RegularPolygon(c.n);
        std::vector<Vector3f> out(kClipVertexCapacity);
        Vector3f caps[4];
        int capCount = 1;
        uint8_t outCount = 99;
        EXPECT_EQ(ClipPolygonAgainstPlane(c.n, polygon.data(), cutOffVertex0, outCount, out.data(), kClipVertexCapacity,
                                          capCount, caps, 4),
                  !c.refused)
            << c.n;
        EXPECT_EQ(outCount, c.refused ? 0 : 255) << c.n;
        EXPECT_EQ(capCount, c.refused ? 1 : 3) << c.n;
        EXPECT_EQ(log.Count("Polygon clipping refused"), c.refused ? 1 : 0) << c.n;
    }

    // A caller's smaller buffers bound the output and the cap list; cells past them stay as they were.
    struct Capacity { int out, cap, capCountBefore; bool refused; };
    for (const Capacity& c : {Capacity{3, 8, 0, true}, Capacity{4, 8, 0, false}, Capacity{4, 2, 1, true},
                              Capacity{4, 3, 1, false}, Capacity{4, 3, 4, true}})
    {
        LogRecorder log;
        Vector3f out[6];
        Vector3f caps[6];
        for (int i = 0; i < 6; ++i)
            out[i] = caps[i] = Vector3f(42, 42, 42);
        int capCount = c.capCountBefore;
        uint8_t outCount = 99;
        EXPECT_EQ(ClipPolygonAgainstPlane(4, kSquare, kKeepXBelow1, outCount, out, c.out, capCount, caps, c.cap),
                  !c.refused);
        EXPECT_EQ(outCount, c.refused ? 0 : 4);
        EXPECT_EQ(capCount, c.refused ? c.capCountBefore : c.capCountBefore + 2);
        for (int i = c.out; i < 6; ++i)
            EXPECT_EQ(out[i], Vector3f(42, 42, 42)) << "out " << i;
        for (int i = c.cap; i < 6; ++i)
            EXPECT_EQ(caps[i], Vector3f(42, 42, 42)) << "cap " << i;
        EXPECT_EQ(log.Count("Polygon clipping refused"), c.refused ? 1 : 0);
    }

    // More than 255 input vertices cannot come from a polygon list.
    LogRecorder log;
    const std::vector<Vector3f> polygon = RegularPolygon(256);
    std::vector<Vector3f> out(512);
    int capCount = 0;
    uint8_t outCount = 99;
    EXPECT_FALSE(ClipPolygonAgainstPlane(256, polygon.data(), Plane(0, 0, 1, 1), outCount, out.data(), 512, capCount,
                                         nullptr, 0));
    EXPECT_EQ(outCount, 0);
    EXPECT_EQ(log.Count("more than 255"), 1);
}

TEST(GeometryClipping, ProjectedBoundsOfClippedPolygons)
{
    // Keeps y >= 0. Polygons: a two-vertex one (skipped, but its vertices are stepped over), a
    // quad cut by the plane, a triangle wholly outside.
    const Plane keepYAbove0(0, 1, 0, 0);
    const Vector3f vertices[] = {
        Vector3f(100, 100, 100), Vector3f(100, 100, 101),
        Vector3f(-3, -2, 5), Vector3f(0.5f, -2, 5), Vector3f(0.5f, 0.5f, -7), Vector3f(-3, 0.5f, -7),
        Vector3f(5, -1, 0), Vector3f(6, -1, 0), Vector3f(5, -2, 0),
    };
    const uint8_t counts[] = {2, 4, 3};
    // Halves every point through w = 2.
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(3, 3) = 2;

    // The bounds are grown, not reset: the point already in them lifts max.y, which is then
    // clamped to 1; x is clamped to [-1, 1], z is not.
    MinMaxAABB bounds;
    bounds.Encapsulate(Vector3f(0.25f, 3, 0));
    ClipPolygonsProjectedBounds(vertices, counts, 3, keepYAbove0, m, bounds);
    EXPECT_EQ(bounds.m_Min, Vector3f(-1, 0, -3.5f));
    EXPECT_EQ(bounds.m_Max, Vector3f(0.25f, 1, 0));

    // A polygon whose clipped form exceeds 255 vertices refuses the call: bounds unchanged.
    LogRecorder log;
    std::vector<Vector3f> many(vertices + 2, vertices + 6);
    const std::vector<Vector3f> big = RegularPolygon(255);
    many.insert(many.end(), big.begin(), big.end());
    const uint8_t bigCounts[] = {4, 255};
    MinMaxAABB untouched(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    ClipPolygonsProjectedBounds(many.data(), bigCounts, 2, Plane(-1, 0, 0, 0.9999f), m, untouched);
    EXPECT_EQ(untouched, MinMaxAABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(log.Count("Polygon clipping refused"), 1);
}

TEST(GeometryClipping, FrustumClippedToBoxWithExitPoints)
{
    Vector3f cube[8];
    CubeCorners(0, 2, cube);
    const Vector3f direction(0, 0, 1);  // the exit rays run along -z to the box floor

    struct Case { MinMaxAABB box; size_t vertexCount; const char* name; };
    const Case cases[] = {
        // Wholly inside: the six quads.
        {MinMaxAABB(Vector3f(-5, -5, -5), Vector3f(5, 5, 5)), 24, "inside"},
        // Cut at x = 1: the far x face goes, four faces are cut, the cut is closed by a cap of
        // eight points (two per cut face).
        {MinMaxAABB(Vector3f(-5, -5, -5), Vector3f(1, 5, 5)), 28, "cut"},
        // Cut at z = 1 by the last of the six box planes, whose cut is left open: 5 quads.
        {MinMaxAABB(Vector3f(-5, -5, -5), Vector3f(5, 5, 1)), 20, "cut by the last plane"},
        // Wholly outside: nothing.
        {MinMaxAABB(Vector3f(10, 10, 10), Vector3f(11, 11, 11)), 0, "outside"},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Vector3f> points;
        points.push_back(Vector3f(42, 42, 42));
        ClipFrustumToBoxPoints(cube, direction, c.box, points);
        ASSERT_EQ(points.size(), 1 + 2 * c.vertexCount) << c.name;
        EXPECT_EQ(points[0], Vector3f(42, 42, 42)) << c.name;
        int onCut = 0;
        for (size_t i = 1; i < points.size(); i += 2)
        {
            const Vector3f& v = points[i];
            EXPECT_TRUE(AABB::FromMinMaxAABB(c.box).IsInside(v)) << c.name << " " << Describe(v);
            EXPECT_EQ(points[i + 1], Vector3f(v.x, v.y, c.box.m_Min.z)) << c.name << " " << Describe(v);
            onCut += v.x == 1.0f;
        }
        if (c.vertexCount == 28)
        {
            EXPECT_EQ(onCut, 16) << "four cut faces and the cap";
        }
    }
}

TEST(GeometryClipping, FrustumClipRefusesHullsThatOverflowItsBuffers)
{
    // Scrambled corners make self-crossing faces and caps, whose clipped forms grow past the
    // fixed working buffers: the call appends nothing and says why.
    const Vector3f scrambled[8] = {
        Vector3f(1.92808294f, 5.45648241f, -7.69960356f),  Vector3f(3.90324187f, -1.31356716f, 2.45107698f),
        Vector3f(-3.35164118f, -2.28539252f, -1.32448888f), Vector3f(-0.221803188f, 3.56561804f, 3.47313714f),
        Vector3f(-6.7536869f, -4.18848372f, 1.97145498f),  Vector3f(-4.5183835f, 1.9204576f, 2.32933974f),
        Vector3f(2.04782438f, 1.61621284f, -5.40200663f),  Vector3f(5.73100233f, -2.22462845f, -0.538940549f),
    };
    LogRecorder log;
    dynamic_array<Vector3f> points;
    points.push_back(Vector3f(42, 42, 42));
    ClipFrustumToBoxPoints(scrambled, Vector3f(0, 0, 1), MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1)), points);
    EXPECT_EQ(points.size(), 1u);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].text.find("Frustum clipping refused"), std::string::npos) << log.entries()[0].text;
    EXPECT_EQ(log.entries()[0].type, LogType_Error);
}
