// Texture2D pixel access: pixels, samples, blocks, 32-bit levels, ReadPixels, Compress, EncodeToPNG.

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Fills the rectangle it is asked to read with (left + i, bottom + j, 7) in the image's format, so
// that the test sees which target pixels landed where.
class ReadBackDevice : public CapturingGfxDevice
{
public:
    // Treats every format except RGB24 as four bytes a pixel with alpha first, the byte order of
    // ARGB32. The row is taken from destY + j, so the first target row lands in the lowest
    // destination row and a later flip by ReadPixels can be seen in the green byte.
    bool ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY) override
    {
        // The override itself records nothing, so this base call is what puts the text into the
        // call list that the tests read with LastCall. It has to see the arguments unchanged.
        CapturingGfxDevice::ReadTargetIntoImage(image, left, bottom, width, height, destX, destY);
        const int bpp = image.GetFormat() == kTexFormatRGB24 ? 3 : 4;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
            {
                uint8_t* p = image.GetRowPtr(destY + j) + (destX + i) * bpp;
                // The casts keep the low eight bits. Target coordinates below 256, as used here,
                // therefore come back as they are: target pixel (1, 12) reads as (1, 12, 7).
                const uint8_t rgb[3] = {uint8_t(left + i), uint8_t(bottom + j), 7};
                if (bpp == 3)
                    memcpy(p, rgb, 3);
                else
                {
                    p[0] = 255;
                    memcpy(p + 1, rgb, 3);
                }
            }
        return true;
    }
};

// Runs each test against a recording device and puts the process-wide state back afterwards. The
// device, the graphics capabilities and the window rectangle are globals, so a value left behind
// would leak into later tests.
class Texture2DPixelsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        SetGfxDevice(&m_Device);
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override
    {
        // The objects go before the device is unset, so device textures they still hold can be
        // released through m_Device and not through a null device.
        for (Object* object : m_Objects)
            Object::DeleteObject(object);
        SetGfxDevice(nullptr);
        gGraphicsCaps = m_SavedCaps;
        GetEngineServices().rendering->SetWindowRect(0, 0, 0, 0);
    }
    // A width of 0 skips InitTexture and gives a texture without pixels. The returned texture
    // belongs to m_Objects and is deleted in TearDown, so a test must not delete it itself.
    Texture2D* New(int width, int height, TextureFormat format, bool mipMap = false)
    {
        Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
        m_Objects.push_back(texture);
        texture->SetName("pixels");
        if (width > 0)
        {
            // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so only
            // compiles in functions returning void.
            EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? Texture2D::kMipmapMask : 0, 1));
        }
        return texture;
    }

    ReadBackDevice m_Device;
    GraphicsCapabilities m_SavedCaps;
    std::vector<Object*> m_Objects;
};

// The tolerance of 0.003 is just below one step of an 8-bit channel, 1 / 255 = 0.0039. Rounding in
// the float conversion passes, while channels one byte value apart are told apart.
bool SameColor(const ColorRGBA& a, const ColorRGBA& b)
{
    return std::abs(a.r - b.r) < 0.003f && std::abs(a.g - b.g) < 0.003f && std::abs(a.b - b.b) < 0.003f && std::abs(a.a - b.a) < 0.003f;
}

const ColorRGBA kRed(1, 0, 0, 1);
const ColorRGBA kWhite(1, 1, 1, 1);
}

