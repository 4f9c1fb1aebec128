/*
 * Draws a heightmap terrain with patches picked from a complete quad-tree that sits in one flat
 * array, the root last. The node states form a cut through that tree: selection marks it from the
 * root down, levelling splits patches too coarse for their neighbours, and the mesh step compares
 * state with previousState to build, re-index or delete meshes before queuing draws. Levelling
 * reuses the camera position and splat distance that selection stored, and it writes into the
 * trees of linked terrains, so those must have been selected for the same camera first. Without
 * terrain data, selection and the mesh step return early.
 */
#include "Runtime/Terrain/TerrainRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
constexpr int kMeshHideFlags = 4;

// Every live renderer, so that one being destroyed can be unlinked from the others: a script may
// dispose of a terrain while its neighbours still link to it.
std::vector<TerrainRenderer*>& LiveRenderers()
{
    static std::vector<TerrainRenderer*> renderers;
    return renderers;
}

// Patches along one side of the terrain at a level. With 3 levels, level 0 has 8 per side and
// level 3 has 1.
int LevelSide(int levels, int level)
{
    return 1 << (levels - level);
}
} // namespace

// The renderer is listed even when its data does not resolve, so that links to it can still be
// cleared. The tree then stays empty until ReloadAll finds data.
TerrainRenderer::TerrainRenderer(InstanceID terrainData, const Vector3f& position, int lightmapIndex)
    : m_Position(position), m_LightmapIndex(lightmapIndex)
{
    m_TerrainData.SetInstanceID(terrainData);
    LiveRenderers().push_back(this);
    if (TerrainData* data = ResolveData())
    {
        m_Levels = data->GetHeightmap().GetLevels();
        m_SplatMaterials = std::make_unique<SplatMaterials>(m_TerrainData);
        BuildQuadTree(*data);
    }
}

TerrainRenderer::~TerrainRenderer()
{
    ReleaseAllMeshes();
    ReleaseMaterials();
    std::vector<TerrainRenderer*>& live = LiveRenderers();
    // This renderer leaves the list first, so the loop below visits just the others.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    for (TerrainRenderer* other : live)
        for (TerrainRenderer*& link : other->m_Neighbors)
            if (link == this)
                link = nullptr;
}

TerrainData* TerrainRenderer::ResolveData() const
{
    return m_TerrainData.Resolve();
}

const Heightmap* TerrainRenderer::GetNeighbourHeightmap() const
{
    TerrainData* data = ResolveData();
    return data != nullptr ? &data->GetHeightmap() : nullptr;
}

// The pass array and the base map pointer were obtained from m_SplatMaterials, so they are dropped
// together with its materials. The SplatMaterials object itself stays; ReloadAll replaces it.
void TerrainRenderer::ReleaseMaterials()
{
    if (m_SplatMaterials)
        m_SplatMaterials->Cleanup();
    m_SplatPassMaterials = nullptr;
    m_SplatPassCount = 0;
    m_BasemapMaterial = nullptr;
}

// --- The tree -------------------------------------------------------------------------------------

void TerrainRenderer::BuildQuadTree(TerrainData& data)
{
    const Heightmap& heightmap = data.GetHeightmap();
    // A heightmap without samples yet still gets its root, so that every step finds one.
    m_Levels = std::clamp(m_Levels, 0, Heightmap::kMaxLevels);
    // Levels lie one after another, finest first. With m_Levels = 2 the sides are 4, 2 and 1, the
    // offsets 0, 16 and 20, and the tree has 21 nodes.
    m_LevelOffsets.assign(size_t(m_Levels + 1), 0);
    size_t count = 0;
    for (int d = 0; d <= m_Levels; d++)
    {
        m_LevelOffsets[size_t(d)] = int(count);
        const size_t side = size_t(LevelSide(m_Levels, d));
        count += side * side;
    }
    // Nodes that exist keep their mesh, mask and states; a rebuild for new data comes after
    // ReleaseAllMeshes, so that no node dropped here holds a mesh.
    m_Nodes.resize(count);
    for (int d = 0; d <= m_Levels; d++)
    {
        const int side = LevelSide(m_Levels, d);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
            {
                QuadTreeNode& node = m_Nodes[size_t(NodeIndex(x, y, d))];
                node.x = x;
                node.y = y;
                node.level = d;
                node.error = heightmap.GetPatchError(x, y, d);
                node.bounds = heightmap.GetPatchBounds(x, y, d);
                // The heightmap gives bounds relative to the terrain; selection measures distances
                // in world space.
                node.bounds.m_Center += m_Position;
            }
    }
}

