// The per-draw cost of meshes: a renderer asking its mesh for the same channels every frame (the
// fast path uploads nothing), queuing and releasing Graphics.DrawMesh renderers (pooled: no
// heap allocation once the pool and the queue have grown), and a frame of 1,000 cubes through the
// dynamic batcher.

#include <benchmark/benchmark.h>

#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/BenchmarkEngine.h"
#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/DynamicBatcher.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Tests/Meshes/MeshTestSupport.h"

namespace
{
struct MeshBench
{
    MeshBench()
    {
        StartEngine();
        SetGfxDevice(&device);
        mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
        Vector3f normals[4] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetVertices(positions, 4);
        mesh->SetNormals(normals, 4);
        mesh->SetIndices(indices, 6, 0, Mesh::k16BitIndices);
        mesh->RecalculateBounds();
    }
    ~MeshBench()
    {
        Object::DeleteObject(mesh);
        SetGfxDevice(nullptr);
    }
    NullGfxDevice device;
    Mesh* mesh = nullptr;
};

void BM_GetVertexBufferUnchanged(benchmark::State& state)
{
    MeshBench bench;
    uint32_t missing = 0;
    bench.mesh->GetVertexBuffer(Mesh::kChannelPosition | Mesh::kChannelNormal, missing);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.mesh->GetVertexBuffer(Mesh::kChannelPosition | Mesh::kChannelNormal, missing));
}
BENCHMARK(BM_GetVertexBufferUnchanged);

// A frame's worth of Graphics.DrawMesh calls queued on the scene's kind of queue, then released.
void BM_QueueAndReleaseDrawMesh(benchmark::State& state)
{
    MeshBench bench;
    const int count = int(state.range(0));
    IntermediateRenderers queue;
    auto frame = [&] {
        for (int i = 0; i < count; i++)
            DrawMeshQueued(Matrix4x4f::identity, bench.mesh, 0, 0, &queue, 0, nullptr, true, true);
        queue.Release(0);
    };
    frame(); // the pool's chunks and the queue's capacity
    const long before = gAllocations.load();
    {
        CountAllocations counting;
        for (auto _ : state)
            frame();
    }
    state.counters["allocations/frame"] = benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_QueueAndReleaseDrawMesh)->Arg(1000);

// One frame of 1,000 unit cubes (24 vertices each) added to the batcher with a pass reading
// position, normal and texture coordinates, then flushed, on the null device (the processor's side
// only); argument 1 with dynamic batching, 0 without (every cube its own draw).
void BM_BatchThousandCubes(benchmark::State& state)
{
    MeshBench bench;
    BuildSettings* settings = static_cast<BuildSettings*>(Object::CreateByClassID(ClassID::BuildSettings));
    settings->enableDynamicBatching = state.range(0) != 0;
    SetManagerSlot(kBuildSettingsSlot, settings);
    Mesh* cube = NewUnitCubeMesh();
    std::vector<GameObject*> objects;
    std::vector<MeshRenderer*> renderers;
    std::vector<Matrix4x4f> matrices(1000);
    for (int i = 0; i < 1000; i++)
    {
        GameObject& gameObject = CreateGameObjectWithComponents("Cube", 0, {"Transform", "MeshFilter", "MeshRenderer"});
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(cube);
        objects.push_back(&gameObject);
        renderers.push_back(gameObject.GetComponent<MeshRenderer>());
        matrices[size_t(i)].SetTranslate(Vector3f(float(i % 32), float(i / 32), 0));
    }
    ChannelAssigns channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

    DynamicBatcher batcher(128);
    bench.device.SetFrameStatisticsEnabled(true);
    DeviceFrameStatistics last;
    for (auto _ : state)
    {
        bench.device.GetFrameStats().ResetFrame();
        for (int i = 0; i < 1000; i++)
            batcher.Add(*renderers[size_t(i)], 0, &channels, matrices[size_t(i)], 0);
        batcher.Flush();
        last = bench.device.GetFrameStats();
    }
    // The null device draws nothing and counts no draws: every object outside a batch is one.
    state.counters["draws/frame"] = double(last.batchedDrawCalls + 1000 - last.batchedObjects);
    state.counters["batches/frame"] = double(last.batchedDrawCalls);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);

    for (GameObject* object : objects)
        DestroyObjectImmediately(object);
    Object::DeleteObject(cube);
    SetManagerSlot(kBuildSettingsSlot, nullptr);
    Object::DeleteObject(settings);
}
BENCHMARK(BM_BatchThousandCubes)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
