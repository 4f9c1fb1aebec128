/*
 * Plays the immediate context without a GPU. Map, copy, clear, state and draw calls go into the
 * device's log before their rules are checked, so refused calls show up there too. Map,
 * CopyResource and the clears then work directly on the byte vectors behind the resources, while
 * the state setters only store raw pointers and values in m_Bindings. DrawIndexed renders nothing:
 * it checks the stored bindings against those bytes and counts the draw if they hold. Mistakes in
 * calls that return no result are reported through the device's Invalid, whereas Map answers with
 * an error code.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Direct3D11/D3D11Recording.h"
#include "Platform/Direct3D11/D3D11RecordingObjects.h"

namespace
{
// The log holds integers, so a float is stored as its exact bit pattern and tests can compare it
// without rounding. The 32 bits are widened unsigned, so negative floats also give positive
// numbers: 1.0f becomes 0x3F800000 and -1.0f becomes 0xBF800000.
int64_t RecordingContextFloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Clamps first, so values outside 0 to 1 saturate instead of wrapping in the cast. Halves round
// up: 0.5 gives 127.5 and is stored as 128.
uint8_t RecordingContextUnorm8(float value)
{
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    return uint8_t(std::lround(clamped * 255.0f));
}
}

// The device pointer is stored without AddRef. The device owns this context, so a reference back
// would form a cycle that keeps both alive.
RecordingContext11::RecordingContext11(RecordingDevice11* device) : m_Device(device)
{
    CountRecordingD3D11Object(1);
}

RecordingContext11::~RecordingContext11()
{
    CountRecordingD3D11Object(-1);
}

// Answers to IID_IUnknown alone; another interface gets E_NOINTERFACE and a nulled out pointer.
// Success adds a reference, held on the device, which the caller must release.
HRESULT RecordingContext11::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid != IID_IUnknown)
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ID3D11DeviceContext*>(this);
    return S_OK;
}

ULONG RecordingContext11::AddRef()
{
    return m_Device->AddRef();
}

// The count dropped and returned is the device's, so the last release through the context can end
// the device and this object with it. Nothing here may touch members after the call.
ULONG RecordingContext11::Release()
{
    return m_Device->Release();
}

// Bindings hold no references, so a destroyed object would leave a dangling pointer that a later
// draw follows. Only pointers are cleared; strides, offsets, formats and the stencil reference
// keep their last values.
void RecordingContext11::Forget(IUnknown* object)
{
    RecordingD3D11Bindings& b = m_Bindings;
    // Slots have different interface types, so each is converted to IUnknown before its address is
    // compared. One object may sit in several slots, which is why all of them are checked.
    auto clear = [object](auto*& slot) {
        if (slot != nullptr && static_cast<IUnknown*>(slot) == object)
            slot = nullptr;
    };
    clear(b.renderTarget);
    clear(b.depthStencil);
    clear(b.depthState);
    clear(b.vertexShader);
    clear(b.pixelShader);
    clear(b.vertexConstants);
    clear(b.vertexBuffer);
    clear(b.inputLayout);
    clear(b.indexBuffer);
}

HRESULT RecordingContext11::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    m_Device->Record("Map", {resource != nullptr, subresource, type, flags});
    // Cleared before any check, so a failed map leaves the caller with a null pData and zero
    // pitches.
    if (mapped != nullptr)
        std::memset(mapped, 0, sizeof(*mapped));
    // An injected failure comes before validation, so it wins even over bad arguments, and the
    // resource stays unmapped.
    if (HRESULT failed = m_Device->Injected("Map"); FAILED(failed))
        return failed;
    RecordingD3D11Memory* memory = GetRecordingD3D11Memory(resource);
    // Only subresource 0 can be mapped, and a second Map before Unmap is refused.
    if (memory == nullptr || mapped == nullptr || subresource != 0 || memory->mapped)
        return E_INVALIDARG;
    // Dynamic resources accept the two discard and no-overwrite writes; staging ones accept the
    // plain types their CPU access flags permit. Default and immutable usages match no case and
    // are refused.
    bool allowed = false;
    switch (type)
    {
    case D3D11_MAP_WRITE_DISCARD:
    case D3D11_MAP_WRITE_NO_OVERWRITE:
        allowed = memory->usage == D3D11_USAGE_DYNAMIC;
        break;
    case D3D11_MAP_WRITE: allowed = memory->usage == D3D11_USAGE_STAGING && (memory->cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0; break;
    case D3D11_MAP_READ: allowed = memory->usage == D3D11_USAGE_STAGING && (memory->cpuAccess & D3D11_CPU_ACCESS_READ) != 0; break;
    case D3D11_MAP_READ_WRITE: allowed = memory->usage == D3D11_USAGE_STAGING && memory->cpuAccess == (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE); break;
    default: break;
    }
    if (!allowed)
        return E_INVALIDARG;
    // A discarded buffer's old contents are gone: fill it with a pattern so stale reads show.
    if (type == D3D11_MAP_WRITE_DISCARD)
        std::fill(memory->bytes.begin(), memory->bytes.end(), uint8_t(0xCD));
    // From here until Unmap, copies and draws that use this resource are refused.
    memory->mapped = true;
    // The caller gets the live storage, not a copy, so writes count at once and Unmap has nothing
    // to transfer. The vector must not be resized while mapped.
    mapped->pData = memory->bytes.data();
    mapped->RowPitch = memory->rowPitch;
    mapped->DepthPitch = UINT(memory->bytes.size());
    return S_OK;
}

void RecordingContext11::Unmap(ID3D11Resource* resource, UINT subresource)
{
    m_Device->Record("Unmap", {resource != nullptr, subresource});
    RecordingD3D11Memory* memory = GetRecordingD3D11Memory(resource);
    if (memory == nullptr || !memory->mapped || subresource != 0)
    {
        m_Device->Invalid("Unmap of a resource that is not mapped");
        return;
    }
    memory->mapped = false;
}

void RecordingContext11::CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    m_Device->Record("CopyResource", {destination != nullptr, source != nullptr});
    RecordingD3D11Memory* to = GetRecordingD3D11Memory(destination);
    RecordingD3D11Memory* from = GetRecordingD3D11Memory(source);
    // The null tests come first, so GetType is reached only with two known resources. Equal byte
    // sizes make the single memcpy below fit, and refusing a self-copy keeps its ranges from
    // overlapping.
    if (to == nullptr || from == nullptr || to == from || destination->GetType() != source->GetType() || to->bytes.size() != from->bytes.size())
    {
        m_Device->Invalid("CopyResource between resources that differ");
        return;
    }
    if (to->usage == D3D11_USAGE_IMMUTABLE || to->mapped || from->mapped)
    {
        m_Device->Invalid("CopyResource into an immutable resource or of a mapped one");
        return;
    }
    std::memcpy(to->bytes.data(), from->bytes.data(), to->bytes.size());
}

// The color is read for the log before the view is checked, so it must point to four floats even
// when the view is null.
void RecordingContext11::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4])
{
    m_Device->Record("ClearRenderTargetView", {view != nullptr, RecordingContextFloatBits(color[0]), RecordingContextFloatBits(color[1]),
                                               RecordingContextFloatBits(color[2]), RecordingContextFloatBits(color[3])});
    auto* target = dynamic_cast<RecordingRenderTargetView11*>(view);
    if (target == nullptr)
    {
        m_Device->Invalid("ClearRenderTargetView without a view");
        return;
    }
    RecordingD3D11Memory& memory = target->Texture()->memory;
    const D3D11_TEXTURE2D_DESC& desc = target->Texture()->Desc();
    // The texel written below is four 8-bit channels. For other formats the clear is logged but
    // the memory stays as it was.
    if (desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM)
        return;
    const uint8_t texel[4] = {RecordingContextUnorm8(color[0]), RecordingContextUnorm8(color[1]), RecordingContextUnorm8(color[2]), RecordingContextUnorm8(color[3])};
    // Counts texels of the largest level, samples included; smaller levels behind it are not
    // cleared. A 4x2 target with one sample has 8 texels, so 32 bytes change.
    const size_t level0 = size_t(desc.Width) * desc.Height * desc.SampleDesc.Count;
    for (size_t i = 0; i < level0; ++i)
        std::memcpy(memory.bytes.data() + i * 4, texel, 4);
}

void RecordingContext11::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, UINT8 stencil)
{
    m_Device->Record("ClearDepthStencilView", {view != nullptr, flags, RecordingContextFloatBits(depth), stencil});
    auto* target = dynamic_cast<RecordingDepthStencilView11*>(view);
    if (target == nullptr || (flags & ~UINT(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0)
    {
        m_Device->Invalid("ClearDepthStencilView without a view or with unknown flags");
        return;
    }
    // D24_UNORM_S8_UINT: depth in the low 24 bits, stencil in the high 8.
    RecordingD3D11Memory& memory = target->Texture()->memory;
    const D3D11_TEXTURE2D_DESC& desc = target->Texture()->Desc();
    // Scales depth to 24 bits: 1.0 becomes 0xFFFFFF and 0.5 becomes 0x800000 after rounding.
    const uint32_t depthBits = uint32_t(std::lround(std::clamp(depth, 0.0f, 1.0f) * 16777215.0f));
    const size_t level0 = size_t(desc.Width) * desc.Height * desc.SampleDesc.Count;
    for (size_t i = 0; i < level0; ++i)
    {
        // Each texel is read, changed and written back so that clearing one part preserves the
        // other. Clearing both to depth 1.0 and stencil 1 gives 0x01FFFFFF.
        uint32_t texel;
        std::memcpy(&texel, memory.bytes.data() + i * 4, 4);
        if (flags & D3D11_CLEAR_DEPTH)
            texel = (texel & 0xFF000000u) | depthBits;
        if (flags & D3D11_CLEAR_STENCIL)
            texel = (texel & 0x00FFFFFFu) | (uint32_t(stencil) << 24);
        std::memcpy(memory.bytes.data() + i * 4, &texel, 4);
    }
}

void RecordingContext11::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView)
{
    m_Device->Record("OMSetRenderTargets", {count, views != nullptr && count > 0 && views[0] != nullptr, depthView != nullptr});
    // Only the first view is tracked. A zero count or null array unbinds the target rather than
    // keeping the old one.
    m_Bindings.renderTarget = views != nullptr && count > 0 ? views[0] : nullptr;
    m_Bindings.depthStencil = depthView;
}

void RecordingContext11::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef)
{
    m_Device->Record("OMSetDepthStencilState", {state != nullptr, stencilRef});
    m_Bindings.depthState = state;
    m_Bindings.stencilRef = stencilRef;
}

void RecordingContext11::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    // Without viewports there are no values to log, so the entry holds just the count. The stored
    // viewport keeps its old values; viewportCount of 0 marks it as unset.
    if (viewports == nullptr || count == 0)
    {
        m_Device->Record("RSSetViewports", {count});
        m_Bindings.viewportCount = 0;
        return;
    }
    const D3D11_VIEWPORT& v = viewports[0];
    m_Device->Record("RSSetViewports", {count, RecordingContextFloatBits(v.TopLeftX), RecordingContextFloatBits(v.TopLeftY), RecordingContextFloatBits(v.Width),
                                        RecordingContextFloatBits(v.Height), RecordingContextFloatBits(v.MinDepth), RecordingContextFloatBits(v.MaxDepth)});
    m_Bindings.viewport = v;
    m_Bindings.viewportCount = int(count);
}

void RecordingContext11::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT instanceCount)
{
    m_Device->Record("VSSetShader", {shader != nullptr, instanceCount});
    m_Bindings.vertexShader = shader;
}

void RecordingContext11::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT instanceCount)
{
    m_Device->Record("PSSetShader", {shader != nullptr, instanceCount});
    m_Bindings.pixelShader = shader;
}

void RecordingContext11::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers)
{
    m_Device->Record("VSSetConstantBuffers", {startSlot, count, buffers != nullptr && count > 0 && buffers[0] != nullptr});
    // Only slot 0 is tracked, so a call starting at slot 1 is logged but leaves the binding alone.
    if (startSlot == 0 && count > 0 && buffers != nullptr)
        m_Bindings.vertexConstants = buffers[0];
}

void RecordingContext11::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets)
{
    // The three arrays are read only when all are present and the count is above zero; otherwise
    // zeros are logged and the old binding stays.
    const bool given = buffers != nullptr && strides != nullptr && offsets != nullptr && count > 0;
    m_Device->Record("IASetVertexBuffers", {startSlot, count, given && buffers[0] != nullptr, given ? strides[0] : 0, given ? offsets[0] : 0});
    if (startSlot == 0 && given)
    {
        m_Bindings.vertexBuffer = buffers[0];
        m_Bindings.vertexStride = strides[0];
        m_Bindings.vertexOffset = offsets[0];
    }
}

void RecordingContext11::IASetInputLayout(ID3D11InputLayout* layout)
{
    m_Device->Record("IASetInputLayout", {layout != nullptr});
    m_Bindings.inputLayout = layout;
}

void RecordingContext11::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    m_Device->Record("IASetIndexBuffer", {buffer != nullptr, format, offset});
    m_Bindings.indexBuffer = buffer;
    m_Bindings.indexFormat = format;
    m_Bindings.indexOffset = offset;
}

void RecordingContext11::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    m_Device->Record("IASetPrimitiveTopology", {topology});
    m_Bindings.topology = topology;
}

// A draw counts only if it passes the checks on buffers, index format, stride, topology and
// ranges. Shaders, input layout and render targets play no part in them.
void RecordingContext11::DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex)
{
    m_Device->Record("DrawIndexed", {indexCount, startIndex, baseVertex});
    const RecordingD3D11Bindings& b = m_Bindings;
    RecordingD3D11Memory* indices = GetRecordingD3D11Memory(b.indexBuffer);
    RecordingD3D11Memory* vertices = GetRecordingD3D11Memory(b.vertexBuffer);
    // Only 16-bit indices are accepted, as the reads below take two bytes each. Refusing a zero
    // stride also protects the division that counts vertices.
    if (indices == nullptr || vertices == nullptr || b.indexFormat != DXGI_FORMAT_R16_UINT || b.vertexStride == 0 ||
        b.topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
    {
        m_Device->Invalid("DrawIndexed without index buffer, vertex buffer or topology");
        return;
    }
    if (indices->mapped || vertices->mapped)
    {
        m_Device->Invalid("DrawIndexed with a mapped buffer");
        return;
    }
    // Byte position of the first index. With offset 12 and startIndex 6 it is 24, so 36 indices
    // need a buffer of at least 96 bytes.
    const size_t first = size_t(b.indexOffset) + size_t(startIndex) * 2;
    if (first + size_t(indexCount) * 2 > indices->bytes.size())
    {
        m_Device->Invalid("DrawIndexed reads past the index buffer");
        return;
    }
    // Every index must address a whole vertex inside the vertex buffer.
    const size_t vertexCount = (vertices->bytes.size() - std::min<size_t>(vertices->bytes.size(), b.vertexOffset)) / b.vertexStride;
    for (UINT i = 0; i < indexCount; ++i)
    {
        uint16_t index;
        std::memcpy(&index, indices->bytes.data() + first + size_t(i) * 2, 2);
        // Signed 64-bit arithmetic lets a negative baseVertex show as a negative vertex: index 3
        // with base -5 gives -2 and is refused.
        const int64_t vertex = int64_t(index) + baseVertex;
        if (vertex < 0 || size_t(vertex) >= vertexCount)
        {
            m_Device->Invalid("DrawIndexed reads past the vertex buffer");
            return;
        }
    }
    ++m_Draws;
}
