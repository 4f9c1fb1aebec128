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
    // The runtime first: the entry points are read only once it is loaded.
    MonoClass* probe = StartManagedBenchmarkClass("Probe");
    MonoMethod* method = MonoEntryPoints.mono_class_get_method_from_name(probe, methodName, 1);
    int32_t count = kCalls;
    void* arguments[] = {&count};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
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