// States and meshes stay as they are; the new errors take effect at the next selection. A finite
// error also ends the refilling of vertices that UpdatePatchMeshes does while the error is
// infinite.
void TerrainRenderer::ReloadPrecomputedError()
{
    TerrainData* data = ResolveData();
    if (data == nullptr)
        return;
    for (QuadTreeNode& node : m_Nodes)
        node.error = data->GetHeightmap().GetPatchError(node.x, node.y, node.level);
}

void TerrainRenderer::ReloadBounds()
{
    TerrainData* data = ResolveData();
    if (data == nullptr)
        return;
    for (QuadTreeNode& node : m_Nodes)
    {
        node.bounds = data->GetHeightmap().GetPatchBounds(node.x, node.y, node.level);
        node.bounds.m_Center += m_Position;
    }
}

// The meshes go first, because resizing the node array for fewer levels would drop nodes together
// with their mesh pointers. If the data does not resolve, the old nodes remain, but unselected and
// without meshes.
void TerrainRenderer::ReloadAll()
{
    ReleaseAllMeshes();
    ReleaseMaterials();
    m_SplatMaterials.reset();
    TerrainData* data = ResolveData();
    if (data == nullptr)
        return;
    m_Levels = data->GetHeightmap().GetLevels();
    m_SplatMaterials = std::make_unique<SplatMaterials>(m_TerrainData);
    BuildQuadTree(*data);
}

// Does no range check; NodeAt does it for callers with unchecked coordinates. With 2 levels, node
// (1, 1) of level 1 is at 16 + 1 * 2 + 1 = 19.
int TerrainRenderer::NodeIndex(int x, int y, int level) const
{
    return m_LevelOffsets[size_t(level)] + y * LevelSide(m_Levels, level) + x;
}

TerrainRenderer::QuadTreeNode* TerrainRenderer::NodeAt(int x, int y, int level)
{
    if (m_Nodes.empty() || level < 0 || level > m_Levels)
        return nullptr;
    const int side = LevelSide(m_Levels, level);
    if (x < 0 || y < 0 || x >= side || y >= side)
        return nullptr;
    return &m_Nodes[size_t(NodeIndex(x, y, level))];
}

const TerrainRenderer::QuadTreeNode* TerrainRenderer::FindNode(int x, int y, int level) const
{
    return const_cast<TerrainRenderer*>(this)->NodeAt(x, y, level);
}

TerrainRenderer::QuadTreeNode* TerrainRenderer::Parent(const QuadTreeNode& node)
{
    // The root has none: the climb of a forced split stops there.
    return NodeAt(node.x / 2, node.y / 2, node.level + 1);
}

// Bit 0 of the child number picks the x half and bit 1 the y half: child 3 of node (1, 0) at level
// 1 is node (3, 1) at level 0. The tree is complete, so above level 0 each of the four children
// exists.
TerrainRenderer::QuadTreeNode* TerrainRenderer::Child(const QuadTreeNode& node, int child)
{
    if (node.level == 0)
        return nullptr;
    return NodeAt(2 * node.x + (child & 1), 2 * node.y + (child >> 1), node.level - 1);
}

