/*
 * Sorts placed trees into a binary tree of vertical planes whose leaves hold the instances, and
 * orders each leaf's billboards for the camera. Building splits the trees recursively and keeps
 * instances in leaves only; inserting follows the same planes to one leaf and discards its
 * billboard mesh, which no longer matches. Sorting takes a sector from GetCameraSector and
 * rewrites only the index buffer, relying on the mesh having four vertices per instance in
 * instance order.
 */
#include "Runtime/Terrain/TreeBSP.h"

#include <algorithm>

#include "Runtime/Filters/Mesh/Mesh.h"

// Null for an index outside the prototype list, so callers must be ready for a tree without a
// prototype.
const TreeDatabase::Prototype* TreePlacement::PrototypeOf(const TreeInstance& tree) const
{
    if (prototypes == nullptr || tree.index < 0 || size_t(tree.index) >= prototypes->size())
        return nullptr;
    return &(*prototypes)[size_t(tree.index)];
}

// A tree without a prototype gets a box of zero size at its position, so it still counts in the
// bounds of its node.
AABB TreePlacement::WorldBounds(const TreeInstance& tree) const
{
    const Vector3f position = WorldPosition(tree);
    const TreeDatabase::Prototype* prototype = PrototypeOf(tree);
    if (prototype == nullptr)
        return AABB(position, Vector3f::zero);
    const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
    // Width scales x and z, height scales y. An extent of (1, 4, 1) with width 2 and height 3
    // becomes (2, 12, 2). Abs keeps the extent positive under a negative scale.
    return AABB(position + Scale(prototype->bounds.GetCenter(), scale), Abs(Scale(prototype->bounds.GetExtent(), scale)));
}

TreeBSPNode::~TreeBSPNode()
{
    DeleteBillboardMesh();
}

// Also resets the billboard state and the last sector, so that nothing remembered about the old
// mesh is applied to a new one.
void TreeBSPNode::DeleteBillboardMesh()
{
    if (billboardMesh != nullptr)
        Object::DeleteObject(billboardMesh);
    billboardMesh = nullptr;
    billboardState = kNoBillboards;
    lastSector = -1;
}

// Leaves a sorted list without duplicates: indices 2, 0, 2 become 0, 2.
void TreeBSPNode::RebuildPrototypeList()
{
    prototypeIndices.clear();
    for (const TreeInstance& tree : instances)
        prototypeIndices.push_back(tree.index);
    std::sort(prototypeIndices.begin(), prototypeIndices.end());
    prototypeIndices.erase(std::unique(prototypeIndices.begin(), prototypeIndices.end()), prototypeIndices.end());
}

namespace
{
// Needs at least one tree, since the box starts from the first one's position.
MinMaxAABB BoundsOf(const std::vector<TreeInstance>& trees, const TreePlacement& placement)
{
    MinMaxAABB box(placement.WorldPosition(trees[0]), placement.WorldPosition(trees[0]));
    for (const TreeInstance& tree : trees)
    {
        const AABB bounds = placement.WorldBounds(tree);
        box.Encapsulate(bounds.CalculateMin());
        box.Encapsulate(bounds.CalculateMax());
    }
    return box;
}

void BuildNode(TreeBSPNode& node, std::vector<TreeInstance> trees, const TreePlacement& placement)
{
    node.instances = std::move(trees);
    node.bounds = AABB::FromMinMaxAABB(BoundsOf(node.instances, placement));
    node.RebuildPrototypeList();
    if (node.instances.size() <= kTreeBSPLeafSize)
        return;

    // The plane is chosen from tree positions rather than bounds, because trees are also assigned
    // to a side by position.
    MinMaxAABB positions;
    for (const TreeInstance& tree : node.instances)
        positions.Encapsulate(placement.WorldPosition(tree));
    const Vector3f extent = positions.GetExtent();
    // Splits across the wider horizontal axis, with ties going to z. Positions from x = 10 to 30
    // and a narrower z range give the normal (1, 0, 0) and the distance -20, a plane through x =
    // 20.
    node.planeNormal = extent.z < extent.x ? Vector3f(1, 0, 0) : Vector3f(0, 0, 1);
    node.planeDistance = -Dot(node.planeNormal, positions.GetCenter());

    std::vector<TreeInstance> positive, negative;
    for (const TreeInstance& tree : node.instances)
        (node.OnPositiveSide(placement.WorldPosition(tree)) ? positive : negative).push_back(tree);
    // Trees that the plane cannot tell apart (many at one spot, or on a line no wider than a float
    // step) would land on one side again and again: they are halved by order instead, which ends
    // the descent and keeps every leaf within the leaf size.
    if (positive.empty() || negative.empty())
    {
        std::vector<TreeInstance>& all = positive.empty() ? negative : positive;
        // An odd count puts the extra tree on the negative side: 5 trees become 2 and 3.
        const size_t half = all.size() / 2;
        positive.assign(all.begin(), all.begin() + std::ptrdiff_t(half));
        negative.assign(all.begin() + std::ptrdiff_t(half), all.end());
    }
    // The trees were copied to the two sides, so this node gives up its own before the recursion
    // and becomes an inner node.
    node.instances.clear();
    node.instances.shrink_to_fit();
    node.prototypeIndices.clear();
    node.positive = std::make_unique<TreeBSPNode>();
    node.negative = std::make_unique<TreeBSPNode>();
    BuildNode(*node.positive, std::move(positive), placement);
    BuildNode(*node.negative, std::move(negative), placement);
}

void Grow(AABB& box, const AABB& add)
{
    MinMaxAABB grown = MinMaxAABB::FromAABB(box);
    grown.Encapsulate(add.CalculateMin());
    grown.Encapsulate(add.CalculateMax());
    box = AABB::FromMinMaxAABB(grown);
}
} // namespace

