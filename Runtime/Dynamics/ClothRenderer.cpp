/*
 * Turns the cloth's last simulation step into one indexed draw. Render looks at the cloth's step
 * counter, takes a new step through Refresh, refills the buffer through Upload when its contents
 * no longer fit the pass, and then draws. The channel masks, vertex count and index array left by
 * the last accepted upload tell Render what the buffer holds, so they have to change together with
 * it. Beside the drawing, the visibility callbacks pause and resume the cloth, and the bounds
 * queries run Refresh themselves while the bounds are still marked dirty.
 */
#include "Runtime/Dynamics/ClothRenderer.h"

#include <algorithm>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(ClothRenderer)
IMPLEMENT_OBJECT_SERIALIZE(ClothRenderer)

namespace
{
// The highest vertex count 16-bit indices address.
constexpr int kMaxRenderVertices = 0x10000;
}

ClothRenderer::ClothRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererCloth, label, mode)
{
}

ClothRenderer::~ClothRenderer()
{
    // The buffer can only be given back through a device, so nothing is deleted when the device is
    // already gone.
    if (m_VertexBuffer != nullptr && IsGfxDevicePresent())
        GetGfxDevice().DeleteVertexBuffer(m_VertexBuffer);
}

void ClothRenderer::Reset()
{
    Super::Reset();
    m_PauseWhenNotVisible = true;
}

Cloth* ClothRenderer::GetCloth()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<InteractiveCloth>() : nullptr;
}

// --- Visibility ----------------------------------------------------------------------------------

void ClothRenderer::BecameVisible()
{
    Super::BecameVisible();
    // Only a pause that BecameInvisible recorded is undone here; the cloth is not told to resume
    // otherwise.
    if (!m_PausedByVisibility)
        return;
    m_PausedByVisibility = false;
    if (Cloth* cloth = GetCloth())
        cloth->SetPausedByRenderer(false);
}

void ClothRenderer::BecameInvisible()
{
    Super::BecameInvisible();
    if (!m_PauseWhenNotVisible || m_PausedByVisibility)
        return;
    m_PausedByVisibility = true;
    if (Cloth* cloth = GetCloth())
        cloth->SetPausedByRenderer(true);
}

// --- Bounds --------------------------------------------------------------------------------------

void ClothRenderer::Refresh()
{
    Cloth* cloth = GetCloth();
    if (cloth == nullptr)
        return;
    // The render data is taken before the counter is cleared, because a cleared counter tells
    // Render that this step has been consumed.
    cloth->UpdateRenderData();
    cloth->ClearSimulatedVertexCounter();
    const std::vector<Vector3f>& positions = cloth->GetSimulatedPositions();
    // The smaller of the two counts keeps the loop inside the array when it is shorter than the
    // particle count.
    const size_t count = std::min(size_t(cloth->GetParticleCount()), positions.size());
    if (count > 0)
    {
        // The box starts at the first particle rather than empty at the origin, which would
        // otherwise always lie inside the bounds.
        MinMaxAABB box(positions[0], positions[0]);
        for (size_t i = 1; i < count; i++)
            box.Encapsulate(positions[i]);
        m_Bounds = AABB(box.GetCenter(), box.GetExtent());
    }
    else
        m_Bounds = AABB::zero;
    m_ClothBoundsDirty = false;
    UpdateSceneNode();
}

void ClothRenderer::GetWorldAABB(AABB& result)
{
    // The flag stays set until a Refresh has found a cloth, so a renderer without one tries again
    // at the next query.
    if (m_ClothBoundsDirty)
        Refresh();
    result = m_Bounds;
}

void ClothRenderer::GetLocalAABB(AABB& result)
{
    if (m_ClothBoundsDirty)
        Refresh();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    if (transform == nullptr)
    {
        result = m_Bounds;
        return;
    }
    TransformAABB(m_Bounds, transform->GetWorldToLocalMatrixNoScale(), result);
}

void ClothRenderer::UpdateTransformInfo(VisibleRecord& record, int flags)
{
    UpdateWillRenderObject(record);
    // The vertices are world positions already.
    if (flags & VisibleRecord::kMatrixOutOfDate)
    {
        record.worldMatrix = Matrix4x4f::identity;
        record.transformType = uint16_t(Transform::kNoScaleTransform);
        record.invScale = 1.0f;
    }
    if (flags & VisibleRecord::kBoundsOutOfDate)
        GetWorldAABB(record.bounds);
}

// --- Drawing -------------------------------------------------------------------------------------

bool ClothRenderer::BuildIndices(Cloth& cloth)
{
    const int vertexCount = cloth.GetRenderVertexCount();
    const std::vector<uint32_t>& indices = cloth.GetRenderIndices();
    // A negative index count becomes 0, and a count past the end of the array is cut to its size.
    const size_t indexCount = std::min(size_t(std::max(cloth.GetRenderIndexCount(), 0)), indices.size());
    std::string problem;
    // With 65536 vertices the highest index is 65535, which still fits 16 bits; 65537 vertices are
    // refused.
    if (vertexCount > kMaxRenderVertices)
        problem = Format("The cloth has %d vertices; the cloth renderer draws at most %d.", vertexCount, kMaxRenderVertices);
    m_Indices.resize(indexCount);
    for (size_t i = 0; i < indexCount && problem.empty(); i++)
    {
        if (indices[i] >= uint32_t(vertexCount))
            problem = Format("Cloth index %u is out of range of its %d vertices.", indices[i], vertexCount);
        else
            m_Indices[i] = uint16_t(indices[i]);
    }
    if (problem.empty())
    {
        m_RefusalReported = false;
        return true;
    }
    // The error appears once for a run of refusals, although Render may retry the upload each
    // frame. A successful build clears the flag, so a later problem is reported again.
    if (!m_RefusalReported)
        ErrorStringObject(problem, GetInstanceID());
    m_RefusalReported = true;
    m_Indices.clear();
    return false;
}