TerrainRenderer::NodeRef TerrainRenderer::GetNode(int x, int y, int level)
{
    if (m_Nodes.empty() || level < 0 || level > m_Levels)
        return {};
    const int side = LevelSide(m_Levels, level);
    if (x >= 0 && y >= 0 && x < side && y < side)
        return {this, NodeAt(x, y, level)};

    // Coordinates one step over a border wrap to the opposite edge of the linked terrain: with 4
    // patches per side, x = -1 becomes x = 3 on the left terrain. The level number is kept, since
    // it counts from the finest patches and so stands for the same span in samples on both
    // terrains.
    TerrainRenderer* next = nullptr;
    if (x == -1 && m_Neighbors[kLeft] != nullptr)
    {
        next = m_Neighbors[kLeft];
        x = side - 1;
    }
    else if (x == side && m_Neighbors[kRight] != nullptr)
    {
        next = m_Neighbors[kRight];
        x = 0;
    }
    else if (y == side && m_Neighbors[kTop] != nullptr)
    {
        next = m_Neighbors[kTop];
        y = 0;
    }
    else if (y == -1 && m_Neighbors[kBottom] != nullptr)
    {
        next = m_Neighbors[kBottom];
        y = side - 1;
    }
    // One step only: a linked terrain of another level count may not hold the wrapped coordinates,
    // and then there is no neighbour.
    if (next == nullptr)
        return {};
    QuadTreeNode* node = next->NodeAt(x, y, level);
    return node != nullptr ? NodeRef{next, node} : NodeRef{};
}

