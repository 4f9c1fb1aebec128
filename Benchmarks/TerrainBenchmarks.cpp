// Terrain data: loading a 2049 x 2049 terrain through the persistent manager against reading the
// same file's bytes into memory (the ratio is printed at the end), and writing a 513 x 513 block of
// heights into it, with the patch errors computed at once and delayed. No physics SDK runs here,
// so the times leave out the physics height field. Detail patches: the mesh of one patch of grass
// quads or turned meshes, built as a patch comes within a camera's reach.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/StoredTerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
constexpr int kLevels = 7; // 2049 samples a side

// Writes the file once into a temporary folder that is removed at exit.
const std::string& GetTerrainFile()
{
    static std::string path = [] {
        EnsureSerializedFileTestClasses();
        std::string pattern = "/tmp/korvu_terrain_bench_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        std::string folder = mkdtemp(buffer.data());
        std::string file = folder + "/level0";
        StoredTerrainData stored = StoredTerrainData::Flat(kLevels);
        stored.name = "Bench";
        for (size_t i = 0; i < stored.heightmap.heights.size(); i++)
            stored.heightmap.heights[i] = int16_t((i * 2654435761u) % 32767);
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        TypeTree tree = GenerateFixtureTypeTree(stored, "TerrainData", kReadWriteFromSerializedFile);
        writer.AddObjectBytes(1, ClassID::TerrainData, ClassID::TerrainData,
                              WriteFixtureBytes(stored, kReadWriteFromSerializedFile), &tree);
        writer.WriteFiles(file);
        static std::string toRemove = folder;
        atexit([] { DeletePath(toRemove); });
        return file;
    }();
    return path;
}

void BM_LoadTerrain(benchmark::State& state)
{
    const std::string& file = GetTerrainFile();
    for (auto _ : state)
    {
        StandalonePersistentManager manager(2);
        Object* terrain = Object::LoadByInstanceID(manager.GetInstanceIDFromPath(file, 1));
        benchmark::DoNotOptimize(terrain);
        state.PauseTiming();
        if (terrain == nullptr)
            state.SkipWithError("the terrain did not load");
        else
            Object::DeleteObject(terrain);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTerrain)->Unit(benchmark::kMillisecond);

void BM_ReadTerrainFileBytes(benchmark::State& state)
{
    const std::string& file = GetTerrainFile();
    for (auto _ : state)
    {
        std::string bytes;
        ReadStringFromFile(bytes, file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadTerrainFileBytes)->Unit(benchmark::kMillisecond);

// Argument: 1 to delay the patch errors (computed afterwards, outside the timing).
void BM_SetHeightsBlock(benchmark::State& state)
{
    const bool delayed = state.range(0) != 0;
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    Heightmap& heightmap = terrain->GetHeightmap();
    heightmap.SetResolution(2049);
    constexpr int kBlock = 513;
    std::vector<float> values(size_t(kBlock) * kBlock);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = float(i % 1000) / 1000.0f;
    std::vector<int> computed;
    for (auto _ : state)
    {
        heightmap.SetHeights(700, 900, kBlock, kBlock, values.data(), values.size(), delayed);
        if (delayed)
        {
            state.PauseTiming();
            heightmap.ComputeDelayedLod(computed);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlock);
    Object::DeleteObject(terrain);
}
BENCHMARK(BM_SetHeightsBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arguments: the render mode (0 billboards, 2 meshes turned and scaled) and the objects on each of
// a patch's 16 x 16 samples. One item is one patch mesh, built and deleted as a camera passes:
// the patches are built in turn and each deleted again when the next is built.
void BM_BuildDetailPatchMesh(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const int perSample = int(state.range(1));
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    Heightmap& heightmap = terrain->GetHeightmap();
    heightmap.SetResolution(513);
    heightmap.SetSize(Vector3f(1000.0f, 200.0f, 1000.0f));
    std::vector<float> heights(513u * 513u);
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = float((i * 2654435761u) % 1000u) / 1000.0f;
    heightmap.SetHeights(0, 0, 513, 513, heights.data(), heights.size(), false);

    Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    texture->InitTexture(64, 64, kTexFormatRGBA32, Texture2D::kMipmapMask);
    DetailPrototype grass;
    grass.prototypeTexture = texture;
    grass.renderMode = mode;
    DetailDatabase& details = terrain->GetDetailDatabase();
    details.SetDetailPrototypes({grass});
    constexpr int kPatches = 8, kSamples = 16;
    details.SetDetailResolution(kPatches * kSamples, kSamples);
    std::vector<int> counts(size_t(kPatches * kSamples) * size_t(kPatches * kSamples), perSample);
    details.SetLayer(0, 0, kPatches * kSamples, kPatches * kSamples, 0, counts.data(), counts.size());

    const Vector3f size = heightmap.GetSize();
    Mesh* previous = nullptr;
    int patch = 0;
    int64_t vertices = 0;
    for (auto _ : state)
    {
        Mesh* mesh = details.CreatePatchMesh(patch % kPatches, patch / kPatches, size, mode, 1.0f);
        Object::DeleteObject(previous);
        previous = mesh;
        vertices += mesh != nullptr ? int64_t(mesh->GetVertexCount()) : 0;
        patch = (patch + 1) % (kPatches * kPatches);
    }
    Object::DeleteObject(previous);
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices/patch"] = benchmark::Counter(double(vertices) / double(std::max<int64_t>(state.iterations(), 1)));
    Object::DeleteObject(terrain);
    Object::DeleteObject(texture);
}
BENCHMARK(BM_BuildDetailPatchMesh)->Args({0, 1})->Args({0, 8})->Args({2, 4})->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("loading a 2049 x 2049 terrain / reading the file's bytes", "BM_LoadTerrain",
                        "BM_ReadTerrainFileBytes");
    benchmark::Shutdown();
    return 0;
}
