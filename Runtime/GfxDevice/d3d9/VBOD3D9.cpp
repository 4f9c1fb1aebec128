/*
 * Uploads mesh vertices and indices into Direct3D 9 buffers and draws them, and streams
 * short-lived geometry through ring-like dynamic buffers. A mesh goes through UpdateVertexData and
 * UpdateIndexData first; those calls record the counts, stride and declaration that the draw
 * methods check and bind. Draws with caller-supplied indices append them to one index buffer
 * shared by all meshes through the device. The transient buffer works in the strict order Lock,
 * Unlock, Draw: Lock reserves a chunk, Unlock fixes how much of it was used, and Draw reads the
 * position and counts these two left behind.
 */
#include "Runtime/GfxDevice/d3d9/VBOD3D9.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Runtime/GfxDevice/d3d9/D3D9Context.h"
#include "Runtime/GfxDevice/d3d9/GfxDeviceD3D9.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Feeds the frame statistics only while they are enabled, so the draw paths can call it
// unconditionally after each submitted draw.
void CountDraw(int primitives, int vertices)
{
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().AddDrawCall(primitives, vertices);
}

// Creates (or re-creates at another size) a buffer; false after logging.
template <class Buffer, class Create>
bool EnsureBuffer(Buffer*& buffer, int& size, int64_t wanted, const char* createMessage, const char* resizeMessage, Create&& create)
{
    // The size arrives as 64 bits so that this check sees the true product of count and element
    // size before it is narrowed to int. Zero is refused too, so callers with nothing to upload
    // must return earlier, as UpdateIndexData does.
    if (wanted <= 0 || wanted > INT_MAX)
    {
        ErrorString(Format("d3d: buffer size %lld is out of range", (long long)wanted));
        return false;
    }
    // Only an exact size match reuses the buffer; a smaller request also re-creates it. The size
    // therefore always describes the whole buffer, which the callers lock in full.
    if (buffer != nullptr && size == int(wanted))
        return true;
    const bool resizing = buffer != nullptr;
    if (buffer != nullptr)
    {
        // The old buffer goes before the new one is requested, so both never occupy memory
        // together. The price is that a failed creation leaves the owner with no buffer, a state
        // the draw methods test for.
        buffer->Release();
        buffer = nullptr;
    }
    HRESULT hr = create(UINT(wanted), &buffer);
    if (FAILED(hr) || buffer == nullptr)
    {
        buffer = nullptr;
        size = 0;
        if (resizing)
            PrintLog(resizeMessage, (void*)nullptr, int(wanted), GetD3DErrorString(hr));
        else
            PrintLog(createMessage, int(wanted), GetD3DErrorString(hr));
        return false;
    }
    size = int(wanted);
    return true;
}
}

D3D9VBO::D3D9VBO() = default;

// Leaves the device's list of dynamic buffers first, since the device would otherwise keep a
// pointer to a destroyed object. The device may already be gone at shutdown, hence the presence
// test.
D3D9VBO::~D3D9VBO()
{
    if (m_InDynamicList && IsGfxDevicePresent())
        GetGfxDeviceD3D9().UnregisterDynamicVBO(this);
    if (m_VB != nullptr)
        m_VB->Release();
    if (m_IB != nullptr)
        m_IB->Release();
}

// Direct3D 9 refuses to reset a device while default-pool resources exist, so the vertex buffer
// must go. The index buffer is in the managed pool and survives. m_VBSize keeps its old value,
// which is harmless because EnsureBuffer tests the pointer before the size; the next
// UpdateVertexData creates the buffer again.
void D3D9VBO::ReleaseBufferForReset()
{
    if (m_VB != nullptr)
    {
        m_VB->Release();
        m_VB = nullptr;
    }
}

