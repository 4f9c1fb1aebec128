/*
 * Draws geometry through GL vertex arrays from three kinds of storage: buffer objects, plain
 * memory and a transient buffer refilled through Lock and Unlock. A draw first binds or unbinds
 * buffers, then BindComponents sets the array pointers and notes them in gPendingMask,
 * ApplyGLClientArrays switches arrays on or off, and PrepareDraw runs before the GL draw call. The
 * order matters because GL reads a pointer as an address or as a buffer offset according to the
 * buffer bound when it is set. The array and buffer caches are shared by the whole file and hold
 * only while other code does not change those bindings unannounced.
 */
#include "Runtime/GfxDevice/opengl/VBOGL.h"

#include <algorithm>
#include <cstring>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
struct ChannelFormat
{
    GLint size;
    GLenum type;
};
// Indexed by channel number, so the order must follow the engine's channels. The size of the
// normal entry goes unused by glNormalPointer, which takes none, but is used when that channel
// feeds a texcoord or attribute.
const ChannelFormat kChannelFormats[kVertexChannelCount] = {{3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE},
                                                            {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT}};

// Invalid means GL's real state is unknown. It equals neither on nor off, so the next apply makes
// an explicit call either way.
enum ArrayState : int8_t
{
    kArrayInvalid = -1,
    kArrayOff = 0,
    kArrayOn = 1
};
ArrayState gArrays[kVertexCompCount];
// One bit per component whose pointer has been set for the coming draw.
uint32_t gPendingMask = 0;
GLuint gBoundArrayBuffer = 0;
GLuint gBoundElementBuffer = 0;
// gArrays starts zeroed, which would read as off. While this is false, the first apply marks every
// entry unknown instead.
bool gArrayCacheValid = false;

void SetClientArray(int component, bool on)
{
    if (component == kVertexCompVertex || component == kVertexCompColor || component == kVertexCompNormal)
    {
        const GLenum array = component == kVertexCompVertex ? GL_VERTEX_ARRAY : component == kVertexCompColor ? GL_COLOR_ARRAY : GL_NORMAL_ARRAY;
        if (on)
            gGL.glEnableClientState(array);
        else
            gGL.glDisableClientState(array);
    }
    else if (component >= kVertexCompTexCoord0 && component <= kVertexCompTexCoord7)
    {
        const int unit = component - kVertexCompTexCoord0;
        // Units beyond the driver's limit are passed over. The caller still records the new state,
        // so the call is not repeated at each draw.
        if (unit >= gGraphicsCaps.maxTexCoords)
            return;
        // The texcoord array switch belongs to the client-active unit, so the unit has to be
        // selected first.
        if (gGraphicsCaps.maxTexCoords > 1 && gGL.glClientActiveTextureARB != nullptr)
            gGL.glClientActiveTextureARB(GL_TEXTURE0 + unit);
        if (on)
            gGL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            gGL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    else if (component >= kVertexCompAttrib0 && component <= kVertexCompAttrib15)
    {
        const int index = component - kVertexCompAttrib0;
        if (index >= gGraphicsCaps.maxVertexProgramAttributes || gGL.glEnableVertexAttribArrayARB == nullptr)
            return;
        if (on)
            gGL.glEnableVertexAttribArrayARB(index);
        else
            gGL.glDisableVertexAttribArrayARB(index);
    }
}

int PrimitiveCountForStats(int count)
{
    return count;
}

// Splits a long draw into pieces of at most kGLMaxIndicesPerDraw. The indices may be a memory
// address or a byte offset into the bound element buffer; both advance by 2 bytes per index. For
// the split to keep triangles whole the limit must be a multiple of three, and for strips to keep
// their winding it must be even.
void DrawIndexedPieces(bool strip, const void* indices, uint32_t indexCount)
{
    const GLenum mode = strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    const uint8_t* base = static_cast<const uint8_t*>(indices);
    uint32_t first = 0;
    while (first < indexCount)
    {
        // With a limit of 6, a strip of 10 indices draws 0 to 5, then 4 to 9: the second piece
        // starts at 6 - 2 = 4.
        const uint32_t count = std::min<uint32_t>(indexCount - first, kGLMaxIndicesPerDraw);
        gGL.glDrawElements(mode, GLsizei(count), GL_UNSIGNED_SHORT, base + size_t(first) * 2);
        // Stops before advancing. In that example a strip would otherwise step on to 8, draw 2
        // indices and then advance by 0 for ever.
        if (first + count >= indexCount)
            break;
        // A strip's next piece starts with the last two indices of this one.
        first += strip ? count - 2 : count;
    }
}

void CountDraw(uint32_t primitives, uint32_t vertices)
{
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().AddDrawCall(PrimitiveCountForStats(int(primitives)), int(vertices));
}

// Binds each mapped component from per-channel pointers (null channels are skipped).
void BindComponents(const ChannelAssigns& channels, const void* const pointers[kVertexChannelCount], const int strides[kVertexChannelCount])
{
    // Starts from an empty set, so arrays used by the last draw but not by this one are switched
    // off in the apply step.
    ClearPendingGLClientArrays();
    const uint32_t mask = channels.GetTargetMask();
    for (int component = 1; component < kVertexCompCount; ++component)
    {
        if (!(mask & (1u << component)))
            continue;
        const int channel = channels.GetSourceForTarget(component);
        if (channel < 0 || channel >= kVertexChannelCount)
            continue;
        // The unspecified texcoord passes even with a null pointer, so that BindGLVertexComponent
        // can log its warning.
        if (component != kVertexCompTexCoord && pointers[channel] == nullptr)
            continue;
        BindGLVertexComponent(component, channel, pointers[channel], strides[channel]);
    }
    ApplyGLClientArrays();
}
}

