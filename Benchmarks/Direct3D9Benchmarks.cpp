// The Direct3D 9 device on the recording runtime with recording off: the device's own CPU time
// per cached state change and per draw, and the runtime calls of a 1,000-draw scene (counted on
// one frame recorded before the timed frames).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Platform/Direct3D9/D3D9Recording.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/d3d9/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// Measures what the Direct3D 9 back-end costs the CPU when the runtime beneath it only records
// calls. RecordingD3D9 registers that runtime, creates the device, opens a frame and leaves
// recording off; its destructor undoes this. A benchmark checks Ready first, then warms up
// whatever it repeats, so the timed loop sees the steady state. Those that report calls record one
// extra pass through CountCalls before the timing. Scene supplies the materials and meshes for the
// drawing benchmarks and must be destroyed before the device.
int VideoMemory(void*, const char** source)
{
    if (source != nullptr)
        *source = "";
    return 256;
}

// The back-end over the recording runtime (a shader model 3 adapter), inside a scene, with the
// runtime's recording off.
struct RecordingD3D9
{
    // Both pointers stay null until the whole start-up has succeeded, which is what Ready tests.
    GfxDeviceD3D9* device = nullptr;
    RecordingDevice9* d3d = nullptr;

    RecordingD3D9()
    {
        gGraphicsCaps = GraphicsCapabilities();
        // The memory query and the library are registered before the device is created, so both
        // are in place when it starts up.
        SetD3D9VideoMemoryQuery(&VideoMemory);
        RegisterRecordingD3D9Library({D3D9AdapterProfile::ShaderModel3()});
        GfxDevice* made = CreateGfxDeviceD3D9(false);
        if (made == nullptr)
            return;
        SetGfxDevice(made);
        D3D9PresentChoice choice;
        // On failure the global device is already set while the member is still null. The
        // destructor therefore asks IsGfxDevicePresent separately from its check of the member.
        if (!InitializeD3D9Device(nullptr, 1024, 768, 0, false, 0, 0, choice))
            return;
        device = static_cast<GfxDeviceD3D9*>(made);
        d3d = GetLastRecordingD3D9Device();
        device->InvalidateState();
        device->BeginFrame();
        // Switched off last, so the timed loops neither pay for recording nor grow the call list.
        d3d->SetRecording(false);
    }
    ~RecordingD3D9()
    {
        // The frame opened by the constructor is closed first, then the device goes, and only then
        // the library it runs on.
        if (device != nullptr)
            device->EndFrame();
        if (IsGfxDevicePresent())
            DestroyGfxDevice();
        UnregisterRecordingD3D9Library();
        SetD3D9VideoMemoryQuery(nullptr);
    }
    // Marks the benchmark as skipped when the start-up failed. The caller must return on false,
    // because the other members use the pointers unchecked.
    bool Ready(benchmark::State& state) const
    {
        if (device == nullptr || d3d == nullptr)
            state.SkipWithError("the Direct3D 9 device could not be made on the recording runtime");
        return device != nullptr && d3d != nullptr;
    }
    // The runtime calls one run of what makes.
    template <class F>
    double CountCalls(F&& what)
    {
        // Leftover calls are cleared first, so the count covers this one run. Needs a device for
        // which Ready returned true.
        d3d->ClearCalls();
        d3d->SetRecording(true);
        what();
        d3d->SetRecording(false);
        const double calls = double(d3d->Calls().size());
        d3d->ClearCalls();
        return calls;
    }
};

// The state pointers come from the device and are not deleted here; the texture is released by the
// destructor of Scene.
struct Material
{
    DeviceBlendState* blend;
    DeviceDepthState* depth;
    DeviceRasterState* raster;
    float color[4];
    TextureID texture;
};

// Declare it after RecordingD3D9 in a function: locals are destroyed in reverse order, and this
// destructor still needs the device.
struct Scene
{
    std::vector<Material> materials;
    std::vector<VBO*> meshes;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ChannelAssigns channels;
    Matrix4x4f world;

    explicit Scene(GfxDeviceD3D9& device)
    {
        // A 4x4 texture with four bytes per texel, 64 bytes in all, shared as the source of all
        // ten textures.
        const std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
        for (int i = 0; i < 10; ++i)
        {
            BlendStateDesc blend;
            // Odd materials blend and leave depth writing off, even ones are opaque and write
            // depth, so each change of material changes both states.
            if (i % 2)
            {
                blend.srcBlend = kBlendSrcAlpha;
                blend.dstBlend = kBlendOneMinusSrcAlpha;
            }
            DepthStateDesc depth;
            depth.depthWrite = i % 2 == 0;
            RasterStateDesc raster;
            // Materials 0, 3, 6 and 9 draw both sides. Going from 1 to 2 keeps the cull mode,
            // going from 2 to 3 changes it.
            raster.cullMode = i % 3 == 0 ? kCullOff : kCullBack;
            const TextureID texture = device.CreateTextureID();
            device.UploadTexture2D(texture, kTexDim2D, texels.data(), 4, 4, kTexFormatARGB32, 1, true, 0, 0);
            materials.push_back({device.CreateBlendState(blend), device.CreateDepthState(depth), device.CreateRasterState(raster),
                                 {0.1f * i, 0.5f, 0.5f, 1.0f}, texture});
        }
        // All vertices coincide and all indices are 0. The contents don't matter for call
        // overhead, only the sizes do: 24 vertices and 36 indices, or 12 triangles.
        positions.assign(3 * 24, 0.5f);
        indices.assign(36, 0);
        VertexBufferData data;
        // The descriptor only points at the member arrays, so they must be filled before this and
        // keep their size while it is used.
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
        // The mask bit and the source entry above go together: position is the only input that is
        // bound.
        channels.targetMask = 1u << kVertexCompVertex;
        world.SetIdentity();
    }
    ~Scene()
    {
        for (VBO* vbo : meshes)
            GetGfxDevice().DeleteVertexBuffer(vbo);
        for (const Material& m : materials)
            GetGfxDevice().DeleteTexture(m.texture);
    }

