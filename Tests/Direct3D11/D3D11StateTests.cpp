/*
 * Checks how engine blend, depth, raster and stencil descriptors turn into Direct3D 11 state
 * objects on the recording runtime. StartDevice comes first in each test, because it fills
 * m_Device and m_D3D and forgets the calls made while starting up. The translation tests create
 * states through m_Device and read the result back with GetDesc, so they compare what Direct3D
 * received, not what the engine asked for. Caching and binding are judged from the calls recorded
 * in m_D3D, which is why ClearCalls marks where a count begins.
 */
#include "Tests/Direct3D11/D3D11TestSupport.h"

namespace
{
// Reads back the Direct3D descriptor behind an engine blend state. The downcast is unchecked, so
// the state has to come from this back-end's CreateBlendState and must not be null.
D3D11_BLEND_DESC D3D11StateBlendDesc(DeviceBlendState* state)
{
    D3D11_BLEND_DESC desc = {};
    static_cast<DeviceBlendStateD3D11*>(state)->deviceState->GetDesc(&desc);
    return desc;
}
}

// Each BlendMode as source and destination factor: the colour and alpha tables, blending on
// unless one/zero, add operations, and the alpha factors following the colour factors.
TEST_F(D3D11Test, BlendStatesTranslateFactorsThroughTheColorAndAlphaTables)
{
    StartDevice();
    // Both tables are indexed by engine blend mode and hold D3D11_BLEND numbers. They differ only
    // where the colour factor is a colour one: 9 becomes 7, 3 becomes 5, 10 becomes 8 and 4
    // becomes 6. Direct3D 11 does not accept colour factors in the alpha slots, so each is
    // replaced by its alpha counterpart.
    const int colorTable[kBlendCount] = {1, 2, 9, 3, 10, 5, 4, 7, 8, 11, 6};
    const int alphaTable[kBlendCount] = {1, 2, 7, 5, 8, 5, 6, 7, 8, 11, 6};
    for (int mode = 0; mode < kBlendCount; ++mode)
    {
        BlendStateDesc source;
        source.srcBlend = mode;
        source.dstBlend = kBlendOneMinusSrcAlpha;
        // The descriptor's own alpha factors are not used.
        source.srcBlendAlpha = kBlendZero;
        source.dstBlendAlpha = kBlendOne;
        BlendStateDesc dest = source;
        // With the source fixed at one, the pass where mode is kBlendZero yields one/zero, the
        // single pair in this loop that must leave BlendEnable off.
        dest.srcBlend = kBlendOne;
        dest.dstBlend = mode;
        const D3D11_BLEND_DESC s = D3D11StateBlendDesc(m_Device->CreateBlendState(source));
        const D3D11_BLEND_DESC d = D3D11StateBlendDesc(m_Device->CreateBlendState(dest));
        SCOPED_TRACE(mode);
        EXPECT_EQ(s.RenderTarget[0].SrcBlend, colorTable[mode]);
        EXPECT_EQ(s.RenderTarget[0].SrcBlendAlpha, alphaTable[mode]);
        EXPECT_EQ(s.RenderTarget[0].DestBlend, 6);
        EXPECT_EQ(s.RenderTarget[0].DestBlendAlpha, 6);
        EXPECT_EQ(d.RenderTarget[0].DestBlend, colorTable[mode]);
        EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, alphaTable[mode]);
        EXPECT_EQ(d.RenderTarget[0].BlendEnable, mode != kBlendZero);
        for (const D3D11_BLEND_DESC* desc : {&s, &d})
        {
            EXPECT_EQ(desc->AlphaToCoverageEnable, 0);
            EXPECT_EQ(desc->IndependentBlendEnable, 0);
            EXPECT_EQ(desc->RenderTarget[0].BlendOp, 1);
            EXPECT_EQ(desc->RenderTarget[0].BlendOpAlpha, 1);
        }
    }
    EXPECT_EQ(m_D3D->GetInvalidCallCount(), 0) << m_D3D->GetLastInvalidCall();
}

TEST_F(D3D11Test, BlendStatesMapTheWriteMaskAndAreCachedByTheWholeDescriptor)
{
    StartDevice();
    // The two masks number the channels in opposite order: engine 8 is Direct3D's red bit 1, and
    // engine 1 is its alpha bit 8. So 9, which is 8 + 1, maps to 1 + 8 and stays 9.
    const std::pair<uint32_t, int> masks[] = {{15, 15}, {8, 1}, {4, 2}, {2, 4}, {1, 8}, {0, 0}, {9, 9}};
    for (const auto& [engine, direct3D] : masks)
    {
        BlendStateDesc desc;
        desc.renderTargetWriteMask = engine;
        EXPECT_EQ(D3D11StateBlendDesc(m_Device->CreateBlendState(desc)).RenderTarget[0].RenderTargetWriteMask, direct3D) << engine;
    }
    m_D3D->ClearCalls();
    BlendStateDesc alphaBlend;
    alphaBlend.srcBlend = kBlendSrcAlpha;
    alphaBlend.dstBlend = kBlendOneMinusSrcAlpha;
    DeviceBlendState* first = m_Device->CreateBlendState(alphaBlend);
    EXPECT_EQ(m_Device->CreateBlendState(alphaBlend), first);
    // A different alpha-test word is another descriptor, though its Direct3D state is the same.
    alphaBlend.alphaTest = kFuncGreater;
    EXPECT_NE(m_Device->CreateBlendState(alphaBlend), first);
    // Three requests, two creations: the repeated descriptor was answered from the cache.
    EXPECT_EQ(m_D3D->Count("CreateBlendState"), 2);
    // One/zero: blending off.
    EXPECT_EQ(D3D11StateBlendDesc(m_Device->CreateBlendState(BlendStateDesc())).RenderTarget[0].BlendEnable, 0);
}

