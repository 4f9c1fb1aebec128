/*
 * Holds a mesh's geometry on the processor and keeps its parts consistent while callers change
 * them. The setters keep every other vertex channel either empty or as long as the positions, and
 * one byte buffer holds the 16 or 32-bit indices of the sub-meshes, laid end to end. Positions
 * have to be set before the other channels and the indices, because both are checked against the
 * current vertex count. A change of positions or indices sets dirty flags and sends a message to
 * the registered users, and a shared collision mesh is marked stale as well. Bounds, vertex
 * ranges, normals, collision triangles and reduced skin weights are derived from this data.
 */
#include "Runtime/Filters/Mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/TriangleStrips.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Mesh)

namespace
{
const char kMeshLogSource[] = "Runtime/Filters/Mesh/LodMesh";

// A macro, not a function, so that __LINE__ gives the line of the failing check.
#define MeshError(message, object) DebugStringToFile(message, 0, kMeshLogSource, __LINE__, kLogModeError, object)

template<class T>
void CopyChannel(dynamic_array<T>& channel, const T* data, size_t count)
{
    // A null pointer with a count of 0 is an empty range and leaves the channel empty.
    channel.assign(data, data + count);
}

// Grows or shrinks a per-vertex array that is not empty; new elements are fill (taken by value:
// it may be the array's own last element).
template<class T>
void ResizeChannel(dynamic_array<T>& channel, size_t count, T fill)
{
    if (channel.empty())
        return;
    // The old size is read first because the resize leaves new elements undefined. Going from 3 to
    // 5 fills elements 3 and 4; when shrinking, the loop does not run.
    size_t old = channel.size();
    channel.resize_uninitialized(count);
    for (size_t i = old; i < count; i++)
        channel[i] = fill;
}

// Here i counts indices, not bytes. The value is copied out with memcpy because a sub-mesh may
// start at a byte offset that is not aligned for its index type.
uint32_t ReadIndex(const uint8_t* buffer, size_t i, int indexSize)
{
    if (indexSize == 2)
    {
        uint16_t v;
        memcpy(&v, buffer + i * 2, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, buffer + i * 4, 4);
    return v;
}

} // namespace

// An empty run gives minimum 65535 and maximum 0, from which maximum - minimum + 1 would wrap to a
// huge count, so callers have to rule out a count of 0 first.
void GetIndexRange16(const uint16_t* indices, size_t count, uint32_t& minimum, uint32_t& maximum)
{
    minimum = 65535;
    maximum = 0;
    for (size_t i = 0; i < count; i++)
    {
        minimum = std::min<uint32_t>(minimum, indices[i]);
        maximum = std::max<uint32_t>(maximum, indices[i]);
    }
}

// As with the 16-bit form, an empty run gives a minimum (2147483647) above the maximum (0).
void GetIndexRange32(const uint32_t* indices, size_t count, uint32_t& minimum, uint32_t& maximum)
{
    minimum = 2147483647u;
    maximum = 0;
    for (size_t i = 0; i < count; i++)
    {
        minimum = std::min(minimum, indices[i]);
        maximum = std::max(maximum, indices[i]);
    }
}

// --- Life cycle -----------------------------------------------------------------------------------

Mesh::Mesh(MemoryLabel& label, CreationMode mode)
    : NamedObject(label, mode),
      m_IndexBuffer(label),
      m_SubMeshes(label),
      m_BindPose(label),
      m_Vertices(label),
      m_Skin(label),
      m_CachedSkin2(label),
      m_CachedSkin1(label),
      m_UV(label),
      m_UV1(label),
      m_Colors(label),
      m_Normals(label),
      m_Tangents(label),
      m_CollisionTriangles(label),
      m_DeviceIndices(label)
{
    // A new mesh has one empty sub-mesh, so SetIndices on sub-mesh 0 works without a call to
    // SetSubMeshCount. Without a graphics device m_VBO is not created here.
    m_SubMeshes.push_back(SubMesh());
    if (IsGfxDevicePresent())
        m_VBO = GetGfxDevice().CreateVertexBuffer();
}

// Users are told first, while the mesh still has its data. The intermediate users are registered
// by the address of their Mesh pointer, and each such pointer is set to null so that none is left
// pointing at freed memory.
Mesh::~Mesh()
{
    NotifyObjectUsers(kOnDidModifyMeshDelete);
    for (Mesh** meshField : m_IntermediateUsers)
    {
        if (meshField != nullptr)
            *meshField = nullptr;
    }
    ReleaseSharedCollisionData();
    if (m_VBO != nullptr)
    {
        // The device that made the buffer also takes it back; only when no device is present is it
        // deleted directly.
        if (IsGfxDevicePresent())
            GetGfxDevice().DeleteVertexBuffer(m_VBO);
        else
            delete m_VBO;
        m_VBO = nullptr;
    }
    m_ObjectUsers.Clear();
    m_IntermediateUsers.Clear();
}

// Loading may have replaced the influences, so anything derived from the old ones is dropped
// first. Bit 1 of loadMode keeps the collision mesh from being marked stale, and bit 2 creates the
// shared meshes from cooked streams. The closing GetVertexBuffer call is made for its effect: its
// result and the missing mask are not used.
void Mesh::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    ClearSkinCaches();
    if (HasSharedCollisionMesh() && (loadMode & 1) == 0)
        m_CollisionMeshDirty = true;
    if (loadMode & 2)
        CreateSharedMeshesFromCookedStreams();
    uint32_t missing = 0;
    GetVertexBuffer(GetAvailableChannels(), missing);
}

