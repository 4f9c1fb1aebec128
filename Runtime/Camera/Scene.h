#pragma once
// Scene: the level manager (slot 17) that keeps every drawable renderer of the loaded level in
// lists of scene nodes and tracks which of them the cameras saw, so that renderers learn when
// they become visible and invisible. A renderer's node is in exactly one of the two lists while
// the renderer should be drawn. Visible records come from a fixed-size pool and are reused while
// a renderer stays visible.
//
// This holds what renderers need of the scene: adding, removing and refreshing nodes, visible
// records and the end-of-frame visibility pass. Culling and the occlusion data's decoding build
// on it.

#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Renderer;

class Scene : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(Scene, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    Scene(MemoryLabel& label, CreationMode mode);
    // Frees every visible record without messages and unlinks every node.
    ~Scene() override;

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

    // --- Visible records -----------------------------------------------------------------------
    // A record stamped with the frame; the renderer fills it and becomes visible.
    void CreateVisibleRecord(SceneNode& node, int frame);
    // Creates the record when missing; otherwise stamps it and refreshes what is out of date.
    void RefreshVisibleRecord(SceneNode& node, int frame);
    // The node loses its record; unless it was marked removed, the renderer becomes invisible.
    void DestroyVisibleRecord(SceneNode& node);
    // Every node that has a record loses it, with the invisible call.
    void DestroyAllVisibleRecords();
    // Records whose last stamp is not the frame (low 16 bits) are destroyed.
    void EndFrameVisibility(int frame);
    // The number of live visible records of all scenes.
    static int GetVisibleRecordCount();

    // --- One-frame renderers -------------------------------------------------------------------
    // Graphics.DrawMesh renderers queued for every camera.
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    // Once per frame, after every camera rendered.
    void ReleaseOneFrameRenderers() { m_IntermediateRenderers.Release(0); }

    // --- Serialized occlusion data ---------------------------------------------------------------
    const dynamic_array<uint8_t>& GetPVSData() const { return m_PVSData; }
    const dynamic_array<PPtr<Renderer>>& GetPVSObjectsArray() const { return m_PVSObjectsArray; }

private:
    // Destroys the records of the list whose stamp differs from the frame (all when all is set).
    void DestroyRecordsOfList(IntrusiveList<SceneNode>& list, uint16_t frame, bool all);
    void FreeRecord(SceneNode& node);

    dynamic_array<SceneNode*> m_PVSNodes;
    dynamic_array<PPtr<Renderer>> m_PVSObjectsArray;
    IntrusiveList<SceneNode> m_DynamicNodes;
    IntrusiveList<SceneNode> m_PVSNodesList;
    dynamic_array<uint8_t> m_PVSData;
    IntermediateRenderers m_IntermediateRenderers;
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
Scene* GetScene();
