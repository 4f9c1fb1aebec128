/*
 * Covers what frames a scene on this device: clearing, creating and replacing the swap chain,
 * viewport and matrices, presenting, and the operations that have no effect here. Results are
 * checked in the list of recorded runtime calls and in the memory of the back and depth buffers.
 * InitializeD3D11SwapChain owns the order of work, from unbinding the old targets through making
 * the chain and its views to binding the new ones, and a failure on the way must leave no
 * half-made set behind. Clear and PresentFrame depend on that, since they do nothing while the
 * targets are missing.
 */
#include "Tests/Direct3D11/D3D11TestSupport.h"

#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"

// Flag 1 clears the back buffer to the colour; flags 2 and 4 clear depth and stencil of the
// engine's depth buffer in one call with the Direct3D flags (flags >> 1) & 3.
TEST_F(D3D11Test, ClearFlagsChooseTheBackBufferAndTheDepthAndStencilParts)
{
    StartDevice();
    const float color[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // Eight values cover each combination of the three flags, including 0, which must clear
    // nothing.
    for (uint32_t flags = 0; flags <= 7; ++flags)
    {
        SCOPED_TRACE(flags);
        // Start from known contents: depth 0, stencil 0, black.
        std::fill(Memory(BackBuffer()).begin(), Memory(BackBuffer()).end(), uint8_t(0));
        // Zeros differ from the clear values of depth 1.0 and stencil 0x5A, so a part that was
        // wrongly cleared or left out shows up.
        std::fill(Memory(DepthBuffer()).begin(), Memory(DepthBuffer()).end(), uint8_t(0));
        m_D3D->ClearCalls();
        m_Device->Clear(flags, color, 1.0f, 0x5A);
        EXPECT_EQ(m_D3D->Count("ClearRenderTargetView"), (flags & 1) ? 1 : 0);
        const auto depthClears = m_D3D->Find("ClearDepthStencilView");
        ASSERT_EQ(depthClears.size(), (flags & 6) ? 1u : 0u);
        if (!depthClears.empty())
        {
            // Flag 2 becomes 1 (depth) and flag 4 becomes 2 (stencil). For flags 5 the result is
            // (5 >> 1) & 3 = 2, stencil alone.
            EXPECT_EQ(depthClears[0].args[1], (flags >> 1) & 3);
        }

        const std::vector<uint8_t>& pixels = Memory(BackBuffer());
        // Channels are rounded to the nearest step: 0.5 * 255 = 127.5 gives 128, and 0.25 * 255 =
        // 63.75 gives 64.
        const std::vector<uint8_t> expectedPixel = (flags & 1) ? std::vector<uint8_t>{255, 128, 0, 64} : std::vector<uint8_t>{0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), expectedPixel);
        uint32_t texel;
        std::memcpy(&texel, Memory(DepthBuffer()).data(), 4);
        // Depth fills the low 24 bits and stencil the high 8, so a depth of 1.0 reads 0xFFFFFF.
        EXPECT_EQ(texel & 0xFFFFFFu, (flags & 2) ? 0xFFFFFFu : 0u);
        EXPECT_EQ(texel >> 24, (flags & 4) ? 0x5Au : 0u);
    }
    EXPECT_EQ(m_D3D->GetInvalidCallCount(), 0) << m_D3D->GetLastInvalidCall();
}

