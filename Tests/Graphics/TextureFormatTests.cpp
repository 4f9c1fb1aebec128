// Texture format classes and size arithmetic: bytes per pixel, level sizes of every format family,
// mip counts, offsets and chain sizes, block rounding, and the refusal of sizes beyond an int.

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "Runtime/Graphics/TextureFormat.h"

namespace
{
bool In(const std::set<int>& values, int v)
{
    return values.count(v) != 0;
}
} // namespace

TEST(TextureFormatTest, FormatClassesAndPerFormatConstants)
{
    const std::set<int> valid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 30, 31, 32, 33, 34, 35, 36};
    const std::set<int> compressed = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 31, 32, 33, 34, 35, 36};
    const std::set<int> alpha = {1, 2, 4, 5, 6, 9, 11, 12, 15, 16, 18, 19, 31, 33, 36};
    const int bytesPerPixel[21] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int f = -2; f <= 40; f++)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(IsValidTextureFormat(f), In(valid, f));
        EXPECT_EQ(IsCompressedTextureFormat(f), In(compressed, f));
        EXPECT_EQ(IsATCTextureFormat(f), f == 35 || f == 36);
        EXPECT_EQ(HasAlphaTextureFormat(f), In(alpha, f));
        const int expectedBytes = f >= 0 && f <= 20 ? bytesPerPixel[f] : 0;
        EXPECT_EQ(BytesPerPixelOfFormat(f), expectedBytes);
        EXPECT_EQ(RowByteSize(5, f), 5 * expectedBytes);
        EXPECT_EQ(GetImagePaddingBytes(f), In(compressed, f) ? 0 : expectedBytes);
        int minimum = 1;
        if (f == 30 || f == 31)
            minimum = 16;
        else if (f == 32 || f == 33)
            minimum = 8;
        else if (f == 34 || f == 35 || f == 36 || f == 10 || f == 11 || f == 12)
            minimum = 4;
        EXPECT_EQ(GetMinimumTextureSize(f), minimum);
    }
}

TEST(TextureFormatTest, ImageByteSizeOfEveryFamily)
{
    struct Case
    {
        int width, height, format, depth, expected;
    };
    const Case cases[] = {
        {1, 1, 10, 1, 8},         // one DXT1 block
        {5, 5, 12, 1, 64},        // 2x2 DXT5 blocks
        {8, 8, 10, 3, 96},        // depth multiplies block formats
        {4, 4, 35, 1, 8},         // ATC RGB like DXT1
        {4, 4, 36, 2, 32},        // ATC RGBA like DXT5
        {4, 4, 30, 1, 32},        // PVRTC 2 bpp: minimum 16x8
        {32, 8, 31, 5, 64},       // no depth on the PVRTC path
        {4, 4, 32, 1, 32},        // PVRTC 4 bpp: minimum 8x8
        {2, 2, 34, 1, 8},         // ETC: minimum 4x4
        {6, 6, 34, 1, 18},        // (6 x 6 x 4 + 7) / 8
        {7, 3, 5, 9, 84},         // uncompressed: depth ignored
        {3, 2, 6, 1, 96},         // ARGBFloat
        {9, 1, 13, 1, 64},        // 16 x 8 x 4 / 8
        {9, 5, 14, 1, 128},       // 16 x 8 x 8 / 8
        {3, 3, 16, 2, 64},        // 4 x 4 x 16 x 2 / 8
        {4, 4, 19, 1, 64},        // 4 x 4 x 32 / 8
        {1, 1, 20, 3, 96},        // 8 x 8 x 4 x 3 / 8
        {0, 0, 10, 1, 0},
        {5, 5, 0, 1, 0},          // invalid format: no bytes per pixel
        {5, 5, 99, 1, 0},
        // Negative sides and sizes beyond an int are refused with 0.
        {-1, 4, 4, 1, 0},
        {4, -4, 10, 1, 0},
        {4, 4, 10, -1, 0},
        {65536, 65536, 4, 1, 0},
        {46341, 46341, 1, 1, 0},
        {INT_MAX, INT_MAX, 12, INT_MAX, 0},
        {INT_MAX, 1, 3, 1, 0},
        {INT_MAX, INT_MAX, 13, 1, 0},
        {INT_MAX, INT_MAX, 31, 1, 0},
        {65536, 8192, 4, 1, 0},   // exactly 2^31
        {65536, 8191, 4, 1, INT_MAX - 262143},
        {INT_MAX, INT_MAX, 19, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format << " depth " << c.depth);
        EXPECT_EQ(ImageByteSize(c.width, c.height, c.format, c.depth), c.expected);
    }
    EXPECT_EQ(RowByteSize(-3, 4), 0);
    EXPECT_EQ(RowByteSize(INT_MAX, 6), 0);
}

