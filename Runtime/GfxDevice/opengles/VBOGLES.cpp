/*
 * Draws meshes through the fixed-function client arrays of OpenGL ES 1.1, sending array state only
 * when it differs from gCache. A draw binds its array buffer, or 0 for vertices in memory, points
 * and enables the arrays, calls the device's PrepareDraw and then issues the primitives. The
 * binding has to come first, since GL reads a pointer as an offset or an address according to it.
 * VBOGLES keeps a copy of its vertices in memory, from which it fills the GL buffer or, when
 * dynamic, draws directly.
 */
#include "Runtime/GfxDevice/opengles/VBOGLES.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/GfxDevice/glcommon/GLStateFilter.h"

namespace
{
// kComponentSlots is one past the highest component number, so arrays can be indexed by component
// directly.
enum
{
    kTexCoordUnits = 8,
    kComponentSlots = kVertexCompTexCoord7 + 1
};

// The size and type handed to the gl*Pointer calls for a vertex channel.
struct ChannelFormatGLES
{
    GLint size;
    GLenum type;
};
// Indexed by channel number, so the rows must follow the order of the vertex channels.
const ChannelFormatGLES kChannelFormatsGLES[kVertexChannelCount] = {{3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE},
                                                            {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT}};

// The arguments of one pointer call plus the array buffer bound at the time, because GL stores
// that binding with the pointer. Two meshes may both use offset 0 and stride 32 and differ only in
// the buffer.
struct ArrayPointer
{
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    const void* pointer = nullptr;
    bool known = false;
};

// What was last sent; shared by every draw of the device.
struct ClientArrayCache
{
    uint32_t enabled = 0; // bit per vertex component
    bool enabledKnown = false;
    int clientActiveUnit = -1;
    GLuint arrayBuffer = 0;
    bool arrayBufferKnown = false;
    ArrayPointer pointers[kComponentSlots];
};
// Any code that changes these arrays or the array buffer without going through this cache must
// reset it, or later draws skip calls they need.
ClientArrayCache gCache;

// Texture-coordinate arrays exist for the units the driver has, and the immediate vertex holds
// eight pairs.
int TexCoordUnits()
{
    return std::clamp(gGraphicsCaps.maxTexUnits, 0, int(kTexCoordUnits));
}

// Selects the unit for texture-coordinate arrays only; glActiveTexture, which texture bindings
// use, is a separate selector in GL.
void ClientActiveUnit(int unit)
{
    if (gCache.clientActiveUnit != unit)
    {
        gGLES.glClientActiveTexture(GL_TEXTURE0 + GLenum(unit));
        gCache.clientActiveUnit = unit;
    }
}

GLenum ArrayOfComponent(int component)
{
    switch (component)
    {
    case kVertexCompVertex: return GL_VERTEX_ARRAY;
    case kVertexCompColor: return GL_COLOR_ARRAY;
    case kVertexCompNormal: return GL_NORMAL_ARRAY;
    default: return GL_TEXTURE_COORD_ARRAY;
    }
}

// Sends the call without looking at the cache; SetArrays decides whether it is needed.
// Texture-coordinate arrays are switched per unit, so their unit is selected first.
void SetArray(int component, bool on)
{
    if (component >= kVertexCompTexCoord0)
        ClientActiveUnit(component - kVertexCompTexCoord0);
    if (on)
        gGLES.glEnableClientState(ArrayOfComponent(component));
    else
        gGLES.glDisableClientState(ArrayOfComponent(component));
}

// Enables the wanted arrays and disables the others, against the cache.
void SetArrays(uint32_t wanted)
{
    for (int component = kVertexCompVertex; component < kComponentSlots; ++component)
    {
        // The generic texture-coordinate component has no array of its own, and units the driver
        // lacks must not be selected.
        if (component == kVertexCompTexCoord || (component >= kVertexCompTexCoord0 && component - kVertexCompTexCoord0 >= TexCoordUnits()))
            continue;
        const uint32_t bit = 1u << component;
        const bool on = (wanted & bit) != 0;
        // While the enabled set is unknown, every array is sent, including those to be switched
        // off, so none left on from before is read by the draw.
        if (gCache.enabledKnown && ((gCache.enabled & bit) != 0) == on)
            continue;
        SetArray(component, on);
    }
    gCache.enabled = wanted;
    gCache.enabledKnown = true;
}

// Records what was sent as known only if the array buffer was known too; otherwise the next call
// is sent again, since the buffer GL stored with the pointer is uncertain.
void Point(int component, GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    ArrayPointer& cached = gCache.pointers[component];
    const GLuint buffer = gCache.arrayBuffer;
    if (cached.known && gCache.arrayBufferKnown && cached.buffer == buffer && cached.size == size && cached.type == type &&
        cached.stride == stride && cached.pointer == pointer)
        return;
    switch (component)
    {
    case kVertexCompVertex: gGLES.glVertexPointer(size, type, stride, pointer); break;
    case kVertexCompColor: gGLES.glColorPointer(size, type, stride, pointer); break;
    case kVertexCompNormal: gGLES.glNormalPointer(type, stride, pointer); break;
    default:
        ClientActiveUnit(component - kVertexCompTexCoord0);
        gGLES.glTexCoordPointer(size, type, stride, pointer);
        break;
    }
    cached = ArrayPointer{buffer, size, type, stride, pointer, gCache.arrayBufferKnown};
}

// Whether a channel's layout is one the component's array takes in OpenGL ES 1.1.
bool Fits(int component, int channel)
{
    const ChannelFormatGLES format = kChannelFormatsGLES[channel];
    switch (component)
    {
    case kVertexCompVertex: return format.type == GL_FLOAT;
    case kVertexCompNormal: return format.type == GL_FLOAT && format.size == 3;
    case kVertexCompColor: return format.size == 4;
    default: return format.type == GL_FLOAT;
    }
}

// Units whose texgen reads positions or normals take them as texture coordinates.
uint32_t FeedTexGen(const GLESVertexChannels& vertices)
{
    GfxDevice& device = GetGfxDevice();
    const bool feedPositions = vertices.Has(kVertexChannelPosition) && device.NeedsPositionForTexGen();
    const bool feedNormals = vertices.Has(kVertexChannelNormal) && device.NeedsNormalForTexGen();
    uint32_t fed = 0;
    for (int unit = 0; (feedPositions || feedNormals) && unit < TexCoordUnits(); ++unit)
    {
        // Positions win when a unit asks for both.
        int channel = -1;
        if (feedPositions && device.NeedsPositionForTexGenUnit(unit))
            channel = kVertexChannelPosition;
        else if (feedNormals && device.NeedsNormalForTexGenUnit(unit))
            channel = kVertexChannelNormal;
        if (channel < 0)
            continue;
        Point(kVertexCompTexCoord0 + unit, 3, GL_FLOAT, GLsizei(vertices.stride), vertices.pointers[channel]);
        fed |= 1u << (kVertexCompTexCoord0 + unit);
    }
    return fed;
}

}

