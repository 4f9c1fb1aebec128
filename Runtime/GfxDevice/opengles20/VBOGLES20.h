#pragma once
// Vertex buffers of the OpenGL ES 2.0 device. Mesh buffers keep a processor copy of their
// interleaved vertices (and of their indices), so that their OpenGL buffers can be made again after
// the context is lost; stream-mode buffers cycle through three OpenGL buffers. The transient buffer
// draws from client memory. All of them feed the fixed attribute locations through one set-up whose
// enabled arrays, pointers and buffer bindings are cached, so that consecutive draws of one layout
// send only what changed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/GLContext/GLESDispatch.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/glcommon/GLClientTransientBuffer.h"

class ChannelAssigns;

// Buffer bindings through the cache.
void BindArrayBufferGLES20(GLuint buffer);
void BindElementBufferGLES20(GLuint buffer);
// Every binding, pointer and enabled array unknown (the next use sends them).
void ResetVertexStateCacheGLES20();
void EnableVertexAttribGLES20(GLuint location, bool enabled);
void SetVertexAttribPointerGLES20(GLuint location, GLint size, GLenum type, bool normalized, GLsizei stride, const void* pointer);
// Disables position, colour, normal and the texture-coordinate locations.
void DisableVertexAttribsGLES20();

// Where the channels of the vertices to draw are: base (a client pointer, or null for offsets into
// the bound array buffer) plus each present channel's offset.
struct VertexStreamGLES20
{
    const uint8_t* base = nullptr;
    size_t offsets[kVertexChannelCount] = {};
    uint32_t channelMask = 0;
    int stride = 0;
};
// Enables and points the attributes the binding table wants from the channels the stream holds,
// disables the others, and feeds positions or normals to the units whose texgen needs them.
void SetupVertexAttribsGLES20(const ChannelAssigns& channels, const VertexStreamGLES20& stream);

class VBOGLES20 : public VBO
{
public:
    ~VBOGLES20() override;
    #include "Runtime/GfxDevice/VBOBackendOverrides.inc"
    void UnloadBuffers() override;
    void Recreate() override;
    // MapVertexStream hands out the channels of the processor copy; unmapping uploads the copy into
    // the current ring slot. Stream-mode buffers move to the next slot first. False when the slot has
    // no buffer. GetVertexDataSource gives the caller's data of the last update (the processor copy
    // is interleaved).
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_Buffers[m_Ring] == 0; }
    int GetRuntimeMemorySize() const override { return int(m_VertexBytes + m_IndexBytes); }

    enum
    {
        kRingSize = 3,
        kVertexDataOffset = 32 // the vertices start this far into the copy and the buffers
    };
    GLuint GetVertexBuffer(int slot) const { return m_Buffers[slot]; }
    GLuint GetIndexBuffer() const { return m_IndexBuffer; }
    int GetRingIndex() const { return m_Ring; }
    const std::vector<uint8_t>& GetVertexCopy() const { return m_Vertices; }

private:
    int BufferCount() const { return m_StreamMode == kVBOStreamDynamic ? kRingSize : 1; }
    VertexStreamGLES20 Stream() const;
    void Draw(const ChannelAssigns& channels, GLuint indexBuffer, const void* indices, uint32_t indexCount, bool strip, uint32_t triangleCount,
              uint32_t vertexCount);

    GLuint m_Buffers[kRingSize] = {};
    int m_Ring = 0;
    GLuint m_IndexBuffer = 0;
    GLenum m_Usage = GL_STATIC_DRAW;
    std::vector<uint8_t> m_Vertices;
    size_t m_VertexBytes = 0;
    size_t m_Offsets[kVertexChannelCount] = {};
    uint32_t m_ChannelMask = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    VertexBufferData m_Source;
    std::vector<uint16_t> m_Indices;
    size_t m_IndexBytes = 0;
};

class DynamicVBOGLES20 : public GLState::ClientTransientBuffer
{
public:
    void Draw(const ChannelAssigns& channels, int primitiveCount) override;
};