// Use this when GL's array state may have changed outside this file: the next apply then sets each
// array explicitly.
void ResetGLClientArrayCache()
{
    for (ArrayState& state : gArrays)
        state = kArrayInvalid;
    gArrayCacheValid = true;
}

// Calls GL whatever the cache says, so it also brings the cache back into line. Without buffer
// support there is nothing to unbind.
void UnbindGLBufferObjects()
{
    if (gGL.glBindBufferARB == nullptr)
        return;
    gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    gBoundArrayBuffer = 0;
    gBoundElementBuffer = 0;
}

void BindGLArrayBuffer(GLuint buffer)
{
    if (buffer != gBoundArrayBuffer)
    {
        gGL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
        gBoundArrayBuffer = buffer;
    }
}

void BindGLElementBuffer(GLuint buffer)
{
    if (buffer != gBoundElementBuffer)
    {
        gGL.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
        gBoundElementBuffer = buffer;
    }
}

// GL drops a deleted buffer's binding to 0 in the current context and may hand its name out again.
// A stale cached name would then suppress a bind that is needed.
void ForgetGLBuffer(GLuint buffer)
{
    if (gBoundArrayBuffer == buffer)
        gBoundArrayBuffer = 0;
    if (gBoundElementBuffer == buffer)
        gBoundElementBuffer = 0;
}

void ClearPendingGLClientArrays()
{
    gPendingMask = 0;
}

// The pointer is an address or, with an array buffer bound, an offset into it. The early returns
// leave the pending bit unset, so a component that was not bound is never enabled.
void BindGLVertexComponent(int component, int channel, const void* pointer, int stride)
{
    if (channel < 0 || channel >= kVertexChannelCount)
        return;
    const ChannelFormat format = kChannelFormats[channel];
    if (component == kVertexCompVertex)
        gGL.glVertexPointer(format.size, format.type, stride, pointer);
    else if (component == kVertexCompColor)
        gGL.glColorPointer(format.size, format.type, stride, pointer);
    else if (component == kVertexCompNormal)
        gGL.glNormalPointer(format.type, stride, pointer);
    else if (component == kVertexCompTexCoord)
    {
        PrintLog("Warning: unspecified texcoord bound\n");
        return;
    }
    else if (component >= kVertexCompTexCoord0 && component <= kVertexCompTexCoord7)
    {
        const int unit = component - kVertexCompTexCoord0;
        if (unit >= gGraphicsCaps.maxTexCoords)
            return;
        if (gGraphicsCaps.maxTexCoords > 1 && gGL.glClientActiveTextureARB != nullptr)
            gGL.glClientActiveTextureARB(GL_TEXTURE0 + unit);
        gGL.glTexCoordPointer(format.size, format.type, stride, pointer);
    }
    else if (component >= kVertexCompAttrib0 && component <= kVertexCompAttrib15)
    {
        if (!gGraphicsCaps.hasVertexPrograms || gGL.glVertexAttribPointerARB == nullptr)
            return;
        // GL_TRUE normalises integer data: a colour byte of 255 reaches the program as 1.0. Float
        // channels are unaffected.
        gGL.glVertexAttribPointerARB(component - kVertexCompAttrib0, format.size, format.type, GL_TRUE, stride, pointer);
    }
    else
        return;
    gPendingMask |= 1u << component;
}

