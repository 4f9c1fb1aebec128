// The mesh's device data: which channels go into its vertex buffer and when they are uploaded.
#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// FillVertexBufferData tests 1 << device channel index against masks made of mesh channel bits,
// which holds only while both numberings agree, so a change on one side alone must stop the build.
static_assert(uint32_t(Mesh::kChannelPosition) == kVertexChannelMaskPosition && uint32_t(Mesh::kChannelNormal) == kVertexChannelMaskNormal &&
                  uint32_t(Mesh::kChannelColor) == kVertexChannelMaskColor &&
                  uint32_t(Mesh::kChannelTexCoord0) == kVertexChannelMaskTexCoord0 &&
                  uint32_t(Mesh::kChannelTexCoord1) == kVertexChannelMaskTexCoord1 &&
                  uint32_t(Mesh::kChannelTangent) == kVertexChannelMaskTangent,
              "mesh channel bits are the device's vertex channel bits");

namespace
{
// Null stands both for a channel nobody wanted and for one the mesh lacks; the loop that builds
// missing tells them apart by testing wanted again.
template<class T>
void* ChannelPointer(dynamic_array<T>& channel, uint32_t wanted, uint32_t bit)
{
    return (wanted & bit) && !channel.empty() ? channel.data() : nullptr;
}
} // namespace

// The pointers put into data refer to the mesh's own arrays, so data must be used up before those
// arrays change. False comes back only for an index above 16 bits; missing is already set by then.
bool Mesh::FillVertexBufferData(VertexBufferData& data, uint32_t wanted, uint32_t& missing)
{
    data = VertexBufferData();
    if ((wanted & kChannelColor) && m_Colors.empty() && !m_Vertices.empty())
    {
        // The white colours are stored in the mesh itself, so later fills find them and a mesh
        // with vertices does not report colour as missing.
        m_Colors.resize_uninitialized(m_Vertices.size());
        for (Color32& color : m_Colors)
            color = Color32(255, 255, 255, 255);
    }

    data.channels[kVertexChannelPosition] = (wanted & kChannelPosition) ? m_Vertices.data() : nullptr;
    data.channels[kVertexChannelNormal] = ChannelPointer(m_Normals, wanted, kChannelNormal);
    data.channels[kVertexChannelColor] = ChannelPointer(m_Colors, wanted, kChannelColor);
    data.channels[kVertexChannelTexCoord0] = ChannelPointer(m_UV, wanted, kChannelTexCoord0);
    // The second set falls back on the first.
    data.channels[kVertexChannelTexCoord1] = ChannelPointer(m_UV1, wanted, kChannelTexCoord1);
    // The bit tested is still the second set's, so the fallback works even when the first set was
    // not asked for.
    if (data.channels[kVertexChannelTexCoord1] == nullptr)
        data.channels[kVertexChannelTexCoord1] = ChannelPointer(m_UV, wanted, kChannelTexCoord1);
    data.channels[kVertexChannelTangent] = ChannelPointer(m_Tangents, wanted, kChannelTangent);
    if (m_Vertices.empty())
        data.channels[kVertexChannelPosition] = nullptr;

    missing = 0;
    for (int channel = kVertexChannelNormal; channel < kVertexChannelCount; channel++)
    {
        const uint32_t bit = 1u << channel;
        if ((wanted & bit) && data.channels[channel] == nullptr)
            missing |= bit;
    }

    data.vertexCount = int(m_Vertices.size());
    // The device's index buffers hold 16-bit indices: 32-bit ones go over as a 16-bit copy.
    if (m_Use16BitIndices)
    {
        data.indices = reinterpret_cast<uint16_t*>(m_IndexBuffer.data());
        data.indexCount = int(m_IndexBuffer.size() / 2);
    }
    else
    {
        const size_t count = m_IndexBuffer.size() / 4;
        // The narrowed copy is kept between calls. The size test also catches a copy emptied by a
        // refusal, so the conversion is tried again even if the dirty flag is clear.
        if (m_IndicesDirty || m_DeviceIndices.size() != count)
        {
            m_DeviceIndices.resize_uninitialized(count);
            for (size_t i = 0; i < count; i++)
            {
                uint32_t index;
                memcpy(&index, m_IndexBuffer.data() + i * 4, 4);
                // 65535 still passes; 65536 refuses the whole mesh.
                if (index > 0xFFFF)
                {
                    // A half-converted copy already has the full size and would pass the size test
                    // above as complete.
                    m_DeviceIndices.clear();
                    // Said once until the indices fit again, not at every draw.
                    if (m_DeviceIndicesRefused)
                        return false;
                    m_DeviceIndicesRefused = true;
                    DebugStringToFile(Format("The mesh '%s' cannot be drawn: its index %u does not fit the device's 16-bit indices.",
                                             GetName(), index),
                                      0, "Runtime/Filters/Mesh/LodMesh", __LINE__, kLogModeError, GetInstanceID());
                    return false;
                }
                m_DeviceIndices[i] = uint16_t(index);
            }
            m_DeviceIndicesRefused = false;
        }
        data.indices = m_DeviceIndices.data();
        data.indexCount = int(count);
    }
    data.indexElementSize = 2;
    return true;
}

// Channels accumulate: with position and normal uploaded, a request for position and colour
// uploads all three, and later requests for either pair return early. The result is null without
// indices or a buffer, or when the indices are refused.
VBO* Mesh::GetVertexBuffer(uint32_t requested, uint32_t& missing)
{
    if (m_IndexBuffer.empty() || m_VBO == nullptr)
        return nullptr;
    const uint32_t wanted = m_UploadedChannels | requested;
    const bool lost = m_VBO->IsVertexBufferLost();
    if (!m_VerticesDirty && !m_IndicesDirty && wanted == m_UploadedChannels && !lost)
    {
        missing = m_MissingChannels & requested;
        return m_VBO;
    }

    VertexBufferData data;
    uint32_t wantedMissing = 0;
    // Returning before the flags are cleared leaves the work pending for the next call.
    if (!FillVertexBufferData(data, wanted, wantedMissing))
        return nullptr;
    // A buffer whose device storage is gone is filled again whole.
    if (m_VerticesDirty || wanted != m_UploadedChannels || lost)
        m_VBO->UpdateVertexData(data);
    if (m_IndicesDirty || lost)
        m_VBO->UpdateIndexData(data);
    // Channels the mesh lacks are recorded here too, so asking for them again takes the early
    // return and is answered from m_MissingChannels.
    m_UploadedChannels = wanted;
    m_VerticesDirty = false;
    m_IndicesDirty = false;
    m_MissingChannels = wantedMissing;
    missing = wantedMissing & requested;
    return m_VBO;
}

// Fills a buffer other than the mesh's own in full on each call. The dirty flags and uploaded
// channels stay as they are, because they describe m_VBO.
bool Mesh::UploadToVBO(uint32_t channels, uint32_t& missing, VBO& target)
{
    if (m_IndexBuffer.empty())
        return false;
    VertexBufferData data;
    if (!FillVertexBufferData(data, channels, missing))
        return false;
    target.UpdateVertexData(data);
    target.UpdateIndexData(data);
    return true;
}
