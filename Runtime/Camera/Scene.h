#pragma once
// Scene: the level manager (slot 17) that keeps every drawable renderer of the loaded level in
// lists of scene nodes and tracks which of them the cameras saw, so that renderers learn when
// they become visible and invisible. A renderer's node is in exactly one of the two lists while
// the renderer should be drawn. Visible records come from a fixed-size pool and are reused while
// a renderer stays visible.
//
// This holds what renderers need of the scene: adding, removing and refreshing nodes, visible
// records, culling against a camera's frustum, and the end-of-frame visibility pass. With the
// level's occlusion data, a camera inside a cell culls only the static renderers visible from that
// cell, and tests other boxes against the objects near them; without it every node is culled by
// layer, distance and frustum alone.

#include <cstdint>
#include <memory>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/OcclusionData.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Renderer;

// An animation that culls by its own bounds: every camera's culling tests them, and the scene tells
// the animation once per frame whether some camera saw it.
class CulledAnimation
{
public:
    virtual ~CulledAnimation() = default;
    // World bounds, and the layer of the animation's game object.
    virtual AABB GetCullingBounds() = 0;
    virtual int GetCullingLayer() = 0;
    virtual void SetVisible(bool visible) = 0;

    OwnedListNode<CulledAnimation> m_CulledNode{this};
    bool m_SeenThisFrame = false;
};

// The nodes of one of the scene's lists in list order, with copies of their bounds and layers, so
// that culling tests contiguous arrays instead of following links. A removed node leaves a hole
// (layer kRemovedLayer, no node); the holes are closed when they pass half the entries, or a
// culling finds more than a few, but never while a walk reads the arrays.
struct SceneNodeArrays
{
    static constexpr uint8_t kRemovedLayer = 32;

    dynamic_array<SceneNode*> nodes;
    dynamic_array<AABB> bounds;
    dynamic_array<uint8_t> layers;
    size_t removedCount = 0;
    // Counts the nodes appended, so that a pass over the list learns whether nodes joined meanwhile.
    size_t appendCount = 0;
    // False once the list's order may differ from the arrays'; the next culling rebuilds them.
    bool inOrder = true;
    // Set while a culling walk reads the arrays by index.
    bool walking = false;
    // While a threaded walk reads the arrays: its test result of each of its first walkCount
    // entries. A removed entry's result becomes a failure, a refreshed one's a retest; the walk's
    // workers have stopped by then.
    uint8_t* walkResults = nullptr;
    size_t walkCount = 0;

    void Append(SceneNode& node);
    void Remove(SceneNode& node);
    // New copies of the node's bounds and layer.
    void Refresh(const SceneNode& node);
    // The list's nodes, in order, in place of the arrays' content.
    void Rebuild(IntrusiveList<SceneNode>& list);
    // Closes the holes of removed nodes.
    void Compact();
    // Every listed node forgets the arrays.
    void Detach();
};

