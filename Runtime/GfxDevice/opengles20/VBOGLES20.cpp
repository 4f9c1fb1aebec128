/*
 * Draws indexed geometry through OpenGL ES 2.0 attribute arrays, from buffer objects (VBOGLES20)
 * or from processor memory (DynamicVBOGLES20). Both describe their layout in a VertexStreamGLES20,
 * whose channels SetupVertexAttribsGLES20 matches to shader locations. Buffer bindings, enabled
 * arrays and attribute pointers pass through one shared cache that drops repeated calls, so code
 * that changes them directly must call ResetVertexStateCacheGLES20. The array buffer has to be
 * bound before the attributes are set up, because a pointer takes the binding of that moment.
 * VBOGLES20 also keeps processor copies, from which stream maps and Recreate refill its buffers.
 */
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"

#include <algorithm>
#include <cstring>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"

namespace
{
enum
{
    kMaxLocations = 16,
    // Texture unit n reads location 3 + n; locations 0 to 2 belong to the other attributes.
    kTexCoordLocation0 = 3,
    kTexCoordUnitsGLES20 = 8
};

struct ChannelFormatGLES20
{
    GLint size;
    GLenum type;
};
// Indexed by vertex channel, so the order has to follow the channel numbering. An exchanged pair
// would make the shader read one channel with another's size and type.
const ChannelFormatGLES20 kChannelFormatsGLES20[kVertexChannelCount] = {{3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE},
                                                            {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT}};

// The arguments of the last glVertexAttribPointer call for a location, with the array buffer bound
// at the time. OpenGL records that buffer with the pointer, so the same offset in another buffer
// is a different source.
struct AttribPointer
{
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = 0;
    bool normalized = false;
    GLsizei stride = 0;
    const void* pointer = nullptr;
    // Set only when the pointer was sent under a known binding, and cleared when its buffer is
    // deleted.
    bool known = false;
};

// What was last sent for every location and binding; the attribute arrays are shared by all the
// device's draws.
struct VertexStateCache
{
    // Bit n stands for location n. The mask means nothing while enabledKnown is false.
    uint32_t enabled = 0;
    bool enabledKnown = false;
    GLuint arrayBuffer = 0;
    GLuint elementBuffer = 0;
    // Covers both bindings together: they become known, and are forgotten, as a pair.
    bool bindingsKnown = false;
    AttribPointer pointers[kMaxLocations];
};
VertexStateCache gCacheGLES20;

int MaxLocations()
{
    // The context's limit may exceed the cache, whose pointer array ends at kMaxLocations.
    return std::min(gGraphicsCaps.maxVertexAttribs, int(kMaxLocations));
}

// The units whose texture-coordinate locations exist.
int TexCoordUnitsGLES20()
{
    // A context with 8 attributes and 8 texture coordinates gives min(8, 8, 8 - 3) = 5 units.
    return std::min(std::min(gGraphicsCaps.maxTexCoords, int(kTexCoordUnitsGLES20)), MaxLocations() - kTexCoordLocation0);
}

const void* ChannelPointer(const VertexStreamGLES20& stream, int channel)
{
    // While an array buffer is bound, OpenGL reads the pointer argument as a byte offset into it,
    // which is the form made for a null base. With a base the result is a real address and needs
    // array buffer 0.
    return stream.base != nullptr ? static_cast<const void*>(stream.base + stream.offsets[channel])
                                  : reinterpret_cast<const void*>(uintptr_t(stream.offsets[channel]));
}

void PointAt(GLuint location, const VertexStreamGLES20& stream, int channel)
{
    const ChannelFormatGLES20 format = kChannelFormatsGLES20[channel];
    EnableVertexAttribGLES20(location, true);
    // Only location 1 is normalised: bytes sent there reach the shader as 0 to 1, so 255 arrives
    // as 1.0. For float channels the flag has no effect.
    SetVertexAttribPointerGLES20(location, format.size, format.type, location == 1, GLsizei(stream.stride), ChannelPointer(stream, channel));
}

bool FeedsVertexColor(const ChannelAssigns& channels, uint32_t channelMask)
{
    // Colours present in the stream do not count when the shader's colour is assigned from another
    // channel.
    return channels.GetSourceForTarget(kVertexCompColor) == kShaderChannelColor && (channelMask & kVertexChannelMaskColor) != 0;
}

// The shared draw: colour flag, buffers, attributes, the device's uniforms, the draw call.
void DrawIndexedGLES20(bool strip, const ChannelAssigns& channels, GLuint vertexBuffer, GLuint indexBuffer, const VertexStreamGLES20& stream,
                       const void* indices, uint32_t indexCount, uint32_t primitiveCount, uint32_t vertexCount)
{
    GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20();
    if (device == nullptr)
        return;
    device->SetVertexColorEnabled(FeedsVertexColor(channels, stream.channelMask));
    // Both bindings come before the attributes and the draw: the pointers attach to the vertex
    // buffer, and the index buffer decides whether indices is an offset or an address.
    BindArrayBufferGLES20(vertexBuffer);
    BindElementBufferGLES20(indexBuffer);
    SetupVertexAttribsGLES20(channels, stream);
    device->PrepareDraw(false);
    GLState::DrawIndexedAndCount(gGLES, strip, indexCount, indices, primitiveCount, vertexCount);
}
}

