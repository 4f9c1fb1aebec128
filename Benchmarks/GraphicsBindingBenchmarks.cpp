// Scripts driving the graphics bindings: 10^5 Material.SetColor calls, and 10^5 round trips of a
// 1,000-vertex mesh's vertices (set, then read back). Items are calls (round trips), so the rate
// gives the time per call.

#include <benchmark/benchmark.h>

#include "Benchmarks/ManagedBenchmarkRuntime.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"

namespace
{
constexpr int32_t kCalls = 100000;

void InstallDevice()
{
    static GfxDevice* device = CreateGfxDeviceNull();
    SetGfxDevice(device);
}

void BM_MaterialSetColor(benchmark::State& state)
{
    InstallDevice();
    RunManagedLoop(state, "GraphicsBindingBench", "SetColors", kCalls);
}
BENCHMARK(BM_MaterialSetColor)->Unit(benchmark::kMillisecond);

void BM_MeshVerticesRoundTrip1000(benchmark::State& state)
{
    InstallDevice();
    RunManagedLoop(state, "GraphicsBindingBench", "VerticesRoundTrips", kCalls);
}
BENCHMARK(BM_MeshVerticesRoundTrip1000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
