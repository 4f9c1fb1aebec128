// Fuzz target of terrain data: the input (after its first byte) is a TerrainData's serialized data,
// read with the streamed reader, the byte-swapped streamed reader or the checked reader (first byte
// modulo 3). The terrain read is set up as after a load and then used as the renderers, colliders
// and scripts use it: heights, normals and steepness sampled over and around it, every patch's
// error and bounds, a block edit (delayed and not) with the delayed errors computed, trees replanted
// and removed, and the data written back and read again. Damaged sizes must be mended with a
// message, never read or written outside an array, nor hang.
//
// Terrains whose alpha maps or base map are larger than 128 pixels a side, or that have more than
// eight layers, are skipped once read: blending such a base map costs seconds in this build, and
// the splat database's tests cover it. The alpha textures the after-load step makes are deleted
// after each input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
constexpr int kMaxSplatSide = 128;
constexpr int kMaxLayers = 8;

TerrainData* NewTerrain()
{
    return static_cast<TerrainData*>(Object::CreateByClassID(ClassID::TerrainData));
}

struct Setup
{
    TypeTree tree;
    Setup()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        TerrainData* terrain = NewTerrain();
        tree = GenerateFixtureTypeTree(*terrain, "TerrainData");
        Object::DeleteObject(terrain);
    }
};

void Use(TerrainData& terrain)
{
    Heightmap& heightmap = terrain.GetHeightmap();
    for (float u : {-0.5f, 0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 1.5f})
    {
        for (float v : {-1.0f, 0.0f, 0.7f, 1.0f, 3.0f})
        {
            heightmap.GetInterpolatedHeight(u, v);
            heightmap.GetSteepness(u, v);
        }
    }
    heightmap.GetHeight(-3, heightmap.GetHeight() + 4);
    for (int level = 0; level <= heightmap.GetLevels(); level++)
    {
        int side = 1 << (heightmap.GetLevels() - level);
        for (int pz = -1; pz <= side && pz < 8; pz++)
        {
            for (int px = -1; px <= side && px < 8; px++)
            {
                heightmap.GetPatchError(px, pz, level);
                heightmap.GetPatchBounds(px, pz, level);
            }
        }
    }
    // A block straddling the far corner is refused; one inside is written, delayed and not.
    const int w = 5, h = 3;
    std::vector<float> block(size_t(w * h), 0.75f);
    heightmap.SetHeights(heightmap.GetWidth() - 2, heightmap.GetHeight() - 2, w, h, block.data(), block.size(), true);
    if (heightmap.GetWidth() >= w && heightmap.GetHeight() >= h)
    {
        heightmap.SetHeights(heightmap.GetWidth() - w, 0, w, h, block.data(), block.size(), true);
        std::vector<int> computed;
        heightmap.ComputeDelayedLod(computed);
        heightmap.SetHeights(0, heightmap.GetHeight() - h, w, h, block.data(), block.size(), false);
    }
    std::vector<float> heights(size_t(w * h));
    heightmap.GetHeights(0, 0, w, h, heights.data());

    TreeDatabase& trees = terrain.GetTreeDatabase();
    trees.RecalculateTreePositions();
    trees.RemoveTrees(Vector2f(0.5f, 0.5f), 0.25f, 0);
    TreeInstance tree;
    tree.position = Vector3f(0.25f, 0.0f, 0.75f);
    trees.AddTree(tree);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    const int kind = data[0] % 3;
    std::vector<uint8_t> bytes(data + 1, data + size);

    std::vector<Object*> texturesBefore;
    Object::FindAllDerivedObjectPointers(ClassID::Texture2D, &texturesBefore);

    TerrainData* terrain = NewTerrain();
    if (kind == 2)
        ReadFixtureBytesChecked(*terrain, "TerrainData", setup.tree, bytes);
    else
        ReadFixtureBytes(*terrain, bytes, kind == 1 ? uint32_t(kSwapEndianess) : 0u);
    const SplatDatabase& splat = terrain->GetSplatDatabase();
    if (splat.GetAlphamapResolution() > kMaxSplatSide || splat.GetBaseMapResolution() > kMaxSplatSide ||
        splat.GetDepth() > kMaxLayers)
    {
        Object::DeleteObject(terrain);
        return 0;
    }
    terrain->AfterReadOnLoadingThread();
    terrain->AfterLoad(kAfterLoadFromDisk);
    Use(*terrain);

    std::vector<uint8_t> written = WriteFixtureBytes(*terrain);
    TerrainData* copy = NewTerrain();
    ReadFixtureBytes(*copy, written);
    copy->AfterLoad(kAfterLoadFromDisk);
    Object::DeleteObject(copy);
    Object::DeleteObject(terrain);

    std::vector<Object*> textures;
    Object::FindAllDerivedObjectPointers(ClassID::Texture2D, &textures);
    for (Object* texture : textures)
    {
        if (std::find(texturesBefore.begin(), texturesBefore.end(), texture) == texturesBefore.end())
            Object::DeleteObject(texture);
    }
    return 0;
}