void BindArrayBufferGLES20(GLuint buffer)
{
    if (gCacheGLES20.bindingsKnown && gCacheGLES20.arrayBuffer == buffer)
        return;
    // After a reset neither binding is known. Sending 0 for the element buffer lets one flag vouch
    // for both from here on.
    if (!gCacheGLES20.bindingsKnown)
    {
        gGLES.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gCacheGLES20.elementBuffer = 0;
        gCacheGLES20.bindingsKnown = true;
    }
    gGLES.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gCacheGLES20.arrayBuffer = buffer;
}

void BindElementBufferGLES20(GLuint buffer)
{
    // Makes both bindings known, with the element buffer at 0, so a request for 0 ends at the next
    // test without a second call.
    if (!gCacheGLES20.bindingsKnown)
        BindArrayBufferGLES20(0);
    if (gCacheGLES20.elementBuffer == buffer)
        return;
    gGLES.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    gCacheGLES20.elementBuffer = buffer;
}

void ResetVertexStateCacheGLES20()
{
    // Makes no OpenGL call. The fresh cache counts everything as unknown, so the next request for
    // each state is sent even if it repeats the old one.
    gCacheGLES20 = VertexStateCache();
}

// A deleted buffer's name may be handed out again: nothing cached may point at it.
static void ForgetBufferGLES20(GLuint buffer)
{
    // Name 0 means processor memory, not a buffer, and is not deleted.
    if (buffer == 0)
        return;
    // OpenGL itself puts the binding of a deleted buffer back to 0. Were the old name kept here, a
    // new buffer given the same name would look bound already.
    if (gCacheGLES20.arrayBuffer == buffer)
        gCacheGLES20.bindingsKnown = false;
    if (gCacheGLES20.elementBuffer == buffer)
        gCacheGLES20.bindingsKnown = false;
    for (AttribPointer& p : gCacheGLES20.pointers)
        if (p.buffer == buffer)
            p.known = false;
}

void EnableVertexAttribGLES20(GLuint location, bool enabled)
{
    // Keeps the shift below, and the pointer array indexed by the same locations, in range.
    if (location >= kMaxLocations)
        return;
    const uint32_t bit = 1u << location;
    if (gCacheGLES20.enabledKnown && ((gCacheGLES20.enabled & bit) != 0) == enabled)
        return;
    if (enabled)
        gGLES.glEnableVertexAttribArray(location);
    else
        gGLES.glDisableVertexAttribArray(location);
    if (!gCacheGLES20.enabledKnown)
    {
        // Only this location was sent: the others stay unknown through a full disable below.
        gCacheGLES20.enabledKnown = true;
        gCacheGLES20.enabled = 0;
        // Arrays left enabled by whoever used the context before are switched off, which makes the
        // zeroed mask true for the other locations.
        for (GLuint other = 0; other < GLuint(MaxLocations()); ++other)
            if (other != location)
                gGLES.glDisableVertexAttribArray(other);
    }
    gCacheGLES20.enabled = enabled ? (gCacheGLES20.enabled | bit) : (gCacheGLES20.enabled & ~bit);
}