// Brings GL's enabled arrays in line with gPendingMask, calling GL only where the cached state
// differs. An unknown state counts as different in both loops.
void ApplyGLClientArrays()
{
    if (!gArrayCacheValid)
        ResetGLClientArrayCache();
    for (int component = 1; component < kVertexCompCount; ++component)
    {
        // The unspecified texcoord has no GL array. The second loop needs no such test, because
        // its pending bit is never set.
        if (component == kVertexCompTexCoord)
            continue;
        if (gArrays[component] != kArrayOff && !(gPendingMask & (1u << component)))
        {
            SetClientArray(component, false);
            gArrays[component] = kArrayOff;
        }
    }
    for (int component = 1; component < kVertexCompCount; ++component)
    {
        if ((gPendingMask & (1u << component)) && gArrays[component] != kArrayOn)
        {
            SetClientArray(component, true);
            gArrays[component] = kArrayOn;
        }
    }
}

// ---------------------------------------------------------------------------------------------

VBOBufferObjectGL::~VBOBufferObjectGL()
{
    // The cache forgets the name before GL deletes it, so a later buffer given the same name is
    // bound properly.
    if (m_ArrayBuffer != 0)
    {
        ForgetGLBuffer(m_ArrayBuffer);
        gGL.glDeleteBuffersARB(1, &m_ArrayBuffer);
    }
    if (m_ElementBuffer != 0)
    {
        ForgetGLBuffer(m_ElementBuffer);
        gGL.glDeleteBuffersARB(1, &m_ElementBuffer);
    }
}

void VBOBufferObjectGL::UpdateVertexData(const VertexBufferData& data)
{
    // Decided before the buffer is generated: a non-zero name here means a repeated upload, which
    // is taken as a sign of changing data.
    const GLenum usage = (m_StreamMode == kVBOStreamDynamic || m_ArrayBuffer != 0) ? GL_DYNAMIC_DRAW_ARB : GL_STATIC_DRAW_ARB;
    if (m_ArrayBuffer == 0)
        gGL.glGenBuffersARB(1, &m_ArrayBuffer);
    BindGLArrayBuffer(m_ArrayBuffer);
    // The vertices start 32 bytes in.
    const size_t size = VBO::CalculateVertexDataSize(data) + 32;
    // Passing null replaces the storage, so mapping need not wait for draws still reading the old
    // contents.
    gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(size), nullptr, usage);
    m_VertexBytes = size;
    void* mapped = gGL.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    if (mapped == nullptr)
        return;
    m_Stride = VBO::CopyInterleavedVertexData(data, static_cast<uint8_t*>(mapped) + 32);
    m_ChannelMask = data.GetChannelMask();
    // The base of 32 must match both the copy destination and the extra size above. It also means
    // that no present channel has offset 0, which BindComponents would take for a missing one.
    VBO::CalculateChannelOffsets(m_ChannelMask, 32, m_ChannelOffsets);
    gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    m_VertexCount = data.vertexCount;
}

// A size of 0 leaves the existing indices in place. The first upload is hinted static and later
// ones dynamic, whatever the stream mode.
void VBOBufferObjectGL::UpdateIndexData(const VertexBufferData& data)
{
    const size_t size = VBO::CalculateIndexDataSize(data);
    if (size == 0)
        return;
    GLenum usage = GL_DYNAMIC_DRAW_ARB;
    if (m_ElementBuffer == 0)
    {
        gGL.glGenBuffersARB(1, &m_ElementBuffer);
        usage = GL_STATIC_DRAW_ARB;
    }
    BindGLElementBuffer(m_ElementBuffer);
    gGL.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(size), nullptr, usage);
    m_IndexBytes = size;
    // Without source indices only the storage is allocated, and the remembered source stays as it
    // was.
    if (data.indices == nullptr)
        return;
    if (void* mapped = gGL.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB))
    {
        std::memcpy(mapped, data.indices, size);
        gGL.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);
    }
    // Keeps the caller's pointer, not a copy; GetIndexDataSource hands it out again, so the array
    // must outlive that use.
    m_SourceIndices = data.indices;
    m_SourceIndexCount = data.indexCount;
}

// The caller must already have bound the element buffer that matches indices: the object's own for
// a byte offset, or 0 for memory. The array buffer is bound here, before any pointer is set.
void VBOBufferObjectGL::Draw(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool strip, uint32_t triangleCount,
                             uint32_t vertexCount)
{
    BindGLArrayBuffer(m_ArrayBuffer);
    const void* pointers[kVertexChannelCount];
    int strides[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        // Offsets into the bound buffer stand in for pointers.
        pointers[channel] = (m_ChannelMask & (1u << channel)) ? reinterpret_cast<const void*>(m_ChannelOffsets[channel]) : nullptr;
        strides[channel] = m_Stride;
    }
    BindComponents(channels, pointers, strides);
    GetGfxDevice().PrepareDraw(false);
    DrawIndexedPieces(strip, indices, indexCount);
    CountDraw(triangleCount, vertexCount);
}

