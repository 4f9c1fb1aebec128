#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Runtime/Math/FloatConversion.h"

namespace
{
// Bytes per pixel of formats 0 to 20; the block formats have none.
constexpr int kBytesPerPixel[21] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Formats 13 to 20: block width, block height, bits per pixel.
struct BlockInfo
{
    int width;
    int height;
    int bitsPerPixel;
};
constexpr BlockInfo kBlockInfo[8] = {{8, 8, 4}, {8, 4, 8}, {8, 4, 8}, {4, 4, 16},
                                     {4, 4, 16}, {4, 4, 16}, {4, 4, 32}, {8, 8, 4}};

bool IsBlockTableFormat(TextureFormat format)
{
    return format >= 13 && format <= 20;
}

// A size that an int holds, or 0 for one that it does not.
int ToSize(int64_t value)
{
    return value >= 0 && value <= INT_MAX ? int(value) : 0;
}

// Sizes are computed in 64 bits on non-negative values; anything from kTooLarge up stands for a
// size beyond any int (a later factor 0 still gives 0).
constexpr int64_t kTooLarge = int64_t(1) << 40;

int64_t Multiply(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a >= kTooLarge / b ? kTooLarge : a * b;
}

// Rounds up to a multiple of a power of two; the caller keeps value >= 0.
int64_t RoundUp(int64_t value, int multiple)
{
    return (value + multiple - 1) & ~int64_t(multiple - 1);
}

// max(1, size >> level) for any level.
int MipSide(int size, int level)
{
    return level >= 31 ? 1 : std::max(1, size >> level);
}

// The byte size of one level (sides not negative), kTooLarge or more for a size beyond an int.
int64_t ImageBytes(int width, int height, TextureFormat format, int depth)
{
    const int64_t blocksX = (int64_t(width) + 3) / 4;
    const int64_t blocksY = (int64_t(height) + 3) / 4;
    switch (format)
    {
        case kTexFormatDXT1:
        case kTexFormatATC_RGB4:
            return Multiply(Multiply(Multiply(blocksX, blocksY), depth), 8);
        case kTexFormatDXT3:
        case kTexFormatDXT5:
        case kTexFormatATC_RGBA8:
            return Multiply(Multiply(Multiply(blocksX, blocksY), depth), 16);
        case kTexFormatPVRTC_RGB2:
        case kTexFormatPVRTC_RGBA2:
            return (Multiply(Multiply(std::max(width, 16), std::max(height, 8)), 2) + 7) / 8;
        case kTexFormatPVRTC_RGB4:
        case kTexFormatPVRTC_RGBA4:
            return (Multiply(Multiply(std::max(width, 8), std::max(height, 8)), 4) + 7) / 8;
        case kTexFormatETC_RGB4:
            return (Multiply(Multiply(std::max(width, 4), std::max(height, 4)), 4) + 7) / 8;
        default:
            break;
    }
    if (IsBlockTableFormat(format))
    {
        // Every block holds whole bytes, so the bits of one slice divide by 8 before the depth
        // multiplies.
        const BlockInfo& block = kBlockInfo[format - 13];
        const int64_t pixels = Multiply(RoundUp(width, block.width), RoundUp(height, block.height));
        return Multiply(Multiply(pixels, block.bitsPerPixel) >> 3, depth);
    }
    // Uncompressed: depth does not apply.
    return Multiply(Multiply(width, BytesPerPixelOfFormat(format)), height);
}
} // namespace

bool IsValidTextureFormat(TextureFormat format)
{
    return (format >= 1 && format <= 20) || (format >= 30 && format <= 36);
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    return (format >= 10 && format <= 20) || (format >= 30 && format <= 36);
}

bool IsATCTextureFormat(TextureFormat format)
{
    return format == kTexFormatATC_RGB4 || format == kTexFormatATC_RGBA8;
}

bool HasAlphaTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12:
        case 15: case 16: case 18: case 19: case 31: case 33: case 36:
            return true;
        default:
            return false;
    }
}

int GetMinimumTextureSize(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatPVRTC_RGB2:
        case kTexFormatPVRTC_RGBA2:
            return 16;
        case kTexFormatPVRTC_RGB4:
        case kTexFormatPVRTC_RGBA4:
            return 8;
        case kTexFormatETC_RGB4:
        case kTexFormatATC_RGB4:
        case kTexFormatATC_RGBA8:
        case kTexFormatDXT1:
        case kTexFormatDXT3:
        case kTexFormatDXT5:
            return 4;
        default:
            return 1;
    }
}

int BytesPerPixelOfFormat(TextureFormat format)
{
    return format >= 0 && format <= 20 ? kBytesPerPixel[format] : 0;
}

int RowByteSize(int width, TextureFormat format)
{
    if (width < 0)
        return 0;
    return ToSize(int64_t(width) * BytesPerPixelOfFormat(format));
}


// A negative side or a size beyond an int gives 0.
int ImageByteSize(int width, int height, TextureFormat format, int depth)
{
    if (width < 0 || height < 0 || depth < 0)
        return 0;
    return ToSize(ImageBytes(width, height, format, depth));
}

int CalculateMipMapCount(int width, int height, int depth)
{
    const int sides[3] = {width, height, depth};
    int highest = -1;
    for (int side : sides)
        highest = std::max(highest, HighestBit(uint32_t(std::max(side, 0))));
    return highest + 1;
}

int CalculateMipMapOffset(int width, int height, TextureFormat format, int level)
{
    if (width <= 0 || height <= 0 || level < 1)
        return 0;
    int64_t offset = 0;
    int i = 0;
    for (; i < level; i++)
    {
        const int levelWidth = MipSide(width, i);
        const int levelHeight = MipSide(height, i);
        if (levelWidth == 1 && levelHeight == 1)
            break;
        offset += ImageBytes(levelWidth, levelHeight, format, 1);
        if (offset > INT_MAX)
            return 0;
    }
    // The levels left are all 1 x 1.
    offset += Multiply(level - i, ImageBytes(1, 1, format, 1));
    return ToSize(offset);
}

int CalculateImageMipMapSize(int width, int height, TextureFormat format)
{
    return CalculateMipMapOffset(width, height, format, CalculateMipMapCount(width, height, 1));
}

void RoundToBlockSize(TextureFormat format, int& width, int& height)
{
    if (!IsBlockTableFormat(format))
        return;
    const BlockInfo& block = kBlockInfo[format - 13];
    // A negative side, or one that cannot be rounded within an int, stays as it is.
    if (width >= 0 && RoundUp(width, block.width) <= INT_MAX)
        width = int(RoundUp(width, block.width));
    if (height >= 0 && RoundUp(height, block.height) <= INT_MAX)
        height = int(RoundUp(height, block.height));
}

int GetImagePaddingBytes(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0 : BytesPerPixelOfFormat(format);
}