void D3D9VBO::UpdateVertexData(const VertexBufferData& data)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return;
    const bool dynamic = m_StreamMode == kVBOStreamDynamic;
    // Registered once, on the first dynamic upload, and before the buffer exists, so that a
    // default-pool buffer is never unknown to the device. The flag also tells the destructor
    // whether to unregister.
    if (dynamic && !m_InDynamicList)
    {
        GetGfxDeviceD3D9().RegisterDynamicVBO(this);
        m_InDynamicList = true;
    }
    const int64_t size = int64_t(CalculateVertexDataSize(data));
    const DWORD usage = dynamic ? (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY) : D3DUSAGE_WRITEONLY;
    // D3DUSAGE_DYNAMIC is not allowed in the managed pool, so usage and pool have to be chosen
    // together.
    const D3DPOOL pool = dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (!EnsureBuffer(m_VB, m_VBSize, size, "d3d: failed to create vertex buffer of size %d [%s]\n",
                      "d3d: failed to resize vertex buffer %p to size %d [%s]\n",
                      [&](UINT length, IDirect3DVertexBuffer9** out) { return device->CreateVertexBuffer(length, usage, 0, pool, out, nullptr); }))
        return;
    m_VertexCount = data.vertexCount;
    void* locked = nullptr;
    // Offset 0 and size 0 lock the whole buffer. Discard lets the driver hand out fresh memory
    // while the GPU still reads the old contents; it is valid only on dynamic buffers, so static
    // ones pass no flag.
    HRESULT hr = m_VB->Lock(0, 0, &locked, dynamic ? DWORD(D3DLOCK_DISCARD) : DWORD(0));
    if (FAILED(hr) || locked == nullptr)
    {
        PrintLog("d3d: failed to lock vertex buffer %p [%s]\n", (void*)m_VB, GetD3DErrorString(hr));
        return;
    }
    // The copy packs the separate channel arrays into one vertex after another and returns the
    // bytes per vertex. Stride, mask and declaration must all describe this same layout, because
    // Prepare binds them together.
    m_Stride = CopyInterleavedVertexData(data, locked);
    m_VB->Unlock();
    m_ChannelMask = data.GetChannelMask();
    m_Declaration = GetGfxDeviceD3D9().GetVertexDeclaration(m_ChannelMask);
    m_Source = data;
}

// Replaces the mesh's indices. Refused data returns before anything is touched, so the previous
// indices stay in force, while empty data clears them.
void D3D9VBO::UpdateIndexData(const VertexBufferData& data)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return;
    if (data.indices != nullptr && (data.indexElementSize != 2 || data.indexCount < 0))
    {
        // The buffers hold 16-bit indices; anything else would be drawn as garbage or read past.
        ErrorString(Format("d3d: index data of %i elements of %i bytes refused (16-bit indices only)", data.indexCount, data.indexElementSize));
        return;
    }
    const int64_t size = data.indices != nullptr ? int64_t(data.indexElementSize) * data.indexCount : 0;
    if (size == 0)
    {
        // A count of zero makes DrawVBO return silently. The Direct3D buffer itself is kept and
        // can be reused by a later upload of the same size.
        m_IndexCount = 0;
        m_Indices = nullptr;
        m_IndexElementSize = 0;
        return;
    }
    if (!EnsureBuffer(m_IB, m_IBSize, size, "d3d: failed to create index buffer of size %d [%s]\n",
                      "d3d: failed to resize index buffer %p to size %d [%s]\n", [&](UINT length, IDirect3DIndexBuffer9** out) {
                          return device->CreateIndexBuffer(length, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, out, nullptr);
                      }))
        return;
    void* locked = nullptr;
    HRESULT hr = m_IB->Lock(0, 0, &locked, 0);
    if (FAILED(hr) || locked == nullptr)
    {
        PrintLog("d3d: failed to lock index buffer %p [%s]\n", (void*)m_IB, GetD3DErrorString(hr));
        return;
    }
    std::memcpy(locked, data.indices, size_t(size));
    m_IB->Unlock();
    // This keeps the caller's pointer, not a copy of the indices. GetIndexDataSource hands it out
    // later, so the memory must still be valid then.
    m_Indices = data.indices;
    m_IndexCount = data.indexCount;
    m_IndexElementSize = data.indexElementSize;
}

