/*
 * Draws a terrain's trees: near ones as meshes bent by the wind, farther ones as quads textured
 * from the imposter atlas, with a band between in which the mesh is flattened. Render walks a BSP
 * of the trees, splits them into near trees, single billboards and whole leaves with a cached
 * mesh, and queues intermediate renderers on the camera. RenderShadowCasters walks the same BSP
 * for trees outside the view whose shadows may reach it, using the billboard distance the last
 * Render stored. Both share the near-tree list and one property set, so the order of draws
 * matters.
 */
#include "Runtime/Terrain/TreeRenderer.h"

#include <algorithm>
#include <cmath>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int kMeshHideFlags = 4;
constexpr int kMaterialHideFlags = 13;
constexpr float kDegreesToRadians = 0.017453292f;

// The properties the renderer sets, interned once.
struct TreeProperties
{
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName color{"_Color"};
    FastPropertyName cutoff{"_Cutoff"};
    FastPropertyName scale{"_Scale"};
    FastPropertyName squashAmount{"_SquashAmount"};
    FastPropertyName squashPlaneNormal{"_SquashPlaneNormal"};
    FastPropertyName bendTree{"_TerrainEngineBendTree"};
    FastPropertyName wind{"_Wind"};
    FastPropertyName cameraRight{"_TreeBillboardCameraRight"};
    FastPropertyName cameraUp{"_TreeBillboardCameraUp"};
    FastPropertyName cameraFront{"_TreeBillboardCameraFront"};
    FastPropertyName cameraPos{"_TreeBillboardCameraPos"};
    FastPropertyName distances{"_TreeBillboardDistances"};
    FastPropertyName lightDirections[4] = {FastPropertyName("_TerrainTreeLightDirections0"),
                                           FastPropertyName("_TerrainTreeLightDirections1"),
                                           FastPropertyName("_TerrainTreeLightDirections2"),
                                           FastPropertyName("_TerrainTreeLightDirections3")};
    FastPropertyName lightColors[4] = {FastPropertyName("_TerrainTreeLightColors0"), FastPropertyName("_TerrainTreeLightColors1"),
                                       FastPropertyName("_TerrainTreeLightColors2"), FastPropertyName("_TerrainTreeLightColors3")};
};

// The names are interned on the first call rather than at program start; after that every draw
// shares the same table.
const TreeProperties& Names()
{
    static const TreeProperties names;
    return names;
}

// Squared distance from the camera to the box over the ground (x and z only), 0 above or inside.
float SqrHorizontalDistance(const AABB& box, const Vector3f& camera)
{
    // Example: a box spanning x 10 to 20 and z 0 to 5 with the camera at x 4, z 8 lies 6 away in x
    // and 3 in z, giving 36 + 9 = 45. The camera's height plays no part, so flying straight up
    // does not turn near trees into billboards.
    const Vector3f minimum = box.CalculateMin(), maximum = box.CalculateMax();
    float d = 0.0f;
    for (int axis : {0, 2})
    {
        const float p = camera[axis];
        const float outside = p < minimum[axis] ? minimum[axis] - p : p > maximum[axis] ? p - maximum[axis] : 0.0f;
        d += outside * outside;
    }
    return d;
}

float SqrHorizontalDistance(const Vector3f& a, const Vector3f& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Creates an engine mesh that belongs to the renderer: the caller must delete it itself, as the
// destructor and ReleaseSingleBillboardMeshes do. Returns null when the object can't be created,
// and the callers check for that.
Mesh* NewRunTimeMesh(const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->AfterLoad(kAfterLoadInstantiate);
    mesh->SetHideFlags(kMeshHideFlags);
    if (name != nullptr)
        mesh->SetName(name);
    return mesh;
}

// Farthest first; ties keep their order.
void SortFarthestFirst(TreeRenderer::TreeList& trees)
{
    // Relies on temporaryDistance, which the collecting walks fill in just before; it holds a
    // squared distance, which orders the trees the same way as the distance itself.
    std::stable_sort(trees.begin(), trees.end(), [](const TreeInstance& a, const TreeInstance& b) {
        return a.temporaryDistance > b.temporaryDistance;
    });
}

// The planes bounding what may cast a shadow into the clipped view: the view's planes that the
// light does not shine across (for a directional light those facing against its direction, for a
// point or spot light those with the light on their inner side). Trees outside a dropped plane
// may still cast into the view; keeping fewer planes gathers more trees, never fewer.
int ShadowCasterPlanes(const Light& light, const Vector3f& lightForward, const Vector3f& lightPosition,
                       const Plane clippedFrustum[6], Plane out[6])
{
    // Plane normals point into the view. A caster lies at v - t * forward for some point v in the
    // view and t >= 0; when Dot(normal, forward) <= 0, that step back towards the light never
    // leaves the plane's inner side, so the plane still bounds all casters. For a positioned light
    // the caster lies between the light and v, and the plane holds if both ends are inside.
    int count = 0;
    for (int i = 0; i < 6; i++)
    {
        const Plane& plane = clippedFrustum[i];
        const bool keep = light.GetType() == kLightDirectional
                              ? Dot(plane.normal, lightForward) <= 0.0f
                              : Dot(plane.normal, lightPosition) + plane.d >= 0.0f;
        if (keep)
            out[count++] = plane;
    }
    return count;
}
} // namespace

