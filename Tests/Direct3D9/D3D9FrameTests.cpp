// Frames, the lost device, immediate mode, render targets, clearing and read-back, and a small
// scene drawn frame after frame through the player's device choice.
#include <cstring>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/d3d9/D3D9Lost.h"
#include "Runtime/Graphics/Image.h"
#include "Tests/Direct3D9/D3D9TestSupport.h"

namespace
{
// Render textures of the scene; the texture service releases them when the device asks.
struct SceneTargets
{
    // The byte counts are filled in when the surfaces are created and handed back when they are
    // destroyed, so they must stay with their surfaces.
    RenderSurface color, depth;
    int colorBytes = 0, depthBytes = 0;
};
// Links the scene to the texture service, whose override takes no arguments. Null means there is
// nothing to release.
SceneTargets* gTargets = nullptr;
int gReleaseCalls = 0;
// Number of Reset calls already recorded when the release happens; 0 proves that the release came
// first.
int gResetsBeforeRelease = 0;

// Stands in for the engine's texture service. It destroys the scene's surfaces when the device
// asks, which leaves their handles invalid, so the next usable frame makes them again.
class TargetReleasingTextures : public TextureService
{
public:
    void ReleaseAllRenderTextures() override
    {
        ++gReleaseCalls;
        if (RecordingDevice9* d = GetLastRecordingD3D9Device())
            gResetsBeforeRelease = d->Count("Reset");
        // Both checks matter: the scene may not be registered, and GetGfxDevice is used only while
        // a device is present.
        if (gTargets != nullptr && IsGfxDevicePresent())
        {
            GetGfxDevice().DestroySurface(gTargets->color, gTargets->colorBytes);
            GetGfxDevice().DestroySurface(gTargets->depth, gTargets->depthBytes);
        }
    }
};

const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// One frame of the scene: a render texture cleared and drawn into, the back buffer cleared,
// a mesh, a dynamic mesh and an immediate-mode quad.
void DrawSceneFrame(GfxDevice& device, SceneTargets& targets, VBO* mesh, VBO* dynamicMesh, const VertexBufferData& data)
{
    device.BeginFrame();
    // BeginFrame is also where a lost device gets reset. While the device is unusable the frame
    // ends here, with no matching EndFrame or PresentFrame.
    if (!device.IsDeviceUsable())
        return;
    // Made on first use and again after a release. Surfaces that are still valid are kept, which
    // is why the second frame creates nothing.
    if (!targets.color.IsValid())
    {
        targets.color = device.CreateColorSurface(TextureID(900), 16, 16, kRTFormatARGB32, true, false, false, targets.colorBytes);
        targets.depth = device.CreateDepthSurface(TextureID(0), 16, 16, kDepthFormat24, true, false, targets.depthBytes);
    }
    device.SetRenderTarget(targets.color, targets.depth, 0, 0);
    device.Clear(kGfxClearAll, kRed, 1.0f, 0);
    // Empty surfaces select the back buffer.
    device.SetRenderTarget(RenderSurface(), RenderSurface(), 0, 0);
    device.Clear(kGfxClearAll, kRed, 1.0f, 0);
    // A reset throws away the contents of the dynamic vertex buffer, so it has to be filled again
    // before it is drawn.
    if (dynamicMesh->IsVertexBufferLost())
        dynamicMesh->UpdateVertexData(data);
    ChannelAssigns channels;
    mesh->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
    dynamicMesh->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0);
    device.ImmediateBegin(kPrimitiveQuads);
    // The low bit of i gives x and the next bit y, so the corners are (0,0), (1,0), (0,1) and
    // (1,1).
    for (int i = 0; i < 4; ++i)
        device.ImmediateVertex(float(i & 1), float(i >> 1), 0.0f);
    device.ImmediateEnd();
    device.EndFrame();
    device.PresentFrame();
}
}