// Binds what both mesh draw methods share: vertex stream, declaration and the state derived from
// the channels. The index buffer is left to the caller, since DrawVBO uses the mesh's own and
// DrawCustomIndexed the shared one. False means there is no device and nothing was bound.
bool D3D9VBO::Prepare(const ChannelAssigns& channels)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr)
        return false;
    GfxDeviceD3D9& gfx = GetGfxDeviceD3D9();
    device->SetStreamSource(0, m_VB, 0, UINT(m_Stride));
    device->SetVertexDeclaration(m_Declaration);
    gfx.RefreshKeyFromChannels(channels);
    gfx.PrepareDraw(false);
    return true;
}

void D3D9VBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                      uint32_t firstVertex, uint32_t vertexCount, uint32_t, uint32_t)
{
    if (m_IndexCount == 0)
        return;
    if (m_VB == nullptr || m_IB == nullptr)
    {
        PrintLog("d3d: VB or IB is null\n");
        return;
    }
    // The range must lie inside the uploaded data; the runtime reads whatever it is told to.
    const uint64_t firstIndex = firstIndexByte / 2;
    // A strip of n indices makes n - 2 triangles and a list uses three per triangle. For example,
    // a list of 4 triangles starting at byte 12 begins at index 6 and reads 12 indices, so the
    // mesh needs at least 18. The 64-bit arithmetic keeps the sums below from wrapping past the
    // check.
    const uint64_t primitives = strip ? (indexCount >= 2 ? indexCount - 2 : 0) : triangleCount;
    const uint64_t indicesRead = strip ? primitives + 2 : primitives * 3;
    if (primitives == 0 || firstIndex + indicesRead > uint64_t(m_IndexCount) || uint64_t(firstVertex) + vertexCount > uint64_t(m_VertexCount))
    {
        ErrorString(Format("d3d: draw of %u indices from %u (vertices %u+%u) is outside the buffers (%i indices, %i vertices)", unsigned(indicesRead),
                           unsigned(firstIndex), firstVertex, vertexCount, m_IndexCount, m_VertexCount));
        return;
    }
    if (!Prepare(channels))
        return;
    IDirect3DDevice9* device = GetD3DDevice();
    device->SetIndices(m_IB);
    // The base vertex is 0, so the indices count from the start of the vertex buffer. firstVertex
    // and vertexCount only announce the range those indices touch; they don't shift it.
    device->DrawIndexedPrimitive(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0, firstVertex, vertexCount, UINT(firstIndex), UINT(primitives));
    CountDraw(int(primitives), int(vertexCount));
}