// Turns the wind at a tree into a rotation made of a steady lean and a noisy sway. The summed wind
// is also handed back through the last parameter, because the draw passes it on to the shader.
Matrix4x4f ComputeTreeBend(const AABB& box, float bend, float time, Vector4f& wind)
{
    wind = WindZone::SumWindForces(box);
    // The lean turns about the horizontal axis at right angles to the wind, so that the tree tips
    // along it. Wind along +x (1, 0, 0) gives the axis (0, 0, -1).
    Vector3f axis(wind.z, 0.0f, -wind.x);
    float strength = Magnitude(axis);
    // Near-calm wind would divide by almost nothing. Setting the strength to 0 makes the sine
    // below 0 and the cosine 1, so the steady lean becomes the identity whatever the axis holds.
    if (strength > 0.00001f)
        axis = axis / strength;
    else
        strength = 0.0f;
    const Vector3f& centre = box.GetCenter();
    // The offset and divisor map noise from -0.69 to 0.793 onto 0 to 1. Sampling by the box's
    // centre gives trees at different places different phases, and subtracting time scrolls the
    // noise so that each tree sways.
    const float s1 = (PerlinNoise2D(centre.z * 0.22f - time * 4.3f, centre.z * 9.005f) + 0.69f) / 1.483f;
    const float s2 = (PerlinNoise2D(centre.x * 0.22f - time * 4.7f, centre.x * 9.005f) + 0.69f) / 1.483f;
    const float turbulenceAngle = bend * kDegreesToRadians * wind.w;
    const Quaternionf turbulence = EulerToQuaternion(Vector3f(turbulenceAngle * s2 * 0.7f, 0.0f, turbulenceAngle * s1 * 0.5f));
    // A quaternion takes half the angle. With a bend of 1 and a strength of 1 the full lean is 7
    // degrees, so half is 3.5 degrees, about 0.061 radians.
    const float half = bend * 7.0f * kDegreesToRadians * strength * 0.5f;
    const float sine = std::sin(half);
    const Quaternionf main(axis.x * sine, axis.y * sine, axis.z * sine, std::cos(half));
    Matrix4x4f matrix;
    QuaternionToMatrix4x4(QuaternionMultiply(main, turbulence), matrix);
    return matrix;
}

// --- Construction and the partition ----------------------------------------------------------------------

TreeRenderer::TreeRenderer(TerrainData& data, const Vector3f& position, int lightmapIndex)
    : m_TerrainData(&data), m_TerrainPosition(position), m_LightmapIndex(lightmapIndex)
{
    TreeDatabase& database = data.GetTreeDatabase();
    // Unless at least one prototype has materials, the constructor stops early: there is no
    // imposter, billboard material or BSP, and GetDatabase then returns null, which turns the
    // drawing and updating methods into no-ops.
    for (const TreeDatabase::Prototype& prototype : database.GetPrototypes())
        m_HasMaterials = m_HasMaterials || !prototype.materials.empty();
    if (!m_HasMaterials)
        return;
    // The size is read once, here, and every placement made later uses this copy.
    m_TerrainSize = data.GetHeightmap().GetSize();
    m_Imposter = std::make_unique<TreeImposter>(database);

    Shader* shader = FindHiddenShader("Hidden/TerrainEngine/BillboardTree", "TerrainShaders/Trees/BillboardTree.shader");
    if (shader == nullptr)
        LogString("Unable to find Hidden/TerrainEngine/BillboardTree shader");
    m_BillboardMaterial = Material::CreateMaterialFromShader(shader, kMaterialHideFlags);
    if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(Names().mainTex))
        m_BillboardMaterial->SetTexture(Names().mainTex, m_Imposter->GetAtlas());
    if (!database.GetInstances().empty() && !database.GetTreePrototypes().empty())
        RebuildBSP(database);
}

TreeRenderer::~TreeRenderer()
{
    // After a Render the leaves in this list are the ones holding billboard meshes, since it
    // deletes the meshes of leaves it did not collect again. The list points into the BSP, so it
    // has to be walked before m_Root is released at the end.
    for (TreeBSPNode* leaf : m_Leaves)
        leaf->DeleteBillboardMesh();
    ReleaseSingleBillboardMeshes();
    if (m_BillboardMaterial != nullptr)
        Object::DeleteObject(m_BillboardMaterial);
    m_Imposter.reset();
    m_Leaves.clear();
    m_Root.reset();
}

void TreeRenderer::ReleaseSingleBillboardMeshes()
{
    for (Mesh* mesh : m_SingleBillboardMeshes)
        Object::DeleteObject(mesh);
    m_SingleBillboardMeshes.clear();
}

TreeDatabase* TreeRenderer::GetDatabase() const
{
    // This check comes first because a renderer without materials never built its imposter, which
    // Render uses without a null check. The terrain data is resolved anew on each call and may be
    // gone, so callers must handle null.
    if (!m_HasMaterials)
        return nullptr;
    TerrainData* data = m_TerrainData.Resolve();
    return data != nullptr ? &data->GetTreeDatabase() : nullptr;
}

// Bundles what is needed to turn a stored tree into world position and bounds. It points at the
// database's own prototype list, so it is made afresh for each operation and not kept.
TreePlacement TreeRenderer::MakePlacement(const TreeDatabase& database) const
{
    TreePlacement placement;
    placement.terrainPosition = m_TerrainPosition;
    placement.terrainSize = m_TerrainSize;
    placement.prototypes = &database.GetPrototypes();
    return placement;
}

void TreeRenderer::RebuildBSP(const TreeDatabase& database)
{
    // The list holds bare pointers to leaves of the old BSP, which is destroyed by the assignment
    // below; it must be emptied so that the next Render does not touch them.
    m_Leaves.clear();
    m_Root = BuildTreeBSP(database.GetInstances(), MakePlacement(database));
}

void TreeRenderer::ReloadTrees()
{
    TreeDatabase* database = GetDatabase();
    if (database == nullptr)
        return;
    // With no instances there is no BSP at all, and a null root is what makes Render and
    // RenderShadowCasters return at once.
    if (database->GetInstances().empty())
        m_Root.reset();
    else
        RebuildBSP(*database);
    m_Leaves.clear();
}

