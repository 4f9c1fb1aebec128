// The heightmap: resolutions, quantised and clamped heights, interpolation, normals, steepness,
// patch errors and ranges (also after a delayed edit), heights across terrain borders and the
// physics sample word.

#include <cmath>
#include <limits>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace
{
// Writes samples through the heightmap's public block calls, then compares raw storage, derived
// data and exported data with values worked out by hand. The two helpers carry most tests: one
// writes a single normalized sample at once, the other reads back its stored integer, so
// expectations can be built from the quantised value and not the requested one. Edits flow from
// the samples into patch errors and ranges, user notifications, patch meshes and the physics
// field. Tests that count notifications first drain those heard during set-up, so that step has to
// stay ahead of the edits.
class HeightmapTest : public TerrainTest
{
protected:
    // Sets one sample to a normalized height.
    static void SetSample(Heightmap& heightmap, int x, int z, float value)
    {
        // The last argument is the delayed flag; false brings errors and ranges up to date within
        // the call. A failed assertion here only leaves this helper, and the calling test goes on.
        ASSERT_TRUE(heightmap.SetHeights(x, z, 1, 1, &value, 1, false));
    }
    static int16_t RawSample(const Heightmap& heightmap, int x, int z)
    {
        // Raw storage runs along z first: with 33 samples a side, sample (3, 5) is element 3 * 33
        // + 5 = 104. Blocks passed to SetHeights and GetHeights run along x first, so the two
        // layouts must not be mixed up.
        return heightmap.GetRawHeights()[size_t(x) * size_t(heightmap.GetHeight()) + size_t(z)];
    }
};

// A neighbour link over another terrain's heightmap with links of its own.
class FakeNeighbour : public HeightmapNeighbour
{
public:
    // The heightmap may be null, which stands for a link that exists but has no data. The pointer
    // is borrowed, so the heightmap has to outlive the link.
    explicit FakeNeighbour(const Heightmap* heightmap) : m_Heightmap(heightmap) {}
    const Heightmap* GetNeighbourHeightmap() const override { return m_Heightmap; }
    const HeightmapNeighbour* GetNeighbourLink(Side side) const override { return m_Links[side]; }
    // Indexed by Side and open to the tests, which wire up diagonal terrains here. A null entry
    // means nothing lies on that side.
    const HeightmapNeighbour* m_Links[kSideCount] = {nullptr, nullptr, nullptr, nullptr};

private:
    const Heightmap* m_Heightmap;
};
}

TEST(HeightmapResolution, AdjustedSizesAreSixteenTimesAPowerOfTwoPlusOne)
{
    // Sizes do not simply round up: 100 goes up to 8 * 16 + 1 = 129, while 514 comes down to 32 *
    // 16 + 1 = 513. Zero and negative requests end at the smallest size, 33, and oversized ones at
    // the largest, 4097.
    const int cases[][2] = {{0, 33},       {-5, 33},     {16, 33},     {33, 33},     {100, 129},   {257, 257},
                            {512, 513},    {513, 513},   {514, 513},   {1025, 1025}, {2049, 2049}, {4097, 4097},
                            {9000, 4097},  {1 << 30, 4097}};
    for (const auto& c : cases)
        EXPECT_EQ(Heightmap::GetAdjustedSize(c[0]), c[1]) << c[0];
}

