#pragma once
// Vertex buffers of the Direct3D 11 device: static or dynamic vertex buffers with a static
// index buffer, drawn as indexed triangles or strips; the input layouts they need, cached per
// channel mask and vertex program; and the transient buffer, which draws nothing on this device.

#include <cstdint>
#include <map>
#include <utility>

#include "Platform/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"

// Input layouts by {channel mask, vertex bytecode}, mask compared first. A layout that could not
// be made is kept as null, so the attempt is not repeated.
class D3D11InputLayoutCache
{
public:
    ID3D11InputLayout* Get(uint32_t channelMask, const uint8_t* bytecode, size_t length);
    void ReleaseAll();
    size_t size() const { return m_Layouts.size(); }

private:
    std::map<std::pair<uint32_t, const uint8_t*>, ID3D11InputLayout*> m_Layouts;
};

class D3D11VBO : public VBO
{
public:
    D3D11VBO() = default;
    ~D3D11VBO() override;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                 uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels, uint32_t uploadedChannels) override;
    void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    void Recreate() override {}
    // Reports failure: the device buffer is not CPU-writable for static VBOs and callers would
    // otherwise write through pointers nobody filled.
    bool MapVertexStream(VertexBufferData& outData) override;
    void UnmapVertexStream() override {}
    bool IsVertexBufferLost() const override { return m_VertexBuffer == nullptr; }
    bool GetVertexDataSource(VertexBufferData& outData) override;
    bool GetIndexDataSource(VertexBufferData& outData) override;
    int GetRuntimeMemorySize() const override { return m_VertexBufferSize + m_IndexBufferSize; }

    int GetStride() const { return m_Stride; }
    int GetVertexCount() const { return m_VertexCount; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    ID3D11Buffer* GetVertexBuffer() const { return m_VertexBuffer; }
    ID3D11Buffer* GetIndexBuffer() const { return m_IndexBuffer; }

private:
    int m_Stride = 0;
    int m_VertexCount = 0;
    ID3D11Buffer* m_VertexBuffer = nullptr;
    ID3D11Buffer* m_IndexBuffer = nullptr;
    uint32_t m_ChannelMask = 0;
    int m_VertexBufferSize = 0;
    int m_IndexBufferSize = 0;
};

// Dynamic geometry is not drawn on this device: locks fail with null pointers.
class D3D11TransientVertexBuffer : public TransientVertexBuffer
{
public:
    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices) override;
    void Unlock(int, int) override {}
    void Draw(const ChannelAssigns&, int) override {}
};
