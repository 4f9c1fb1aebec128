#pragma once
// The per-device dynamic vertex buffer for geometry rebuilt every frame (GUI, particles, lines,
// immediate mode). A caller locks a chunk, writes interleaved vertices (and indices for the
// indexed kinds), unlocks it with what it actually wrote and draws it.

#include <cstdint>

class ChannelAssigns;

// Primitive kinds of a transient chunk.
enum TransientPrimitive
{
    kTransientTriangles = 0,     // indexed triangles
    kTransientTriangleStrip = 1, // a strip of the vertices in order
    kTransientQuads = 2,         // four vertices each, drawn with a shared quad index list
    kTransientIndexedStrip = 3   // indexed triangle strip
};

class TransientVertexBuffer
{
public:
    TransientVertexBuffer() = default;
    TransientVertexBuffer(const TransientVertexBuffer&) = delete;
    TransientVertexBuffer& operator=(const TransientVertexBuffer&) = delete;
    virtual ~TransientVertexBuffer() = default;

    // Room for maxVertices vertices of the channels in channelMask and, for the indexed kinds
    // (0 and 3), maxIndices 16-bit indices. outIndices is only written for those kinds.
    virtual bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
                      uint16_t** outIndices) = 0;
    // What was actually written; a chunk with no vertices (or, for the indexed kinds, no
    // indices) is not drawn.
    virtual void Unlock(int vertexCount, int indexCount) = 0;
    // Draws the last unlocked chunk; primitiveCount only feeds the statistics.
    virtual void Draw(const ChannelAssigns& channels, int primitiveCount) = 0;

    uint32_t GetChannelMask() const { return m_ChannelMask; }
    int GetStride() const { return m_Stride; }
    int GetVertexCount() const { return m_VertexCount; }
    int GetIndexCount() const { return m_IndexCount; }
    int GetPrimitive() const { return m_Primitive; }
    bool IsLocked() const { return m_IsLocked; }

    // Whether a primitive kind draws through indices (kinds 0 and 3).
    static bool UsesIndices(int primitive) { return primitive == kTransientTriangles || primitive == kTransientIndexedStrip; }

protected:
    // The bookkeeping every back-end does when a lock starts: locked, mask, kind and stride.
    void BeginLock(uint32_t channelMask, int primitive);
    // The bookkeeping of an unlock: counts stored, lock cleared. Returns whether the chunk is
    // drawable (vertices, and indices for the indexed kinds).
    bool EndLock(int vertexCount, int indexCount);

    uint32_t m_ChannelMask = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    int m_Primitive = 0;
    bool m_IsLocked = false;
};