bool ClothRenderer::EnsureVertexBuffer()
{
    if (m_VertexBuffer == nullptr && IsGfxDevicePresent())
    {
        m_VertexBuffer = GetGfxDevice().CreateVertexBuffer();
        if (m_VertexBuffer != nullptr)
            m_VertexBuffer->SetStreamMode(kVBOStreamDynamic);
        // A new buffer holds nothing, and the zero mask makes the next Render fill it.
        m_UploadedChannels = 0;
    }
    return m_VertexBuffer != nullptr;
}

uint32_t ClothRenderer::Upload(uint32_t channels)
{
    // Returning the whole requested mask means that nothing was uploaded.
    Cloth* cloth = GetCloth();
    if (cloth == nullptr || !EnsureVertexBuffer())
        return channels;
    m_UploadRefused = !BuildIndices(*cloth);
    if (m_UploadRefused)
        return channels;

    const std::vector<Vector3f>& positions = cloth->GetRenderPositions();
    const std::vector<Vector3f>& normals = cloth->GetRenderNormals();
    const size_t length = positions.size();
    const int vertexCount = cloth->GetRenderVertexCount();
    // The draw addresses vertexCount vertices, so both arrays must reach that far. They may be
    // longer, as the cloth's arrays can have more entries than it currently renders.
    if (size_t(vertexCount) > length || normals.size() < size_t(vertexCount))
    {
        m_UploadRefused = true;
        return channels;
    }
    // A mesh without colours draws white.
    std::vector<Color32>& colors = cloth->GetRenderColors();
    if (colors.size() != length)
        colors.resize(length, Color32(255, 255, 255, 255));

    VertexBufferData data;
    uint32_t missing = 0;
    auto supply = [&](int channel, const auto& array) {
        const uint32_t bit = 1u << channel;
        if ((channels & bit) == 0)
            return;
        // A channel is taken only when its array runs parallel to the positions. With 100
        // positions, a UV array of 80 entries is marked missing instead of being read past its
        // end.
        if (array.size() == length && length > 0)
            data.channels[channel] = const_cast<void*>(static_cast<const void*>(array.data()));
        else
            missing |= bit;
    };
    supply(kVertexChannelPosition, positions);
    supply(kVertexChannelNormal, normals);
    supply(kVertexChannelColor, colors);
    supply(kVertexChannelTexCoord0, cloth->GetRenderUV());
    supply(kVertexChannelTexCoord1, cloth->GetRenderUV1());
    supply(kVertexChannelTangent, cloth->GetRenderTangents());
    data.vertexCount = vertexCount;
    // The data only points into m_Indices and the cloth's arrays, so none of them may be resized
    // before both update calls below are done.
    data.indices = m_Indices.data();
    data.indexElementSize = 2;
    data.indexCount = int(m_Indices.size());
    m_VertexBuffer->UpdateVertexData(data);
    m_VertexBuffer->UpdateIndexData(data);
    // The mask keeps the missing channels as well. Without them Render would find such a channel
    // absent on each draw and upload again for nothing.
    m_UploadedChannels = channels;
    m_MissingChannels = missing;
    m_UploadedVertexCount = vertexCount;
    return missing;
}

void ClothRenderer::Render(int, const ChannelAssigns& channels)
{
    Cloth* cloth = GetCloth();
    if (cloth == nullptr)
        return;
    // Read before Refresh, which clears the counter. A cloth without particles still passes when
    // it has a new step, so that its bounds shrink to zero.
    const bool fresh = cloth->GetSimulatedVertexCounter() != 0;
    if (cloth->GetParticleCount() == 0 && !fresh)
        return;
    // Leaving before Refresh keeps the step unconsumed until there is a buffer to put it in.
    if (!EnsureVertexBuffer())
        return;

    const uint32_t needed = channels.GetSourceMask() | kVertexChannelMaskPosition;
    const bool haveChannels = (needed & ~m_UploadedChannels) == 0;
    if (fresh)
        Refresh();
    // A rebuilt cloth brings other vertices even before its first step.
    const bool rebuilt = cloth->GetRenderVertexCount() != m_UploadedVertexCount;
    // Channels only accumulate. If the buffer holds position and normal and a pass needs position
    // and UV, all three are uploaded, so alternating passes do not keep replacing each other's
    // data.
    if (fresh || rebuilt || !haveChannels || m_VertexBuffer->IsVertexBufferLost())
        Upload(haveChannels ? m_UploadedChannels : needed | m_UploadedChannels);
    if (m_UploadRefused || m_Indices.empty())
        return;
    const uint32_t indexCount = uint32_t(m_Indices.size());
    // The index list is a triangle list: 6 indices draw 2 triangles. Missing channels are named
    // apart from those the buffer really holds.
    m_VertexBuffer->DrawVBO(channels, 0, indexCount, false, indexCount / 3, 0, uint32_t(m_UploadedVertexCount),
                            m_MissingChannels, m_UploadedChannels & ~m_MissingChannels);
}