// Draws the mesh's vertices with indices given for this call alone. They are copied into the
// shared buffer, so the caller may reuse its array once this returns. vertexEnd is exclusive: the
// vertices used run from lowestVertex to vertexEnd - 1.
void D3D9VBO::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                uint32_t triangleCount, uint32_t lowestVertex, uint32_t vertexEnd, uint32_t, uint32_t, uint32_t)
{
    if (m_VB == nullptr)
    {
        PrintLog("d3d: VB is null\n");
        return;
    }
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || indices == nullptr || indexCount == 0 || vertexEnd <= lowestVertex)
        return;
    indexCount = std::min<uint32_t>(indexCount, kD3D9MaxCustomIndices);
    // The triangle count of a list is limited by the indices actually present: 40 triangles asked
    // for with 100 indices become 33. This also covers the case where the cap above shortened the
    // index array.
    const uint32_t primitives = strip ? (indexCount >= 2 ? indexCount - 2 : 0) : std::min(triangleCount, indexCount / 3);
    if (primitives == 0)
        return;
    GfxDeviceD3D9::CustomIndexBuffer& shared = GetGfxDeviceD3D9().GetCustomIndexBuffer();
    // Asks for room for twice the present indices, or the size of the mesh's own index buffer if
    // larger, so that several draws fit before a discard. The cap can't make it too small: 64000
    // indices take exactly 128000 bytes.
    const int needed = std::min(std::max(m_IBSize, int(indexCount) * 4), int(kD3D9MaxCustomIndexBytes));
    if (shared.size < needed)
    {
        if (shared.buffer != nullptr)
            shared.buffer->Release();
        // Pointer, size and offset are cleared together before the creation, so a failure leaves
        // an empty state and the next call tries again.
        shared.buffer = nullptr;
        shared.size = 0;
        shared.offset = 0;
        HRESULT hr = device->CreateIndexBuffer(UINT(needed), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &shared.buffer,
                                               nullptr);
        if (FAILED(hr) || shared.buffer == nullptr)
        {
            shared.buffer = nullptr;
            PrintLog("d3d: failed to create custom index buffer of size %d [%s]\n", needed, GetD3DErrorString(hr));
            return;
        }
        shared.size = needed;
    }
    const int bytes = int(indexCount) * 2;
    void* locked = nullptr;
    HRESULT hr;
    // When the rest of the buffer is too short, writing restarts at 0 with a discard, which leaves
    // draws in flight their old memory. Otherwise the data is appended under no-overwrite, a
    // promise not to touch bytes the GPU may still be reading, so the lock needn't wait.
    if (shared.size - shared.offset < bytes)
    {
        hr = shared.buffer->Lock(0, UINT(bytes), &locked, D3DLOCK_DISCARD);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock shared index buffer with discard [%s]\n", GetD3DErrorString(hr));
            return;
        }
        shared.offset = 0;
    }
    else
    {
        hr = shared.buffer->Lock(UINT(shared.offset), UINT(bytes), &locked, D3DLOCK_NOOVERWRITE);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock shared index buffer, offset %i size %i [%s]\n", shared.offset, bytes, GetD3DErrorString(hr));
            return;
        }
    }
    std::memcpy(locked, indices, size_t(bytes));
    shared.buffer->Unlock();
    if (!Prepare(channels))
        return;
    device->SetIndices(shared.buffer);
    device->DrawIndexedPrimitive(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 0, lowestVertex, vertexEnd - lowestVertex,
                                 UINT(shared.offset / 2), primitives);
    // The offset moves only after the draw, which needs the start of this chunk: byte 600 is start
    // index 300. Skipping the step would let the next no-overwrite lock write over indices still
    // in use.
    shared.offset += bytes;
    CountDraw(int(primitives), int(vertexEnd - lowestVertex));
}

// Gives the caller pointers straight into the locked buffer, to be ended with UnmapVertexStream.
// For a dynamic buffer the lock discards the old contents, so every vertex has to be written
// again.
bool D3D9VBO::MapVertexStream(VertexBufferData& outData)
{
    if (m_VB == nullptr)
    {
        PrintLog("d3d: attempt to map null vertex buffer\n");
        return false;
    }
    m_IsStreamMapped = true;
    void* locked = nullptr;
    HRESULT hr = m_VB->Lock(0, 0, &locked, m_StreamMode == kVBOStreamDynamic ? DWORD(D3DLOCK_DISCARD) : DWORD(0));
    if (FAILED(hr) || locked == nullptr)
    {
        PrintLog("d3d: failed to map vertex buffer %p of size %i [%s]\n", (void*)m_VB, m_VBSize, GetD3DErrorString(hr));
        m_IsStreamMapped = false;
        return false;
    }
    outData = VertexBufferData();
    int offset = 0;
    // Each pointer addresses its channel within the first vertex. Channels lie in bit order and
    // absent ones take no room, matching the layout the vertex declaration describes.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (m_ChannelMask & (1u << channel))
        {
            outData.channels[channel] = static_cast<uint8_t*>(locked) + offset;
            offset += GetChannelByteSize(channel);
        }
    }
    outData.vertexCount = m_VertexCount;
    GfxDevice& device = GetGfxDevice();
    if (device.IsFrameStatisticsEnabled())
    {
        ++device.GetFrameStats().dynamicVertexBufferLocks;
        device.GetFrameStats().dynamicVertexBufferLockedBytes += m_VBSize;
    }
    return true;
}

void D3D9VBO::UnmapVertexStream()
{
    // Only a map made by MapVertexStream holds a Direct3D lock; a map of the source data has none
    // to release.
    if (EndStreamMap() == kStreamMapSource)
        return;
    if (m_VB != nullptr)
        m_VB->Unlock();
}

