/*
 * Turns engine requests into Direct3D 11 calls on a process-wide device and context, which are
 * looked up at the time of use and may be null. Blend, depth and raster objects are built through
 * per-descriptor caches, while matrices are only recorded in m_Matrices when set and reach the GPU
 * later, in PrepareDraw. A draw therefore depends on order: SetShaders records the vertex
 * program's matrix bindings and makes its bytecode current, then the vertex buffer's draw calls
 * PrepareDraw, which uploads the matrices those bindings ask for. The factory at the end loads the
 * runtime before it makes the device, then installs the hook that builds the swap chain.
 */
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"

#include <cstring>

#include "PlatformDependent/WinPlayer/DisplayModes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Caps.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// BlendMode to the Direct3D blend factor, for the colour and for the alpha factors.
const D3D11_BLEND kD3D11ColorBlend[kBlendCount] = {
    D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,       D3D11_BLEND_DEST_COLOR,     D3D11_BLEND_SRC_COLOR,
    D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_COLOR,  D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// Direct3D 11 rejects factors ending in _COLOR for the alpha channel, so each of them is replaced
// by its alpha counterpart: index 2 is DEST_COLOR above and DEST_ALPHA here.
const D3D11_BLEND kD3D11AlphaBlend[kBlendCount] = {
    D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,       D3D11_BLEND_DEST_ALPHA,     D3D11_BLEND_SRC_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA,  D3D11_BLEND_DEST_ALPHA,
    D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_INV_SRC_ALPHA};
// CompareFunction to the Direct3D comparison; disabled compares always.
const D3D11_COMPARISON_FUNC kD3D11Compare[kFuncCount] = {
    D3D11_COMPARISON_ALWAYS,  D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_LESS,      D3D11_COMPARISON_EQUAL,        D3D11_COMPARISON_LESS_EQUAL,
    D3D11_COMPARISON_GREATER, D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS};
const D3D11_CULL_MODE kD3D11Cull[kCullCount] = {D3D11_CULL_NONE, D3D11_CULL_FRONT, D3D11_CULL_BACK};
// Sizes of the three constant-buffer slots; only the second is ever used.
const UINT kD3D11ConstantBufferSizes[kD3D11ConstantBufferCount] = {0, 1024, 256};

// A descriptor value used as a table index; out-of-range values take the fallback entry.
template <class T, size_t N>
T D3D11TableEntry(const T (&table)[N], int index, T fallback)
{
    // N is deduced from the array argument, so the bound follows the table when entries are added.
    return index >= 0 && size_t(index) < N ? table[index] : fallback;
}

// Takes the pointer by reference so that the caller's own variable becomes null; a second call on
// it then does nothing.
template <class T>
void ReleaseD3D11DeviceObject(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

// Writes one 64-byte matrix at a byte offset of the constant buffer when it fits.
void WriteD3D11BuiltinMatrix(uint8_t* buffer, int offset, const Matrix4x4f& matrix)
{
    // The limit is the size of the built-in buffer, slot 1 of kD3D11ConstantBufferSizes, and has
    // to change with it. Offset 960 is the last that fits, since 960 + 64 = 1024; 964 would run
    // past the end of the mapped memory.
    if (offset < 0 || offset + 64 > 1024)
        return;
    std::memcpy(buffer + offset, matrix.GetPtr(), 64);
}
}

GfxDeviceD3D11::GfxDeviceD3D11()
{
    // GetInputLayoutCache dereferences this pointer without a test, so it has to exist for the
    // whole life of the device.
    m_InputLayouts = new D3D11InputLayoutCache();
    InvalidateState();
    m_FrameStats.ResetFrame();
    // Direct3D 11 puts the texture origin at the top left and lines pixel centres up with texel
    // centres, so neither the OpenGL convention nor the Direct3D 9 half-texel shift applies.
    m_UsesOpenGLTextureCoords = false;
    m_UsesHalfTexelOffset = false;
    m_Renderer = 2;
    m_MaxBufferedFrames = -1;
}

GfxDeviceD3D11::~GfxDeviceD3D11()
{
    delete m_Transient;
    m_Transient = nullptr;
    // Each record is cast back to the type its Create method made it as, because only that type
    // holds the COM object. Records whose creation failed hold null and are passed over.
    m_BlendStates.ForEach([](DeviceBlendState& s) { ReleaseD3D11DeviceObject(static_cast<DeviceBlendStateD3D11&>(s).deviceState); });
    m_DepthStates.ForEach([](DeviceDepthState& s) { ReleaseD3D11DeviceObject(static_cast<DeviceDepthStateD3D11&>(s).deviceState); });
    m_RasterStates.ForEach([](DeviceRasterState& s) { ReleaseD3D11DeviceObject(static_cast<DeviceRasterStateD3D11&>(s).deviceState); });
    m_InputLayouts->ReleaseAll();
    ShutdownD3D11();
    UnloadD3D11();
    delete m_InputLayouts;
    m_InputLayouts = nullptr;
    for (ID3D11Buffer*& buffer : m_ConstantBuffers)
        ReleaseD3D11DeviceObject(buffer);
    // Replaces the whole hook record with a default one, so a later resolution change cannot call
    // the swap chain hook of a device that is gone.
    GetD3DDisplayHooks() = D3DDisplayHooks();
}

// Puts the recorded matrices and fog values back to their defaults. The viewport, the state
// objects and the constant buffers are kept, so after a call only the matrices have to be set
// again before drawing.
void GfxDeviceD3D11::InvalidateState()
{
    m_Matrices = DeviceMatrixState();
    m_Fog = FogCacheD3D11();
}

void GfxDeviceD3D11::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (context == nullptr)
        return;
    // A missing view skips only its own half of the clear, so depth can still be cleared without a
    // colour view.
    if ((clearFlags & kGfxClearColor) != 0 && GetD3D11BackBufferView() != nullptr)
        context->ClearRenderTargetView(GetD3D11BackBufferView(), color);
    // The shift turns bits 1 and 2 of the engine's flags into D3D11_CLEAR_DEPTH (1) and
    // D3D11_CLEAR_STENCIL (2): flags 7 give 3, both, and flags 2 give 1, depth alone. The stencil
    // value keeps its low 8 bits, so 256 clears to 0.
    if ((clearFlags & kGfxClearDepthStencil) != 0 && GetD3D11DepthStencilView() != nullptr)
        context->ClearDepthStencilView(GetD3D11DepthStencilView(), (clearFlags >> 1) & 3, depth, UINT8(stencil));
}