void TreeRenderer::InjectTree(const TreeInstance& tree)
{
    TreeDatabase* database = GetDatabase();
    if (database == nullptr)
        return;
    const TreePlacement placement = MakePlacement(*database);
    // Checked before the BSP is touched: a tree without a prototype has no size or bounds to place
    // it by.
    if (placement.PrototypeOf(tree) == nullptr)
    {
        ErrorString("A tree can't be added: its prototype index is not among the terrain's tree prototypes.");
        return;
    }
    // The cheap way is to add the tree to the existing BSP. If there is none yet, or it does not
    // accept the tree, everything is rebuilt from the database's instances; that path does not use
    // the tree passed in, so it must already be in the database to appear.
    if (m_Root != nullptr && InsertIntoTreeBSP(*m_Root, tree, placement))
        return;
    RebuildBSP(*database);
}

void TreeRenderer::InvalidateImposters()
{
    if (m_Imposter)
        m_Imposter->Invalidate();
}

// --- Collecting ---------------------------------------------------------------------------------------------------

void TreeRenderer::CollectTrees(TreeBSPNode* node, const TreePlacement& placement, const Plane* frustum, const Vector3f& camera)
{
    // Bounds are compared by their nearest point, so a node is dropped only when all of it lies
    // past the billboard distance or outside the view. The root may be null, as may a child.
    if (node == nullptr || SqrHorizontalDistance(node->bounds, camera) > m_SqrBillboardDistance ||
        !IntersectAABBFrustum(node->bounds, frustum))
        return;
    if (!node->IsLeaf())
    {
        // The side away from the camera is visited first, so leaves enter m_Leaves roughly back to
        // front and their billboard meshes are queued in that order.
        const bool cameraPositive = node->OnPositiveSide(camera);
        CollectTrees(cameraPositive ? node->negative.get() : node->positive.get(), placement, frustum, camera);
        CollectTrees(cameraPositive ? node->positive.get() : node->negative.get(), placement, frustum, camera);
        return;
    }
    // Even the nearest point of this leaf is past the fade band, so no tree in it can need a mesh
    // and the whole leaf is drawn from one cached billboard mesh. Its trees are not tested one by
    // one against the view or the billboard distance.
    if (SqrHorizontalDistance(node->bounds, camera) > m_SqrMeshPlusFadeDistance)
    {
        node->sector = GetCameraSector(node->bounds, camera);
        AddLeafBillboards(*node, placement);
        // The quads are ordered for the sector the camera sees the leaf from, so the indices are
        // written again only when the sector changes. A freshly built mesh has no indices yet; its
        // lastSector of -1 brings it through here to get them.
        if (node->billboardMesh != nullptr && node->sector != node->lastSector)
        {
            node->lastSector = node->sector;
            SortBillboardIndices(*node, node->sector);
        }
        return;
    }
    // The leaf straddles the mesh range, so its trees are split one by one. With a mesh distance
    // of 50 and a fade of 20 the limit is 70 squared, 4900: a tree 65 away (4225) becomes a mesh,
    // one 80 away (6400) a single billboard if the billboard distance allows.
    for (TreeInstance& tree : node->instances)
    {
        if (placement.PrototypeOf(tree) == nullptr || !IntersectAABBFrustum(placement.WorldBounds(tree), frustum))
            continue;
        // The squared distance is stored in the tree before it is copied into a list, because the
        // sorting and the cross-fade in Render read it from the copy.
        tree.temporaryDistance = SqrHorizontalDistance(placement.WorldPosition(tree), camera);
        if (tree.temporaryDistance < m_SqrMeshPlusFadeDistance)
            m_NearTrees.push_back(tree);
        else if (tree.temporaryDistance < m_SqrBillboardDistance)
            m_SingleBillboards.push_back(tree);
    }
}

void TreeRenderer::AddLeafBillboards(TreeBSPNode& leaf, const TreePlacement& placement)
{
    // A leaf drawn by the previous Render arrives here in the released state and keeps its mesh;
    // only a leaf without billboards has one built. Marking it drawn afterwards is what spares the
    // mesh from the clean-up in Render.
    if (leaf.billboardState == TreeBSPNode::kNoBillboards)
    {
        leaf.DeleteBillboardMesh();
        leaf.billboardMesh = NewRunTimeMesh("tree billboard");
        // Built without indices, since their order depends on the camera's sector; CollectTrees
        // adds them right after this call.
        if (leaf.billboardMesh != nullptr)
            BuildBillboardMesh(*leaf.billboardMesh, leaf.instances.data(), leaf.instances.size(), placement, false);
        leaf.lastSector = -1;
    }
    leaf.billboardState = TreeBSPNode::kBillboardsDrawn;
    m_Leaves.push_back(&leaf);
}