// The swap chain for a window: its description, the back buffer's view, a depth buffer of the
// same size with its view, both made current. A new resolution replaces them.
TEST_F(D3D11Test, TheSwapChainComesWithBackBufferAndDepthBufferViews)
{
    RegisterRecordingD3D11Library(D3D11AdapterProfile::FeatureLevel11());
    GfxDevice* device = nullptr;
    {
        // Takes up the capability lines that device creation prints; they are not compared here.
        PrintedLog log;
        device = CreateGfxDeviceD3D11();
    }
    ASSERT_NE(device, nullptr);
    SetGfxDevice(device);
    // StartDevice is not used, so the fixture's pointers are set by hand: the recording device
    // here, m_Device further down.
    m_D3D = GetLastRecordingD3D11Device();
    m_D3D->ClearCalls();
    // -1 cannot be a real sample count, so the 0 expected later must have been written by the
    // call.
    int back = 0, display = 0, depth = 0, samples = -1;
    ASSERT_TRUE(InitializeD3D11SwapChain(nullptr, 32, 16, 60, true, 1, 4, back, display, depth, samples));
    EXPECT_EQ(back + display + depth, 12);
    EXPECT_EQ(samples, 0);
    // The old targets are unbound first, because the context holds references to bound views and
    // would keep replaced ones alive. Format 28 is DXGI's 8-bit RGBA, and 45 is 24-bit depth with
    // 8-bit stencil.
    EXPECT_EQ(m_D3D->Describe(), "OMSetRenderTargets 0 0 0\n"
                                 // width, height, refresh 60/1, format, samples, usage, buffers, windowed, swap effect, flags
                                 "CreateSwapChain 32 16 60 1 28 1 32 1 0 0 0\n"
                                 "GetBuffer 0\n"
                                 "CreateRenderTargetView 1 0\n"
                                 // width, height, levels, array, format, samples, quality, usage, bind, CPU access
                                 "CreateTexture2D 32 16 1 1 45 1 0 0 64 0 0\n"
                                 "CreateDepthStencilView 1 45 3 0\n"
                                 "OMSetRenderTargets 1 1 1\n");
    EXPECT_EQ(m_D3D->GetBindings().renderTarget, GetD3D11BackBufferView());
    EXPECT_EQ(m_D3D->GetBindings().depthStencil, GetD3D11DepthStencilView());

    const int live = GetLiveRecordingD3D11Objects();
    ASSERT_TRUE(InitializeD3D11SwapChain(nullptr, 64, 32, 0, false, 0, 0, back, display, depth, samples));
    // An equal count means that the old chain, views and depth buffer were released when the new
    // ones were made.
    EXPECT_EQ(GetLiveRecordingD3D11Objects(), live);
    D3D11_TEXTURE2D_DESC desc = {};
    static_cast<ID3D11Texture2D*>(DepthBuffer())->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);

    // A chain that cannot be made is reported; the next resolution can still succeed.
    m_D3D->FailNext("CreateSwapChain", E_OUTOFMEMORY);
    {
        PrintedLog log;
        EXPECT_FALSE(InitializeD3D11SwapChain(nullptr, 64, 32, 0, false, 0, 0, back, display, depth, samples));
        EXPECT_EQ(log.Finish(), "d3d11: failed to create swap chain [0x8007000E]\n");
    }
    EXPECT_EQ(GetD3D11SwapChain(), nullptr);
    // The depth buffer is made after the chain and the back buffer's view, so this failure comes
    // when part of the set exists. The null view below shows that this part is taken down again.
    m_D3D->FailNext("CreateTexture2D", E_OUTOFMEMORY);
    {
        PrintedLog log;
        EXPECT_FALSE(InitializeD3D11SwapChain(nullptr, 64, 32, 0, false, 0, 0, back, display, depth, samples));
        EXPECT_EQ(log.Finish(), "d3d11: failed to create depth buffer [0x8007000E]\n");
    }
    EXPECT_EQ(GetD3D11BackBufferView(), nullptr);
    // Clearing and presenting without targets do nothing.
    const float black[4] = {};
    m_D3D->ClearCalls();
    m_Device = static_cast<GfxDeviceD3D11*>(device);
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    m_Device->PresentFrame();
    EXPECT_EQ(m_D3D->Describe(), "");
    // After two failures and a frame without targets, the same request succeeds.
    EXPECT_TRUE(InitializeD3D11SwapChain(nullptr, 64, 32, 0, false, 0, 0, back, display, depth, samples));
}

