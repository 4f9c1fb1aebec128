// The configuration dialog's banner: Windows bitmap files decoded or refused, the banner file of a
// data folder, and its placement in the picture control.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformDependent/WinPlayer/ConfigurationBanner.h"
#include "Tests/Player/BitmapTestFiles.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
std::vector<uint8_t> Masks(uint32_t red, uint32_t green, uint32_t blue)
{
    std::vector<uint8_t> table;
    Put32(table, red);
    Put32(table, green);
    Put32(table, blue);
    return table;
}

// 0xRRGGBB of every pixel, top row first.
std::vector<uint32_t> Colours(const BannerImage& image)
{
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    {
        EXPECT_EQ(255, image.pixels[i + 3]);
        colours.push_back(uint32_t(image.pixels[i]) << 16 | uint32_t(image.pixels[i + 1]) << 8 | image.pixels[i + 2]);
    }
    return colours;
}

// A 3 x 2 picture of 24 bits, bottom-up, rows padded to 12 bytes.
BitmapLayout ThreeByTwo()
{
    return {3, 2, 24, 0, {}, {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0, 0, // bottom row (BGR)
        0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0, // top row
    }};
}

// A run-length compressed picture (1: 8 bits, 2: 4 bits) with the palette 0x112233 (index 0),
// red, green, blue.
BitmapLayout RunLength(int32_t width, int32_t height, uint32_t compression, std::vector<uint8_t> stream)
{
    BitmapLayout layout = {width, height, uint16_t(compression == 1 ? 8 : 4), compression,
                       {0x33, 0x22, 0x11, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0},
                       std::move(stream)};
    layout.coloursUsed = 4;
    return layout;
}
constexpr uint32_t kZero = 0x112233, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
} // namespace

TEST(ConfigurationBanner, BitmapsOfEveryStoredLayoutDecodeTopRowFirst)
{
    BitmapLayout topDown = {2, -2, 32, 0, {}, {0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x99,
                                              0x70, 0x80, 0x90, 0x00, 0xA0, 0xB0, 0xC0, 0x00}};
    // Two colours used; index 5 lies past the palette.
    BitmapLayout paletted = {3, 1, 8, 0, {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0}, {0, 1, 5, 0}};
    paletted.coloursUsed = 2;
    // Nine pixels of one bit cross into a second byte.
    BitmapLayout oneBit = {9, 1, 1, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0xB0, 0x80, 0, 0}};
    BitmapLayout fourBit = {3, 1, 4, 0, {}, {0x21, 0x00, 0, 0}};
    for (int i = 0; i < 16; ++i)
        fourBit.table.insert(fourBit.table.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0});
    BitmapLayout rgb555 = {3, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}};
    // 5-6-5 masks after a plain info header.
    BitmapLayout rgb565 = {2, 1, 16, 3, Masks(0xF800, 0x07E0, 0x001F), {0xE0, 0x07, 0x10, 0x84}};
    // Masks inside a version 5 header, red in the low byte.
    BitmapLayout masked32 = {1, 1, 32, 3, {}, {0x11, 0x22, 0x33, 0x00}, 124};
    masked32.headerMasks = {0x0000FF, 0x00FF00, 0xFF0000};
    // Core headers always carry the full palette, of 3-byte entries.
    BitmapLayout core = {2, 1, 1, 0, {0x00, 0x00, 0x80, 0x00, 0x80, 0x00}, {0x40, 0, 0, 0}, 12};
    // Bottom row: a literal run of three padded to four bytes, a run, end of line; then a move
    // one right and one up, a run, end of bitmap. Pixels not written keep index 0.
    BitmapLayout rle8 = RunLength(4, 3, 1, {0, 3, 2, 3, 1, 0, 1, 1, 0, 0, 0, 2, 1, 1, 2, 3, 0, 1, 9, 9});
    // Five literal nibbles padded to four bytes, a run, end of line; a move, a run of alternating
    // nibbles, end of bitmap.
    BitmapLayout rle4 = RunLength(6, 2, 2, {0, 5, 0x31, 0x23, 0x10, 0, 1, 0x20, 0, 0, 0, 2, 1, 0, 3, 0x12, 0, 1});
    // A run and a literal run past the right edge, a move past the top, no end of bitmap.
    BitmapLayout rleClipped = RunLength(2, 2, 1, {5, 1, 0, 0, 0, 3, 2, 2, 2, 0, 0, 2, 9, 9, 4, 3});

    struct Case
    {
        const char* name;
        BitmapLayout layout;
        int width, height;
        std::vector<uint32_t> colours;
    };
    const Case cases[] = {
        {"24 bits bottom-up", ThreeByTwo(), 3, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0x030201, 0x060504, 0x090807}},
        {"32 bits top-down, the fourth byte ignored", topDown, 2, 2, {0x302010, 0x605040, 0x908070, 0xC0B0A0}},
        {"8-bit palette", paletted, 3, 1, {0xFF0000, 0x0000FF, 0x000000}},
        {"1 bit", oneBit, 9, 1, {0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0xFFFFFF}},
        {"4 bits", fourBit, 3, 1, {0x060402, 0x030201, 0x000000}},
        {"16 bits 5-5-5", rgb555, 3, 1, {0xFF0000, 0x00FF00, 0x0000FF}},
        {"16 bits with 5-6-5 masks", rgb565, 2, 1, {0x00FF00, 0x838183}},
        {"32 bits with masks in the header", masked32, 1, 1, {0x112233}},
        {"core header", core, 2, 1, {0x800000, 0x008000}},
        {"run-length 8 bits", rle8, 4, 3,
         {kZero, kBlue, kBlue, kZero, kZero, kZero, kZero, kZero, kGreen, kBlue, kRed, kRed}},
        {"run-length 4 bits", rle4, 6, 2,
         {kZero, kRed, kGreen, kRed, kZero, kZero, kBlue, kRed, kGreen, kBlue, kRed, kGreen}},
        {"run-length clipped at the edges", rleClipped, 2, 2, {kGreen, kGreen, kRed, kRed}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = MakeBitmap(c.layout);
        BannerImage image;
        std::string error;
        ASSERT_TRUE(DecodeWindowsBitmap(file.data(), file.size(), image, error)) << error;
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        EXPECT_EQ(c.colours, Colours(image));
    }
}

