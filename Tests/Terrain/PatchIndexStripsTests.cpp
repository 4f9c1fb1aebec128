/*
 * Checks the triangle lists and strips built for a terrain patch's sixteen edge-stitching masks.
 * The helpers turn each strip back into a triangle list, rotate every triangle to a common form
 * and collect the triangles in multisets, so a strip and a list compare equal whatever their
 * order. Geometry is tested on vertex positions recovered from the indices, in grid units, by the
 * sign of a cross product. The last test covers the lookup itself: repeated requests and masks
 * with extra bits must yield the same index pointer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/Filters/Mesh/TriangleStrips.h"
#include "Runtime/Terrain/PatchIndexStrips.h"

namespace
{
typedef std::array<int32_t, 3> Triangle;

// Rotated so that the smallest index comes first: triangles of equal winding compare equal.
Triangle Canonical(Triangle t)
{
    // Rotation keeps the cyclic order, so opposite windings stay different: {5, 7, 2} becomes {7,
    // 2, 5}, then {2, 5, 7}, while {5, 2, 7} becomes {2, 7, 5}.
    while (t[0] > t[1] || t[0] > t[2])
        t = {t[1], t[2], t[0]};
    return t;
}

std::multiset<Triangle> TriangleSet(const std::vector<int32_t>& list)
{
    // A multiset, so that a triangle drawn twice does not compare equal to one drawn once.
    std::multiset<Triangle> set;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        set.insert(Canonical({list[i], list[i + 1], list[i + 2]}));
    return set;
}

struct Point
{
    double i, j;
};

Point VertexPosition(int32_t index)
{
    // Undoes the layout i * kVerticesPerSide + j; both operations are on integers, so the division
    // drops j.
    return {double(index / TerrainPatch::kVerticesPerSide), double(index % TerrainPatch::kVerticesPerSide)};
}

double Cross(Point a, Point b, Point c)
{
    // Twice the signed area. The grid's triangle (0,0), (0,1), (1,1) gives 0 * 1 - 1 * 1 = -1, so
    // the grid's winding is negative and a degenerate triangle gives 0.
    return (b.i - a.i) * (c.j - a.j) - (b.j - a.j) * (c.i - a.i);
}

// Strictly inside; the sample points never lie on a triangle edge (edges run along the grid lines
// and the diagonals i + j or i - j = integer).
bool Contains(const int32_t* t, Point p)
{
    Point a = VertexPosition(t[0]), b = VertexPosition(t[1]), c = VertexPosition(t[2]);
    double d0 = Cross(a, b, p), d1 = Cross(b, c, p), d2 = Cross(c, a, p);
    // Either winding counts as inside, so coverage is judged apart from winding, which has its own
    // check.
    return (d0 < 0 && d1 < 0 && d2 < 0) || (d0 > 0 && d1 > 0 && d2 > 0);
}

int StitchedEdgeCount(int mask)
{
    int count = 0;
    for (int bit = 1; bit <= 8; bit <<= 1)
        count += (mask & bit) == 0;
    return count;
}

std::vector<int32_t> StripTriangles(int mask)
{
    PatchIndexStrip strip = GetPatchIndexStrip(mask);
    std::vector<int32_t> list;
    DestripifyAppend(strip.indices, strip.count, 2, list);
    return list;
}
} // namespace

TEST(PatchIndexStrips, TriangleCountsPerStitchCase)
{
    struct Case
    {
        int mask;
        size_t triangles;
    };
    // The full grid has 16 * 16 * 2 = 512 triangles and each stitched edge takes away 8, so one
    // edge leaves 504 and all four leave 480.
    const Case cases[] = {
        {TerrainPatch::kNoEdgeStitched, 512},
        {0, 480},
        {TerrainPatch::kNoEdgeStitched & ~TerrainPatch::kLeftEdge, 504},
        {TerrainPatch::kNoEdgeStitched & ~TerrainPatch::kBottomEdge, 504},
        {TerrainPatch::kRightEdge | TerrainPatch::kBottomEdge, 496}, // left and top stitched
        {TerrainPatch::kLeftEdge | TerrainPatch::kRightEdge, 496},   // top and bottom stitched
        {TerrainPatch::kTopEdge, 488},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> triangles;
        BuildPatchTriangles(c.mask, triangles);
        EXPECT_EQ(triangles.size(), 3 * c.triangles) << "mask " << c.mask;
        EXPECT_EQ(StripTriangles(c.mask).size(), 3 * c.triangles) << "mask " << c.mask;
    }
}

// Every mask: the strip holds exactly the mask's triangles with their winding, the triangles tile the
// patch's square once without gaps, and a stitched edge uses none of its odd vertices.
TEST(PatchIndexStrips, StitchedStripsTileThePatch)
{
    // Offsets within a cell. The first four fall one in each quarter cut by the cell's two
    // diagonals, so both triangles of a cell are sampled whichever diagonal splits it.
    const Point samples[] = {{0.23, 0.61}, {0.61, 0.23}, {0.37, 0.89}, {0.89, 0.37}, {0.13, 0.07}};
    for (int mask = 0; mask < 16; mask++)
    {
        SCOPED_TRACE(mask);
        std::vector<int32_t> triangles;
        BuildPatchTriangles(mask, triangles);
        ASSERT_EQ(triangles.size(), size_t(3 * (512 - 8 * StitchedEdgeCount(mask))));
        EXPECT_EQ(TriangleSet(StripTriangles(mask)), TriangleSet(triangles));

        std::set<int32_t> used(triangles.begin(), triangles.end());
        for (int32_t index : used)
            ASSERT_LT(index, TerrainPatch::kVertexCount);
        for (size_t t = 0; t < triangles.size(); t += 3)
        {
            const Point a = VertexPosition(triangles[t]), b = VertexPosition(triangles[t + 1]),
                        c = VertexPosition(triangles[t + 2]);
            EXPECT_LT(Cross(a, b, c), 0.0) << "triangle " << t / 3 << " is not wound as the grid";
        }
        struct Edge
        {
            int bit, i, j, di, dj; // vertex k of the edge is (i + k di, j + k dj)
        };
        // i runs from left to right and j from bottom to top; vertex 3 of the right edge is (16,
        // 3).
        const Edge edges[] = {{TerrainPatch::kLeftEdge, 0, 0, 0, 1},
                              {TerrainPatch::kRightEdge, 16, 0, 0, 1},
                              {TerrainPatch::kTopEdge, 0, 16, 1, 0},
                              {TerrainPatch::kBottomEdge, 0, 0, 1, 0}};
        for (const Edge& e : edges)
        {
            if (mask & e.bit)
                continue;
            for (int odd = 1; odd < 16; odd += 2)
            {
                EXPECT_EQ(used.count(TerrainPatch::VertexIndex(e.i + odd * e.di, e.j + odd * e.dj)), 0u)
                    << "edge " << e.bit << " vertex " << odd;
            }
        }

        int badPoints = 0;
        for (int i = 0; i < 16; i++)
            for (int j = 0; j < 16; j++)
                for (const Point& s : samples)
                {
                    const Point p = {i + s.i, j + s.j};
                    // 0 means a gap at the point, 2 or more an overlap.
                    int covering = 0;
                    for (size_t t = 0; t < triangles.size(); t += 3)
                        covering += Contains(&triangles[t], p);
                    if (covering != 1)
                        ADD_FAILURE() << "point (" << p.i << ", " << p.j << ") covered " << covering << " times";
                    badPoints += covering != 1;
                    // The sixth bad point within one mask ends the whole test, later masks
                    // included, to keep the failure output short.
                    if (badPoints > 5)
                        return;
                }
    }
}

TEST(PatchIndexStrips, UnstitchedPatchIsTheRegularGrid)
{
    std::vector<int32_t> grid;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
        {
            using TerrainPatch::VertexIndex;
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and have the
            // negative winding.
            grid.insert(grid.end(), {VertexIndex(i, j), VertexIndex(i, j + 1), VertexIndex(i + 1, j + 1)});
            grid.insert(grid.end(), {VertexIndex(i, j), VertexIndex(i + 1, j + 1), VertexIndex(i + 1, j)});
        }
    EXPECT_EQ(TriangleSet(StripTriangles(TerrainPatch::kNoEdgeStitched)), TriangleSet(grid));
}

TEST(PatchIndexStrips, StripsAreBuiltOncePerMaskAndIgnoreHigherBits)
{
    PatchIndexStrip first = GetPatchIndexStrip(5);
    // Two null pointers would compare equal below, so this has to hold first.
    ASSERT_NE(first.indices, nullptr);
    PatchIndexStrip again = GetPatchIndexStrip(5);
    EXPECT_EQ(again.indices, first.indices);
    EXPECT_EQ(again.count, first.count);
    PatchIndexStrip high = GetPatchIndexStrip(5 | 0x30);
    EXPECT_EQ(high.indices, first.indices);
    // -16 + 5 is -11, whose low four bits are 0101, again mask 5; a signed remainder by 16 would
    // give -11 instead.
    PatchIndexStrip negative = GetPatchIndexStrip(-16 + 5);
    EXPECT_EQ(negative.indices, first.indices);
    EXPECT_NE(GetPatchIndexStrip(6).indices, first.indices);
}