TEST_F(Texture2DPixelsTest, SinglePixelsFollowTheWrapModeAndRefuseUndefinedFrames)
{
    Texture2D* texture = New(4, 4, kTexFormatARGB32);
    // 4 x 4 pixels of 4 bytes are 64 bytes. Clearing them first means that a red pixel found later
    // can only come from SetPixel.
    memset(texture->GetRawImageData(), 0, 64);
    texture->SetWrapMode(0);
    texture->SetPixel(0, 5, 1, kRed); // repeats to (1, 1)
    EXPECT_TRUE(SameColor(texture->GetPixel(0, 1, 1), kRed));
    // Negative coordinates wrap as well: -3 + 4 = 1, the same pixel that x = 5 reached.
    EXPECT_TRUE(SameColor(texture->GetPixel(0, -3, 1), kRed));
    texture->SetWrapMode(1);
    texture->SetPixel(0, 9, -2, kRed); // clamps to (3, 0)
    EXPECT_TRUE(SameColor(texture->GetPixel(0, 3, 0), kRed));
    // Reads clamp like writes: x = 100 becomes 3 and y = -100 becomes 0, the pixel just written.
    EXPECT_TRUE(SameColor(texture->GetPixel(0, 100, -100), kRed));

    SourcedLogCapture log;
    // The texture has one image, so frame 0 is the only valid one. A refused write changes nothing
    // and a refused read answers opaque white, each with one log entry, which is why the entries
    // below can be checked by index.
    texture->SetPixel(1, 0, 0, kRed);
    EXPECT_TRUE(SameColor(texture->GetPixel(1, 0, 0), kWhite));
    EXPECT_TRUE(SameColor(texture->GetPixelBilinear(-1, 0, 0), kWhite));
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[0].message, "SetPixel called on an undefined image (valid values are 0 - 0");
    EXPECT_EQ(log.entries()[1].message, "GetPixel called on an undefined image (valid values are 0 - 0");
    EXPECT_EQ(log.entries()[2].message, "GetPixelBilinear called on an undefined image (valid values are 0 - 0");
    EXPECT_EQ(log.entries()[0].file, "Runtime/Graphics/Texture2D");
}

TEST_F(Texture2DPixelsTest, CubeMapsTakeTheFaceAsTheFrame)
{
    gGraphicsCaps.hasCubeMaps = true;
    Cubemap* cube = static_cast<Cubemap*>(Object::CreateByClassID(ClassID::Cubemap));
    m_Objects.push_back(cube);
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatARGB32, 0));
    memset(cube->GetRawImageData(), 0, size_t(cube->GetRawImageDataSize()));
    cube->SetPixel(3, 2, 2, kRed);
    EXPECT_TRUE(SameColor(cube->GetPixel(3, 2, 2), kRed));
    // Face 2 was cleared and not written, so red here would mean that the frame was ignored or the
    // face offset was one image short.
    EXPECT_FALSE(SameColor(cube->GetPixel(2, 2, 2), kRed));
    // Face 3 starts three images into the buffer.
    EXPECT_EQ(cube->GetRawImageData()[3 * cube->GetCompleteImageSize() + (2 * 4 + 2) * 4 + 1], 255);
}

TEST_F(Texture2DPixelsTest, TexturesWithoutPixelsSayWhyAndAnswerWhite)
{
    Texture2D* empty = New(0, 0, 0);
    {
        SourcedLogCapture log;
        EXPECT_TRUE(SameColor(empty->GetPixel(0, 0, 0), kWhite));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "Texture 'pixels' has no data");
    }
    Texture2D* hidden = New(4, 4, kTexFormatARGB32);
    // The flag must be cleared before the upload, since the upload is the step that drops the
    // pixels of a texture that is not readable.
    hidden->SetIsReadable(false);
    hidden->ApplyWithoutMipmaps(); // gives up the pixels
    SourcedLogCapture log;
    std::vector<uint8_t> png;
    // EncodeToPNG and SetPixel each log one entry, so entry 0 below is the one from EncodeToPNG.
    EXPECT_FALSE(hidden->EncodeToPNG(png));
    hidden->SetPixel(0, 0, 0, kRed);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].message,
              "Texture 'pixels' is not readable, the texture memory can not be accessed from scripts. You can make the texture readable in "
              "the Texture Import Settings.");

    // This texture is readable and has its pixels. Only the block format stands in the way, so the
    // message differs from the two above.
    Texture2D* compressed = New(4, 4, kTexFormatDXT1);
    SourcedLogCapture formatLog;
    compressed->SetPixel(0, 0, 0, kRed);
    EXPECT_EQ(formatLog.Count("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8"), 1);
}

