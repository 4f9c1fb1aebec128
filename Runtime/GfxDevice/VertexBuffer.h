#pragma once
// The device-independent vertex buffer interface: the vertex channels, the record through which
// vertex and index data is handed over and read back, and the abstract VBO that every back-end
// implements, with the shared helpers that size and interleave vertex data.

#include <cstddef>
#include <cstdint>

#include "Runtime/Utilities/IntrusiveList.h"

// Which vertex channel feeds each shader input and texture-coordinate unit; made by the shader
// pass and read by the back-ends.
class ChannelAssigns;

// Vertex channels, in the order interleaved vertices hold them (present channels only, no
// padding).
enum VertexChannel
{
    kVertexChannelPosition = 0,  // three floats
    kVertexChannelNormal = 1,    // three floats
    kVertexChannelColor = 2,     // four bytes r, g, b, a
    kVertexChannelTexCoord0 = 3, // two floats
    kVertexChannelTexCoord1 = 4, // two floats
    kVertexChannelTangent = 5,   // four floats
    kVertexChannelCount = 6
};

// A channel mask has bit n set when channel n is present.
enum VertexChannelMask : uint32_t
{
    kVertexChannelMaskPosition = 1u << kVertexChannelPosition,
    kVertexChannelMaskNormal = 1u << kVertexChannelNormal,
    kVertexChannelMaskColor = 1u << kVertexChannelColor,
    kVertexChannelMaskTexCoord0 = 1u << kVertexChannelTexCoord0,
    kVertexChannelMaskTexCoord1 = 1u << kVertexChannelTexCoord1,
    kVertexChannelMaskTangent = 1u << kVertexChannelTangent,
    kVertexChannelMaskAll = (1u << kVertexChannelCount) - 1
};

// Vertex and index data handed to a VBO or read back from it. Handed over, each present channel
// is a tightly packed array of vertexCount elements of that channel's size; from
// VBO::MapVertexStream the channel pointers address the first vertex's fields in interleaved
// storage.
struct VertexBufferData
{
    void* channels[kVertexChannelCount]; // null = channel absent
    uint16_t* indices;                   // null = no indices
    int indexElementSize;                // bytes per index
    int reserved[6];                     // filled by mesh code; the device layer does not read them
    int vertexCount;
    int indexCount;

    VertexBufferData() : channels{}, indices(nullptr), indexElementSize(0), reserved{}, vertexCount(0), indexCount(0) {}

    // The mask of the channels with a pointer.
    uint32_t GetChannelMask() const;
};

// Stream modes of a VBO.
enum VBOStreamMode
{
    kVBOStreamStatic = 0,
    kVBOStreamDynamic = 1 // rewritten often; placed where the CPU can write it
};

// One vertex buffer (with its index buffer) of a mesh or a dynamic geometry owner. Every live
// VBO is in a global list so that a back-end that loses its context can rebuild them all.
class VBO
{
public:
    VBO();
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;
    virtual ~VBO();

