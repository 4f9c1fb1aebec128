#include "Runtime/Graphics/TextureAtlas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
enum AtlasBlockMode
{
    kAtlasColor = 0,  // ARGB32, every source blitted
    kAtlasDXT1 = 1,   // DXT1 blocks copied
    kAtlasDXT5 = 2,   // DXT5 blocks copied, DXT1 sources given an opaque alpha half
};

// More shrinking steps than this at the largest atlas size and the packing gives up.
const int kMaxShrinkSteps = 100;

// Leaf rectangles are floats, exact for whole numbers up to 2^24. Larger sides (far beyond any
// texture InitTexture accepts) would make the splits inexact, so that a split leaf could come out
// the same as its parent and placement never end; the maximum is held at this side.
const int kMaxExactAtlasSide = 1 << 24;

// The least power of two at or above the value (1 for values up to 1), capped at `limit`
// (at most kMaxExactAtlasSide).
int PowerOfTwoAtOrAbove(int64_t value, int limit)
{
    const uint32_t side = NextPowerOfTwo(uint32_t(std::clamp<int64_t>(value, 1, limit)));
    return std::min(int(side), limit);
}

int RoundUpToMultipleOf4(int64_t value)
{
    return int((value + 3) & ~int64_t(3));
}
}

AtlasTree::AtlasTree(float width, float height)
{
    AtlasNode root;
    root.rect = Rectf(0.0f, 0.0f, width, height);
    m_Nodes.push_back(root);
}

const AtlasNode* AtlasTree::Insert(int width, int height, int padding, bool blockAligned)
{
    // Depth first, left subtree before right; an explicit stack keeps deep trees off the call stack.
    std::vector<int>& pending = m_Pending;
    pending.assign(1, 0);
    while (!pending.empty())
    {
        const int node = pending.back();
        pending.pop_back();
        if (m_Nodes[node].left >= 0)
        {
            pending.push_back(m_Nodes[node].right);
            pending.push_back(m_Nodes[node].left);
            continue;
        }
        const int leaf = InsertIntoLeaf(node, width, height, padding, blockAligned);
        if (leaf >= 0)
            return &m_Nodes[leaf];
    }
    return nullptr;
}

int AtlasTree::InsertIntoLeaf(int leaf, int width, int height, int padding, bool blockAligned)
{
    const double w = width, h = height, p = padding;
    // Each split leaves a left leaf that fits the piece exactly (plus padding) in one direction, so
    // a piece takes at most two splits.
    for (;;)
    {
        AtlasNode& node = m_Nodes[leaf];
        if (node.occupied)
            return -1;
        const Rectf rect = node.rect;
        if (rect.width - p < w || rect.height - p < h)
            return -1;
        const double dw = rect.width - w;
        const double dh = rect.height - h;
        if ((dw <= 2 * p && dh <= 2 * p) || (blockAligned && dw < 4 && dh < 4))
        {
            node.occupied = true;
            return leaf;
        }

        AtlasNode left, right;
        if (dw > dh)
        {
            int64_t cut = int64_t(width) + padding;
            if (blockAligned)
                cut = RoundUpToMultipleOf4(cut);
            left.rect = Rectf(rect.x, rect.y, float(w + p), rect.height);
            right.rect = Rectf(rect.x + float(cut), rect.y, rect.width - float(cut), rect.height);
        }
        else
        {
            int64_t cut = int64_t(height) + padding;
            if (blockAligned)
                cut = RoundUpToMultipleOf4(cut);
            left.rect = Rectf(rect.x, rect.y, rect.width, float(h + p));
            right.rect = Rectf(rect.x, rect.y + float(cut), rect.width, rect.height - float(cut));
        }
        const int leftIndex = int(m_Nodes.size());
        m_Nodes.push_back(left);
        m_Nodes.push_back(right);
        m_Nodes[leaf].left = leftIndex;
        m_Nodes[leaf].right = leftIndex + 1;
        leaf = leftIndex;
    }
}

