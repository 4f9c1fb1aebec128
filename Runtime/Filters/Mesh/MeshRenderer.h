#pragma once
// MeshRenderer: draws the mesh that the game object's MeshFilter hands it, one sub-mesh per
// material. It is a user of its mesh (it hears the mesh's change messages) and, while its
// transform is scaled non-uniformly, draws a scaled copy of the mesh that it remakes only when
// the scale or the mesh changed.

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;
class MaterialPropertyBlock;

class MeshRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(MeshRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshRenderer(MemoryLabel& label, CreationMode mode);
    // Deletes the scaled copy and leaves the mesh's user list.
    ~MeshRenderer() override;

    // Registers the handlers of "OnTransformChanged", "OnDidModifyMeshBounds",
    // "OnDidModifyMeshDelete" and "OnDidModifyMesh".
    static void InitializeClass();
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;

    // --- BaseRenderer operations ---------------------------------------------------------------
    // Draws the sub-set of the mesh used for rendering (the scaled copy under a non-uniform
    // scale) with the channels of the current pass.
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    // Writes the property block over the sheet of the material at the index; false without a
    // block or when the material does not resolve.
    bool ApplyCustomProperties(int materialIndex) override;
    void GetLocalAABB(AABB& result) override;
    // 0 when not statically batched, else the cached mesh's instance ID.
    int GetStaticBatchIndex() override;

    // --- Mesh ----------------------------------------------------------------------------------
    // Stores the mesh and updates the cached pointer and the user-list membership.
    void SetMesh(InstanceID mesh);
    InstanceID GetMesh() const { return m_Mesh; }
    // The resolved mesh; null when unset or deleted.
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void UpdateMeshCache();
    // The cached mesh, or the scaled copy under a non-uniform scale; null without a mesh.
    Mesh* GetMeshUsedForRendering();
    // The scaled copy while one exists.
    Mesh* GetScaledMeshCopy() const { return m_ScaledMesh != nullptr ? m_ScaledMesh->copy : nullptr; }
    bool IsScaledMeshDirty() const { return m_ScaledMeshDirty; }
    bool IsMeshChanged() const { return m_MeshChanged; }

    // Per-renderer property overrides: null until the first GetOrCreatePropertyBlock.
    MaterialPropertyBlock* GetPropertyBlock() const { return m_PropertyBlock; }
    MaterialPropertyBlock& GetOrCreatePropertyBlock();

    // The message handlers.
    void OnMeshTransformChanged(int changeMask);
    void OnDidModifyMeshBounds() { UpdateSceneNode(); }
    void OnDidModifyMeshDelete() { m_CachedMesh = nullptr; }
    void OnDidModifyMesh()
    {
        m_MeshChanged = true;
        m_ScaledMeshDirty = true;
    }

private:
    struct ScaledMesh
    {
        Matrix4x4f matrix;
        Mesh* copy;
    };
    void DeleteScaledMesh();

    OwnedListNode<Object> m_MeshUserNode{this};
    Mesh* m_CachedMesh = nullptr;
    InstanceID m_Mesh = 0;
    MaterialPropertyBlock* m_PropertyBlock = nullptr;
    ScaledMesh* m_ScaledMesh = nullptr;
    bool m_ScaledMeshDirty = true;
    bool m_MeshChanged = false;
};

// Adds no serialized fields.
template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