TEST_F(HeightmapTest, SetResolutionClearsEveryHeightErrorAndRangeAndKeepsTheScale)
{
    TerrainData& terrain = MakeTerrain();
    Heightmap& heightmap = terrain.GetHeightmap();
    heightmap.SetSize(Vector3f(64, 20, 32));
    // Leaves something to clear. The first case resolves to the 33 samples the terrain already
    // has, so it shows that heights are reset even when the size stays the same.
    SetSample(heightmap, 3, 4, 0.7f);

    struct Case
    {
        int resolution, side, levels, patches;
    };
    // Levels is the index of the coarsest level, so there is one more patch grid than it says. For
    // 129 samples, level 0 has 8 x 8 patches and the total is 64 + 16 + 4 + 1 = 85. The last case
    // shrinks the grid again after the largest one.
    const Case cases[] = {{0, 33, 1, 5}, {100, 129, 3, 85}, {513, 513, 5, 1365}, {33, 33, 1, 5}};
    for (const Case& c : cases)
    {
        heightmap.SetResolution(c.resolution);
        EXPECT_EQ(heightmap.GetWidth(), c.side);
        EXPECT_EQ(heightmap.GetHeight(), c.side);
        EXPECT_EQ(heightmap.GetLevels(), c.levels);
        EXPECT_EQ(heightmap.GetPatchCount(), c.patches);
        ASSERT_EQ(heightmap.GetRawHeights().size(), size_t(c.side) * size_t(c.side));
        EXPECT_EQ(heightmap.GetPrecomputedErrors(), std::vector<float>(size_t(c.patches), 0.0f));
        // Two floats are kept per patch, the lowest and the highest height, against one error per
        // patch.
        EXPECT_EQ(heightmap.GetMinMaxPatchHeights(), std::vector<float>(2 * size_t(c.patches), 0.0f));
        for (int16_t h : heightmap.GetRawHeights())
            ASSERT_EQ(h, 0);
        // The scale stays (2, 20, 1), so the world size follows the resolution.
        EXPECT_VECTOR_NEAR(heightmap.GetSize(), Vector3f(float(c.side - 1) * 2, 20, float(c.side - 1)), 0);
    }
}

TEST_F(HeightmapTest, HeightsAreQuantisedAndClampedToTheSixteenBitRange)
{
    Heightmap& heightmap = MakeTerrain().GetHeightmap();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        int16_t stored;
    };
    // A height of 1 is stored as 32766, so 0.5 becomes 16383 and 1 / 32766 is the smallest step.
    // NaN needs its own case because it fails ordinary comparisons and can slip through a plain
    // clamp; it has to end as 0.
    const Case cases[] = {{1.0f, 32766}, {1.00002f, 32766}, {7.0f, 32766}, {inf, 32766}, {-0.1f, 0},
                          {-inf, 0},     {nan, 0},          {0.5f, 16383}, {0.0f, 0},    {1.0f / 32766, 1}};
    for (const Case& c : cases)
    {
        SetSample(heightmap, 5, 6, c.value);
        EXPECT_EQ(RawSample(heightmap, 5, 6), c.stored) << c.value;
    }
}

TEST_F(HeightmapTest, BlocksOutsideTheGridOrShortOfValuesAreRefusedWithoutAChange)
{
    TerrainData& terrain = MakeTerrain();
    Heightmap& heightmap = terrain.GetHeightmap();
    GameObject& user = MakeGameObject();
    terrain.AddUser(&user);
    // Drops whatever was heard during set-up, so the check at the end sees only what the refused
    // edits sent.
    TakeHeardFlags();
    std::vector<float> values(64, 1.0f);
    struct Case
    {
        int x, z, w, h;
        size_t count;
        bool inside;
    };
    // A block must end within 33 samples: x = 32 with width 2 would reach 34. Two negative sides
    // are included because their product is positive, and 2^30 + 2^30 because the sum overflows a
    // 32-bit int. The last block fits the grid but brings 15 values for 16 samples.
    const Case cases[] = {{-1, 0, 2, 2, 4, false},       {0, -1, 2, 2, 4, false},  {32, 0, 2, 1, 2, false},
                          {0, 31, 1, 3, 3, false},       {0, 0, -2, 2, 64, false}, {0, 0, 2, -2, 64, false},
                          {1 << 30, 0, 1 << 30, 1, 64, false}, {0, 0, 33, 34, 64, false}, {0, 0, 4, 4, 15, true}};
    for (const Case& c : cases)
    {
        SourcedLogCapture log;
        EXPECT_FALSE(heightmap.SetHeights(c.x, c.z, c.w, c.h, values.data(), c.count, false));
        // Checked before the read below, so that only the message of the refused write is counted.
        EXPECT_EQ(log.entries().size(), 1u);
        // Reads take no element count, so the block that is merely short of values would be a
        // valid read of 16 floats and would overrun the one-element buffer. For the other cases
        // one float is enough, since a refused read writes nothing.
        if (!c.inside)
        {
            float read[1] = {0};
            EXPECT_FALSE(heightmap.GetHeights(c.x, c.z, c.w, c.h, read));
        }
    }
    for (int16_t h : heightmap.GetRawHeights())
        ASSERT_EQ(h, 0);
    EXPECT_TRUE(TakeHeardFlags().empty());
}

