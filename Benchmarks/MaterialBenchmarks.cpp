// A material setting its pass up again and again with nothing changed, as a batch of objects
// sharing it does: time per Material::SetPass and heap allocations per call (goal: none), on the
// recording device. The device keeps its state objects and skips unchanged ones as it always does;
// its text log of the per-draw calls is left out here, since writing that log allocates and is
// not part of the pass set-up being measured.

#include <benchmark/benchmark.h>

#include "Benchmarks/AllocationCounter.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
class UnloggedRecordingDevice : public RecordingGfxDevice
{
public:
    void DisableFog() override {}
    void SetShaders(const Tintwork::SubProgram*, const Tintwork::SubProgram*, const Tintwork::PropertySheet*) override {}
    void SetFixedFunctionLighting(bool, bool, int) override {}
    void SetMaterial(const float*, const float*, const float*, const float*, float) override {}
    void SetColor(const float*) override {}
    void ApplyFixedFunctionStages(FixedFunctionStagesHandle, const Tintwork::PropertySheet*) override {}
};

void BM_MaterialSetPassUnchanged(benchmark::State& state)
{
    RegisterAllClasses();
    Object::InitializeClassRegistry();
    UnloggedRecordingDevice device;
    SetGfxDevice(&device);
    Material* material = Material::CreateWithString(R"(Shader "Bench/SetPass" {
        Properties { _Color ("Color", Color) = (1, 0.5, 0.25, 1) _MainTex ("Base", 2D) = "white" {} }
        SubShader { Pass {
            Material { Diffuse [_Color] }
            Lighting On
            Color [_Color]
            Blend SrcAlpha OneMinusSrcAlpha
            ZWrite Off
            SetTexture [_MainTex] { combine texture * primary }
        } } })",
                                                     0);
    if (material == nullptr || material->SetPass(0) == nullptr)
    {
        state.SkipWithError("the benchmark's pass does not run");
        return;
    }
    device.ClearCalls();
    const long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        benchmark::DoNotOptimize(material->SetPass(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["allocations/call"] = benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
    // Unchanged state objects reached the device only before the loop.
    state.counters["device calls logged"] = benchmark::Counter(double(device.GetCalls().size()));

    Shader* shader = material->GetShader();
    Object::DeleteObject(material);
    Object::DeleteObject(shader);
    DiscardErrorShader();
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_MaterialSetPassUnchanged);
}

BENCHMARK_MAIN();