// Marks everything unknown, so the next draw sends its arrays in full. Needed when GL's own state
// has started afresh, as in a new context.
void ResetGLESClientArrayCache()
{
    gCache = ClientArrayCache();
}

void BindGLESArrayBuffer(GLuint buffer)
{
    if (gCache.arrayBufferKnown && gCache.arrayBuffer == buffer)
        return;
    gGLES.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gCache.arrayBuffer = buffer;
    gCache.arrayBufferKnown = true;
}

void ForgetGLESBuffer(GLuint buffer)
{
    if (buffer == 0)
        return;
    // Deleting a bound buffer binds 0.
    if (gCache.arrayBuffer == buffer)
        gCache.arrayBuffer = 0;
    // GL may give a deleted name to a later buffer. A record left known would then look equal to
    // the new mesh's pointer and the call would be skipped.
    for (ArrayPointer& pointer : gCache.pointers)
        if (pointer.buffer == buffer)
            pointer.known = false;
}

// The buffer that vertices.pointers refer to, or 0 for memory, must already be bound. Components
// whose channel is missing or does not fit are left out of the enabled set, so SetArrays turns
// their arrays off.
void ApplyGLESClientArrays(const ChannelAssigns& channels, const GLESVertexChannels& vertices)
{
    const GLsizei stride = GLsizei(vertices.stride);
    const uint32_t targets = channels.GetTargetMask();
    uint32_t wanted = 0;
    for (int component = kVertexCompVertex; component < kComponentSlots; ++component)
    {
        if (component == kVertexCompTexCoord || !(targets & (1u << component)))
            continue;
        if (component >= kVertexCompTexCoord0 && component - kVertexCompTexCoord0 >= TexCoordUnits())
            continue;
        const int channel = channels.GetSourceForTarget(component);
        if (channel < 0 || channel >= kVertexChannelCount || !vertices.Has(channel) || !Fits(component, channel))
            continue;
        const ChannelFormatGLES format = kChannelFormatsGLES[channel];
        Point(component, format.size, format.type, stride, vertices.pointers[channel]);
        wanted |= 1u << component;
    }
    // Runs after the loop on purpose: a unit with texgen may just have been pointed at the mesh's
    // texture coordinates, and the last pointer set is the one GL uses.
    wanted |= FeedTexGen(vertices);
    SetArrays(wanted);
}

