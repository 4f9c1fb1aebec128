// Loading 100,000 small objects from one file through the persistent manager, against reading the
// same file's bytes into memory; prints the ratio of the two times at the end.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/SerializedFileWriter.h"

namespace
{
// Compares creating every object of a serialized file with merely reading that file's bytes. Both
// benchmarks ask for the fixture path before their timed loops, so writing the file, done once on
// the first request, is not measured. The main function then runs them through one reporter, which
// prints the ratio afterwards.
constexpr int kObjects = 100000;

// Writes the file once into a temporary folder that is removed at exit.
const std::string& GetFixtureFile()
{
    static std::string path = [] {
        EnsureSerializedFileTestClasses();
        std::string pattern = "/tmp/korvu_pm_bench_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy
        // of the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        std::string folder = mkdtemp(buffer.data());
        std::string file = folder + "/level0";
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        SerializedFileTestLeaf leaf(DefaultMemoryLabel(), kCreateObjectDefault);
        for (int i = 1; i <= kObjects; i++)
        {
            leaf.m_Value = i;
            writer.AddObject(leaf, i);
        }
        writer.WriteFiles(file);
        // Static because the handler given to atexit must be a plain function pointer and so
        // cannot capture. It is built before the handler is registered, so it is destroyed only
        // after the handler has run.
        static std::string toRemove = folder;
        atexit([] { DeletePath(toRemove); });
        return file;
    }();
    return path;
}

void BM_LoadObjectsThroughPersistentManager(benchmark::State& state)
{
    const std::string& file = GetFixtureFile();
    for (auto _ : state)
    {
        // A new manager for each iteration, so no load profits from the one before; its
        // construction and destruction count in the time.
        StandalonePersistentManager manager(2);
        std::vector<Object*> objects;
        objects.reserve(kObjects);
        for (int i = 1; i <= kObjects; i++)
            objects.push_back(Object::LoadByInstanceID(manager.GetInstanceIDFromPath(file, i)));
        // Deleting is not part of loading, but must happen before the next iteration loads the
        // same ids again.
        state.PauseTiming();
        for (Object* object : objects)
            Object::DeleteObject(object);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_LoadObjectsThroughPersistentManager)->Unit(benchmark::kMillisecond);

void BM_ReadFileBytes(benchmark::State& state)
{
    const std::string& file = GetFixtureFile();
    for (auto _ : state)
    {
        std::string bytes;
        ReadStringFromFile(bytes, file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("loading 100000 objects / reading the file's bytes", "BM_LoadObjectsThroughPersistentManager",
                        "BM_ReadFileBytes");
    benchmark::Shutdown();
    return 0;
}