TreeRenderer::BillboardQuad TreeRenderer::MakeBillboardQuad(const TreeInstance& tree, const TreePlacement& placement) const
{
    BillboardQuad quad;
    quad.root = placement.WorldPosition(tree);
    const TreeDatabase::Prototype* prototype = placement.PrototypeOf(tree);
    // A tree of a removed prototype keeps its four vertices as an empty quad.
    const float width = prototype != nullptr ? prototype->treeWidth : 0.0f;
    const float height = prototype != nullptr ? prototype->treeHeight : 0.0f;
    const float top = prototype != nullptr ? prototype->treeVisibleHeight : 0.0f;
    // The quad covers a square of the larger dimension, with the tree centred in its height.
    // Example at scale 1: width 12, height 8 and visible height 7 give a side of 12 and a margin
    // of 2, so the quad runs from 7 - 8 - 2 = -3 up to 7 + 2 = 9, which is 12 units, while middle
    // is 3 and halfHeight 4.
    const float side = std::max(width, height);
    const float margin = 0.5f * (side - height);
    quad.halfWidth = 0.5f * width * tree.widthScale;
    quad.halfSize = 0.5f * tree.widthScale * side;
    quad.bottom = (top - height - margin) * tree.heightScale;
    quad.upper = (top + margin) * tree.heightScale;
    quad.middle = (top - height * 0.5f) * tree.heightScale;
    quad.halfHeight = 0.5f * height * tree.heightScale;
    // The cell depends on the atlas layout, so a billboard mesh built earlier keeps the cell it
    // was given then.
    quad.cell = m_Imposter ? m_Imposter->GetCell(tree.index) : Rectf();
    // Both colours are bytes, so dividing by 255 squared brings their product to 0..1: 255 times
    // 128 gives about 0.5.
    quad.tint = ColorRGBA(float(tree.color.r) * float(tree.lightmapColor.r) / (255.0f * 255.0f),
                          float(tree.color.g) * float(tree.lightmapColor.g) / (255.0f * 255.0f),
                          float(tree.color.b) * float(tree.lightmapColor.b) / (255.0f * 255.0f),
                          float(tree.color.a) * float(tree.lightmapColor.a) / (255.0f * 255.0f));
    return quad;
}

// Writes four vertices per tree, all standing on the tree's root. The corner offsets travel in the
// texture coordinates, so the vertex program can turn the quads to the camera without the mesh
// being rebuilt. uv0 holds the atlas u and the signed half size, uv1 the offsets sideways and
// upwards.
void TreeRenderer::BuildBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, const TreePlacement& placement,
                                      bool withIndices) const
{
    mesh.Clear();
    // Trees past the limit are left out, so a caller with a longer list must split it, as
    // DrawSingleBillboards does.
    count = std::min(count, kMaxBillboardsPerMesh);
    std::vector<Vector3f> positions(count * 4);
    std::vector<Vector2f> uv0(count * 4), uv1(count * 4);
    std::vector<ColorRGBA> colors(count * 4);
    MinMaxAABB bounds;
    for (size_t i = 0; i < count; i++)
    {
        const TreeInstance& tree = trees[i];
        const BillboardQuad quad = MakeBillboardQuad(tree, placement);
        const float w = quad.halfWidth, a = quad.halfSize;
        const Rectf& cell = quad.cell;
        const size_t v = i * 4;
        for (size_t corner = 0; corner < 4; corner++)
        {
            positions[v + corner] = quad.root;
            colors[v + corner] = quad.tint;
        }
        uv0[v + 0] = Vector2f(cell.x, -a);
        uv0[v + 1] = Vector2f(cell.x + cell.width, -a);
        uv0[v + 2] = Vector2f(cell.x, a);
        uv0[v + 3] = Vector2f(cell.x + cell.width, a);
        uv1[v + 0] = Vector2f(-w, quad.bottom);
        uv1[v + 1] = Vector2f(w, quad.bottom);
        uv1[v + 2] = Vector2f(-w, quad.upper);
        uv1[v + 3] = Vector2f(w, quad.upper);
        const Vector3f centre = quad.root + Vector3f(0.0f, quad.middle, 0.0f);
        // The quad may turn to any side, so its half width counts in both x and z. Abs keeps the
        // box valid for negative scales.
        const Vector3f extent = Abs(Vector3f(w, quad.halfHeight, w));
        bounds.Encapsulate(centre - extent);
        bounds.Encapsulate(centre + extent);
    }
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetUV(uv0.data(), uv0.size());
    mesh.SetUV1(uv1.data(), uv1.size());
    mesh.SetColors(colors.data(), colors.size());
    // Set by hand because the vertices all lie on the roots: bounds taken from them would have no
    // height and culling would drop visible trees. Without trees the accumulated box was never
    // filled, hence the zero box.
    mesh.SetBounds(count > 0 ? AABB::FromMinMaxAABB(bounds) : AABB::zero);
    if (!withIndices)
        return;
    std::vector<uint16_t> indices;
    indices.reserve(count * 6);
    for (size_t i = 0; i < count; i++)
    {
        const uint16_t v = uint16_t(i * 4);
        // Corners 0 and 1 are the lower pair, 2 and 3 the upper one. The second tree, with v = 4,
        // gets the triangles 4, 5, 6 and 6, 5, 7.
        indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)});
    }
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, Mesh::k16BitIndices | Mesh::kSubMeshSpansWholeMesh);
}

// Does on the CPU what a vertex program would do, for meshes already built by BuildBillboardMesh
// from the same trees in the same order. Everything is worked out from the trees and not read back
// from the mesh, so it can run again each frame on a mesh it has already changed.
void TreeRenderer::SpreadBillboardCorners(Mesh& mesh, const TreeInstance* trees, size_t count, const TreePlacement& placement,
                                          const BillboardFrame& frame) const
{
    // The mesh may hold fewer quads than there are trees, because building stops at the limit;
    // writing more vertices than it was built with would no longer match its colours and indices.
    count = std::min(count, size_t(mesh.GetVertexCount() / 4));
    std::vector<Vector3f> positions(count * 4);
    std::vector<Vector2f> uv0(count * 4);
    for (size_t i = 0; i < count; i++)
    {
        const BillboardQuad quad = MakeBillboardQuad(trees[i], placement);
        // This distance includes height, unlike the one used for collecting, so a camera high
        // above the ground can hide quads that were collected.
        const Vector3f toTree = quad.root - frame.camera;
        // Beyond the billboard distance the program folds the quad onto its root.
        const bool shown = SqrMagnitude(toTree) <= frame.sqrDistance;
        // Same corner order as in BuildBillboardMesh, so the existing indices still fit.
        const float across[4] = {-quad.halfWidth, quad.halfWidth, -quad.halfWidth, quad.halfWidth};
        const float above[4] = {quad.bottom, quad.bottom, quad.upper, quad.upper};
        for (size_t corner = 0; corner < 4; corner++)
        {
            const size_t v = i * 4 + corner;
            const bool upper = corner >= 2;
            const float halfSize = upper ? quad.halfSize : -quad.halfSize;
            positions[v] = quad.root;
            if (shown)
                positions[v] += frame.right * across[corner] + frame.up * above[corner] + frame.front * (halfSize * frame.lean);
            // The v coordinate held the signed half size for the program; without a program it
            // must be the real texture coordinate, 0 at the bottom and 1 at the top.
            uv0[v] = Vector2f(corner % 2 == 0 ? quad.cell.x : quad.cell.x + quad.cell.width, upper ? 1.0f : 0.0f);
        }
    }
    // The bounds stay as built: they hold the quads of every tree standing upright.
    mesh.SetVertices(positions.data(), positions.size());
    mesh.SetUV(uv0.data(), uv0.size());
}