TEST_F(HeightmapTest, HeightReadsAreClampedIntoTheGridAndBlocksComeBackNormalized)
{
    Heightmap& heightmap = MakeTerrain().GetHeightmap();
    heightmap.SetSize(Vector3f(32, 50, 32));
    SetSample(heightmap, 0, 32, 0.25f);
    SetSample(heightmap, 32, 0, 0.75f);
    // Built from the stored integer because 0.25 * 32766 = 8191.5 is not a whole number. The scale
    // is formed first and then multiplied, as the comparisons below are exact and another order of
    // operations could round differently.
    const float corner = float(RawSample(heightmap, 0, 32)) * (50.0f / 32766.0f);
    // Both coordinates are clamped on their own: (-5, 36) becomes (0, 32), and further down (40,
    // -1) becomes (32, 0).
    EXPECT_EQ(heightmap.GetHeight(-5, 36), corner);
    EXPECT_EQ(heightmap.GetHeight(0, 32), corner);
    EXPECT_EQ(heightmap.GetHeight(40, -1), float(RawSample(heightmap, 32, 0)) * (50.0f / 32766.0f));

    // Element j * w + i is sample (x0 + i, z0 + j).
    std::vector<float> block(2 * 3);
    // The block starts at x = 31 and is 2 wide, so element 1 is sample (32, 0). In the later read,
    // 1 wide from z = 31, element 1 is the next row, sample (0, 32).
    ASSERT_TRUE(heightmap.GetHeights(31, 0, 2, 3, block.data()));
    EXPECT_FLOAT_EQ(block[1], float(RawSample(heightmap, 32, 0)) / 32766.0f);
    EXPECT_EQ(block[0], 0.0f);
    ASSERT_TRUE(heightmap.GetHeights(0, 31, 1, 2, block.data()));
    EXPECT_FLOAT_EQ(block[1], float(RawSample(heightmap, 0, 32)) / 32766.0f);
}