TEST(ConfigurationBanner, DamagedTruncatedAndCompressedBitmapsAreRefused)
{
    std::vector<uint8_t> wrongMagic = MakeBitmap(ThreeByTwo());
    wrongMagic[1] = 'X';
    BitmapLayout jpeg = ThreeByTwo();
    jpeg.compression = 4;
    BitmapLayout rle8On24Bits = ThreeByTwo();
    rle8On24Bits.compression = 1;
    BitmapLayout rle4On8Bits = RunLength(1, 1, 2, {0, 1});
    rle4On8Bits.bits = 8;
    BitmapLayout rleTopDown = RunLength(1, -1, 1, {0, 1});
    // A few bytes could describe it, the pixels would take gigabytes.
    BitmapLayout rleHuge = RunLength(100000, 100000, 1, {0, 1});
    BitmapLayout unknownHeader = ThreeByTwo();
    unknownHeader.headerSize = 64;
    BitmapLayout noWidth = ThreeByTwo();
    noWidth.width = 0;
    BitmapLayout noHeight = ThreeByTwo();
    noHeight.height = 0;
    BitmapLayout twoPlanes = ThreeByTwo();
    twoPlanes.planes = 2;
    BitmapLayout masked24 = ThreeByTwo();
    masked24.compression = 3;
    masked24.table = Masks(0xFF0000, 0xFF00, 0xFF);
    BitmapLayout twoBits = ThreeByTwo();
    twoBits.bits = 2;
    // Sizes within the pixel limit that only a much larger file could hold.
    BitmapLayout huge = {8192, 8192, 24, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8}};
    BitmapLayout tooWide = {0x7FFFFFFF, 1, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}};
    BitmapLayout hugeTopDown = {1, -(1 << 26), 24, 0, {}, {1, 2, 3, 0}};
    // Past the pixel limit, whatever the file holds: at one bit a pixel, 512 MiB of rows would
    // decode to 16 GiB.
    BitmapLayout oneBitHuge = {1048576, 4096, 1, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}};
    BitmapLayout tallestTopDown = {1, INT32_MIN, 24, 0, {}, {1, 2, 3, 0}};
    // 256 palette entries announced, two stored, the pixel data ending the file.
    BitmapLayout shortPalette = {1, 1, 8, 0, {0, 0, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}};
    std::vector<uint8_t> offsetPastEnd = MakeBitmap(ThreeByTwo());
    offsetPastEnd[10] = 0xF0;
    offsetPastEnd[13] = 0x7F;

    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "not a Windows bitmap file"},
        {"wrong magic", wrongMagic, "not a Windows bitmap file"},
        {"compressed", MakeBitmap(jpeg), "compressed bitmaps are not supported"},
        {"run-length 8 on 24 bits", MakeBitmap(rle8On24Bits), "unsupported bits per pixel"},
        {"run-length 4 on 8 bits", MakeBitmap(rle4On8Bits), "unsupported bits per pixel"},
        {"run-length top-down", MakeBitmap(rleTopDown), "run-length compressed bitmaps cannot be stored top-down"},
        {"run-length huge", MakeBitmap(rleHuge), "the bitmap is too large"},
        {"run-length run cut", MakeBitmap(RunLength(2, 1, 1, {2})), "the pixel data is truncated"},
        {"run-length move cut", MakeBitmap(RunLength(2, 1, 1, {0, 2, 1})), "the pixel data is truncated"},
        {"run-length literals past the end", MakeBitmap(RunLength(8, 1, 1, {0, 8, 1, 2, 3})),
         "the pixel data is truncated"},
        {"run-length literal padding missing", MakeBitmap(RunLength(3, 1, 1, {0, 3, 1, 2, 3})),
         "the pixel data is truncated"},
        {"run-length 4-bit literal padding missing", MakeBitmap(RunLength(6, 1, 2, {0, 5, 0x12, 0x34, 0x50})),
         "the pixel data is truncated"},
        {"unknown header", MakeBitmap(unknownHeader), "unknown bitmap header"},
        {"no width", MakeBitmap(noWidth), "bad bitmap size"},
        {"no height", MakeBitmap(noHeight), "bad bitmap size"},
        {"two planes", MakeBitmap(twoPlanes), "bad bitmap size"},
        {"masks on 24 bits", MakeBitmap(masked24), "unsupported bits per pixel"},
        {"2 bits", MakeBitmap(twoBits), "unsupported bits per pixel"},
        {"huge", MakeBitmap(huge), "the pixel data is truncated"},
        {"too wide", MakeBitmap(tooWide), "bad bitmap size"},
        {"huge top-down", MakeBitmap(hugeTopDown), "the pixel data is truncated"},
        {"1 bit past the pixel limit", MakeBitmap(oneBitHuge), "the bitmap is too large"},
        {"top-down past the pixel limit", MakeBitmap(tallestTopDown), "the bitmap is too large"},
        {"short palette", MakeBitmap(shortPalette), "the palette is truncated"},
        {"pixel offset past the end", offsetPastEnd, "the pixel data is truncated"},
    };
    for (const Case& c : cases)
    {
        BannerImage image;
        std::string error;
        EXPECT_FALSE(DecodeWindowsBitmap(c.file.data(), c.file.size(), image, error)) << c.name;
        EXPECT_EQ(c.reason, error) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }

    // Every cut of a valid file (masks after the header, palette, rows) is refused; a cut of a
    // run-length stream right after a whole command decodes as if the bitmap ended there.
    BitmapLayout masked = {2, 2, 16, 3, Masks(0xF800, 0x07E0, 0x001F), {1, 2, 3, 4, 5, 6, 7, 8}};
    BitmapLayout palette = {3, 2, 4, 0, {}, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}, 40, 16};
    palette.table.resize(64, 7);
    const BitmapLayout rle8 = RunLength(3, 3, 1, {0, 3, 1, 2, 3, 0, 2, 1, 0, 0, 0, 2, 1, 1, 9, 2, 0, 1});
    const BitmapLayout rle4 = RunLength(3, 2, 2, {0, 3, 0x12, 0x30, 0, 2, 0, 1, 9, 0x12, 0, 1});
    for (const BitmapLayout& layout : {ThreeByTwo(), masked, palette, rle8, rle4})
    {
        const std::vector<uint8_t> file = MakeBitmap(layout);
        const size_t streamStart = file.size() - layout.rows.size();
        for (size_t length = 0; length < file.size(); ++length)
        {
            const std::vector<uint8_t> cut(file.begin(), file.begin() + length);
            BannerImage image;
            std::string error;
            if (DecodeWindowsBitmap(cut.data(), cut.size(), image, error))
            {
                EXPECT_TRUE(layout.compression == 1 || layout.compression == 2) << length;
                EXPECT_GE(length, streamStart) << length;
                EXPECT_EQ(size_t(layout.width * layout.height * 4), image.pixels.size()) << length;
            }
            else
                EXPECT_TRUE(image.pixels.empty()) << length;
        }
    }
}

