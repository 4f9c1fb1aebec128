#pragma once
// Vertex buffers of the OpenGL device: buffer objects when the driver has them, client vertex
// arrays otherwise, and the per-device dynamic buffer. All of them feed GL's client-array pointers
// through one binder whose enabled arrays and buffer bindings are cached process-wide, so
// consecutive draws of one layout issue only the pointer calls and the draw.

#include <cstdint>
#include <vector>

#include "Platform/GLContext/GLDispatch.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/GfxDevice/VertexBuffer.h"

class ChannelAssigns;

// Every client array unknown (the next apply enables or disables each).
void ResetGLClientArrayCache();
// Array and element buffer bindings back to 0.
void UnbindGLBufferObjects();
void BindGLArrayBuffer(GLuint buffer);
void BindGLElementBuffer(GLuint buffer);
// A deleted buffer leaves the binding cache.
void ForgetGLBuffer(GLuint buffer);
void ClearPendingGLClientArrays();
// Points a vertex component (VertexComponent) at channel data and marks it for the next draw.
void BindGLVertexComponent(int component, int channel, const void* pointer, int stride);
// Disables the cached-on arrays that are not pending, then enables the pending ones.
void ApplyGLClientArrays();

// Largest piece of indices one glDrawElements of a buffer object gets.
enum
{
    kGLMaxIndicesPerDraw = 63000
};

class VBOBufferObjectGL : public VBO
{
public:
    ~VBOBufferObjectGL() override;
    #include "Runtime/GfxDevice/VBOBackendOverrides.inc"
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return false; }
    int GetRuntimeMemorySize() const override { return int(m_VertexBytes + m_IndexBytes); }

    GLuint GetArrayBuffer() const { return m_ArrayBuffer; }
    GLuint GetElementBuffer() const { return m_ElementBuffer; }

private:
    void Draw(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool strip, uint32_t triangleCount, uint32_t vertexCount);

    GLuint m_ArrayBuffer = 0;
    GLuint m_ElementBuffer = 0;
    size_t m_VertexBytes = 0;
    size_t m_IndexBytes = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    size_t m_ChannelOffsets[kVertexChannelCount] = {};
    uint32_t m_ChannelMask = 0;
    const uint16_t* m_SourceIndices = nullptr;
    int m_SourceIndexCount = 0;
};

class VBOVertexArrayGL : public VBO
{
public:
    #include "Runtime/GfxDevice/VBOBackendOverrides.inc"
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    int GetRuntimeMemorySize() const override { return int(m_OwnCopy.size()); }

private:
    std::vector<uint8_t> m_OwnCopy;
    const void* m_Channels[kVertexChannelCount] = {};
    int m_Strides[kVertexChannelCount] = {};
    int m_VertexCount = 0;
    const uint16_t* m_Indices = nullptr;
    int m_IndexCount = 0;
};

class DynamicVBOGL : public TransientVertexBuffer
{
public:
    bool Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices) override;
    void Unlock(int vertexCount, int indexCount) override;
    void Draw(const ChannelAssigns& channels, int primitiveCount) override;

    size_t GetVertexCapacity() const { return m_Vertices.size(); }

private:
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
    const uint8_t* m_ChannelPointers[kVertexChannelCount] = {};
};