TEST_F(HeightmapTest, InterpolatedHeightsLieOnTheTwoTrianglesOfTheCell)
{
    Heightmap& heightmap = MakeTerrain().GetHeightmap();
    // With 33 samples over 32 units a cell is one unit wide, so (4 + tx) / 32 is the normalized
    // position of a point inside cell 4.
    heightmap.SetSize(Vector3f(32, 8, 32));
    // Cell (4, 6): corners 0 / 0.25 (x + 1) / 0.5 (z + 1) / 1 (both).
    SetSample(heightmap, 5, 6, 0.25f);
    SetSample(heightmap, 4, 7, 0.5f);
    SetSample(heightmap, 5, 7, 1.0f);
    const float h10 = heightmap.GetHeight(5, 6), h01 = heightmap.GetHeight(4, 7), h11 = heightmap.GetHeight(5, 7);
    struct Case
    {
        float tx, tz, expected;
    };
    // The corner (x, z) is 0, so its term drops out of the formulas. With corners of about 2, 4
    // and 8, the first point gives 0.75 * 2 + 0.25 * 6 = 3, where bilinear blending would give
    // 2.875; on the diagonal it is 4 against 3.5. The cases therefore tell the two methods apart.
    const Case cases[] = {
        {0.75f, 0.25f, 0.75f * h10 + 0.25f * (h11 - h10)}, // below the diagonal: (x, z) (x+1, z) (x+1, z+1)
        {0.25f, 0.75f, 0.75f * h01 + 0.25f * (h11 - h01)}, // above it: (x, z) (x, z+1) (x+1, z+1)
        {0.5f, 0.5f, 0.5f * h01 + 0.5f * (h11 - h01)},     // on it
        {0.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, h11},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(heightmap.GetInterpolatedHeight((4 + c.tx) / 32, (6 + c.tz) / 32), c.expected, 1e-5f)
            << c.tx << ", " << c.tz;
    // Outside 0..1 the edge samples repeat.
    EXPECT_EQ(heightmap.GetInterpolatedHeight(-3, -3), 0.0f);
}

TEST_F(HeightmapTest, HostileCoordinatesOfTheInterpolatedQueriesStayInsideTheGrid)
{
    Heightmap& heightmap = MakeTerrain().GetHeightmap();
    SetSample(heightmap, 32, 32, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 1e30f;
    // The results are not compared; what counts is that the calls return. Converting NaN or a
    // value beyond the int range to an integer is undefined in C++, so the coordinates have to be
    // limited before they become sample indices.
    for (float u : {nan, big, -big, std::numeric_limits<float>::infinity()})
    {
        heightmap.GetInterpolatedHeight(u, 0.5f);
        heightmap.GetInterpolatedHeight(0.5f, u);
        heightmap.GetInterpolatedNormal(u, u);
        heightmap.GetSteepness(u, 0.25f);
    }
    EXPECT_EQ(heightmap.GetInterpolatedHeight(big, big), heightmap.GetHeight(32, 32));
}

TEST_F(HeightmapTest, NormalsAndSteepnessFollowTheSlope)
{
    Heightmap& heightmap = MakeTerrain().GetHeightmap();
    // On flat ground the results are compared exactly, with no tolerance, before the ramp is
    // written.
    EXPECT_EQ(heightmap.GetSteepness(0.3f, 0.6f), 0.0f);
    EXPECT_VECTOR_NEAR(heightmap.GetInterpolatedNormal(0.3f, 0.6f), Vector3f(0, 1, 0), 0);
    EXPECT_VECTOR_NEAR(heightmap.CalculateNormalSobel(0, 0), Vector3f(0, 1, 0), 0);

    // A ramp rising 0.625 per sample along x: the Sobel slope is 8 x 0.625 over the 5 of its up
    // component, 45 degrees.
    heightmap.SetSize(Vector3f(32, 20, 32));
    std::vector<float> ramp(33 * 33);
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++)
            ramp[size_t(z) * 33 + size_t(x)] = float(x) / 32.0f;
    // The ramp is laid out with x running fastest, as SetHeights expects. A swapped layout would
    // make the slope run along z and turn the expected normals.
    ASSERT_TRUE(heightmap.SetHeights(0, 0, 33, 33, ramp.data(), ramp.size(), false));
    EXPECT_NEAR(heightmap.GetSteepness(0.5f, 0.5f), 45.0f, 0.01f);
    // The unnormalized normal is (-5, 5, 0), pointing away from the rise; at unit length both
    // parts are the square root of 0.5.
    const float s = std::sqrt(0.5f);
    EXPECT_VECTOR_NEAR(heightmap.GetInterpolatedNormal(0.4f, 0.7f), Vector3f(-s, s, 0), 1e-4f);
    // At the edge the clamped reads halve the difference.
    EXPECT_VECTOR_NEAR(heightmap.CalculateNormalSobel(0, 10), NormalizeSafe(Vector3f(-2.5f, 5, 0)), 1e-3f);
}

TEST_F(HeightmapTest, PatchErrorsAndRangesFollowTheSamplesTheLevelsSkip)
{
    Heightmap& heightmap = MakeTerrain(65).GetHeightmap(); // 2 levels: 16 + 4 + 1 patches
    heightmap.SetSize(Vector3f(64, 10, 64));
    for (int i = 0; i < heightmap.GetPatchCount(); i++)
        EXPECT_EQ(heightmap.GetPrecomputedErrors()[size_t(i)], 0.0f);

    // A spike at an odd sample: every coarser level misses it entirely.
    SetSample(heightmap, 17, 1, 1.0f);
    const float spike = heightmap.GetHeight(17, 1);
    struct Case
    {
        int px, pz, level, index;
        float error, maxHeight;
    };
    // Indices run through level 0 by rows of 4, then level 1 from 16 and level 2 at 20. Level 0
    // uses sample (17, 1), so its patch has no error but a maximum of 1. Level 1 has a spacing of
    // 2 and sees flat ground there, so its error is the whole spike, in world units, while its
    // range, taken from the samples it keeps, stays 0.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 1},      {0, 0, 0, 0, 0, 0},    {0, 1, 0, 4, 0, 0},
        {0, 0, 1, 16, spike, 0}, {1, 0, 1, 17, 0, 0},   {0, 0, 2, 20, spike, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(heightmap.GetPatchIndex(c.px, c.pz, c.level), c.index);
        EXPECT_FLOAT_EQ(heightmap.GetPatchError(c.px, c.pz, c.level), c.error) << c.index;
        EXPECT_FLOAT_EQ(heightmap.GetMinMaxPatchHeights()[2 * size_t(c.index) + 1], c.maxHeight) << c.index;
    }
    const AABB bounds = heightmap.GetPatchBounds(1, 0, 0);
    EXPECT_VECTOR_NEAR(bounds.CalculateMin(), Vector3f(16, 0, 0), 1e-5f);
    EXPECT_VECTOR_NEAR(bounds.CalculateMax(), Vector3f(32, 10, 16), 1e-5f);
    // Patches outside their level have no error and no bounds.
    EXPECT_EQ(heightmap.GetPatchError(4, 0, 0), 0.0f);
    EXPECT_EQ(heightmap.GetPatchError(0, 0, 3), 0.0f);
    EXPECT_EQ(heightmap.GetPatchBounds(-1, 0, 1), AABB::zero);
}

TEST_F(HeightmapTest, ADelayedEditMarksTheOverlappingPatchesUntilTheirErrorsAreComputed)
{
    TerrainData& terrain = MakeTerrain(65);
    Heightmap& heightmap = terrain.GetHeightmap();
    GameObject& user = MakeGameObject();
    terrain.AddUser(&user);
    TakeHeardFlags();

    std::vector<float> block(9, 0.5f);
    // Samples 15 to 17 straddle the patch border at 16 on both axes. That touches four patches of
    // level 0 (0, 1, 4, 5), one of level 1 (16) and the single patch of level 2 (20).
    ASSERT_TRUE(heightmap.SetHeights(15, 15, 3, 3, block.data(), block.size(), true));
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainDelayedHeightmapUpdate});
    const std::vector<int> marked = {0, 1, 4, 5, 16, 20};
    for (int i = 0; i < heightmap.GetPatchCount(); i++)
    {
        bool isMarked = std::find(marked.begin(), marked.end(), i) != marked.end();
        // Infinity is the mark for an error still to be computed, so a patch is pending exactly
        // when its error is infinite.
        EXPECT_EQ(heightmap.GetPrecomputedErrors()[size_t(i)] == std::numeric_limits<float>::infinity(), isMarked) << i;
    }
    std::vector<int> computed;
    heightmap.ComputeDelayedLod(computed);
    EXPECT_EQ(computed, marked);
    for (float error : heightmap.GetPrecomputedErrors())
        EXPECT_TRUE(std::isfinite(error));
    // The vector still holds the first result, so this shows both that the marks are gone and that
    // the call replaces the list and does not append to it.
    heightmap.ComputeDelayedLod(computed);
    EXPECT_TRUE(computed.empty());

    // An undelayed edit tells the users at once.
    ASSERT_TRUE(heightmap.SetHeights(15, 15, 3, 3, block.data(), block.size(), false));
    EXPECT_EQ(TakeHeardFlags(), std::vector<int>{kTerrainHeightmapChanged});
}