// Follows one scene through normal frames, a loss at present, a frame while the device stays lost,
// the reset and the first frame after it. Each stage depends on the state left by the one before.
TEST_F(D3D9Test, ForcedDirect3D9RunsASceneAndRecoversFromALostDevice)
{
    Register({D3D9AdapterProfile::ShaderModel3()});
    const char* argv[] = {"/games/Player", "-force-d3d9"};
    ParsePlayerCommandLine(2, argv);
    TargetReleasingTextures textures;
    // The current services are copied and only the texture service is replaced. This happens
    // before the device is created.
    EngineServices services = GetEngineServices();
    services.textures = &textures;
    SetEngineServices(services);
    ASSERT_TRUE(InitializeGfxDevice());
    GfxDevice& device = GetGfxDevice();
    ASSERT_EQ(device.GetRenderer(), kGfxDeviceD3D9);
    // The screen manager's reset makes the Direct3D device.
    D3DPresentRequest request;
    request.width = 64;
    request.height = 32;
    D3DPresentResult result;
    // The recording device does not exist until this reset succeeds, so it is fetched afterwards.
    ASSERT_TRUE(GetD3DDisplayHooks().resetD3D9(request, result));
    RecordingDevice9* d3d = GetLastRecordingD3D9Device();
    ASSERT_NE(d3d, nullptr);

    // Twelve floats are four vertices of three coordinates. The six indices make two triangles
    // sharing the edge between vertices 1 and 2.
    std::vector<float> positions(12, 0.0f);
    std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = positions.data();
    data.vertexCount = 4;
    data.indices = indices.data();
    data.indexElementSize = 2;
    data.indexCount = 6;
    VBO* mesh = device.CreateVertexBuffer();
    mesh->UpdateVertexData(data);
    mesh->UpdateIndexData(data);
    VBO* dynamicMesh = device.CreateVertexBuffer();
    // The dynamic mode is set before the first upload. This mesh is the one expected to lose its
    // vertex buffer in the reset; the other mesh keeps its own.
    dynamicMesh->SetStreamMode(kVBOStreamDynamic);
    dynamicMesh->UpdateVertexData(data);
    dynamicMesh->UpdateIndexData(data);

    SceneTargets targets;
    // Points at a local variable, so it is set back to null before the test ends.
    gTargets = &targets;
    d3d->ClearCalls();
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    const std::string firstFrame = d3d->Describe();
    EXPECT_EQ(d3d->Count("BeginScene"), 1);
    // One clear for the render texture and one for the back buffer. The two meshes are drawn with
    // DrawIndexedPrimitive, the immediate quad with DrawIndexedPrimitiveUP.
    EXPECT_EQ(d3d->Count("Clear"), 2);
    EXPECT_EQ(d3d->Count("DrawIndexedPrimitive"), 2) << firstFrame;
    EXPECT_EQ(d3d->Count("DrawIndexedPrimitiveUP"), 1);
    EXPECT_EQ(d3d->Count("Present"), 1);
    // A second frame repeats the draws without making anything again.
    d3d->ClearCalls();
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    EXPECT_EQ(d3d->Count("CreateTexture") + d3d->Count("CreateVertexBuffer") + d3d->Count("CreateIndexBuffer"), 0) << d3d->Describe();
    EXPECT_EQ(d3d->Count("DrawIndexedPrimitive"), 2);

    // The device is lost at present: unusable, and no reset while it stays lost.
    d3d->LoseDevice();
    // This frame still starts normally and learns of the loss when it presents. The one after it
    // must stop right after BeginFrame.
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    EXPECT_FALSE(device.IsDeviceUsable());
    d3d->ClearCalls();
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    EXPECT_EQ(d3d->Count("Reset"), 0);
    EXPECT_EQ(d3d->Count("BeginScene"), 0);

    // Resettable: render textures are released before the reset, every default-pool resource
    // goes (else the reset would be refused), and the scene is drawn again afterwards.
    d3d->MakeResettable();
    gReleaseCalls = 0;
    // Clearing the calls also brings the recorded Reset count to 0, which the check on
    // gResetsBeforeRelease needs.
    d3d->ClearCalls();
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    EXPECT_EQ(gReleaseCalls, 1);
    EXPECT_EQ(gResetsBeforeRelease, 0);
    EXPECT_EQ(d3d->GetResetCount(), 1) << d3d->Describe();
    // The frame that resets the device draws nothing itself: had it gone on, the render textures
    // would have been made again and the dynamic mesh refilled. The next frame does both.
    EXPECT_FALSE(targets.color.IsValid());
    EXPECT_TRUE(dynamicMesh->IsVertexBufferLost());
    EXPECT_FALSE(mesh->IsVertexBufferLost());
    d3d->ClearCalls();
    DrawSceneFrame(device, targets, mesh, dynamicMesh, data);
    EXPECT_TRUE(device.IsDeviceUsable());
    EXPECT_EQ(d3d->Count("BeginScene"), 1);
    EXPECT_EQ(d3d->Count("DrawIndexedPrimitive"), 2) << d3d->Describe();
    EXPECT_EQ(d3d->Count("Present"), 1);

    device.DestroySurface(targets.color, targets.colorBytes);
    device.DestroySurface(targets.depth, targets.depthBytes);
    // The surfaces are already gone. With a null pointer, a later ReleaseAllRenderTextures does
    // not destroy them twice.
    gTargets = nullptr;
    device.DeleteVertexBuffer(mesh);
    device.DeleteVertexBuffer(dynamicMesh);
    ShutdownGfxDevice();
}

