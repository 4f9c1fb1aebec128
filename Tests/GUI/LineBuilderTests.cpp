/*
 * Checks the builder that turns a row of points into ribbon vertices. Each test starts from
 * parameters with an identity camera, changes what it is about and runs the builder through one
 * helper that supplies the output buffer. Results come back by two routes: the vertices in the
 * returned vector and the bounds in the parameters themselves. The last test also switches a
 * global device flag and has to put it back.
 */
#include <gtest/gtest.h>

#include <utility>

#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// The parameters come by reference because the caller may read the bounds from them afterwards.
// Returning the vector keeps its storage, so outVertices stays valid as long as the caller's
// vector lives.
std::vector<LineVertex> Build(LineParameters& parameters, const std::vector<Vector3f>& points)
{
    std::vector<LineVertex> vertices(points.size() * 2);
    parameters.outVertices = vertices.data();
    BuildLineStrip(parameters, points.data(), int(points.size()));
    return vertices;
}

LineParameters IdentityParameters(float startWidth, float endWidth)
{
    LineParameters parameters;
    parameters.cameraTransform = Matrix4x4f::identity;
    parameters.startWidth = startWidth;
    parameters.endWidth = endWidth;
    parameters.startColor = Color32(255, 0, 0, 255);
    parameters.endColor = Color32(0, 0, 255, 0);
    return parameters;
}

bool SameColor(const Color32& a, const Color32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace

TEST(LineBuilderTest, PointsBecomeACameraFacingRibbonOfTwoVerticesEach)
{
    LineParameters parameters = IdentityParameters(2, 2);
    std::vector<LineVertex> v = Build(parameters, {Vector3f(0, 0, 5), Vector3f(0, 10, 5)});
    // Point i fills vertices 2i and 2i + 1. Width 2 puts them 1 to either side, along x because
    // the segment runs along y.
    const Vector3f positions[4] = {Vector3f(-1, 0, 5), Vector3f(1, 0, 5), Vector3f(-1, 10, 5), Vector3f(1, 10, 5)};
    const Vector2f uvs[4] = {Vector2f(0, 1), Vector2f(0, 0), Vector2f(1, 1), Vector2f(1, 0)};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(v[i].position, positions[i]) << i;
        EXPECT_EQ(v[i].uv, uvs[i]) << i;
    }
    // Start and end colours interpolate per channel through whole bytes.
    EXPECT_TRUE(SameColor(v[0].color, Color32(255, 0, 0, 255)));
    EXPECT_TRUE(SameColor(v[3].color, Color32(0, 0, 255, 0)));

    // Tapering to no width closes the ribbon; a zero-length segment has no side at all.
    LineParameters tapered = IdentityParameters(2, 0);
    std::vector<LineVertex> t = Build(tapered, {Vector3f(0, 0, 5), Vector3f(0, 10, 5)});
    EXPECT_EQ(t[2].position, t[3].position);
    LineParameters still = IdentityParameters(2, 2);
    std::vector<LineVertex> s = Build(still, {Vector3f(1, 2, 5), Vector3f(1, 2, 5), Vector3f(1, 3, 5)});
    EXPECT_EQ(s[0].position, Vector3f(1, 2, 5));
    EXPECT_EQ(s[1].position, Vector3f(1, 2, 5));
    // u follows the index, 1 of 2 steps; by length it would be 0 here.
    EXPECT_FLOAT_EQ(s[2].uv.x, 0.5f);
}

TEST(LineBuilderTest, BoundsGrowByTheWorldPointsNotTheCameraSpaceOnes)
{
    LineParameters parameters = IdentityParameters(1, 1);
    parameters.cameraTransform.SetTranslate(Vector3f(100, 0, 0));
    std::vector<LineVertex> v = Build(parameters, {Vector3f(0, 0, 5), Vector3f(0, 10, 7)});
    // The ribbon lies around the camera-space point (100, 0, 5), half a unit to each side.
    EXPECT_FLOAT_EQ(v[0].position.z, 5.0f);
    EXPECT_NEAR(Magnitude(Vector2f(v[0].position.x - 100, v[0].position.y)), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(v[0].position.x + v[1].position.x, 200.0f);
    // Neither the camera's shift of 100 nor the half width of 0.5 enters the bounds.
    EXPECT_EQ(parameters.bounds.GetMin(), Vector3f(0, 0, 5));
    EXPECT_EQ(parameters.bounds.GetMax(), Vector3f(0, 10, 7));
}

TEST(LineBuilderTest, GradientsBlendNeighbouringKeysByWholeSteps)
{
    const Color32 gradient[5] = {Color32(0, 0, 0, 0), Color32(255, 0, 0, 255), Color32(0, 255, 0, 0),
                                 Color32(0, 0, 255, 255), Color32(255, 255, 255, 255)};
    LineParameters parameters = IdentityParameters(1, 1);
    parameters.gradient = gradient;
    std::vector<LineVertex> v = Build(parameters, {Vector3f(0, 0, 1), Vector3f(0, 1, 1), Vector3f(0, 2, 1)});
    EXPECT_TRUE(SameColor(v[0].color, gradient[0]));
    // t = 0.5: the second key 255/256 of the way to the third; t = 1: the fourth towards the fifth.
    EXPECT_TRUE(SameColor(v[2].color, Color32(0, 254, 0, 0))) << int(v[2].color.r) << " " << int(v[2].color.g);
    // Red goes from 0 to 255 between these keys: 255 * 255 / 256 = 254.004, cut to 254. Blue is
    // 255 in both and stays whole.
    EXPECT_TRUE(SameColor(v[4].color, Color32(254, 254, 255, 255))) << int(v[4].color.r) << " " << int(v[4].color.g);

    // Devices that take blue-green-red-alpha colours get red and blue exchanged.
    const bool saved = gGraphicsCaps.usesBGRAVertexColors;
    gGraphicsCaps.usesBGRAVertexColors = true;
    LineParameters swapped = IdentityParameters(1, 1);
    std::vector<LineVertex> w = Build(swapped, {Vector3f(0, 0, 1), Vector3f(0, 1, 1)});
    // The swap happens during the build, so the flag can go back before the check; left set, it
    // would affect later tests in the process.
    gGraphicsCaps.usesBGRAVertexColors = saved;
    EXPECT_TRUE(SameColor(w[0].color, Color32(0, 0, 255, 255)));
}
