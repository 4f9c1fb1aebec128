// Procedural textures: generating a 1024 x 1024 output against writing the same pixels, and the
// generation service's queue taking 100 rebuilds a frame without allocating per request.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "Platform/Substance/SubstanceApi.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"

namespace
{
// One generator handle over the all-generators package at 1024 x 1024, RGBA8 output of `uid`.
struct BenchGenerator
{
    SubEngineContext* context = nullptr;
    SubEngineHandle* handle = nullptr;
    // The linked assembly, held as a member so that it outlives the engine handle created over it:
    // members are destroyed after the destructor's body has released the handle.
    std::vector<uint32_t> assembly;
    // Filled in by the linker when the output is added. Generate pushes and fetches the output by
    // this value, not by the uid given to the constructor.
    uint32_t linkedUID = 0;

    // Runs the whole link step once, outside any timed loop: build the package, push it to a
    // linker, add one output, link, then create the engine handle from the result.
    explicit BenchGenerator(uint32_t uid)
    {
        SubEngineCreateContext(&context);
        SubEngineSetNoiseFunction(context, &PerlinNoise2D);
        const std::vector<uint8_t> package = WriteProceduralPackage(AllGeneratorsProceduralPackage(10));
        SubLinkerContext* linkerContext = nullptr;
        SubLinkerHandle* linker = nullptr;
        SubLinkerCreateContext(&linkerContext, kSubLinkerVersion, kSubLinkerTarget);
        SubLinkerCreateHandle(&linker, linkerContext);
        SubLinkerPush(linker, package.data(), package.size());
        // The four slots of the output all name the same uid and differ in their index, 0 to 3.
        SubOutputSlot slots[4];
        for (uint32_t c = 0; c < 4; ++c)
            slots[c] = SubOutputSlot{uid, c, 0.0f, 1.0f};
        SubLinkerAddOutput(linker, kSubPixelRGBA8, 0, 2, slots, 0, &linkedUID);
        const void* linked = nullptr;
        size_t size = 0;
        SubLinkerLink(linker, &linked, &size);
        // Rounds the byte count up to whole 32-bit words: 10 bytes give (10 + 3) / 4 = 3 words,
        // with the spare bytes left zero. The engine still gets the exact byte size below.
        assembly.assign((size + 3) / 4, 0);
        // The copy has to be made before the linker handle is released, since the linker supplied
        // the pointer.
        std::memcpy(assembly.data(), linked, size);
        SubLinkerReleaseHandle(linker);
        SubLinkerReleaseContext(linkerContext);
        SubEngineCreateHandle(&handle, context, assembly.data(), size, 0);
    }
    // Reverse order of creation: the handle goes before the context it was created from.
    ~BenchGenerator()
    {
        SubEngineReleaseHandle(handle);
        SubEngineReleaseContext(context);
    }
    // One complete generation: push the output, start, fetch the result. The pixel buffer goes
    // back to the context each time a result arrives, so buffers don't pile up over the
    // iterations.
    void Generate()
    {
        SubEnginePushOutputs(handle, kSubFlagByUID, &linkedUID, 1, 0);
        SubEngineStart(handle, 0);
        SubOutputRecord record = {};
        if (SubEngineGetResults(handle, kSubFlagByUID, linkedUID, 1, &record) == kSubOk)
        {
            benchmark::DoNotOptimize(static_cast<uint8_t*>(record.pixels)[0]);
            SubEngineReleaseOutput(context, record.pixels);
        }
    }
};

void BM_GenerateColour1024(benchmark::State& state)
{
    BenchGenerator generator(1);
    for (auto _ : state)
        generator.Generate();
    // The product starts from the 64-bit iteration count, so it is computed in 64 bits. One
    // iteration counts as 1024 * 1024 * 4 = 4194304 bytes, the same figure in all three pixel
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_GenerateColour1024)->Unit(benchmark::kMillisecond);

void BM_GenerateNoise1024(benchmark::State& state)
{
    BenchGenerator generator(4);
    for (auto _ : state)
        generator.Generate();
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_GenerateNoise1024)->Unit(benchmark::kMillisecond);

// The floor: a fresh 1024 x 1024 RGBA8 buffer written with one colour.
void BM_WritePixels1024(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Made inside the loop, so the allocation and the vector's zero fill are part of the
        // measured floor.
        std::vector<uint8_t> pixels(1024 * 1024 * 4);
        const uint8_t colour[4] = {255, 0, 0, 255};
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::memcpy(&pixels[i], colour, 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}
BENCHMARK(BM_WritePixels1024)->Unit(benchmark::kMillisecond);

// 100 materials queued for a rebuild (twice each: the second finds its request) and the queue
// emptied, as a frame of StopRebuilds would; allocations counted on this thread once warm.
void BM_QueueHundredRebuilds(benchmark::State& state)
{
    // The classes must be registered before materials can be created by class ID, and the system
    // must be initialized before the reference to it is taken.
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    SubstanceSystem::Initialize();
    SubstanceSystem& system = *GetSubstanceSystem();
    std::vector<ProceduralMaterial*> materials;
    for (int i = 0; i < 100; ++i)
        materials.push_back(static_cast<ProceduralMaterial*>(Object::CreateByClassID(ClassID::ProceduralMaterial)));
    // Three untimed rounds let the queue reach its working size, so that first-use growth isn't
    // counted below.
    for (int warm = 0; warm < 3; ++warm)
    {
        for (ProceduralMaterial* material : materials)
            system.QueueProcessing(material);
        system.ClearProcessingQueue();
    }
    long allocations = 0;
    for (auto _ : state)
    {
        // The counter is read before and after the inner scope and the difference added up, so
        // allocations from earlier iterations or other benchmarks don't enter the total.
        const long before = gAllocations.load();
        {
            CountAllocations counting;
            for (ProceduralMaterial* material : materials)
            {
                system.QueueProcessing(material);
                system.QueueProcessing(material);
            }
            system.ClearProcessingQueue();
        }
        allocations += gAllocations.load() - before;
    }
    // Divides by 100 requests an iteration, not by the 200 calls: 50 allocations in every
    // iteration would show as 0.5.
    state.counters["allocations/request"] = benchmark::Counter(double(allocations) / double(state.iterations() * 100));
    state.SetItemsProcessed(state.iterations() * 100);
    // The materials are deleted while the system still exists, and Cleanup pairs with the
    // Initialize above because the library may call this function several times while it settles
    // on an iteration count.
    for (ProceduralMaterial* material : materials)
        Object::DeleteObject(material);
    SubstanceSystem::Cleanup();
}
BENCHMARK(BM_QueueHundredRebuilds)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Names must match the registered functions exactly, or no ratio is printed. Both sides of a
    // ratio are registered in milliseconds, since the reporter keeps times in each benchmark's own
    // unit.
    reporter.PrintRatio("generating a 1024 x 1024 colour / writing its pixels", "BM_GenerateColour1024", "BM_WritePixels1024");
    reporter.PrintRatio("generating 1024 x 1024 noise / writing its pixels", "BM_GenerateNoise1024", "BM_WritePixels1024");
    benchmark::Shutdown();
    return 0;
}
