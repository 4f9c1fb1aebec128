// The null device, as batch mode drives it every frame: setting state objects that did not
// change, and drawing (a prepared draw of a vertex buffer and a transient chunk written and
// drawn). Calls per second and heap allocations per call (goal: none).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Benchmarks/AllocationCounter.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"


namespace
{
void ReportCalls(benchmark::State& state, long allocationsBefore, int callsPerIteration)
{
    const double calls = double(state.iterations()) * callsPerIteration;
    state.SetItemsProcessed(int64_t(calls));
    state.counters["allocations/call"] = benchmark::Counter(double(gAllocations.load() - allocationsBefore) / calls);
}

void BM_NullDeviceSetUnchangedState(benchmark::State& state)
{
    std::unique_ptr<GfxDevice> device(CreateGfxDeviceNull());
    const DeviceBlendState* blend = device->CreateBlendState(BlendStateDesc());
    const DeviceRasterState* raster = device->CreateRasterState(RasterStateDesc());
    const DeviceDepthState* depth = device->CreateDepthState(DepthStateDesc());
    const DeviceStencilState* stencil = device->CreateStencilState(StencilStateDesc());
    GfxDevice* volatile target = device.get(); // keeps the calls virtual
    const long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        target->SetBlendState(blend, 0.5f);
        target->SetRasterState(raster);
        target->SetDepthState(depth);
        target->SetStencilState(stencil, 1);
    }
    ReportCalls(state, before, 4);
}
BENCHMARK(BM_NullDeviceSetUnchangedState);

void BM_NullDeviceDraw(benchmark::State& state)
{
    std::unique_ptr<GfxDevice> device(CreateGfxDeviceNull());
    GfxDevice* volatile target = device.get();
    // The shader pass's channel table; the null device never reads it.
    alignas(16) static unsigned char channelStorage[64];
    const ChannelAssigns& channels = *reinterpret_cast<const ChannelAssigns*>(channelStorage);

    float positions[4 * 3] = {};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = positions;
    data.indices = indices;
    data.indexElementSize = 2;
    data.vertexCount = 4;
    data.indexCount = 6;
    VBO* vbo = target->CreateVertexBuffer();
    vbo->UpdateVertexData(data);
    vbo->UpdateIndexData(data);
    TransientVertexBuffer* transient = target->GetTransientVertexBuffer();
    const uint32_t mask = kVertexChannelMaskPosition | kVertexChannelMaskColor;
    void* vertices = nullptr;
    uint16_t* chunkIndices = nullptr;
    transient->Lock(mask, 4, 0, kTransientQuads, &vertices, &chunkIndices); // the first lock allocates
    transient->Unlock(0, 0);
    // The device's blocks come from the memory label (malloc), which operator new does not see:
    // a block that moved would show a reallocation.
    void* const block = vertices;
    long blockMoves = 0;

    const long before = gAllocations.load();
    for (auto _ : state)
    {
        CountAllocations counting;
        target->PrepareDraw(false);
        vbo->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, kVertexChannelMaskPosition);
        transient->Lock(mask, 4, 0, kTransientQuads, &vertices, &chunkIndices);
        blockMoves += vertices != block;
        std::memset(vertices, 0, 4 * 16);
        transient->Unlock(4, 0);
        target->PrepareDraw(false);
        transient->Draw(channels, 2);
        benchmark::DoNotOptimize(vertices);
    }
    ReportCalls(state, before, 6);
    state.counters["transient reallocations"] = benchmark::Counter(double(blockMoves));
    target->DeleteVertexBuffer(vbo);
}
BENCHMARK(BM_NullDeviceDraw);
}

BENCHMARK_MAIN();