// --- Users and messages ---------------------------------------------------------------------------

void Mesh::NotifyObjectUsers(const MessageIdentifier& message)
{
    // A receiver may leave the list while it handles the message: step past it first.
    ListNode* node = m_ObjectUsers.First();
    while (node != m_ObjectUsers.End())
    {
        ListNode* next = node->GetNext();
        // A node without an owner is skipped.
        Object* user = static_cast<OwnedListNode<Object>*>(node)->GetOwner();
        if (user != nullptr)
            SendMessageToObject(*user, message, MessagePayload());
        node = next;
    }
}

// The flags are or-ed in, so passing false leaves an earlier change pending and does not cancel
// it. The message goes out even when both arguments are false.
void Mesh::SetChannelsDirty(bool verticesChanged, bool indicesChanged)
{
    m_VerticesDirty |= verticesChanged;
    m_IndicesDirty |= indicesChanged;
    NotifyObjectUsers(kOnDidModifyMesh);
}

// --- Queries --------------------------------------------------------------------------------------

uint32_t Mesh::GetAvailableChannels() const
{
    // Positions are reported even for a mesh without vertices; the other channels count only when
    // they hold data.
    uint32_t channels = kChannelPosition;
    if (!m_Normals.empty())
        channels |= kChannelNormal;
    if (!m_Colors.empty())
        channels |= kChannelColor;
    if (!m_UV.empty())
        channels |= kChannelTexCoord0;
    if (!m_UV1.empty())
        channels |= kChannelTexCoord1;
    if (!m_Tangents.empty())
        channels |= kChannelTangent;
    return channels;
}

// The result's element type depends on bonesPerVertex: the stored influences for 4, weight pairs
// for 2, bare bone indices for 1, and null for other values or a mesh without skin. The reduced
// forms are built on first request and kept, so whatever changes m_Skin has to call
// ClearSkinCaches, after which pointers handed out earlier must not be used.
const void* Mesh::GetSkinInfluences(int bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    switch (bonesPerVertex)
    {
    case 4:
        return m_Skin.data();
    case 1:
        if (m_CachedSkin1.empty())
        {
            m_CachedSkin1.resize_uninitialized(m_Skin.size());
            // Weights are dropped here: the vertex follows the bone in slot 0 completely, whatever
            // its weight was.
            for (size_t i = 0; i < m_Skin.size(); i++)
                m_CachedSkin1[i] = m_Skin[i].boneIndex[0];
        }
        return m_CachedSkin1.data();
    case 2:
        if (m_CachedSkin2.empty())
        {
            m_CachedSkin2.resize_uninitialized(m_Skin.size());
            for (size_t i = 0; i < m_Skin.size(); i++)
            {
                const BoneInfluence& in = m_Skin[i];
                // The two kept weights are scaled to sum to 1 again. Weights 0.5, 0.3, 0.2 and 0
                // give an inverse of 1 / 0.8 = 1.25, and so 0.625 and 0.375.
                float inverse = 1.0f / (in.weight[0] + in.weight[1]);
                BoneInfluence2& out = m_CachedSkin2[i];
                out.weight[0] = in.weight[0] * inverse;
                out.weight[1] = in.weight[1] * inverse;
                // First weights summing to zero would give NaN weights and vertices: such a
                // vertex follows its first bone.
                if (!std::isfinite(inverse))
                {
                    out.weight[0] = 1.0f;
                    out.weight[1] = 0.0f;
                }
                out.boneIndex[0] = in.boneIndex[0];
                out.boneIndex[1] = in.boneIndex[1];
            }
        }
        return m_CachedSkin2.data();
    default:
        return nullptr;
    }
}