namespace
{
struct PlacedTexture
{
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int leafWidth = 0;
    int leafHeight = 0;
};

// Copies the blocks of every mip level both have, from the top-left of the leaf on.
void CopyTextureBlocks(Texture2D& atlas, int atlasWidth, int atlasHeight, Texture2D& texture, const PlacedTexture& placed)
{
    const uint8_t* source = texture.GetRawImageData();
    uint8_t* target = atlas.GetRawImageData();
    // A texture that has given up its pixels (not readable, already uploaded) leaves its place empty.
    if (source == nullptr || target == nullptr)
        return;
    const TextureFormat sourceFormat = texture.GetTextureFormat();
    const TextureFormat atlasFormat = atlas.GetTextureFormat();
    const int blockBytes = atlasFormat == kTexFormatDXT1 ? 8 : 16;
    const int levels = std::min(atlas.CountDataMipmaps(), texture.CountDataMipmaps());

    int x = placed.x, y = placed.y;
    int leafWidth = placed.leafWidth, leafHeight = placed.leafHeight;
    int atlasLevelWidth = atlasWidth, atlasLevelHeight = atlasHeight;
    int levelWidth = placed.width, levelHeight = placed.height;
    for (int level = 0; level < levels; level++)
    {
        const int atlasBlocksPerRow = (atlasLevelWidth + 3) / 4;
        // The placement keeps every piece inside the atlas; refuse rather than write past a level.
        if (x / 4 + (levelWidth + 3) / 4 > atlasBlocksPerRow || y / 4 + (levelHeight + 3) / 4 > (atlasLevelHeight + 3) / 4)
            return;
        uint8_t* levelTarget = target + (size_t(y / 4) * atlasBlocksPerRow + x / 4) * blockBytes;
        if (sourceFormat == atlasFormat)
            BlitCompressedImage(sourceFormat, source, levelWidth, levelHeight, levelTarget, atlasLevelWidth, atlasLevelHeight, false);
        else
            ExpandDXT1Blocks(source, levelWidth, levelHeight, levelTarget, atlasLevelWidth);

        source += ImageByteSize(levelWidth, levelHeight, sourceFormat, 1);
        target += ImageByteSize(atlasLevelWidth, atlasLevelHeight, atlasFormat, 1);
        x /= 2;
        y /= 2;
        leafWidth /= 2;
        leafHeight /= 2;
        atlasLevelWidth = std::max(4, atlasLevelWidth / 2);
        atlasLevelHeight = std::max(4, atlasLevelHeight / 2);
        levelWidth = std::max(4, levelWidth / 2);
        levelHeight = std::max(4, levelHeight / 2);
        if (x % 4 != 0 || y % 4 != 0 || leafWidth < 4 || leafHeight < 4)
            break;
    }
}

// Blits every texture into its place of the atlas's first image, scaled to the placed size.
bool BlitTexturesIntoAtlas(Texture2D& atlas, Texture2D* const* textures, const std::vector<int>& order,
                           const std::vector<PlacedTexture>& placed)
{
    ImageView atlasImage;
    if (!atlas.GetWritableImage(atlasImage, 0, 0))
        return false;
    atlasImage.ClearImage(Color32(0, 0, 0, 0));
    for (int index : order)
    {
        const PlacedTexture& piece = placed[index];
        ImageView target = atlasImage.SubRect(piece.x, piece.y, piece.width, piece.height);
        ImageView sourceImage;
        if (textures[index]->GetWritableImage(sourceImage, 0, 0))
        {
            target.BlitImage(sourceImage, kImageBlitBilinearScale);
        }
        else
        {
            // Compressed (or pixel-less) sources decode themselves into a temporary image.
            Image extracted(piece.width, piece.height, kTexFormatRGBA32);
            if (extracted.HasPixels() && textures[index]->ExtractImage(extracted, 0))
                target.BlitImage(extracted, kImageBlitCopy);
        }
    }
    return true;
}
}