bool D3D9VBO::GetVertexDataSource(VertexBufferData& outData)
{
    MapSource(outData, m_Source);
    return true;
}

bool D3D9VBO::GetIndexDataSource(VertexBufferData& outData)
{
    return MapIndexSource(outData, m_Indices, m_IndexCount, m_IndexElementSize);
}

D3D9TransientVertexBuffer::D3D9TransientVertexBuffer() = default;

D3D9TransientVertexBuffer::~D3D9TransientVertexBuffer()
{
    if (m_VB != nullptr)
        m_VB->Release();
    if (m_IB != nullptr)
        m_IB->Release();
    if (m_QuadIB != nullptr)
        m_QuadIB->Release();
}

// Reserves room for one chunk and returns write pointers to it. A maximum of 0 vertices means 8.
// With an indexed primitive and 0 indices the vertices are still locked, but *outIndices stays
// null. On failure both outputs are null and nothing remains locked.
bool D3D9TransientVertexBuffer::Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
                                     uint16_t** outIndices)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (outVertices != nullptr)
        *outVertices = nullptr;
    if (outIndices != nullptr)
        *outIndices = nullptr;
    BeginLock(channelMask, primitive);
    if (maxVertices == 0)
        maxVertices = 8;
    const bool indexed = UsesIndices(primitive);
    if (device == nullptr || outVertices == nullptr || m_Stride <= 0 || maxVertices < 0 || (indexed && (maxIndices < 0 || outIndices == nullptr)))
    {
        if (device != nullptr)
            ErrorString(Format("d3d: transient lock of %i vertices (stride %i) and %i indices refused", maxVertices, m_Stride, maxIndices));
        m_IsLocked = false;
        return false;
    }
    m_Declaration = GetGfxDeviceD3D9().GetVertexDeclaration(channelMask);
    const int64_t bytes = int64_t(maxVertices) * m_Stride;
    // Half of INT_MAX is the limit because the capacity is doubled just below and must still fit
    // an int.
    if (bytes > INT_MAX / 2)
    {
        ErrorString(Format("d3d: transient lock of %i vertices is too large", maxVertices));
        m_IsLocked = false;
        return false;
    }
    if (m_VBCapacity < bytes)
    {
        m_VBCapacity = int(bytes) * 2;
        if (m_VB != nullptr)
        {
            m_VB->Release();
            m_VB = nullptr;
        }
    }
    if (m_VB == nullptr)
    {
        HRESULT hr = device->CreateVertexBuffer(UINT(m_VBCapacity), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_VB, nullptr);
        if (FAILED(hr) || m_VB == nullptr)
        {
            m_VB = nullptr;
            PrintLog("d3d: failed to create dynamic vertex buffer of size %d [%s]\n", m_VBCapacity, GetD3DErrorString(hr));
            m_IsLocked = false;
            return false;
        }
        m_VBOffset = 0;
    }
    // Draws address the chunk by vertex number, so it has to start on a multiple of the present
    // stride, which may differ from that of the previous chunk. Offset 100 with stride 24 is
    // rounded up to 120, which is vertex 5.
    m_VBOffset = (m_VBOffset + m_Stride - 1) / m_Stride * m_Stride;
    HRESULT hr;
    // A chunk that would run past the end restarts at 0 with a discard. It fits there, because the
    // capacity was raised to at least its size above.
    if (int64_t(m_VBOffset) + bytes > m_VBCapacity)
    {
        hr = m_VB->Lock(0, 0, outVertices, D3DLOCK_DISCARD);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock dynamic vertex buffer with discard [%s]\n", GetD3DErrorString(hr));
            m_IsLocked = false;
            return false;
        }
        m_VBOffset = 0;
    }
    else
    {
        hr = m_VB->Lock(UINT(m_VBOffset), UINT(bytes), outVertices, D3DLOCK_NOOVERWRITE);
        if (FAILED(hr))
        {
            PrintLog("d3d: failed to lock vertex index buffer, offset %i size %i [%s]\n", m_VBOffset, int(bytes), GetD3DErrorString(hr));
            m_IsLocked = false;
            return false;
        }
    }
    m_FirstVertex = m_VBOffset / m_Stride;
    m_LockedVertices = maxVertices;
    m_LockedIndices = 0;
    if (indexed && maxIndices > 0)
    {
        const int ibytes = maxIndices * 2;
        if (m_IBCapacity < ibytes)
        {
            m_IBCapacity = maxIndices * 4;
            if (m_IB != nullptr)
            {
                m_IB->Release();
                m_IB = nullptr;
            }
        }
        if (m_IB == nullptr)
        {
            hr = device->CreateIndexBuffer(UINT(m_IBCapacity), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &m_IB, nullptr);
            if (FAILED(hr) || m_IB == nullptr)
            {
                m_IB = nullptr;
                PrintLog("d3d: failed to create dynamic index buffer of size %d [%s]\n", m_IBCapacity, GetD3DErrorString(hr));
                // The vertex lock was already taken, so it has to be undone before failing; the
                // caller gets no pointers and won't call for a matching unlock.
                m_VB->Unlock();
                *outVertices = nullptr;
                m_IsLocked = false;
                return false;
            }
            m_IBOffset = 0;
        }
        void* indices = nullptr;
        if (m_IBOffset + ibytes > m_IBCapacity)
        {
            hr = m_IB->Lock(0, 0, &indices, D3DLOCK_DISCARD);
            if (FAILED(hr))
                PrintLog("d3d: failed to lock dynamic index buffer with discard [%s]\n", GetD3DErrorString(hr));
            else
                m_IBOffset = 0;
        }
        else
        {
            hr = m_IB->Lock(UINT(m_IBOffset), UINT(ibytes), &indices, D3DLOCK_NOOVERWRITE);
            if (FAILED(hr))
                PrintLog("d3d: failed to lock dynamic index buffer, offset %i size %i [%s]\n", m_IBOffset, ibytes, GetD3DErrorString(hr));
        }
        if (FAILED(hr))
        {
            m_VB->Unlock();
            *outVertices = nullptr;
            m_IsLocked = false;
            return false;
        }
        *outIndices = static_cast<uint16_t*>(indices);
        // Exact without rounding, since the index offset only advances by two bytes per index.
        m_FirstIndex = m_IBOffset / 2;
        m_LockedIndices = maxIndices;
    }
    return true;
}

