#pragma once
// Vertex buffers of the OpenGL ES 1.1 device. A mesh buffer always keeps a processor copy of its
// interleaved vertices: static ones also live in a GL buffer made from the copy (and made again
// from it after the context is lost), dynamic ones are drawn from the copy itself. The transient
// buffer draws from client memory. All of them feed the fixed-function client arrays through one
// binder whose enabled arrays, pointers and array-buffer binding are cached process-wide, so that
// consecutive draws of one layout send only what changed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/glcommon/GLClientTransientBuffer.h"

class ChannelAssigns;

// Every array, pointer and binding unknown: the next use sends them.
void ResetGLESClientArrayCache();
void BindGLESArrayBuffer(GLuint buffer);
// A deleted buffer's name may come back for another buffer: nothing cached may point at it.
void ForgetGLESBuffer(GLuint buffer);

// Where the channels of the vertices to draw are: the present channels, a pointer per present
// channel (an offset into the bound array buffer when one is bound), and the stride.
struct GLESVertexChannels
{
    uint32_t channelMask = 0;
    const uint8_t* pointers[kVertexChannelCount] = {};
    int stride = 0;
    bool Has(int channel) const { return (channelMask & (1u << channel)) != 0; }
};

// Enables and points the arrays that the binding table wants from the present channels and
// disables the rest; units whose texgen reads positions or normals get those channels as their
// texture coordinates.
void ApplyGLESClientArrays(const ChannelAssigns& channels, const GLESVertexChannels& vertices);
// The arrays of immediate-mode vertices: position, normal, colour, and texture coordinates of the
// first units up to the eight pairs a vertex holds (texgen units get positions or normals).
void ApplyGLESImmediateArrays(const ImmediateVertexGLES* vertices);
// The drawing step shared by the buffers: binding, arrays, the device's per-draw state, the draw
// and its statistics (a primitive count of 0 or less counts from the indices).
void DrawGLESIndexed(GLuint arrayBuffer, bool strip, const GLESVertexChannels& vertices, const ChannelAssigns& channels, const uint16_t* indices,
                     uint32_t indexCount, uint32_t primitiveCount, uint32_t vertexCount);

class VBOGLES : public VBO
{
public:
    ~VBOGLES() override;
    #include "Runtime/GfxDevice/VBOBackendOverrides.inc"
    // Deletes the GL buffer; the processor copy stays, for Recreate.
    void UnloadBuffers() override;
    // Sends the copy into a new GL buffer (static buffers only).
    void Recreate() override;
    // MapVertexStream hands out the channels in the processor copy; unmapping sends the copy to the
    // GL buffer. False when there are no vertices to write into.
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return m_Buffer == 0 && m_StreamMode != kVBOStreamDynamic; }
    int GetRuntimeMemorySize() const override { return int(m_Vertices.size() + m_Indices.size() * sizeof(uint16_t)); }

    GLuint GetBuffer() const { return m_Buffer; }
    const std::vector<uint8_t>& GetVertexCopy() const { return m_Vertices; }

private:
    bool IsDynamic() const { return m_StreamMode == kVBOStreamDynamic; }
    GLESVertexChannels Channels() const;
    void Upload();
    void Draw(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t triangleCount, uint32_t vertexCount);

    GLuint m_Buffer = 0;
    std::vector<uint8_t> m_Vertices;
    size_t m_Offsets[kVertexChannelCount] = {};
    uint32_t m_ChannelMask = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    VertexBufferData m_Source;
    std::vector<uint16_t> m_Indices;
    uint16_t m_MaxIndex = 0;
};

class DynamicVBOGLES : public GLState::ClientTransientBuffer
{
public:
    void Draw(const ChannelAssigns& channels, int primitiveCount) override;
};
