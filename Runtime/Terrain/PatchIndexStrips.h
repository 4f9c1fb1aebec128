#pragma once
// The index strips of terrain patch meshes. A patch is a grid of 17 x 17 vertices, vertex (i, j) at
// index 17 i + j, i along the heightmap's x and j along its z. An edge whose neighbour is drawn one
// level coarser is stitched: its odd vertices are left out of the triangles, so that the two patches
// meet without cracks. One strip per combination of stitched edges serves every patch.

#include <cstdint>
#include <vector>

namespace TerrainPatch
{
constexpr int kVerticesPerSide = 17;
constexpr int kVertexCount = kVerticesPerSide * kVerticesPerSide;

// Bits of the neighbour mask: a set bit leaves that edge whole (its neighbour is not coarser, or
// there is none); a clear bit stitches it.
enum NeighborMask
{
    kLeftEdge = 1,   // i = 0
    kRightEdge = 2,  // i = 16
    kTopEdge = 4,    // j = 16
    kBottomEdge = 8, // j = 0
    kNoEdgeStitched = 15,
};

constexpr int VertexIndex(int i, int j) { return kVerticesPerSide * i + j; }
} // namespace TerrainPatch

struct PatchIndexStrip
{
    const uint16_t* indices = nullptr;
    uint32_t count = 0;
};

// The patch's triangles for the low four bits of mask, three indices each: 512 with nothing
// stitched, 8 fewer for each stitched edge, all wound as the grid's.
void BuildPatchTriangles(int mask, std::vector<int32_t>& triangles);

// The strip of the low four bits of mask, built on first request and kept for the life of the
// program (main thread only). Empty when it could not be built.
PatchIndexStrip GetPatchIndexStrip(int mask);