// The pointers are memory addresses, so array buffer 0 must be bound, and the vertices have to
// stay in place until the draw is done.
void ApplyGLESImmediateArrays(const ImmediateVertexGLES* vertices)
{
    const GLsizei stride = sizeof(ImmediateVertexGLES);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(vertices);
    GLESVertexChannels channels;
    channels.channelMask = kVertexChannelMaskPosition | kVertexChannelMaskNormal | kVertexChannelMaskColor;
    channels.pointers[kVertexChannelPosition] = base + offsetof(ImmediateVertexGLES, position);
    channels.pointers[kVertexChannelNormal] = base + offsetof(ImmediateVertexGLES, normal);
    channels.pointers[kVertexChannelColor] = base + offsetof(ImmediateVertexGLES, color);
    channels.stride = stride;
    Point(kVertexCompVertex, 3, GL_FLOAT, stride, channels.pointers[kVertexChannelPosition]);
    Point(kVertexCompNormal, 3, GL_FLOAT, stride, channels.pointers[kVertexChannelNormal]);
    Point(kVertexCompColor, 4, GL_UNSIGNED_BYTE, stride, channels.pointers[kVertexChannelColor]);
    uint32_t wanted = (1u << kVertexCompVertex) | (1u << kVertexCompNormal) | (1u << kVertexCompColor);
    // Done before the loop here, which then skips the fed units and leaves their positions or
    // normals in place.
    const uint32_t fed = FeedTexGen(channels);
    // Only as many pairs as a vertex holds: units above them get no array.
    const int units = std::min(TexCoordUnits(), int(ImmediateVertexGLES::kTexCoordPairs));
    for (int unit = 0; unit < units; ++unit)
    {
        const int component = kVertexCompTexCoord0 + unit;
        if (fed & (1u << component))
            continue;
        // Each pair is two floats, so unit 3 starts 24 bytes into texCoords.
        Point(component, 2, GL_FLOAT, stride, base + offsetof(ImmediateVertexGLES, texCoords) + size_t(unit) * sizeof(float) * 2);
        wanted |= 1u << component;
    }
    SetArrays(wanted | fed);
}