void SetVertexAttribPointerGLES20(GLuint location, GLint size, GLenum type, bool normalized, GLsizei stride, const void* pointer)
{
    if (location >= kMaxLocations)
        return;
    AttribPointer& p = gCacheGLES20.pointers[location];
    const GLuint buffer = gCacheGLES20.bindingsKnown ? gCacheGLES20.arrayBuffer : GLuint(-1);
    // Skipping an equal pointer is right for processor memory too: OpenGL reads that memory at the
    // draw, so new contents at the same address need no new call.
    if (p.known && gCacheGLES20.bindingsKnown && p.buffer == buffer && p.size == size && p.type == type && p.normalized == normalized &&
        p.stride == stride && p.pointer == pointer)
        return;
    gGLES.glVertexAttribPointer(location, size, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
    // With the binding unknown, the entry is stored as not known, so the next call for this
    // location is sent again.
    p = AttribPointer{buffer, size, type, normalized, stride, pointer, gCacheGLES20.bindingsKnown};
}

void DisableVertexAttribsGLES20()
{
    const GLuint locations[3] = {0, 2, 1};
    for (GLuint location : locations)
        EnableVertexAttribGLES20(location, false);
    const int units = std::min(gGraphicsCaps.maxTexCoords, int(kTexCoordUnitsGLES20));
    for (int unit = 0; unit < units && kTexCoordLocation0 + unit < gGraphicsCaps.maxVertexAttribs; ++unit)
        EnableVertexAttribGLES20(GLuint(kTexCoordLocation0 + unit), false);
}

void SetupVertexAttribsGLES20(const ChannelAssigns& channels, const VertexStreamGLES20& stream)
{
    uint32_t wanted = 0;
    const uint32_t targets = channels.GetTargetMask();
    for (int component = kVertexCompVertex; component <= kVertexCompTexCoord7; ++component)
    {
        const int location = GetGLESAttributeLocationForComponent(component);
        // A component is fed only if it has a usable location, the assignment targets it and the
        // stream carries its source channel. Otherwise its bit stays out of wanted and the array
        // is disabled at the end.
        if (location < 0 || location >= MaxLocations() || !(targets & (1u << component)))
            continue;
        const int channel = channels.GetSourceForTarget(component);
        if (channel < 0 || channel >= kVertexChannelCount || !(stream.channelMask & (1u << channel)))
            continue;
        PointAt(GLuint(location), stream, channel);
        wanted |= 1u << location;
    }
    // Texgen reads the position or the normal as the unit's texture coordinates.
    if (GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20())
    {
        const bool positions = device->NeedsPositionForTexGen() && (stream.channelMask & kVertexChannelMaskPosition);
        const bool normals = device->NeedsNormalForTexGen() && (stream.channelMask & kVertexChannelMaskNormal);
        // Runs after the assigned channels so that texgen replaces a texture-coordinate pointer
        // set above. Units without texgen keep theirs.
        for (int unit = 0; (positions || normals) && unit < TexCoordUnitsGLES20(); ++unit)
        {
            const GLuint location = GLuint(kTexCoordLocation0 + unit);
            // Position is tested first and wins if a unit reports both needs.
            if (positions && device->NeedsPositionForTexGenUnit(unit))
                PointAt(location, stream, kVertexChannelPosition);
            else if (normals && device->NeedsNormalForTexGenUnit(unit))
                PointAt(location, stream, kVertexChannelNormal);
            else
                continue;
            wanted |= 1u << location;
        }
    }
    // An array left enabled by an earlier draw would still be fetched through its old pointer,
    // which may lead to a shorter buffer or to memory no longer there.
    for (int location = 0; location < MaxLocations(); ++location)
        if (!(wanted & (1u << location)) && (!gCacheGLES20.enabledKnown || (gCacheGLES20.enabled & (1u << location))))
            EnableVertexAttribGLES20(GLuint(location), false);
}

// ---------------------------------------------------------------------------------------------

VBOGLES20::~VBOGLES20()
{
    UnloadBuffers();
}

VertexStreamGLES20 VBOGLES20::Stream() const
{
    VertexStreamGLES20 stream;
    // These offsets already include kVertexDataOffset, so they count from the start of the buffer.
    std::copy(m_Offsets, m_Offsets + kVertexChannelCount, stream.offsets);
    stream.channelMask = m_ChannelMask;
    stream.stride = m_Stride;
    return stream;
}

void VBOGLES20::UpdateVertexData(const VertexBufferData& data)
{
    m_Usage = m_StreamMode == kVBOStreamDynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const size_t oldBytes = m_VertexBytes;
    // The leading kVertexDataOffset bytes stay zero and the vertices follow. The size, the copy
    // and the channel offsets below must all use the same offset, or the attributes would read
    // shifted data.
    const size_t bytes = VBO::CalculateVertexDataSize(data) + kVertexDataOffset;
    m_Vertices.assign(bytes, 0);
    m_Stride = VBO::CopyInterleavedVertexData(data, m_Vertices.data() + kVertexDataOffset);
    m_VertexBytes = bytes;
    m_VertexCount = std::max(data.vertexCount, 0);
    m_ChannelMask = data.GetChannelMask();
    VBO::CalculateChannelOffsets(m_ChannelMask, kVertexDataOffset, m_Offsets);
    const int count = BufferCount();
    // Frees the slots left from an earlier update that used more buffers than the present mode
    // does.
    for (int slot = count; slot < kRingSize; ++slot)
    {
        if (m_Buffers[slot] != 0)
        {
            ForgetBufferGLES20(m_Buffers[slot]);
            gGLES.glDeleteBuffers(1, &m_Buffers[slot]);
            m_Buffers[slot] = 0;
        }
    }
    for (int slot = 0; slot < count; ++slot)
    {
        const bool made = m_Buffers[slot] == 0;
        if (made)
            gGLES.glGenBuffers(1, &m_Buffers[slot]);
        BindArrayBufferGLES20(m_Buffers[slot]);
        // A new name has no storage yet, and a changed size needs new storage, so both take
        // glBufferData. The same size overwrites the storage in place.
        if (made || bytes != oldBytes)
            gGLES.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), m_Vertices.data(), m_Usage);
        else
            gGLES.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), m_Vertices.data());
    }
    // Every slot in use now holds the same data, so the ring can start again from the first.
    m_Ring = 0;
    BindArrayBufferGLES20(0);
    // Kept for GetVertexDataSource, which maps this description and not the interleaved copy.
    m_Source = data;
}

