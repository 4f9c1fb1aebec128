// One frame of the player loop in batch mode, with no frame-rate target and the managers a game
// without data starts with: time per frame and heap allocations per frame (goal: none).

#include <benchmark/benchmark.h>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/BenchmarkPlayer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/Player.h"

namespace
{
void BM_PlayerLoopBatchMode(benchmark::State& state)
{
    StartPlayerWithoutData(true);
    long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        PlayerLoop(true, true);
    }
    state.counters["allocations/frame"] =
        benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_PlayerLoopBatchMode)->Iterations(100000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
