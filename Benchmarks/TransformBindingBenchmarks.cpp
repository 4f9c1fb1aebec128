// A script reading Transform.position 10^6 times (a world position two levels below the root),
// against the same managed loop reading a managed field: the cost of the internal call.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

namespace
{
constexpr int kReads = 1000000;

struct Scene
{
    MonoClass* probe = nullptr;
    MonoObject* transform = nullptr;
};

// Builds the runtime and scene on the first call and returns the same static afterwards. A
// non-null probe marks the work as done, and any failed step aborts the process, so no loop is
// timed on a half-built scene.
const Scene& StartRuntime()
{
    static Scene scene;
    if (scene.probe != nullptr)
        return scene;
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    GetMessageHandler().InitializeMessageIDs();
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/korvu_transform_bench_XXXXXX";
    std::string data = mkdtemp(pattern);
    LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
    MonoManager* manager = StartManagedTestRuntime(data);
    if (manager == nullptr)
        abort();
    scene.probe = manager->GetScriptClass("KorvuTests.dll", "KorvuTests", "TransformProbe");
    if (scene.probe == nullptr)
        abort();
    Transform* parent = nullptr;
    // parent is null for Root, then holds the transform made in the pass before, so it ends as
    // Leaf with two ancestors.
    for (const char* name : {"Root", "Middle", "Leaf"})
    {
        Transform* transform = CreateGameObject(name, "Transform", nullptr).GetComponent<Transform>();
        transform->SetLocalPosition(Vector3f(1, 2, 3));
        transform->SetParent(parent, false);
        parent = transform;
    }
    // The engine object holds its wrapper pinned, so the address stays valid for the run.
    scene.transform = GetOrCreateManagedPeer(parent);
    return scene;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    const Scene& scene = StartRuntime();
    // The 2 is the parameter count and has to agree with the two entries of arguments below.
    MonoMethod* method = MonoEntryPoints.mono_class_get_method_from_name(scene.probe, methodName, 2);
    int32_t count = kReads;
    // Mono takes a reference argument as the object pointer itself, but a value argument as the
    // address of the value, hence &count.
    void* arguments[] = {scene.transform, &count};
    // One iteration is one invoke that is told to read kReads times, so the cost of the invoke is
    // spread over 1,000,000 reads.
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception));
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_ScriptReadsTransformPosition(benchmark::State& state)
{
    RunLoop(state, "ReadPositions");
}
void BM_ScriptReadsManagedField(benchmark::State& state)
{
    RunLoop(state, "ReadStoredPositions");
}
BENCHMARK(BM_ScriptReadsTransformPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptReadsManagedField)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both names have to equal the registered benchmark names, which are the function names here.
    reporter.PrintRatio("Transform.position read / managed field read", "BM_ScriptReadsTransformPosition",
                        "BM_ScriptReadsManagedField");
    return 0;
}
