// The OpenGL ES 2.0 device: OpenGL ES calls of a fixed scene, the device's own CPU time per cached
// state change and per draw (on a dispatch table that executes nothing), and the lookups of
// generated fixed-function programs that are cached already.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Tests/OpenGLES/RecordingGLES.h"

namespace
{
// A device over a table that executes nothing and counts the calls.
struct CountingDeviceGLES20
{
    long long calls = 0;
    GLESEntryPointTable saved = gGLES;
    GfxDeviceGLES20* device = nullptr;

    CountingDeviceGLES20()
    {
        gGraphicsCaps = GraphicsCapabilities();
        gGraphicsCaps.hasGLES20Shaders = true;
        gGraphicsCaps.maxVertexAttribs = 16;
        gGraphicsCaps.maxTexUnits = 8;
        gGraphicsCaps.maxTexCoords = 8;
        gGraphicsCaps.maxTexImageUnits = 8;
        gGLES = MakeNonExecutingGLESDispatch(&calls);
        device = new GfxDeviceGLES20();
        SetGfxDevice(device);
    }
    ~CountingDeviceGLES20()
    {
        DestroyGfxDevice();
        ClearFixedFunctionProgramsGLES20();
        gGLES = saved;
    }
};

struct Material
{
    DeviceBlendState* blend;
    DeviceDepthState* depth;
    DeviceRasterState* raster;
    float color[4];
    std::unique_ptr<Tintwork::PropertySheet> properties; // the stage's texture
};

// The desktop device's benchmark scene: 10 materials over 10 meshes, with one texture stage.
struct Scene
{
    std::vector<Material> materials;
    std::vector<VBO*> meshes;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ChannelAssigns channels;
    Matrix4x4f world;
    Tintwork::TextureStage stage;
    FixedFunctionStagesHandle stages;

    explicit Scene(GfxDeviceGLES20& device)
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
            auto properties = std::make_unique<Tintwork::PropertySheet>();
            properties->SetTextureID(FastPropertyName("_MainTex"), TextureID(i + 1), 4, 4, 0.25f, 0.25f, 1, 1);
            materials.push_back({device.CreateBlendState(blend), device.CreateDepthState(depth), device.CreateRasterState(raster),
                                 {0.1f * i, 0.5f, 0.5f, 1.0f}, std::move(properties)});
        }
        stage.textureProperty = FastPropertyName("_MainTex").index;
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
        channels.Bind(kShaderChannelVertex, kVertexCompVertex);
        world.SetIdentity();
        stages = device.CreateFixedFunctionStages(1, &stage, nullptr, false, false);
    }
    ~Scene()
    {
        GetGfxDevice().DeleteFixedFunctionStages(stages);
        for (VBO* vbo : meshes)
            GetGfxDevice().DeleteVertexBuffer(vbo);
    }

    // 1,000 draws, sorted by material: 100 per material over the 10 meshes.
    void Draw(GfxDeviceGLES20& device)
    {
        const float black[4] = {0, 0, 0, 1};
        for (const Material& m : materials)
        {
            device.SetBlendState(m.blend, 0.0f);
            device.SetDepthState(m.depth);
            device.SetRasterState(m.raster);
            device.SetMaterial(m.color, m.color, black, black, 0.5f);
            device.SetColor(m.color);
            device.ApplyFixedFunctionStages(stages, m.properties.get());
            for (int draw = 0; draw < 100; ++draw)
            {
                device.SetWorldMatrix(world);
                meshes[size_t(draw % 10)]->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0, 0);
            }
        }
    }
};

void BM_GLES20SceneOf1000DrawsOver10Materials(benchmark::State& state)
{
    CountingDeviceGLES20 counting;
    Scene scene(*counting.device);
    scene.Draw(*counting.device); // the first frame sets up everything once
    counting.calls = 0;
    for (auto _ : state)
        scene.Draw(*counting.device);
    const double frames = double(state.iterations());
    state.counters["GLCallsPerFrame"] = double(counting.calls) / frames;
    // Each draw needs four: the array and element buffer of its mesh (the mesh changes every draw),
    // the position pointer into it and the draw. The rest are the material switches' state calls:
    // the constant colour of the generated program, the texture and the blend and cull changes.
    state.counters["MaterialStateCallsPerFrame"] = double(counting.calls) / frames - 1000.0 * 4.0;
}
BENCHMARK(BM_GLES20SceneOf1000DrawsOver10Materials);

void BM_GLES20CachedStateChange(benchmark::State& state)
{
    CountingDeviceGLES20 counting;
    BlendStateDesc desc;
    DeviceBlendState* blend = counting.device->CreateBlendState(desc);
    DepthStateDesc depthDesc;
    DeviceDepthState* depth = counting.device->CreateDepthState(depthDesc);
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
BENCHMARK(BM_GLES20CachedStateChange);

void BM_GLES20DrawOnNonExecutingTable(benchmark::State& state)
{
    CountingDeviceGLES20 counting;
    Scene scene(*counting.device);
    VBO* vbo = scene.meshes[0];
    vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    counting.calls = 0;
    for (auto _ : state)
        vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    state.counters["GLCallsPerDraw"] = double(counting.calls) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GLES20DrawOnNonExecutingTable);

// Keys of lit, fogged and textured passes, every one cached before the loop: each iteration looks
// all of them up (what a draw with a changed key costs).
void BM_GLES20GeneratedProgramCacheHits(benchmark::State& state)
{
    CountingDeviceGLES20 counting;
    std::vector<FixedFunctionStateGLES20> keys;
    for (int lights = 0; lights <= 4; ++lights)
        for (int fog = 0; fog < 4; ++fog)
            for (int stages = 0; stages <= 2; ++stages)
            {
                FixedFunctionStateGLES20 key;
                key.lighting = lights > 0;
                key.lightCount = int8_t(lights);
                key.allLightsDirectional = 1;
                key.fogMode = int8_t(fog);
                key.stageCount = stages;
                for (int i = 0; i < stages; ++i)
                    key.colorCombiners[i] = key.alphaCombiners[i] = 0x01010103u;
                keys.push_back(key);
                GetFixedFunctionProgramGLES20(key);
            }
    const size_t programs = GetFixedFunctionCacheSizesGLES20().programs;
    counting.calls = 0;
    for (auto _ : state)
        for (const FixedFunctionStateGLES20& key : keys)
            benchmark::DoNotOptimize(GetFixedFunctionProgramGLES20(key).GetProgram());
    state.counters["NewPrograms"] = double(GetFixedFunctionCacheSizesGLES20().programs - programs);
    state.counters["GLCalls"] = double(counting.calls);
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_GLES20GeneratedProgramCacheHits);
}

BENCHMARK_MAIN();
