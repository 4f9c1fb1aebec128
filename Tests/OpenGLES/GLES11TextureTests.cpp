// Texture upload of the OpenGL ES 1.1 device on a recording table: the format each texture format
// goes up in, decompression with its warning, the levels sent and their numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// The first bytes of every glTexImage2D's pixels.
std::vector<std::vector<uint8_t>> gSentPixels;

// Uploads textures in many formats and sizes and checks what reaches glTexImage2D or
// glCompressedTexImage2D. SetUp lays a hook over the recording table before the device starts; it
// forwards each glTexImage2D call to the recording and then adds the first four pixel bytes to
// gSentPixels, in call order. Formats and level sizes are thus read from recorded arguments,
// converted pixels from gSentPixels. Tests change capabilities with the device already running,
// and the base TearDown resets them.
class GLES11TextureTest : public GLES11RecordingTest
{
protected:
    void SetUp() override
    {
        GLES11RecordingTest::SetUp();
        // Static because a lambda that converts to a plain function pointer cannot capture and
        // reaches only static storage. It is filled anew for each test and before the entry is
        // replaced; copied afterwards, the hook would call itself without end.
        static GLESEntryPointTable recording;
        recording = gGLES;
        gSentPixels.clear();
        gGLES.glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                                const void* pixels) {
            recording.glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
            const auto* bytes = static_cast<const uint8_t*>(pixels);
            // Four bytes are read whatever the image size, so every upload with pixels in this
            // fixture must send at least that many; a 1 x 1 RGBA32 level just does. Null pixels
            // add an empty entry, which keeps one entry per call.
            gSentPixels.push_back(bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + 4) : std::vector<uint8_t>());
        };
        StartDevice();
    }
    // Level, width and height of every level sent.
    std::vector<std::vector<double>> Levels(const char* call)
    {
        // Argument 2, the internal format, is left out. Level, width and height sit at the same
        // positions in glTexImage2D and glCompressedTexImage2D, so either name works.
        std::vector<std::vector<double>> levels;
        for (const RecordedGLESCall& c : m_GL->Find(call))
            levels.push_back({c.args[1], c.args[3], c.args[4]});
        return levels;
    }
};
}

TEST_F(GLES11TextureTest, EachFormatGoesUpAsItselfOrItsFallback)
{
    // As on Mesa: DXT1 and ETC, not DXT3, DXT5, PVRTC or ATC.
    gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1] = true;
    gGraphicsCaps.supportsTextureFormat[kTexFormatDXT3] = false;
    gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5] = false;
    gGraphicsCaps.supportsTextureFormat[kTexFormatETC_RGB4] = true;
    const struct
    {
        TextureFormat format;
        const char* call;
        // A pixel format of 0 marks a row that goes up compressed and selects the size check at
        // the end of the loop.
        GLenum internal, pixelFormat, type; // pixel format and type of uncompressed uploads
        const char* warning;                // empty: none
    } cases[] = {
        {kTexFormatAlpha8, "glTexImage2D", GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, ""},
        {kTexFormatARGB4444, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, ""},
        {kTexFormatRGB24, "glTexImage2D", GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, ""},
        {kTexFormatRGBA32, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, ""},
        {kTexFormatARGB32, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, ""},
        {kTexFormatRGB565, "glTexImage2D", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, ""},
        {kTexFormatBGR24, "glTexImage2D", GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, ""},
        {kTexFormatAlpha16, "glTexImage2D", GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, ""},
        {kTexFormatDXT1, "glCompressedTexImage2D", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, ""},
        {kTexFormatDXT3, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {kTexFormatDXT5, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {kTexFormatETC_RGB4, "glCompressedTexImage2D", GL_ETC1_RGB8_OES, 0, 0, ""},
        {kTexFormatPVRTC_RGB4, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
         "WARNING: PVRTC texture format is not supported, decompressing texture\n"},
        {kTexFormatATC_RGBA8, "glTexImage2D", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, "WARNING: ATC texture format is not supported, decompressing texture\n"},
    };
    // More than any row reads: the largest, 8 x 8 at four bytes per pixel, takes 256 bytes. The
    // decompressors do read it, so it has to be real memory, but the values do not matter here.
    std::vector<uint8_t> source(4096, 0x5A);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        m_GL->Clear();
        // The log is compared whole, not searched, so a second warning or an unexpected message
        // fails the row as well.
        const std::string log = CaptureGLESLog([&] { m_Device->UploadTexture2D(TextureID(9), kTexDim2D, source.data(), 8, 8, c.format, 1, true, 0, 0); });
        if (*c.warning)
            EXPECT_EQ(log, c.warning);
        else
            EXPECT_EQ(log, "");
        const std::vector<RecordedGLESCall> calls = m_GL->Find(c.call);
        // Exactly one call, as one level is asked for; this also guards the index below.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[2], double(c.internal));
        // Argument 6 has two meanings: the pixel format in glTexImage2D, the data size in
        // glCompressedTexImage2D. For 8 x 8 DXT1 that size is four blocks of 8 bytes, 32.
        if (c.pixelFormat != 0)
        {
            EXPECT_EQ(calls[0].args[6], double(c.pixelFormat));
            EXPECT_EQ(calls[0].args[7], double(c.type));
        }
        else
            EXPECT_EQ(calls[0].args[6], double(ImageByteSize(8, 8, c.format, 1)));
    }
}

