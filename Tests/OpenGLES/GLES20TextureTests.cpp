// Texture uploads and read-back of the OpenGL ES 2.0 device on a recording table: the format each
// texture format goes up in, its conversions and fallbacks, and which levels are sent as which.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Starts a device for each test and offers Upload(), which sends a made-up texture and returns
// what was logged meanwhile. The calls themselves are read from m_GL afterwards.
class GLES20TextureTest : public GLES20RecordingTest
{
protected:
    void SetUp() override
    {
        GLES20RecordingTest::SetUp();
        StartDevice();
    }

    // Uploads a texture of the format with a full mip chain of zero bytes (patterned level 0).
    std::string Upload(TextureFormat format, int width, int height, int mipCount, int skip = 0)
    {
        int bytes = 0;
        int w = width, h = height;
        // Adds up the levels, halving each side but never below 1. An 8 x 4 Alpha8 texture with
        // four levels has 8 x 4, 4 x 2, 2 x 1 and 1 x 1, so 32 + 8 + 2 + 1 = 43 bytes.
        for (int level = 0; level < mipCount; ++level)
        {
            bytes += ImageByteSize(w, h, format, 1);
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        m_Data.assign(size_t(bytes), 0);
        // At most the first 64 bytes are patterned, so a small first level runs the pattern on
        // into the next ones.
        for (size_t i = 0; i < m_Data.size() && i < 64; ++i)
            m_Data[i] = uint8_t(i * 17);
        // Each upload starts from an empty recording, so a test that calls Upload() twice finds
        // only the second one's calls.
        m_GL->Clear();
        return CaptureGLESLog([&] { m_Device->UploadTexture2D(TextureID(4), kTexDim2D, m_Data.data(), width, height, format, mipCount, true, skip, 0); });
    }

    std::vector<uint8_t> m_Data;
};
}

