/*
 * Fills a patch mesh in two independent steps: positions, texture coordinates and normals sampled
 * from the height grid, and triangle indices looked up by edge mask. The index step reads neither
 * heights nor patch coordinates, so a changed mask needs that step alone.
 */
#include "Runtime/Graphics/Heightmap/Heightmap.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Terrain/PatchIndexStrips.h"

// The vertices of a terrain patch mesh come from the heightmap; its indices from the strip shared
// by every patch with the same stitched edges.

void Heightmap::UpdatePatchMesh(Mesh& mesh, int px, int pz, int level, int,
                                const HeightmapNeighbour* const neighbours[4]) const
{
    if (m_Heights.empty() || level < 0 || level > m_Levels)
        return;
    // With m_Levels = 3, level 1 has 4 patches a side, so px and pz run from 0 to 3.
    const int side = 1 << (m_Levels - level);
    if (px < 0 || pz < 0 || px >= side || pz >= side)
        return;

    const int step = 1 << level;
    const float inverseWidth = 1.0f / float(m_Width - 1);
    const float inverseHeight = 1.0f / float(m_Height - 1);
    dynamic_array<Vector3f>& vertices = mesh.GetVertices();
    dynamic_array<Vector3f>& normals = mesh.GetNormals();
    dynamic_array<Vector2f>& uvs = mesh.GetUV();
    vertices.resize_initialized(TerrainPatch::kVertexCount);
    normals.resize_initialized(TerrainPatch::kVertexCount);
    uvs.resize_initialized(TerrainPatch::kVertexCount);
    for (int i = 0; i < kPatchSamples; i++)
    {
        // A patch has 17 samples but advances by 16, so neighbours share their border. At level 1,
        // patch px = 2 covers x = 64 to 96 in steps of 2, and patch 3 starts again at 96.
        const int x = (16 * px + i) * step;
        for (int j = 0; j < kPatchSamples; j++)
        {
            const int z = (16 * pz + j) * step;
            const size_t vertex = size_t(TerrainPatch::VertexIndex(i, j));
            const float height = float(m_Heights[size_t(x) * size_t(m_Height) + size_t(z)]);
            vertices[vertex] = Vector3f(float(x) * m_Scale.x, height * m_Scale.y / float(kMaxHeightValue),
                                        float(z) * m_Scale.z);
            uvs[vertex] = Vector2f(float(x) * inverseWidth, float(z) * inverseHeight);
            normals[vertex] = CalculateNormalSobelRespectingNeighbors(x, z, neighbours);
        }
    }
    mesh.SetChannelsDirty(true, false);
}

void Heightmap::UpdatePatchIndices(Mesh& mesh, int, int, int, int mask) const
{
    PatchIndexStrip strip = GetPatchIndexStrip(mask);
    // An empty strip leaves the mesh with the indices it had.
    if (strip.count == 0)
        return;
    mesh.SetIndices(strip.indices, strip.count, 0, Mesh::k16BitIndices | Mesh::kTriangleStrip | Mesh::kSubMeshSpansWholeMesh);
}