bool PackAtlasLayout(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* outRects,
                     int padding, int options)
{
    if (count < 0 || (count > 0 && (textures == nullptr || outRects == nullptr)))
    {
        ErrorStringMsg("Cannot pack %d textures into an atlas: invalid texture list", count);
        return false;
    }
    for (int i = 0; i < count; i++)
    {
        if (textures[i] == nullptr)
        {
            ErrorString("Cannot pack a missing texture into an atlas");
            return false;
        }
        // Re-initialising the atlas would pull the pixels from under its own copy.
        if (textures[i] == &atlas)
        {
            ErrorString("A texture atlas cannot be packed into itself");
            return false;
        }
    }

    maxAtlasSize = std::clamp(maxAtlasSize, 8, kMaxExactAtlasSide);
    // A negative padding would let pieces overlap their leaves and the splitting never end.
    padding = std::max(padding, 0);

    int blockMode = kAtlasDXT1;
    std::vector<PlacedTexture> placed(count);
    bool anyMipMaps = false, allMipMaps = true;
    for (int i = 0; i < count; i++)
    {
        Texture2D& texture = *textures[i];
        int width = texture.GetDataWidth();
        int height = texture.GetDataHeight();
        while (width > maxAtlasSize && width > 4)
        {
            width /= 2;
            blockMode = kAtlasColor;
        }
        while (height > maxAtlasSize && height > 4)
        {
            height /= 2;
            blockMode = kAtlasColor;
        }
        placed[i].width = std::max(width, 0);
        placed[i].height = std::max(height, 0);

        const TextureFormat format = texture.GetTextureFormat();
        if (format != kTexFormatDXT1 && format != kTexFormatDXT5)
            blockMode = kAtlasColor;
        else if (format == kTexFormatDXT5 && blockMode == kAtlasDXT1)
            blockMode = kAtlasDXT5;
        const bool hasMipMaps = texture.HasMipMap();
        anyMipMaps |= hasMipMaps;
        allMipMaps &= hasMipMaps;
    }
    if (anyMipMaps && !allMipMaps)
        blockMode = kAtlasColor;

    // Largest first.
    std::vector<int> order(count);
    for (int i = 0; i < count; i++)
        order[i] = i;
    auto area = [&](int i) { return int64_t(placed[i].width) * placed[i].height; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return area(a) > area(b); });

    // Saturating: many huge sources could pass the int64 range.
    int64_t totalArea = 0;
    for (int i = 0; i < count; i++)
        totalArea = area(i) > INT64_MAX - totalArea ? INT64_MAX : totalArea + area(i);
    int atlasWidth = PowerOfTwoAtOrAbove(int64_t(std::sqrt(double(totalArea))), maxAtlasSize);
    int atlasHeight = PowerOfTwoAtOrAbove(totalArea / atlasWidth, maxAtlasSize);

    // Place everything; when a piece does not fit, grow one side (or, at the largest size, shrink
    // the pieces) and start over.
    int shrinkSteps = 0;
    for (;;)
    {
        AtlasTree tree{float(atlasWidth), float(atlasHeight)};
        bool allPlaced = true;
        for (int index : order)
        {
            PlacedTexture& piece = placed[index];
            const AtlasNode* leaf = tree.Insert(piece.width, piece.height, padding, blockMode != kAtlasColor);
            if (leaf == nullptr)
            {
                allPlaced = false;
                break;
            }
            piece.x = int(leaf->rect.x);
            piece.y = int(leaf->rect.y);
            piece.leafWidth = int(leaf->rect.width);
            piece.leafHeight = int(leaf->rect.height);
        }
        if (allPlaced)
            break;

        // Doubling is capped at the largest size, which need not be a power of two.
        if (atlasWidth < maxAtlasSize)
        {
            if (atlasHeight >= maxAtlasSize)
                atlasWidth = std::min(atlasWidth * 2, maxAtlasSize);
            else if (atlasWidth >= atlasHeight)
                atlasHeight = std::min(atlasHeight * 2, maxAtlasSize);
            else
                atlasWidth = std::min(atlasWidth * 2, maxAtlasSize);
        }
        else if (atlasHeight < maxAtlasSize)
        {
            atlasHeight = std::min(atlasHeight * 2, maxAtlasSize);
        }
        else
        {
            for (PlacedTexture& piece : placed)
            {
                if (piece.width >= 5 && piece.height >= 5)
                {
                    piece.width = piece.width * 3 / 4;
                    piece.height = piece.height * 3 / 4;
                }
            }
            blockMode = kAtlasColor;
            if (++shrinkSteps >= kMaxShrinkSteps)
                return false;
        }
    }

    for (int i = 0; i < count; i++)
    {
        const PlacedTexture& piece = placed[i];
        const float u = float(piece.x) / float(atlasWidth);
        const float v = float(piece.y) / float(atlasHeight);
        outRects[i] = Rectf(u, v, float(piece.width + piece.x) / float(atlasWidth) - u,
                            float(piece.height + piece.y) / float(atlasHeight) - v);
    }

    static const TextureFormat kAtlasFormats[] = {kTexFormatARGB32, kTexFormatDXT1, kTexFormatDXT5};
    const int flags = options | (anyMipMaps ? Texture2D::kMipmapMask : 0);
    // A refused size or format leaves the atlas without pixels to write into.
    if (!atlas.InitTexture(atlasWidth, atlasHeight, kAtlasFormats[blockMode], flags, 1))
        return false;

    if (blockMode != kAtlasColor)
    {
        if (atlas.GetRawImageData() == nullptr)
            return false;
        std::memset(atlas.GetRawImageData(), 0, size_t(atlas.GetRawImageDataSize()));
        for (int index : order)
            CopyTextureBlocks(atlas, atlasWidth, atlasHeight, *textures[index], placed[index]);
        return true;
    }
    return BlitTexturesIntoAtlas(atlas, textures, order, placed);
}