// --- Drawing ---------------------------------------------------------------------------------------------------

void TreeRenderer::Render(Camera& camera, Light* const* lights, int lightCount, float meshTreeDistance,
                          float billboardDistance, float crossFadeLength, int maximumMeshTrees, int layer)
{
    TreeDatabase* database = GetDatabase();
    if (m_Root == nullptr || database == nullptr)
        return;
    // Support for render textures can change while running. The imposter decides once, on
    // construction, whether it has an atlas, so it is made again and the material is pointed at
    // the new one.
    if (RenderTexture::IsEnabled() != m_Imposter->IsSupported())
    {
        m_Imposter = std::make_unique<TreeImposter>(*database);
        if (m_BillboardMaterial != nullptr)
            m_BillboardMaterial->SetTexture(Names().mainTex, m_Imposter->GetAtlas());
    }
    const bool imposters = m_Imposter->IsSupported();
    float m = meshTreeDistance, b = billboardDistance, c = crossFadeLength;
    // Without an atlas there is nothing to texture billboards from. Pulling the billboard distance
    // in to the mesh distance and dropping the fade makes all three limits equal, so CollectTrees
    // yields near trees only.
    if (!imposters)
    {
        b = m;
        c = 0.0f;
    }
    m = std::min(m, b);
    // The fade band must end within the billboard distance. With a mesh distance of 190, a
    // billboard distance of 200 and a fade of 20, the fade is cut to 10 and ends exactly at 200.
    c = std::clamp(c, 0.0f, std::max(0.0f, b - m));
    m_SqrBillboardDistance = b * b;
    m_SqrMeshDistance = m * m;
    m_CrossFadeLength = c;
    m_SqrMeshPlusFadeDistance = (m + c) * (m + c);

    Transform& cameraTransform = *camera.GetGameObject().GetComponent<Transform>();
    const Vector3f cameraPosition = cameraTransform.GetPosition();
    const Vector3f cameraForward = cameraTransform.TransformDirection(Vector3f(0, 0, 1));
    Plane frustum[kPlaneFrustumCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), frustum);

    // Mark and sweep over the cached leaf meshes: last time's leaves are marked released,
    // collecting marks those still needed as drawn, and whatever is still released afterwards
    // loses its mesh. The marking must come before CollectTrees and the deletion after it, or
    // meshes in use would be rebuilt or lost.
    std::vector<TreeBSPNode*> previousLeaves;
    previousLeaves.swap(m_Leaves);
    for (TreeBSPNode* leaf : previousLeaves)
        if (leaf->billboardState == TreeBSPNode::kBillboardsDrawn)
            leaf->billboardState = TreeBSPNode::kBillboardsReleased;
    m_NearTrees.clear();
    m_SingleBillboards.clear();
    const TreePlacement placement = MakePlacement(*database);
    CollectTrees(m_Root.get(), placement, frustum, cameraPosition);
    for (TreeBSPNode* leaf : previousLeaves)
        if (leaf->billboardState == TreeBSPNode::kBillboardsReleased)
            leaf->DeleteBillboardMesh();

    SortFarthestFirst(m_NearTrees);
    // A negative limit would turn into a huge number in the cast to size_t and lift the limit
    // altogether.
    if (maximumMeshTrees < 0)
        maximumMeshTrees = 0;
    // The list is sorted farthest first, so the surplus is at its front: with 120 near trees and a
    // limit of 100, the 20 farthest become billboards. This has to precede the sorting of the
    // single billboards, so that the newcomers are put in their places.
    if (m_NearTrees.size() > size_t(maximumMeshTrees))
    {
        const size_t surplus = m_NearTrees.size() - size_t(maximumMeshTrees);
        m_SingleBillboards.insert(m_SingleBillboards.end(), m_NearTrees.begin(), m_NearTrees.begin() + std::ptrdiff_t(surplus));
        m_NearTrees.erase(m_NearTrees.begin(), m_NearTrees.begin() + std::ptrdiff_t(surplus));
    }
    SortFarthestFirst(m_SingleBillboards);

    Tintwork::PropertySheet& globals = Tintwork::GetGlobalProperties();
    const int usedLights = std::clamp(lightCount, 0, 4);
    // All four slots are written on every call, because global properties keep their values. An
    // unused slot gets a black colour, which makes its old direction harmless.
    for (int i = 0; i < 4; i++)
    {
        Light* light = i < usedLights && lights != nullptr ? lights[i] : nullptr;
        if (light == nullptr)
        {
            globals.SetVector(Names().lightColors[i], Vector4f(0, 0, 0, 0));
            continue;
        }
        const Vector3f forward = light->GetGameObject().GetComponent<Transform>()->TransformDirection(Vector3f(0, 0, 1));
        // The light's forward is negated, so the shader receives the direction towards the light.
        globals.SetVector(Names().lightDirections[i], Vector4f(-forward.x, -forward.y, -forward.z, 0.0f));
        const ColorRGBA& color = light->GetColor();
        const float intensity = light->GetIntensity();
        globals.SetVector(Names().lightColors[i],
                          Vector4f(color.r * intensity, color.g * intensity, color.b * intensity, color.a * intensity));
    }
    if (RenderSettings* settings = GetRenderSettingsPtr())
    {
        const ColorRGBA& ambient = settings->GetAmbientLight();
        const float halved[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a * 0.5f};
        GetGfxDevice().SetAmbient(halved);
    }

    // The atlas is brought up to date first: the properties set next are read from the capture,
    // and the quads must be turned the way the atlas was drawn.
    if (imposters)
        m_Imposter->UpdateImposters(camera, *database);
    // Billboards are drawn with whatever m_Properties holds, and DrawMeshTree clears it. All
    // billboards must therefore be drawn between this call and the near trees.
    SetBillboardCameraProperties(camera);
    // A billboard shader without a vertex program (a fixed-function fallback) draws the corners where
    // they stand: they are spread here, every frame, as the program would spread them.
    const bool spread = imposters && m_BillboardMaterial != nullptr &&
                        TerrainShaderDrawsWithoutVertexProgram(m_BillboardMaterial->GetShader());
    const BillboardFrame frame = spread ? MakeBillboardFrame(camera) : BillboardFrame();
    for (TreeBSPNode* leaf : m_Leaves)
    {
        // Creating the mesh may have failed, yet the leaf is listed all the same.
        if (leaf->billboardMesh == nullptr)
            continue;
        if (spread)
            SpreadBillboardCorners(*leaf->billboardMesh, leaf->instances.data(), leaf->instances.size(), placement, frame);
        DrawBillboardMesh(*leaf->billboardMesh, camera, layer);
    }
    // Without imposters this list can still hold the trees over the mesh limit; they are not
    // drawn, as there is no atlas for them.
    if (imposters && !m_SingleBillboards.empty())
        DrawSingleBillboards(placement, camera, layer, spread ? &frame : nullptr);

    float tilt = 1.0f;
    if (imposters)
    {
        float oneMinusCosPitch = 0.0f;
        m_Imposter->GetBillboardTilt(oneMinusCosPitch, tilt);
    }
    for (const TreeInstance& tree : m_NearTrees)
    {
        float fade = 1.0f;
        // A fade length of almost nothing would divide by zero below; such trees are drawn at full
        // depth instead.
        if (std::fabs(c) >= 0.000001f)
        {
            // Example: mesh distance 50, fade 20, tree 65 away: t = (70 - 65) / 20 = 0.25, and the
            // smooth curve gives 0.1875 - 0.03125, about 0.16. At 50 or nearer the fade is 1.
            const float t = std::clamp((m + c - std::sqrt(tree.temporaryDistance)) / c, 0.0f, 1.0f);
            fade = 3.0f * t * t - 2.0f * t * t * t;
        }
        DrawMeshTree(tree, placement, camera, layer, fade, tilt, cameraForward, false);
    }
}