// An empty cache is what tells GetSkinInfluences to build it again, and the flag does the same for
// BoneIndicesBelow.
void Mesh::ClearSkinCaches()
{
    // Emptied, the storage kept.
    m_CachedSkin1.resize_uninitialized(0);
    m_CachedSkin2.resize_uninitialized(0);
    m_BoneIndexLimitsValid = false;
}

// Tells whether the bone slots in use all index into an array of boneCount bones. The limits are
// gathered once and kept until the influences change, so repeated calls do not scan the skin. A
// single influence with bones 3, 7, 1 and 9 gives the limits 3, 7 and 9: with 8 bones the test
// passes for one or two bones per vertex and fails for four.
bool Mesh::BoneIndicesBelow(int bonesPerVertex, int boneCount)
{
    if (!m_BoneIndexLimitsValid)
    {
        // The highest index of the first one, two and four slots, compared unsigned so that a
        // negative index counts as too large.
        uint32_t highest[3] = {0, 0, 0};
        for (const BoneInfluence& influence : m_Skin)
        {
            highest[0] = std::max(highest[0], uint32_t(influence.boneIndex[0]));
            highest[1] = std::max(highest[1], uint32_t(influence.boneIndex[1]));
            highest[2] = std::max({highest[2], uint32_t(influence.boneIndex[2]), uint32_t(influence.boneIndex[3])});
        }
        m_BoneIndexLimits[0] = highest[0];
        // Each limit includes the one before it, since using two bones also reads the first, and
        // using four reads the first two.
        m_BoneIndexLimits[1] = std::max(highest[0], highest[1]);
        m_BoneIndexLimits[2] = std::max(m_BoneIndexLimits[1], highest[2]);
        m_BoneIndexLimitsValid = true;
    }
    // Without influences no bone is read, so even a boneCount of 0 passes. Testing boneCount for 0
    // or less afterwards also keeps a negative count from turning into a large unsigned one below.
    if (m_Skin.empty())
        return true;
    if (boneCount <= 0)
        return false;
    // Any value other than 1 or 2 is checked against all four slots.
    const int slot = bonesPerVertex == 1 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    return m_BoneIndexLimits[slot] < uint32_t(boneCount);
}

// --- Bounds ---------------------------------------------------------------------------------------

void Mesh::SetBounds(const AABB& box)
{
    // Only the box of the whole mesh is replaced; the sub-mesh boxes keep their values.
    m_LocalAABB = box;
    NotifyObjectUsers(kOnDidModifyMeshBounds);
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsInternal();
    NotifyObjectUsers(kOnDidModifyMeshBounds);
}

// Does the work without sending a message, which is left to the caller. A mesh without vertices
// gets the zero box, and the sub-mesh boxes are then derived from the positions their indices use.
void Mesh::RecalculateBoundsInternal()
{
    if (m_Vertices.empty())
        m_LocalAABB = AABB::zero;
    else
    {
        MinMaxAABB box;
        for (const Vector3f& p : m_Vertices)
            box.Encapsulate(p);
        m_LocalAABB = AABB::FromMinMaxAABB(box);
    }
    for (unsigned i = 0; i < GetSubMeshCount(); i++)
        RecalculateSubMeshBounds(i);
}