// With a non-zero arrayBuffer the channel pointers are offsets into it, with 0 they are addresses.
// The indices are passed as a pointer into memory in both cases.
void DrawGLESIndexed(GLuint arrayBuffer, bool strip, const GLESVertexChannels& vertices, const ChannelAssigns& channels, const uint16_t* indices,
                     uint32_t indexCount, uint32_t primitiveCount, uint32_t vertexCount)
{
    BindGLESArrayBuffer(arrayBuffer);
    ApplyGLESClientArrays(channels, vertices);
    GfxDevice& device = GetGfxDevice();
    device.PrepareDraw(false);
    GLState::DrawIndexedAndCount(gGLES, strip, indexCount, indices, primitiveCount, vertexCount);
}

// ---------------------------------------------------------------------------------------------

VBOGLES::~VBOGLES()
{
    UnloadBuffers();
}

// For a dynamic buffer the result points into m_Vertices, so it must be used before the copy is
// resized.
GLESVertexChannels VBOGLES::Channels() const
{
    // A GL buffer is drawn through offsets into it, a dynamic buffer from the copy.
    GLESVertexChannels channels;
    channels.channelMask = m_ChannelMask;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!(m_ChannelMask & (1u << channel)))
            continue;
        channels.pointers[channel] =
            m_Buffer != 0 ? reinterpret_cast<const uint8_t*>(uintptr_t(m_Offsets[channel])) : m_Vertices.data() + m_Offsets[channel];
    }
    channels.stride = m_Stride;
    return channels;
}

// Does nothing for a dynamic buffer, which therefore has no GL name. glBufferData replaces the
// whole storage, so an existing name serves even when the size has changed.
void VBOGLES::Upload()
{
    if (IsDynamic() || m_Vertices.empty())
        return;
    if (m_Buffer == 0)
        gGLES.glGenBuffers(1, &m_Buffer);
    BindGLESArrayBuffer(m_Buffer);
    gGLES.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_Vertices.size()), m_Vertices.data(), GL_STATIC_DRAW);
}

// The copy is resized only when the byte count changes and is otherwise overwritten in place.
// Empty data clears the mask and vertex count, and Draw then returns early on the empty copy.
void VBOGLES::UpdateVertexData(const VertexBufferData& data)
{
    const size_t bytes = VBO::CalculateVertexDataSize(data);
    if (bytes != m_Vertices.size())
        m_Vertices.assign(bytes, 0);
    // Kept for GetVertexDataSource, which hands out this description of the caller's channels and
    // not the interleaved copy.
    m_Source = data;
    m_ChannelMask = bytes != 0 ? data.GetChannelMask() : 0;
    m_VertexCount = bytes != 0 ? data.vertexCount : 0;
    m_Stride = VBO::CopyInterleavedVertexData(data, m_Vertices.data());
    VBO::CalculateChannelOffsets(m_ChannelMask, 0, m_Offsets);
    // A buffer that became dynamic is drawn from its copy.
    if (IsDynamic() && m_Buffer != 0)
        UnloadBuffers();
    Upload();
}

void VBOGLES::UpdateIndexData(const VertexBufferData& data)
{
    // Refused data leaves the earlier indices and their maximum as they were.
    if (data.indices != nullptr && data.indexCount > 0 && data.indexElementSize != 2)
    {
        ErrorString("OpenGL ES: only 16-bit indices can be drawn");
        return;
    }
    const size_t count = VBO::CalculateIndexDataSize(data) / 2;
    m_Indices.assign(data.indices, data.indices + count);
    // Found once here so that DrawVBO can check the range without scanning the indices at each
    // draw.
    m_MaxIndex = GLState::MaxIndex(m_Indices.data(), m_Indices.size());
}

void VBOGLES::Draw(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t triangleCount,
                   uint32_t vertexCount)
{
    // A static mesh whose GL buffer was unloaded draws nothing until Upload makes one again; for a
    // dynamic mesh buffer 0 is the normal state.
    if (m_Vertices.empty() || (m_Buffer == 0 && !IsDynamic()))
        return;
    DrawGLESIndexed(m_Buffer, strip, Channels(), channels, indices, indexCount, triangleCount, vertexCount);
}

