#pragma once
// Direct3D 9 vertex and index buffers: mesh buffers, static (managed pool) or dynamic (default
// pool, rebuilt by their owners after a lost device), indexed draws with per-call indices
// through one shared dynamic index buffer, and the transient buffer that streams per-frame
// geometry with no-overwrite locks.

#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"

enum
{
    kD3D9MaxCustomIndices = 64000,
    kD3D9MaxCustomIndexBytes = 128000,
    kD3D9QuadIndexQuads = 16380,
    kD3D9TransientVertexBytes = 1048576,
    kD3D9TransientIndexBytes = 65536,
};

class D3D9VBO : public VBO
{
public:
    D3D9VBO();
    ~D3D9VBO() override;

    #include "Runtime/GfxDevice/VBOBackendOverrides.inc"
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_VB == nullptr; }
    int GetRuntimeMemorySize() const override { return m_VBSize + m_IBSize; }

    // Drops the Direct3D vertex buffer of a dynamic VBO (lost device).
    void ReleaseBufferForReset();
    IDirect3DVertexBuffer9* GetD3DVertexBuffer() const { return m_VB; }
    int GetStride() const { return m_Stride; }

private:
    bool Prepare(const ChannelAssigns& channels);

    IDirect3DVertexBuffer9* m_VB = nullptr;
    IDirect3DIndexBuffer9* m_IB = nullptr;
    IDirect3DVertexDeclaration9* m_Declaration = nullptr;
    int m_Stride = 0;
    uint32_t m_ChannelMask = 0;
    int m_VBSize = 0;
    int m_IBSize = 0;
    int m_VertexCount = 0;
    VertexBufferData m_Source;
    const uint16_t* m_Indices = nullptr;
    int m_IndexElementSize = 0;
    int m_IndexCount = 0;
    bool m_InDynamicList = false;
};

class D3D9TransientVertexBuffer : public TransientVertexBuffer
{
public:
    D3D9TransientVertexBuffer();
    ~D3D9TransientVertexBuffer() override;

    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices) override;
    void Unlock(int vertexCount, int indexCount) override;
    void Draw(const ChannelAssigns& channels, int primitiveCount) override;

    int GetFirstVertex() const { return m_FirstVertex; }
    int GetFirstIndex() const { return m_FirstIndex; }

private:
    bool MakeQuadIndices();

    int m_VBCapacity = kD3D9TransientVertexBytes;
    int m_VBOffset = 0;
    int m_IBCapacity = kD3D9TransientIndexBytes;
    int m_IBOffset = 0;
    IDirect3DVertexBuffer9* m_VB = nullptr;
    IDirect3DIndexBuffer9* m_IB = nullptr;
    IDirect3DIndexBuffer9* m_QuadIB = nullptr;
    bool m_QuadIBFailed = false;
    IDirect3DVertexDeclaration9* m_Declaration = nullptr;
    int m_FirstVertex = 0;
    int m_FirstIndex = 0;
    int m_LockedVertices = 0;
    int m_LockedIndices = 0;
};
