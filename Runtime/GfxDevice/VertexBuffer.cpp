/*
 * Sizes and interleaves vertex data for the back-ends and keeps the global list of live VBOs. The
 * present channels of a VertexBufferData become a mask, the mask gives offsets and stride, and the
 * copy walks the channels in that same order, so these helpers must agree on one byte-size table.
 * A VBO enters the list in its constructor and leaves it in its destructor, both under one mutex,
 * which RecreateAllVBOs and the count also take.
 */
#include "Runtime/GfxDevice/VertexBuffer.h"

#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
// Indexed by VertexChannel, so a change of the enum order must be made here too. With all six
// channels a vertex takes 60 bytes.
const int kChannelByteSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};

// Every live VBO. Meshes made on the loading thread create their VBOs there, so the list is
// only touched under its lock.
IntrusiveList<VBO>& LiveVBOs()
{
    static IntrusiveList<VBO> list;
    return list;
}

Mutex& LiveVBOsLock()
{
    static Mutex lock;
    return lock;
}
}

uint32_t VertexBufferData::GetChannelMask() const
{
    uint32_t mask = 0;
    for (int i = 0; i < kVertexChannelCount; i++)
    {
        if (channels[i] != nullptr)
            mask |= 1u << i;
    }
    return mask;
}

VBO::VBO() : m_LiveNode(this)
{
    Mutex::AutoLock lock(LiveVBOsLock());
    LiveVBOs().PushBack(m_LiveNode);
}

VBO::~VBO()
{
    Mutex::AutoLock lock(LiveVBOsLock());
    m_LiveNode.RemoveFromList();
}

int VBO::GetChannelByteSize(int channel)
{
    if (channel < 0 || channel >= kVertexChannelCount)
        return 0;
    return kChannelByteSizes[channel];
}

// With position, colour and first texture coordinate (mask 13) and first 0, the offsets are 0, 12
// and 16, and CalculateStride gives 24.
void VBO::CalculateChannelOffsets(uint32_t channelMask, size_t first, size_t offsets[kVertexChannelCount])
{
    size_t offset = first;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        // An absent channel gets 0, which can also be a real offset, so readers must test the
        // mask.
        offsets[channel] = 0;
        if (channelMask & (1u << channel))
        {
            offsets[channel] = offset;
            offset += size_t(kChannelByteSizes[channel]);
        }
    }
}

int VBO::CalculateStride(uint32_t channelMask)
{
    int stride = 0;
    for (int i = 0; i < kVertexChannelCount; i++)
    {
        if (channelMask & (1u << i))
            stride += kChannelByteSizes[i];
    }
    return stride;
}

size_t VBO::CalculateVertexDataSize(const VertexBufferData& data)
{
    if (data.vertexCount <= 0)
        return 0;
    // Multiplied as size_t, not int: 100 vertices of stride 24 need 2400 bytes.
    return size_t(data.vertexCount) * size_t(CalculateStride(data.GetChannelMask()));
}

size_t VBO::CalculateIndexDataSize(const VertexBufferData& data)
{
    if (data.indices == nullptr || data.indexCount <= 0 || data.indexElementSize <= 0)
        return 0;
    return size_t(data.indexCount) * size_t(data.indexElementSize);
}

int VBO::CopyInterleavedVertexData(const VertexBufferData& data, void* destination)
{
    const int stride = CalculateStride(data.GetChannelMask());
    // The stride is returned even when nothing is copied.
    if (data.vertexCount <= 0 || stride == 0 || destination == nullptr)
        return stride;

    const bool swapColor = gGraphicsCaps.usesBGRAVertexColors;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int offset = 0;
    // Channel by channel: each source array is read front to back once.
    for (int channel = 0; channel < kVertexChannelCount; channel++)
    {
        const uint8_t* source = static_cast<const uint8_t*>(data.channels[channel]);
        if (source == nullptr)
            continue;
        const int size = kChannelByteSizes[channel];
        uint8_t* dst = out + offset;
        if (channel == kVertexChannelColor && swapColor)
        {
            for (int v = 0; v < data.vertexCount; v++, source += size, dst += stride)
                SwizzleColorBytes(source, dst);
        }
        else
        {
            for (int v = 0; v < data.vertexCount; v++, source += size, dst += stride)
                memcpy(dst, source, size_t(size));
        }
        // Reached only for present channels, so offset grows exactly as the stride was summed.
        offset += size;
    }
    return stride;
}

void VBO::RecreateAllVBOs()
{
    // The lock is held through all the rebuilds, so a VBO created or destroyed on another thread
    // waits until the walk is over.
    Mutex::AutoLock lock(LiveVBOsLock());
    for (VBO* vbo : LiveVBOs())
        vbo->Recreate();
}

size_t VBO::GetLiveVBOCount()
{
    Mutex::AutoLock lock(LiveVBOsLock());
    return LiveVBOs().Count();
}
