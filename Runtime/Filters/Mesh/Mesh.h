#pragma once
// The triangle mesh asset. Every vertex attribute lives in an array of its own (empty, or one
// element per position); the indices of all sub-meshes lie back to back in one byte buffer of
// 16-bit or 32-bit indices, and each sub-mesh records its range of that buffer, the vertex range
// it references and its bounds. The mesh also keeps the collision triangles that physics cooks,
// the shared cooked collision meshes, the device vertex buffer, and two lists of users: the
// objects that hear its change messages (mesh renderers, skinned mesh renderers, mesh colliders)
// and the one-frame renderers that draw it.
//
// Invariants the editing operations keep:
// - every per-vertex array is empty or exactly as long as m_Vertices;
// - every index is below the vertex count;
// - sub-meshes are packed in order (firstByte of i + 1 = firstByte of i + indexCount x index size);
// - a new or cleared mesh has exactly one default sub-mesh;
// - m_LocalAABB is stored, not derived (RecalculateBounds, SetBounds, the first SetVertices of a
//   mesh without vertices, loading and copying change it);
// - code that changes the arrays directly calls SetChannelsDirty afterwards.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Filters/Mesh/TriangleStrips.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class MessageIdentifier;
class VBO;
struct VertexBufferData;
class NxTriangleMesh;
class NxConvexMesh;
class NxStream;
class CookingMemoryStream;

// One sub-mesh: its range of the index buffer, the vertex range it references and its bounds.
struct SubMesh
{
    uint32_t firstByte = 0;     // byte offset of its first index in m_IndexBuffer
    uint32_t indexCount = 0;
    uint32_t isTriStrip = 0;    // 0 triangle list, else triangle strip
    uint32_t triangleCount = 0; // list: indexCount / 3; strip: triangles with three distinct indices
    uint32_t firstVertex = 0;   // lowest index referenced
    uint32_t vertexCount = 0;   // highest - lowest + 1; 0 without indices
    AABB localAABB;             // bounds of the positions referenced

    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
        transfer.Transfer(triangleCount, "triangleCount");
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(localAABB, "localAABB");
    }
};
static_assert(sizeof(SubMesh) == 48, "SubMesh is streamed as twelve 4-byte words");

// Per-vertex skin weights of up to four bones.
struct BoneInfluence
{
    float weight[4] = {0, 0, 0, 0};
    int32_t boneIndex[4] = {0, 0, 0, 0};

    static const char* GetTypeString() { return "BoneInfluence"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(weight[0], "weight[0]");
        transfer.Transfer(weight[1], "weight[1]");
        transfer.Transfer(weight[2], "weight[2]");
        transfer.Transfer(weight[3], "weight[3]");
        transfer.TransferWithTypeString(boneIndex[0], "boneIndex[0]", "int");
        transfer.TransferWithTypeString(boneIndex[1], "boneIndex[1]", "int");
        transfer.TransferWithTypeString(boneIndex[2], "boneIndex[2]", "int");
        transfer.TransferWithTypeString(boneIndex[3], "boneIndex[3]", "int");
    }
};
static_assert(sizeof(BoneInfluence) == 32, "BoneInfluence is streamed as eight 4-byte words");

// The two-bone influence stream that skinning reads: the first two weights normalised to sum 1.
struct BoneInfluence2
{
    float weight[2];
    int32_t boneIndex[2];
};

