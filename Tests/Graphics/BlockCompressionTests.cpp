// DXT encoding of RGBA32 images (edge repetition, round trip) and decoding of DXT1, DXT3, DXT5 and
// ETC1 blocks, with blocks built by hand from the formats' bit layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/Graphics/BlockCompression.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
using Pixel = std::array<int, 4>;

Pixel PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Pixel PixelAt(const uint8_t* rgba64, int x, int y)
{
    const uint8_t* p = rgba64 + (y * 4 + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// An 8-byte DXT colour block: c0, c1 little-endian, then one index byte per row.
std::array<uint8_t, 8> ColorBlock(uint16_t c0, uint16_t c1, std::array<uint8_t, 4> rows)
{
    return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), rows[0], rows[1], rows[2], rows[3]};
}

// Index byte with pixel x of the row at bits 2x, 2x + 1.
uint8_t IndexRow(int i0, int i1, int i2, int i3)
{
    return static_cast<uint8_t>(i0 | i1 << 2 | i2 << 4 | i3 << 6);
}

// The RGBA32 source pixel of a test image: distinct, irregular values per position.
std::array<uint8_t, 4> SourcePixel(int x, int y)
{
    return {static_cast<uint8_t>(x * 53 + y * 11), static_cast<uint8_t>(255 - x * 29 - y * 67),
            static_cast<uint8_t>((x * y * 37 + 90) & 255), static_cast<uint8_t>(40 + x * 45 + y * 20)};
}

std::vector<uint8_t> MakeImage(int width, int height)
{
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            const std::array<uint8_t, 4> p = SourcePixel(x, y);
            std::copy(p.begin(), p.end(), &image[(static_cast<size_t>(y) * width + x) * 4]);
        }
    return image;
}
} // namespace

// A partial block is padded before encoding: with one column pixel 0 fills 1-3, with two pixels
// 0 and 1 fill 2 and 3, with three pixel 1 fills 3; missing rows repeat rows from the top. The
// encoder output of the partial image must equal that of the explicitly padded 4x4 image.
TEST(BlockCompression, PartialBlocksRepeatTheirPixels)
{
    const int columnSource[5][4] = {{}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    const int rowSource[5][4] = {{}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 0}, {0, 1, 2, 3}};
    for (bool dxt5 : {false, true})
        for (int w = 1; w <= 4; w++)
            for (int h = 1; h <= 4; h++)
            {
                SCOPED_TRACE(testing::Message() << w << "x" << h << (dxt5 ? " DXT5" : " DXT1"));
                const std::vector<uint8_t> partial = MakeImage(w, h);
                std::vector<uint8_t> padded(64);
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++)
                    {
                        const std::array<uint8_t, 4> p = SourcePixel(columnSource[w][x], rowSource[h][y]);
                        std::copy(p.begin(), p.end(), &padded[(y * 4 + x) * 4]);
                    }
                std::vector<uint8_t> a(16, 0xCD), b(16, 0xCD);
                CompressImageDXT(w, h, partial.data(), a.data(), dxt5, false);
                CompressImageDXT(4, 4, padded.data(), b.data(), dxt5, false);
                EXPECT_EQ(a, b);
            }
}

// A 6x2 image makes two DXT1 blocks (16 bytes, nothing more written); the second holds columns
// 4 and 5 repeated, and both repeat rows 0 and 1.
TEST(BlockCompression, SixByTwoImageMakesTwoBlocks)
{
    std::vector<uint8_t> image(6 * 2 * 4, 255);
    // Column 4 black, column 5 white, a different shade per row so rows are told apart.
    for (int y = 0; y < 2; y++)
    {
        for (int c = 0; c < 3; c++)
        {
            image[(y * 6 + 4) * 4 + c] = static_cast<uint8_t>(y * 40);
            image[(y * 6 + 5) * 4 + c] = static_cast<uint8_t>(255 - y * 40);
        }
    }
    std::vector<uint8_t> compressed(24, 0xCD);
    CompressImageDXT(6, 2, image.data(), compressed.data(), false, false);
    for (int i = 16; i < 24; i++)
        EXPECT_EQ(compressed[i], 0xCD) << "byte " << i;

    uint8_t decoded[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT1, compressed.data() + 8, decoded));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(decoded, x, y), PixelAt(decoded, x % 2, y % 2)) << x << "," << y;
    EXPECT_LT(PixelAt(decoded, 0, 0)[0], 64);
    EXPECT_GT(PixelAt(decoded, 1, 0)[0], 192);
}

