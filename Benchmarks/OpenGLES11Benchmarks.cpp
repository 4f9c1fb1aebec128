// The OpenGL ES 1.1 device: the OpenGL ES calls of a fixed scene of 1,000 draws, and the device's
// own CPU time per cached state change and per draw, on a dispatch table that executes nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Tests/OpenGLES/RecordingGLES.h"

namespace
{
// A device over a table that executes nothing and counts the calls.
struct CountingDevice
{
    long long calls = 0;
    GLESEntryPointTable saved = gGLES;
    GfxDeviceGLES* device = nullptr;

    CountingDevice()
    {
        gGraphicsCaps = GraphicsCapabilities();
        gGraphicsCaps.maxTexUnits = 4;
        gGraphicsCaps.maxTexCoords = 2;
        gGraphicsCaps.hasMultitexture = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGLES = MakeNonExecutingGLESDispatch(&calls);
        device = new GfxDeviceGLES();
        SetGfxDevice(device);
    }
    ~CountingDevice()
    {
        DestroyGfxDevice();
        gGLES = saved;
    }
};

struct Material
{
    DeviceBlendState* blend;
    DeviceDepthState* depth;
    DeviceRasterState* raster;
    float color[4];
    TextureID texture;
};

struct Scene
{
    std::vector<Material> materials;
    std::vector<VBO*> meshes;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ChannelAssigns channels;
    Matrix4x4f world;

    explicit Scene(GfxDeviceGLES& device)
    {
        for (int i = 0; i < 10; ++i)
        {
            BlendStateDesc blend;
            if (i % 2)
            {
                blend.srcBlend = kBlendSrcAlpha;
                blend.dstBlend = kBlendOneMinusSrcAlpha;
            }
            DepthStateDesc depth;
            depth.depthWrite = i % 2 == 0;
            RasterStateDesc raster;
            raster.cullMode = i % 3 == 0 ? kCullOff : kCullBack;
            materials.push_back({device.CreateBlendState(blend), device.CreateDepthState(depth), device.CreateRasterState(raster),
                                 {0.1f * i, 0.5f, 0.5f, 1.0f}, TextureID(i + 1)});
        }
        positions.assign(3 * 24, 0.5f);
        indices.assign(36, 0);
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = positions.data();
        data.vertexCount = 24;
        data.indices = indices.data();
        data.indexCount = 36;
        data.indexElementSize = 2;
        for (int i = 0; i < 10; ++i)
        {
            VBO* vbo = device.CreateVertexBuffer();
            vbo->UpdateVertexData(data);
            vbo->UpdateIndexData(data);
            meshes.push_back(vbo);
        }
        channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
        channels.targetMask = 1u << kVertexCompVertex;
        world.SetIdentity();
    }
    ~Scene()
    {
        for (VBO* vbo : meshes)
            GetGfxDevice().DeleteVertexBuffer(vbo);
    }

    // 1,000 draws, sorted by material: 100 per material over the 10 meshes.
    void Draw(GfxDeviceGLES& device)
    {
        const float black[4] = {0, 0, 0, 1};
        for (const Material& m : materials)
        {
            device.SetBlendState(m.blend, 0.0f);
            device.SetDepthState(m.depth);
            device.SetRasterState(m.raster);
            device.SetMaterial(m.color, m.color, black, black, 0.5f);
            device.SetTexture(0, m.texture, kTexDim2D);
            for (int draw = 0; draw < 100; ++draw)
            {
                device.SetWorldMatrix(world);
                meshes[size_t(draw % 10)]->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0, 0);
            }
        }
    }
};

void BM_GLES11SceneOf1000DrawsOver10Materials(benchmark::State& state)
{
    CountingDevice counting;
    Scene scene(*counting.device);
    scene.Draw(*counting.device); // the first frame sets up everything once
    counting.calls = 0;
    for (auto _ : state)
        scene.Draw(*counting.device);
    const double frames = double(state.iterations());
    state.counters["GLCallsPerFrame"] = double(counting.calls) / frames;
    state.counters["GLCallsPerDraw"] = double(counting.calls) / frames / 1000.0;
    // Each draw needs three: the array buffer of its mesh (the mesh changes every draw), the
    // position pointer into it and the draw; an unchanged world matrix is not loaded again. The
    // rest are the material switches' state calls.
    state.counters["MaterialStateCallsPerFrame"] = double(counting.calls) / frames - 1000.0 * 3.0;
}
BENCHMARK(BM_GLES11SceneOf1000DrawsOver10Materials);

void BM_GLES11CachedStateChange(benchmark::State& state)
{
    CountingDevice counting;
    DeviceBlendState* blend = counting.device->CreateBlendState(BlendStateDesc());
    DeviceDepthState* depth = counting.device->CreateDepthState(DepthStateDesc());
    counting.device->SetBlendState(blend, 0.0f);
    counting.device->SetDepthState(depth);
    counting.calls = 0;
    for (auto _ : state)
    {
        counting.device->SetBlendState(blend, 0.0f);
        counting.device->SetDepthState(depth);
    }
    state.counters["GLCalls"] = double(counting.calls);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_GLES11CachedStateChange);

void BM_GLES11DrawOnNonExecutingTable(benchmark::State& state)
{
    CountingDevice counting;
    Scene scene(*counting.device);
    VBO* vbo = scene.meshes[0];
    for (auto _ : state)
        vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GLES11DrawOnNonExecutingTable);
}

BENCHMARK_MAIN();