TEST(TextureFormatTest, MipCountOffsetsAndChainSizes)
{
    struct CountCase
    {
        int width, height, depth, expected;
    };
    const CountCase counts[] = {
        {1, 1, 1, 1}, {256, 64, 1, 9}, {0, 0, 0, 0}, {5, 3, 1, 3}, {1, 1, 300, 9}, {INT_MAX, 1, 1, 31}, {-8, -1, 2, 2},
    };
    for (const CountCase& c : counts)
        EXPECT_EQ(CalculateMipMapCount(c.width, c.height, c.depth), c.expected) << c.width << "x" << c.height << "x" << c.depth;

    struct OffsetCase
    {
        int width, height, format, level, expected;
    };
    const OffsetCase offsets[] = {
        {4, 4, 4, 0, 0},
        {4, 4, 4, 1, 64},
        {4, 4, 4, 3, 84},
        {8, 2, 3, 2, 60},           // 8x2 + 4x1
        {8, 2, 3, 6, 75},           // two more 1x1 levels past the chain
        {16, 16, 10, 5, 184},       // DXT1: 128 + 32 + 8 + 8 + 8; levels below 4x4 still take a block
        {0, 4, 4, 2, 0},
        {4, -4, 4, 2, 0},
        {4, 4, 4, -1, 0},
        {2, 2, 4, INT_MAX, 0},      // 1x1 levels past an int of bytes
        {2, 2, 1, 1000000000, 1000000003},
        {65536, 65536, 4, 1, 0},
    };
    for (const OffsetCase& c : offsets)
        EXPECT_EQ(CalculateMipMapOffset(c.width, c.height, c.format, c.level), c.expected)
            << c.width << "x" << c.height << " format " << c.format << " level " << c.level;

    EXPECT_EQ(CalculateImageMipMapSize(4, 4, 4), 64 + 16 + 4);
    EXPECT_EQ(CalculateImageMipMapSize(8, 2, 3), 48 + 12 + 6 + 3);
    EXPECT_EQ(CalculateImageMipMapSize(8, 8, 10), 32 + 8 + 8 + 8);
    EXPECT_EQ(CalculateImageMipMapSize(1, 1, 6), 16);
    EXPECT_EQ(CalculateImageMipMapSize(0, 0, 4), 0);
    EXPECT_EQ(CalculateImageMipMapSize(40000, 40000, 4), 0);
}

TEST(TextureFormatTest, RoundToBlockSizeOnlyTouchesTheBlockTableFormats)
{
    struct Case
    {
        int format, width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {13, 9, 1, 16, 8}, {14, 9, 5, 16, 8}, {15, 8, 4, 8, 4}, {16, 5, 5, 8, 8}, {17, 1, 1, 4, 4},
        {18, 0, 0, 0, 0},  {19, 6, 7, 8, 8},  {20, 7, 9, 8, 16}, {10, 5, 5, 5, 5}, {4, 3, 3, 3, 3},
        {12, 1, 1, 1, 1},  {13, -3, 2, -3, 8}, {20, INT_MAX, INT_MAX - 7, INT_MAX, INT_MAX - 7},
    };
    for (const Case& c : cases)
    {
        int width = c.width, height = c.height;
        RoundToBlockSize(c.format, width, height);
        EXPECT_EQ(width, c.expectedWidth) << "format " << c.format;
        EXPECT_EQ(height, c.expectedHeight) << "format " << c.format;
    }
}