// Draws the sorted single billboards from a pool of meshes that is refilled on each call. The pool
// grows to the largest number of meshes needed and is kept between frames; if a mesh can't be
// created, none of these billboards is drawn this time.
void TreeRenderer::DrawSingleBillboards(const TreePlacement& placement, Camera& camera, int layer, const BillboardFrame* spread)
{
    // One mesh per full share of quads: the indices of a mesh never pass 16 bits.
    const size_t meshCount = (m_SingleBillboards.size() + kMaxBillboardsPerMesh - 1) / kMaxBillboardsPerMesh;
    while (m_SingleBillboardMeshes.size() < meshCount)
    {
        Mesh* mesh = NewRunTimeMesh(nullptr);
        if (mesh == nullptr)
            return;
        m_SingleBillboardMeshes.push_back(mesh);
    }
    for (size_t i = 0; i < meshCount; i++)
    {
        const size_t first = i * kMaxBillboardsPerMesh;
        const size_t count = std::min(kMaxBillboardsPerMesh, m_SingleBillboards.size() - first);
        BuildBillboardMesh(*m_SingleBillboardMeshes[i], m_SingleBillboards.data() + first, count, placement, true);
        if (spread != nullptr)
            SpreadBillboardCorners(*m_SingleBillboardMeshes[i], m_SingleBillboards.data() + first, count, placement, *spread);
        DrawBillboardMesh(*m_SingleBillboardMeshes[i], camera, layer);
    }
    // Meshes left over from a frame with more billboards are emptied but stay in the pool for
    // reuse.
    for (size_t i = meshCount; i < m_SingleBillboardMeshes.size(); i++)
        m_SingleBillboardMeshes[i]->Clear();
}

// Needs an imposter. The axes come from the last capture and not from the camera as it stands, so
// that the quads match the picture in the atlas even if the camera has since turned by less than
// the redraw threshold; the position is the current one.
TreeRenderer::BillboardFrame TreeRenderer::MakeBillboardFrame(Camera& camera) const
{
    BillboardFrame frame;
    m_Imposter->GetBillboardTilt(frame.lean, frame.squash);
    const Matrix4x4f& capture = m_Imposter->GetCameraToWorldAtCapture();
    frame.right = capture.GetAxisX();
    frame.up = capture.GetAxisY();
    frame.front = capture.GetAxisZ();
    frame.camera = camera.GetGameObject().GetComponent<Transform>()->GetPosition();
    frame.sqrDistance = m_SqrBillboardDistance;
    return frame;
}