// Smooth gradients survive encoding and decoding with a small error, also for an image whose
// sides are not multiples of 4 (decoded into a rounded-up buffer).
TEST(BlockCompression, GradientRoundTrip)
{
    const int width = 62, height = 37;
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
        {
            uint8_t* p = &image[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
            p[3] = static_cast<uint8_t>(255 - y * 255 / (height - 1));
        }
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    for (bool dxt5 : {false, true})
    {
        SCOPED_TRACE(dxt5 ? "DXT5" : "DXT1");
        std::vector<uint8_t> compressed(static_cast<size_t>(blocks) * (dxt5 ? 16 : 8));
        CompressImageDXT(width, height, image.data(), compressed.data(), dxt5, false);
        const int bufferWidth = 64, bufferHeight = 40;
        std::vector<uint8_t> decoded(static_cast<size_t>(bufferWidth) * bufferHeight * 4);
        ASSERT_TRUE(DecompressBlockFormatImage(dxt5 ? kTexFormatDXT5 : kTexFormatDXT1, width, height,
                                               compressed.data(), bufferWidth, bufferHeight, decoded.data()));
        int maxError = 0;
        double totalError = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
            {
                const Pixel got = PixelAt(decoded, bufferWidth, x, y);
                const Pixel want = PixelAt(image, width, x, y);
                for (int c = 0; c < (dxt5 ? 4 : 3); c++)
                {
                    const int e = std::abs(got[c] - want[c]);
                    maxError = std::max(maxError, e);
                    totalError += e;
                }
                if (!dxt5)
                {
                    EXPECT_EQ(got[3], 255);
                }
            }
        EXPECT_LE(maxError, 16);
        EXPECT_LE(totalError / (width * height * (dxt5 ? 4 : 3)), 4.0);
    }
}

// Palette rules of the DXT colour block: 5:6:5 expansion, four colours when c0 > c1, three plus
// transparent black otherwise (also when c0 == c1); divisions truncate.
TEST(BlockCompression, DXT1Palette)
{
    struct Case
    {
        uint16_t c0, c1;
        int index;
        Pixel expected;
    };
    const Case cases[] = {
        {0x8410, 0x0000, 0, {132, 130, 132, 255}}, // expansion repeats the top bits
        {0xF800, 0x001F, 0, {255, 0, 0, 255}},
        {0xF800, 0x001F, 1, {0, 0, 255, 255}},
        {0xF800, 0x001F, 2, {170, 0, 85, 255}}, // (2*255 + 0) / 3, (0 + 255) / 3
        {0xF800, 0x001F, 3, {85, 0, 170, 255}},
        {0x07E0, 0x0020, 2, {0, 171, 0, 255}}, // (2*255 + 4) / 3 = 171.33
        {0x07E0, 0x0020, 3, {0, 87, 0, 255}},  // (255 + 2*4) / 3 = 87.67
        {0x001F, 0xF800, 2, {127, 0, 127, 255}}, // c0 < c1: (255 + 0) / 2
        {0x001F, 0xF800, 3, {0, 0, 0, 0}},
        {0x1234, 0x1234, 2, {16, 69, 165, 255}},
        {0x1234, 0x1234, 3, {0, 0, 0, 0}}, // c0 == c1: index 3 is transparent black
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.c0 << " " << c.c1 << " index " << c.index);
        const uint8_t row = IndexRow(c.index, c.index, c.index, c.index);
        const std::array<uint8_t, 8> block = ColorBlock(c.c0, c.c1, {row, row, row, row});
        uint8_t out[64];
        ASSERT_TRUE(DecompressBlock(kTexFormatDXT1, block.data(), out));
        EXPECT_EQ(PixelAt(out, 3, 2), c.expected);
    }
}

// Index byte 4 + y holds row y, pixel x at bits 2x and 2x + 1.
TEST(BlockCompression, DXT1IndexLayout)
{
    const int indices[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 0}, {2, 3, 3, 2}};
    std::array<uint8_t, 4> rows{};
    for (int y = 0; y < 4; y++)
        rows[y] = IndexRow(indices[y][0], indices[y][1], indices[y][2], indices[y][3]);
    const std::array<uint8_t, 8> block = ColorBlock(0xF800, 0x001F, rows);
    const Pixel palette[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}};
    uint8_t out[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT1, block.data(), out));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(out, x, y), palette[indices[y][x]]) << x << "," << y;
}