// Both records are runs of 4-byte words: arrays of them are streamed as blocks, and a byte-swapped
// read swaps every word.
template<class T>
struct SerializeTraitsWordRecord
{
    static const char* GetTypeString(const T*) { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr bool kSwapsAsFloats = true;
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
};
template<>
struct SerializeTraits<SubMesh> : SerializeTraitsWordRecord<SubMesh>
{
};
template<>
struct SerializeTraits<BoneInfluence> : SerializeTraitsWordRecord<BoneInfluence>
{
};

// The lowest and highest of count indices, compared unsigned. The 16-bit form starts from 65535
// and 0, the 32-bit form from 2147483647 and 0 (what an empty range reports).
void GetIndexRange16(const uint16_t* indices, size_t count, uint32_t& minimum, uint32_t& maximum);
void GetIndexRange32(const uint32_t* indices, size_t count, uint32_t& minimum, uint32_t& maximum);

class Mesh : public NamedObject
{
    REGISTER_DERIVED_CLASS(Mesh, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef dynamic_array<uint8_t> IndexBuffer;
    typedef dynamic_array<SubMesh> SubMeshContainer;
    typedef dynamic_array<uint32_t> CollisionTriangles;
    typedef IntrusiveList<Object> ObjectUserList;
    // A one-frame renderer joins with a node whose owner is its own mesh pointer field, which the
    // mesh clears when it is destroyed.
    typedef IntrusiveList<Mesh*> IntermediateUserList;

    // Bits of m_MeshUsageFlags.
    enum
    {
        kMeshUsageFlagConvexCollision = 2,   // cook the convex collision mesh while loading
        kMeshUsageFlagTriangleCollision = 4, // cook the triangle collision mesh while loading
    };
    // Flags of SetIndices (and ValidateIndices, which reads only the first).
    enum
    {
        k16BitIndices = 1,
        kTriangleStrip = 2,
        kRebuildCollisionTriangles = 4,
        kDontAssignIndices = 8,       // reserve the range only; the caller writes the indices
        kSubMeshSpansWholeMesh = 16,  // sub-mesh 0 spans every vertex with the mesh's bounds
    };
    // Channel bits of GetAvailableChannels (the VertexChannel bits of the device layer).
    enum
    {
        kChannelPosition = 1,
        kChannelNormal = 2,
        kChannelColor = 4,
        kChannelTexCoord0 = 8,
        kChannelTexCoord1 = 16,
        kChannelTangent = 32,
    };
    // The serialized layout version.
    static constexpr int kSerializedVersion = 5;
    // SetVertices refuses more.
    static constexpr uint32_t kMaxVertexCount = 65000;

    // One default sub-mesh, both dirty flags set, and a vertex buffer when a device exists.
    Mesh(MemoryLabel& label, CreationMode mode);
    // "OnDidModifyMeshDelete" to the users, the intermediate renderers' mesh pointers cleared,
    // the shared collision meshes released, the vertex buffer deleted.
    ~Mesh() override;

    // Loading thread: cooks the collision meshes that m_MeshUsageFlags asks for into streams.
    void AfterReadOnLoadingThread() override;
    // Empties the skin caches; mode without bit 1 marks the collision meshes dirty when any exist;
    // mode with bit 2 creates the shared collision meshes from the cooked streams; then the device
    // upload hook.
    void AfterLoad(int loadMode) override;
    bool SkipReferencesInAssetGC() const override { return true; }

    // --- Users and messages ---------------------------------------------------------------------
    // A user joins by moving its node to the back of the list; it leaves (RemoveFromList) before
    // it is destroyed.
    void AddObjectUser(OwnedListNode<Object>& node) { m_ObjectUsers.PushBack(node); }
    void AddIntermediateUser(OwnedListNode<Mesh*>& node) { m_IntermediateUsers.PushBack(node); }
    ObjectUserList& GetObjectUsers() { return m_ObjectUsers; }
    IntermediateUserList& GetIntermediateUsers() { return m_IntermediateUsers; }
    // Sends the message, without payload, to every object user in list order.
    void NotifyObjectUsers(const MessageIdentifier& message);
    // ORs into the dirty flags, then "OnDidModifyMesh".
    void SetChannelsDirty(bool verticesChanged, bool indicesChanged);

    // --- Queries ----------------------------------------------------------------------------------
    uint32_t GetVertexCount() const { return uint32_t(m_Vertices.size()); }
    unsigned GetSubMeshCount() const { return unsigned(m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(unsigned index) const { return m_SubMeshes[index]; }
    // The index buffer plus the sub-mesh's firstByte; no range check.
    const uint8_t* GetSubMeshIndexPointer(unsigned subMesh) const { return m_IndexBuffer.data() + m_SubMeshes[subMesh].firstByte; }
    // 1, plus a bit per channel that is not empty.
    uint32_t GetAvailableChannels() const;
    // The influence stream skinning reads for 1, 2 or 4 bones per vertex; null without skin or
    // for another count. The 1- and 2-bone forms are cached on first request.
    const void* GetSkinInfluences(int bonesPerVertex);
    int GetIndexSize() const { return m_Use16BitIndices ? 2 : 4; }
    uint32_t GetTotalIndexCount() const { return uint32_t(m_IndexBuffer.size() / size_t(GetIndexSize())); }

    // --- Bounds ---------------------------------------------------------------------------------
    const AABB& GetBounds() const { return m_LocalAABB; }
    // Stores the box, then "OnDidModifyMeshBounds".
    void SetBounds(const AABB& box);
    // RecalculateBoundsInternal, then "OnDidModifyMeshBounds".
    void RecalculateBounds();
    // The mesh's bounds from all positions, then every sub-mesh's; sends nothing.
    void RecalculateBoundsInternal();
    void RecalculateSubMeshVertexRange(unsigned subMesh);
    void RecalculateSubMeshBounds(unsigned subMesh);
    // With indices: each of count indices (16-bit with k16BitIndices, else 32-bit) is below
    // vertexCount. With null: the mesh's own index buffer at its index size.
    bool ValidateIndices(uint32_t vertexCount, const void* indices, size_t count, int flags) const;

    // --- Editing -----------------------------------------------------------------------------
    // Channel setters: count 0 (or null) empties the channel; a count other than the vertex count
    // is refused with an error. On success the channel is copied, vertices are dirty and the users
    // hear "OnDidModifyMesh".
    bool SetVertices(const Vector3f* data, size_t count);
    bool SetNormals(const Vector3f* data, size_t count);
    bool SetTangents(const Vector4f* data, size_t count);
    bool SetUV(const Vector2f* data, size_t count);
    bool SetUV1(const Vector2f* data, size_t count);
    bool SetColors32(const Color32* data, size_t count);
    bool SetColors(const ColorRGBA* data, size_t count);
    // Empties the skin caches; no dirty flag.
    bool SetBoneWeights(const BoneInfluence* data, size_t count);
    // Any count; no check, flag or message.
    void SetBindposes(const Matrix4x4f* data, size_t count);

    // Sets one sub-mesh's indices (flags above); false with an error and the mesh unchanged when
    // refused.
    bool SetIndices(const void* indices, uint32_t count, unsigned subMesh, int flags);
    // Cuts or extends the sub-mesh list (and cuts the index buffer); no flag, no message.
    void SetSubMeshCount(unsigned count);
    // Every sub-mesh's triangle list in order, strips converted.
    void GetTriangles(std::vector<int32_t>& triangles) const;
    // Appends one sub-mesh's triangle list.
    void GetSubMeshTriangles(std::vector<int32_t>& triangles, unsigned subMesh) const;
    // The sub-mesh's indices when it is a strip; empty for a triangle list.
    void GetTriangleStrip(std::vector<int32_t>& strip, unsigned subMesh) const;
    // The three indices of that triangle of GetTriangles; false past the end.
    bool GetTriangleVertexIndices(uint32_t triangle, int32_t out[3]) const;
    // m_CollisionTriangles from GetTriangles, m_CollisionVertexCount from their highest index.
    void RebuildCollisionTriangles();
    // One default sub-mesh, no indices, no channels, no collision triangles; keeps the bind
    // poses, the bounds and the skin caches.
    void Clear();
    // Smooth normals from the triangles: each the normalised, area-weighted sum of the faces
    // around the vertex.
    void RecalculateNormals();
    // Recomputes the bounds, then turns every non-empty triangle-list sub-mesh into one strip
    // where the stripifier succeeds.
    void Optimize();

    // --- Channel storage (direct access; call SetChannelsDirty after changing it) ----------------
    dynamic_array<Vector3f>& GetVertices() { return m_Vertices; }
    const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
    dynamic_array<Vector3f>& GetNormals() { return m_Normals; }
    const dynamic_array<Vector3f>& GetNormals() const { return m_Normals; }
    dynamic_array<Vector4f>& GetTangents() { return m_Tangents; }
    const dynamic_array<Vector4f>& GetTangents() const { return m_Tangents; }
    dynamic_array<Color32>& GetColors() { return m_Colors; }
    const dynamic_array<Color32>& GetColors() const { return m_Colors; }
    dynamic_array<Vector2f>& GetUV() { return m_UV; }
    const dynamic_array<Vector2f>& GetUV() const { return m_UV; }
    dynamic_array<Vector2f>& GetUV1() { return m_UV1; }
    const dynamic_array<Vector2f>& GetUV1() const { return m_UV1; }
    // Changing the skin directly: call ClearSkinCaches too.
    dynamic_array<BoneInfluence>& GetSkin() { return m_Skin; }
    const dynamic_array<BoneInfluence>& GetSkin() const { return m_Skin; }
    dynamic_array<Matrix4x4f>& GetBindposes() { return m_BindPose; }
    const dynamic_array<Matrix4x4f>& GetBindposes() const { return m_BindPose; }
    IndexBuffer& GetIndexBuffer() { return m_IndexBuffer; }
    const IndexBuffer& GetIndexBuffer() const { return m_IndexBuffer; }
    SubMeshContainer& GetSubMeshes() { return m_SubMeshes; }
    const SubMeshContainer& GetSubMeshes() const { return m_SubMeshes; }
    CollisionTriangles& GetCollisionTriangles() { return m_CollisionTriangles; }
    const CollisionTriangles& GetCollisionTriangles() const { return m_CollisionTriangles; }
    bool GetUse16BitIndices() const { return m_Use16BitIndices != 0; }
    // Changes only the flag; the caller converts the buffer.
    void SetUse16BitIndices(bool use16Bit) { m_Use16BitIndices = use16Bit ? 1 : 0; }
    int32_t GetCollisionVertexCount() const { return m_CollisionVertexCount; }
    void SetCollisionVertexCount(int32_t count) { m_CollisionVertexCount = count; }
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
    void ClearSkinCaches();
    // Whether every bone index that skinning with that many bones per vertex reads addresses one
    // of boneCount bones (cached until the skin changes).
    bool BoneIndicesBelow(int bonesPerVertex, int boneCount);

    // --- Instancing and copies -------------------------------------------------------------------
    // MeshFilter.mesh: a mesh owned by the filter is returned as it is; otherwise a new mesh
    // becomes the filter's own: a copy of the mesh named "<name> Instance", or, without a mesh, an
    // empty one named like the filter.
    static Mesh* InstantiateForFilter(Mesh* mesh, Object& filter);
    // The destination becomes the source seen through a scale matrix: positions through it,
    // normals and tangent directions through its inverse transpose and renormalised; indices,
    // sub-meshes, skin, texture coordinates, colours, bounds and collision data copied as they are
    // (the bounds stay the unscaled source's), bind poses not at all.
    static void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix, Mesh& destination);
    // The MeshFilter this mesh was instantiated for (0 for none).
    InstanceID GetOwner() const { return m_Owner; }
    void SetOwner(InstanceID owner) { m_Owner = owner; }

    // --- Device data ----------------------------------------------------------------------------
    // The mesh's vertex buffer with at least the requested channels uploaded (channels once
    // uploaded stay wanted), uploading only what is dirty; missing receives the requested channels
    // the mesh lacks. Null without index data (missing is then not written), without a device, or
    // when the indices do not fit the device's 16-bit index buffers.
    VBO* GetVertexBuffer(uint32_t requested, uint32_t& missing);
    // Uploads the channels of the mask and the indices into another buffer (the skinned copy);
    // false, with nothing uploaded, without index data.
    bool UploadToVBO(uint32_t channels, uint32_t& missing, VBO& target);
    // Fills the upload record for the wanted channels; missing receives the wanted channels other
    // than the position that stay null. Wanted colours on a mesh without any first get white
    // colours, which the mesh keeps. False when the indices cannot be handed to the device.
    bool FillVertexBufferData(VertexBufferData& data, uint32_t wanted, uint32_t& missing);
    // The byte offset in the device's index data of a sub-mesh's first index: the stored one for
    // 16-bit indices, half of it for 32-bit ones (the device gets them as 16-bit indices).
    uint32_t GetDeviceFirstIndexByte(const SubMesh& subMesh) const
    {
        return m_Use16BitIndices ? subMesh.firstByte : subMesh.firstByte / 2;
    }
    VBO* GetVBO() const { return m_VBO; }
    bool GetVerticesDirty() const { return m_VerticesDirty; }
    bool GetIndicesDirty() const { return m_IndicesDirty; }
    uint32_t GetUploadedChannels() const { return m_UploadedChannels; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }

    // --- Collision data -------------------------------------------------------------------------
    // The shared collision meshes no longer match the mesh data (set by changes after cooking).
    bool IsCollisionMeshDirty() const { return m_CollisionMeshDirty; }
    bool HasSharedCollisionMesh() const;
    // The unscaled SDK meshes of the collision data, cooked on first use and kept; null when
    // cooking fails (the next call tries again).
    NxTriangleMesh* GetSharedTriangleMesh();
    NxConvexMesh* GetSharedConvexMesh();
    // Cooks the collision data into the stream: points through the 3x3 part of the matrix when
    // transformType has bit 2 or 4, normals flipped when it has bit 8. False when there are fewer
    // than 3 collision indices or no collision vertices, or the cooker fails.
    bool CookCollisionMesh(bool convex, const Matrix4x4f& matrix, int transformType, NxStream& stream);
    // Cooks into a temporary stream and creates the SDK mesh: an NxConvexMesh* when convex, else
    // an NxTriangleMesh*; null on failure. The caller owns (and releases) it.
    void* CookCollisionMeshForCollider(bool convex, const Matrix4x4f& matrix, int transformType);
    NxConvexMesh* CookConvexMeshForCollider(const Matrix4x4f& matrix, int transformType)
    {
        return static_cast<NxConvexMesh*>(CookCollisionMeshForCollider(true, matrix, transformType));
    }
    NxTriangleMesh* CookTriangleMeshForCollider(const Matrix4x4f& matrix, int transformType)
    {
        return static_cast<NxTriangleMesh*>(CookCollisionMeshForCollider(false, matrix, transformType));
    }

private:
    // The old (version 1) level-of-detail records and tangent-space records.
    struct Face;
    struct MeshData;
    struct LOD;
    struct Tangent;
    void ConvertLODData(std::vector<LOD>& lods);
    void ConvertTangentSpace(std::vector<Tangent>& tangents);
    template<class TransferFunction>
    void TransferChannels(TransferFunction& transfer, bool intoMesh);
    template<class TransferFunction>
    void TransferCompressedMesh(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferTail(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferOldData(TransferFunction& transfer);
    // After a read: channels whose length is not the vertex count, and index data that does not
    // fit the buffer or the vertices, are logged and dropped, so that damaged files leave a
    // consistent mesh.
    void CheckReadData();
    // Swaps the index buffer's 2- or 4-byte indices in place.
    void SwapIndexBufferBytes();
    // Releases the shared SDK meshes and the cooked streams.
    void ReleaseSharedCollisionData();
    // Replaces the streams cooked on the loading thread by the SDK meshes made from them.
    void CreateSharedMeshesFromCookedStreams();
    // Whether the setters' changes make cooked collision data stale.
    void MarkCollisionDirtyIfShared();

    uint8_t m_MeshCompression = 0;
    int32_t m_Use16BitIndices = 1;
    int32_t m_MeshUsageFlags = 0;
    IndexBuffer m_IndexBuffer;
    SubMeshContainer m_SubMeshes;
    dynamic_array<Matrix4x4f> m_BindPose;
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<BoneInfluence> m_Skin;
    dynamic_array<BoneInfluence2> m_CachedSkin2;
    dynamic_array<int32_t> m_CachedSkin1;
    uint32_t m_BoneIndexLimits[3] = {0, 0, 0};
    bool m_BoneIndexLimitsValid = false;
    dynamic_array<Vector2f> m_UV;
    dynamic_array<Vector2f> m_UV1;
    dynamic_array<Color32> m_Colors;
    dynamic_array<Vector3f> m_Normals;
    dynamic_array<Vector4f> m_Tangents;
    AABB m_LocalAABB;
    int32_t m_CollisionVertexCount = 0;
    CollisionTriangles m_CollisionTriangles;
    ObjectUserList m_ObjectUsers;
    IntermediateUserList m_IntermediateUsers;
    InstanceID m_Owner = 0;
    VBO* m_VBO = nullptr;
    NxConvexMesh* m_SharedConvexMesh = nullptr;
    NxTriangleMesh* m_SharedTriangleMesh = nullptr;
    // Cooked on the loading thread, turned into the shared meshes by AfterLoad.
    CookingMemoryStream* m_CookedConvexStream = nullptr;
    CookingMemoryStream* m_CookedTriangleStream = nullptr;
    // The 16-bit copy of 32-bit indices that the device draws from; rebuilt with the indices.
    dynamic_array<uint16_t> m_DeviceIndices;
    uint32_t m_UploadedChannels = 0;
    uint32_t m_MissingChannels = 0;
    bool m_VerticesDirty = true;
    bool m_IndicesDirty = true;
    bool m_CollisionMeshDirty = false;
    // The indices were refused by the device upload (and that was logged).
    bool m_DeviceIndicesRefused = false;
};
