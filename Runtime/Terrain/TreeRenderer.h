#pragma once
// The trees of one terrain as the terrain script component draws them per camera: near trees as
// their prototype meshes bent by the wind, far ones as camera-facing quads textured from the
// imposter atlas, and in the cross-fade band between them mesh trees squashed towards a plane that
// faces the camera. Leaves of the tree partition beyond the band are drawn whole, each as one
// prepared billboard mesh sorted back to front; every draw is queued on the camera for one frame.

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/TreeBSP.h"
#include "Runtime/Terrain/TreeImposter.h"

class Camera;
class Light;
class Material;
class Mesh;
class TerrainData;

// The bend of a mesh tree in the wind at the box (its centre and extent), for the bend factor and
// the time in seconds: a rotation about the horizontal axis across the wind, with a turbulence of
// noise on top; wind receives the summed wind of the zones (x, y, z direction, w turbulence).
Matrix4x4f ComputeTreeBend(const AABB& box, float bend, float time, Vector4f& wind);

class TreeRenderer
{
public:
    // A mesh tree of this frame: a copy of the instance with its squared horizontal distance to the
    // camera in temporaryDistance.
    typedef std::vector<TreeInstance> TreeList;
    // A billboard mesh holds at most this many quads: four vertices each, within the vertex cap
    // and the reach of 16-bit indices.
    static constexpr size_t kMaxBillboardsPerMesh = 16250;

    // Empty (drawing nothing) when no prototype of the data's trees has a material.
    TreeRenderer(TerrainData& data, const Vector3f& position, int lightmapIndex);
    // Deletes every mesh, the billboard material, the imposter and the partition.
    ~TreeRenderer();
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    // Draws the trees for the camera with up to four of the lights.
    void Render(Camera& camera, Light* const* lights, int lightCount, float meshTreeDistance, float billboardDistance,
                float crossFadeLength, int maximumMeshTrees, int layer);
    // Queues the mesh trees outside the view that cast shadows into it from the light.
    void RenderShadowCasters(Light& light, Camera& camera, float shadowDistance, int maximumCount, int layer);

    // Adds a copy of the tree to the partition (the database is not changed). A tree of no
    // prototype is refused with an error.
    void InjectTree(const TreeInstance& tree);
    // The partition rebuilt from the database (also after trees were removed from it).
    void ReloadTrees();
    // The next frame captures the imposters again.
    void InvalidateImposters();

    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }

    // What the last frame drew.
    const TreeBSPNode* GetRoot() const { return m_Root.get(); }
    const TreeList& GetMeshTrees() const { return m_NearTrees; }
    const TreeList& GetSingleBillboards() const { return m_SingleBillboards; }
    const std::vector<TreeBSPNode*>& GetBillboardLeaves() const { return m_Leaves; }
    const std::vector<Mesh*>& GetSingleBillboardMeshes() const { return m_SingleBillboardMeshes; }
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    TreeImposter* GetImposter() const { return m_Imposter.get(); }
    const MaterialPropertyRecords& GetPropertyBlock() const { return m_Properties; }

private:
    // What the billboard program reads to set a quad up: the imposter camera's axes at the last
    // capture, the rendering camera's position, how far quads lean back along the view (1 - the
    // cosine of the capture's pitch) and the squared billboard distance beyond which they vanish.
    struct BillboardFrame
    {
        Vector3f right, up, front, camera;
        float squash = 0.0f, lean = 0.0f, sqrDistance = 0.0f;
    };
    // One tree's quad before its corners are set: where it stands, its half width, the half size
    // the program leans it by, its lower and upper edge above the root, the middle and half height
    // of the tree's bounds, its atlas cell and tint.
    struct BillboardQuad
    {
        Vector3f root;
        float halfWidth, halfSize, bottom, upper, middle, halfHeight;
        Rectf cell;
        ColorRGBA tint;
    };

    TreeDatabase* GetDatabase() const;
    TreePlacement MakePlacement(const TreeDatabase& database) const;
    void RebuildBSP(const TreeDatabase& database);
    void CollectTrees(TreeBSPNode* node, const TreePlacement& placement, const Plane* frustum, const Vector3f& camera);
    void CollectShadowCasters(TreeBSPNode* node, const TreePlacement& placement, const Plane* casterPlanes,
                              int casterPlaneCount, const Plane* clippedFrustum, const Vector3f& camera, float sqrShadowDistance);
    void AddLeafBillboards(TreeBSPNode& leaf, const TreePlacement& placement);
    BillboardQuad MakeBillboardQuad(const TreeInstance& tree, const TreePlacement& placement) const;
    void BuildBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, const TreePlacement& placement,
                            bool withIndices) const;
    // For a billboard shader that runs no vertex program: the mesh's corners (built for the trees)
    // set where the program would put them, facing the camera, with plain atlas coordinates.
    void SpreadBillboardCorners(Mesh& mesh, const TreeInstance* trees, size_t count, const TreePlacement& placement,
                                const BillboardFrame& frame) const;
    void DrawSingleBillboards(const TreePlacement& placement, Camera& camera, int layer, const BillboardFrame* spread);
    BillboardFrame MakeBillboardFrame(Camera& camera) const;
    void SetBillboardCameraProperties(Camera& camera);
    void DrawBillboardMesh(Mesh& mesh, Camera& camera, int layer);
    // Queues the tree's mesh, one draw per material, with the properties that fade is 1 for a tree
    // drawn whole; shadowCaster draws it for a shadow map (no colour, no squash).
    void DrawMeshTree(const TreeInstance& tree, const TreePlacement& placement, Camera& camera, int layer, float fade,
                      float tilt, const Vector3f& cameraForward, bool shadowCaster);
    void ReleaseSingleBillboardMeshes();

    MaterialPropertyRecords m_Properties;
    PPtr<TerrainData> m_TerrainData;
    bool m_HasMaterials = false;
    Material* m_BillboardMaterial = nullptr;
    Vector3f m_TerrainSize;
    Vector3f m_TerrainPosition;
    std::unique_ptr<TreeBSPNode> m_Root;

    float m_SqrBillboardDistance = 0.0f;
    float m_SqrMeshDistance = 0.0f;
    float m_CrossFadeLength = 0.0f;
    float m_SqrMeshPlusFadeDistance = 0.0f;
    int m_LightmapIndex = -1;

    std::vector<Mesh*> m_SingleBillboardMeshes; // owned; the first made on first use
    TreeList m_NearTrees;
    TreeList m_SingleBillboards;
    std::vector<TreeBSPNode*> m_Leaves;
    std::unique_ptr<TreeImposter> m_Imposter;
};