DeviceBlendState* GfxDeviceD3D11::CreateBlendState(const BlendStateDesc& state)
{
    // The lambda sets up a new record from the descriptor stored in it. It has no way to report a
    // failure: without a device, or when creation fails, the record simply keeps a null
    // deviceState.
    return m_BlendStates.FindOrCreate<DeviceBlendStateD3D11>(state, [](DeviceBlendState& created) {
        const BlendStateDesc& d = created.sourceState;
        // Zeroing leaves IndependentBlendEnable off, so the entry for target 0 governs all render
        // targets.
        D3D11_BLEND_DESC desc = {};
        D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
        target.SrcBlend = D3D11TableEntry(kD3D11ColorBlend, d.srcBlend, D3D11_BLEND_ONE);
        target.DestBlend = D3D11TableEntry(kD3D11ColorBlend, d.dstBlend, D3D11_BLEND_ZERO);
        // ONE and ZERO give source * 1 + destination * 0, a plain overwrite, so blending is
        // switched off for that pair. Testing the colour factors is enough: the alpha factors come
        // from the same indices, and ONE and ZERO stand at the same places in both tables.
        target.BlendEnable = !(target.SrcBlend == D3D11_BLEND_ONE && target.DestBlend == D3D11_BLEND_ZERO);
        target.BlendOp = D3D11_BLEND_OP_ADD;
        // The alpha factors follow the colour factors; the descriptor's alpha factors are not used.
        target.SrcBlendAlpha = D3D11TableEntry(kD3D11AlphaBlend, d.srcBlend, D3D11_BLEND_ONE);
        target.DestBlendAlpha = D3D11TableEntry(kD3D11AlphaBlend, d.dstBlend, D3D11_BLEND_ZERO);
        target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        const uint32_t mask = d.renderTargetWriteMask;
        // Each channel is tested by its engine constant and rebuilt with Direct3D's bits (red 1,
        // green 2, blue 4, alpha 8), so the two bit orders need not agree. Red and alpha together
        // give 9.
        target.RenderTargetWriteMask = UINT8(((mask & kColorWriteR) ? 1 : 0) | ((mask & kColorWriteG) ? 2 : 0) | ((mask & kColorWriteB) ? 4 : 0) |
                                             ((mask & kColorWriteA) ? 8 : 0));
        if (ID3D11Device* device = GetD3D11Device())
            device->CreateBlendState(&desc, &static_cast<DeviceBlendStateD3D11&>(created).deviceState);
    });
}