TEST(ConfigurationBanner, DataFolderBannerIsLoadedOrRefusedWithALoggedError)
{
    const std::string folder = MakeTemporaryFolder("dialog_banner");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/" + kConfigurationBannerFileName;

    SourcedLogCapture log;
    BannerImage image;
    EXPECT_FALSE(LoadConfigurationBanner("", image));
    EXPECT_FALSE(LoadConfigurationBanner(folder, image)) << "no file: no banner";
    EXPECT_TRUE(log.entries().empty());

    ASSERT_TRUE(WriteBytesToFile(path, MakeBitmap(ThreeByTwo())));
    ASSERT_TRUE(LoadConfigurationBanner(folder, image));
    EXPECT_EQ(3, image.width);
    EXPECT_EQ(2, image.height);
    EXPECT_TRUE(log.entries().empty());

    std::vector<uint8_t> truncated = MakeBitmap(ThreeByTwo());
    truncated.pop_back();
    ASSERT_TRUE(WriteBytesToFile(path, truncated));
    EXPECT_FALSE(LoadConfigurationBanner(folder, image));
    EXPECT_TRUE(image.pixels.empty());
    ASSERT_EQ(1u, log.entries().size());
    EXPECT_EQ("The configuration dialog's banner \"" + path + "\" is not shown: the pixel data is truncated.",
              log.entries()[0].message);

    // Files past 8 MiB are refused before anything is read: a sparse file of 1 TiB costs nothing to
    // make. Bytes after the rows are ignored, so a valid picture can fill the largest file.
    struct Size
    {
        uint64_t bytes;
        bool shown;
    };
    for (const Size& size : {Size{8u << 20, true}, Size{(8u << 20) + 1, false}, Size{uint64_t(1) << 40, false}})
    {
        SCOPED_TRACE(size.bytes);
        ASSERT_TRUE(WriteBytesToFile(path, MakeBitmap(ThreeByTwo())));
        std::filesystem::resize_file(path, size.bytes);
        const size_t logged = log.entries().size();
        EXPECT_EQ(size.shown, LoadConfigurationBanner(folder, image));
        EXPECT_EQ(size.shown ? 3 : 0, image.width);
        ASSERT_EQ(logged + (size.shown ? 0 : 1), log.entries().size());
        if (!size.shown)
        {
            EXPECT_EQ("The configuration dialog's banner \"" + path + "\" is not shown: the file is larger than 8 MiB.",
                      log.entries().back().message);
        }
    }
    std::filesystem::remove(path);
}

TEST(ConfigurationBanner, PictureShrinksToASmallerBitmapAroundItsCentreAndCutsALargerOne)
{
    const BannerRect control = {100, 10, 437, 163};
    struct Case
    {
        int width, height;
        BannerRect placed;
    };
    const Case cases[] = {
        {437, 163, {100, 10, 437, 163}},
        {400, 100, {118, 41, 400, 100}}, // (37 / 2, 63 / 2) in from the sides
        {600, 300, {100, 10, 437, 163}},
        {600, 62, {100, 60, 437, 62}},
        {1, 1, {318, 91, 1, 1}},
    };
    for (const Case& c : cases)
    {
        const BannerRect placed = PlaceBanner(control, c.width, c.height);
        EXPECT_EQ(c.placed.x, placed.x) << c.width << "x" << c.height;
        EXPECT_EQ(c.placed.y, placed.y) << c.width << "x" << c.height;
        EXPECT_EQ(c.placed.width, placed.width) << c.width << "x" << c.height;
        EXPECT_EQ(c.placed.height, placed.height) << c.width << "x" << c.height;
    }
}
