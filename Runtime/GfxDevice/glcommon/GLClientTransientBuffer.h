#pragma once
// The transient buffer of the OpenGL ES 1.1 and 2.0 devices: chunks live in client memory (no GL
// buffer holds them), laid out channel after channel in the order of the channel bits, and quads go
// out as triangles through one shared index list. The devices differ only in how they point GL at
// the channels before the draw.
//
// Include the API's GL header (through its dispatch table) first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GLState
{
inline uint16_t MaxIndex(const uint16_t* indices, size_t count)
{
    uint16_t highest = 0;
    for (size_t i = 0; i < count; ++i)
        highest = std::max(highest, indices[i]);
    return highest;
}

// Grows memory to hold the elements; false when there is not that much memory.
template <class T>
bool Grow(std::vector<T>& memory, size_t elements)
{
    if (memory.size() >= elements)
        return true;
    try
    {
        memory.resize(elements);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

class ClientTransientBuffer : public TransientVertexBuffer
{
public:
    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices) override
    {
        BeginLock(channelMask & kVertexChannelMaskAll, primitive);
        size_t vertexBytes = size_t(maxVertices > 0 ? maxVertices : 8) * size_t(m_Stride);
        if (vertexBytes % 8 != 0)
            vertexBytes += 4;
        if (!Grow(m_Vertices, vertexBytes))
            return false;
        if (UsesIndices(primitive) && maxIndices > 0 && !Grow(m_Indices, size_t(maxIndices)))
            return false;
        *outVertices = m_Vertices.data();
        if (outIndices != nullptr && UsesIndices(primitive))
            *outIndices = m_Indices.data();
        return true;
    }

    void Unlock(int vertexCount, int indexCount) override
    {
        if (!EndLock(vertexCount, indexCount))
        {
            m_ChannelMask = 0;
            return;
        }
        VBO::CalculateChannelOffsets(m_ChannelMask, 0, m_Offsets);
    }

    size_t GetVertexCapacity() const { return m_Vertices.size(); }
    size_t GetIndexCapacity() const { return m_Indices.size() * sizeof(uint16_t); }

    enum
    {
        kQuadCount = 16383, // quad draws reach vertex 65531 at most
        kInitialVertexBytes = 32768,
        kInitialIndexBytes = 8096
    };

protected:
    // What of the last chunk may be drawn: more than was locked cannot have been written, and
    // indices past the vertices would read beyond them (then nothing is drawn).
    bool DrawableCounts(int& vertexCount, int& indexCount) const
    {
        const size_t stride = size_t(std::max(m_Stride, 1));
        vertexCount = int(std::min(size_t(std::max(m_VertexCount, 0)), m_Vertices.size() / stride));
        indexCount = std::clamp(m_IndexCount, 0, int(m_Indices.size()));
        if (UsesIndices(m_Primitive) && indexCount > 0 && int(MaxIndex(m_Indices.data(), size_t(indexCount))) >= vertexCount)
        {
            ErrorString("OpenGL ES: a transient chunk's indices lie outside its vertices");
            return false;
        }
        return true;
    }

    // Draws the chunk with its arrays set up and counts it.
    template <class GL>
    void DrawChunk(GL& gl, int vertexCount, int indexCount, int primitiveCount)
    {
        switch (m_Primitive)
        {
        case kTransientTriangles: gl.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, m_Indices.data()); break;
        case kTransientTriangleStrip: gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount); break;
        case kTransientQuads:
        {
            if (m_QuadIndices.empty())
            {
                m_QuadIndices.resize(size_t(kQuadCount) * 6);
                for (int q = 0; q < kQuadCount; ++q)
                {
                    const uint16_t a = uint16_t(q * 4);
                    const uint16_t quad[6] = {uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3), a};
                    std::copy(quad, quad + 6, m_QuadIndices.begin() + ptrdiff_t(q) * 6);
                }
            }
            // Longer chunks draw their first quads.
            const int quads = std::min(vertexCount / 4, int(kQuadCount));
            gl.glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, m_QuadIndices.data());
            break;
        }
        case kTransientIndexedStrip: gl.glDrawElements(GL_TRIANGLE_STRIP, indexCount, GL_UNSIGNED_SHORT, m_Indices.data()); break;
        default: break;
        }
        CountDraw(std::max(primitiveCount, 0), vertexCount);
    }

    std::vector<uint8_t> m_Vertices = std::vector<uint8_t>(kInitialVertexBytes);
    std::vector<uint16_t> m_Indices = std::vector<uint16_t>(kInitialIndexBytes / 2);
    std::vector<uint16_t> m_QuadIndices;
    size_t m_Offsets[kVertexChannelCount] = {};
};
}
