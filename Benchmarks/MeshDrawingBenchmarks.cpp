// The per-draw cost of meshes: a renderer asking its mesh for the same channels every frame (the
// fast path uploads nothing), and queuing and releasing Graphics.DrawMesh renderers (pooled: no
// heap allocation once the pool and the queue have grown).

#include <benchmark/benchmark.h>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"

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
} // namespace

BENCHMARK_MAIN();