void VBOBufferObjectGL::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                                uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_ElementBuffer == 0 || m_ArrayBuffer == 0)
        return;
    BindGLElementBuffer(m_ElementBuffer);
    // With the element buffer bound, GL reads this pointer value as a byte offset.
    Draw(channels, reinterpret_cast<const void*>(uintptr_t(firstIndexByte)), indexCount, strip, triangleCount, vertexCount);
}

void VBOBufferObjectGL::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                          uint32_t triangleCount, uint32_t, uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_ArrayBuffer == 0)
        return;
    // The indices are in the caller's memory. With an element buffer still bound, GL would treat
    // their address as an offset.
    BindGLElementBuffer(0);
    Draw(channels, indices, indexCount, strip, triangleCount, vertexCount);
}

// Needs an earlier UpdateVertexData, which set the size and layout. The old contents are dropped,
// so the caller has to write every vertex it will draw, and must unmap before drawing.
bool VBOBufferObjectGL::MapVertexStream(VertexBufferData& outData)
{
    if (m_ArrayBuffer == 0)
        return false;
    BindGLArrayBuffer(m_ArrayBuffer);
    gGL.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(m_VertexBytes), nullptr, GL_DYNAMIC_DRAW_ARB);
    auto* mapped = static_cast<uint8_t*>(gGL.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
        return false;
    MapInterleaved(outData, mapped, m_ChannelOffsets, m_ChannelMask, m_VertexCount);
    return true;
}

void VBOBufferObjectGL::UnmapVertexStream()
{
    // Only a write mapping has a GL map to close. The buffer is bound again because another may
    // have been bound in the meantime.
    if (EndStreamMap() == kStreamMapWrite)
    {
        BindGLArrayBuffer(m_ArrayBuffer);
        gGL.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    }
}

bool VBOBufferObjectGL::GetVertexDataSource(VertexBufferData& outData)
{
    // The vertices live only in the buffer object: nothing readable.
    MapSource(outData, VertexBufferData());
    return false;
}

bool VBOBufferObjectGL::GetIndexDataSource(VertexBufferData& outData)
{
    return MapIndexSource(outData, m_SourceIndices, m_SourceIndexCount, 2);
}

// ---------------------------------------------------------------------------------------------

void VBOVertexArrayGL::UpdateVertexData(const VertexBufferData& data)
{
    m_VertexCount = data.vertexCount;
    // With its own interleaved copy the object no longer depends on the source, and all channels
    // share one stride. Otherwise it keeps the caller's pointers, which must stay valid for as
    // long as it draws.
    if (m_KeepOwnCopy)
    {
        const size_t size = VBO::CalculateVertexDataSize(data);
        if (m_OwnCopy.size() != size)
            m_OwnCopy.assign(size, 0);
        const int stride = VBO::CopyInterleavedVertexData(data, m_OwnCopy.data());
        size_t offsets[kVertexChannelCount];
        VBO::CalculateChannelOffsets(data.GetChannelMask(), 0, offsets);
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            m_Channels[channel] = data.channels[channel] ? m_OwnCopy.data() + offsets[channel] : nullptr;
            m_Strides[channel] = stride;
        }
        return;
    }
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_Channels[channel] = data.channels[channel];
        // Each channel is a separate, tightly packed array here, so its stride is just its element
        // size.
        m_Strides[channel] = VBO::GetChannelByteSize(channel);
    }
}

// The indices are never copied, even when the vertices are, so the caller's array must remain
// alive.
void VBOVertexArrayGL::UpdateIndexData(const VertexBufferData& data)
{
    m_Indices = data.indices;
    m_IndexCount = data.indexCount;
}

void VBOVertexArrayGL::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                               uint32_t firstVertex, uint32_t vertexCount, uint32_t missing, uint32_t uploaded)
{
    if (m_Indices == nullptr)
        return;
    // The offset is in bytes and the pointer counts 16-bit indices: byte 12 is index 6.
    DrawCustomIndexed(channels, m_Indices + firstIndexByte / 2, indexCount, strip, triangleCount, firstVertex, firstVertex + vertexCount,
                      vertexCount, missing, uploaded);
}