void VBOGLES::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                      uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_Indices.empty())
        return;
    // The offset is in bytes and indices take two: offset 12 with 6 indices reads entries 6 to 11,
    // so at least 12 must exist. The sum is formed in 64 bits so that it cannot wrap. The maximum
    // covers the whole index buffer, so one index too large refuses every range of it.
    if (firstIndexByte % 2 != 0 || uint64_t(firstIndexByte) / 2 + indexCount > m_Indices.size() || int(m_MaxIndex) >= m_VertexCount)
    {
        ErrorString("OpenGL ES: the indices to draw lie outside the mesh");
        return;
    }
    Draw(channels, m_Indices.data() + firstIndexByte / 2, indexCount, strip, triangleCount, vertexCount);
}

// The caller's indices go to the draw as they are, so each must be below the mesh's vertex count.
void VBOGLES::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip, uint32_t triangleCount,
                                uint32_t, uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (indices == nullptr)
        return;
    Draw(channels, indices, indexCount, strip, triangleCount, vertexCount);
}

void VBOGLES::UnloadBuffers()
{
    if (m_Buffer == 0)
        return;
    // The cache is told while m_Buffer still holds the name. Setting it to 0 afterwards makes the
    // next Upload generate a new one; the copy in memory stays.
    ForgetGLESBuffer(m_Buffer);
    gGLES.glDeleteBuffers(1, &m_Buffer);
    m_Buffer = 0;
}

void VBOGLES::Recreate()
{
    // The copy outlives the buffer it was sent to.
    Upload();
}

bool VBOGLES::MapVertexStream(VertexBufferData& outData)
{
    if (m_Vertices.empty())
        return false;
    // Writes go to the copy, so that it always holds what the buffer holds.
    MapInterleaved(outData, m_Vertices.data(), m_Offsets, m_ChannelMask, m_VertexCount);
    return true;
}

void VBOGLES::UnmapVertexStream()
{
    // Only a map for writing sends the copy again, and all of it. A dynamic buffer has nothing to
    // send, as its next draw reads the copy.
    if (EndStreamMap() == kStreamMapWrite && m_Buffer != 0)
    {
        BindGLESArrayBuffer(m_Buffer);
        gGLES.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_Vertices.size()), m_Vertices.data(), GL_STATIC_DRAW);
    }
}

bool VBOGLES::GetVertexDataSource(VertexBufferData& outData)
{
    MapSource(outData, m_Source);
    outData.indices = nullptr;
    outData.indexCount = 0;
    // outData is filled in either case; false tells the caller that it holds no vertices or no
    // positions.
    return m_Source.vertexCount > 0 && m_Source.channels[kVertexChannelPosition] != nullptr;
}

bool VBOGLES::GetIndexDataSource(VertexBufferData& outData)
{
    return MapIndexSource(outData, m_Indices.data(), int(m_Indices.size()), 2);
}

// ---------------------------------------------------------------------------------------------

void DynamicVBOGLES::Draw(const ChannelAssigns& channels, int primitiveCount)
{
    // The device is checked before anything else because the array setup and PrepareDraw both go
    // through it.
    if (m_ChannelMask == 0 || !IsGfxDevicePresent())
        return;
    int vertexCount = 0, indexCount = 0;
    if (!DrawableCounts(vertexCount, indexCount))
        return;
    // The vertices lie in memory. With a mesh's buffer still bound, GL would take the addresses
    // below for offsets into that buffer.
    BindGLESArrayBuffer(0);
    GLESVertexChannels vertices;
    vertices.channelMask = m_ChannelMask;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        vertices.pointers[channel] = (m_ChannelMask & (1u << channel)) ? m_Vertices.data() + m_Offsets[channel] : nullptr;
    vertices.stride = m_Stride;
    ApplyGLESClientArrays(channels, vertices);
    GetGfxDevice().PrepareDraw(false);
    DrawChunk(gGLES, vertexCount, indexCount, primitiveCount);
}