TEST_F(Texture2DPixelsTest, BilinearSamplesBlendTheFourNearestTexels)
{
    Texture2D* texture = New(2, 2, kTexFormatRGBA32);
    // Two rows of two RGBA texels: black and red in row 0, green and blue in row 1. Each colour
    // channel is set in exactly one texel, so a sample shows the weight of that texel directly.
    const uint8_t pixels[16] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
    memcpy(texture->GetRawImageData(), pixels, 16);
    texture->SetWrapMode(1);
    // Texel i covers [i, i + 1) of u x width: u = 0.25 lies halfway between texels 0 and 1.
    const ColorRGBA centre = texture->GetPixelBilinear(0, 0.25f, 0.25f);
    // At (0.25, 0.25) all four texels weigh a quarter, so each channel is 255 / 4 of 255, or 0.25.
    EXPECT_NEAR(centre.r, 0.25f, 0.01f);
    EXPECT_NEAR(centre.g, 0.25f, 0.01f);
    EXPECT_NEAR(centre.b, 0.25f, 0.01f);
    // 0.5 x 2 = 1 falls exactly on texel 1 in both directions, so nothing is blended and the blue
    // texel comes back whole.
    EXPECT_TRUE(SameColor(texture->GetPixelBilinear(0, 0.5f, 0.5f), ColorRGBA(0, 0, 1, 1)));
}

TEST_F(Texture2DPixelsTest, BlocksOfColoursRoundTripAndBadBlocksAreRefused)
{
    Texture2D* texture = New(8, 8, kTexFormatARGB32, true);
    memset(texture->GetRawImageData(), 0, size_t(texture->GetRawImageDataSize()));
    // The block is 3 wide and 2 high, stored row by row. Its last entry is red and belongs to
    // pixel (3, 2) of the level, so swapped rows or columns show up in the comparison below.
    std::vector<ColorRGBA> block(6, ColorRGBA(0, 1, 0, 1));
    block[5] = kRed;
    texture->SetPixels(1, 1, 3, 2, 6, block.data(), 1, 0); // level 1 is 4 x 4
    std::vector<ColorRGBA> read(6);
    EXPECT_TRUE(texture->GetPixels(1, 1, 3, 2, 1, 0, read.data()));
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(SameColor(read[i], block[i])) << i;
    // A block of zero width holds no pixels, so it succeeds even with a null destination.
    EXPECT_TRUE(texture->GetPixels(0, 0, 0, 5, 0, 0, nullptr));

    struct Case
    {
        int x, y, w, h, mip, frame;
        const char* message;
    };
    const Case cases[] = {
        {3, 3, 2, 1, 1, 0, "out of bounds"},      // past the right edge of 4 x 4
        {-1, 0, 1, 1, 0, 0, "out of bounds"},
        {0, 0, 1, 1, 4, 0, "Invalid mip level"},  // levels 0 to 3
        {0, 0, 1, 1, -1, 0, "Invalid mip level"},
        {0, 0, 1, 1, 0, 1, "called on an undefined image"},
    };
    // 64 colours are more than each case asks for, so the refusals come from the rectangle, level
    // or frame and not from a short array.
    std::vector<ColorRGBA> many(64, kRed);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        SourcedLogCapture log;
        texture->SetPixels(c.x, c.y, c.w, c.h, 64, many.data(), c.mip, c.frame);
        EXPECT_FALSE(texture->GetPixels(c.x, c.y, c.w, c.h, c.mip, c.frame, many.data()));
        // SetPixels and GetPixels apply the same checks and log once each, hence two.
        EXPECT_EQ(log.Count(c.message), 2);
    }
    // Nothing outside the written block changed.
    EXPECT_TRUE(SameColor(texture->GetPixel(0, 0, 0), ColorRGBA(0, 0, 0, 0)));
}

