#pragma once
// Packs textures into one atlas texture (the engine side of packing textures from scripts, and the
// tree billboard atlas of terrains).
//
// The atlas stays block-compressed when every source is DXT1 or DXT5 at full size with agreeing
// mip maps (whole 4x4 blocks are copied, nothing is decompressed); otherwise it becomes an ARGB32
// image into which each source is blitted, scaled to its place.

#include <vector>

#include "Runtime/Math/Rect.h"

class Texture2D;

// One node of the guillotine packer's binary tree: either two children or none.
struct AtlasNode
{
    int left = -1;   // index of the left child in the tree's node list, -1 for a leaf
    int right = -1;
    Rectf rect;
    bool occupied = false;
};

// The tree of one placement pass; nodes live in one list so a pass frees them at once.
class AtlasTree
{
public:
    AtlasTree(float width, float height);
    // Places a width x height piece with `padding` to spare; with blockAligned, cuts fall on
    // multiples of 4. Returns the leaf that now holds the piece, or null when it does not fit.
    const AtlasNode* Insert(int width, int height, int padding, bool blockAligned);

private:
    int InsertIntoLeaf(int leaf, int width, int height, int padding, bool blockAligned);
    std::vector<AtlasNode> m_Nodes;
    std::vector<int> m_Pending;  // the search stack of Insert, kept to avoid an allocation per piece
};

// Packs `count` textures (null entries allowed) into `atlas`, at most maxAtlasSize pixels on a side
// (also limited by the device), and gives each input its rectangle in texture coordinates (0 to 1):
// a repeated texture shares the rectangle of its first appearance, a null entry gets a zero one.
// With upload, the atlas gets its mip chain (uncompressed formats), loses its readable flag when
// makeNoLongerReadable is set, and is uploaded. False when the textures cannot be packed.
bool PackTexturesIntoAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* outRects,
                           int padding, bool upload, bool makeNoLongerReadable);

// Lays out `count` distinct non-null textures, re-initialises the atlas (with `options` as the
// initialisation flags, plus mip maps when any source has them) and copies the pixels in.
bool PackAtlasLayout(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* outRects,
                     int padding, int options);
