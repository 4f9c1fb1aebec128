// PNG and JPEG decoding into textures (LoadImage) and PNG encoding.

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <zlib.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Tests/Graphics/ImageCodingFixtures.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
class ImageCodingTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Tests switch capabilities on and off in the global struct, so a copy is taken here and
        // put back in TearDown to keep one test from changing the next.
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        TextureTest::TearDown();
    }

    // The tests mostly pass a size and format that differ from the file's, so that a later check
    // of both shows that LoadImage really reshaped the texture.
    Texture2D* NewTextureOf(int width, int height, TextureFormat format, bool mipMap = false)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? Texture2D::kMipmapMask : 0, 1));
        return texture;
    }

    GraphicsCapabilities m_SavedCaps;
};

// Bytes of the pixel at (x, y) of level 0 (y = 0 is the bottom row).
std::vector<uint8_t> PixelOf(Texture2D& texture, int x, int y)
{
    const int bpp = BytesPerPixelOfFormat(texture.GetTextureFormat());
    // Rows are taken as tightly packed, bottom row first: in a 16-wide RGB24 texture, (3, 15)
    // starts at byte (15 * 16 + 3) * 3 = 729.
    const uint8_t* p = texture.GetRawImageData() + (size_t(y) * texture.GetDataWidth() + x) * bpp;
    return std::vector<uint8_t>(p, p + bpp);
}

// A 2-wide, 2-tall picture: top row (a, b), bottom row (c, d), each pixel given in the file's
// sample layout.
PNGFixture TwoByTwo(int colorType, int bitDepth, std::vector<uint8_t> top, std::vector<uint8_t> bottom)
{
    PNGFixture f;
    f.width = 2;
    f.height = 2;
    f.colorType = colorType;
    f.bitDepth = bitDepth;
    // The file's top row comes first here, while PixelOf counts from the bottom, so `top` is read
    // back at y = 1 and `bottom` at y = 0.
    f.rows = {top, bottom};
    return f;
}

// The strings run from the bottom row up, so the question mark stands on its head here: the first
// two are its dot and the last is the top of its curve. Each row has nine chars to hold the
// terminating zero.
const uint8_t kFallback[8][9] = {"...RR...", "...RR...", "........", "...RR...", "....RR..", ".RR..RR.", ".RR..RR.", "..RRRR.."};

// Checks the 8x8 RGB24 picture that a failed load leaves in the texture, red on white. The ASSERTs
// on size and format come first because PixelOf would otherwise read at wrong offsets or past the
// data.
void ExpectQuestionMark(Texture2D& texture)
{
    ASSERT_EQ(texture.GetDataWidth(), 8);
    ASSERT_EQ(texture.GetDataHeight(), 8);
    ASSERT_EQ(texture.GetTextureFormat(), kTexFormatRGB24);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            const bool red = kFallback[y][x] == 'R';
            EXPECT_EQ(PixelOf(texture, x, y), (std::vector<uint8_t>{255, uint8_t(red ? 0 : 255), uint8_t(red ? 0 : 255)}))
                << x << "," << y;
        }
}

// Updates the CRC of the chunk whose data starts at `dataOffset` with `length` bytes.
void FixChunkCRC(std::vector<uint8_t>& png, size_t dataOffset, size_t length)
{
    // A PNG chunk's CRC covers the four type bytes before the data as well as the data, but not
    // the length field, hence the start at dataOffset - 4. It is stored big-endian right after the
    // data.
    uLong crc = crc32(0, png.data() + dataOffset - 4, uInt(length + 4));
    png[dataOffset + length] = uint8_t(crc >> 24);
    png[dataOffset + length + 1] = uint8_t(crc >> 16);
    png[dataOffset + length + 2] = uint8_t(crc >> 8);
    png[dataOffset + length + 3] = uint8_t(crc);
}

std::vector<uint8_t> SolidRGB(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; i++)
        pixels.insert(pixels.end(), {r, g, b});
    return pixels;
}

// Top half red, bottom half blue.
std::vector<uint8_t> RedOverBlue(int width, int height)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (y < height / 2)
                pixels.insert(pixels.end(), {255, 0, 0});
            else
                pixels.insert(pixels.end(), {0, 0, 255});
    return pixels;
}

// JPEG and DXT are lossy, so channels are compared within a tolerance. The sizes must match first,
// since the loop indexes both vectors by the actual size.
void ExpectNear(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, int tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}
}

