// One frame of the player loop in batch mode, with no frame-rate target and the managers a game
// without data starts with: time per frame and heap allocations per frame (goal: none).

#include <benchmark/benchmark.h>

#include "Benchmarks/AllocationCounter.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
void StartPlayerWithoutData()
{
    static bool started = false;
    if (started)
        return;
    new StandalonePersistentManager(2);
    InitializeEngine();
    InitializeEngineGraphics();
    FillManagerSlotTable({});
    // No frame-rate limit: no target and no vSync.
    SetScriptTargetFrameRate(0);
    QualitySettings* quality = GetQualitySettingsPtr();
    quality->GetLevel(quality->GetCurrentIndex()).vSyncCount = 0;
    PlayerLoop(true, true); // the first frame creates what later frames reuse
    started = true;
}

void BM_PlayerLoopBatchMode(benchmark::State& state)
{
    StartPlayerWithoutData();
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