TEST_F(D3D11Test, DepthAndRasterStatesTranslateAndAreCached)
{
    StartDevice();
    // Holds D3D11_COMPARISON_FUNC numbers. The first and last entries both give 8, always.
    const int compare[kFuncCount] = {8, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int func = 0; func < kFuncCount; ++func)
        for (bool write : {false, true})
        {
            DepthStateDesc desc;
            desc.depthFunc = func;
            desc.depthWrite = write;
            D3D11_DEPTH_STENCIL_DESC made = {};
            static_cast<DeviceDepthStateD3D11*>(m_Device->CreateDepthState(desc))->deviceState->GetDesc(&made);
            // The depth test stays on even for the always comparison, since Direct3D 11 stops
            // depth writes as well when DepthEnable is off.
            EXPECT_EQ(made.DepthEnable, 1);
            EXPECT_EQ(made.DepthFunc, compare[func]) << func;
            EXPECT_EQ(made.DepthWriteMask, write ? 1 : 0);
            EXPECT_EQ(made.StencilEnable, 0);
            EXPECT_EQ(made.StencilReadMask, 0);
            EXPECT_EQ(made.StencilWriteMask, 0);
        }
    EXPECT_EQ(m_D3D->Count("CreateDepthStencilState"), kFuncCount * 2);
    // The default descriptor equals one of the pairs made in the loop, so the count must not move.
    m_Device->CreateDepthState(DepthStateDesc());
    EXPECT_EQ(m_D3D->Count("CreateDepthStencilState"), kFuncCount * 2);

    const int cull[kCullCount] = {1, 2, 3};
    for (int mode = 0; mode < kCullCount; ++mode)
    {
        RasterStateDesc desc;
        desc.cullMode = mode;
        desc.depthBias = -3;
        desc.slopeScaledDepthBias = 1.5f;
        D3D11_RASTERIZER_DESC made = {};
        static_cast<DeviceRasterStateD3D11*>(m_Device->CreateRasterState(desc))->deviceState->GetDesc(&made);
        EXPECT_EQ(made.FillMode, 3);
        EXPECT_EQ(made.CullMode, cull[mode]);
        EXPECT_EQ(made.FrontCounterClockwise, 0);
        EXPECT_EQ(made.DepthBias, -3);
        EXPECT_EQ(made.DepthBiasClamp, 0.0f);
        EXPECT_EQ(made.SlopeScaledDepthBias, 1.5f);
        EXPECT_EQ(made.DepthClipEnable, 0);
        EXPECT_EQ(made.ScissorEnable + made.MultisampleEnable + made.AntialiasedLineEnable, 0);
    }
    EXPECT_EQ(m_D3D->GetInvalidCallCount(), 0);
}

// The depth state is set on every call with stencil reference 255; the stencil and the other
// state setters of this device do nothing.
TEST_F(D3D11Test, OnlyTheDepthStateIsAppliedAndStencilStatesDoNotExist)
{
    StartDevice();
    DeviceDepthState* depth = m_Device->CreateDepthState(DepthStateDesc());
    DeviceBlendState* blend = m_Device->CreateBlendState(BlendStateDesc());
    DeviceRasterState* raster = m_Device->CreateRasterState(RasterStateDesc());
    EXPECT_EQ(m_Device->CreateStencilState(StencilStateDesc()), nullptr);
    m_D3D->ClearCalls();
    m_Device->SetDepthState(depth);
    m_Device->SetDepthState(depth);
    m_Device->SetDepthState(nullptr);
    m_Device->SetBlendState(blend, 0.5f);
    m_Device->SetRasterState(raster);
    DeviceStencilState bogus;
    m_Device->SetStencilState(&bogus, 3);
    m_Device->SetStencilState(nullptr, 0);
    // Two identical binds give two calls, so repeats are not filtered, and the null state adds
    // none. The reference 3 given to SetStencilState does not show up either.
    EXPECT_EQ(m_D3D->Describe(), "OMSetDepthStencilState 1 255\nOMSetDepthStencilState 1 255\n");
    EXPECT_EQ(m_D3D->GetBindings().stencilRef, 255u);
}
