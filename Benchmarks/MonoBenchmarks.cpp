// A managed loop of calls to a trivial internal call (Time.frameCount) against the same loop
// calling a managed method: the cost of crossing into the engine, as a ratio.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "Benchmarks/ManagedBenchmarkRuntime.h"
#include "Benchmarks/RatioReporter.h"

namespace
{
constexpr int kCalls = 1000000;

void RunLoop(benchmark::State& state, const char* methodName)
{
    RunManagedLoop(state, "Probe", methodName, kCalls);
}

void BM_ManagedLoopCallingAnInternalCall(benchmark::State& state)
{
    RunLoop(state, "CallInternal");
}
void BM_ManagedLoopCallingAManagedMethod(benchmark::State& state)
{
    RunLoop(state, "CallManaged");
}
BENCHMARK(BM_ManagedLoopCallingAnInternalCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagedLoopCallingAManagedMethod)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("internal call / managed call", "BM_ManagedLoopCallingAnInternalCall",
                        "BM_ManagedLoopCallingAManagedMethod");
    return 0;
}