// DXT3: four little-endian 16-bit rows of alpha nibbles, pixel x in bits 4x..4x+3, times 17. The
// colour block decodes as in DXT1 (index 3 of a three-colour block has black colour) and only
// the alpha is replaced.
TEST(BlockCompression, DXT3ExplicitAlpha)
{
    uint8_t block[16];
    // Row y: nibbles (x = 0..3) = 4y, 4y+1, 4y+2, 4y+3 so every pixel has its own alpha.
    for (int y = 0; y < 4; y++)
    {
        const unsigned row = (4u * y) | (4u * y + 1) << 4 | (4u * y + 2) << 8 | (4u * y + 3) << 12;
        block[2 * y] = static_cast<uint8_t>(row);
        block[2 * y + 1] = static_cast<uint8_t>(row >> 8);
    }
    const std::array<uint8_t, 8> color = ColorBlock(0x001F, 0xF800, {IndexRow(0, 1, 2, 3), 0, 0, 0});
    std::copy(color.begin(), color.end(), block + 8);
    uint8_t out[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT3, block, out));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(out, x, y)[3], (4 * y + x) * 17) << x << "," << y;
    EXPECT_EQ(PixelAt(out, 0, 0), (Pixel{0, 0, 255, 0}));
    EXPECT_EQ(PixelAt(out, 1, 0), (Pixel{255, 0, 0, 17}));
    EXPECT_EQ(PixelAt(out, 2, 0), (Pixel{127, 0, 127, 34}));
    EXPECT_EQ(PixelAt(out, 3, 0), (Pixel{0, 0, 0, 51}));
}

// DXT5 alpha values in both modes (eight interpolated when a0 > a1, else six plus 0 and 255).
TEST(BlockCompression, DXT5AlphaPalette)
{
    struct Case
    {
        uint8_t a0, a1;
        int expected[8];
    };
    const Case cases[] = {
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        {10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
        {77, 77, {77, 77, 77, 77, 77, 77, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.a0) << " " << int(c.a1));
        // Pixel i has index i % 8: the 48 index bits, least significant first.
        uint64_t bits = 0;
        for (int i = 0; i < 16; i++)
            bits |= static_cast<uint64_t>(i % 8) << (3 * i);
        uint8_t block[16] = {c.a0, c.a1};
        for (int b = 0; b < 6; b++)
            block[2 + b] = static_cast<uint8_t>(bits >> (8 * b));
        const std::array<uint8_t, 8> color = ColorBlock(0xFFFF, 0x0000, {0, 0, 0, 0});
        std::copy(color.begin(), color.end(), block + 8);
        uint8_t out[64];
        ASSERT_TRUE(DecompressBlock(kTexFormatDXT5, block, out));
        for (int i = 0; i < 16; i++)
        {
            EXPECT_EQ(PixelAt(out, i % 4, i / 4), (Pixel{255, 255, 255, c.expected[i % 8]})) << "pixel " << i;
        }
    }
}

// The image decoder places block (i, j) at pixel (4i, 4j) of a buffer with its own row length and
// writes nothing outside the whole blocks.
TEST(BlockCompression, ImageBlockPlacement)
{
    // A 7x6 DXT1 image: 2x2 blocks, each a single colour.
    const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const Pixel expected[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t> source;
    for (uint16_t c : colors)
    {
        const std::array<uint8_t, 8> block = ColorBlock(c, c, {0, 0, 0, 0});
        source.insert(source.end(), block.begin(), block.end());
    }
    const int bufferWidth = 11, bufferHeight = 9;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferWidth) * bufferHeight * 4, 0xCD);
    ASSERT_TRUE(DecompressBlockFormatImage(kTexFormatDXT1, 7, 6, source.data(), bufferWidth, bufferHeight,
                                           buffer.data()));
    const Pixel untouched = {0xCD, 0xCD, 0xCD, 0xCD};
    for (int y = 0; y < bufferHeight; y++)
        for (int x = 0; x < bufferWidth; x++)
        {
            const Pixel want = (x < 8 && y < 8) ? expected[(y / 4) * 2 + x / 4] : untouched;
            EXPECT_EQ(PixelAt(buffer, bufferWidth, x, y), want) << x << "," << y;
        }
}