// Finds the span of vertices that the sub-mesh's indices touch. Indices 4, 9 and 6 give
// firstVertex 4 and vertexCount 6, so unused vertices inside the span are counted too. The range
// is zeroed first, which makes every later early return leave an empty range.
void Mesh::RecalculateSubMeshVertexRange(unsigned subMesh)
{
    if (subMesh >= GetSubMeshCount())
        return;
    SubMesh& sub = m_SubMeshes[subMesh];
    sub.firstVertex = 0;
    sub.vertexCount = 0;
    if (sub.indexCount == 0)
        return;
    // A damaged record (range past the buffer) gets the part of its range that exists.
    int indexSize = GetIndexSize();
    // Comparing before subtracting keeps the unsigned difference from wrapping. With a 20-byte
    // buffer, firstByte 12 and 16-bit indices, (20 - 12) / 2 = 4 indices can be read, even if the
    // record claims more.
    size_t available = sub.firstByte < m_IndexBuffer.size() ? (m_IndexBuffer.size() - sub.firstByte) / size_t(indexSize) : 0;
    size_t count = std::min<size_t>(sub.indexCount, available);
    if (count == 0)
        return;
    uint32_t minimum = 0, maximum = 0;
    if (indexSize == 2)
    {
        // The bytes go into a typed array first because firstByte need not be aligned for direct
        // access.
        std::vector<uint16_t> indices(count);
        memcpy(indices.data(), m_IndexBuffer.data() + sub.firstByte, count * 2);
        GetIndexRange16(indices.data(), count, minimum, maximum);
    }
    else
    {
        std::vector<uint32_t> indices(count);
        memcpy(indices.data(), m_IndexBuffer.data() + sub.firstByte, count * 4);
        GetIndexRange32(indices.data(), count, minimum, maximum);
    }
    sub.firstVertex = minimum;
    sub.vertexCount = maximum - minimum + 1;
}

// Encloses just the positions this sub-mesh refers to, so its box can be smaller than the mesh's.
// If no index reaches an existing position, the result is the zero box.
void Mesh::RecalculateSubMeshBounds(unsigned subMesh)
{
    if (subMesh >= GetSubMeshCount())
        return;
    SubMesh& sub = m_SubMeshes[subMesh];
    int indexSize = GetIndexSize();
    size_t available = sub.firstByte < m_IndexBuffer.size() ? (m_IndexBuffer.size() - sub.firstByte) / size_t(indexSize) : 0;
    size_t count = std::min<size_t>(sub.indexCount, available);
    MinMaxAABB box;
    const uint8_t* indices = m_IndexBuffer.data() + sub.firstByte;
    bool any = false;
    for (size_t i = 0; i < count; i++)
    {
        uint32_t index = ReadIndex(indices, i, indexSize);
        // Indices past the positions (data not yet consistent) add nothing.
        if (index < m_Vertices.size())
        {
            box.Encapsulate(m_Vertices[index]);
            any = true;
        }
    }
    sub.localAABB = any ? AABB::FromMinMaxAABB(box) : AABB::zero;
}

