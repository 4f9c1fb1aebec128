// The cost of the internal-call frame: a script calling a trivial static internal call 10^6 times
// (Application.isEditor, whose body only answers false), against the same loop over a managed method
// that is never inlined.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "Benchmarks/ManagedBenchmarkRuntime.h"
#include "Benchmarks/RatioReporter.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
constexpr int kCalls = 1000000;

void RunLoop(benchmark::State& state, const char* methodName)
{
    RunManagedLoop(state, "InternalCallFrame", methodName, kCalls);
}

void BM_ScriptCallsTrivialInternalCall(benchmark::State& state)
{
    RunLoop(state, "TrivialInternalCallLoop");
}
void BM_ScriptCallsNonInlinedManagedMethod(benchmark::State& state)
{
    RunLoop(state, "TrivialManagedCallLoop");
}
BENCHMARK(BM_ScriptCallsTrivialInternalCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCallsNonInlinedManagedMethod)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("trivial internal call / non-inlined managed call", "BM_ScriptCallsTrivialInternalCall",
                        "BM_ScriptCallsNonInlinedManagedMethod");
    return 0;
}