// Unsupported formats and invalid sizes are refused and nothing is written; size faults are
// logged, an unsupported format is a plain answer.
TEST(BlockCompression, RefusalsWriteNothing)
{
    const std::vector<uint8_t> source(4096, 0x5A);
    struct Case
    {
        TextureFormat format;
        int width, height, bufferWidth, bufferHeight;
        bool nullSource;
        bool logsError;
    };
    const Case cases[] = {
        {kTexFormatPVRTC_RGB2, 8, 8, 8, 8, false, false},
        {kTexFormatRGBA32, 8, 8, 8, 8, false, false},
        {13, 8, 8, 8, 8, false, false},
        {kTexFormatDXT1, 0, 4, 4, 4, false, true},
        {kTexFormatDXT5, 4, -4, 4, 4, false, true},
        {kTexFormatDXT1, 5, 4, 5, 4, false, true}, // width 5 needs 8 columns
        {kTexFormatDXT3, 4, 6, 4, 6, false, true}, // height 6 needs 8 rows
        {kTexFormatETC_RGB4, 4, 4, -4, 4, false, true},
        {kTexFormatDXT1, 4, 4, 4, 4, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height << " into "
                                        << c.bufferWidth << "x" << c.bufferHeight);
        std::vector<uint8_t> buffer(1024, 0xCD);
        LogRecorder log;
        EXPECT_FALSE(DecompressBlockFormatImage(c.format, c.width, c.height, c.nullSource ? nullptr : source.data(),
                                                c.bufferWidth, c.bufferHeight, buffer.data()));
        EXPECT_EQ(buffer, std::vector<uint8_t>(1024, 0xCD));
        EXPECT_EQ(log.entries().size(), c.logsError ? 1u : 0u);
        for (const LogRecorder::Entry& e : log.entries())
            EXPECT_EQ(e.type, LogType_Error);
    }

    uint8_t block[64];
    std::fill(std::begin(block), std::end(block), 0xCD);
    EXPECT_FALSE(DecompressBlock(kTexFormatPVRTC_RGB2, source.data(), block));
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == 0xCD; }));

    std::vector<uint8_t> compressed(64, 0xCD);
    LogRecorder log;
    CompressImageDXT(0, 4, source.data(), compressed.data(), false, false);
    CompressImageDXT(4, 4, nullptr, compressed.data(), true, false);
    EXPECT_EQ(compressed, std::vector<uint8_t>(64, 0xCD));
    EXPECT_EQ(log.entries().size(), 2u);
}

namespace
{
// An ETC1 block as the 64-bit value whose most significant byte is stored first.
struct EtcBlock
{
    uint64_t bits = 0;

    void Set(int lowBit, int width, unsigned value)
    {
        const uint64_t mask = ((uint64_t(1) << width) - 1) << lowBit;
        bits = (bits & ~mask) | ((uint64_t(value) << lowBit) & mask);
    }
    // Individual mode: two 4-bit colours per channel (R1 63-60, R2 59-56, G1 55-52, ...).
    void Individual(std::array<unsigned, 3> first, std::array<unsigned, 3> second)
    {
        Set(33, 1, 0);
        for (int c = 0; c < 3; c++)
        {
            Set(60 - 8 * c, 4, first[c]);
            Set(56 - 8 * c, 4, second[c]);
        }
    }
    // Differential mode: a 5-bit colour (R 63-59, G 55-51, B 47-43) and a 3-bit two's-complement
    // difference (58-56, 50-48, 42-40).
    void Differential(std::array<unsigned, 3> base, std::array<int, 3> delta)
    {
        Set(33, 1, 1);
        for (int c = 0; c < 3; c++)
        {
            Set(59 - 8 * c, 5, base[c]);
            Set(56 - 8 * c, 3, static_cast<unsigned>(delta[c]) & 7);
        }
    }
    void Codewords(unsigned first, unsigned second)
    {
        Set(37, 3, first);
        Set(34, 3, second);
    }
    void Flip(bool flip) { Set(32, 1, flip ? 1 : 0); }
    // Pixel (x, y) is pixel number x * 4 + y; its index's msb is at bit 16 + n, its lsb at bit n.
    void Index(int x, int y, unsigned index)
    {
        const int n = x * 4 + y;
        Set(16 + n, 1, index >> 1);
        Set(n, 1, index & 1);
    }
    std::array<uint8_t, 8> Bytes() const
    {
        std::array<uint8_t, 8> out{};
        for (int i = 0; i < 8; i++)
            out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        return out;
    }
};
} // namespace

