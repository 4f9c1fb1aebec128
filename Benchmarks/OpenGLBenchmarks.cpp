// The OpenGL device: GL calls of a fixed scene and the device's own CPU time per cached state
// change and per draw (on a dispatch table that executes nothing), and texture uploads on Mesa
// against a bare glTexImage2D of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "RatioReporter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/TexturesGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGL/RecordingGL.h"

namespace
{
// A device over a table that executes nothing and counts the calls.
struct CountingDevice
{
    long long calls = 0;
    // Copied before the constructor's body replaces gGL, as member initialisers run first; the
    // destructor puts this table back.
    GLDispatch saved = gGL;
    GfxDeviceGL* device = nullptr;

    // The capabilities are filled in by hand and the counting table is installed before the device
    // is created, so anything its constructor reads or calls already sees both. The table gets the
    // address of calls, so this object must stay where it is while the table is in use.
    CountingDevice()
    {
        gGraphicsCaps = GraphicsCapabilities();
        gGraphicsCaps.maxTexUnits = 4;
        gGraphicsCaps.maxTexCoords = 4;
        gGraphicsCaps.hasMultitexture = true;
        gGraphicsCaps.hasSeparateAlphaBlend = true;
        gGraphicsCaps.hasVBO = true;
        gGL = MakeNonExecutingGLDispatch(&calls);
        device = new GfxDeviceGL();
        SetGfxDevice(device);
    }
    ~CountingDevice()
    {
        // The device goes first, while the counting table is still in place, so that GL calls made
        // by its teardown don't reach the restored table.
        DestroyGfxDevice();
        gGL = saved;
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

// Ten materials and ten identical meshes made on one device. The destructor deletes the meshes
// through the current device, so a Scene must be declared after its CountingDevice and thus be
// destroyed before it.
struct Scene
{
    std::vector<Material> materials;
    std::vector<VBO*> meshes;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ChannelAssigns channels;
    Matrix4x4f world;

    explicit Scene(GfxDeviceGL& device)
    {
        // Even materials write depth with the default blend; odd ones blend by source alpha
        // without depth writes, so blend and depth differ at every material switch. Culling is off
        // for 0, 3, 6 and 9, which makes six cull changes within a frame and none from material 9
        // back to 0 of the next frame.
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
        // 24 vertices of three floats, all equal, and 36 zero indices: the triangles have no area,
        // as just the calls and their CPU cost count here. Both arrays are members, so the
        // pointers in the descriptor below stay valid as long as the meshes.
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
    void Draw(GfxDeviceGL& device)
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
                // Consecutive draws never share a mesh, even across materials: draw 99 uses mesh 9
                // and the next material starts at mesh 0. The 36 indices form 12 triangles over 24
                // vertices.
                meshes[size_t(draw % 10)]->DrawVBO(channels, 0, 36, false, 12, 0, 24, 0, 0);
            }
        }
    }
};

void BM_SceneOf1000DrawsOver10Materials(benchmark::State& state)
{
    CountingDevice counting;
    Scene scene(*counting.device);
    scene.Draw(*counting.device); // the first frame sets up everything once
    // Drops the calls of device creation, scene setup and the first frame, so the counters divide
    // just the timed frames.
    counting.calls = 0;
    for (auto _ : state)
        scene.Draw(*counting.device);
    const double frames = double(state.iterations());
    state.counters["GLCallsPerFrame"] = double(counting.calls) / frames;
    // Each draw needs six: the model-view load and multiply, the array and element buffer of its
    // mesh (the mesh changes every draw), the position pointer and the draw. The rest are the
    // material switches' state calls.
    state.counters["MaterialStateCallsPerFrame"] = double(counting.calls) / frames - 1000.0 * 6.0;
}
BENCHMARK(BM_SceneOf1000DrawsOver10Materials);

// Sets the blend and depth state that are already current, timing the device's check for unchanged
// state. GLCalls is the total over the whole run, not per iteration, and each iteration counts as
// two items.
void BM_CachedStateChange(benchmark::State& state)
{
    CountingDevice counting;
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
BENCHMARK(BM_CachedStateChange);

// Repeats one draw of one mesh with no state set in between, so the time per item is that of
// DrawVBO alone.
void BM_DrawOnNonExecutingTable(benchmark::State& state)
{
    CountingDevice counting;
    Scene scene(*counting.device);
    VBO* vbo = scene.meshes[0];
    for (auto _ : state)
        vbo->DrawVBO(scene.channels, 0, 36, false, 12, 0, 24, 0, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawOnNonExecutingTable);

// ---- Uploads on Mesa ----

GfxDeviceGL* gMesaDevice = nullptr;

// Creates the device on first use and shares it among the upload benchmarks; after a failure the
// pointer stays null and the next call tries again. The counting benchmarks are registered earlier
// and so run first by default, each destroying its own current device before this one is
// installed.
GfxDeviceGL* MesaDevice()
{
    if (gMesaDevice == nullptr)
    {
        // Limits Mesa's software rasteriser to two threads, and has to be set before the context
        // exists. The final 0 keeps a value already in the environment.
        setenv("LP_NUM_THREADS", "2", 0);
        gMesaDevice = static_cast<GfxDeviceGL*>(CreateGfxDeviceGL());
        if (gMesaDevice != nullptr)
            SetGfxDevice(gMesaDevice);
    }
    return gMesaDevice;
}

std::vector<uint8_t> TextureBytes(TextureFormat format)
{
    const int side = 2048;
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    // A multiplicative hash gives repeatable noise: the cast keeps bits 24 to 31 of the product,
    // so byte 1 is 158 and byte 2 is 60.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 2654435761u >> 24);
    if (format == kTexFormatDXT5)
    {
        std::vector<uint8_t> dxt(size_t(ImageByteSize(side, side, format, 1)));
        CompressImageDXT(side, side, rgba.data(), dxt.data(), true, false);
        return dxt;
    }
    // Noise needs no conversion between formats, so the buffer is just cut to size: RGB565 keeps
    // 8,388,608 of the 16,777,216 bytes, while ARGB32 keeps all.
    rgba.resize(size_t(ImageByteSize(side, side, format, 1)));
    return rgba;
}

void BM_UploadTexture2D(benchmark::State& state)
{
    const TextureFormat format = TextureFormat(state.range(0));
    GfxDeviceGL* device = MesaDevice();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    const std::vector<uint8_t> bytes = TextureBytes(format);
    TextureID texture = device->CreateTextureID();
    for (auto _ : state)
    {
        device->UploadTexture2D(texture, kTexDim2D, bytes.data(), 2048, 2048, format, 1, true, 0, 0);
        // Waits until GL has completed the upload; otherwise an iteration could end with the work
        // merely queued.
        gGL.glFinish();
    }
    device->DeleteTexture(texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// Wall time is used because Mesa's worker threads don't show in the calling thread's CPU time. The
// argument and UseRealTime also shape the reported name, which main looks up.
BENCHMARK(BM_UploadTexture2D)->Arg(kTexFormatARGB32)->Arg(kTexFormatRGB565)->Arg(kTexFormatDXT5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareTexImage2D(benchmark::State& state)
{
    const TextureFormat format = TextureFormat(state.range(0));
    // Called for its side effect too: the raw calls below need its context and a filled gGL.
    if (MesaDevice() == nullptr)
    {
        state.SkipWithError("no OpenGL through EGL");
        return;
    }
    const std::vector<uint8_t> bytes = TextureBytes(format);
    const GLTextureFormat& gl = GetGLTextureFormat(format);
    GLuint texture = 0;
    gGL.glGenTextures(1, &texture);
    gGL.glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are tightly packed, so no padding may be assumed between them.
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state)
    {
        // Compressed data is described by its byte count, where the plain call takes a pixel
        // format and type.
        if (format == kTexFormatDXT5)
            gGL.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, gl.internalFormat, 2048, 2048, 0, GLsizei(bytes.size()), bytes.data());
        else
            gGL.glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, 2048, 2048, 0, gl.pixelFormat, gl.type, bytes.data());
        gGL.glFinish();
    }
    gGL.glDeleteTextures(1, &texture);
    // The raw calls changed the texture binding and unpack alignment behind the device's back, so
    // its cached state must be dropped before it is used again.
    GetGfxDevice().InvalidateState();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BareTexImage2D)->Arg(kTexFormatARGB32)->Arg(kTexFormatRGB565)->Arg(kTexFormatDXT5)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct
    {
        const char* label;
        int format;
    } uploads[] = {{"upload ARGB32 / bare glTexImage2D", kTexFormatARGB32},
                   {"upload RGB565 / bare glTexImage2D", kTexFormatRGB565},
                   {"upload DXT5 / bare glCompressedTexImage2D", kTexFormatDXT5}};
    // Pairs each device upload with the bare upload of the same format. The strings must match the
    // registered names exactly: function, argument, then the real_time suffix.
    for (const auto& u : uploads)
        reporter.PrintRatio(u.label, "BM_UploadTexture2D/" + std::to_string(u.format) + "/real_time",
                            "BM_BareTexImage2D/" + std::to_string(u.format) + "/real_time");
    // The Mesa device is created only if an upload benchmark ran and EGL provided a context.
    if (gMesaDevice != nullptr)
        DestroyGfxDevice();
    benchmark::Shutdown();
    return 0;
}
