#pragma once
// The space partition the tree renderer keeps its tree instances in: each inner node splits its
// trees by a vertical plane through the middle of their positions, across the longer horizontal
// side, so that whole groups can be culled at once and each leaf drawn far away as one prepared
// billboard mesh.

#include <memory>
#include <vector>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Terrain/TreeDatabase.h"

class Mesh;

// Where the trees stand: the terrain's position and size, and the prototype records that give
// every tree its bounds.
struct TreePlacement
{
    Vector3f terrainPosition;
    Vector3f terrainSize;
    const std::vector<TreeDatabase::Prototype>* prototypes = nullptr;

    Vector3f WorldPosition(const TreeInstance& tree) const { return terrainPosition + Scale(tree.position, terrainSize); }
    // The prototype's record, or null for an index outside the records (a tree of a prototype that
    // was removed, or an injected one): such a tree is drawn nowhere and bounded by its position.
    const TreeDatabase::Prototype* PrototypeOf(const TreeInstance& tree) const;
    // The prototype's bounds scaled by (width, height, width) around the world position.
    AABB WorldBounds(const TreeInstance& tree) const;
};

struct TreeBSPNode
{
    enum BillboardState
    {
        kBillboardsReleased = -1, // marked: not drawn this frame so far
        kNoBillboards = 0,
        kBillboardsDrawn = 1,
    };

    TreeBSPNode() = default;
    // Deletes the billboard mesh; the children go with their pointers.
    ~TreeBSPNode();
    TreeBSPNode(const TreeBSPNode&) = delete;
    TreeBSPNode& operator=(const TreeBSPNode&) = delete;

    bool IsLeaf() const { return positive == nullptr; }
    // A point is on the positive side when normal . point + distance > 0.
    bool OnPositiveSide(const Vector3f& point) const { return Dot(planeNormal, point) + planeDistance > 0.0f; }
    void DeleteBillboardMesh();
    void RebuildPrototypeList();

    std::vector<TreeInstance> instances; // leaves only
    AABB bounds;
    Mesh* billboardMesh = nullptr; // owned
    int lastSector = -1;
    int sector = 0;
    int billboardState = kNoBillboards;
    Vector3f planeNormal;
    float planeDistance = 0.0f;
    std::vector<int> prototypeIndices; // distinct, ascending
    std::unique_ptr<TreeBSPNode> positive;
    std::unique_ptr<TreeBSPNode> negative;
};

// A leaf holds up to this many trees after a build, twice as many after insertions.
constexpr size_t kTreeBSPLeafSize = 500;

// The partition of the trees; null for none.
std::unique_ptr<TreeBSPNode> BuildTreeBSP(std::vector<TreeInstance> trees, const TreePlacement& placement);
// Adds one tree in place, growing the bounds on its way down. False when its leaf is full (twice
// the leaf size): the caller rebuilds the whole partition instead.
bool InsertIntoTreeBSP(TreeBSPNode& root, const TreeInstance& tree, const TreePlacement& placement);

// The camera's place around a box seen from above: column 0 left of it (x at or below the
// minimum), 1 over it, 2 right of it; row 0 beyond it (z above the maximum), 3 over it, 6 before
// it; the sum, 4 when the camera is above or inside the box.
int GetCameraSector(const AABB& box, const Vector3f& camera);

// Sets the leaf's billboard mesh indices (the quad of tree i on vertices 4i .. 4i + 3) back to front
// for the camera's sector: ordered by the trees' positions along the direction from the camera,
// farthest first, ties in their order; sector 4 keeps the trees' order.
void SortBillboardIndices(TreeBSPNode& leaf, int sector);