// Individual mode, side-by-side sub-blocks. Base colours 0xAA/0x55/0x33 (left) and
// 0x11/0xFF/0x88 (right); codewords 0 (2, 8) and 7 (47, 183). Indices 00 -> +small, 01 -> +large,
// 10 -> -small, 11 -> -large; results clamp to 0-255.
TEST(BlockCompression, ETC1IndividualMode)
{
    EtcBlock etc;
    etc.Individual({0xA, 0x5, 0x3}, {0x1, 0xF, 0x8});
    etc.Codewords(0, 7);
    etc.Flip(false);
    const unsigned indices[4][4] = {{0, 1, 0, 1}, {2, 3, 2, 3}, {1, 0, 3, 0}, {3, 2, 1, 2}}; // [y][x]
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            etc.Index(x, y, indices[y][x]);
    const Pixel expected[4][4] = {
        {{172, 87, 53, 255}, {178, 93, 59, 255}, {64, 255, 183, 255}, {200, 255, 255, 255}},
        {{168, 83, 49, 255}, {162, 77, 43, 255}, {0, 208, 89, 255}, {0, 72, 0, 255}},
        {{178, 93, 59, 255}, {172, 87, 53, 255}, {0, 72, 0, 255}, {64, 255, 183, 255}},
        {{162, 77, 43, 255}, {168, 83, 49, 255}, {200, 255, 255, 255}, {0, 208, 89, 255}},
    };
    const std::array<uint8_t, 8> bytes = etc.Bytes();
    uint8_t out[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatETC_RGB4, bytes.data(), out));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(PixelAt(out, x, y), expected[y][x]) << x << "," << y;
}

// Differential mode with the flip bit (top and bottom sub-blocks). Base 20/10/0 with difference
// -3/+3/0 gives 165/82/0 and 17/13/0 -> 140/107/0; codewords 3 (13, 42) and 5 (24, 80).
TEST(BlockCompression, ETC1DifferentialModeFlipped)
{
    EtcBlock etc;
    etc.Differential({20, 10, 0}, {-3, 3, 0});
    etc.Codewords(3, 5);
    etc.Flip(true);
    const unsigned indices[4][4] = {{2, 0, 0, 0}, {0, 0, 0, 1}, {3, 0, 0, 0}, {0, 0, 1, 0}}; // [y][x]
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            etc.Index(x, y, indices[y][x]);
    const std::array<uint8_t, 8> bytes = etc.Bytes();
    uint8_t out[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatETC_RGB4, bytes.data(), out));
    EXPECT_EQ(PixelAt(out, 0, 0), (Pixel{152, 69, 0, 255}));  // top, -13
    EXPECT_EQ(PixelAt(out, 3, 0), (Pixel{178, 95, 13, 255})); // top, +13
    EXPECT_EQ(PixelAt(out, 3, 1), (Pixel{207, 124, 42, 255})); // top, +42
    EXPECT_EQ(PixelAt(out, 0, 2), (Pixel{60, 27, 0, 255}));   // bottom, -80
    EXPECT_EQ(PixelAt(out, 1, 2), (Pixel{164, 131, 24, 255})); // bottom, +24
    EXPECT_EQ(PixelAt(out, 2, 3), (Pixel{220, 187, 80, 255})); // bottom, +80

    // The same block without the flip bit splits left and right instead: (3, 0) is now on the
    // second base colour and (0, 2) on the first.
    etc.Flip(false);
    const std::array<uint8_t, 8> unflipped = etc.Bytes();
    ASSERT_TRUE(DecompressBlock(kTexFormatETC_RGB4, unflipped.data(), out));
    EXPECT_EQ(PixelAt(out, 3, 0), (Pixel{164, 131, 24, 255}));
    EXPECT_EQ(PixelAt(out, 0, 2), (Pixel{123, 40, 0, 255})); // 165 - 42, 82 - 42
    EXPECT_EQ(PixelAt(out, 0, 0), (Pixel{152, 69, 0, 255}));
}

// ETC images go through the same block placement as DXT.
TEST(BlockCompression, ETC1Image)
{
    std::vector<uint8_t> source;
    for (unsigned level : {0u, 15u})
    {
        EtcBlock etc;
        etc.Individual({level, level, level}, {level, level, level});
        const std::array<uint8_t, 8> bytes = etc.Bytes();
        source.insert(source.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> buffer(8 * 4 * 4, 0xCD);
    ASSERT_TRUE(DecompressBlockFormatImage(kTexFormatETC_RGB4, 8, 4, source.data(), 8, 4, buffer.data()));
    EXPECT_EQ(PixelAt(buffer, 8, 3, 3), (Pixel{2, 2, 2, 255}));
    EXPECT_EQ(PixelAt(buffer, 8, 4, 0), (Pixel{255, 255, 255, 255}));
}
