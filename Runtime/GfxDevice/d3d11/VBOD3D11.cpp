/*
 * Keeps a mesh's interleaved vertices and its indices in Direct3D buffers and draws them with the
 * current vertex program. An update reuses a buffer while the byte size stays the same and
 * replaces it otherwise; dynamic vertices are written by mapping the buffer, other data goes
 * through a temporary staging buffer. A draw combines the channel mask of the last vertex update
 * with the current vertex bytecode to get an input layout from the device's cache, so SetShaders
 * must run before DrawVBO. Mapping, reading back and transient locking are refused.
 */
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Describes how one vertex channel appears to a shader. The byte size has to agree with the
// format, because the layout cache adds the sizes up to place the channels that follow.
struct D3D11InputElementTemplate
{
    const char* semantic;
    UINT index;
    DXGI_FORMAT format;
    UINT bytes;
};
// One per vertex channel, in channel order.
const D3D11InputElementTemplate kD3D11InputElements[kVertexChannelCount] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12}, {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 4},      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 8},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 8},     {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 16},
};

void ReleaseD3D11Buffer(ID3D11Buffer*& buffer)
{
    if (buffer != nullptr)
    {
        buffer->Release();
        buffer = nullptr;
    }
}

// A staging buffer of the size, filled by fill(mapped memory), copied into target.
template <class Fill>
void UploadD3D11ThroughStaging(ID3D11Buffer* target, UINT size, Fill&& fill)
{
    // Neither pointer is tested here; both callers have already returned if the device or the
    // context is missing.
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = size;
    // Buffers of default usage cannot be mapped by the CPU, hence the detour. A staging buffer
    // cannot be bound to the pipeline, so it gets no bind flags, and CopyResource needs it to be
    // exactly as large as the target.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* staging = nullptr;
    const HRESULT result = device->CreateBuffer(&desc, nullptr, &staging);
    if (FAILED(result) || staging == nullptr)
    {
        PrintLog("d3d11: failed to create staging buffer of size %d [0x%X]\n", int(size), unsigned(result));
        return;
    }
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped)) && mapped.pData != nullptr)
    {
        fill(mapped.pData);
        // A mapped resource cannot be the source of a copy, so unmapping comes first. If mapping
        // failed, the target keeps its old contents.
        context->Unmap(staging, 0);
        context->CopyResource(target, staging);
    }
    // Can be released right after the copy is queued, because Direct3D keeps the resource alive
    // until the GPU has finished with it.
    staging->Release();
}
}

ID3D11InputLayout* D3D11InputLayoutCache::Get(uint32_t channelMask, const uint8_t* bytecode, size_t length)
{
    // The bytecode is compared by address and not by content, so a lookup is cheap, but two
    // programs with equal bytes get separate layouts.
    const auto key = std::make_pair(channelMask, bytecode);
    auto found = m_Layouts.find(key);
    if (found != m_Layouts.end())
        return found->second;
    D3D11_INPUT_ELEMENT_DESC elements[kVertexChannelCount];
    UINT count = 0, offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        const D3D11InputElementTemplate& t = kD3D11InputElements[channel];
        // Channels are packed without gaps in channel order. Mask 11 (bits 0, 1 and 3) puts
        // position at 0, normal at 12 and the first texture coordinate at 24, for a vertex of 32
        // bytes; the interleaved copy has to use the same arrangement.
        elements[count++] = {t.semantic, t.index, t.format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
        offset += t.bytes;
    }
    ID3D11InputLayout* layout = nullptr;
    ID3D11Device* device = GetD3D11Device();
    if (device != nullptr && FAILED(device->CreateInputLayout(elements, count, bytecode, length, &layout)))
        layout = nullptr;
    // A null result is stored too, so a combination that failed is not tried again at each draw.
    m_Layouts.emplace(key, layout);
    return layout;
}

void D3D11InputLayoutCache::ReleaseAll()
{
    for (auto& entry : m_Layouts)
        if (entry.second != nullptr)
            entry.second->Release();
    // Emptying the map keeps released pointers from being found again; a later Get would build its
    // layout anew.
    m_Layouts.clear();
}

D3D11VBO::~D3D11VBO()
{
    ReleaseD3D11Buffer(m_VertexBuffer);
    ReleaseD3D11Buffer(m_IndexBuffer);
}