void VBOVertexArrayGL::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                         uint32_t triangleCount, uint32_t, uint32_t, uint32_t vertexCount, uint32_t, uint32_t)
{
    // All data is in plain memory, and a bound buffer would make GL take these addresses for
    // offsets.
    UnbindGLBufferObjects();
    BindComponents(channels, m_Channels, m_Strides);
    GetGfxDevice().PrepareDraw(false);
    gGL.glDrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
    CountDraw(triangleCount, vertexCount);
}

// Hands out the live arrays, so writes show up in the next draw. Without an own copy these are the
// very arrays given to UpdateVertexData, with their const cast away.
bool VBOVertexArrayGL::MapVertexStream(VertexBufferData& outData)
{
    outData = VertexBufferData();
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        outData.channels[channel] = const_cast<void*>(m_Channels[channel]);
    outData.vertexCount = m_VertexCount;
    m_IsStreamMapped = true;
    return true;
}

bool VBOVertexArrayGL::GetVertexDataSource(VertexBufferData& outData)
{
    outData = VertexBufferData();
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        outData.channels[channel] = const_cast<void*>(m_Channels[channel]);
    outData.vertexCount = m_VertexCount;
    return true;
}

bool VBOVertexArrayGL::GetIndexDataSource(VertexBufferData& outData)
{
    return MapIndexSource(outData, m_Indices, m_IndexCount, 2);
}

// ---------------------------------------------------------------------------------------------

bool DynamicVBOGL::Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices, uint16_t** outIndices)
{
    BeginLock(channelMask & kVertexChannelMaskAll, primitive);
    // A count of 0 or less still reserves 8 vertices: with a 24-byte stride, 192 bytes.
    const size_t vertexBytes = size_t(maxVertices > 0 ? maxVertices : 8) * size_t(m_Stride);
    // The storage only grows and is reused between locks, so it can hold vertices from earlier
    // draws that the caller must overwrite.
    if (m_Vertices.size() < vertexBytes)
        m_Vertices.assign(vertexBytes, 0);
    if (UsesIndices(primitive) && maxIndices > 0 && m_Indices.size() < size_t(maxIndices))
        m_Indices.assign(size_t(maxIndices), 0);
    *outVertices = m_Vertices.data();
    // For primitives without indices the caller's index pointer is left untouched.
    if (outIndices != nullptr && UsesIndices(primitive))
        *outIndices = m_Indices.data();
    return true;
}

void DynamicVBOGL::Unlock(int vertexCount, int indexCount)
{
    if (!EndLock(vertexCount, indexCount))
    {
        // An empty mask marks the buffer as having nothing to draw, and Draw returns at once.
        m_ChannelMask = 0;
        return;
    }
    size_t offsets[kVertexChannelCount];
    VBO::CalculateChannelOffsets(m_ChannelMask, 0, offsets);
    // These point into m_Vertices, which a later Lock may reallocate, so each Lock needs its
    // Unlock before the next Draw.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        m_ChannelPointers[channel] = (m_ChannelMask & (1u << channel)) ? m_Vertices.data() + offsets[channel] : nullptr;
}

// Draws what the last successful Unlock left. The contents are not consumed, so it can be called
// again with other channel assignments.
void DynamicVBOGL::Draw(const ChannelAssigns& channels, int primitiveCount)
{
    if (m_ChannelMask == 0)
        return;
    UnbindGLBufferObjects();
    const void* pointers[kVertexChannelCount];
    int strides[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        pointers[channel] = m_ChannelPointers[channel];
        strides[channel] = m_Stride;
    }
    BindComponents(channels, pointers, strides);
    GetGfxDevice().PrepareDraw(false);
    switch (m_Primitive)
    {
    case kTransientTriangleStrip: gGL.glDrawArrays(GL_TRIANGLE_STRIP, 0, m_VertexCount); break;
    case kTransientQuads: gGL.glDrawArrays(GL_QUADS, 0, m_VertexCount); break;
    case kTransientIndexedStrip: gGL.glDrawElements(GL_TRIANGLE_STRIP, m_IndexCount, GL_UNSIGNED_SHORT, m_Indices.data()); break;
    // Remaining primitive kinds are drawn as indexed triangle lists.
    default: gGL.glDrawElements(GL_TRIANGLES, m_IndexCount, GL_UNSIGNED_SHORT, m_Indices.data()); break;
    }
    // A negative count becomes 0 before the unsigned conversion, which would otherwise turn it
    // into a huge number.
    CountDraw(uint32_t(std::max(primitiveCount, 0)), uint32_t(m_VertexCount));
}