class Scene : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(Scene, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    Scene(MemoryLabel& label, CreationMode mode);
    // Frees every visible record without messages and unlinks every node.
    ~Scene() override;
    // Decodes the serialized occlusion data; the renderers are mapped at the next culling.
    void AfterLoad(int loadMode) override;

    // --- Scene nodes ---------------------------------------------------------------------------
    // World bounds and layer from the renderer; no visible record; appended to the dynamic nodes.
    void AddRenderer(SceneNode& node);
    // A visible record is marked removed and destroyed (no invisible call); the node is unlinked
    // and its PVS slot cleared.
    void RemoveRenderer(SceneNode& node);
    // World bounds again from the renderer; a visible record gets its matrix and bounds marked
    // out of date.
    void UpdateRendererBounds(SceneNode& node);
    void UpdateRendererLayer(SceneNode& node);

    IntrusiveList<SceneNode>& GetDynamicNodes() { return m_DynamicNodes; }
    IntrusiveList<SceneNode>& GetPVSNodes() { return m_PVSNodesList; }

    // --- Culling -----------------------------------------------------------------------------------
    // Called for each node that passes, with the one-frame flag for the arrays of one-frame renderers.
    typedef void (*CullCallback)(void* userData, SceneNode& node, const Plane* planes, int frame, bool oneFrame);
    // The PVS list, the dynamic list, the one-frame renderers and the extra array, in that order;
    // a node passes when its layer is in the mask and its bounds meet the planes with the far plane
    // at its layer's distance. Nodes may leave or join the lists from the callback.
    void CullRendererNodes(const CullingParameters& parameters, CullCallback callback, void* userData,
                           const Plane planes[kPlaneFrustumCount], uint32_t cullingMask,
                           const float layerFarDistances[kLayerCount], const IntermediateRenderers* extra,
                           bool useOcclusion, int frame);
    // The renderer component of a node, or null for renderers without one.
    static Renderer* GetRendererComponent(SceneNode& node);

    // --- Animations culled by their bounds ----------------------------------------------------------
    // Appended unseen; leaves the list when its node is unlinked (or the animation dies).
    void AddCulledAnimation(CulledAnimation& animation);
    IntrusiveList<CulledAnimation>& GetCulledAnimations() { return m_CulledAnimations; }

    // --- Visible records -----------------------------------------------------------------------
    // A record stamped with the frame; the renderer fills it and becomes visible.
    void CreateVisibleRecord(SceneNode& node, int frame);
    // Creates the record when missing; otherwise stamps it and refreshes what is out of date.
    // Inline for the common case of every culling: a record that is up to date.
    void RefreshVisibleRecord(SceneNode& node, int frame)
    {
        VisibleRecord* record = node.visibleRecord;
        if (record != nullptr &&
            (record->flags & (VisibleRecord::kMatrixOutOfDate | VisibleRecord::kBoundsOutOfDate)) == 0)
            record->lastVisibleFrame = uint16_t(frame);
        else
            CreateOrUpdateVisibleRecord(node, frame);
    }
    // The node loses its record; unless it was marked removed, the renderer becomes invisible.
    void DestroyVisibleRecord(SceneNode& node);
    // Every node that has a record loses it, with the invisible call.
    void DestroyAllVisibleRecords();
    // Records whose last stamp is not the frame (low 16 bits) are destroyed; animations no camera
    // saw become invisible.
    void EndFrameVisibility(int frame);
    // The number of live visible records of all scenes.
    static int GetVisibleRecordCount();
    // Called before every link, unlink, bounds or layer change of a renderer's node (of any scene):
    // a threaded walk's workers, which read the culling arrays, claim no further chunk and finish
    // the ones they hold; the arrays then mark the walk's results of the nodes that change.
    static void NoteNodeChange();
    // The node tests of the culling walks so far (for tests and benchmarks): all of them, and
    // those run by the job scheduler's jobs.
    struct WalkTestCounts
    {
        uint64_t tests = 0;
        uint64_t jobTests = 0;
    };
    static WalkTestCounts GetWalkTestCounts();
    // Unlinks a node from its scene list and its culling arrays, counting the change.
    static void UnlinkNode(SceneNode& node);
    // Destroyed records leave every camera's visible list and go back to the pool. The rendering
    // counter calls it when no render is in progress: as it returns to zero, and as it leaves zero
    // (for the records destroyed between renders).
    static void FreeDeferredVisibleRecords();
    // The destroyed records still out of the pool: those of the renders in progress, and those
    // destroyed since the last render.
    static int GetDeferredVisibleRecordCount();

    // --- One-frame renderers -------------------------------------------------------------------
    // Graphics.DrawMesh renderers queued for every camera.
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    // Once per frame, after every camera rendered.
    void ReleaseOneFrameRenderers() { m_IntermediateRenderers.Release(0); }

    // --- Occlusion data ---------------------------------------------------------------------------
    const dynamic_array<uint8_t>& GetPVSData() const { return m_PVSData; }
    const dynamic_array<PPtr<Renderer>>& GetPVSObjectsArray() const { return m_PVSObjectsArray; }
    // Replaces the serialized data (as a load would) and decodes it.
    void SetOcclusionData(const dynamic_array<uint8_t>& data, const dynamic_array<PPtr<Renderer>>& objects);
    // Null without usable occlusion data.
    const PVSData* GetDecodedOcclusionData() const { return m_DecodedPVS; }
    // Frees the decoded data; the renderers named by it go back to the dynamic nodes.
    void ClearOcclusionData();
    // The loaded renderers of m_PVSObjectsArray that are in the scene move to the PVS nodes.
    void RebuildPVSRendererMapping();
    // The camera's cell, -1 outside the data or without it.
    int GetOcclusionCell(const Vector3f& position) const;
    // True for cell -1 or without data; otherwise whether the box may be seen from the cell.
    bool IsVisibleFromCell(int cell, const Vector3f& minimum, const Vector3f& maximum) const;

private:
    // Destroys the records of the list whose stamp differs from the frame (all when all is set).
    void DestroyRecordsOfList(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, uint16_t frame, bool all);
    void FreeRecord(SceneNode& node);
    // RefreshVisibleRecord for a node without a record or with one out of date.
    void CreateOrUpdateVisibleRecord(SceneNode& node, int frame);
    // Bounds on a layer that pass the layer and frustum tests, and with a cell other than -1 the
    // cell's box test.
    bool BoundsPass(int layer, const AABB& bounds, Plane* planes, uint32_t cullingMask, const float* layerFarDistances,
                    int cell) const;
    bool NodePasses(const SceneNode& node, Plane* planes, uint32_t cullingMask, const float* layerFarDistances,
                    int cell) const
    {
        return BoundsPass(node.layer, node.worldAABB, planes, cullingMask, layerFarDistances, cell);
    }
    // Appends the node to the list and its arrays (leaving any list and arrays it was in).
    static void LinkNode(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, SceneNode& node);
    void CullNodeList(IntrusiveList<SceneNode>& list, SceneNodeArrays& arrays, CullCallback callback, void* userData,
                      Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int frame, int cell);
    void CullPVSObjects(int cell, CullCallback callback, void* userData, Plane* planes, uint32_t cullingMask,
                        const float* layerFarDistances, int frame);
    void CullRendererArray(const IntermediateRenderers& renderers, CullCallback callback, void* userData,
                           Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int frame, int cell);
    void CullAnimations(Plane* planes, uint32_t cullingMask, const float* layerFarDistances, int cell);


    dynamic_array<SceneNode*> m_PVSNodes;
    dynamic_array<PPtr<Renderer>> m_PVSObjectsArray;
    IntrusiveList<SceneNode> m_DynamicNodes;
    IntrusiveList<SceneNode> m_PVSNodesList;
    dynamic_array<uint8_t> m_PVSData;
    IntermediateRenderers m_IntermediateRenderers;
    IntrusiveList<CulledAnimation> m_CulledAnimations;
    // The decoded occlusion block (m_DecodedPVS points at its start).
    std::unique_ptr<uint8_t[]> m_DecodedPVSBlock;
    const PVSData* m_DecodedPVS = nullptr;
    bool m_RebuildPVSMapping = false;
    // The culling arrays of m_DynamicNodes and m_PVSNodesList.
    SceneNodeArrays m_DynamicArrays;
    SceneNodeArrays m_PVSArrays;
    // The threaded test result of each node of a walk (1 passes, 2 to be tested again), kept for
    // the next walk so that culling allocates nothing once it is large enough.
    dynamic_array<uint8_t> m_WalkPasses;
    // Set while a walk uses the arrays; a walk nested in its callbacks goes node by node.
    bool m_WalkBusy = false;

    // Called before a change that may alter any node's test (the occlusion data): a threaded walk
    // tests every node it has not handled yet afresh.
    static void NoteSceneChange();
    // Counts those changes.
    static uint32_t s_SceneChanges;
};

template<class TransferFunction>
void Scene::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PVSData, "m_PVSData");
    transfer.Align();
    transfer.Transfer(m_PVSObjectsArray, "m_PVSObjectsArray");
}

// The scene in manager slot 17, or null while there is none.
inline Scene* GetScene()
{
    return static_cast<Scene*>(GetManagerBySlot(kSceneSlot));
}