void TreeRenderer::SetBillboardCameraProperties(Camera& camera)
{
    if (!m_Imposter || !m_Imposter->IsSupported())
        return;
    const BillboardFrame frame = MakeBillboardFrame(camera);
    const Vector3f &right = frame.right, &up = frame.up, &front = frame.front, &position = frame.camera;
    m_Properties.Clear();
    m_Properties.AddVector(Names().cameraRight, Vector4f(right.x, right.y, right.z, 0.0f));
    // Two scalars ride in spare w components: the squash factor with the up axis and the lean with
    // the camera position.
    m_Properties.AddVector(Names().cameraUp, Vector4f(up.x, up.y, up.z, frame.squash));
    m_Properties.AddVector(Names().cameraFront, Vector4f(front.x, front.y, front.z, 0.0f));
    m_Properties.AddVector(Names().cameraPos, Vector4f(position.x, position.y, position.z, frame.lean));
    m_Properties.AddVector(Names().distances, Vector4f(frame.sqrDistance, 0.0f, 0.0f, 0.0f));
}

// The vertices are already in world space, hence the identity matrix. The property set must have
// been prepared by SetBillboardCameraProperties beforehand.
void TreeRenderer::DrawBillboardMesh(Mesh& mesh, Camera& camera, int layer)
{
    IntermediateRenderer* renderer =
        new IntermediateRenderer(Matrix4x4f::identity, &mesh, m_BillboardMaterial != nullptr ? m_BillboardMaterial->GetInstanceID() : 0,
                                 layer, true, true, 0);
    if (renderer == nullptr)
        return;
    renderer->SetPropertyRecords(m_Properties);
    QueueIntermediateRenderer(renderer, &camera.GetIntermediateRenderers());
}

// Queues one draw per material of the tree's mesh. Prototypes that are missing, or whose mesh no
// longer resolves, are skipped without a message.
void TreeRenderer::DrawMeshTree(const TreeInstance& tree, const TreePlacement& placement, Camera& camera, int layer, float fade,
                                float tilt, const Vector3f& cameraForward, bool shadowCaster)
{
    const TreeDatabase::Prototype* prototype = placement.PrototypeOf(tree);
    Mesh* mesh = prototype != nullptr ? ResolveInstanceIDAs<Mesh>(prototype->mesh) : nullptr;
    if (mesh == nullptr)
        return;
    // A tree in the cross-fade is partly flattened, so it takes part in shadows only once fully
    // faded in, unless it is drawn just as a caster.
    const bool shadows = shadowCaster || fade >= 1.0f;
    const Vector3f position = placement.WorldPosition(tree);
    const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
    const AABB windBox(position, Abs(Scale(prototype->bounds.GetExtent(), scale)));
    Vector4f wind;
    const float time = GetTimeManagerPtr() != nullptr ? float(GetTimeManager().GetCurTime()) : 0.0f;
    // The bend shrinks with the fade, so a tree stops swaying by the time it gives way to its
    // still billboard.
    const Matrix4x4f bend = ComputeTreeBend(windBox, prototype->bendFactor * fade, time, wind);
    const float r = float(tree.color.r) * float(tree.lightmapColor.r) / (255.0f * 255.0f);
    const float g = float(tree.color.g) * float(tree.lightmapColor.g) / (255.0f * 255.0f);
    const float b = float(tree.color.b) * float(tree.lightmapColor.b) / (255.0f * 255.0f);
    const float a = float(tree.color.a) * float(tree.lightmapColor.a) / (255.0f * 255.0f);

    Matrix4x4f matrix;
    // Position only: the scale reaches the shader as a property, and the bounds below have to make
    // up for its absence from the matrix.
    matrix.SetTranslate(position);
    // The shader scales the mesh: the draw's bounds grow with it, standing on the same ground.
    const AABB& meshBounds = mesh->GetBounds();
    const Vector3f& extent = meshBounds.GetExtent();
    const Vector3f grownExtent = Abs(Vector3f(extent.x * tree.widthScale, extent.y * tree.heightScale, extent.z * tree.widthScale));
    // Raising the centre by the growth keeps the bottom in place: a mesh with centre height 5 and
    // half height 5 at height scale 2 gets half height 10 and centre height 10, so it still starts
    // at 0.
    const AABB drawBounds(meshBounds.GetCenter() + Vector3f(0.0f, grownExtent.y - extent.y, 0.0f), grownExtent);

    // The lists are parallel and indexed together with the submeshes, so the shortest decides:
    // three materials on a mesh with two submeshes make two draws.
    const size_t materialCount =
        std::min({prototype->materials.size(), prototype->originalMaterialColors.size(), prototype->inverseAlphaCutoff.size(),
                  size_t(mesh->GetSubMeshCount())});
    for (size_t i = 0; i < materialCount; i++)
    {
        m_Properties.Clear();
        m_Properties.AddMatrix(Names().bendTree, bend);
        if (shadowCaster)
        {
            m_Properties.AddFloat(Names().cutoff, 0.525f);
            m_Properties.AddVector(Names().scale, Vector4f(scale.x, scale.y, scale.z, 1.0f));
            // A zero plane with a squash amount of 1 leaves casters unflattened, so the shadow has
            // the tree's full shape.
            m_Properties.AddVector(Names().squashPlaneNormal, Vector4f(0, 0, 0, 0));
            m_Properties.AddFloat(Names().squashAmount, 1.0f);
        }
        else
        {
            const ColorRGBA& base = prototype->originalMaterialColors[i];
            m_Properties.AddVector(Names().color, Vector4f(base.r * r, base.g * g, base.b * b, base.a * a));
            // The prototype stores an inverse, so a larger value gives a lower cutoff: 1 gives 0.5
            // and 2 gives 0.25. It must not be zero.
            m_Properties.AddFloat(Names().cutoff, 0.5f / prototype->inverseAlphaCutoff[i]);
            m_Properties.AddVector(Names().scale, Vector4f(scale.x, scale.y, scale.z, 1.0f));
            // The mesh is flattened along the view direction. The plane's offset is half the
            // tree's scaled width times the tilt, which Render takes from the imposter's squash
            // factor.
            m_Properties.AddVector(Names().squashPlaneNormal,
                                   Vector4f(cameraForward.x, cameraForward.y, cameraForward.z,
                                            prototype->treeWidth * tree.widthScale * 0.5f * tilt));
            // Keeps at least 4 percent of the depth: a fade of 0 gives 0.04, 0.16 gives about 0.19
            // and 1 gives 1, the full shape.
            m_Properties.AddFloat(Names().squashAmount, fade + (1.0f - fade) * 0.04f);
        }
        m_Properties.AddVector(Names().wind, wind);

        Material* material = prototype->materials[i];
        IntermediateRenderer* renderer = new IntermediateRenderer(
            matrix, mesh, material != nullptr ? material->GetInstanceID() : 0, layer, shadows, shadows, int(i));
        if (renderer == nullptr)
            return;
        renderer->SetLightmapIndex(m_LightmapIndex == -1 ? -1 : int(kLightmapIndexNotLightmapped));
        renderer->SetLocalBounds(drawBounds);
        renderer->SetPropertyRecords(m_Properties);
        QueueIntermediateRenderer(renderer, &camera.GetIntermediateRenderers());
    }
}