TEST_F(Texture2DPixelsTest, ThirtyTwoBitLevelsOfPlainAndCompressedTextures)
{
    Texture2D* texture = New(4, 4, kTexFormatARGB32, true);
    // Level 1 of a 4 x 4 texture is 2 x 2, so four colours fill it exactly.
    std::vector<Color32> level1(4, Color32(10, 20, 30, 40));
    texture->SetPixels32(1, level1.data());
    std::vector<Color32> back(4);
    texture->GetPixels32(1, back.data());
    for (const Color32& c : back)
        EXPECT_EQ(c, Color32(10, 20, 30, 40));

    // An 8 x 8 DXT1 texture: level 1 is whole blocks, level 2 (2 x 2) goes through a padded image
    // and only its four pixels are written.
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    // Sets red and alpha in each pixel. As the image is one flat colour, the same buffer can serve
    // as the source for every level whatever its width.
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = 255, rgba[i + 3] = 255;
    Texture2D* dxt = New(8, 8, kTexFormatDXT1, true);
    for (int level = 0; level < dxt->CountDataMipmaps(); level++)
        CompressImageDXT(std::max(1, 8 >> level), std::max(1, 8 >> level), rgba.data(),
                         dxt->GetRawImageData() + CalculateMipMapOffset(8, 8, kTexFormatDXT1, level), false, false);
    // Level 1 holds 4 x 4 = 16 pixels. The four entries after them are sentinels that show a write
    // past the end.
    std::vector<Color32> out(16 + 4, Color32(1, 2, 3, 4));
    dxt->GetPixels32(1, out.data());
    EXPECT_EQ(out[15], Color32(255, 0, 0, 255));
    EXPECT_EQ(out[16], Color32(1, 2, 3, 4));
    // Refilled so that the red left by level 1 can't pass for the result of level 2, which writes
    // 2 x 2 = 4 pixels. Entry 4 is then the first sentinel.
    std::fill(out.begin(), out.end(), Color32(1, 2, 3, 4));
    dxt->GetPixels32(2, out.data());
    EXPECT_EQ(out[3], Color32(255, 0, 0, 255));
    EXPECT_EQ(out[4], Color32(1, 2, 3, 4));
}

TEST_F(Texture2DPixelsTest, ReadPixelsMovesByTheWindowOriginClipsAndFlips)
{
    Texture2D* texture = New(64, 8, kTexFormatRGB24);
    memset(texture->GetRawImageData(), 0, size_t(texture->GetRawImageDataSize()));
    GetEngineServices().rendering->SetWindowRect(5, 3, 100, 100);
    m_Device.ClearCalls();
    // x = -15 moved by the window's origin of 5 is -10: 40 pixels starting at 0.
    texture->ReadPixels(0, -15, 0, 50, 2, 1, 2, false, false);
    // Only the source is cut at the left edge: 50 - 10 = 40 columns remain and the destination
    // stays at x = 1. The bottom of 0 moves by the window's 3.
    EXPECT_EQ(m_Device.LastCall(), "ReadTargetIntoImage 0 3 40 2 1 2");
    // Cut at the texture's right edge.
    texture->ReadPixels(0, 0, 0, 50, 2, 30, 0, false, false);
    // From column 30 the 64 pixel wide texture has room for 64 - 30 = 34 columns.
    EXPECT_EQ(m_Device.LastCall(), "ReadTargetIntoImage 5 3 34 2 30 0");

    // With the origin at 0 the call's coordinates are target coordinates, so the bytes checked
    // below can be read off directly.
    GetEngineServices().rendering->SetWindowRect(0, 0, 100, 100);
    texture->ReadPixels(0, 0, 10, 2, 3, 0, 4, true, false);
    // Rows 4 to 6 got target rows 10 to 12, turned upside down.
    const uint8_t* data = texture->GetRawImageData();
    // Row 4, column 1, green byte, which ReadBackDevice sets to the target row. Unflipped it would
    // be 10.
    EXPECT_EQ(data[(4 * 64 + 1) * 3 + 1], 12);
    EXPECT_EQ(data[(6 * 64 + 1) * 3 + 1], 10);
    EXPECT_EQ(data[(6 * 64 + 1) * 3 + 0], 1);

    // Refusals in their order: frame, then format.
    SourcedLogCapture log;
    texture->ReadPixels(2, 0, 0, 1, 1, 0, 0, false, false);
    Texture2D* alpha = New(4, 4, kTexFormatAlpha8);
    alpha->ReadPixels(0, 0, 0, 1, 1, 0, 0, false, false);
    // Frame and format are fine here, so the destination check is reached and refuses x = -1.
    texture->ReadPixels(0, 0, 0, 1, 1, -1, 0, false, false);
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[0].message, "ReadPixels called on undefined image 2 (valid values are 0 - 0");
    EXPECT_EQ(log.entries()[1].message, "Unsupported image format - the texture needs to be ARGB32 or RGB24");
    EXPECT_EQ(log.entries()[2].message, "ReadPixels destination is outside the texture");
}