TEST_F(D3D11Test, ViewportMatricesAndPresentation)
{
    StartDevice();
    m_Device->SetViewport(1, 2, 30, 40);
    const auto viewports = m_D3D->Find("RSSetViewports");
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].args[0], 1);
    const float expected[6] = {1, 2, 30, 40, 0, 1};
    // The first argument is the viewport count, so the six floats start at index 1: x, y, width,
    // height and the depth range 0 to 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(D3D11TestFloat(viewports[0].args[1 + i]), expected[i]) << i;
    int values[4] = {-1, -1, -1, -1};
    m_Device->GetViewport(values);
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{1, 2, 30, 40}));

    Matrix4x4f world = Matrix4x4f::identity, view = Matrix4x4f::identity, projection = Matrix4x4f::identity;
    world.Get(0, 3) = 5.0f;
    view.Get(1, 3) = 7.0f;
    projection.Get(2, 2) = -2.0f;
    projection.Get(2, 3) = -3.0f;
    projection.Get(3, 2) = -1.0f;
    projection.Get(3, 3) = 0.0f;
    m_Device->SetWorldMatrix(world);
    // The world was set first to show that it is lost here; code that needs both has to set the
    // view before the world.
    m_Device->SetViewMatrix(view);
    // The view resets the world.
    EXPECT_TRUE(m_Device->GetWorldMatrix().IsIdentity());
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection, false);
    Matrix4x4f worldView;
    m_Device->GetWorldViewMatrix(worldView);
    // The two translations sit in different rows, so both survive in the product: 5 from the world
    // and 7 from the view.
    EXPECT_EQ(worldView.Get(0, 3), 5.0f);
    EXPECT_EQ(worldView.Get(1, 3), 7.0f);
    EXPECT_EQ(m_Device->GetProjectionMatrix().Get(2, 2), -2.0f);
    // Depth -1..1 becomes 0..1: the third row is half itself plus half the fourth; no flip.
    const Matrix4x4f& device = m_Device->GetBackendProjectionMatrix();
    // Half of -2 plus half of -1 is -1.5, and in the next column half of -3 plus half of 0 is also
    // -1.5. The matrix returned by GetProjectionMatrix keeps the values as they were set.
    EXPECT_EQ(device.Get(2, 2), -1.5f);
    EXPECT_EQ(device.Get(2, 3), -1.5f);
    EXPECT_EQ(device.Get(1, 1), 1.0f);

    m_Device->InvalidateState();
    // Invalidating drops the matrices too, so they have to be set again before drawing.
    EXPECT_TRUE(m_Device->GetWorldMatrix().IsIdentity());
    EXPECT_TRUE(m_Device->GetBackendProjectionMatrix().IsIdentity());

    m_D3D->ClearCalls();
    m_Device->PresentFrame();
    EXPECT_EQ(m_D3D->Describe(), "Present 0 0\n");
    EXPECT_EQ(m_D3D->GetPresentCount(), 1);
}

// Textures, surfaces, fixed-function stages, immediate mode, dynamic geometry and read-back do
// nothing on this device and answer null, false or 0, without a call to the runtime.
TEST_F(D3D11Test, InertOperationsAnswerNothingAndCallNothing)
{
    StartDevice();
    GfxDevice& d = *m_Device;
    const float color[4] = {1, 1, 1, 1};
    d.InvalidateMaterialState();
    d.SetProjectionFlip(true);
    EXPECT_FALSE(d.GetProjectionFlip());
    d.SetScissorRect(1, 2, 3, 4);
    EXPECT_FALSE(d.IsScissorEnabled());
    int scissor[4] = {9, 9, 9, 9};
    d.GetScissorRect(scissor);
    EXPECT_EQ(scissor[2], 0);
    const FixedFunctionStagesHandle stages = d.CreateFixedFunctionStages(0, nullptr, nullptr, false, false);
    // The handle is not null: it carries the address of the device itself.
    EXPECT_EQ(stages.object, &d);
    d.ApplyFixedFunctionStages(stages, nullptr);
    d.SetColor(color);
    d.SetTexture(0, TextureID(3), kTexDim2D);
    EXPECT_EQ(d.CreateTextureID(), TextureID());
    EXPECT_FALSE(d.IsTextureValid(TextureID(3)));
    // The -1 shows that the size is overwritten with 0 even though no surface is made.
    int size = -1;
    RenderSurface surface = d.CreateColorSurface(TextureID(3), 16, 16, kRTFormatARGB32, true, false, false, size);
    EXPECT_FALSE(surface.IsValid());
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_FALSE(d.CreateDepthSurface(TextureID(), 16, 16, 2, true, false, size).IsValid());
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(d.GetCurrentColorSurface().IsValid());
    EXPECT_FALSE(d.IsProgramBound(kShaderVertex));
    d.ImmediateBegin(kPrimitiveTriangles);
    d.ImmediateVertex(0, 0, 0);
    d.ImmediateEnd();
    uint8_t pixel[4];
    EXPECT_FALSE(d.CaptureScreenshot(0, 0, 1, 1, pixel));
    EXPECT_TRUE(d.IsDeviceUsable());
    EXPECT_FALSE(d.IsOutsideFrame());
    EXPECT_EQ(d.GetDefaultRenderTextureFormat(), 0);

    TransientVertexBuffer* transient = d.GetTransientVertexBuffer();
    EXPECT_EQ(d.GetTransientVertexBuffer(), transient);
    // Both pointers start with a non-null address, so the nulls below prove that a failed Lock
    // clears them. The address is a mere marker and is not written through.
    void* vertices = &size;
    uint16_t* indices = reinterpret_cast<uint16_t*>(&size);
    EXPECT_FALSE(transient->Lock(kVertexChannelMaskPosition, 4, 6, kTransientTriangles, &vertices, &indices));
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    // There was no ClearCalls in between, so this covers everything since StartDevice, which
    // leaves the record empty.
    EXPECT_EQ(m_D3D->Describe(), "");
}