TEST_F(GLES20TextureTest, EveryFormatGoesUpAsItselfOrItsFallback)
{
    struct Case
    {
        TextureFormat format;
        const char* extensions; // what the context supports
        const char* call;
        // Recorded arguments are doubles, so the expected GL values are kept as doubles too.
        double internalFormat;
        double type; // 0 for compressed uploads
        const char* warning;
    };
    // Support is decided by format, not by family: the DXT1 extension alone does not cover DXT5,
    // which is then decompressed to RGBA with a warning. A null warning means that nothing at all
    // may be logged.
    const Case cases[] = {
        {kTexFormatAlpha8, "", "glTexImage2D", GL_ALPHA, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatARGB4444, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, nullptr},
        {kTexFormatRGB24, "", "glTexImage2D", GL_RGB, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatRGBA32, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatARGB32, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatRGB565, "", "glTexImage2D", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr},
        {kTexFormatBGR24, "", "glTexImage2D", GL_RGB, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatAlpha16, "", "glTexImage2D", GL_ALPHA, GL_UNSIGNED_BYTE, nullptr},
        {kTexFormatDXT1, "GL_EXT_texture_compression_dxt1", "glCompressedTexImage2D", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, nullptr},
        {kTexFormatDXT5, "GL_EXT_texture_compression_s3tc", "glCompressedTexImage2D", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, nullptr},
        {kTexFormatDXT5, "GL_EXT_texture_compression_dxt1", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE,
         "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {kTexFormatETC_RGB4, "GL_OES_compressed_ETC1_RGB8_texture", "glCompressedTexImage2D", GL_ETC1_RGB8_OES, 0, nullptr},
        {kTexFormatETC_RGB4, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE,
         "WARNING: ETC texture format is not supported, decompressing texture\n"},
        {kTexFormatPVRTC_RGBA4, "GL_IMG_texture_compression_pvrtc", "glCompressedTexImage2D", GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, nullptr},
        {kTexFormatPVRTC_RGB2, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE,
         "WARNING: PVRTC texture format is not supported, decompressing texture\n"},
        {kTexFormatATC_RGBA8, "GL_AMD_compressed_ATC_texture", "glCompressedTexImage2D", GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0, nullptr},
        {kTexFormatATC_RGB4, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE,
         "WARNING: ATC texture format is not supported, decompressing texture\n"},
        {13, "", "glTexImage2D", GL_RGBA, GL_UNSIGNED_BYTE, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + " with '" + c.extensions + "'");
        // Each row gets a fresh scripted driver, so no setting carries over from the row before.
        ScriptedGLESDriver driver;
        driver.extensions = c.extensions;
        m_GL->Driver() = driver;
        // The extension list is cached, so without this reset the row would be judged by the
        // extensions of an earlier driver.
        ResetGLESExtensionCache();
        // The capabilities are worked out in a local copy, with their log captured and dropped.
        // Only the texture format support is then copied over, so the running device keeps its
        // other capabilities.
        GraphicsCapabilities caps;
        CaptureGLESLog([&] { InitGLES20Caps(caps); });
        for (int f = 0; f < kTexFormatTotalCount; ++f)
            gGraphicsCaps.supportsTextureFormat[f] = caps.supportsTextureFormat[f];
        const std::string log = Upload(c.format, 8, 8, 1);
        EXPECT_EQ(log, c.warning != nullptr ? c.warning : "");
        ASSERT_EQ(m_GL->Count(c.call), 1);
        const RecordedGLESCall upload = m_GL->Find(c.call)[0];
        EXPECT_EQ(upload.args[2], c.internalFormat);
        // Argument 2 is the internal format in both upload calls, but argument 7 is the type only
        // in glTexImage2D; in glCompressedTexImage2D that place holds the data.
        if (c.type != 0)
        {
            EXPECT_EQ(upload.args[7], c.type);
        }
    }
    // Keeps the last row's extension list from being found in the cache later on.
    ResetGLESExtensionCache();
}

TEST_F(GLES20TextureTest, ConversionsPutThePixelsInTheUploadOrder)
{
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> pixel;
        // The bytes as the recording saw them. For ARGB4444 the bytes 0F F0 are the little-endian
        // value 0xF00F; rotated left by four bits it becomes 0x00FF, which is stored as FF 00.
        // ARGB32 has its alpha byte moved from the front to the end, and RGBA32 goes up unchanged.
        std::vector<uint8_t> sent;
    } cases[] = {
        // Alpha 15, blue 15: rotated from ARGB to RGBA order.
        {kTexFormatARGB4444, {0x0F, 0xF0}, {0xFF, 0x00}},
        {kTexFormatARGB32, {0x40, 0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 0x40}},
        {kTexFormatRGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        m_GL->Clear();
        m_Device->UploadTexture2D(TextureID(4), kTexDim2D, c.pixel.data(), 1, 1, c.format, 1, true, 0, 0);
        ASSERT_EQ(m_GL->Count("glTexImage2D"), 1) << c.format;
        EXPECT_EQ(m_GL->Find("glTexImage2D")[0].bytes, c.sent) << c.format;
    }
}

TEST_F(GLES20TextureTest, LevelsAboveTheSizeLimitAreSkippedAndTheRestRenumbered)
{
    gGraphicsCaps.maxTextureSize = 2048;
    Upload(kTexFormatAlpha8, 4096, 4096, 13);
    std::vector<RecordedGLESCall> levels = m_GL->Find("glTexImage2D");
    // A 4096 chain has 13 levels, down to 1 x 1. The first is over the limit, so 12 remain, and
    // the 2048 level goes up as level 0 because OpenGL ES expects the chain to start there.
    ASSERT_EQ(levels.size(), 12u);
    EXPECT_EQ(levels.front().args[1], 0.0);
    EXPECT_EQ(levels.front().args[3], 2048.0);
    EXPECT_EQ(levels.back().args[1], 11.0);
    EXPECT_EQ(levels.back().args[3], 1.0);
    // Levels to skip are passed over the same way, but never the last one.
    Upload(kTexFormatAlpha8, 8, 4, 4, 2);
    levels = m_GL->Find("glTexImage2D");
    // Of 8 x 4, 4 x 2, 2 x 1 and 1 x 1 the first two are skipped.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].args[3], 2.0);
    EXPECT_EQ(levels[0].args[4], 1.0);
    Upload(kTexFormatAlpha8, 8, 4, 4, 9);
    levels = m_GL->Find("glTexImage2D");
    // Skipping nine of four levels still leaves the 1 x 1 level, sent as level 0.
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].args[1], 0.0);
    EXPECT_EQ(levels[0].args[3], 1.0);
}