TEST_F(HeightmapTest, HeightsAcrossBordersComeFromTheNeighbourOnThatSide)
{
    Heightmap& center = MakeTerrain().GetHeightmap();
    Heightmap& left = MakeTerrain(65).GetHeightmap();
    Heightmap& bottomLeft = MakeTerrain(65).GetHeightmap();
    Heightmap& top = MakeTerrain().GetHeightmap();
    SetSample(left, 63, 5, 0.5f);
    SetSample(bottomLeft, 63, 63, 0.25f);
    SetSample(top, 7, 1, 0.75f);
    SetSample(center, 0, 5, 0.125f);

    // The link objects live on the stack and are borrowed by the array below, so they have to stay
    // in scope for all the queries.
    FakeNeighbour leftLink(&left), bottomLeftLink(&bottomLeft), topLink(&top), missing(nullptr);
    // The centre has no bottom link of its own, so the diagonal terrain can only be reached
    // through the left link.
    leftLink.m_Links[HeightmapNeighbour::kBottom] = &bottomLeftLink;
    const HeightmapNeighbour* links[4] = {&topLink, &missing, nullptr, &leftLink};
    struct Case
    {
        int x, z;
        float expected;
    };
    // Adjoining terrains share their border samples, so x = -1 is one before the last sample of
    // the left terrain: 65 - 1 - 1 = 63, not 64. In the same way z = 33 above a terrain of 33
    // samples is sample 1 of the top one. The index along the border is used unchanged, even where
    // the resolutions differ.
    const Case cases[] = {
        {-1, 5, left.GetHeight(63, 5)},          // the left terrain is 65 samples wide
        {-1, -1, bottomLeft.GetHeight(63, 63)},  // a corner from the diagonal terrain
        {7, 33, top.GetHeight(7, 1)},
        {40, 5, center.GetHeight(32, 5)},        // the right link has no data: the edge repeats
        {3, -4, center.GetHeight(3, 0)},         // no bottom link
        {0, 5, center.GetHeight(0, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(center.GetHeightRespectingNeighbors(c.x, c.z, links), c.expected) << c.x << ", " << c.z;
    // Along the left border the normal sees the left terrain's slope.
    EXPECT_NE(center.CalculateNormalSobelRespectingNeighbors(0, 5, links).x,
              center.CalculateNormalSobel(0, 5).x);
}

TEST_F(HeightmapTest, PatchMeshesTakeTheirVerticesAtTheLevelsSpacingAndTheStripOfTheirMask)
{
    Heightmap& heightmap = MakeTerrain(65).GetHeightmap();
    heightmap.SetSize(Vector3f(64, 10, 128));
    SetSample(heightmap, 34, 2, 0.5f);
    SetSample(heightmap, 35, 2, 1.0f); // an odd sample: skipped by level 1, but its normal sees it
    Mesh& mesh = MakeObject<Mesh>();
    // Column 1 of level 1 covers samples 32 to 64 along x and 0 to 32 along z in steps of 2, which
    // makes 17 x 17 = 289 vertices.
    heightmap.UpdatePatchMesh(mesh, 1, 0, 1, 0, nullptr);
    ASSERT_EQ(mesh.GetVertexCount(), 289u);
    ASSERT_EQ(mesh.GetNormals().size(), 289u);
    ASSERT_EQ(mesh.GetUV().size(), 289u);
    struct Case
    {
        int i, j, x, z;
    };
    // Vertices run along z first, so (i, j) is vertex 17 * i + j at sample (32 + 2i, 2j): (1, 1)
    // is vertex 18 at sample (34, 2). World z is twice the sample index because 128 units span 64
    // cells, while texture coordinates divide by the sample count less one.
    const Case cases[] = {{0, 0, 32, 0}, {1, 1, 34, 2}, {16, 16, 64, 32}, {0, 16, 32, 32}};
    for (const Case& c : cases)
    {
        const size_t vertex = size_t(17 * c.i + c.j);
        const float h = float(RawSample(heightmap, c.x, c.z));
        EXPECT_VECTOR_NEAR(mesh.GetVertices()[vertex], Vector3f(float(c.x), h * 10 / 32766, float(c.z) * 2), 0);
        EXPECT_EQ(mesh.GetUV()[vertex], Vector2f(float(c.x) / 64, float(c.z) / 64));
        // The normal comes from the full-resolution samples around the vertex, not from the
        // vertices two samples away.
        EXPECT_VECTOR_NEAR(mesh.GetNormals()[vertex], heightmap.CalculateNormalSobel(c.x, c.z), 0);
    }
    // Patches outside their level leave the mesh alone.
    heightmap.UpdatePatchMesh(mesh, 2, 0, 1, 0, nullptr);
    EXPECT_EQ(mesh.GetVertices()[0], Vector3f(32, 0, 0));

    std::vector<int32_t> triangles;
    for (int mask : {15, 0})
    {
        heightmap.UpdatePatchIndices(mesh, 1, 0, 1, mask);
        triangles.clear();
        mesh.GetTriangles(triangles);
        // Mask 15 keeps the full 16 x 16 cells with two triangles each, 512 in all. Mask 0 leaves
        // 32 fewer. Only the indices are rebuilt; the vertices stay those of the earlier update.
        EXPECT_EQ(triangles.size(), mask == 15 ? 512u * 3 : 480u * 3) << mask;
        std::vector<int32_t> strip;
        mesh.GetTriangleStrip(strip, 0);
        EXPECT_FALSE(strip.empty());
    }
}

TEST(HeightmapPhysicsSample, TheWordHoldsTheHeightTheMaterialTwiceAndTheTessellationFlag)
{
    struct Case
    {
        int16_t height;
        int material;
        uint32_t word;
    };
    // Bits 0 to 15 hold the height, 16 to 22 the material, 23 the flag and 24 to 30 the material
    // again. For material 5 the upper half is 0x05 and 0x80 + 5 = 0x85. A height of -1 must fill
    // just the low 16 bits: sign extension would also set bit 31, which the last word has clear.
    const Case cases[] = {
        {0, 0, 0x00800000u},
        {0x1234, 5, 0x05851234u},
        {32766, 0x85, 0x05857FFEu}, // only the low 7 material bits
        {-1, 127, 0x7FFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Heightmap::PackHeightFieldSample(c.height, c.material), c.word) << c.height << " " << c.material;
}

TEST_F(HeightmapTest, ThePhysicsFieldDescribesTheWholeHeightmapAndFollowsEveryEdit)
{
    // Counts are compared with this starting value, so fields that already exist do not matter.
    const NxU32 fieldsBefore = GetPhysicsSDK()->getNbHeightFields();
    TerrainData* terrain = TerrainData::CreateForScript();
    ASSERT_NE(terrain, nullptr);
    Heightmap& heightmap = terrain->GetHeightmap();
    PhysicMaterial& material = MakeObject<PhysicMaterial>();
    material.AfterLoad(kAfterLoadDefault);
    heightmap.SetDefaultPhysicMaterial(PPtr<PhysicMaterial>(&material));
    const int index = heightmap.GetMaterialIndex();
    EXPECT_EQ(index, material.GetMaterialIndex());
    SetSample(heightmap, 3, 5, 0.5f);

    NxHeightFieldDesc desc;
    std::vector<uint32_t> samples;
    heightmap.BuildHeightFieldDesc(desc, samples);
    EXPECT_EQ(desc.nbRows, 33u);
    EXPECT_EQ(desc.nbColumns, 33u);
    EXPECT_EQ(desc.format, NX_HF_S16_TM);
    EXPECT_EQ(desc.sampleStride, 4u);
    // The description points into the samples vector and does not own the data, so the vector must
    // stay alive and unresized while the description is in use.
    EXPECT_EQ(desc.samples, samples.data());
    EXPECT_EQ(desc.verticalExtent, 0.0f);
    EXPECT_EQ(desc.thickness, 0.0f);
    EXPECT_EQ(desc.convexEdgeThreshold, 4.0f);
    EXPECT_EQ(desc.flags, 0u);
    ASSERT_EQ(samples.size(), 33u * 33u);
    EXPECT_EQ(samples[3 * 33 + 5], Heightmap::PackHeightFieldSample(16383, index));

    ASSERT_TRUE(heightmap.CreateOrUpdateHeightField());
    NxHeightField* field = heightmap.GetHeightField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbHeightFields(), fieldsBefore + 1);
    EXPECT_EQ(field->getSample(3, 5), Heightmap::PackHeightFieldSample(16383, index));

    // A block edit reaches the field's rows (x) and columns (z).
    std::vector<float> block = {0.25f, 1.0f, 0.75f, 0.5f, 0, 0}; // 3 wide along x, 2 along z
    // The field exists by now, so the edit has to reach it with no further call. Element 1 is
    // sample (31, 31) and element 3 starts the second row at (30, 32). The 0.75 at (32, 31) gives
    // 24574.5 and is stored as 24575.
    ASSERT_TRUE(heightmap.SetHeights(30, 31, 3, 2, block.data(), block.size(), false));
    EXPECT_EQ(field->getSample(31, 31), Heightmap::PackHeightFieldSample(32766, index));
    EXPECT_EQ(field->getSample(30, 32), Heightmap::PackHeightFieldSample(16383, index));
    EXPECT_EQ(field->getSample(32, 31), Heightmap::PackHeightFieldSample(24575, index));
    // A new resolution reloads it at the new size.
    heightmap.SetResolution(65);
    // The field is reloaded in place, so its pointer stays valid. Sample (3, 5) then reads height
    // 0, because changing the resolution clears the heights, but it keeps its material.
    EXPECT_EQ(heightmap.GetHeightField(), field);
    EXPECT_EQ(field->getNbRows(), 65u);
    EXPECT_EQ(field->getSample(3, 5), Heightmap::PackHeightFieldSample(0, index));

    // The terrain is deleted by hand so that the count afterwards can show that its physics field
    // went with it.
    Object::DeleteObject(terrain);
    EXPECT_EQ(GetPhysicsSDK()->getNbHeightFields(), fieldsBefore);
}
