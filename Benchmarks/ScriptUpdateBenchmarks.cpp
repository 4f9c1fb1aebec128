// 1,000 script components with an empty Update: one tick of the update list against a bare loop of
// the runtime's invoke over the same methods and instances, as a ratio; and the heap allocations
// per tick (the goal is none: no name lookups, no allocations).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <utility>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

namespace
{
constexpr int kBehaviours = 1000;

// The behaviours, made once: their methods and instances, as the bare loop calls them.
std::vector<std::pair<MonoMethod*, MonoObject*>>& Behaviours()
{
    static std::vector<std::pair<MonoMethod*, MonoObject*>> calls;
    if (!calls.empty())
        return calls;
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    char pattern[] = "/tmp/korvu_script_bench_XXXXXX";
    std::string data = mkdtemp(pattern);
    LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
    MonoManager* manager = StartManagedTestRuntime(data);
    if (manager == nullptr)
        abort();
    CreateBehaviourUpdateLists();

    MonoScript* script = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    script->Reset();
    script->SetClassName("EmptyUpdate");
    script->SetNameSpace("KorvuTests");
    script->SetAssemblyName("KorvuTests.dll");
    manager->AddScript(script);
    script->AfterLoad(kAfterLoadDefault);
    if (script->GetMethod(kSlotUpdate) == nullptr)
        abort();
    for (int i = 0; i < kBehaviours; i++)
    {
        GameObject& gameObject = CreateGameObject("Empty", "Transform", nullptr);
        auto* behaviour =
            static_cast<MonoBehaviour*>(AddComponent(gameObject, ClassID::MonoBehaviour, script, nullptr));
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            abort();
        calls.emplace_back(behaviour->GetMethod(kSlotUpdate), behaviour->GetInstance());
    }
    // The first tick moves the new behaviours into the list and runs their Start.
    GetUpdateList().Tick();
    return calls;
}

void BM_UpdateListOfScriptBehaviours(benchmark::State& state)
{
    Behaviours();
    long allocations = 0;
    for (auto _ : state)
    {
        long before = gAllocations.load();
        {
            CountAllocations counting;
            GetUpdateList().Tick();
        }
        allocations += gAllocations.load() - before;
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
    state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
}

void BM_BareInvokeLoopOverTheSameMethods(benchmark::State& state)
{
    const auto& calls = Behaviours();
    for (auto _ : state)
    {
        for (const auto& [method, instance] : calls)
        {
            MonoObject* exception = nullptr;
            benchmark::DoNotOptimize(MonoEntryPoints.mono_runtime_invoke(method, instance, nullptr, &exception));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_UpdateListOfScriptBehaviours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareInvokeLoopOverTheSameMethods)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("update list / bare invoke loop", "BM_UpdateListOfScriptBehaviours",
                        "BM_BareInvokeLoopOverTheSameMethods");
    return 0;
}