DeviceDepthState* GfxDeviceD3D11::CreateDepthState(const DepthStateDesc& state)
{
    return m_DepthStates.FindOrCreate<DeviceDepthStateD3D11>(state, [](DeviceDepthState& created) {
        const DepthStateDesc& d = created.sourceState;
        D3D11_DEPTH_STENCIL_DESC desc = {};
        // Direct3D writes no depth while DepthEnable is 0. The test therefore stays on, and a
        // disabled comparison becomes ALWAYS, which passes every pixel and still lets depthWrite
        // decide about writing.
        desc.DepthEnable = 1;
        desc.DepthWriteMask = d.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = D3D11TableEntry(kD3D11Compare, d.depthFunc, D3D11_COMPARISON_ALWAYS);
        desc.StencilEnable = 0;
        if (ID3D11Device* device = GetD3D11Device())
            device->CreateDepthStencilState(&desc, &static_cast<DeviceDepthStateD3D11&>(created).deviceState);
    });
}

DeviceRasterState* GfxDeviceD3D11::CreateRasterState(const RasterStateDesc& state)
{
    return m_RasterStates.FindOrCreate<DeviceRasterStateD3D11>(state, [](DeviceRasterState& created) {
        const RasterStateDesc& d = created.sourceState;
        D3D11_RASTERIZER_DESC desc = {};
        desc.FillMode = D3D11_FILL_SOLID;
        // An unknown cull mode drops back faces. With FrontCounterClockwise at 0 below, the back
        // faces are the triangles wound counter-clockwise on screen.
        desc.CullMode = D3D11TableEntry(kD3D11Cull, d.cullMode, D3D11_CULL_BACK);
        desc.FrontCounterClockwise = 0;
        desc.DepthBias = d.depthBias;
        desc.DepthBiasClamp = 0.0f;
        desc.SlopeScaledDepthBias = d.slopeScaledDepthBias;
        desc.DepthClipEnable = 0;
        if (ID3D11Device* device = GetD3D11Device())
            device->CreateRasterizerState(&desc, &static_cast<DeviceRasterStateD3D11&>(created).deviceState);
    });
}

void GfxDeviceD3D11::SetDepthState(const DeviceDepthState* state)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (state == nullptr || context == nullptr)
        return;
    // A record with a null deviceState selects Direct3D's default depth state, which tests with
    // LESS and writes depth. The stencil reference of 255 has no effect, because CreateDepthState
    // leaves the stencil test off.
    context->OMSetDepthStencilState(static_cast<const DeviceDepthStateD3D11*>(state)->deviceState, 255);
}

void GfxDeviceD3D11::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_Matrices.SetWorld(matrix);
}

void GfxDeviceD3D11::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_Matrices.SetView(matrix);
}

void GfxDeviceD3D11::SetProjectionMatrix(const Matrix4x4f& matrix, bool)
{
    // The conversion works in place, hence the copy. Both forms are kept: GetProjectionMatrix
    // hands back the caller's matrix unchanged, while PrepareDraw uses the converted one.
    Matrix4x4f deviceProjection = matrix;
    CalculateDeviceProjectionMatrix(deviceProjection, false, false);
    m_Matrices.SetProjection(matrix, deviceProjection);
}

void GfxDeviceD3D11::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    // The setters change only their own inputs, so the product of world and view has to be brought
    // up to date before it is read.
    m_Matrices.UpdateWorldView();
    outMatrix = m_Matrices.worldView;
}

