#pragma once
// Precomputed occlusion data of a level: the space is cut into cells, the level's static renderers
// into objects, and a bit matrix of cell groups by object groups says which objects can be seen
// from which cell. The serialized bit stream is decoded once into one block that the queries read
// without allocating.
//
// The decoder treats the stream as untrusted: sizes are computed in 64 bits, every read is bounded
// by the stream, code trees of more than 511 nodes are refused, and the decoded trees and groups
// are checked so that no query walks outside its arrays.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Vector3.h"

// One node of the cell or object tree.
struct PVSNode
{
    // Bits 30-31: the split axis (0 x, 1 y, 2 z) or 3 for a leaf; bits 0-29: the first child
    // (0 = none; the root, index 0, is never a child).
    uint32_t word0;
    // Inner node: the second child (0 = none). Leaf: the cell or object index.
    int32_t word1;
    // Inner node: the plane offset d; a point p lies on the first child's side when p[axis] + d <= 0.
    float split;

    bool IsLeaf() const { return (word0 >> 30) == 3; }
    int GetAxis() const { return int(word0 >> 30); }
    uint32_t GetFirstChild() const { return word0 & 0x3FFFFFFFu; }
};
static_assert(sizeof(PVSNode) == 12, "PVS nodes are 12 bytes");

// The header of the decoded block; the arrays follow it in the order of the pointers.
struct PVSData
{
    int32_t* cellGroups;
    int32_t* objectGroups;
    PVSNode* cellTree;
    PVSNode* objectTree;
    int32_t* objectTable;
    uint8_t* matrix;
    Vector3f boundsMin;
    Vector3f boundsMax;
    int32_t objectCount;
    int32_t cellCount;
    int32_t columns;
    int32_t rows;
    int32_t tableCount;
    int32_t cellNodeCount;
    int32_t objectNodeCount;
};

// The only stream version the decoder reads.
constexpr int kPVSDataVersion = 5;
// Decoded blocks above this size are refused as corrupt.
constexpr uint64_t kMaxPVSDecodedSize = uint64_t(32) << 20;

// The size of the decoded block: the header alone when the stream's header cannot be read (a
// version other than 5, or truncated).
uint64_t GetPVSDecodedSize(const uint8_t* bytes, size_t size);
// Fills the block (of blockSize bytes, at least GetPVSDecodedSize) from the stream; false, with an
// error logged for corrupt data, when the stream holds no usable occlusion data.
bool DecodePVSData(const uint8_t* bytes, size_t size, void* block, uint64_t blockSize);

// The cell holding the position (bounds inclusive), or -1.
int PVSGetCell(const PVSData& data, const Vector3f& position);
bool PVSIsObjectVisible(const PVSData& data, int object, int cell);
// The number of table positions visible from the cell (the whole table for an invalid cell).
int PVSCountVisibleObjects(const PVSData& data, int cell);
// The table entries visible from the cell in table order (the whole table for an invalid cell);
// out holds PVSCountVisibleObjects entries.
void PVSGetVisibleObjects(const PVSData& data, int cell, int32_t* out);
// Whether a box may be seen from the cell: true unless the objects near it are all hidden.
bool PVSIsBoundsVisible(const PVSData& data, int cell, const Vector3f& minimum, const Vector3f& maximum);