TerrainRenderer::NodeRef TerrainRenderer::GetNeighbourNode(const QuadTreeNode& node, int direction)
{
    // Indexed by Direction: left, right, top, bottom.
    static const int kOffsets[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    return GetNode(node.x + kOffsets[direction][0], node.y + kOffsets[direction][1], node.level);
}

// --- Step 1: selection ------------------------------------------------------------------------------

void TerrainRenderer::RenderStep1(Camera* camera, int levelLimit, float pixelError, float splatDistance)
{
    if (camera == nullptr || m_Nodes.empty() || ResolveData() == nullptr)
        return;
    // Half the field of view, converted from degrees to radians.
    const float halfAngle = camera->GetFieldOfView() * 0.5f / 360.0f * 2.0f * 3.14159265358979f;
    const float nearClip = camera->GetNear();
    const float pixelHeight = camera->GetPixelRect().height;
    // The near distance cancels out, which leaves pixelHeight / (2 * pixelError *
    // |tan(halfAngle)|). Multiplied by a patch's height error, this gives the distance beyond
    // which the error covers less than pixelError pixels. With a 90 degree view, 1000 pixels of
    // height and a pixelError of 5 the factor is 100, so a patch with an error of 0.5 is split up
    // to a distance of 50.
    m_ErrorFactor = (nearClip / std::fabs(nearClip * std::tan(halfAngle))) / ((2.0f * pixelError) / pixelHeight);
    m_CameraPosition = camera->GetGameObject().GetComponent<Transform>()->GetPosition();
    m_LevelLimit = levelLimit;
    m_SqrSplatDistance = splatDistance * splatDistance;
    // The coarsest level is stored last and has a single node, so back() is the root.
    SelectLOD(m_Nodes.back());
}

// Measures from the camera position of the last RenderStep1, so patches that levelling creates
// later are judged by the same values as those from selection.
bool TerrainRenderer::IsNear(const QuadTreeNode& node) const
{
    return SqrDistancePointAABB(m_CameraPosition, node.bounds) < m_SqrSplatDistance;
}

// Walks down until a patch is accurate enough for its distance, then closes the cut there. Each
// point of the terrain thus ends up under exactly one rendered node.
void TerrainRenderer::SelectLOD(QuadTreeNode& node)
{
    const float d2 = SqrDistancePointAABB(m_CameraPosition, node.bounds);
    const float e = m_ErrorFactor * node.error;
    // Both sides are squared to spare a square root. A camera inside the bounds has distance 0,
    // which no squared error is below, so such a patch is split down to the limit or to level 0. A
    // patch whose error is infinite is split in the same way.
    if (e * e < d2 || node.level == m_LevelLimit || node.level == 0)
    {
        node.state = kRendered;
        node.nearCamera = d2 < m_SqrSplatDistance;
        // An earlier selection may have gone deeper here, and its marks would otherwise survive
        // below a rendered node.
        SetSubtreeState(node, kNotSelected);
        return;
    }
    node.state = kSplit;
    for (int c = 0; c < 4; c++)
        SelectLOD(*Child(node, c));
}

// Stops at a child that already has the state. That is enough for kNotSelected, the state it is
// called with, because nothing below an unselected node is selected.
void TerrainRenderer::SetSubtreeState(QuadTreeNode& node, int state)
{
    for (int c = 0; c < 4; c++)
    {
        QuadTreeNode* child = Child(node, c);
        if (child == nullptr || child->state == state)
            continue;
        child->state = state;
        SetSubtreeState(*child, state);
    }
}

// --- Step 2: neighbour levelling ----------------------------------------------------------------------

void TerrainRenderer::RenderStep2()
{
    // Works on the states RenderStep1 left behind. A tree without a selection has an unselected
    // root, and the walk ends at once.
    if (!m_Nodes.empty())
        LimitNeighbourLOD(m_Nodes.back());
}

// Goes down to the rendered patches and looks from each one for neighbours that are too coarse.
// The reverse case needs no check here: a finer neighbour finds this patch when its own turn
// comes.
void TerrainRenderer::LimitNeighbourLOD(QuadTreeNode& node)
{
    if (node.state == kNotSelected)
        return;
    if (node.state == kSplit)
    {
        for (int c = 0; c < 4; c++)
            if (QuadTreeNode* child = Child(node, c))
                LimitNeighbourLOD(*child);
        return;
    }
    for (int direction = 0; direction < 4; direction++)
    {
        NodeRef neighbour = GetNeighbourNode(node, direction);
        if (neighbour.node == nullptr || neighbour.node->state != kNotSelected)
            continue;
        // The area beside this patch is drawn by a coarser one; two levels or more up, that one
        // is split until the side next to this patch is one level coarser.
        QuadTreeNode* parent = neighbour.owner->Parent(*neighbour.node);
        // An unselected parent means that the neighbouring area is drawn at least two levels
        // coarser. For a level 0 patch beside a level 3 one, the neighbour's level 1 parent is
        // passed on; the level 3 patch is split, then one of its level 2 children, until that
        // level 1 node is rendered.
        if (parent != nullptr && parent->state == kNotSelected)
            neighbour.owner->ForceSplit(*parent);
    }
}

// The argument is the node that should become rendered, not the one to split: its parent is split.
// When the parent is itself covered by something coarser, the recursion first brings the parent to
// kRendered, so splits run from coarse to fine.
void TerrainRenderer::ForceSplit(QuadTreeNode& node)
{
    QuadTreeNode* parent = Parent(node);
    if (parent == nullptr)
        return;
    if (parent->state == kNotSelected)
        ForceSplit(*parent);
    // The parent can still be unselected after the climb when the whole tree has no selection, as
    // in a linked terrain that skipped RenderStep1. There is then nothing to split.
    if (parent->state != kRendered)
        return;
    for (int c = 0; c < 4; c++)
    {
        QuadTreeNode& child = *Child(*parent, c);
        child.state = kRendered;
        // The children have smaller bounds than the parent, so each one decides anew between splat
        // passes and base map.
        child.nearCamera = IsNear(child);
        SetSubtreeState(child, kNotSelected);
    }
    // The new patches are finer than the one they replace and may now lie beside patches two
    // levels coarser, so levelling continues from them, across terrain borders too.
    for (int c = 0; c < 4; c++)
        LimitNeighbourLOD(*Child(*parent, c));
    parent->state = kSplit;
}

// --- Step 3: meshes and draws -------------------------------------------------------------------------

int TerrainRenderer::GetNeighbourMask(const QuadTreeNode& node) const
{
    // A missing neighbour sets its bit as well, so the outer border of the terrain is not
    // stitched. With a coarser patch on the left alone, the mask is 2 + 4 + 8 = 14.
    int mask = 0;
    for (int direction = 0; direction < 4; direction++)
    {
        NodeRef neighbour = const_cast<TerrainRenderer*>(this)->GetNeighbourNode(node, direction);
        if (neighbour.node == nullptr || neighbour.node->state != kNotSelected)
            mask |= 1 << direction;
    }
    return mask;
}

// Without a camera the meshes are still brought up to date, but no material is fetched and nothing
// is queued.
void TerrainRenderer::RenderStep3(Camera* camera, int layer, bool castShadows)
{
    TerrainData* data = ResolveData();
    if (data == nullptr || m_Nodes.empty())
        return;
    m_Camera = camera;
    m_Layer = layer;
    m_CastShadows = castShadows;
    m_SplatPassMaterials = nullptr;
    m_SplatPassCount = 0;
    m_BasemapMaterial = nullptr;
    if (camera != nullptr && m_SplatMaterials)
    {
        m_SplatPassMaterials = m_SplatMaterials->GetSplatMaterials(m_SplatPassCount);
        m_BasemapMaterial = m_SplatMaterials->GetBasemapMaterial();
        ClearSlotsOfRemovedLayers(*data);
    }
    UpdatePatchMeshes(*data, m_Nodes.back());
    // The camera is kept for the walk alone; RenderPatch takes a null camera as a sign to queue
    // nothing.
    m_Camera = nullptr;
}

void TerrainRenderer::ClearSlotsOfRemovedLayers(TerrainData& data)
{
    // Setting up a pass touches only the slots of layers that exist: after layers were removed, the
    // last pass would keep drawing the textures of the removed ones, weighted by what their alpha
    // channels still hold. An empty slot draws nothing.
    static const FastPropertyName kSlots[SplatDatabase::kLayersPerAlphaTexture] = {
        FastPropertyName("_Splat0"), FastPropertyName("_Splat1"), FastPropertyName("_Splat2"), FastPropertyName("_Splat3")};
    const int layers = data.GetSplatDatabase().GetDepth();
    if (m_SplatPassCount <= 0 || layers == 0)
        return;
    Material* last = m_SplatPassMaterials[m_SplatPassCount - 1];
    if (last == nullptr)
        return;
    // Only the last pass can have unused slots. With 5 layers, 2 passes and 4 slots per pass,
    // first is 4: slot 0 holds layer 4, and slots 1 to 3 are emptied.
    const int first = (m_SplatPassCount - 1) * SplatDatabase::kLayersPerAlphaTexture;
    for (int slot = 0; slot < SplatDatabase::kLayersPerAlphaTexture; slot++)
        if (first + slot >= layers && last->HasProperty(kSlots[slot]) && last->GetTexture(kSlots[slot]) != nullptr)
            last->SetTexture(kSlots[slot], nullptr);
}

// Turns the change from previousState to state into mesh work and walks just the nodes down to the
// current cut. Meshes below a node that is now rendered are found through the previous states.
void TerrainRenderer::UpdatePatchMeshes(TerrainData& data, QuadTreeNode& node)
{
    if (node.state == kRendered)
    {
        const int mask = GetNeighbourMask(node);
        // The mesh is also missing when its creation failed in an earlier step, so the patch is
        // tried again here.
        if (node.previousState != kRendered || node.mesh == nullptr)
            BuildPatchMesh(data, node, mask);
        else
        {
            // An infinite error marks heights that were edited but whose errors are not recomputed
            // yet, so the vertices are refilled in each pass until a finite error is read.
            if (node.error == std::numeric_limits<float>::infinity())
                FillPatchVertices(data, node);
            // A neighbour that changed its level affects the stitching of the edge, for which new
            // indices suffice.
            if (mask != node.meshMask)
            {
                data.GetHeightmap().UpdatePatchIndices(*node.mesh, node.x, node.y, node.level, mask);
                node.meshMask = mask;
            }
        }
        RenderPatch(node);
        // The patch was drawn by its descendants last time; their meshes are no longer needed.
        if (node.previousState == kSplit)
            ReleaseChildrenMeshes(node);
    }
    else if (node.state == kSplit)
    {
        if (node.previousState == kRendered)
            DeleteMesh(node);
        for (int c = 0; c < 4; c++)
            if (QuadTreeNode* child = Child(node, c))
                UpdatePatchMeshes(data, *child);
    }
    else
    {
        if (node.previousState == kSplit)
            ReleaseChildrenMeshes(node);
        else if (node.previousState == kRendered)
            DeleteMesh(node);
    }
    // Set after the children have been handled, since the comparisons above need the old value.
    node.previousState = node.state;
}

void TerrainRenderer::ReleaseChildrenMeshes(QuadTreeNode& node)
{
    for (int c = 0; c < 4; c++)
        if (QuadTreeNode* child = Child(node, c))
            ReleaseSubtreeMeshes(*child);
}

// Follows previousState, because that tells where the last RenderStep3 left meshes, while state
// already describes the new selection. The walk ends at rendered nodes, as nothing below them had
// a mesh.
void TerrainRenderer::ReleaseSubtreeMeshes(QuadTreeNode& node)
{
    if (node.previousState == kNotSelected)
        return;
    if (node.previousState == kRendered)
        DeleteMesh(node);
    else
        ReleaseChildrenMeshes(node);
    node.previousState = kNotSelected;
}

void TerrainRenderer::DeleteMesh(QuadTreeNode& node)
{
    if (node.mesh != nullptr)
        Object::DeleteObject(node.mesh);
    node.mesh = nullptr;
    node.meshMask = -1;
}

// Replaces any mesh the node still has. If no mesh can be created the node stays without one, and
// RenderPatch skips it.
void TerrainRenderer::BuildPatchMesh(TerrainData& data, QuadTreeNode& node, int mask)
{
    DeleteMesh(node);
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    if (mesh == nullptr)
        return;
    mesh->Reset();
    mesh->AfterLoad(kAfterLoadInstantiate);
    mesh->SetHideFlags(kMeshHideFlags);
    node.mesh = mesh;
    // These bounds stay relative to the terrain, unlike node.bounds, because the draw matrix adds
    // the terrain's position.
    mesh->SetBounds(data.GetHeightmap().GetPatchBounds(node.x, node.y, node.level));
    // Stored before the vertices are filled, since FillPatchVertices passes node.meshMask on.
    node.meshMask = mask;
    FillPatchVertices(data, node);
    data.GetHeightmap().UpdatePatchIndices(*mesh, node.x, node.y, node.level, mask);
}

void TerrainRenderer::FillPatchVertices(TerrainData& data, QuadTreeNode& node)
{
    // The heightmap reads its neighbours' samples through the links, in its own side order.
    const HeightmapNeighbour* const links[kSideCount] = {m_Neighbors[kTop], m_Neighbors[kRight], m_Neighbors[kBottom],
                                                         m_Neighbors[kLeft]};
    data.GetHeightmap().UpdatePatchMesh(*node.mesh, node.x, node.y, node.level, node.meshMask, links);
}

void TerrainRenderer::RenderPatch(QuadTreeNode& node)
{
    if (m_Camera == nullptr || node.mesh == nullptr)
        return;
    Matrix4x4f matrix;
    // Patch vertices are relative to the terrain, so one translation serves all patches.
    matrix.SetTranslate(m_Position);
    auto draw = [&](Material* material) {
        IntermediateRenderer* renderer =
            new IntermediateRenderer(matrix, node.mesh, material != nullptr ? material->GetInstanceID() : 0, m_Layer,
                                     m_CastShadows, true, 0);
        if (renderer == nullptr)
            return;
        renderer->SetLightmapIndex(m_LightmapIndex);
        QueueIntermediateRenderer(renderer, &m_Camera->GetIntermediateRenderers());
    };
    // A near patch queues the same mesh once per splat pass, so three passes make three renderers;
    // with no pass it queues nothing. A far patch queues a single draw with the base map. A null
    // material is passed on as instance ID 0.
    if (node.nearCamera)
    {
        for (int pass = 0; pass < m_SplatPassCount; pass++)
            draw(m_SplatPassMaterials[pass]);
    }
    else
        draw(m_BasemapMaterial);
}

void TerrainRenderer::ReleaseAllMeshes()
{
    // Every mesh, also one whose node a selection has moved on since the last RenderStep3.
    for (QuadTreeNode& node : m_Nodes)
    {
        DeleteMesh(node);
        node.state = kNotSelected;
        node.previousState = kNotSelected;
    }
}

// Sets the links of this side only. The other terrain needs its own call, otherwise levelling and
// border normals work in one direction.
void TerrainRenderer::SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right,
                                   TerrainRenderer* bottom)
{
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}