TEST_F(Texture2DPixelsTest, CompressTakesDXT5ForAlphaFormatsAndDXT1OtherwiseOnDevicesWithDXT)
{
    gGraphicsCaps.hasS3TCCompression = false;
    Texture2D* texture = New(8, 8, kTexFormatARGB32, true);
    // Without DXT support Compress leaves the texture in its format.
    texture->Compress(false);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);

    gGraphicsCaps.hasS3TCCompression = true;
    ImageView level;
    // Every level gets its own fill, so the check after compression doesn't depend on how a mip
    // chain is built.
    for (int l = 0; l < texture->CountDataMipmaps(); l++)
    {
        ASSERT_TRUE(texture->GetWritableImage(level, 0, l));
        level.ClearImage(Color32(0, 0, 255, 128));
    }
    texture->Compress(true);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatDXT5);
    EXPECT_TRUE(texture->HasMipMap());
    for (int l = 0; l < texture->CountDataMipmaps(); l++)
    {
        // One DXT5 block decodes to 4 x 4 pixels of 4 bytes. The 2 x 2 and 1 x 1 levels still
        // occupy a whole block, so decoding the first block works for each level.
        uint8_t rgba[64];
        ASSERT_TRUE(DecompressBlock(kTexFormatDXT5, texture->GetRawImageData() + CalculateMipMapOffset(8, 8, kTexFormatDXT5, l), rgba));
        EXPECT_NEAR(rgba[2], 255, 4);
        EXPECT_NEAR(rgba[3], 128, 4);
    }
    // Compress also uploads its result, so the device holds the new format without a separate
    // apply.
    EXPECT_EQ(m_Device.uploads.back().format, kTexFormatDXT5);

    Texture2D* rgb = New(4, 4, kTexFormatRGB24);
    rgb->Compress(false);
    EXPECT_EQ(rgb->GetTextureFormat(), kTexFormatDXT1);
}

TEST_F(Texture2DPixelsTest, EncodeToPNGTakesARGB32AndRGB24Only)
{
    Texture2D* texture = New(3, 2, kTexFormatARGB32);
    // The largest value is 23 x 10 = 230, so no byte wraps and all 24 differ, which exposes any
    // swapped channel, pixel or row.
    for (int i = 0; i < 24; i++)
        texture->GetRawImageData()[i] = uint8_t(i * 10);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(texture->EncodeToPNG(bytes));
    png_image png;
    // libpng expects the structure cleared and its version set before reading begins.
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
    png.format = PNG_FORMAT_ARGB;
    uint8_t decoded[24];
    // The negative stride of 3 x 4 = 12 bytes makes libpng write the rows bottom-up. PNG stores
    // the top row first while the texture's first row is the bottom one, so the bytes can then be
    // compared directly.
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, decoded, -12, nullptr));
    EXPECT_EQ(0, memcmp(decoded, texture->GetRawImageData(), 24));

    Texture2D* alpha = New(4, 4, kTexFormatAlpha8);
    SourcedLogCapture log;
    EXPECT_FALSE(alpha->EncodeToPNG(bytes));
    EXPECT_EQ(log.Count("Unsupported image format - the texture needs to be ARGB32 or RGB24"), 1);
}
