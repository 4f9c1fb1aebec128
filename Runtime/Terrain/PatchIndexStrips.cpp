/*
 * Turns a neighbour mask into a triangle list and that list into a cached index strip.
 * GetPatchIndexStrip picks one of sixteen cache slots by the low four mask bits; on a miss
 * BuildPatchTriangles lists the triangles and StripifyIndices joins them. The list comes in three
 * parts that together cover the grid once: the side pieces along stitched edges, the corners that
 * touch such an edge, and regular quads for the rest. Their bounds depend on each other, so a
 * change to one part must be matched in the others.
 */
#include "Runtime/Terrain/PatchIndexStrips.h"

#include "Runtime/Filters/Mesh/TriangleStrips.h"
#include "Runtime/Utilities/LogAssert.h"

using TerrainPatch::VertexIndex;

namespace
{
// Triangles given as three (i, j) vertices.
struct CornerTriangles
{
    int count;
    // Up to four triangles, each as i0, j0, i1, j1, i2, j2; the largest coordinate, 16, fits an
    // int8_t.
    int8_t vertices[4][6];
};

// The quads of a corner that neither the side pieces nor the regular grid cover: two along the
// stitched edge when one edge of the corner is stitched, the L of three around the corner vertex
// when both are.
struct CornerPiece
{
    int firstEdge, secondEdge;
    CornerTriangles firstOnly, secondOnly, both;
};

// The odd vertex of a stitched edge beside the corner must not appear. With only the left edge
// stitched, the left-top corner leaves out (0, 15), and the triangle (0, 16), (1, 15), (0, 14)
// spans the gap. The vertex order keeps the grid's winding.
const CornerPiece kCornerPieces[4] = {
    {TerrainPatch::kLeftEdge, TerrainPatch::kTopEdge,
     {3, {{1, 15, 1, 14, 0, 14}, {0, 16, 1, 15, 0, 14}, {1, 15, 0, 16, 1, 16}}},
     {3, {{0, 16, 1, 15, 0, 15}, {1, 15, 2, 16, 2, 15}, {2, 16, 1, 15, 0, 16}}},
     {4, {{0, 14, 1, 15, 1, 14}, {1, 15, 2, 16, 2, 15}, {0, 16, 1, 15, 0, 14}, {2, 16, 1, 15, 0, 16}}}},
    {TerrainPatch::kRightEdge, TerrainPatch::kTopEdge,
     {3, {{15, 14, 15, 15, 16, 14}, {15, 15, 16, 16, 16, 14}, {16, 16, 15, 15, 15, 16}}},
     {3, {{15, 15, 16, 16, 16, 15}, {14, 16, 15, 15, 14, 15}, {15, 15, 14, 16, 16, 16}}},
     {4, {{15, 15, 16, 14, 15, 14}, {14, 16, 15, 15, 14, 15}, {15, 15, 16, 16, 16, 14}, {15, 15, 14, 16, 16, 16}}}},
    {TerrainPatch::kLeftEdge, TerrainPatch::kBottomEdge,
     {3, {{1, 2, 1, 1, 0, 2}, {1, 1, 0, 0, 0, 2}, {0, 0, 1, 1, 1, 0}}},
     {3, {{1, 1, 0, 0, 0, 1}, {2, 0, 1, 1, 2, 1}, {1, 1, 2, 0, 0, 0}}},
     {4, {{1, 1, 0, 2, 1, 2}, {2, 0, 1, 1, 2, 1}, {1, 1, 0, 0, 0, 2}, {1, 1, 2, 0, 0, 0}}}},
    {TerrainPatch::kRightEdge, TerrainPatch::kBottomEdge,
     {3, {{15, 1, 15, 2, 16, 2}, {16, 0, 15, 1, 16, 2}, {15, 1, 16, 0, 15, 0}}},
     {3, {{16, 0, 15, 1, 16, 1}, {15, 1, 14, 0, 14, 1}, {14, 0, 15, 1, 16, 0}}},
     {4, {{16, 2, 15, 1, 15, 2}, {15, 1, 14, 0, 14, 1}, {16, 0, 15, 1, 16, 2}, {14, 0, 15, 1, 16, 0}}}},
};

void AddTriangle(std::vector<int32_t>& triangles, int i0, int j0, int i1, int j1, int i2, int j2)
{
    triangles.push_back(VertexIndex(i0, j0));
    triangles.push_back(VertexIndex(i1, j1));
    triangles.push_back(VertexIndex(i2, j2));
}

void AddCornerTriangles(std::vector<int32_t>& triangles, const CornerTriangles& corner)
{
    for (int t = 0; t < corner.count; t++)
    {
        const int8_t* v = corner.vertices[t];
        AddTriangle(triangles, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
}

struct StripCacheEntry
{
    // Stays false after a failed build, so the next request for the mask tries again.
    bool built = false;
    std::vector<uint16_t> indices;
};

// Indexed by mask. A built entry is not written again, which keeps the index pointers handed out
// by GetPatchIndexStrip valid.
StripCacheEntry g_StripCache[16];

void BuildStrip(int mask, StripCacheEntry& entry)
{
    std::vector<int32_t> triangles;
    BuildPatchTriangles(mask, triangles);
    std::vector<int32_t> strip;
    if (!StripifyIndices(triangles.data(), triangles.size(), strip))
    {
        ErrorString("Failed to build the index strip of a terrain patch");
        return;
    }
    // Narrowing to 16 bits loses nothing: the highest vertex index is 17 * 16 + 16 = 288.
    entry.indices.assign(strip.begin(), strip.end());
    entry.built = true;
}
} // namespace

void BuildPatchTriangles(int mask, std::vector<int32_t>& triangles)
{
    mask &= TerrainPatch::kNoEdgeStitched;
    const bool left = (mask & TerrainPatch::kLeftEdge) == 0;
    const bool right = (mask & TerrainPatch::kRightEdge) == 0;
    const bool top = (mask & TerrainPatch::kTopEdge) == 0;
    const bool bottom = (mask & TerrainPatch::kBottomEdge) == 0;

    triangles.clear();
    triangles.reserve(512 * 3);

    // Side pieces: the border quads 2 .. 14 of a stitched edge, two at a time around each even
    // edge vertex pair.
    for (int k = 1; k <= 6 && left; k++)
    {
        // For k = 1, n is 2 and the left edge gets the triangles (19, 2, 20), (2, 4, 20) and (4,
        // 21, 20): index 3, the odd edge vertex, is skipped. The last k, 6, ends at vertex 14,
        // where the corner piece takes over.
        const int n = 2 * k;
        AddTriangle(triangles, 1, n, 0, n, 1, n + 1);
        AddTriangle(triangles, 0, n, 0, n + 2, 1, n + 1);
        AddTriangle(triangles, 0, n + 2, 1, n + 2, 1, n + 1);
    }
    for (int k = 1; k <= 6 && right; k++)
    {
        const int n = 2 * k;
        AddTriangle(triangles, 15, n, 15, n + 1, 16, n);
        AddTriangle(triangles, 16, n, 15, n + 1, 16, n + 2);
        AddTriangle(triangles, 16, n + 2, 15, n + 1, 15, n + 2);
    }
    for (int k = 1; k <= 6 && top; k++)
    {
        const int n = 2 * k;
        AddTriangle(triangles, n, 16, n + 1, 15, n, 15);
        AddTriangle(triangles, n + 1, 15, n, 16, n + 2, 16);
        AddTriangle(triangles, n + 2, 16, n + 2, 15, n + 1, 15);
    }
    for (int k = 1; k <= 6 && bottom; k++)
    {
        const int n = 2 * k;
        AddTriangle(triangles, n, 0, n, 1, n + 1, 1);
        AddTriangle(triangles, n + 1, 1, n + 2, 0, n, 0);
        AddTriangle(triangles, n + 2, 0, n + 1, 1, n + 2, 1);
    }

    for (const CornerPiece& corner : kCornerPieces)
    {
        // A corner with neither edge stitched adds nothing here, because the regular grid below
        // reaches it.
        const bool first = (mask & corner.firstEdge) == 0;
        const bool second = (mask & corner.secondEdge) == 0;
        if (first && second)
            AddCornerTriangles(triangles, corner.both);
        else if (first)
            AddCornerTriangles(triangles, corner.firstOnly);
        else if (second)
            AddCornerTriangles(triangles, corner.secondOnly);
    }

    // A stitched edge takes its whole border strip out of the grid. With one edge stitched, those
    // 32 triangles are replaced by 18 from the side pieces and 3 from each of its two corners, 24
    // in all.
    const int i0 = left ? 1 : 0, i1 = right ? 15 : 16;
    const int j0 = bottom ? 1 : 0, j1 = top ? 15 : 16;
    for (int j = j0; j < j1; j++)
    {
        for (int i = i0; i < i1; i++)
        {
            // Each quad is split along the diagonal from (i, j) to (i + 1, j + 1).
            AddTriangle(triangles, i, j, i, j + 1, i + 1, j + 1);
            AddTriangle(triangles, i, j, i + 1, j + 1, i + 1, j);
        }
    }
}

PatchIndexStrip GetPatchIndexStrip(int mask)
{
    StripCacheEntry& entry = g_StripCache[mask & TerrainPatch::kNoEdgeStitched];
    if (!entry.built)
        BuildStrip(mask & TerrainPatch::kNoEdgeStitched, entry);
    PatchIndexStrip strip;
    if (entry.built)
    {
        strip.indices = entry.indices.data();
        strip.count = uint32_t(entry.indices.size());
    }
    return strip;
}