// --- Shadow casters --------------------------------------------------------------------------------------------

void TreeRenderer::RenderShadowCasters(Light& light, Camera& camera, float shadowDistance, int maximumCount, int layer)
{
    TreeDatabase* database = GetDatabase();
    if (m_Root == nullptr || database == nullptr)
        return;
    const float sqrShadowDistance = shadowDistance * shadowDistance;
    m_SqrMeshDistance = sqrShadowDistance;

    Transform& cameraTransform = *camera.GetGameObject().GetComponent<Transform>();
    const Vector3f eye = cameraTransform.GetPosition();
    const Vector3f viewDirection = cameraTransform.TransformDirection(Vector3f(0, 0, 1));
    Plane clipped[6];
    // The view is cut at the camera's shadow distance, so that only receivers that can show a
    // shadow count. Both tests on the trees work from these planes.
    SetupShadowRangePlanes(camera, eye, viewDirection, GetShadowDistanceForCamera(camera), clipped);
    Transform& lightTransform = *light.GetGameObject().GetComponent<Transform>();
    Plane casterPlanes[6];
    const int casterPlaneCount = ShadowCasterPlanes(light, lightTransform.TransformDirection(Vector3f(0, 0, 1)),
                                                    lightTransform.GetPosition(), clipped, casterPlanes);

    // The list is shared with Render, whose near trees are discarded here; Render refills it from
    // scratch on its next call.
    m_NearTrees.clear();
    const TreePlacement placement = MakePlacement(*database);
    CollectShadowCasters(m_Root.get(), placement, casterPlanes, casterPlaneCount, clipped, eye, sqrShadowDistance);
    SortFarthestFirst(m_NearTrees);
    // The farthest stand first, so erasing from the front keeps the nearest: with 80 casters and a
    // limit of 50, the first 30 go. A negative limit counts as 0 and drops them all.
    const size_t keep = size_t(std::max(maximumCount, 0));
    if (m_NearTrees.size() > keep)
        m_NearTrees.erase(m_NearTrees.begin(), m_NearTrees.begin() + std::ptrdiff_t(m_NearTrees.size() - keep));

    SetBillboardCameraProperties(camera);
    for (const TreeInstance& tree : m_NearTrees)
        DrawMeshTree(tree, placement, camera, layer, 1.0f, 1.0f, viewDirection, true);
}

void TreeRenderer::CollectShadowCasters(TreeBSPNode* node, const TreePlacement& placement, const Plane* casterPlanes,
                                        int casterPlaneCount, const Plane* clippedFrustum, const Vector3f& camera,
                                        float sqrShadowDistance)
{
    // Nodes are cut by distance alone and not by the view, because the trees sought lie outside
    // it. The shadow distance is measured over the ground, while the billboard distance here
    // includes height.
    if (node == nullptr || SqrHorizontalDistance(node->bounds, camera) > sqrShadowDistance ||
        SqrDistancePointAABB(camera, node->bounds) > m_SqrBillboardDistance)
        return;
    if (!node->IsLeaf())
    {
        const bool cameraPositive = node->OnPositiveSide(camera);
        CollectShadowCasters(cameraPositive ? node->negative.get() : node->positive.get(), placement, casterPlanes,
                             casterPlaneCount, clippedFrustum, camera, sqrShadowDistance);
        CollectShadowCasters(cameraPositive ? node->positive.get() : node->negative.get(), placement, casterPlanes,
                             casterPlaneCount, clippedFrustum, camera, sqrShadowDistance);
        return;
    }
    // The shadow distance only prunes nodes; each tree is held to the billboard distance, so a
    // leaf reaching into shadow range may also give trees that stand somewhat beyond it.
    for (TreeInstance& tree : node->instances)
    {
        if (placement.PrototypeOf(tree) == nullptr)
            continue;
        tree.temporaryDistance = SqrHorizontalDistance(placement.WorldPosition(tree), camera);
        if (tree.temporaryDistance >= m_SqrBillboardDistance)
            continue;
        const AABB bounds = placement.WorldBounds(tree);
        // Trees inside the view are drawn by Render and cast their shadows there.
        if (IntersectAABBPlanes(bounds, casterPlanes, casterPlaneCount) && !IntersectAABBFrustum(bounds, clippedFrustum))
            m_NearTrees.push_back(tree);
    }
}