TEST_F(GLES11TextureTest, ARGB4444PixelsMoveTheirAlphaToTheLowBits)
{
    // Four bits each of alpha, red, green and blue from the top: F, 0, 0, F.
    const uint16_t opaqueBlue = 0xF00F;
    std::vector<uint16_t> source(4, opaqueBlue);
    m_Device->UploadTexture2D(TextureID(9), kTexDim2D, reinterpret_cast<const uint8_t*>(source.data()), 2, 2, kTexFormatARGB4444, 1, true, 0, 0);
    ASSERT_EQ(gSentPixels.size(), 1u);
    uint16_t sent = 0;
    // The hook kept four bytes, two pixels; the first is enough, as all four pixels are the same.
    std::memcpy(&sent, gSentPixels[0].data(), 2);
    // GL_UNSIGNED_SHORT_4_4_4_4 wants red on top and alpha at the bottom, so the value turns left
    // by four bits: 0xF00F becomes 0, 0, F, F.
    EXPECT_EQ(sent, 0x00FF);
}

TEST_F(GLES11TextureTest, BGR24AndAlpha16GoUpWithTheirChannels)
{
    // The first BGR pixel 30 20 10 becomes 10 20 30, and the fourth byte kept is the red of the
    // second pixel, 40. Alpha16 is little-endian and keeps its high byte: 7F 80 is 0x807F and
    // gives 80, while 80 00 is 0x0080 and gives 00.
    const struct
    {
        TextureFormat format;
        int width;
        std::vector<uint8_t> source;
        std::vector<uint8_t> sent; // RGB24 and Alpha8
    } cases[] = {
        {kTexFormatBGR24, 2, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}, {0x10, 0x20, 0x30, 0x40}},
        {kTexFormatAlpha16, 4, {0xFF, 0xFF, 0x7F, 0x80, 0x80, 0x00, 0x00, 0x00}, {0xFF, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The list grows over the rows, and the checks below expect this row's upload alone.
        gSentPixels.clear();
        m_Device->UploadTexture2D(TextureID(9), kTexDim2D, c.source.data(), c.width, 1, c.format, 1, true, 0, 0);
        ASSERT_EQ(gSentPixels.size(), 1u);
        EXPECT_EQ(gSentPixels[0], c.sent);
    }
}

TEST_F(GLES11TextureTest, SkippedAndOversizedLevelsTakeNoLevelNumber)
{
    // In the first row 1024 halved twice is 256, which becomes level 0, and 9 of the 11 levels
    // remain. In the second the 4 x 4 level exceeds the maximum of 2, so the 2 x 2 level takes
    // number 0. Numbers have to start at 0 because GL samples a mipmapped texture from level 0 on.
    const struct
    {
        int maxSize, size, mipCount, skip;
        std::vector<std::vector<double>> levels;
    } cases[] = {
        {1024, 1024, 11, 2, {{0, 256, 256}, {1, 128, 128}, {2, 64, 64}, {3, 32, 32}, {4, 16, 16}, {5, 8, 8}, {6, 4, 4}, {7, 2, 2}, {8, 1, 1}}},
        {2, 4, 3, 0, {{0, 2, 2}, {1, 1, 1}}},
        {2048, 4, 3, 5, {{0, 1, 1}}}, // more skipped than there are levels: the last one
        {2048, 4, 3, 0, {{0, 4, 4}, {1, 2, 2}, {2, 1, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.maxSize << " " << c.skip);
        gGraphicsCaps.maxTextureSize = c.maxSize;
        // A full mip chain takes less than twice its largest level: 4 x 4 RGBA32 needs 64 + 16 + 4
        // = 84 bytes of the 128 here.
        std::vector<uint8_t> source(size_t(ImageByteSize(c.size, c.size, kTexFormatRGBA32, 1)) * 2, 0);
        m_GL->Clear();
        m_Device->UploadTexture2D(TextureID(9), kTexDim2D, source.data(), c.size, c.size, kTexFormatRGBA32, c.mipCount, true, c.skip, 0);
        EXPECT_EQ(Levels("glTexImage2D"), c.levels);
    }
}

TEST_F(GLES11TextureTest, WhatOpenGLES11LacksIsRefusedWithItsMessage)
{
    // Room for six 4 x 4 RGBA32 faces of 64 bytes each, the most that any of the three uploads
    // describes.
    std::vector<uint8_t> source(6 * 64, 0);
    const struct
    {
        std::function<void()> upload;
        const char* message;
    } cases[] = {
        {[&] { m_Device->UploadTexture2D(TextureID(9), kTexDim3D, source.data(), 4, 4, kTexFormatRGBA32, 1, true, 0, 0); },
         "Incorrect texture dimension! (dimension = 3)"},
        {[&] { m_Device->UploadTextureCube(TextureID(9), source.data(), 64, 4, kTexFormatRGBA32, 1, true); },
         "Cube textures are not supported by OpenGLES!"},
        {[&] { m_Device->UploadTexture3D(TextureID(9), source.data(), 2, 2, 2, kTexFormatRGBA32, 1, true); },
         "3D textures are not supported by OpenGLES!"},
    };
    for (const auto& c : cases)
    {
        m_GL->Clear();
        // Each upload runs here and not while the table is built, so its messages land in this
        // row's log.
        const std::string log = CaptureGLESLog(c.upload);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // The refusal has to come before any image is sent, or the texture would be left with part
        // of the data.
        EXPECT_EQ(m_GL->Count("glTexImage2D"), 0);
    }
}

TEST_F(GLES11TextureTest, ACompressedFormatTheDriverRefusesGoesUpDecompressed)
{
    // The driver names DXT1 in its extensions but answers its uploads with GL_INVALID_ENUM.
    static GLESEntryPointTable recording;
    // Shared by the two hooks below, which cannot capture. Being static, it keeps its value if the
    // test runs again in one process, hence the reset.
    static bool refused;
    recording = gGLES;
    refused = false;
    gGLES.glCompressedTexImage2D = [](GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, GLsizei size,
                                      const void* data) {
        recording.glCompressedTexImage2D(target, level, internal, w, h, border, size, data);
        refused = true;
    };
    // Reports the error once and then clears it, as GL does. If it stayed set, the upload that
    // follows the refusal would look refused too.
    gGLES.glGetError = []() -> GLenum {
        const bool wasRefused = refused;
        refused = false;
        return wasRefused ? GL_INVALID_ENUM : GL_NO_ERROR;
    };
    gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1] = true;
    std::vector<uint8_t> source(size_t(ImageByteSize(8, 8, kTexFormatDXT1, 1)), 0);
    // The first pass tries DXT1, sees the error and sends RGBA instead; the second goes straight
    // to RGBA. The warning comes both times.
    for (int upload = 0; upload < 2; ++upload)
    {
        SCOPED_TRACE(upload);
        m_GL->Clear();
        const std::string log =
            CaptureGLESLog([&] { m_Device->UploadTexture2D(TextureID(9), kTexDim2D, source.data(), 8, 8, kTexFormatDXT1, 1, true, 0, 0); });
        EXPECT_EQ(log, "WARNING: DXT texture format is not supported, decompressing texture\n");
        // Only the first upload tries the driver's format.
        EXPECT_EQ(m_GL->Count("glCompressedTexImage2D"), upload == 0 ? 1 : 0);
        ASSERT_EQ(m_GL->Count("glTexImage2D"), 1);
        EXPECT_EQ(m_GL->Find("glTexImage2D")[0].args[6], double(GL_RGBA));
        // The refusal is remembered without touching the global capability, which still says what
        // the driver's extensions claim.
        EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1]);
    }
    // Another device finds the driver anew.
    DestroyGfxDevice();
    // The hooks stay in place, but the new device knows nothing of the refusal. StartDevice also
    // clears the recording, so the single compressed call below is from the new upload.
    StartDevice();
    m_Device->UploadTexture2D(TextureID(9), kTexDim2D, source.data(), 8, 8, kTexFormatDXT1, 1, true, 0, 0);
    EXPECT_EQ(m_GL->Count("glCompressedTexImage2D"), 1);
}