bool PackTexturesIntoAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* outRects,
                           int padding, bool upload, bool makeNoLongerReadable)
{
    maxAtlasSize = std::min(maxAtlasSize, gGraphicsCaps.maxTextureSize);
    if (count > 0 && (textures == nullptr || outRects == nullptr))
    {
        ErrorStringMsg("Cannot pack %d textures into an atlas: invalid texture list", count);
        return false;
    }

    // Each texture is packed once, in the order of its first appearance.
    std::vector<Texture2D*> distinct;
    std::vector<int> distinctIndex(std::max(count, 0), -1);
    std::unordered_map<Texture2D*, int> seen;
    for (int i = 0; i < count; i++)
    {
        if (textures[i] == nullptr)
        {
            outRects[i] = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        auto [it, inserted] = seen.emplace(textures[i], int(distinct.size()));
        if (inserted)
            distinct.push_back(textures[i]);
        distinctIndex[i] = it->second;
    }
    if (distinct.empty())
        return true;

    std::vector<Rectf> distinctRects(distinct.size());
    const int options = upload ? 0 : Texture2D::kNoReleaseDataMask;
    if (!PackAtlasLayout(atlas, maxAtlasSize, int(distinct.size()), distinct.data(), distinctRects.data(), padding, options))
        return false;
    for (int i = 0; i < count; i++)
    {
        if (distinctIndex[i] >= 0)
            outRects[i] = distinctRects[distinctIndex[i]];
    }

    if (upload)
    {
        if (!IsCompressedTextureFormat(atlas.GetTextureFormat()))
            atlas.RebuildMipMap();
        if (makeNoLongerReadable)
        {
            atlas.SetIsReadable(false);
            atlas.SetIsUnreloadable(false);
        }
        atlas.AfterLoad(0);
    }
    return true;
}