TEST_F(D3D9Test, ThrottlingWaitsForTheFramesQuery)
{
    StartDevice();
    // With no buffered frames allowed, EndFrame has to wait for the query of the frame it has just
    // ended.
    m_Device->SetMaxBufferedFrames(0);
    m_D3D->SetQueryLatency(2);
    m_Device->BeginFrame();
    m_Device->EndFrame();
    EXPECT_EQ(m_D3D->Count("Query::Issue"), 1);
    // A latency of 2 leaves the first two polls unanswered and the third succeeds, hence three
    // GetData calls for one issued query.
    EXPECT_EQ(m_D3D->Count("Query::GetData"), 3);
}

TEST_F(D3D9Test, ImmediateModeSplitsLongTriangleLists)
{
    StartDevice();
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    // 8193 vertices are 2731 triangles, one more than fits in a batch of 8190. The split falls on
    // a multiple of three, so no triangle is cut: 2730 go in the first draw and 1 in the second.
    for (int i = 0; i < 8193; ++i)
        m_Device->ImmediateVertex(0, 0, 0);
    m_Device->ImmediateEnd();
    const auto draws = m_D3D->Find("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[1], 8190 / 3);
    EXPECT_EQ(draws[1].args[1], 1);
    PrintedD3D9Log log;
    // Units run from 0 to 7, so 8 is the first one refused.
    m_Device->ImmediateTexCoord(8, 0, 0, 0);
    EXPECT_EQ(log.Count("Invalid unit for texcoord"), 1);
}

TEST_F(D3D9Test, ClearsAndReadBackFollowTheTarget)
{
    StartDevice();
    // A D16 target drops stencil.
    D3D9DepthState& depth = GetD3D9DepthState();
    depth.depthFormat = D3DFMT_D16;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    auto clears = m_D3D->Find("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // All buffers were asked for, but D16 has no stencil bits, so the stencil flag must be
    // missing.
    EXPECT_EQ(clears[0].args[1], D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    // Channels are rounded to the nearest byte: 0.25, 0.5 and 0.75 times 255 are 63.75, 127.5 and
    // 191.25, which become 0x40, 0x80 and 0xBF. Cutting the fraction off would give 0x3F and 0x7F.
    EXPECT_EQ(clears[0].args[2], 0xFF4080BF);

    // The cleared colour reads back, bottom row first, as RGBA and into an ARGB32 image.
    std::vector<uint8_t> rgba(4 * 2 * 4);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 4, 2, rgba.data()));
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_TRUE(rgba[i] == 64 && rgba[i + 1] == 128 && rgba[i + 2] == 191 && rgba[i + 3] == 255) << i;
    std::vector<uint8_t> pixels(3 * 3 * 4, 0);
    ImageView image(3, 3, 12, kTexFormatARGB32, pixels.data());
    // Reads a 2 by 2 block from (1, 1) of the target to (1, 1) of the 3 by 3 image, so the image's
    // first pixel must keep its zeros.
    ASSERT_TRUE(m_Device->ReadTargetIntoImage(image, 1, 1, 2, 2, 1, 1));
    EXPECT_EQ(pixels[0], 0);
    // Pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16. ARGB32 stores alpha first, then red, so
    // 255 comes before 64.
    EXPECT_EQ(pixels[(1 * 3 + 1) * 4 + 0], 255);
    EXPECT_EQ(pixels[(1 * 3 + 1) * 4 + 1], 64);
    PrintedD3D9Log log;
    // A width of zero is refused just like the next call, where a start of 62 and a width of 4
    // reach x = 66, past the edge. Each logs the message once.
    EXPECT_FALSE(m_Device->ReadTargetIntoImage(image, 0, 0, 0, 1, 0, 0));
    EXPECT_FALSE(m_Device->ReadTargetIntoImage(image, 62, 0, 4, 1, 0, 0));
    EXPECT_EQ(log.Count("Trying to read pixel out of bounds"), 2);
}

TEST_F(D3D9Test, RenderTargetsSwitchAndRefuseWhatTheDeviceCannotMake)
{
    StartDevice();
    int colorBytes = 0, depthBytes = 0;
    // A depth-only render texture gets a NULL-format colour surface; clearing it clears depth.
    RenderSurface color = m_Device->CreateColorSurface(TextureID(0), 16, 16, kRTFormatARGB32, true, false, false, colorBytes);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(0), 16, 16, kDepthFormat24, true, false, depthBytes);
    ASSERT_TRUE(color.IsValid());
    ASSERT_TRUE(depth.IsValid());
    EXPECT_EQ(m_D3D->Find("CreateRenderTarget")[0].args[2], int64_t(D3DFMT_NULL));
    // The result tells whether the target changed: true for the switch, false when the same pair
    // is set again.
    EXPECT_TRUE(m_Device->SetRenderTargetFace(color, depth, 0));
    EXPECT_FALSE(m_Device->SetRenderTargetFace(color, depth, 0));
    m_D3D->ClearCalls();
    m_Device->Clear(kGfxClearAll, kRed, 1.0f, 0);
    ASSERT_EQ(m_D3D->Count("Clear"), 1);
    // The colour surface has no storage, so the target flag is left out. Stencil stays, unlike
    // with the D16 target above.
    EXPECT_EQ(m_D3D->Find("Clear")[0].args[1], D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);

    // A cube render texture in the depth format is refused.
    int bytes = 0;
    EXPECT_FALSE(m_Device->CreateColorSurface(TextureID(5), 16, 16, kRTFormatDepth, true, true, false, bytes).IsValid());
    // A refused surface must not report any memory, or the render texture total would drift.
    EXPECT_EQ(bytes, 0);

    // Destroying the current target warns and leaves the back buffer current.
    PrintedD3D9Log log;
    // The colour surface is still the current target from SetRenderTargetFace, which is what
    // triggers the warning.
    m_Device->DestroySurface(color, colorBytes);
    EXPECT_EQ(log.Count("RenderTexture warning: Destroying active render texture. Switching to main context."), 1);
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    EXPECT_EQ(m_D3D->GetCurrentRenderTarget(), GetD3D9BackBuffer());
    m_Device->DestroySurface(depth, depthBytes);
    // Holds only if each surface gives back exactly the bytes that were counted when it was made.
    EXPECT_EQ(m_Device->GetMemoryStats().renderTextureBytes, 0);
}