std::unique_ptr<TreeBSPNode> BuildTreeBSP(std::vector<TreeInstance> trees, const TreePlacement& placement)
{
    if (trees.empty())
        return nullptr;
    auto root = std::make_unique<TreeBSPNode>();
    BuildNode(*root, std::move(trees), placement);
    return root;
}

// Does not split leaves: one may grow to twice the build size, after which the result is false.
// The tree is then not stored, although the bounds on the path have grown and the leaf has lost
// its billboard mesh.
bool InsertIntoTreeBSP(TreeBSPNode& root, const TreeInstance& tree, const TreePlacement& placement)
{
    const Vector3f position = placement.WorldPosition(tree);
    const AABB bounds = placement.WorldBounds(tree);
    TreeBSPNode* node = &root;
    while (true)
    {
        // Each node on the way down must enclose the new tree, or a test against an inner node's
        // bounds could miss it.
        Grow(node->bounds, bounds);
        if (node->IsLeaf())
            break;
        node = node->OnPositiveSide(position) ? node->positive.get() : node->negative.get();
    }
    node->DeleteBillboardMesh();
    if (node->instances.size() >= 2 * kTreeBSPLeafSize)
        return false;
    // An empty leaf may still carry the bounds of trees it once had, so the new tree's box
    // replaces them.
    if (node->instances.empty())
        node->bounds = bounds;
    node->instances.push_back(tree);
    node->RebuildPrototypeList();
    return true;
}

// Places the camera in a 3 x 3 grid around the box, seen from above; height is ignored. Rows start
// at high z. A camera beyond the maximum x but within the z range gives 2 + 3 = 5, and 4 means
// above, below or inside the box.
int GetCameraSector(const AABB& box, const Vector3f& camera)
{
    const Vector3f minimum = box.CalculateMin(), maximum = box.CalculateMax();
    const int column = camera.x <= minimum.x ? 0 : camera.x > maximum.x ? 2 : 1;
    const int row = camera.z > maximum.z ? 0 : camera.z <= minimum.z ? 6 : 3;
    return column + row;
}

void SortBillboardIndices(TreeBSPNode& leaf, int sector)
{
    if (leaf.billboardMesh == nullptr || sector < 0 || sector > 8)
        return;
    // The x and z direction from the box towards the camera, indexed by sector.
    static const float kDirections[9][2] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const size_t count = leaf.instances.size();
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; i++)
        order[i] = uint32_t(i);
    if (sector != 4)
    {
        const float dx = kDirections[sector][0], dz = kDirections[sector][1];
        std::vector<float> keys(count);
        // The key grows towards the camera, so ascending order draws far trees first. In sector 5,
        // trees at x = 0.2 and 0.7 are drawn in that order. Equal keys keep their instance order,
        // as does the whole leaf in sector 4, which has no direction.
        for (size_t i = 0; i < count; i++)
            keys[i] = leaf.instances[i].position.x * dx + leaf.instances[i].position.z * dz;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    }
    std::vector<uint16_t> indices;
    indices.reserve(count * 6);
    for (uint32_t quad : order)
    {
        // Tree 3 owns vertices 12 to 15 and gives the triangles 12, 13, 14 and 14, 13, 15. Indices
        // of 16 bits reach up to 16384 trees in a leaf.
        const uint16_t v = uint16_t(quad * 4);
        indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)});
    }
    leaf.billboardMesh->SetIndices(indices.data(), uint32_t(indices.size()), 0,
                                   Mesh::k16BitIndices | Mesh::kSubMeshSpansWholeMesh);
}
