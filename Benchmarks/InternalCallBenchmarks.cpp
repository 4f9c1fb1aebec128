// The cost of the internal-call frame: a script calling a trivial static internal call 10^6 times
// (Application.isEditor, whose body only answers false), against the same loop over a managed method
// that is never inlined.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

namespace
{
constexpr int kCalls = 1000000;

MonoClass* StartRuntime()
{
    static MonoClass* frame = nullptr;
    if (frame != nullptr)
        return frame;
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    char pattern[] = "/tmp/korvu_icall_bench_XXXXXX";
    std::string data = mkdtemp(pattern);
    LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
    MonoManager* manager = StartManagedTestRuntime(data);
    if (manager == nullptr)
        abort();
    frame = manager->GetScriptClass("KorvuTests.dll", "KorvuTests", "InternalCallFrame");
    if (frame == nullptr)
        abort();
    return frame;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    MonoClass* frame = StartRuntime(); // binds the runtime's entry points first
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