TEST_F(ImageCodingTest, PNGsOfEveryColourTypeAndDepthDecodeToARGB32BottomUp)
{
    struct Case
    {
        const char* name;
        PNGFixture fixture;
        // ARGB bytes of the top-left and bottom-right pixels.
        std::vector<uint8_t> topLeft, bottomRight;
    };
    // The top-left and bottom-right pixels both use entry 0, so the table below does not see
    // entries 1 and 2; the checks after the loop read those from the other two corners.
    PNGFixture palette = TwoByTwo(3, 8, {0, 1}, {2, 0});
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    palette.transparency = {255, 128}; // entry 2 has no alpha entry: opaque
    // At 4 bits the left pixel sits in the high half of the byte: 0x01 holds indices 0 and 1, 0x20
    // holds 2 and 0.
    PNGFixture palette4 = TwoByTwo(3, 4, {0x01}, {0x20});
    palette4.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    PNGFixture greyTransparent = TwoByTwo(0, 8, {9, 7}, {7, 9});
    greyTransparent.transparency = {};
    // Samples under 8 bits are packed from the high bits down and scaled to the full range: at 2
    // bits 0x40 is 01 00, so the left pixel is 1 * 255 / 3 = 85, and 0x30 is 00 11, so the right
    // one is 255. For 16-bit samples the expected value is the high byte: 0x12, 0x34 gives 0x12.
    const Case cases[] = {
        {"grey 8", TwoByTwo(0, 8, {100, 0}, {0, 200}), {255, 100, 100, 100}, {255, 200, 200, 200}},
        {"grey 1", TwoByTwo(0, 1, {0x80}, {0x40}), {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"grey 2", TwoByTwo(0, 2, {0x40}, {0x30}), {255, 85, 85, 85}, {255, 255, 255, 255}},
        {"grey 16", TwoByTwo(0, 16, {0x12, 0x34, 0, 0}, {0, 0, 0xAB, 0xCD}), {255, 0x12, 0x12, 0x12}, {255, 0xAB, 0xAB, 0xAB}},
        {"grey alpha", TwoByTwo(4, 8, {50, 60, 0, 0}, {0, 0, 70, 80}), {60, 50, 50, 50}, {80, 70, 70, 70}},
        {"grey alpha 16", TwoByTwo(4, 16, {50, 1, 60, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 70, 1, 80, 1}), {60, 50, 50, 50}, {80, 70, 70, 70}},
        {"palette with transparency", palette, {255, 10, 20, 30}, {255, 10, 20, 30}},
        {"palette 4 bit", palette4, {255, 10, 20, 30}, {255, 10, 20, 30}},
        {"RGB", TwoByTwo(2, 8, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}), {255, 1, 2, 3}, {255, 10, 11, 12}},
        {"RGB 16", TwoByTwo(2, 16, {1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 10, 0, 11, 0, 12, 0}), {255, 1, 2, 3}, {255, 10, 11, 12}},
        {"RGBA", TwoByTwo(6, 8, {1, 2, 3, 4, 0, 0, 0, 0}, {0, 0, 0, 0, 9, 10, 11, 12}), {4, 1, 2, 3}, {12, 9, 10, 11}},
        {"RGBA 16", TwoByTwo(6, 16, {1, 9, 2, 9, 3, 9, 4, 9, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 10, 0, 11, 0, 12, 0}),
         {4, 1, 2, 3}, {12, 9, 10, 11}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = WritePNGFixture(c.fixture);
        ASSERT_FALSE(file.empty());
        // Starting as 4x4 RGB24 means that the ARGB32 format and the width of 2 checked below can
        // come only from the load.
        Texture2D* texture = NewTextureOf(4, 4, kTexFormatRGB24);
        EXPECT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
        ASSERT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
        ASSERT_EQ(texture->GetDataWidth(), 2);
        // PNG row 0 is the texture's top row (row 1).
        EXPECT_EQ(PixelOf(*texture, 0, 1), c.topLeft);
        EXPECT_EQ(PixelOf(*texture, 1, 0), c.bottomRight);
    }

    // The palette's second entry has alpha 128.
    const std::vector<uint8_t> file = WritePNGFixture(palette);
    Texture2D* texture = NewTexture();
    EXPECT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
    // (1, 1) is the top-right pixel, index 1, whose tRNS alpha of 128 lands in the first ARGB
    // byte. (0, 0) is the bottom-left pixel, index 2, which lies past the two tRNS entries.
    EXPECT_EQ(PixelOf(*texture, 1, 1), (std::vector<uint8_t>{128, 40, 50, 60}));
    EXPECT_EQ(PixelOf(*texture, 0, 0), (std::vector<uint8_t>{255, 70, 80, 90}));
}

TEST_F(ImageCodingTest, InterlacedAndGammaPNGsDecode)
{
    PNGFixture f;
    // Adam7 works in 8x8 tiles, so a side of 9 leaves partly filled tiles at the right and bottom
    // edges. Red encodes x and green y, up to 8 * 20 = 160, so a pixel put in the wrong place
    // shows up.
    f.width = 9;
    f.height = 9;
    f.colorType = 2;
    f.interlaced = true;
    for (int y = 0; y < 9; y++)
    {
        std::vector<uint8_t> row;
        for (int x = 0; x < 9; x++)
            row.insert(row.end(), {uint8_t(x * 20), uint8_t(y * 20), 7});
        f.rows.push_back(row);
    }
    std::vector<uint8_t> file = WritePNGFixture(f);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
    // File row y lands in texture row 8 - y, because textures are stored bottom row first.
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++)
            ASSERT_EQ(PixelOf(*texture, x, 8 - y), (std::vector<uint8_t>{255, uint8_t(x * 20), uint8_t(y * 20), 7}));

    // A gAMA of 1/2 against the screen gamma of 2: no correction; of 1/2.2 a small brightening.
    f.gamma = 0.5;
    file = WritePNGFixture(f);
    ASSERT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
    // The centre pixel stays in row 4 when the picture is flipped (8 - 4 = 4), and its red and
    // green are 4 * 20 = 80 when no correction is applied.
    EXPECT_EQ(PixelOf(*texture, 4, 4), (std::vector<uint8_t>{255, 80, 80, 7}));
}

