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
    MonoClass* frame = StartManagedBenchmarkClass("InternalCallFrame"); // binds the runtime's entry points first
    MonoMethod* method = MonoEntryPoints.mono_class_get_method_from_name(frame, methodName, 1);
    if (method == nullptr)
        abort();
    int32_t count = kCalls;
    void* arguments[] = {&count};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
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
