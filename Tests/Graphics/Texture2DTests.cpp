/*
 * Tests a 2D texture from its memory layout to the device and to its stored form. Most tests set
 * up pixels with InitTexture, fill them with a known pattern, call ApplyWithoutMipmaps and compare
 * the recorded device calls and uploaded bytes with what the sizes demand. A texture whose sides
 * are not powers of two is sent twice, scaled and padded, and much of the expected text follows
 * from that. The later tests write a texture to bytes, read it back with streamed and checked
 * readers, also byte-swapped or damaged, and finally reload one from a file. Device calls and
 * uploads pile up in the fixture's device, so tests clear them before the step they measure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
const char kSource[] = "Runtime/Graphics/Texture2D";

class Texture2DTest : public TextureTest
{
};

// Byte i of the buffer holds a value that differs from its neighbours.
void FillPattern(Texture2D& texture)
{
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a shifted
    // copy doesn't go unnoticed. The cast wraps: byte 36 is 255 and byte 37 is 262 - 256 = 6.
    uint8_t* data = texture.GetRawImageData();
    for (int i = 0; i < texture.GetRawImageDataSize(); i++)
        data[i] = uint8_t(i * 7 + 3);
}

// Works only for levels that GetWritableImage can view, so not for compressed formats. A failed
// ASSERT leaves just this helper; the calling test records the failure and runs on.
void FillLevel(Texture2D& texture, int level, Color32 color, int frame = 0)
{
    ImageView image;
    ASSERT_TRUE(texture.GetWritableImage(image, frame, level));
    image.ClearImage(color);
}

// Reads a four-byte pixel as one word for comparing. The copy avoids an unaligned access, and as
// both sides are read in the same way the machine's byte order doesn't matter.
uint32_t PixelWordAt(const std::vector<uint8_t>& data, int width, int x, int y)
{
    uint32_t value;
    memcpy(&value, &data[(size_t(y) * width + x) * 4], 4);
    return value;
}

// Builds the text that the device records for one upload. fresh is true when the device texture is
// created and false when an existing one is updated in place, skip is the number of top levels the
// device leaves out, and usage is the lightmap format.
std::string Upload2D(int id, int width, int height, int format, int mips, bool fresh, int skip, int usage)
{
    return Format("UploadTexture2D %d 2 %d %d %d %d %d %d %d", id, width, height, format, mips, int(fresh), skip, usage);
}
}

TEST_F(Texture2DTest, InitTextureRefusesBadSizesAndFormatsWithANamedError)
{
    struct Case
    {
        int width, height, format, flags, images;
        bool ok;
        const char* message; // null: no message
    };
    // The side limit is tested on both sides of the boundary: 10000 passes and 10001 fails. The
    // size limit applies to all images together: one 4096 x 4096 image of 16-byte pixels is
    // 268435456 bytes, and nine of them are 2415919104, more than the 2147483647 of a signed
    // 32-bit count.
    const Case cases[] = {
        {10000, 1, kTexFormatAlpha8, 0, 1, true, nullptr},
        {10001, 1, kTexFormatAlpha8, 0, 1, false, "Texture has out of range widht / height"},
        {1, 10001, kTexFormatAlpha8, 0, 1, false, "Texture has out of range widht / height"},
        {0, 4, kTexFormatRGBA32, 0, 1, false, "Texture has out of range widht / height"},
        {4, -4, kTexFormatRGBA32, 0, 1, false, "Texture has out of range widht / height"},
        {4, 4, 0, 0, 1, false, "TextureFormat is invalid!"},
        {4, 4, 21, 0, 1, false, "TextureFormat is invalid!"},
        {4, 4, kTexFormatRGBA32, 0, 0, false, "Texture image count must be at least 1"},
        // More than 32 bits of pixels: refused without a message.
        {10000, 10000, kTexFormatARGBFloat, Texture2D::kMipmapMask, 2, false, nullptr},
        {4096, 4096, kTexFormatARGBFloat, 0, 9, false, nullptr},
    };
    for (const Case& c : cases)
    {
        // A new texture for each case, so a buffer found after a refused call can't be left over
        // from an earlier success.
        Texture2D* texture = NewTexture();
        SourcedLogCapture log;
        EXPECT_EQ(texture->InitTexture(c.width, c.height, c.format, c.flags, c.images), c.ok) << c.width << "x" << c.height;
        // Pixels exist exactly when the call succeeded; a refused texture has none.
        EXPECT_EQ(texture->GetRawImageData() != nullptr, c.ok);
        if (c.message == nullptr)
            EXPECT_TRUE(log.entries().empty());
        else
        {
            ASSERT_EQ(log.entries().size(), 1u);
            EXPECT_EQ(log.entries()[0].message, c.message);
            EXPECT_EQ(log.entries()[0].file, kSource);
            EXPECT_EQ(log.entries()[0].instanceID, texture->GetInstanceID());
        }
    }
}

TEST_F(Texture2DTest, InitTextureLaysOutImagesAndDerivesTheDeviceSizes)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatARGB32, Texture2D::kMipmapMask, 3));
    EXPECT_EQ(texture->GetCompleteImageSize(), CalculateImageMipMapSize(100, 60, kTexFormatARGB32));
    EXPECT_EQ(texture->GetRawImageDataSize(), 3 * texture->GetCompleteImageSize());
    // The images lie back to back, each with its full mip chain, so image 2 starts two complete
    // image sizes in. Indices outside 0 to 2 give null.
    EXPECT_EQ(texture->GetRawImageData(2), texture->GetRawImageData(0) + 2 * texture->GetCompleteImageSize());
    EXPECT_EQ(texture->GetRawImageData(3), nullptr);
    EXPECT_EQ(texture->GetRawImageData(-1), nullptr);
    // The stored pixels halve from 100 x 60 down to 1 x 1 in seven levels (100, 50, 25, 12, 6, 3,
    // 1). The device copy starts at 128 and so has one level more.
    EXPECT_EQ(texture->CountDataMipmaps(), 7);
    EXPECT_EQ(texture->CountMipmaps(), 8);
    EXPECT_EQ(texture->GetGLWidth(), 128);
    EXPECT_EQ(texture->GetGLHeight(), 64);
    // Texel sizes follow the power-of-two device size and not the 100 x 60 of the data.
    EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / 128);
    EXPECT_EQ(texture->GetTexelSizeY(), 1.0f / 64);
    EXPECT_FALSE(texture->IsPowerOfTwoTexture());
    EXPECT_EQ(texture->GetDimension(), kTexDim2D);
    EXPECT_TRUE(texture->HasMipMap());

    // InitTexture on a texture that already has pixels replaces the whole layout, including the
    // level count and the power-of-two state.
    ASSERT_TRUE(texture->InitTexture(32, 8, kTexFormatRGB565, 0));
    EXPECT_EQ(texture->GetCompleteImageSize(), ImageByteSize(32, 8, kTexFormatRGB565, 1));
    EXPECT_EQ(texture->CountDataMipmaps(), 1);
    EXPECT_TRUE(texture->IsPowerOfTwoTexture());
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB565);
}

TEST_F(Texture2DTest, InitTextureReleasesTheDeviceTexturesUnlessAskedNotTo)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32, 0));
    texture->ApplyWithoutMipmaps();
    // 100 x 60 is not a power of two, so there are two device textures. The ID returned while both
    // are uploaded is that of the padded copy.
    const int id = texture->GetTextureID().m_ID;
    m_Device.ClearCalls();

    // 50 x 60 rounds up to 64 x 64. With the flag set the device isn't touched and the texture
    // still counts as uploaded, so the next upload reuses the ID with fresh false.
    ASSERT_TRUE(texture->InitTexture(50, 60, kTexFormatRGBA32, Texture2D::kNoReleaseDataMask));
    EXPECT_TRUE(m_Device.GetCalls().empty());
    EXPECT_TRUE(texture->IsUploaded());
    texture->ApplyWithoutMipmaps(); // the kept device textures are updated in place
    EXPECT_EQ(m_Device.CountCalls(Upload2D(id, 64, 64, kTexFormatRGBA32, 1, false, 0, 0)), 1);

    m_Device.ClearCalls();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32, 0));
    // Without the flag both device textures are deleted, the scaled one first. The texture then
    // falls back to the ID of its first device texture.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"DeleteTexture 1", "DeleteTexture 2"}));
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(texture->GetTextureID(), TextureID(1));
}

TEST_F(Texture2DTest, APowerOfTwoTextureUploadsItsBufferOnceWithTheLimitAndLightmapFormat)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(64, 32, kTexFormatRGBA32));
    FillPattern(*texture);
    texture->SetLightmapFormat(3);
    // Set before the calls are cleared, so only the upload itself is compared. The limit appears
    // in the upload as two skipped levels, while the uploaded size stays at 64 x 32.
    Texture::SetMasterTextureLimit(2, false);
    m_Device.ClearCalls();

    texture->ApplyWithoutMipmaps();
    // The default flags include mip maps: 64 x 32 has seven levels down to 1 x 1. One upload is
    // enough because the sides are already powers of two.
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{Upload2D(1, 64, 32, kTexFormatRGBA32, 7, true, 2, 3), "SetTextureParams 1 2 1 0 1 1"}));
    ASSERT_EQ(m_Device.uploads.size(), 1u);
    EXPECT_EQ(0, memcmp(m_Device.uploads[0].level0.data(), texture->GetRawImageData(), m_Device.uploads[0].level0.size()));
    EXPECT_EQ(texture->GetTextureID(), TextureID(1));
    EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / 64);
    EXPECT_EQ(texture->GetTexelSizeY(), 1.0f / 32);

    m_Device.ClearCalls();
    texture->ApplyWithoutMipmaps();
    // A second upload of an unchanged layout updates the device texture in place.
    EXPECT_EQ(m_Device.CountCalls(Upload2D(1, 64, 32, kTexFormatRGBA32, 7, false, 2, 3)), 1);

    m_Device.ClearCalls();
    // Reloading deletes the device texture and creates it again under the same ID, which is why
    // fresh is true once more and the parameters are sent again.
    texture->ReloadToGfxDevice();
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"DeleteTexture 1", Upload2D(1, 64, 32, kTexFormatRGBA32, 7, true, 2, 3),
                                                             "SetTextureParams 1 2 1 0 1 1"}));

    // A texture that may not be reloaded is left alone.
    texture->SetIsUnreloadable(true);
    m_Device.ClearCalls();
    texture->ReloadToGfxDevice();
    EXPECT_TRUE(m_Device.GetCalls().empty());
}

TEST_F(Texture2DTest, ANonPowerOfTwoTextureUploadsAScaledAndAPaddedCopy)
{
    // 100 x 60 rounds up to 128 x 64, which has eight levels. Texture 1 holds the picture
    // stretched to that size and texture 2 the unstretched pixels with a border.
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatARGB32, Texture2D::kMipmapMask));
    FillPattern(*texture);
    texture->GetSettings().m_FilterMode = 2;
    m_Device.ClearCalls();

    texture->ApplyWithoutMipmaps();
    EXPECT_EQ(m_Device.GetCalls(),
              (std::vector<std::string>{Upload2D(1, 128, 64, kTexFormatARGB32, 8, true, 0, 0), "SetTextureParams 1 2 2 0 1 1",
                                        Upload2D(2, 128, 64, kTexFormatARGB32, 8, true, 0, 0), "SetTextureParams 2 2 2 0 1 1"}));
    EXPECT_TRUE(texture->IsUnscaledUploaded());
    EXPECT_EQ(texture->GetTextureID(), TextureID(2));
    EXPECT_EQ(texture->GetTexelSizeX(), 1.0f / 128);

    // The padded copy: the pixels at the origin, each row continued with its last pixel, the rows
    // above repeating the last row.
    ASSERT_EQ(m_Device.uploads.size(), 2u);
    // Copied so that both sides of the comparison can go through PixelWordAt, which takes a
    // vector.
    std::vector<uint8_t> source(texture->GetRawImageData(), texture->GetRawImageData() + 100 * 60 * 4);
    const std::vector<uint8_t>& padded = m_Device.uploads[1].level0;
    const int points[][2] = {{0, 0}, {99, 0}, {37, 41}, {99, 59}, {100, 3}, {127, 59}, {20, 60}, {127, 63}};
    // A point in the border is compared with the nearest source pixel: (127, 59) with (99, 59),
    // (20, 60) with (20, 59) and the corner (127, 63) with (99, 59).
    for (const auto& p : points)
        EXPECT_EQ(PixelWordAt(padded, 128, p[0], p[1]), PixelWordAt(source, 100, std::min(p[0], 99), std::min(p[1], 59)))
            << p[0] << "," << p[1];

    // Both device textures get the settings; a later upload updates both in place.
    m_Device.ClearCalls();
    texture->SetFilterMode(0);
    EXPECT_EQ(m_Device.GetCalls(), (std::vector<std::string>{"SetTextureParams 1 2 0 0 1 1", "SetTextureParams 2 2 0 0 1 1"}));
    m_Device.ClearCalls();
    texture->ApplyWithoutMipmaps();
    EXPECT_EQ(m_Device.CountCalls(Upload2D(1, 128, 64, kTexFormatARGB32, 8, false, 0, 0)), 1);
    EXPECT_EQ(m_Device.CountCalls(Upload2D(2, 128, 64, kTexFormatARGB32, 8, false, 0, 0)), 1);
}

TEST_F(Texture2DTest, ANonPowerOfTwoTextureAboveTheDeviceMaximumUploadsFromTheFirstLevelThatFits)
{
    // 100 x 60 uploads at 128 x 64, which a device of at most 64 would halve once. Level 0 is red,
    // level 1 (50 x 30) green.
    const GraphicsCapabilities savedCaps = gGraphicsCaps;
    gGraphicsCaps.maxTextureSize = 64;
    // The limit asks for two skipped levels. Each upload that already leaves out one level because
    // of the device maximum passes on only the remaining one.
    Texture::SetMasterTextureLimit(2, false);
    for (bool mipMap : {true, false})
    {
        SCOPED_TRACE(mipMap ? "mip-mapped" : "without mip maps");
        Texture2D* texture = NewTexture();
        ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatARGB32, mipMap ? Texture2D::kMipmapMask : 0));
        // Each level has a flat colour of its own, so a single pixel tells which level an upload
        // was made from, whatever scaling or padding did to it.
        FillLevel(*texture, 0, Color32(255, 0, 0, 255));
        if (mipMap)
            FillLevel(*texture, 1, Color32(0, 255, 0, 255));
        m_Device.ClearCalls();
        // ClearCalls empties only the list of call texts; the captured uploads have to be cleared
        // separately.
        m_Device.uploads.clear();
        texture->ApplyWithoutMipmaps();

        // Scaled, then padded: sizes, level counts and the levels the device is told to skip (the
        // levels left out count as skipped). Without mip maps the padded copy keeps its full size:
        // the device shrinks the picture and its border together.
        struct Expected
        {
            int width, height, mipCount, skip;
        };
        // With mip maps both copies start at 64 x 32, which has seven levels, and one of the two
        // skips is used up. Without them the scaled copy can be made smaller directly, while the
        // padded one goes out at 128 x 64 with both skips left.
        const Expected expected[2] = {{64, 32, mipMap ? 7 : 1, 1}, mipMap ? Expected{64, 32, 7, 1} : Expected{128, 64, 1, 2}};
        ASSERT_EQ(m_Device.uploads.size(), 2u);
        for (int i = 0; i < 2; i++)
        {
            const CapturingGfxDevice::Upload& upload = m_Device.uploads[size_t(i)];
            const Expected& e = expected[i];
            EXPECT_EQ(m_Device.CountCalls(Upload2D(upload.texture, e.width, e.height, kTexFormatARGB32, e.mipCount, true, e.skip, 0)), 1)
                << i;
        }

        // Every upload is made from the level that fits: green with mip maps, else red.
        ImageView source;
        ASSERT_TRUE(texture->GetWritableImage(source, 0, mipMap ? 1 : 0));
        // Four bytes of the flat source level are enough, as they stand for every pixel of it.
        // They are read below as an image one pixel wide.
        const std::vector<uint8_t> wanted(source.GetImageData(), source.GetImageData() + 4);
        for (const CapturingGfxDevice::Upload& upload : m_Device.uploads)
        {
            // All three points lie inside 64 x 32 and so also inside the larger padded upload.
            for (const auto& p : {std::pair<int, int>{0, 0}, {63, 31}, {20, 17}})
                EXPECT_EQ(PixelWordAt(upload.level0, upload.width, p.first, p.second), PixelWordAt(wanted, 1, 0, 0));
        }
    }
    gGraphicsCaps = savedCaps;
}

TEST_F(Texture2DTest, ACompressedNonPowerOfTwoTextureIsScaledAsRGBA32AndPaddedBlockByBlock)
{
    // DXT1 stores 4 x 4 pixels in 8 bytes, so 12 x 8 pixels are 3 x 2 blocks or 48 bytes. The
    // padded size of 16 x 8 needs 4 x 2 blocks, 64 bytes.
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(12, 8, kTexFormatDXT1, 0));
    // Six 8-byte blocks, two rows of three; block b is filled with b + 1.
    ASSERT_EQ(texture->GetRawImageDataSize(), 48);
    for (int b = 0; b < 6; b++)
        memset(texture->GetRawImageData() + b * 8, b + 1, 8);
    Texture::SetMasterTextureLimit(1, false);
    m_Device.ClearCalls();

    texture->ApplyWithoutMipmaps();
    // Stretching needs single pixels, so the scaled copy is uploaded as RGBA32. The padded copy
    // only moves whole blocks and can keep DXT1.
    EXPECT_EQ(m_Device.CountCalls(Upload2D(1, 16, 8, kTexFormatRGBA32, 1, true, 1, 0)), 1);
    EXPECT_EQ(m_Device.CountCalls(Upload2D(2, 16, 8, kTexFormatDXT1, 1, true, 1, 0)), 1);
    ASSERT_EQ(m_Device.uploads.size(), 2u);
    const std::vector<uint8_t>& padded = m_Device.uploads[1].level0;
    ASSERT_EQ(padded.size(), 64u);
    for (int row = 0; row < 2; row++)
    {
        for (int column = 0; column < 4; column++)
        {
            // Block rows are copied to the wider layout one by one: source block 3 lands at index
            // 4. The added fourth column is zero and doesn't repeat the last block, unlike the
            // border of uncompressed textures.
            const uint8_t expected = column < 3 ? uint8_t(row * 3 + column + 1) : 0;
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(padded[(row * 4 + column) * 8 + i], expected) << row << "," << column;
        }
    }
}

TEST_F(Texture2DTest, ATextureThatIsNotReadableGivesUpItsPixelsAfterUploading)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 0));
    texture->SetIsReadable(false);
    texture->ApplyWithoutMipmaps();
    // The size getters report 0 along with the null buffer, so code that loops over the data does
    // nothing. The device texture stays.
    EXPECT_EQ(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(texture->GetRawImageDataSize(), 0);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
    EXPECT_TRUE(texture->IsUploaded());

    SourcedLogCapture log;
    m_Device.ClearCalls();
    // With the pixels gone there is nothing to send again: the call logs an error and leaves the
    // existing device texture as it is.
    texture->ApplyWithoutMipmaps();
    EXPECT_TRUE(m_Device.GetCalls().empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message, "No Texture memory available to upload");
    EXPECT_EQ(log.entries()[0].file, kSource);
}

TEST_F(Texture2DTest, AfterLoadUploadsPixelsAndReportsALoadedTextureWithoutThem)
{
    struct Case
    {
        int mode;
        bool pixels, uploads, reports;
    };
    // Missing pixels are an error only when the texture was loaded from disk or on the loading
    // thread. In the default and instantiate modes an empty texture is normal and passes silently.
    const Case cases[] = {{kAfterLoadDefault, false, false, false}, {kAfterLoadInstantiate, false, false, false},
                          {kAfterLoadFromDisk, false, false, true},  {kAfterLoadThreaded, false, false, true},
                          {kAfterLoadDefault, true, true, false},    {kAfterLoadFromDisk, true, true, false}};
    for (const Case& c : cases)
    {
        Texture2D* texture = NewTexture();
        if (c.pixels)
        {
            ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0));
        }
        SourcedLogCapture log;
        m_Device.ClearCalls();
        texture->AfterLoad(c.mode);
        // 2 x 2 is a power of two, so a texture with pixels makes exactly one upload and the flag
        // can be compared as a count.
        EXPECT_EQ(m_Device.CountCalls("UploadTexture2D"), int(c.uploads)) << c.mode << " " << c.pixels;
        EXPECT_EQ(log.Count("No Texture memory available to upload"), int(c.reports)) << c.mode << " " << c.pixels;
    }
}

TEST_F(Texture2DTest, WritableImagesViewOneLevelOfOneImage)
{
    Texture2D* texture = NewTexture();
    ImageView image;
    EXPECT_FALSE(texture->GetWritableImage(image)); // no pixels
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatARGB32, Texture2D::kMipmapMask, 2));

    // Level 2 of 100 x 60 is 25 x 15, with rows of 25 x 4 = 100 bytes. The view points into the
    // second image's part of the texture's own buffer, so writing through it changes the texture.
    ASSERT_TRUE(texture->GetWritableImage(image, 1, 2));
    EXPECT_EQ(image.GetWidth(), 25);
    EXPECT_EQ(image.GetHeight(), 15);
    EXPECT_EQ(image.GetRowBytes(), 100);
    EXPECT_EQ(image.GetFormat(), kTexFormatARGB32);
    EXPECT_EQ(image.GetImageData(), texture->GetRawImageData(1) + CalculateMipMapOffset(100, 60, kTexFormatARGB32, 2));
    // 60 halved six times would be 0; each side stops at 1.
    ASSERT_TRUE(texture->GetWritableImage(image, 0, 6));
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(image.GetHeight(), 1);

    EXPECT_FALSE(texture->GetWritableImage(image, 2, 0));
    EXPECT_FALSE(texture->GetWritableImage(image, -1, 0));
    // The seven levels are numbered 0 to 6, so 7 is the first invalid one.
    EXPECT_FALSE(texture->GetWritableImage(image, 0, 7));
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatDXT5, 0));
    // Block formats have no rows of single pixels to view, so even a valid level is refused.
    EXPECT_FALSE(texture->GetWritableImage(image));
}

TEST_F(Texture2DTest, RebuildMipMapFillsEveryLevelFromTheOneAbove)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(8, 4, kTexFormatRGBA32, Texture2D::kMipmapMask, 2));
    // Only level 0 is filled. A flat colour survives averaging without rounding, so the last level
    // must match it exactly, and the two images differ to show that each chain is built from its
    // own level 0.
    FillLevel(*texture, 0, Color32(10, 20, 30, 40), 0);
    FillLevel(*texture, 0, Color32(200, 100, 50, 255), 1);
    texture->RebuildMipMap();
    for (int frame = 0; frame < 2; frame++)
    {
        // 8 x 4 shrinks over 4 x 2 and 2 x 1 to 1 x 1, so level 3 is a single pixel of four bytes.
        const uint8_t* last = texture->GetRawImageData(frame) + CalculateMipMapOffset(8, 4, kTexFormatRGBA32, 3);
        const uint8_t expected[2][4] = {{10, 20, 30, 40}, {200, 100, 50, 255}};
        EXPECT_EQ(0, memcmp(last, expected[frame], 4)) << frame;
    }

    SourcedLogCapture log;
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatDXT1, Texture2D::kMipmapMask));
    texture->RebuildMipMap();
    EXPECT_EQ(log.Count("Rebuilding mipmaps of compressed textures is not supported"), 1);
}

TEST_F(Texture2DTest, ExtractImageScalesFromTheNearestLevel)
{
    Texture2D* texture = NewTexture();
    Image result(4, 4, kTexFormatRGBA32);
    {
        SourcedLogCapture log;
        EXPECT_FALSE(texture->ExtractImage(result));
        EXPECT_EQ(log.Count("Texture is not accessible."), 1);
    }
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatARGB32, Texture2D::kMipmapMask));
    // Red in level 0 and green in level 1 show which level was taken: the 4 x 4 result fits level
    // 1 and the 8 x 8 one fits level 0.
    FillLevel(*texture, 0, Color32(255, 0, 0, 255));
    FillLevel(*texture, 1, Color32(0, 255, 0, 255));

    ASSERT_TRUE(texture->ExtractImage(result));
    // The texture is ARGB32 and the result RGBA32, so the bytes also show that the channels were
    // reordered.
    const uint8_t green[4] = {0, 255, 0, 255};
    EXPECT_EQ(0, memcmp(result.GetImageData(), green, 4));
    Image full(8, 8, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(full));
    const uint8_t red[4] = {255, 0, 0, 255};
    // Byte 28 of row 7 is pixel 7, the last one of the 8 x 8 image, so the copy reached the end.
    EXPECT_EQ(0, memcmp(full.GetRowPtr(7) + 28, red, 4));
    // The texture has a single image, so index 1 is refused.
    EXPECT_FALSE(texture->ExtractImage(full, 1));
}

TEST_F(Texture2DTest, ETCLevelsThatAreNotWholeBlocksAreReadWithZeroedBlockEnds)
{
    // A 6x6 ETC level holds 18 bytes while its 2x2 blocks take 32: the decoder and the block copy
    // must see the level's bytes and zeros, never the bytes after the buffer.
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(6, 6, kTexFormatETC_RGB4, 0));
    ASSERT_EQ(texture->GetRawImageDataSize(), 18);
    FillPattern(*texture);
    // The 18 stored bytes are followed by 14 zeros, which completes the four blocks of 8 bytes.
    // Both the decoder and the padded upload are measured against this buffer.
    std::vector<uint8_t> blocks(32, 0);
    memcpy(blocks.data(), texture->GetRawImageData(), 18);
    Image expected(8, 8, kTexFormatRGBA32);
    // Decoded at 8 x 8 because whole blocks are written. The loop below compares just the 6 pixels
    // of each row that belong to the texture.
    ASSERT_TRUE(DecompressBlockFormatImage(kTexFormatETC_RGB4, 6, 6, blocks.data(), 8, 8, expected.GetImageData()));

    Image extracted(6, 6, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(extracted));
    for (int y = 0; y < 6; y++)
        EXPECT_EQ(0, memcmp(extracted.GetRowPtr(y), expected.GetRowPtr(y), 6 * 4)) << "row " << y;

    // The padded upload (8x8) carries the same whole blocks.
    texture->ApplyWithoutMipmaps();
    // 6 x 6 is not a power of two, so the scaled copy comes first and the padded one, which keeps
    // the blocks, is entry 1.
    ASSERT_EQ(m_Device.uploads.size(), 2u);
    EXPECT_EQ(m_Device.uploads[1].format, kTexFormatETC_RGB4);
    EXPECT_EQ(m_Device.uploads[1].level0, blocks);
}

TEST(MipLevelForSizeTest, PicksTheLevelWhosePowerOfTwoSizeIsNearestAboveTheDestination)
{
    struct Case
    {
        int sw, sh, dw, dh, level;
    };
    // The source is rounded up to powers of two and halved as long as both sides still cover the
    // destination. 100 x 60 counts as 128 x 64 and reaches 64 x 32 at level 1. 64 x 4 stays at
    // level 0 for 8 x 4, since level 1 would be only 2 high. 1000 x 10 counts as 1024 x 16 and
    // stops at level 4, 64 x 1, where the height is used up.
    const Case cases[] = {{100, 60, 128, 64, 0}, {100, 60, 64, 32, 1}, {100, 60, 1, 1, 6}, {8, 8, 16, 16, 0},
                          {8, 8, 1, 1, 3},       {1000, 10, 32, 1, 4}, {64, 4, 8, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MipLevelForSize(c.sw, c.sh, c.dw, c.dh), c.level) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
}

TEST_F(Texture2DTest, ResizeNeedsAReadableTextureAndAnUncompressedFormat)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    texture->ApplyWithoutMipmaps();
    m_Device.ClearCalls();
    {
        SourcedLogCapture log;
        // Refused because of the format alone; the texture is still readable here.
        EXPECT_FALSE(texture->Resize(8, 8, kTexFormatDXT1, false));
        EXPECT_EQ(log.Count("Can't resize to a compressed texture format"), 1);
        texture->SetIsReadable(false);
        EXPECT_FALSE(texture->Resize(8, 8, kTexFormatRGB24, false));
        EXPECT_EQ(log.Count("Texture is not readable."), 1);
        // A refused resize leaves the old size in place.
        EXPECT_EQ(texture->GetDataWidth(), 4);
    }
    texture->SetIsReadable(true);
    EXPECT_TRUE(texture->Resize(16, 2, kTexFormatRGB24, true));
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetDataHeight(), 2);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
    EXPECT_EQ(texture->CountDataMipmaps(), 5);
    // Resize changes only the pixels in memory. Nothing reaches the device until the texture is
    // applied.
    EXPECT_EQ(m_Device.CountCalls("Upload"), 0);
}

// --- Serialization --------------------------------------------------------------------------------

TEST_F(Texture2DTest, TheStoredLayoutNamesTypesAndFlagsEveryField)
{
    Texture2D* texture = NewTexture();
    TypeTree tree = GenerateFixtureTypeTree(*texture, "Texture2D");
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    // The order here is the order of the values in the stream, and the fixed offsets in
    // StoredPixelDataThatDoesNotMatchTheFieldsIsRefused rely on it. A field added, moved or
    // retyped shifts everything after it.
    const Field fields[] = {{"m_Name", "string", 1},          {"m_Width", "int", 16},         {"m_Height", "int", 16},
                            {"m_CompleteImageSize", "int", 16}, {"m_TextureFormat", "int", 1}, {"m_MipMap", "bool", 16},
                            {"m_IsReadable", "bool", 0},        {"m_ReadAllowed", "bool", 16}, {"m_ImageCount", "int", 16},
                            {"m_TextureDimension", "int", 1},   {"m_TextureSettings", "GLTextureSettings", 0},
                            {"m_LightmapFormat", "int", 0},     {"image data", "TypelessData", 0}};
    // The count is asserted first because the loop below steps the iterator once per expected
    // field and would otherwise run past the end.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto node = tree.m_Children.begin();
    for (const Field& field : fields)
    {
        EXPECT_EQ(node->m_Name, field.name);
        EXPECT_EQ(node->m_Type, field.type) << field.name;
        // The name's alignment lies on its inner array.
        const bool aligned = std::string(field.name) == "m_ReadAllowed" || std::string(field.name) == "image data";
        // The alignment bits are masked out, since they are checked on their own in the next line.
        EXPECT_EQ(node->m_MetaFlag & ~uint32_t(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag), field.flags) << field.name;
        EXPECT_EQ((node->m_MetaFlag & kAlignBytesFlag) != 0, aligned) << field.name;
        ++node;
    }
    const TypeTree* settings = FindTypeTreeNodeByPath(tree, "m_TextureSettings");
    ASSERT_NE(settings, nullptr);
    const char* settingNames[][2] = {{"m_FilterMode", "int"}, {"m_Aniso", "int"}, {"m_MipBias", "float"}, {"m_WrapMode", "int"}};
    ASSERT_EQ(settings->m_Children.size(), 4u);
    auto setting = settings->m_Children.begin();
    for (const auto& expected : settingNames)
    {
        EXPECT_EQ(setting->m_Name, expected[0]);
        EXPECT_EQ(setting->m_Type, expected[1]);
        // Four values of four bytes, so the settings take 16 bytes without padding.
        EXPECT_EQ(setting->m_ByteSize, 4);
        ++setting;
    }
}

namespace
{
// The streamed kinds read the values in order as the code asks for them; the checked kinds are
// also given the type tree of the written data.
enum ReadKind
{
    kStreamed,
    kStreamedSwapped,
    kChecked,
    kCheckedSwapped,
};

// Writes the texture, reads it into `into` with the reader; swapped readers get the stream
// byte-swapped value by value (the pixel bytes stay as written).
void WriteAndRead(Texture2D& texture, Texture2D& into, ReadKind kind)
{
    std::vector<uint8_t> bytes = WriteFixtureBytes(texture);
    TypeTree tree = GenerateFixtureTypeTree(texture, "Texture2D");
    const bool swapped = kind == kStreamedSwapped || kind == kCheckedSwapped;
    const uint32_t options = swapped ? uint32_t(kSwapEndianess) : 0u;
    if (swapped)
    {
        ASSERT_TRUE(SwapObjectBytesByTypeTree(tree, bytes));
    }
    if (kind == kStreamed || kind == kStreamedSwapped)
        EXPECT_EQ(ReadFixtureBytes(into, bytes, options), int64_t(bytes.size()));
    else
        ReadFixtureBytesChecked(into, "Texture2D", tree, bytes, options);
}
}

TEST_F(Texture2DTest, EveryReaderRestoresTheFieldsAndSwapsPixelWordsOfByteSwappedData)
{
    struct Case
    {
        int format;
        int wordSize; // bytes reversed per word when byte-swapped
    };
    // Swapping follows the unit in which a format stores a pixel: 16-bit formats reverse two
    // bytes, float channels four, and RGBA32 is a plain byte sequence that stays as it is.
    const Case cases[] = {{kTexFormatRGB565, 2}, {kTexFormatARGB4444, 2}, {kTexFormatARGBFloat, 4}, {kTexFormatRGBA32, 1}};
    for (const Case& c : cases)
    {
        for (ReadKind kind : {kStreamed, kStreamedSwapped, kChecked, kCheckedSwapped})
        {
            Texture2D* texture = NewTexture();
            ASSERT_TRUE(texture->InitTexture(6, 3, c.format, Texture2D::kMipmapMask));
            FillPattern(*texture);
            // The pixels survive this flag because the texture is never uploaded here, so they can
            // still be written and compared.
            texture->SetIsReadable(false);
            texture->SetReadAllowed(false);
            texture->SetLightmapFormat(2);
            texture->GetSettings().m_FilterMode = 0;
            texture->GetSettings().m_Aniso = 3;
            texture->GetSettings().m_MipBias = -0.25f;
            texture->GetSettings().m_WrapMode = 1;

            // The target holds an upload, which the read releases.
            Texture2D* read = NewTexture();
            // The target differs in size from the source and is a power of two, so it holds one
            // device texture and the read must delete exactly one.
            ASSERT_TRUE(read->InitTexture(4, 4, kTexFormatRGBA32, 0));
            read->ApplyWithoutMipmaps();
            m_Device.ClearCalls();
            SourcedLogCapture log;
            WriteAndRead(*texture, *read, kind);
            SCOPED_TRACE(Format("format %d reader %d", c.format, int(kind)));
            EXPECT_TRUE(log.entries().empty());
            EXPECT_EQ(m_Device.CountCalls("DeleteTexture"), 1);
            EXPECT_FALSE(read->IsUploaded());

            EXPECT_EQ(read->GetDataWidth(), 6);
            EXPECT_EQ(read->GetDataHeight(), 3);
            EXPECT_EQ(read->GetTextureFormat(), c.format);
            EXPECT_TRUE(read->HasMipMap());
            EXPECT_FALSE(read->GetIsReadable());
            EXPECT_FALSE(read->GetReadAllowed());
            EXPECT_EQ(read->GetImageCount(), 1);
            EXPECT_EQ(read->GetDimension(), kTexDim2D);
            EXPECT_EQ(read->GetLightmapFormat(), 2);
            EXPECT_EQ(read->GetFilterMode(), 0);
            EXPECT_EQ(read->GetAnisoLevel(), 3);
            EXPECT_EQ(read->GetMipMapBias(), -0.25f);
            EXPECT_EQ(read->GetWrapMode(), 1);
            // The device sizes, texel size and power-of-two state are not among the stored fields.
            // They must be derived again from 6 x 3, which rounds up to 8 x 4.
            EXPECT_EQ(read->GetGLWidth(), 8);
            EXPECT_EQ(read->GetGLHeight(), 4);
            EXPECT_EQ(read->GetTexelSizeX(), 1.0f / 8);
            EXPECT_FALSE(read->IsPowerOfTwoTexture());

            ASSERT_EQ(read->GetRawImageDataSize(), texture->GetRawImageDataSize());
            const bool swapped = kind == kStreamedSwapped || kind == kCheckedSwapped;
            const int word = swapped ? c.wordSize : 1;
            const uint8_t* original = texture->GetRawImageData();
            const uint8_t* pixels = read->GetRawImageData();
            // Mismatches are counted and checked once, so a wrong swap gives one failure and not
            // one for each byte.
            int mismatches = 0;
            for (int i = 0; i < texture->GetRawImageDataSize(); i++)
            {
                const int start = i - i % word;
                // Picks the mirrored byte within the word. With 4-byte words, i = 5 lies in the
                // word starting at 4 and must equal original byte 4 + (3 - 1) = 6. With a word of
                // 1 this is a plain comparison.
                mismatches += pixels[i] != original[start + (word - 1 - i % word)];
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST_F(Texture2DTest, StoredPixelDataThatDoesNotMatchTheFieldsIsRefused)
{
    // A 4x4 RGBA32 texture without mip maps and with an empty name: the fields sit at fixed offsets
    // and the 64 pixel bytes follow their count at offset 52.
    struct Patch
    {
        const char* what;
        int offset;
        int32_t value;
        // A negative offset means that the case patches one field only.
        int offset2;
        int32_t value2;
        // An impossible count never gets as far as the texture's own size check, so for these
        // cases the test asks only that something was logged.
        bool readerReports; // refused by the reader itself (an impossible count)
    };
    // The empty name takes 4 bytes, so width is at 4, height at 8, image size at 12 and format at
    // 16. The bools at 20 to 22 are padded to 24, where the image count follows, then dimension,
    // 16 bytes of settings and the lightmap format at 48. Width 8 needs 8 x 4 x 4 = 128 bytes
    // where 64 are stored, and 0x40000000 x 4 is 2^32, which becomes 0 in 32 bits.
    const Patch patches[] = {
        {"width larger than the data", 4, 8, -1, 0, false},
        {"image size below what the fields need", 12, 60, -1, 0, false},
        {"data shorter than the image size", 52, 60, -1, 0, false},
        {"negative width", 4, -4, -1, 0, false},
        {"huge sides", 4, 1 << 20, 8, 1 << 20, false},
        {"sides whose byte count wraps 64 bits", 4, 2147483632, 8, 2147483632, false},
        {"invalid format", 16, 0, -1, 0, false},
        {"format needing more bytes", 16, kTexFormatARGBFloat, -1, 0, false},
        {"no images", 24, 0, -1, 0, false},
        {"more images than data", 24, 2, -1, 0, false},
        {"image size times count beyond 32 bits", 12, 0x40000000, 24, 4, false},
        {"negative data count", 52, -1, -1, 0, true},
        {"data count beyond the stream", 52, 0x7fffffff, -1, 0, true},
    };
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0));
    FillPattern(*texture);
    const std::vector<uint8_t> good = WriteFixtureBytes(*texture);
    // Guards the offsets used by the patches: 52 bytes of fields, 4 of count and 64 of pixels. If
    // the layout changes, the test stops here and doesn't patch the wrong fields.
    ASSERT_EQ(good.size(), 56u + 64u);
    const TypeTree tree = GenerateFixtureTypeTree(*texture, "Texture2D");
    // A new texture read from the bytes with the streamed or the checked reader.
    auto readBack = [&](bool checked, std::vector<uint8_t> bytes) {
        Texture2D* read = NewTexture();
        if (checked)
            ReadFixtureBytesChecked(*read, "Texture2D", tree, bytes);
        else
            ReadFixtureBytes(*read, bytes);
        return read;
    };

    for (const Patch& patch : patches)
    {
        for (bool checked : {false, true})
        {
            SCOPED_TRACE(Format("%s (%s reader)", patch.what, checked ? "checked" : "streamed"));
            std::vector<uint8_t> bytes = good;
            memcpy(&bytes[patch.offset], &patch.value, 4);
            if (patch.offset2 >= 0)
                memcpy(&bytes[patch.offset2], &patch.value2, 4);
            SourcedLogCapture log;
            Texture2D* read = readBack(checked, bytes);
            // Refused data is dropped altogether. Keeping the buffer with fields that don't fit it
            // would let later calls compute offsets beyond its end.
            EXPECT_EQ(read->GetRawImageData(), nullptr);
            EXPECT_EQ(read->GetRawImageDataSize(), 0);
            if (!patch.readerReports)
            {
                const SourcedLogCapture::Entry* entry = log.Find("Texture data size does not match the texture's size and format");
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->file, kSource);
            }
            else
                EXPECT_FALSE(log.entries().empty());

            // Nothing reads the refused data later.
            ImageView image;
            EXPECT_FALSE(read->GetWritableImage(image));
            read->RebuildMipMap();
            read->AfterLoad(kAfterLoadFromDisk);
            // After the refusal the texture acts like one without pixels, so loading it reports
            // the missing data once and uploads nothing.
            EXPECT_EQ(log.Count("No Texture memory available to upload"), 1);
        }
    }

    // The unpatched bytes read fine with both readers.
    for (bool checked : {false, true})
    {
        // Shows that the refusals above come from the patched values and not from the way the
        // bytes are built or read.
        SourcedLogCapture log;
        Texture2D* read = readBack(checked, good);
        ASSERT_NE(read->GetRawImageData(), nullptr);
        EXPECT_EQ(0, memcmp(read->GetRawImageData(), texture->GetRawImageData(), 64));
        EXPECT_TRUE(log.entries().empty());
    }
}

TEST_F(Texture2DTest, ATextureWithoutPixelsIsReloadedFromItsFileWithItsCurrentSettings)
{
    const std::string folder = MakeTemporaryFolder("korvu_texture");
    ASSERT_FALSE(folder.empty());
    SetBaseFolder(folder);
    {
        // Lives only in this block, so it is gone before the manager loads its copy and the pixels
        // seen later must come from the file.
        Texture2D stored(DefaultMemoryLabel(), kCreateObjectDefault);
        ASSERT_TRUE(stored.InitTexture(8, 4, kTexFormatRGBA32, 0));
        FillPattern(stored);
        // Stored as not readable, so the loaded texture drops its pixels after the upload and a
        // reload has to go back to the file.
        stored.SetIsReadable(false);
        stored.GetSettings().m_FilterMode = 2;
        SerializedFileWriter writer;
        writer.AddObject(stored, 1);
        ASSERT_TRUE(writer.WriteFiles(folder + "/textures.assets"));
    }
    std::vector<uint8_t> pattern(8 * 4 * 4);
    // The same formula as FillPattern, kept apart because the loaded texture has no pixels left to
    // compare with.
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = uint8_t(i * 7 + 3);

    {
        StandalonePersistentManager manager(2);
        Object* object = Object::LoadByInstanceID(manager.GetInstanceIDFromPath("textures.assets", 1));
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetClassID(), ClassID::Texture2D);
        Texture2D* texture = static_cast<Texture2D*>(object);
        // Registered so that the fixture deletes the texture if an ASSERT below ends the test
        // early.
        m_Objects.push_back(texture);
        // Loading uploaded it and gave up the pixels.
        ASSERT_EQ(m_Device.uploads.size(), 1u);
        EXPECT_EQ(m_Device.uploads[0].level0, pattern);
        EXPECT_EQ(texture->GetRawImageData(), nullptr);
        EXPECT_EQ(texture->GetFilterMode(), 2);

        // All four settings are changed in memory after loading. The file still says filter mode
        // 2, so a reload that took its settings from there would be noticed.
        texture->SetFilterMode(0);
        texture->SetWrapMode(1);
        texture->SetAnisoLevel(5);
        texture->SetMipMapBias(-0.5f);
        m_Device.ClearCalls();
        // The texture has no pixels in memory, so they are read from the file again and uploaded
        // to a newly created device texture.
        Texture::ReloadAllTextures();

        ASSERT_EQ(m_Device.uploads.size(), 2u);
        EXPECT_EQ(m_Device.uploads[1].level0, pattern);
        EXPECT_EQ(m_Device.CountCalls(Upload2D(texture->GetTextureID().m_ID, 8, 4, kTexFormatRGBA32, 1, true, 0, 0)), 1);
        EXPECT_EQ(m_Device.LastCall(), Format("SetTextureParams %d 2 0 1 1 0", texture->GetTextureID().m_ID));
        // Still 0 and not the stored 2: only the pixels are taken from the file.
        EXPECT_EQ(texture->GetFilterMode(), 0);
        EXPECT_EQ(texture->GetWrapMode(), 1);
        EXPECT_EQ(texture->GetAnisoLevel(), 5);
        EXPECT_EQ(texture->GetMipMapBias(), -0.5f);
        // The pixels are held just for the duration of the upload and given up again, as after the
        // first load.
        EXPECT_EQ(texture->GetRawImageData(), nullptr);
        EXPECT_TRUE(texture->IsUploaded());

        Object::DeleteObject(texture);
        // The texture was just deleted by hand while the manager still exists. Its pointer must
        // leave the list, or the fixture would delete it a second time.
        m_Objects.clear();
    }
    // Done after the manager's block has ended, so the manager is gone before its files are
    // removed.
    DeletePath(folder);
}