    // (Re)creates the device buffer at the size the data needs and fills it interleaved.
    virtual void UpdateVertexData(const VertexBufferData& data) = 0;
    // (Re)creates the index buffer and copies the 16-bit indices.
    virtual void UpdateIndexData(const VertexBufferData& data) = 0;
    // Draws indexed triangles or an indexed strip; firstIndexByte is a byte offset into the
    // index data. The last two words are back-end specific (Direct3D 9 ignores them).
    virtual void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels,
                         uint32_t uploadedChannels) = 0;
    // Draws with indices the caller supplies for this one call.
    virtual void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount,
                                   bool strip, uint32_t triangleCount, uint32_t lowestVertex, uint32_t vertexEnd,
                                   uint32_t vertexCount, uint32_t missingChannels, uint32_t uploadedChannels) = 0;
    // Drops the device buffers without freeing the VBO; only back-ends that lose their context
    // do anything.
    virtual void UnloadBuffers() {}
    // Rebuilds the device buffers after a context loss; only back-ends that lose their context
    // do anything.
    virtual void Recreate() {}
    // Write access to the device buffer: channel pointers into it and the vertex count.
    virtual bool MapVertexStream(VertexBufferData& outData) = 0;
    virtual void UnmapVertexStream() = 0;
    // True when there is no device buffer (never made, or lost with the device).
    virtual bool IsVertexBufferLost() const = 0;
    virtual bool IsVertexStreamMapped() const { return m_IsStreamMapped; }
    // The caller's last vertex data (the pointers handed to UpdateVertexData) for reading;
    // marks the stream as mapped from the source until UnmapVertexStream.
    virtual bool GetVertexDataSource(VertexBufferData& outData) = 0;
    // The last index data (pointer, element size, count) for reading until
    // ReleaseIndexDataSource.
    virtual bool GetIndexDataSource(VertexBufferData& outData) = 0;
    virtual void ReleaseIndexDataSource() { m_IsIndexSourceMapped = false; }
    // Vertex bytes plus index bytes.
    virtual int GetRuntimeMemorySize() const = 0;

    // Set by the owner after creation.
    void SetStreamMode(int mode) { m_StreamMode = mode; }
    int GetStreamMode() const { return m_StreamMode; }
    // Owners that write vertices through MapVertexStream ask the VBO to keep its own copy of
    // the vertex data; only back-ends without device memory of their own read it.
    void SetKeepOwnCopy(bool keep) { m_KeepOwnCopy = keep; }
    bool GetKeepOwnCopy() const { return m_KeepOwnCopy; }

    // Bytes per vertex of one channel: 12, 12, 4, 8, 8, 16; 0 for a value that is no channel.
    static int GetChannelByteSize(int channel);
    // Bytes per interleaved vertex of the channels in the mask.
    static int CalculateStride(uint32_t channelMask);
    // Where each channel of an interleaved vertex starts, from first on in the order of the
    // channel bits (0 for a channel not in the mask).
    static void CalculateChannelOffsets(uint32_t channelMask, size_t first, size_t offsets[kVertexChannelCount]);
    // vertexCount times the stride of the present channels (0 for a negative count).
    static size_t CalculateVertexDataSize(const VertexBufferData& data);
    // indexCount times the element size when there is an index pointer, else 0.
    static size_t CalculateIndexDataSize(const VertexBufferData& data);
    // Writes vertexCount interleaved vertices of the present channels into destination, which
    // holds CalculateVertexDataSize(data) bytes, and returns the stride. When the capability
    // record says vertex colours are blue-green-red-alpha in memory, each colour is written with
    // its first and third bytes swapped.
    static int CopyInterleavedVertexData(const VertexBufferData& data, void* destination);
    // VBO::Recreate on every live VBO (after a context loss).
    static void RecreateAllVBOs();
    // Number of live VBOs.
    static size_t GetLiveVBOCount();

protected:
    // How a mapping ended (EndStreamMap): there was none, it read the caller's source, or it
    // handed out the buffer for writing and what was written must now reach the device.
    enum StreamMapEnd
    {
        kStreamMapNone,
        kStreamMapSource,
        kStreamMapWrite
    };
    StreamMapEnd EndStreamMap()
    {
        const bool wasMapped = m_IsStreamMapped;
        m_IsStreamMapped = false;
        if (m_IsMappedFromSource)
        {
            m_IsMappedFromSource = false;
            return kStreamMapSource;
        }
        return wasMapped ? kStreamMapWrite : kStreamMapNone;
    }
    // Hands out interleaved vertices at base (the present channels at their offsets) for writing,
    // until UnmapVertexStream.
    void MapInterleaved(VertexBufferData& outData, uint8_t* base, const size_t offsets[kVertexChannelCount], uint32_t channelMask,
                        int vertexCount)
    {
        outData = VertexBufferData();
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
            outData.channels[channel] = (channelMask & (1u << channel)) ? base + offsets[channel] : nullptr;
        outData.vertexCount = vertexCount;
        m_IsStreamMapped = true;
        m_IsMappedFromSource = false;
    }
    // Hands out the caller's last vertex data for reading, until UnmapVertexStream.
    void MapSource(VertexBufferData& outData, const VertexBufferData& source)
    {
        outData = source;
        m_IsStreamMapped = true;
        m_IsMappedFromSource = true;
    }
    // Hands out indices for reading, until ReleaseIndexDataSource.
    bool MapIndexSource(VertexBufferData& outData, const uint16_t* indices, int indexCount, int elementSize)
    {
        outData = VertexBufferData();
        outData.indices = const_cast<uint16_t*>(indices);
        outData.indexCount = indexCount;
        outData.indexElementSize = elementSize;
        m_IsIndexSourceMapped = true;
        return true;
    }

    bool m_IsStreamMapped = false;
    int m_StreamMode = kVBOStreamStatic;
    bool m_IsMappedFromSource = false; // the mapping came from GetVertexDataSource
    bool m_IsIndexSourceMapped = false;
    bool m_KeepOwnCopy = false;

private:
    OwnedListNode<VBO> m_LiveNode;
};

// Copies one four-byte colour with its first and third bytes swapped (RGBA <-> BGRA);
// source and destination may be the same.
inline void SwizzleColorBytes(const uint8_t* source, uint8_t* destination)
{
    uint8_t r = source[0];
    destination[0] = source[2];
    destination[1] = source[1];
    destination[2] = r;
    destination[3] = source[3];
}