// Ends the lock and records how much was really written. A zero channel mask marks a chunk that
// must not be drawn, and Draw returns on it.
void D3D9TransientVertexBuffer::Unlock(int vertexCount, int indexCount)
{
    const bool indexed = UsesIndices(m_Primitive);
    const bool wasLocked = m_IsLocked;
    if (wasLocked)
    {
        m_VB->Unlock();
        // Lock leaves the index buffer unlocked when no indices were asked for, so the primitive
        // type alone doesn't decide this.
        if (indexed && m_LockedIndices > 0)
            m_IB->Unlock();
    }
    // More than was locked was never written into this chunk: drawing it would read other data.
    if (!wasLocked || vertexCount > m_LockedVertices || (indexed && indexCount > m_LockedIndices))
    {
        if (wasLocked)
            ErrorString(Format("d3d: transient chunk unlocked with %i vertices and %i indices, more than the %i and %i locked", vertexCount,
                               indexCount, m_LockedVertices, m_LockedIndices));
        EndLock(0, 0);
        m_ChannelMask = 0;
        return;
    }
    if (!EndLock(vertexCount, indexCount))
    {
        m_ChannelMask = 0;
        return;
    }
    // Advances by what was used, not by what was reserved, so the next chunk can take the unused
    // tail. With stride 24, locking 100 vertices and writing 10 moves the offset by 240 bytes, not
    // 2400.
    m_VBOffset += vertexCount * m_Stride;
    if (indexed)
        m_IBOffset += indexCount * 2;
}