void D3D11VBO::UpdateVertexData(const VertexBufferData& data)
{
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (device == nullptr || context == nullptr)
        return;
    const int size = int(CalculateVertexDataSize(data));
    // A Direct3D buffer cannot be resized, so a change in byte size means a new one.
    if (m_VertexBuffer != nullptr && size != m_VertexBufferSize)
    {
        ReleaseD3D11Buffer(m_VertexBuffer);
        m_VertexBufferSize = 0;
    }
    const bool dynamic = m_StreamMode == kVBOStreamDynamic;
    if (m_VertexBuffer == nullptr)
    {
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = UINT(size);
        // CPU write access is allowed on dynamic usage but not on default usage, so both fields
        // follow the same choice.
        desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
        desc.CPUAccessFlags = dynamic ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        const HRESULT result = device->CreateBuffer(&desc, nullptr, &m_VertexBuffer);
        if (FAILED(result) || m_VertexBuffer == nullptr)
        {
            PrintLog("d3d11: failed to create vertex buffer of size %d [0x%X]\n", size, unsigned(result));
            m_VertexBuffer = nullptr;
            return;
        }
    }
    m_VertexBufferSize = size;
    m_VertexCount = data.vertexCount;
    // Starts from the old stride, because fill reports the new one only if it runs; a failed map
    // leaves the value unchanged.
    int stride = m_Stride;
    auto fill = [&](void* memory) { stride = CopyInterleavedVertexData(data, memory); };
    if (dynamic)
    {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (SUCCEEDED(context->Map(m_VertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData != nullptr)
        {
            fill(mapped.pData);
            context->Unmap(m_VertexBuffer, 0);
        }
    }
    else
        UploadD3D11ThroughStaging(m_VertexBuffer, UINT(size), fill);
    m_Stride = stride;
    // DrawVBO picks the input layout by this mask, so it has to describe the data just copied.
    m_ChannelMask = data.GetChannelMask();
}

void D3D11VBO::UpdateIndexData(const VertexBufferData& data)
{
    ID3D11Device* device = GetD3D11Device();
    if (device == nullptr || GetD3D11Context() == nullptr)
        return;
    // A null index pointer counts as size 0 whatever indexCount says, so the copy below does not
    // read from null.
    const int size = data.indices != nullptr ? data.indexCount * data.indexElementSize : 0;
    if (m_IndexBuffer != nullptr && size != m_IndexBufferSize)
    {
        ReleaseD3D11Buffer(m_IndexBuffer);
        m_IndexBufferSize = 0;
    }
    // No indices: nothing to hold, and a zero-sized buffer cannot be made.
    if (size <= 0)
    {
        // The zero also tells DrawVBO to skip the mesh.
        m_IndexBufferSize = 0;
        return;
    }
    if (m_IndexBuffer == nullptr)
    {
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = UINT(size);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
        const HRESULT result = device->CreateBuffer(&desc, nullptr, &m_IndexBuffer);
        if (FAILED(result) || m_IndexBuffer == nullptr)
        {
            PrintLog("d3d11: failed to create index buffer of size %d [0x%X]\n", size, unsigned(result));
            m_IndexBuffer = nullptr;
            return;
        }
    }
    m_IndexBufferSize = size;
    UploadD3D11ThroughStaging(m_IndexBuffer, UINT(size), [&](void* memory) { std::memcpy(memory, data.indices, size_t(size)); });
}

void D3D11VBO::DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount, uint32_t,
                       uint32_t vertexCount, uint32_t, uint32_t)
{
    // Tested first so that a mesh without indices is passed over quietly instead of logging a
    // missing buffer.
    if (m_IndexBufferSize == 0)
        return;
    if (m_VertexBuffer == nullptr || m_IndexBuffer == nullptr)
    {
        PrintLog("d3d: VB or IB is null\n");
        return;
    }
    ID3D11DeviceContext* context = GetD3D11Context();
    if (context == nullptr || !IsGfxDevicePresent())
        return;
    // The cast holds only while the registered device is the Direct3D 11 one, whose
    // CreateVertexBuffer makes these objects.
    GfxDeviceD3D11& device = static_cast<GfxDeviceD3D11&>(GetGfxDevice());
    const UINT stride = UINT(m_Stride), offset = 0;
    context->IASetVertexBuffers(0, 1, &m_VertexBuffer, &stride, &offset);
    const D3D11VertexBytecode& bytecode = GetD3D11CurrentVertexBytecode();
    // The bytecode is the one left by the last applied vertex program, and the layout is valid
    // only for a shader with that input signature.
    context->IASetInputLayout(device.GetInputLayoutCache().Get(m_ChannelMask, bytecode.data, bytecode.size));
    // Uploads and binds the matrices, so it has to come before DrawIndexed.
    device.PrepareDraw(false);
    context->IASetIndexBuffer(m_IndexBuffer, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(strip ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // DrawIndexed counts in indices, while the caller gives bytes. With 16-bit indices, as in the
    // format set above, byte 12 is index 6.
    context->DrawIndexed(indexCount, firstIndexByte / 2, 0);
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().AddDrawCall(int(triangleCount), int(vertexCount));
}

bool D3D11VBO::MapVertexStream(VertexBufferData&)
{
    if (m_VertexBuffer == nullptr)
        PrintLog("d3d: attempt to map null vertex buffer\n");
    return false;
}

bool D3D11VBO::GetVertexDataSource(VertexBufferData& outData)
{
    // Cleared so that a caller who overlooks the false result finds no stale pointers or counts.
    outData = VertexBufferData();
    return false;
}

bool D3D11VBO::GetIndexDataSource(VertexBufferData& outData)
{
    outData = VertexBufferData();
    return false;
}

bool D3D11TransientVertexBuffer::Lock(uint32_t, int, int, int, void** outVertices, uint16_t** outIndices)
{
    // Both outputs are optional and are set to null when given, so a refused lock leaves the
    // caller no address to write to.
    if (outVertices != nullptr)
        *outVertices = nullptr;
    if (outIndices != nullptr)
        *outIndices = nullptr;
    return false;
}
