#pragma once
// Renderer: the abstract component base of the mesh, skinned mesh, cloth, particle, trail and line
// renderers. It adds to BaseRenderer the serialized material list, the sub-set indices of static
// batching, the enabled and visible flags, and the bookkeeping that keeps the renderer in the
// Scene exactly while it should be drawn: enabled, visible (its subclass has something to draw)
// and on an active game object. Changes reach the scene lazily: the renderer joins the global
// RendererUpdateList and Renderer::UpdateQueuedRenderers, run before culling, registers it.
//
// Pipeline (class 17) is an empty component class: only its Component part is serialized.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Renderer;
class Transform;

// What a renderer tells the animation that culls itself by the visibility of its renderers. The
// animation component implements it; a renderer holds at most one, not owned.
class RendererVisibilityListener
{
public:
    virtual ~RendererVisibilityListener() = default;
    // The renderer became visible.
    virtual void SetVisible(bool visible) = 0;
    // Sets the animation visible when any of its renderers is visible in the scene.
    virtual void CheckRenderersVisible() = 0;
    // The renderer is going away: forget it.
    virtual void RemoveRenderer(Renderer& renderer) = 0;
};

// The material reference of the renderer's arrays.
typedef dynamic_array<PPtr<Material>> RendererMaterialArray;

class Renderer : public Component, public BaseRenderer
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Renderer, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    Renderer(RendererType type, MemoryLabel& label, CreationMode mode);
    // Forgets the listening animation, leaves the update list and the scene.
    ~Renderer() override;

    // Registers the "OnTransformChanged" and "OnLayersChanged" handlers of class 25.
    static void InitializeClass();
    static void CleanupClass() {}

    // --- Object and Component operations -----------------------------------------------------
    void AfterLoad(int loadMode) override;
    // Brings m_SubsetIndices to the material count.
    void CheckConsistency() override;
    // Exactly one material slot (kept when there is one).
    void ResetFromContext() override;
    int GetSupportedMessages() override { return 0; }
    // Keeps the visible record's will-render-object flag in step with the game object's mask.
    void OnMessageMaskChanged(int newMask) override;
    // Leaves the scene and the update list.
    void Deactivate(int mode) override;
    // Adds the renderer to the scene, refreshes its node, or removes it, as it should be.
    virtual void UpdateSceneRegistration();

    // --- BaseRenderer operations ---------------------------------------------------------------
    bool ApplyCustomProperties(int) override { return false; }
    void GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse) override;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) override;
    void GetWorldMatrix(Matrix4x4f& matrix) override;
    void GetWorldAABB(AABB& result) override;
    void UpdateTransformInfo(VisibleRecord& record, int flags) override;
    // Whether the game object has a script that wants OnWillRenderObject.
    void UpdateWillRenderObject(VisibleRecord& record);
    void BecameVisible() override;
    void BecameInvisible() override;
    int GetLayer() override;
    int GetMaterialCount() override { return int(m_Materials.size()); }
    // The reference at the index; a null reference when the index is out of range.
    PPtr<Material> GetMaterial(int index) override;
    int GetSubsetIndex(int index) override;

    // --- Enabled and visible ---------------------------------------------------------------------
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    bool GetVisible() const { return m_Visible; }
    // Subclasses call it when their content comes or goes.
    void UpdateVisibility(bool visible);
    // The game object is active and the visible flag is set (the enabled flag is not consulted).
    bool IsActiveAndVisible();
    // Enabled, visible and on an active game object.
    bool ShouldBeInScene();
    // Subclasses call it when their bounds changed.
    void UpdateSceneNode();
    void SetInUpdateList(bool inList);
    bool IsInUpdateList() const { return m_UpdateListNode.IsInList(); }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    bool IsLayerDirty() const { return m_LayerDirty; }

    // Takes each renderer off the update list, in order, and brings its scene registration up to
    // date.
    static void UpdateQueuedRenderers();
    static IntrusiveList<Renderer>& GetRendererUpdateList();

    // --- Transforms ------------------------------------------------------------------------------
    // The game object's transform without sub-set indices; otherwise the static batch root when it
    // loads, else the hidden shared render transform (GetRendererSharedTransform; null before
    // graphics start-up).
    Transform* GetRenderTransform();
    Matrix4x4f GetWorldToLocalMatrix();
    Matrix4x4f GetLocalToWorldMatrix();

    // --- Materials and sub-sets ------------------------------------------------------------------
    const RendererMaterialArray& GetMaterialArray() const { return m_Materials; }
    // Resizes the list exactly (new entries null); the sub-set indices follow.
    void SetMaterialCount(int count);
    // Stores the reference; the caller sizes the list first. An index out of range is refused.
    void SetMaterialAt(PPtr<Material> material, int index);
    // The renderer's own instance of the material at the index, grown into the list when needed.
    Material* GetMaterialInstance(int index);
    const dynamic_array<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    // Fills an empty list with the identity for the material count, then sets the entry.
    void SetSubsetIndex(int index, int subset);
    // Grows a non-empty m_SubsetIndices to the material count with identity entries.
    void SyncSubsetIndices();
    bool IsStaticBatched() const { return !m_SubsetIndices.empty(); }
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }

    // --- Animation ---------------------------------------------------------------------------------
    RendererVisibilityListener* GetListeningAnimation() const { return m_ListeningAnimation; }
    void SetListeningAnimation(RendererVisibilityListener* listener) { m_ListeningAnimation = listener; }

    // The message handlers; subclasses call them from their own handlers.
    void OnTransformChanged(int changeMask);
    void OnLayersChanged();

protected:
    OwnedListNode<Renderer> m_UpdateListNode{this};
    RendererMaterialArray m_Materials;
    dynamic_array<uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    RendererVisibilityListener* m_ListeningAnimation = nullptr;
    bool m_BoundsDirty = false;
    bool m_LayerDirty = false;
    bool m_Enabled = true;
    bool m_Visible = true;
};

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Enabled, "m_Enabled", kHiddenFieldFlag);
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", kHiddenFieldFlag);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", kHiddenFieldFlag);
    transfer.Transfer(m_Materials, "m_Materials", kKeepReferenceOnRemap);
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", kHiddenFieldFlag);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHiddenFieldFlag);
}

// Renderer.bounds: the world bounds of an active, visible renderer of the game object, else its
// mesh filter's mesh bounds in world space, else a zero box and false.
bool GetRendererOrMeshBounds(GameObject& gameObject, AABB& result);
// The same three cases in local space (the renderer's local bounds, the untransformed mesh
// bounds); colliders fit themselves to it.
bool GetColliderSourceBounds(GameObject& gameObject, AABB& result);

class Pipeline : public Component
{
    REGISTER_DERIVED_CLASS(Pipeline, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    Pipeline(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
};

template<class TransferFunction>
void Pipeline::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