// Builds the shared quad index list on first use and keeps it for good. A failure is remembered,
// so later quad draws are skipped without asking the device or logging again. The caller must
// already have checked the device.
bool D3D9TransientVertexBuffer::MakeQuadIndices()
{
    if (m_QuadIB != nullptr)
        return true;
    if (m_QuadIBFailed)
        return false;
    IDirect3DDevice9* device = GetD3DDevice();
    const UINT bytes = kD3D9QuadIndexQuads * 6 * 2;
    HRESULT hr = device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_QuadIB, nullptr);
    if (FAILED(hr) || m_QuadIB == nullptr)
    {
        m_QuadIB = nullptr;
        PrintLog("d3d: failed to create quads index buffer [%s]\n", GetD3DErrorString(hr));
        m_QuadIBFailed = true;
        return false;
    }
    void* locked = nullptr;
    hr = m_QuadIB->Lock(0, 0, &locked, 0);
    if (FAILED(hr) || locked == nullptr)
    {
        PrintLog("d3d: failed to lock quads index buffer [%s]\n", GetD3DErrorString(hr));
        m_QuadIB->Release();
        m_QuadIB = nullptr;
        m_QuadIBFailed = true;
        return false;
    }
    uint16_t* out = static_cast<uint16_t*>(locked);
    for (int q = 0; q < kD3D9QuadIndexQuads; ++q)
    {
        // Quad 0 becomes triangles 1, 2, 0 and 2, 3, 0. The last quad, 16379, ends at vertex
        // 65519, which still fits a 16-bit index.
        const uint16_t v = uint16_t(q * 4);
        const uint16_t quad[6] = {uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3), v};
        std::memcpy(out + q * 6, quad, sizeof(quad));
    }
    m_QuadIB->Unlock();
    return true;
}

// Draws the chunk most recently unlocked, binding its stream and declaration before the state that
// depends on the channels. It may be called repeatedly for one chunk, since it changes none of the
// chunk's positions or counts.
void D3D9TransientVertexBuffer::Draw(const ChannelAssigns& channels, int primitiveCount)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (m_ChannelMask == 0 || device == nullptr || m_VB == nullptr)
        return;
    GfxDeviceD3D9& gfx = GetGfxDeviceD3D9();
    device->SetStreamSource(0, m_VB, 0, UINT(m_Stride));
    device->SetVertexDeclaration(m_Declaration);
    gfx.RefreshKeyFromChannels(channels);
    gfx.PrepareDraw(false);
    switch (m_Primitive)
    {
    case kTransientTriangleStrip:
        if (m_VertexCount >= 3)
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(m_FirstVertex), UINT(m_VertexCount - 2));
        break;
    case kTransientIndexedStrip:
        if (m_IndexCount >= 3)
        {
            device->SetIndices(m_IB);
            // The chunk's first vertex is passed as the base vertex, so the caller writes indices
            // counted from 0 within its own chunk, wherever that landed in the buffer.
            device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, m_FirstVertex, 0, UINT(m_VertexCount), UINT(m_FirstIndex), UINT(m_IndexCount - 2));
        }
        break;
    case kTransientQuads:
    {
        if (!MakeQuadIndices())
            return;
        // Leftover vertices that don't complete a quad are ignored: 10 vertices give 2 quads,
        // drawn as 4 triangles from 8 vertices. The index list always starts at 0 and the base
        // vertex moves it to the chunk.
        int quads = m_VertexCount / 4;
        if (quads > kD3D9QuadIndexQuads)
        {
            ErrorString(Format("d3d: %i quads in one chunk, only %i drawn", quads, int(kD3D9QuadIndexQuads)));
            quads = kD3D9QuadIndexQuads;
        }
        if (quads == 0)
            return;
        device->SetIndices(m_QuadIB);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_FirstVertex, 0, UINT(quads * 4), 0, UINT(quads * 2));
        break;
    }
    default:
        if (m_IndexCount >= 3)
        {
            device->SetIndices(m_IB);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_FirstVertex, 0, UINT(m_VertexCount), UINT(m_FirstIndex), UINT(m_IndexCount / 3));
        }
        break;
    }
    CountDraw(primitiveCount, m_VertexCount);
}