TEST_F(ImageCodingTest, JPEGsDecodeToRGB24BottomUpAndGreyIsReplicated)
{
    for (bool progressive : {false, true})
    {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<uint8_t> file = WriteJPEGFixture(16, 16, 3, RedOverBlue(16, 16), progressive);
        Texture2D* texture = NewTextureOf(4, 4, kTexFormatARGB32);
        EXPECT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
        ASSERT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
        ASSERT_EQ(texture->GetDataWidth(), 16);
        ASSERT_EQ(texture->GetDataHeight(), 16);
        // Rows 15 and 0 are the furthest from the red and blue border in the middle, where JPEG's
        // block transform and reduced chroma resolution mix the colours, so a tolerance of 4 is
        // enough.
        ExpectNear(PixelOf(*texture, 3, 15), {255, 0, 0}, 4); // top row: red
        ExpectNear(PixelOf(*texture, 3, 0), {0, 0, 255}, 4);  // bottom row: blue
    }
    std::vector<uint8_t> grey(8 * 8, 90);
    const std::vector<uint8_t> file = WriteJPEGFixture(8, 8, 1, grey, false);
    Texture2D* texture = NewTexture();
    EXPECT_TRUE(texture->LoadImage(file.data(), file.size(), 0));
    ASSERT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
    ExpectNear(PixelOf(*texture, 2, 2), {90, 90, 90}, 1);
}