TEST_F(D3D9Test, PresentResultsThatLoseTheDevice)
{
    StartDevice();
    const struct
    {
        HRESULT result;
        bool lost;
    } cases[] = {{D3DERR_DEVICELOST, true}, {D3DERR_DRIVERINTERNALERROR, true}, {D3DERR_INVALIDCALL, false}, {E_FAIL, false}};
    for (const auto& c : cases)
    {
        // The lost flag outlives a single present, so it is cleared before each case; otherwise a
        // case after a loss would present nothing.
        SetD3D9DeviceLost(false);
        m_D3D->FailNext("Present", c.result);
        m_Device->PresentFrame();
        // Device lost and driver internal error mark the device as lost. Other failures leave it
        // usable, and the following present goes through.
        EXPECT_EQ(m_Device->IsDeviceUsable(), !c.lost) << GetD3DErrorString(c.result);
        // A lost device presents nothing until it is reset.
        m_D3D->ClearCalls();
        m_Device->PresentFrame();
        EXPECT_EQ(m_D3D->Count("Present"), c.lost ? 0 : 1) << GetD3DErrorString(c.result);
    }
    SetD3D9DeviceLost(false);
}

TEST_F(D3D9Test, MultisampledBackBufferIsResolvedBeforeReadBack)
{
    StartDevice(D3D9AdapterProfile::ShaderModel3(), 64, 32, 4);
    ASSERT_EQ(int(m_D3D->GetPresentParameters().MultiSampleType), 4);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    // The read-back needs surfaces in both the default and the system memory pool, so both are
    // counted to catch one that is not released.
    const int liveBefore = m_D3D->GetLiveResourceCount(D3DPOOL_DEFAULT) + m_D3D->GetLiveResourceCount(D3DPOOL_SYSTEMMEM);
    m_D3D->ClearCalls();
    std::vector<uint8_t> rgba(4 * 2 * 2);
    ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 2, 2, rgba.data())) << m_D3D->Describe();
    const auto made = m_D3D->Find("CreateRenderTarget");
    ASSERT_EQ(made.size(), 1u);
    // The resolve target has the full 64 by 32 size of the back buffer although just 2 by 2 pixels
    // are wanted, and it has no multisampling.
    EXPECT_EQ(made[0].args[0], 64);
    EXPECT_EQ(made[0].args[1], 32);
    EXPECT_EQ(made[0].args[3], int64_t(D3DMULTISAMPLE_NONE));
    EXPECT_EQ(m_D3D->Count("StretchRect"), 1);
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_TRUE(rgba[i] == 64 && rgba[i + 1] == 128 && rgba[i + 2] == 191 && rgba[i + 3] == 255) << i;
    EXPECT_EQ(m_D3D->GetLiveResourceCount(D3DPOOL_DEFAULT) + m_D3D->GetLiveResourceCount(D3DPOOL_SYSTEMMEM), liveBefore);

    // Any step that fails refuses the read and releases what was made.
    for (const char* step : {"CreateRenderTarget", "StretchRect", "CreateOffscreenPlainSurface", "GetRenderTargetData", "Surface::LockRect"})
    {
        m_D3D->FailNext(step, D3DERR_INVALIDCALL);
        EXPECT_FALSE(m_Device->CaptureScreenshot(0, 0, 2, 2, rgba.data())) << step;
        EXPECT_EQ(m_D3D->GetLiveResourceCount(D3DPOOL_DEFAULT) + m_D3D->GetLiveResourceCount(D3DPOOL_SYSTEMMEM), liveBefore) << step;
    }
}