// A null pointer selects the mesh's whole index buffer in its own format, and the count and flags
// passed in are then ignored. SetVertices uses this to test the stored indices against a new
// vertex count.
bool Mesh::ValidateIndices(uint32_t vertexCount, const void* indices, size_t count, int flags) const
{
    if (indices == nullptr)
    {
        indices = m_IndexBuffer.data();
        count = GetTotalIndexCount();
        flags = m_Use16BitIndices ? k16BitIndices : 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(indices);
    int indexSize = (flags & k16BitIndices) ? 2 : 4;
    for (size_t i = 0; i < count; i++)
    {
        if (ReadIndex(bytes, i, indexSize) >= vertexCount)
            return false;
    }
    return true;
}

// --- Channel setters ------------------------------------------------------------------------------

void Mesh::MarkCollisionDirtyIfShared()
{
    if (HasSharedCollisionMesh())
        m_CollisionMeshDirty = true;
}

// Every check comes before the first change, so a refused call leaves the mesh as it was. The
// stored indices are tested only when the count differs: shrinking from 10 to 6 vertices is
// refused while a triangle still uses vertex 7. Null with a count of 0 empties the positions,
// provided no indices are left.
bool Mesh::SetVertices(const Vector3f* data, size_t count)
{
    if (data == nullptr && count != 0)
    {
        MeshError("Mesh.vertices is NULL.", GetInstanceID());
        return false;
    }
    bool hadNoVertices = false;
    bool countChanged = false;
    if (count != m_Vertices.size())
    {
        if (count > kMaxVertexCount)
        {
            MeshError("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.", GetInstanceID());
            return false;
        }
        if (!ValidateIndices(uint32_t(count), nullptr, 0, 0))
        {
            MeshError("Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.",
                              GetInstanceID());
            return false;
        }
        // The other channels follow the new vertex count, and empty ones stay empty. Added
        // vertices get zero texture coordinates, white, or a copy of the last influence, tangent
        // or normal.
        ResizeChannel(m_UV, count, Vector2f(0, 0));
        ResizeChannel(m_UV1, count, Vector2f(0, 0));
        ResizeChannel(m_Colors, count, Color32(255, 255, 255, 255));
        if (!m_Skin.empty())
        {
            ResizeChannel(m_Skin, count, m_Skin.back());
            ClearSkinCaches();
        }
        if (!m_Tangents.empty())
            ResizeChannel(m_Tangents, count, m_Tangents.back());
        if (!m_Normals.empty())
            ResizeChannel(m_Normals, count, m_Normals.back());
        // Has to be read before the copy below fills the array.
        hadNoVertices = m_Vertices.empty();
        countChanged = true;
    }
    CopyChannel(m_Vertices, data, count);
    // Bounds are computed only when the mesh had no vertices before. Replacing existing positions
    // keeps the old boxes until RecalculateBounds is called. It runs after the copy because it
    // reads m_Vertices.
    if (hadNoVertices)
        RecalculateBounds();
    m_VerticesDirty = true;
    if (countChanged)
        m_IndicesDirty = true;
    NotifyObjectUsers(kOnDidModifyMesh);
    MarkCollisionDirtyIfShared();
    return true;
}

namespace
{
// The common form of the per-vertex channel setters.
template<class T>
bool SetChannel(Mesh& mesh, dynamic_array<T>& channel, const T* data, size_t count, bool nullEmpties, const char* error)
{
    // With nullEmpties set, a null pointer empties the channel whatever the count. Otherwise null
    // with a count other than 0 falls through to the error below, and the old data stays.
    if (count == 0 || (nullEmpties && data == nullptr))
    {
        channel.clear();
        return true;
    }
    if (data == nullptr || count != mesh.GetVertexCount())
    {
        MeshError(error, mesh.GetInstanceID());
        return false;
    }
    CopyChannel(channel, data, count);
    mesh.SetChannelsDirty(true, false);
    return true;
}
} // namespace

bool Mesh::SetNormals(const Vector3f* data, size_t count)
{
    return SetChannel(*this, m_Normals, data, count, true,
                      "Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
}

// Unlike the other channels set this way, null tangents with a count other than 0 are an error and
// do not empty the channel.
bool Mesh::SetTangents(const Vector4f* data, size_t count)
{
    return SetChannel(*this, m_Tangents, data, count, false,
                      "Mesh.tangents is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
}

bool Mesh::SetUV(const Vector2f* data, size_t count)
{
    return SetChannel(*this, m_UV, data, count, true,
                      "Mesh.uv is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
}

bool Mesh::SetUV1(const Vector2f* data, size_t count)
{
    return SetChannel(*this, m_UV1, data, count, true,
                      "Mesh.uv1 is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
}

bool Mesh::SetColors32(const Color32* data, size_t count)
{
    return SetChannel(*this, m_Colors, data, count, true,
                      "Mesh.colors is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
}

// Converts to the stored 32-bit colours and hands them to SetColors32. The length is checked here
// too, so that a wrong one is refused before the conversion array is allocated.
bool Mesh::SetColors(const ColorRGBA* data, size_t count)
{
    if (count == 0 || data == nullptr)
        return SetColors32(nullptr, 0);
    if (count != GetVertexCount())
    {
        MeshError("Mesh.colors is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
                  GetInstanceID());
        return false;
    }
    std::vector<Color32> converted(count);
    for (size_t i = 0; i < count; i++)
        converted[i] = Color32::FromColorRGBA(data[i]);
    return SetColors32(converted.data(), count);
}

// Both the emptying and the replacing path clear the skin caches; otherwise GetSkinInfluences
// would go on returning reduced weights of the old skin.
bool Mesh::SetBoneWeights(const BoneInfluence* data, size_t count)
{
    if (count == 0)
    {
        m_Skin.clear();
        ClearSkinCaches();
        return true;
    }
    if (data == nullptr || count != GetVertexCount())
    {
        MeshError("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
                          GetInstanceID());
        return false;
    }
    CopyChannel(m_Skin, data, count);
    ClearSkinCaches();
    NotifyObjectUsers(kOnDidModifyMesh);
    return true;
}

// The number of poses is not compared with the influences; BoneIndicesBelow answers that question.
// A null pointer forces the count to 0 so that no range is formed from it.
void Mesh::SetBindposes(const Matrix4x4f* data, size_t count)
{
    if (data == nullptr)
        count = 0;
    m_BindPose.assign(data, data + count);
}

// --- Indices and sub-meshes -----------------------------------------------------------------------

bool Mesh::SetIndices(const void* indices, uint32_t count, unsigned subMesh, int flags)
{
    // All checks come before the first change, so a refused call leaves buffer and records alone.
    // With kDontAssignIndices the call only sizes the sub-mesh's place in the buffer: null is then
    // allowed and the index check is skipped.
    if (indices == nullptr && count != 0 && (flags & kDontAssignIndices) == 0)
    {
        MeshError("failed setting triangles. triangles is NULL", GetInstanceID());
        return false;
    }
    if (subMesh >= GetSubMeshCount())
    {
        MeshError("Failed setting triangles. Submesh index is out of bounds.", GetInstanceID());
        return false;
    }
    // A strip may have any length; a list needs three indices per triangle.
    if ((flags & kTriangleStrip) == 0 && count % 3 != 0)
    {
        MeshError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", GetInstanceID());
        return false;
    }
    if ((flags & kDontAssignIndices) == 0 && !ValidateIndices(GetVertexCount(), indices, count, flags))
    {
        MeshError("Failed setting triangles. Some indices are referencing out of bounds vertices.", GetInstanceID());
        return false;
    }

    // Bytes per stored index. This follows the mesh's own format, which may differ from the format
    // of the caller's indices.
    const size_t s = size_t(GetIndexSize());
    SubMesh& sub = m_SubMeshes[subMesh];
    // A record whose range lies past the buffer (damaged data) is re-based at the buffer's end.
    size_t start = std::min<size_t>(sub.firstByte, m_IndexBuffer.size());
    // Three 16-bit sub-meshes of 6, 3 and 6 indices take 12, 6 and 12 bytes. Giving the middle one
    // 6 indices means start 12, oldBytes 6, newBytes 12 and tail 12: the buffer grows from 30 to
    // 36 bytes and the last sub-mesh moves from byte 18 to byte 24.
    size_t oldBytes = std::min<size_t>(size_t(sub.indexCount) * s, m_IndexBuffer.size() - start);
    size_t newBytes = size_t(count) * s;
    size_t tail = m_IndexBuffer.size() - start - oldBytes;
    if (newBytes != oldBytes)
    {
        // The buffer grows before the tail is moved and shrinks only afterwards, so the move stays
        // inside the buffer both ways.
        size_t newSize = m_IndexBuffer.size() - oldBytes + newBytes;
        if (newBytes > oldBytes)
            m_IndexBuffer.resize_initialized(newSize);
        // Fetched after growing, because the resize may move the storage.
        uint8_t* base = m_IndexBuffer.data();
        // The old and new places of the tail can overlap, which memcpy does not allow.
        memmove(base + start + newBytes, base + start + oldBytes, tail);
        if (newBytes > oldBytes)
            memset(base + start + oldBytes, 0, newBytes - oldBytes);
        else
            m_IndexBuffer.resize_uninitialized(newSize);
    }
    sub.firstByte = uint32_t(start);
    sub.indexCount = count;
    sub.isTriStrip = uint32_t(flags & kTriangleStrip);
    // Later sub-meshes are placed end to end, matching the moved tail. This relies on the
    // sub-meshes lying in the buffer in order and without gaps.
    for (unsigned i = subMesh + 1; i < GetSubMeshCount(); i++)
        m_SubMeshes[i].firstByte = m_SubMeshes[i - 1].firstByte + m_SubMeshes[i - 1].indexCount * uint32_t(s);

    uint8_t* destination = m_IndexBuffer.data() + start;
    if ((flags & kDontAssignIndices) == 0 && count != 0)
    {
        const bool source16 = (flags & k16BitIndices) != 0;
        if ((source16 && s == 2) || (!source16 && s == 4))
            memcpy(destination, indices, newBytes);
        else
        {
            const uint8_t* source = static_cast<const uint8_t*>(indices);
            for (uint32_t i = 0; i < count; i++)
            {
                // Converts between the two widths through a 32-bit value. Narrowing keeps the low
                // 16 bits, which loses nothing for indices below 65536.
                uint32_t value = ReadIndex(source, i, source16 ? 2 : 4);
                if (s == 2)
                {
                    uint16_t low = uint16_t(value);
                    memcpy(destination + i * 2, &low, 2);
                }
                else
                    memcpy(destination + i * 4, &value, 4);
            }
        }
    }

    // A strip's triangles cannot be had from its length alone, since degenerate ones are left out,
    // so they are counted from the indices now in the buffer. This has to follow the copy above.
    if (sub.isTriStrip)
    {
        if (s == 2)
        {
            std::vector<uint16_t> stored(count);
            if (count != 0)
                memcpy(stored.data(), destination, newBytes);
            sub.triangleCount = CountNonDegenerateStripTriangles(stored.data(), count);
        }
        else
        {
            std::vector<uint32_t> stored(count);
            if (count != 0)
                memcpy(stored.data(), destination, newBytes);
            sub.triangleCount = CountNonDegenerateStripTriangles32(stored.data(), count);
        }
    }
    else
        sub.triangleCount = count / 3;

    // Sub-mesh 0 takes its range and box from the whole mesh without a scan of the indices, so
    // m_LocalAABB must already be current.
    if (flags & kSubMeshSpansWholeMesh)
    {
        m_SubMeshes[0].firstVertex = 0;
        m_SubMeshes[0].vertexCount = GetVertexCount();
        m_SubMeshes[0].localAABB = m_LocalAABB;
    }
    else
    {
        RecalculateSubMeshVertexRange(subMesh);
        RecalculateSubMeshBounds(subMesh);
        NotifyObjectUsers(kOnDidModifyMeshBounds);
    }
    // Runs after the buffer and the records are final, because it reads the triangles of all
    // sub-meshes again.
    if (flags & kRebuildCollisionTriangles)
        RebuildCollisionTriangles();
    m_IndicesDirty = true;
    NotifyObjectUsers(kOnDidModifyMesh);
    return true;
}

void Mesh::SetSubMeshCount(unsigned count)
{
    // A count of 0 leaves not even an empty sub-mesh, so SetIndices refuses every index until the
    // count is raised again.
    if (count == 0)
    {
        m_IndexBuffer.clear();
        m_SubMeshes.clear();
        return;
    }
    if (count < GetSubMeshCount())
    {
        // Cutting at the start of the first dropped sub-mesh removes the indices of all dropped
        // ones, because they lie in order. With sub-meshes starting at bytes 0, 12 and 18, a count
        // of 1 keeps 12 bytes.
        size_t cut = std::min<size_t>(m_SubMeshes[count].firstByte, m_IndexBuffer.size());
        m_IndexBuffer.resize_uninitialized(cut);
        m_SubMeshes.resize_uninitialized(count);
        return;
    }
    while (GetSubMeshCount() < count)
    {
        SubMesh sub;
        // A new sub-mesh is empty and starts at the end of the buffer, so that its first indices
        // are appended there.
        sub.firstByte = uint32_t(m_IndexBuffer.size());
        m_SubMeshes.push_back(sub);
    }
}

// Appends to the array without clearing it, which lets GetTriangles collect several sub-meshes in
// one. Strips are unpacked into separate triangles, so callers receive a list either way.
void Mesh::GetSubMeshTriangles(std::vector<int32_t>& triangles, unsigned subMesh) const
{
    if (subMesh >= GetSubMeshCount())
    {
        MeshError("Failed getting triangles. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    const SubMesh& sub = m_SubMeshes[subMesh];
    int indexSize = GetIndexSize();
    size_t available = sub.firstByte < m_IndexBuffer.size() ? (m_IndexBuffer.size() - sub.firstByte) / size_t(indexSize) : 0;
    size_t count = std::min<size_t>(sub.indexCount, available);
    const uint8_t* indices = m_IndexBuffer.data() + sub.firstByte;
    if (sub.isTriStrip)
    {
        DestripifyAppend(indices, count, indexSize, triangles);
        return;
    }
    triangles.reserve(triangles.size() + count);
    for (size_t i = 0; i < count; i++)
        triangles.push_back(int32_t(ReadIndex(indices, i, indexSize)));
}

// Triangles are numbered through the sub-meshes in order: if the first has 2 triangles, triangle 2
// is the first one of the second.
void Mesh::GetTriangles(std::vector<int32_t>& triangles) const
{
    triangles.clear();
    for (unsigned i = 0; i < GetSubMeshCount(); i++)
        GetSubMeshTriangles(triangles, i);
}

// Gives the stored strip as it is, without unpacking. A sub-mesh that holds a list gives an empty
// result and no error.
void Mesh::GetTriangleStrip(std::vector<int32_t>& strip, unsigned subMesh) const
{
    strip.clear();
    if (subMesh >= GetSubMeshCount())
    {
        MeshError("Failed getting triangles. Submesh index is out of bounds.", GetInstanceID());
        return;
    }
    const SubMesh& sub = m_SubMeshes[subMesh];
    if (!sub.isTriStrip)
        return;
    const int indexSize = GetIndexSize();
    size_t available = sub.firstByte < m_IndexBuffer.size() ? (m_IndexBuffer.size() - sub.firstByte) / size_t(indexSize) : 0;
    size_t count = std::min<size_t>(sub.indexCount, available);
    strip.reserve(count);
    for (size_t i = 0; i < count; i++)
        strip.push_back(int32_t(ReadIndex(m_IndexBuffer.data() + sub.firstByte, i, indexSize)));
}

// Unpacks the whole mesh on every call, so it is costly in a loop. When the triangle does not
// exist, out is left untouched.
bool Mesh::GetTriangleVertexIndices(uint32_t triangle, int32_t out[3]) const
{
    std::vector<int32_t> triangles;
    GetTriangles(triangles);
    // Computed in 64 bits because a large number would wrap: 1431655765 * 3 + 3 comes to 2 in 32
    // bits and would pass the test.
    if (uint64_t(triangle) * 3 + 3 > triangles.size())
        return false;
    out[0] = triangles[triangle * 3];
    out[1] = triangles[triangle * 3 + 1];
    out[2] = triangles[triangle * 3 + 2];
    return true;
}

void Mesh::RebuildCollisionTriangles()
{
    std::vector<int32_t> triangles;
    GetTriangles(triangles);
    m_CollisionTriangles.resize_uninitialized(triangles.size());
    uint32_t highest = 0;
    for (size_t i = 0; i < triangles.size(); i++)
    {
        m_CollisionTriangles[i] = uint32_t(triangles[i]);
        // The highest index plus one is the number of vertices the collision mesh needs: indices
        // 0, 1, 2, 2, 1 and 5 give 6. Adding one to each index lets a mesh without triangles give
        // 0.
        highest = std::max(highest, uint32_t(triangles[i]) + 1);
    }
    m_CollisionVertexCount = int32_t(highest);
    MarkCollisionDirtyIfShared();
}

void Mesh::Clear()
{
    m_SubMeshes.clear();
    // Leaves one empty sub-mesh, the state the constructor sets up. The mesh's box is not reset
    // here; the next SetVertices with data finds no vertices and computes it again.
    m_SubMeshes.push_back(SubMesh());
    m_IndexBuffer.clear();
    m_Use16BitIndices = 1;
    m_Vertices.clear();
    m_UV.clear();
    m_UV1.clear();
    m_Colors.clear();
    m_Tangents.clear();
    m_Normals.clear();
    m_Skin.clear();
    m_BoneIndexLimitsValid = false;
    m_CollisionVertexCount = 0;
    m_CollisionTriangles.clear();
    m_VerticesDirty = true;
    m_IndicesDirty = true;
    NotifyObjectUsers(kOnDidModifyMesh);
    MarkCollisionDirtyIfShared();
}

// Replaces the normals with ones computed from the triangles of all sub-meshes together, with
// strips unpacked first. A mesh without vertices ends up with an empty normal channel.
void Mesh::RecalculateNormals()
{
    const size_t vertexCount = m_Vertices.size();
    m_Normals.resize_uninitialized(vertexCount);
    if (vertexCount > 0)
    {
        std::vector<int32_t> triangles;
        GetTriangles(triangles);
        CalculateNormals(m_Vertices.data(), triangles.data(), int(vertexCount), int(triangles.size() / 3), m_Normals.data());
    }
    m_VerticesDirty = true;
    NotifyObjectUsers(kOnDidModifyMesh);
}

// Turns triangle lists into strips, one sub-mesh at a time. Sub-meshes that are already strips or
// have no indices are skipped, and one that StripifyIndices declines keeps its list.
void Mesh::Optimize()
{
    RecalculateBoundsInternal();
    NotifyObjectUsers(kOnDidModifyMeshBounds);
    std::vector<int32_t> triangles, strip;
    for (unsigned i = 0; i < GetSubMeshCount(); i++)
    {
        const SubMesh& sub = m_SubMeshes[i];
        if (sub.isTriStrip || sub.indexCount == 0)
            continue;
        triangles.clear();
        GetSubMeshTriangles(triangles, i);
        // The strip holds 32-bit values, so k16BitIndices is not passed, and SetIndices narrows
        // them where the mesh stores 16 bits. Each converted sub-mesh also rebuilds the collision
        // triangles and notifies the users.
        if (StripifyIndices(triangles.data(), triangles.size(), strip))
            SetIndices(strip.data(), uint32_t(strip.size()), i, kTriangleStrip | kRebuildCollisionTriangles);
    }
    m_IndicesDirty = true;
    NotifyObjectUsers(kOnDidModifyMesh);
}