TEST_F(ImageCodingTest, CompressingLoadsTakeDXT1ForJPEGAndDXT5ForPNG)
{
    gGraphicsCaps.hasS3TCCompression = true;
    const std::vector<uint8_t> jpeg = WriteJPEGFixture(16, 16, 3, SolidRGB(16, 16, 0, 255, 0), false);
    // The texture begins as DXT5 with mipmaps: the JPEG load has to change the format to DXT1 and
    // yet keep the mip chain.
    Texture2D* texture = NewTextureOf(4, 4, kTexFormatDXT5, true);
    // A third argument of 2 here and of 1 below leads to block compression when the device has
    // S3TC; the other tests pass 0 and get plain pixels.
    EXPECT_TRUE(texture->LoadImage(jpeg.data(), jpeg.size(), 2));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatDXT1);
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_TRUE(texture->HasMipMap());
    // Every level is a green DXT1 block set; the device got the buffer without rebuilt mips.
    for (int level = 0; level < texture->CountDataMipmaps(); level++)
    {
        // A DXT1 block takes 8 bytes for 4x4 pixels, so level 0 is 16 blocks or 128 bytes. One
        // decoded block per level is enough to spot a level left unfilled, as the picture is a
        // single colour.
        const uint8_t* block = texture->GetRawImageData() + CalculateMipMapOffset(16, 16, kTexFormatDXT1, level);
        uint8_t rgba[64];
        ASSERT_TRUE(DecompressBlock(kTexFormatDXT1, block, rgba));
        ExpectNear({rgba[0], rgba[1], rgba[2], rgba[3]}, {0, 255, 0, 255}, 8);
    }
    EXPECT_EQ(m_Device.uploads.back().format, kTexFormatDXT1);

    // The 2x2 picture fits in one DXT5 block. Its alpha of 128 must survive, which checks that the
    // PNG's alpha reaches the block's alpha half.
    PNGFixture f = TwoByTwo(6, 8, {200, 0, 0, 128, 200, 0, 0, 128}, {200, 0, 0, 128, 200, 0, 0, 128});
    const std::vector<uint8_t> png = WritePNGFixture(f);
    EXPECT_TRUE(texture->LoadImage(png.data(), png.size(), 1));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatDXT5);
    uint8_t rgba[64];
    ASSERT_TRUE(DecompressBlock(kTexFormatDXT5, texture->GetRawImageData(), rgba));
    ExpectNear({rgba[0], rgba[1], rgba[2], rgba[3]}, {200, 0, 0, 128}, 8);

    // Without DXT on the device the same load does not compress.
    gGraphicsCaps.hasS3TCCompression = false;
    // The texture is DXT5 at this point, so RGB24 afterwards shows that the load picks the format
    // again from the file and the current capabilities.
    EXPECT_TRUE(texture->LoadImage(jpeg.data(), jpeg.size(), 2));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
}

TEST_F(ImageCodingTest, DataThatIsNeitherFormatGivesTheQuestionMarkAndFails)
{
    std::vector<uint8_t> noise(300);
    // The first bytes are 17 and 148, which match neither the PNG signature (0x89) nor the JPEG
    // start marker (0xFF, 0xD8).
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = uint8_t(i * 131 + 17);
    Texture2D* texture = NewTextureOf(32, 32, kTexFormatARGB32);
    SourcedLogCapture log;
    EXPECT_FALSE(texture->LoadImage(noise.data(), noise.size(), 0));
    ExpectQuestionMark(*texture);
    EXPECT_EQ(log.Count("Image data could not be decoded as PNG or JPEG"), 1);
    // No data at all takes the same failure path as noise: false, and the question mark.
    EXPECT_FALSE(texture->LoadImage(nullptr, 0, 0));
    ExpectQuestionMark(*texture);
}

