#pragma once
// SkinnedMeshRenderer: draws a mesh whose vertices follow a set of bone transforms. Each
// deformation turns the bones' world matrices and the mesh's bind poses into skin matrices and
// deforms the mesh on the processor straight into the renderer's own vertex buffer, from an
// interleaved copy of the undeformed vertices. The renderers that need it are deformed once per
// frame as jobs (UpdateAllSkinnedMeshes); a renderer that was not deformed is deformed by its
// next draw when it just became visible, its mesh changed or a pass needs channels it lacks.
//
// The local bounds are computed by the first deformation that asks for them (m_DirtyAABB) and
// then kept, or recomputed by every deformation with m_UpdateWhenOffscreen.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class Transform;
class VBO;

// What the skinned renderer needs of a cloth simulation that it drives (implemented by the
// physics integration's skinned cloth; not owned).
class SkinnedClothLink
{
public:
    virtual ~SkinnedClothLink() = default;
    // The cloth has its simulation object.
    virtual bool HasSimulation() const = 0;
    virtual void SetPausedByRenderer(bool paused) = 0;
    // The deformed vertices of the cloth pass: positions, normals and tangents (null when
    // absent), each stride bytes apart.
    virtual void SetSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                    int stride, int vertexCount) = 0;
};

class SkinnedMeshRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(SkinnedMeshRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Flag bit 0 of PrepareSkin: the deformation runs at once on the calling thread.
    static constexpr int kSkinImmediately = 1;

    SkinnedMeshRenderer(MemoryLabel& label, CreationMode mode);
    // Deletes the vertex buffer and leaves the mesh's user list and the skin list.
    ~SkinnedMeshRenderer() override;

    // Registers the old field names and the handlers of "OnBecameVisible", "OnBecameInvisible",
    // "OnDidModifyMeshDelete" and "OnDidModifyMesh".
    static void InitializeClass();
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;
    void Reset() override;
    void Deactivate(int mode) override;
    void UpdateSceneRegistration() override;

    // --- BaseRenderer operations ---------------------------------------------------------------
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldAABB(AABB& result) override;
    void GetLocalAABB(AABB& result) override;
    void UpdateTransformInfo(VisibleRecord& record, int flags) override;

    // --- Properties ------------------------------------------------------------------------------
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void UpdateCachedMesh();
    const dynamic_array<PPtr<Transform>>& GetBones() const { return m_Bones; }
    // Replaces the bone list (null elements become null references); nothing else changes.
    void SetBones(const std::vector<PPtr<Transform>>& bones);
    int GetQuality() const { return m_Quality; }
    void SetQuality(int quality) { m_Quality = quality; }
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetUpdateWhenOffscreen(bool update);
    // Stores the bounds and stops their recomputation until m_UpdateWhenOffscreen recomputes them.
    void SetLocalAABB(const AABB& box);
    const AABB& GetStoredLocalAABB() const { return m_AABB; }
    bool IsLocalAABBDirty() const { return m_DirtyAABB; }
    // The bones per vertex the deformation uses: m_Quality, else the quality level's blend
    // weights, made 1, 2 or 4 (below 1 gives 1, 3 gives 2, above 4 gives 4).
    int GetBonesPerVertex() const;
    void SetCloth(SkinnedClothLink* cloth) { m_Cloth = cloth; }
    SkinnedClothLink* GetCloth() const { return m_Cloth; }
    bool HasCloth() const { return m_Cloth != nullptr; }
    // The cloth pass: the cloth gets the deformed vertices of the record.
    void HandSkinToCloth(const SkinMeshInfo& info);

    uint32_t GetChannels() const { return m_Channels; }
    uint32_t GetMissingChannels() const { return m_MissingChannels; }
    VBO* GetVertexBuffer() const { return m_VertexBuffer; }
    bool IsInSkinList() const { return m_SkinListNode.IsInList(); }
    bool IsCameraVisible() const { return m_CameraVisible; }

    // --- Deformation -------------------------------------------------------------------------------
    // Joins or leaves the skin list: a member is deformed every frame.
    void UpdateSkinListMembership(bool active);
    // Fills the record of one deformation; false (bounds zeroed, nothing held) when there is
    // nothing to deform.
    bool PrepareSkin(uint32_t requestedChannels, SkinMeshInfo& info, int flags);
    // Unmaps the vertex buffer and takes the bounds into local space.
    void FinishSkin(SkinMeshInfo& info);
    // Prepares, deforms on this thread and finishes.
    void SkinNow(uint32_t requestedChannels, int flags);
    // Frees what a prepared record holds.
    static void ReleaseSkinRecord(SkinMeshInfo& info);

    static IntrusiveList<SkinnedMeshRenderer>& GetSkinList();

    // The message handlers.
    void OnBecameVisible();
    void OnBecameInvisible();
    void OnDidModifyMeshDelete() { m_CachedMesh = nullptr; }
    void OnDidModifyMesh() { m_MeshDataChanged = true; }

private:
    bool IsGameObjectActive();
    // Rebuilds the buffer's data and the undeformed copy for m_Channels; false when the mesh
    // cannot be handed to the device.
    bool RebuildSourceVertexData(Mesh& mesh);

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh = nullptr;
    dynamic_array<PPtr<Transform>> m_Bones;
    AABB m_AABB;
    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_DirtyAABB = true;
    bool m_CameraVisible = false;
    VBO* m_VertexBuffer = nullptr;
    uint8_t* m_SourceVertexData = nullptr;
    int m_SourceVertexCapacity = 0;
    int m_SourceStride = 0;
    // The vertex count the undeformed copy was built for.
    int m_SourceVertexCount = 0;
    uint32_t m_Channels = 0;
    uint32_t m_MissingChannels = 0;
    bool m_MeshDataChanged = true;
    bool m_SkinOnNextRender = false;
    SkinnedClothLink* m_Cloth = nullptr;
    OwnedListNode<Object> m_MeshUserNode{this};
    OwnedListNode<SkinnedMeshRenderer> m_SkinListNode{this};
};

// The per-frame pass over the skin list: prepare a record per renderer, deform them as jobs and
// wait for them, then finish and free them. The cloth pass handles the renderers a cloth drives.
void PrepareAllSkinnedMeshes(bool clothPass);
void FinishAllSkinnedMeshes(bool clothPass);
void UpdateAllSkinnedMeshes();

// Makes the engine's per-frame skinning run UpdateAllSkinnedMeshes.
void InstallMeshService();

template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(m_Quality, "m_Quality", "int", kSettingsFieldFlag);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", kSettingsFieldFlag);
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones", kHiddenFieldFlag);
    transfer.Transfer(m_AABB, "m_AABB", kHiddenFieldFlag);
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", kHiddenFieldFlag);
}
