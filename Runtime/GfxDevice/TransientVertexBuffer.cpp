/*
 * Keeps the state of one transient chunk: BeginLock records its layout and kind, and EndLock
 * stores the written counts and answers whether the chunk can be drawn.
 */
#include "Runtime/GfxDevice/TransientVertexBuffer.h"

#include "Runtime/GfxDevice/VertexBuffer.h"

void TransientVertexBuffer::BeginLock(uint32_t channelMask, int primitive)
{
    m_IsLocked = true;
    m_ChannelMask = channelMask;
    m_Primitive = primitive;
    m_Stride = VBO::CalculateStride(channelMask);
}

bool TransientVertexBuffer::EndLock(int vertexCount, int indexCount)
{
    m_IsLocked = false;
    // Negative counts are stored as 0.
    m_VertexCount = vertexCount > 0 ? vertexCount : 0;
    m_IndexCount = indexCount > 0 ? indexCount : 0;
    if (m_VertexCount == 0)
        return false;
    return !UsesIndices(m_Primitive) || m_IndexCount != 0;
}