TEST_F(ImageCodingTest, BadFilesAreRefusedWithAnErrorAndWriteNothingOutOfBounds)
{
    const std::vector<uint8_t> jpeg = WriteJPEGFixture(32, 32, 3, RedOverBlue(32, 32), false, 90);
    PNGFixture rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.colorType = 2;
    for (int y = 0; y < 16; y++)
        rgb.rows.push_back(std::vector<uint8_t>(48, uint8_t(y * 9)));
    const std::vector<uint8_t> png = WritePNGFixture(rgb);

    // A JPEG cut inside its scan data still loads (the rest padded by the decoder).
    {
        Texture2D* texture = NewTexture();
        SourcedLogCapture log;
        std::vector<uint8_t> noisy(64 * 64 * 3);
        // The busy pattern compresses badly, so most of the file is scan data and the cut at three
        // quarters falls inside it, not in the headers.
        for (size_t i = 0; i < noisy.size(); i++)
            noisy[i] = uint8_t((i * 7919) >> 3);
        const std::vector<uint8_t> large = WriteJPEGFixture(64, 64, 3, noisy, false, 95);
        EXPECT_TRUE(texture->LoadImage(large.data(), large.size() * 3 / 4, 0));
        EXPECT_EQ(texture->GetDataWidth(), 64);
        // A short JPEG is only a warning: the load succeeds at the full declared size, but the
        // decoder's message still has to reach the log.
        EXPECT_GE(log.Count("Premature end of JPEG file"), 1);
    }

    struct Case
    {
        const char* name;
        const char* decoderError; // the library's or the decoder's own message
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    // Twenty bytes are the 2-byte start marker and the 18-byte JFIF segment, so the stream ends
    // before any frame header.
    cases.push_back({"JPEG header only", "JPEG datastream contains no image", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)});
    cases.push_back({"PNG truncated", "PNG file is truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)});
    cases.push_back({"PNG signature only", "PNG file is truncated", std::vector<uint8_t>(png.begin(), png.begin() + 8)});
    std::vector<uint8_t> badCRC = png;
    // Byte 20 is the first byte of the height in IHDR. The CRC is deliberately left stale so that
    // the mismatch is what stops the decoder.
    badCRC[20] ^= 0x55;
    cases.push_back({"PNG header with a bad CRC", "IHDR: CRC error", badCRC});
    std::vector<uint8_t> badData = png;
    // The signature takes 8 bytes and IHDR 25, so the IDAT data starts at byte 41. Starting at 45
    // and stopping 20 bytes from the end keeps the chunk lengths and types, the IDAT CRC and the
    // IEND chunk intact, so the error arises within IDAT.
    for (size_t i = 45; i < badData.size() - 20; i++)
        badData[i] ^= 0xA5;
    cases.push_back({"PNG with corrupt image data", "IDAT: ", badData});
    std::vector<uint8_t> huge = png;
    // IHDR data starts at byte 16: width and height big-endian.
    const uint8_t side[4] = {0, 0, 0x4E, 0x20}; // 20000
    // 0x4E20 is 20000, written over the width at byte 16 and the height at byte 20.
    memcpy(&huge[16], side, 4);
    memcpy(&huge[20], side, 4);
    // IHDR holds 13 data bytes. Without a matching CRC the file would be refused for that, and the
    // size limit would not be tested.
    FixChunkCRC(huge, 16, 13);
    cases.push_back({"PNG declaring 20000 x 20000", "PNG image is larger than a texture can be", huge});
    std::vector<uint8_t> hugeJPEG = jpeg;
    // Looks for the baseline frame header, marker FF C0. After the marker come two length bytes
    // and one precision byte, so the height is at i + 5 and the width at i + 7, both big-endian;
    // 0xEA60 is 60000.
    for (size_t i = 2; i + 8 < hugeJPEG.size(); i++)
        if (hugeJPEG[i] == 0xFF && hugeJPEG[i + 1] == 0xC0)
        {
            hugeJPEG[i + 5] = 0xEA; // height 60000
            hugeJPEG[i + 6] = 0x60;
            hugeJPEG[i + 7] = 0xEA; // width 60000
            hugeJPEG[i + 8] = 0x60;
            break;
        }
    cases.push_back({"JPEG declaring 60000 x 60000", "JPEG image is larger than a texture can be", hugeJPEG});
    std::vector<uint8_t> badHuffman = jpeg;
    // In a Huffman table segment (FF C4), two length bytes and a table id precede the 16 code
    // counts, which therefore lie at i + 5 to i + 20. Setting all to 255 declares 16 * 255 = 4080
    // codes, far above the 256 that a table may hold.
    for (size_t i = 2; i + 30 < badHuffman.size(); i++)
        if (badHuffman[i] == 0xFF && badHuffman[i + 1] == 0xC4)
        {
            // Code counts that add up to more codes than the table's length allows.
            for (size_t k = i + 5; k < i + 21; k++)
                badHuffman[k] = 0xFF;
            break;
        }
    cases.push_back({"JPEG with a bad Huffman table", "Bogus Huffman table definition", badHuffman});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = NewTextureOf(4, 4, kTexFormatARGB32);
        SourcedLogCapture log;
        // Each refusal logs two messages, the decoder's own and then the general one, and leaves
        // the question mark in place of the 4x4 texture.
        EXPECT_FALSE(texture->LoadImage(c.data.data(), c.data.size(), 0));
        EXPECT_EQ(log.Count(c.decoderError), 1);
        EXPECT_EQ(log.Count("Image data could not be decoded as PNG or JPEG"), 1);
        ExpectQuestionMark(*texture);
    }
}

TEST_F(ImageCodingTest, AnImageWiderThanATextureCanBeLeavesTheOldBufferUntouched)
{
    // 10001 x 1 is a valid PNG but over the texture limit: the re-initialisation fails.
    PNGFixture wide;
    wide.width = 10001;
    wide.height = 1;
    wide.colorType = 0;
    wide.rows = {std::vector<uint8_t>(10001, 77)};
    const std::vector<uint8_t> png = WritePNGFixture(wide);
    Texture2D* texture = NewTextureOf(4, 4, kTexFormatARGB32);
    EXPECT_FALSE(texture->LoadImage(png.data(), png.size(), 0));
    ExpectQuestionMark(*texture);

    // The JPEG counterpart: 10008 is also over the limit, and it is a multiple of 8, so the
    // picture consists of whole JPEG blocks.
    std::vector<uint8_t> pixels = SolidRGB(10008, 8, 1, 2, 3);
    const std::vector<uint8_t> jpeg = WriteJPEGFixture(10008, 8, 3, pixels, false, 50);
    texture = NewTextureOf(4, 4, kTexFormatRGB24);
    EXPECT_FALSE(texture->LoadImage(jpeg.data(), jpeg.size(), 0));
    ExpectQuestionMark(*texture);
}

TEST_F(ImageCodingTest, EncodedPNGsDecodeBackToTheSamePixelsWithLibpng)
{
    struct Case
    {
        TextureFormat format;
        // Sources without alpha are expected as RGB and the rest as RGBA. This also fixes the
        // colour type byte, 2 or 6, at offset 25: 8 signature bytes, 8 of chunk header, 8 of width
        // and height, and 1 of bit depth come before it.
        png_uint_32 expectedPNGFormat;
    };
    const Case cases[] = {
        {kTexFormatARGB32, PNG_FORMAT_RGBA}, {kTexFormatRGBA32, PNG_FORMAT_RGBA}, {kTexFormatRGB24, PNG_FORMAT_RGB},
        {kTexFormatRGB565, PNG_FORMAT_RGB},  {kTexFormatAlpha8, PNG_FORMAT_RGBA}, {kTexFormatARGB4444, PNG_FORMAT_RGBA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Image image(5, 3, c.format);
        // Multiplying by 37 runs through all 256 byte values before repeating, so swapped channels
        // or rows do not compare equal by chance.
        for (int i = 0; i < image.GetRowBytes() * 3; i++)
            image.GetImageData()[i] = uint8_t(i * 37 + 11);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeImageToPNG(image, bytes));
        // The colour type in IHDR: RGB or RGBA.
        EXPECT_EQ(bytes[25], c.expectedPNGFormat == PNG_FORMAT_RGB ? 2 : 6);

        png_image png;
        // libpng's simplified reader requires the struct to be zeroed and its version set before
        // the first call.
        memset(&png, 0, sizeof(png));
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
        // begin_read fills `format` with the file's own layout; setting it before finish_read
        // makes libpng deliver the layout the comparison needs.
        png.format = c.expectedPNGFormat;
        std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(png));
        // A negative stride: the first row in memory is the picture's bottom row, as images keep it.
        const int channels = c.expectedPNGFormat == PNG_FORMAT_RGB ? 3 : 4;
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, decoded.data(), -5 * channels, nullptr));

        // The reference goes through BlitImage to the same RGB or RGBA layout, so the encoder's
        // result has to agree with the blitter's conversion of each source format, including the
        // rounding of the 16-bit ones.
        Image expected(5, 3, channels == 3 ? kTexFormatRGB24 : kTexFormatRGBA32);
        expected.BlitImage(image);
        EXPECT_EQ(decoded, std::vector<uint8_t>(expected.GetImageData(), expected.GetImageData() + 15 * channels));
    }
}

TEST_F(ImageCodingTest, EncodingWritesTheLastImageRowFirst)
{
    Image image(2, 2, kTexFormatARGB32);
    // The first eight bytes are the bottom row. Its alphas are 255, while the top row has 128 and
    // 64, so both a missed flip and a misplaced alpha would be caught.
    const uint8_t argb[16] = {255, 1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 64, 10, 11, 12};
    memcpy(image.GetImageData(), argb, 16);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeImageToPNG(image, bytes));
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
    png.format = PNG_FORMAT_RGBA;
    uint8_t decoded[16];
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, decoded, 8, nullptr)); // top row first
    // The second memory row comes first and alpha moves from the front to the end: 128, 7, 8, 9
    // becomes 7, 8, 9, 128.
    const uint8_t expected[16] = {7, 8, 9, 128, 10, 11, 12, 64, 1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(0, memcmp(decoded, expected, 16));

    // The round trip through LoadImage gives the ARGB pixels back.
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->LoadImage(bytes.data(), bytes.size(), 0));
    // Encoding flips the rows once and loading flips them back, so the texture's bytes equal the
    // original array without reordering.
    EXPECT_EQ(0, memcmp(texture->GetRawImageData(), argb, 16));
}