TEST_F(GLES20TextureTest, CompressedLevelSizesFollowTheirBlocks)
{
    struct Case
    {
        TextureFormat format;
        // Sides round up to whole blocks: DXT1 at 5 x 5 takes 2 x 2 blocks of 8 bytes, 32. PVRTC
        // has a smallest size instead: 4 x 4 at four bits counts as 8 x 8, and 8 x 8 at two bits
        // as 16 x 8, 32 bytes each. An uncompressed format gives 0.
        int width, height, bytes;
    } cases[] = {
        {kTexFormatDXT1, 4, 4, 8},      {kTexFormatDXT1, 5, 5, 32},      {kTexFormatDXT5, 4, 4, 16},     {kTexFormatETC_RGB4, 8, 4, 16},
        {kTexFormatATC_RGB4, 2, 2, 8},  {kTexFormatATC_RGBA8, 4, 8, 32}, {kTexFormatPVRTC_RGB4, 4, 4, 32},
        {kTexFormatPVRTC_RGBA2, 8, 8, 32}, {kTexFormatPVRTC_RGB2, 32, 8, 64}, {kTexFormatRGBA32, 4, 4, 0},
    };
    for (const Case& c : cases)
    {
        GLenum internal = 0;
        EXPECT_EQ(CompressedImageSizeGLES20(c.format, c.width, c.height, internal), c.bytes) << c.format << " " << c.width;
        // The internal format comes back through the last parameter and has to agree with the
        // format table, even for the uncompressed row.
        EXPECT_EQ(internal, GetGLES20TextureFormat(c.format).internalFormat);
    }
}

TEST_F(GLES20TextureTest, UploadsOfTheWrongShapeAreRefused)
{
    LogRecorder errors;
    const uint8_t pixels[16] = {};
    m_Device->UploadTexture2D(TextureID(4), kTexDimCUBE, pixels, 2, 2, kTexFormatRGBA32, 1, true, 0, 0);
    EXPECT_EQ(errors.Count("Incorrect texture dimension! (dimension = 4)"), 1);
    // Null data, a zero width and a mip count of zero each have to end without an upload.
    m_Device->UploadTexture2D(TextureID(4), kTexDim2D, nullptr, 2, 2, kTexFormatRGBA32, 1, true, 0, 0);
    m_Device->UploadTexture2D(TextureID(4), kTexDim2D, pixels, 0, 2, kTexFormatRGBA32, 1, true, 0, 0);
    m_Device->UploadTexture2D(TextureID(4), kTexDim2D, pixels, 2, 2, kTexFormatRGBA32, 0, true, 0, 0);
    // A region of a compressed format is refused, and the message names the format by its number.
    m_Device->UploadTexture2DRegion(TextureID(4), pixels, 0, 0, 0, 4, 4, kTexFormatDXT1);
    EXPECT_EQ(errors.Count("Format not supported: 10!"), 1);
    EXPECT_EQ(m_GL->Count("glTexImage2D") + m_GL->Count("glTexSubImage2D") + m_GL->Count("glCompressedTexImage2D"), 0);
    // A region of an uncompressed format goes up converted.
    m_Device->UploadTexture2DRegion(TextureID(4), pixels, 1, 2, 3, 2, 2, kTexFormatARGB32);
    ASSERT_EQ(m_GL->Count("glTexSubImage2D"), 1);
    // Level 1, offset 2, 3 and size 2 x 2 pass straight through, while the ARGB source is
    // announced as GL_RGBA. The final 0 stands in the place of the pixel pointer.
    EXPECT_EQ(m_GL->Find("glTexSubImage2D")[0].args, std::vector<double>({GL_TEXTURE_2D, 1, 2, 3, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 0}));
}