TEST_F(D3D9Test, DepthResolveDrawsAPointAndWritesTheRESZCode)
{
    D3D9AdapterProfile profile = D3D9AdapterProfile::ShaderModel3();
    // Listing the RESZ format among the render target formats is how this adapter offers the depth
    // resolve; the back buffer has four samples, so there is something to resolve.
    profile.renderTargetSurfaceFormats.push_back(D3DFMT_RESZ);
    StartDevice(profile, 64, 32, 4);
    ASSERT_TRUE(gGraphicsCaps.d3d.hasRESZ);
    int bytes = 0;
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(77), 64, 32, kDepthFormat24, false, false, bytes);
    ASSERT_TRUE(depth.IsValid());
    m_D3D->ClearCalls();

    m_Device->ResolveDepthRESZ(TextureID(77));
    EXPECT_EQ(m_D3D->GetDepthResolveCount(), 1);
    std::vector<std::string> sequence;
    for (const RecordedD3D9Call& call : m_D3D->Calls())
    {
        const std::string name = call.name;
        // Keeps the calls whose order matters and drops the other render states, so the test does
        // not depend on them.
        if (name == "SetTexture" || name == "DrawPrimitiveUP" || (name == "SetRenderState" && call.args[0] == D3DRS_POINTSIZE))
            sequence.push_back(name + " " + std::to_string(call.args[0]) + " " + std::to_string(call.args[1]));
    }
    // The texture is bound to stage 0, then one point is drawn (primitive type 1, count 1), and
    // the code is written to D3DRS_POINTSIZE, state 154, last. That final write triggers the copy
    // of depth into the bound texture, so both the binding and the draw must come before it.
    const std::vector<std::string> expected = {"SetTexture 0 1", "SetRenderState 154 0", "DrawPrimitiveUP 1 1",
                                               "SetRenderState 154 " + std::to_string(RESZ_CODE)};
    EXPECT_EQ(sequence, expected) << m_D3D->Describe();

    // A texture the device does not know is refused before anything is drawn.
    m_D3D->ClearCalls();
    PrintedD3D9Log log;
    m_Device->ResolveDepthRESZ(TextureID(78));
    EXPECT_EQ(log.Count("d3d: depth resolve into unknown texture 78 refused"), 1);
    EXPECT_EQ(m_D3D->Count("DrawPrimitiveUP"), 0);
    // The count still stands at 1 from the first resolve, so the refused call added none.
    EXPECT_EQ(m_D3D->GetDepthResolveCount(), 1);
    m_Device->DestroySurface(depth, bytes);
}
