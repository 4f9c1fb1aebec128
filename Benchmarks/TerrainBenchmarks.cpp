// Terrain data: loading a 2049 x 2049 terrain through the persistent manager against reading the
// same file's bytes into memory (the ratio is printed at the end), and writing a 513 x 513 block of
// heights into it, with the patch errors computed at once and delayed. No physics SDK runs here,
// so the times leave out the physics height field.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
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