    // 1,000 draws, sorted by material: 100 per material over the 10 meshes.
    void Draw(GfxDeviceD3D9& device)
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
                // Set for each draw although the matrix never changes, so its cost is part of
                // every draw.
                device.SetWorldMatrix(world);
                // Consecutive draws use different meshes, so the vertex buffer changes each time;
                // every mesh is drawn ten times per material.
                meshes[size_t(draw % 10)]->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0, 0);
            }
        }
    }
};

// Times the full scene. The calls per draw include a share of the material changes: each of the
// ten is spread over its 100 draws.
void BM_D3D9SceneOf1000DrawsOver10Materials(benchmark::State& state)
{
    RecordingD3D9 d3d9;
    if (!d3d9.Ready(state))
        return;
    Scene scene(*d3d9.device);
    scene.Draw(*d3d9.device); // the first frame sets up everything once
    const double calls = d3d9.CountCalls([&] { scene.Draw(*d3d9.device); });
    for (auto _ : state)
        scene.Draw(*d3d9.device);
    state.counters["D3DCallsPerFrame"] = calls;
    state.counters["D3DCallsPerDraw"] = calls / 1000.0;
}
BENCHMARK(BM_D3D9SceneOf1000DrawsOver10Materials);

// Applies the same three states over and over. The first apply sets them, so the counted and timed
// runs show what setting an unchanged state costs.
void BM_D3D9CachedStateChange(benchmark::State& state)
{
    RecordingD3D9 d3d9;
    if (!d3d9.Ready(state))
        return;
    GfxDeviceD3D9& device = *d3d9.device;
    DeviceBlendState* blend = device.CreateBlendState(BlendStateDesc());
    DeviceDepthState* depth = device.CreateDepthState(DepthStateDesc());
    DeviceRasterState* raster = device.CreateRasterState(RasterStateDesc());
    auto apply = [&] {
        device.SetBlendState(blend, 0.0f);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
    };
    apply();
    const double calls = d3d9.CountCalls(apply);
    for (auto _ : state)
        apply();
    state.counters["D3DCalls"] = calls;
    // One iteration sets three states, so the rate is per state.
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_D3D9CachedStateChange);

// A program's constants on every draw: unchanged vectors cost no runtime call, the matrix is
// uploaded each time.
void BM_D3D9ProgramConstantUpload(benchmark::State& state)
{
    RecordingD3D9 d3d9;
    if (!d3d9.Ready(state))
        return;
    D3D9VertexProgram program("vs_2_0\ndcl_position v0\ndp4 oPos.x, v0, c0\n");
    ProgramParameterTable params;
    // The vectors take indices 8 to 15, clear of the 4x4 matrix that starts at 0.
    for (int i = 0; i < 8; ++i)
        params.AddVectorParam(8 + i, 4, ("_V" + std::to_string(i)).c_str());
    params.AddMatrixParam(0, "_Object", 4, 4);
    std::vector<uint8_t> values(size_t(params.GetValuesSize()), 0);
    // Writes one byte in each group of four. The values stay fixed afterwards, so repeated applies
    // pass identical constants.
    for (size_t i = 0; i < values.size(); i += 4)
        values[i] = uint8_t(i);
    auto apply = [&] { program.Apply(params, values.data()); };
    apply();
    const double calls = d3d9.CountCalls(apply);
    for (auto _ : state)
        apply();
    state.counters["D3DCalls"] = calls;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D9ProgramConstantUpload);

// Choosing the generated fixed-function vertex shader of an unchanged key before each draw.
void BM_D3D9FixedFunctionShaderLookup(benchmark::State& state)
{
    RecordingD3D9 d3d9;
    if (!d3d9.Ready(state))
        return;
    const uint64_t keys[4] = {0, uint64_t(1) << 48 | uint64_t(1) << 51, uint64_t(1) << 43, uint64_t(2) << 43};
    uint32_t flags = 0;
    // Requests each key once before the timing, so the loop measures lookups of shaders that were
    // already asked for.
    for (uint64_t key : keys)
        GetFixedFunctionVertexShader(key, flags);
    size_t n = 0;
    // The mask cycles through the four keys, 0, 1, 2, 3 and back to 0, so each lookup asks for
    // another key than the one before.
    for (auto _ : state)
        benchmark::DoNotOptimize(GetFixedFunctionVertexShader(keys[n++ & 3], flags));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D9FixedFunctionShaderLookup);

// Repeats a single draw of one mesh with no state set in between. Compared with the scene
// benchmark, it leaves out the changes of material, matrix and buffer.
void BM_D3D9Draw(benchmark::State& state)
{
    RecordingD3D9 d3d9;
    if (!d3d9.Ready(state))
        return;
    Scene scene(*d3d9.device);
    VBO* vbo = scene.meshes[0];
    vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    const double calls = d3d9.CountCalls([&] { vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0); });
    for (auto _ : state)
        vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    state.counters["D3DCallsPerDraw"] = calls;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_D3D9Draw);
}

BENCHMARK_MAIN();