void GfxDeviceD3D11::SetViewport(int x, int y, int width, int height)
{
    // Recorded before the context is checked, so GetViewport answers with the requested rectangle
    // even when nothing could be sent to Direct3D.
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    ID3D11DeviceContext* context = GetD3D11Context();
    if (context == nullptr)
        return;
    // The last two values fix the depth range at 0 to 1.
    const D3D11_VIEWPORT viewport = {float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
}

void GfxDeviceD3D11::GetViewport(int values[4])
{
    std::memcpy(values, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceD3D11::GetScissorRect(int values[4])
{
    // The parameter is really a pointer, so sizeof(values) would give the pointer's size; the four
    // ints are counted out instead.
    std::memset(values, 0, sizeof(int) * 4);
}

void GfxDeviceD3D11::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
    GpuProgram* fragmentProgram = fragment != nullptr ? fragment->GetGpuProgram() : nullptr;

    // The type test guards the static_cast below. A missing program, or one of another type,
    // counts as none and unbinds the stage instead of leaving the previous shader in place.
    const bool hasVertex = vertexProgram != nullptr && vertexProgram->GetType() == kGpuProgramVertex;
    if (context != nullptr)
        context->VSSetShader(hasVertex ? static_cast<D3D11VertexProgram*>(vertexProgram)->GetShader() : nullptr, nullptr, 0);
    // PrepareDraw reads this table at each draw to learn which matrices the program wants and at
    // which byte offsets.
    SetBuiltinMatrixBindings(kShaderVertex, hasVertex ? &vertex->GetParams().GetBuiltinMatrixBindings() : nullptr);
    // Counts calls, not real changes: setting the same program twice adds 2.
    if (m_FrameStatsEnabled)
        ++m_FrameStats.vertexProgramChanges;

    // Handled like the vertex stage, but PrepareDraw takes its offsets from the vertex table
    // alone.
    const bool hasFragment = fragmentProgram != nullptr && fragmentProgram->GetType() == kGpuProgramFragment;
    if (context != nullptr)
        context->PSSetShader(hasFragment ? static_cast<D3D11PixelProgram*>(fragmentProgram)->GetShader() : nullptr, nullptr, 0);
    SetBuiltinMatrixBindings(kShaderFragment, hasFragment ? &fragment->GetParams().GetBuiltinMatrixBindings() : nullptr);
    if (m_FrameStatsEnabled)
        ++m_FrameStats.fragmentProgramChanges;

    // The vertex program's apply makes its bytecode the signature for input layouts.
    if (vertex != nullptr)
        vertex->ApplyParameters(props);
    if (fragment != nullptr)
        fragment->ApplyParameters(props);
}

VBO* GfxDeviceD3D11::CreateVertexBuffer()
{
    // The device keeps no pointer to the new buffer; it belongs to the caller.
    return new D3D11VBO();
}

TransientVertexBuffer* GfxDeviceD3D11::GetTransientVertexBuffer()
{
    // Made on first request and then shared by all callers. The device owns it and deletes it in
    // its destructor, so callers must not.
    if (m_Transient == nullptr)
        m_Transient = new D3D11TransientVertexBuffer();
    return m_Transient;
}

void GfxDeviceD3D11::PresentFrame()
{
    // A sync interval of 0 presents at once without waiting for the vertical blank. Without a swap
    // chain the call does nothing.
    if (IDXGISwapChain* swapChain = GetD3D11SwapChain())
        swapChain->Present(0, 0);
}

ID3D11Buffer* GfxDeviceD3D11::GetConstantBuffer(int slot)
{
    if (slot < 0 || slot >= kD3D11ConstantBufferCount)
        return nullptr;
    // A failed creation leaves the slot null, so the next request tries again and logs again.
    if (m_ConstantBuffers[slot] == nullptr && GetD3D11Device() != nullptr)
    {
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = kD3D11ConstantBufferSizes[slot];
        // Mapping with WRITE_DISCARD, as PrepareDraw does, is allowed only on a dynamic buffer
        // with CPU write access.
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        const HRESULT result = GetD3D11Device()->CreateBuffer(&desc, nullptr, &m_ConstantBuffers[slot]);
        if (FAILED(result))
        {
            PrintLog("d3d11: failed to create constant buffer of size %d [0x%X]\n", int(desc.ByteWidth), unsigned(result));
            m_ConstantBuffers[slot] = nullptr;
        }
    }
    return m_ConstantBuffers[slot];
}

void GfxDeviceD3D11::PrepareDraw(bool)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    ID3D11Buffer* buffer = GetConstantBuffer(kD3D11BuiltinConstantBuffer);
    if (context == nullptr || buffer == nullptr)
        return;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // WRITE_DISCARD hands out fresh memory while the GPU may still be reading the values of an
    // earlier draw. The old contents are lost, so the matrices the program uses are written again
    // for each draw, even when they have not changed.
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || mapped.pData == nullptr)
        return;
    m_Matrices.UpdateWorldView();
    uint8_t* bytes = static_cast<uint8_t*>(mapped.pData);
    const BuiltinMatrixBindingTable& table = GetBuiltinMatrixBindings(kShaderVertex);
    // Register numbers are byte offsets into the buffer; a matrix that would not fit is skipped.
    if (const int offset = table.entries[kBuiltinMatrixMVP].gpuIndex; offset >= 0)
    {
        Matrix4x4f mvp;
        MultiplyMatrices4x4(m_Matrices.deviceProjection, m_Matrices.worldView, mvp);
        WriteD3D11BuiltinMatrix(bytes, offset, mvp);
    }
    if (const int offset = table.entries[kBuiltinMatrixModelView].gpuIndex; offset >= 0)
    {
        // Transposed into a local, because m_Matrices.worldView is still needed as it stands by
        // the transposed entry below.
        Matrix4x4f transposed;
        TransposeMatrix4x4(m_Matrices.worldView, transposed);
        WriteD3D11BuiltinMatrix(bytes, offset, transposed);
    }
    if (const int offset = table.entries[kBuiltinMatrixProjection].gpuIndex; offset >= 0)
    {
        Matrix4x4f transposed;
        TransposeMatrix4x4(m_Matrices.deviceProjection, transposed);
        WriteD3D11BuiltinMatrix(bytes, offset, transposed);
    }
    // The plain model-view entry is the one written transposed, so its transpose is the stored
    // matrix itself.
    if (const int offset = table.entries[kBuiltinMatrixTransposeModelView].gpuIndex; offset >= 0)
        WriteD3D11BuiltinMatrix(bytes, offset, m_Matrices.worldView);
    // The buffer has to be unmapped before the draw that reads it.
    context->Unmap(buffer, 0);
    // The slot number of GetConstantBuffer is only an index into m_ConstantBuffers: buffer 1 is
    // bound to the vertex shader's register b0.
    context->VSSetConstantBuffers(0, 1, &buffer);
}

GfxDevice* CreateGfxDeviceD3D11Backend()
{
    // Nothing has been created yet at this point, so the caller can go on to another back-end with
    // nothing to undo.
    if (!LoadD3D11())
        return nullptr;
    InitD3D11Caps(gGraphicsCaps);
    GfxDeviceD3D11* device = new GfxDeviceD3D11();
    InstallD3D11DisplayHooks();
    return device;
}

void InstallD3D11DisplayHooks()
{
    // The lambda captures nothing and looks the device up when it runs, so it holds no pointer
    // that could go stale.
    GetD3DDisplayHooks().resetD3D11 = [](const D3DPresentRequest& request, D3DPresentResult& result) {
        const bool ok = InitializeD3D11SwapChain(request.window, request.width, request.height, request.refreshRate, request.fullscreen,
                                                 request.vSyncCount, request.antiAliasing, result.colorBytes, result.frontBytes,
                                                 result.depthBytes, result.samples);
        // A new swap chain resets the recorded matrices, but only when it was made and a device is
        // registered; a failed attempt leaves the device's records as they were.
        if (ok && IsGfxDevicePresent())
            GetGfxDevice().InvalidateState();
        return ok;
    };
}