void VBOGLES20::UpdateIndexData(const VertexBufferData& data)
{
    // Tested before anything changes, so a refused call leaves the previous indices drawable. An
    // empty index list passes whatever its element size.
    if (data.indices != nullptr && data.indexCount > 0 && data.indexElementSize != 2)
    {
        ErrorString("OpenGL ES 2.0: only 16-bit indices can be drawn");
        return;
    }
    const size_t bytes = VBO::CalculateIndexDataSize(data);
    // The size is in bytes and the elements have two each: 6 indices are 12 bytes, and 12 / 2 = 6
    // are copied.
    m_Indices.assign(data.indices, data.indices + bytes / 2);
    m_IndexBytes = bytes;
    if (m_IndexBuffer == 0)
        gGLES.glGenBuffers(1, &m_IndexBuffer);
    BindElementBufferGLES20(m_IndexBuffer);
    gGLES.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), m_Indices.data(), GL_STATIC_DRAW);
    BindElementBufferGLES20(0);
}

void VBOGLES20::Draw(const ChannelAssigns& channels, GLuint indexBuffer, const void* indices, uint32_t indexCount, bool strip,
                     uint32_t triangleCount, uint32_t vertexCount)
{
    // m_Ring picks the slot that the latest stream map moved to, so a draw sees the data written
    // last.
    DrawIndexedGLES20(strip, channels, m_Buffers[m_Ring], indexBuffer, Stream(), indices, indexCount, triangleCount, vertexCount);
}

void VBOGLES20::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                        uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_Buffers[m_Ring] == 0 || m_IndexBuffer == 0)
        return;
    // Added in 64 bits so that large arguments cannot wrap round and pass. Starting at byte 12, 6
    // indices end at 12 + 6 * 2 = 24, so the index buffer must hold at least 24 bytes.
    if (uint64_t(firstIndexByte) + uint64_t(indexCount) * 2 > m_IndexBytes)
    {
        ErrorString("OpenGL ES 2.0: the indices to draw lie outside the index buffer");
        return;
    }
    // With the index buffer bound, the pointer is a byte offset into it, not an address.
    Draw(channels, m_IndexBuffer, reinterpret_cast<const void*>(uintptr_t(firstIndexByte)), indexCount, strip, triangleCount, vertexCount);
}

void VBOGLES20::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                  uint32_t triangleCount, uint32_t, uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_Buffers[m_Ring] == 0 || indices == nullptr)
        return;
    // Index buffer 0 makes OpenGL read the caller's array directly, while the vertices still come
    // from the buffer object. The array has to stay valid only for this call.
    Draw(channels, 0, indices, indexCount, strip, triangleCount, vertexCount);
}

void VBOGLES20::UnloadBuffers()
{
    // Only the OpenGL buffers go. The processor copies and their sizes stay, which is what lets
    // Recreate fill new buffers.
    for (GLuint& buffer : m_Buffers)
    {
        if (buffer != 0)
        {
            // Forgotten before the name is zeroed, since the cache is searched by that name.
            ForgetBufferGLES20(buffer);
            gGLES.glDeleteBuffers(1, &buffer);
        }
        buffer = 0;
    }
    if (m_IndexBuffer != 0)
    {
        ForgetBufferGLES20(m_IndexBuffer);
        gGLES.glDeleteBuffers(1, &m_IndexBuffer);
    }
    m_IndexBuffer = 0;
}

