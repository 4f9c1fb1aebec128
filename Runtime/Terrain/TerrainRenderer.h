#pragma once
// The level-of-detail renderer of one terrain, driven per camera by the terrain script component.
// It keeps a quad-tree of patches over the heightmap: every patch at every level is a grid of
// 17 x 17 vertices, a level-d patch spanning 16 x 2^d samples, level L (the heightmap's level
// count) one patch over the whole terrain. For each camera it selects which patches to draw
// (RenderStep1), levels rendered neighbours to within one level of each other, also across linked
// terrains (RenderStep2), then brings the patch meshes in line and queues their draws on the camera
// (RenderStep3). For one camera every terrain finishes a step before any terrain begins the next.

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Material;
class Mesh;
class SplatMaterials;
class TerrainData;

class TerrainRenderer : public HeightmapNeighbour
{
public:
    enum NodeState
    {
        kNotSelected = 0,
        kSplit = 1,    // its four children cover it
        kRendered = 2,
    };

    struct QuadTreeNode
    {
        Mesh* mesh = nullptr; // owned
        // The neighbour mask the mesh's indices were built for; -1 before any.
        int meshMask = -1;
        // Largest height error of the patch at its level (world units); +infinity while a delayed
        // height edit has not been recomputed.
        float error = 1.0f;
        int state = kNotSelected;
        int previousState = kNotSelected; // the state at the end of the last RenderStep3
        int x = 0;
        int y = 0;
        int level = 0;
        AABB bounds; // world space
        bool nearCamera = false; // drawn with the splat passes rather than the base map
    };

    // Same-level neighbour directions.
    enum Direction
    {
        kDirectionLeft = 0,   // x - 1
        kDirectionRight = 1,  // x + 1
        kDirectionTop = 2,    // y + 1
        kDirectionBottom = 3, // y - 1
    };

    TerrainRenderer(InstanceID terrainData, const Vector3f& position, int lightmapIndex);
    // Releases the meshes and the splat materials; links of other renderers to this one are cleared.
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // Every node's error or bounds read again from the heightmap.
    void ReloadPrecomputedError();
    void ReloadBounds();
    // Meshes and materials released, the level count read again and the tree rebuilt.
    void ReloadAll();

    // Selection for the camera. A level limit outside 0..L is taken as it is: a level-0 patch is
    // always drawn whole, so the descent never goes below it. Nothing without a camera or data.
    void RenderStep1(Camera* camera, int levelLimit, float pixelError, float splatDistance);
    // Rendered neighbours, also across linked terrains, brought within one level of each other.
    void RenderStep2();
    // Meshes brought in line with the states and the patches queued on the camera.
    void RenderStep3(Camera* camera, int layer, bool castShadows);

    // Links to the renderers of the adjacent terrains (each may be null). A linked renderer that
    // is destroyed is unlinked.
    void SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right, TerrainRenderer* bottom);
    TerrainRenderer* GetNeighbor(Side side) const { return m_Neighbors[side]; }

    // Replacing the data rebuilds nothing; ReloadAll builds the tree for it.
    PPtr<TerrainData> GetTerrainData() const { return m_TerrainData; }
    void SetTerrainData(InstanceID terrainData) { m_TerrainData.SetInstanceID(terrainData); }
    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }
    const Vector3f& GetPosition() const { return m_Position; }

    // Deletes every mesh of a rendered node and sets every node back to not selected.
    void ReleaseAllMeshes();

    // The tree: all levels finest first, within a level row by row.
    int GetLevelCount() const { return m_Levels; }
    const std::vector<QuadTreeNode>& GetNodes() const { return m_Nodes; }
    // Node (x, y, level) of this renderer, or null outside it.
    const QuadTreeNode* FindNode(int x, int y, int level) const;
    // The neighbour mask of a rendered node: bit (1 << direction) set unless a coarser patch is
    // drawn beside it on that side, whose edge the patch mesh then stitches.
    int GetNeighbourMask(const QuadTreeNode& node) const;

    // HeightmapNeighbour: the heightmap follows the links for normals across terrain borders.
    const Heightmap* GetNeighbourHeightmap() const override;
    const HeightmapNeighbour* GetNeighbourLink(Side side) const override { return m_Neighbors[side]; }

private:
    struct NodeRef
    {
        TerrainRenderer* owner = nullptr;
        QuadTreeNode* node = nullptr;
    };

    TerrainData* ResolveData() const;
    void BuildQuadTree(TerrainData& data);
    int NodeIndex(int x, int y, int level) const;
    QuadTreeNode* NodeAt(int x, int y, int level);
    QuadTreeNode* Parent(const QuadTreeNode& node);
    QuadTreeNode* Child(const QuadTreeNode& node, int child);
    // The node (x, y, level), stepping once into a linked terrain beside this one.
    NodeRef GetNode(int x, int y, int level);
    NodeRef GetNeighbourNode(const QuadTreeNode& node, int direction);

    void SelectLOD(QuadTreeNode& node);
    void SetSubtreeState(QuadTreeNode& node, int state);
    void LimitNeighbourLOD(QuadTreeNode& node);
    void ForceSplit(QuadTreeNode& node);
    bool IsNear(const QuadTreeNode& node) const;

    void UpdatePatchMeshes(TerrainData& data, QuadTreeNode& node);
    void ReleaseSubtreeMeshes(QuadTreeNode& node);
    void ReleaseChildrenMeshes(QuadTreeNode& node);
    void BuildPatchMesh(TerrainData& data, QuadTreeNode& node, int mask);
    void FillPatchVertices(TerrainData& data, QuadTreeNode& node);
    void RenderPatch(QuadTreeNode& node);
    static void DeleteMesh(QuadTreeNode& node);
    void ReleaseMaterials();
    void ClearSlotsOfRemovedLayers(TerrainData& data);

    TerrainRenderer* m_Neighbors[kSideCount] = {nullptr, nullptr, nullptr, nullptr};
    int m_Levels = 0;
    std::vector<QuadTreeNode> m_Nodes;
    std::vector<int> m_LevelOffsets; // index of each level's first node
    std::unique_ptr<SplatMaterials> m_SplatMaterials;
    Vector3f m_Position;

    // Selection values of the last RenderStep1.
    Vector3f m_CameraPosition;
    float m_ErrorFactor = 0.0f;
    int m_LevelLimit = 0;
    float m_SqrSplatDistance = 0.0f;

    // Draw values of the current RenderStep3.
    int m_Layer = 0;
    Camera* m_Camera = nullptr;
    bool m_CastShadows = false;
    Material* const* m_SplatPassMaterials = nullptr;
    int m_SplatPassCount = 0;
    Material* m_BasemapMaterial = nullptr;

    PPtr<TerrainData> m_TerrainData;
    int m_LightmapIndex = -1;
};