TEST_F(GLES20TextureTest, CubeFacesGoUpLevelByLevel)
{
    // Six faces of five pixels, four for the 2 x 2 level and one for the 1 x 1 level, at four
    // bytes each. One face therefore takes the 20 bytes passed as 5 * 4 below.
    std::vector<uint8_t> faces(6 * 5 * 4, 0);
    m_Device->UploadTextureCube(TextureID(5), faces.data(), 5 * 4, 2, kTexFormatRGBA32, 2, true);
    const std::vector<RecordedGLESCall> uploads = m_GL->Find("glTexImage2D");
    ASSERT_EQ(uploads.size(), 12u);
    EXPECT_EQ(uploads[0].args[0], double(GL_TEXTURE_CUBE_MAP_POSITIVE_X));
    // The second call is level 1 of the first face: a face sends all its levels before the next
    // one starts.
    EXPECT_EQ(uploads[1].args[1], 1.0);
    EXPECT_EQ(uploads[11].args[0], double(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 5));
    EXPECT_EQ(m_GL->Find("glBindTexture").at(0).args[0], double(GL_TEXTURE_CUBE_MAP));
}

TEST_F(GLES20TextureTest, ReadingPixelsConvertsWhenTheDriverPrefersAnotherLayout)
{
    struct Case
    {
        TextureFormat format;
        GLint readFormat, readType;
        // OpenGL ES 2.0 guarantees reading as RGBA bytes, plus one layout the driver names. RGB24
        // is read directly when the driver names RGB, and otherwise as RGBA with the alpha
        // dropped. ARGB32 is read as RGBA, so 0, 1, 2, 3 becomes 3, 0, 1, 2.
        double readAs;
        std::vector<uint8_t> firstPixel;
    } cases[] = {
        // The scripted framebuffer reads as the bytes 0, 1, 2 ...
        {kTexFormatRGB24, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, {0, 1, 2}},
        {kTexFormatRGB24, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, {0, 1, 2}},
        {kTexFormatARGB32, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, {3, 0, 1, 2}},
        {kTexFormatRGBA32, GL_RGB, GL_UNSIGNED_BYTE, GL_RGBA, {0, 1, 2, 3}},
        {kTexFormatAlpha8, GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA, {0}},
    };
    for (const Case& c : cases)
    {
        m_GL->Driver().integers = {{GL_IMPLEMENTATION_COLOR_READ_FORMAT, c.readFormat}, {GL_IMPLEMENTATION_COLOR_READ_TYPE, c.readType}};
        const int bytesPerPixel = BytesPerPixelOfFormat(c.format);
        // The fill value differs from every expected byte, so a pixel that was never written shows
        // up.
        std::vector<uint8_t> pixels(size_t(4 * 2 * bytesPerPixel), 0xAA);
        ImageView image(4, 2, 4 * bytesPerPixel, c.format, pixels.data());
        m_GL->Clear();
        ASSERT_TRUE(m_Device->ReadTargetIntoImage(image, 0, 0, 4, 2, 0, 0)) << c.format;
        ASSERT_EQ(m_GL->Count("glReadPixels"), 1);
        EXPECT_EQ(m_GL->Find("glReadPixels")[0].args[4], c.readAs) << c.format;
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + bytesPerPixel), c.firstPixel) << c.format;
    }
    std::vector<uint8_t> small(16, 0);
    ImageView rgb565(2, 2, 4, kTexFormatRGB565, small.data());
    // RGB565 is no format that pixels can be read into.
    EXPECT_FALSE(m_Device->ReadTargetIntoImage(rgb565, 0, 0, 2, 2, 0, 0));
    ImageView rgba(2, 2, 8, kTexFormatRGBA32, small.data());
    // Two columns placed one column in would run past the right edge of an image two pixels wide.
    EXPECT_FALSE(m_Device->ReadTargetIntoImage(rgba, 0, 0, 2, 2, 1, 0));
}