void VBOGLES20::Recreate()
{
    // No vertex data has been given yet, so there is nothing to restore.
    if (m_Vertices.empty())
        return;
    for (int slot = 0; slot < BufferCount(); ++slot)
    {
        // Works from the processor copies alone, so the caller's original data need not exist any
        // more. Slots that still have a name are refilled under it.
        if (m_Buffers[slot] == 0)
            gGLES.glGenBuffers(1, &m_Buffers[slot]);
        BindArrayBufferGLES20(m_Buffers[slot]);
        gGLES.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexBytes), m_Vertices.data(), m_Usage);
    }
    BindArrayBufferGLES20(0);
    if (m_IndexBytes > 0)
    {
        if (m_IndexBuffer == 0)
            gGLES.glGenBuffers(1, &m_IndexBuffer);
        BindElementBufferGLES20(m_IndexBuffer);
        gGLES.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_IndexBytes), m_Indices.data(), GL_STATIC_DRAW);
        BindElementBufferGLES20(0);
    }
}

// In stream mode each map moves to the next slot, wrapping to 0 after kRingSize - 1, so that
// writing does not touch the buffer the previous draw may still be using. Other modes stay on slot
// 0.
bool VBOGLES20::MapVertexStream(VertexBufferData& outData)
{
    // Only stream-mode buffers have a ring to move along.
    if (m_StreamMode == kVBOStreamDynamic)
        m_Ring = (m_Ring + 1) % kRingSize;
    if (m_Buffers[m_Ring] == 0 || m_Vertices.empty())
        return false;
    // Writes go to the processor copy, so that it always holds what the buffers hold.
    MapInterleaved(outData, m_Vertices.data(), m_Offsets, m_ChannelMask, m_VertexCount);
    return true;
}

void VBOGLES20::UnmapVertexStream()
{
    const StreamMapEnd end = EndStreamMap();
    // Ending a map of the source description leaves the buffers and bindings alone.
    if (end == kStreamMapSource)
        return;
    if (end == kStreamMapWrite && m_Buffers[m_Ring] != 0)
    {
        BindArrayBufferGLES20(m_Buffers[m_Ring]);
        // The whole copy is sent, not just what was written: this slot was last filled some maps
        // ago and lacks the changes that went to the other slots.
        gGLES.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_VertexBytes), m_Vertices.data());
    }
    BindArrayBufferGLES20(0);
}

bool VBOGLES20::GetVertexDataSource(VertexBufferData& outData)
{
    // Indices are cleared because this describes vertices only; GetIndexDataSource hands out the
    // index copy.
    MapSource(outData, m_Source);
    outData.indices = nullptr;
    outData.indexCount = 0;
    // A source without vertices or without positions is reported as absent.
    return m_Source.vertexCount > 0 && m_Source.channels[kVertexChannelPosition] != nullptr;
}

bool VBOGLES20::GetIndexDataSource(VertexBufferData& outData)
{
    // The element size is fixed at 2 bytes, as UpdateIndexData accepts no other for a filled list.
    return MapIndexSource(outData, m_Indices.data(), int(m_Indices.size()), 2);
}

// ---------------------------------------------------------------------------------------------

void DynamicVBOGLES20::Draw(const ChannelAssigns& channels, int primitiveCount)
{
    GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20();
    if (m_ChannelMask == 0 || device == nullptr)
        return;
    int vertexCount = 0, indexCount = 0;
    // Stops before any state is touched when there is nothing to draw.
    if (!DrawableCounts(vertexCount, indexCount))
        return;
    // Vertices and indices lie in processor memory here. With a buffer still bound, their
    // addresses would be taken as offsets into it.
    BindArrayBufferGLES20(0);
    BindElementBufferGLES20(0);
    device->SetVertexColorEnabled((m_ChannelMask & kVertexChannelMaskColor) != 0);
    VertexStreamGLES20 stream;
    // A non-null base makes ChannelPointer form addresses. They point into m_Vertices, which must
    // not be resized before the draw has read it.
    stream.base = m_Vertices.data();
    std::copy(m_Offsets, m_Offsets + kVertexChannelCount, stream.offsets);
    stream.channelMask = m_ChannelMask;
    stream.stride = m_Stride;
    device->PrepareDraw(false);
    SetupVertexAttribsGLES20(channels, stream);
    DrawChunk(gGLES, vertexCount, indexCount, primitiveCount);
}
