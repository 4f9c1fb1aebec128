// The OpenGL ES 1.1 device on Mesa through EGL without a display: its capabilities, and what its
// buffers, texture uploads and render surfaces draw, read back and compared exactly (within one
// step where block colours or 16-bit channels are widened).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Checks by read-back that geometry, textures and render surfaces handed to the device arrive as
// the expected pixels on a 64x48 target. The fixture starts the device, and Read and Pixel fetch
// colours as RGBA values that can be compared and printed. Tests upload or build a resource,
// clear, draw with DrawTexturedQuad, a vertex buffer or immediate calls, and then compare.
// Viewport, bound target, texture units and the global capabilities carry over from one step to
// the next, so tests set or restore them around the draws that depend on them.
struct RGBA
{
    uint8_t r, g, b, a;
    bool operator==(const RGBA&) const = default;
};

// Lets the test framework print a colour when a comparison fails. The casts are needed because
// uint8_t would be written as a character instead of a number.
std::ostream& operator<<(std::ostream& out, const RGBA& c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

class GLES11PixelTest : public GLES11PixelDeviceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight)); }

    // The device writes four bytes per pixel straight into the vector, which works because RGBA is
    // four uint8_t members without padding. Row 0 is the bottom of the picture, so Pixel(4, 2)
    // lies near the lower left corner.
    std::vector<RGBA> Read(int x, int y, int w, int h)
    {
        std::vector<RGBA> pixels(size_t(w) * h);
        m_Device->CaptureScreenshot(x, y, w, h, reinterpret_cast<uint8_t*>(pixels.data()));
        return pixels;
    }
    RGBA Pixel(int x, int y) { return Read(x, y, 1, 1)[0]; }

    // A quad over the whole viewport with texture coordinates 0..1, white.
    void DrawTexturedQuad(TextureID texture)
    {
        // Nearest sampling keeps neighbouring texels from mixing. When the viewport is as large as
        // the texture, each texel lands on exactly one pixel, which the format and region tests
        // rely on.
        m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false);
        m_Device->SetTexture(0, texture, kTexDim2D);
        m_Device->ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
        {
            m_Device->ImmediateColor(1, 1, 1, 1);
            m_Device->ImmediateTexCoordAllUnits(c[0], c[1], 0);
            m_Device->ImmediateVertex(c[0] * 2 - 1, c[1] * 2 - 1, 0);
        }
        m_Device->ImmediateEnd();
        // Unbinds the texture so that a following draw with vertex colours alone is not multiplied
        // by it.
        m_Device->SetTexture(0, TextureID(), kTexDimNone);
    }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
};

// Maps only two channels. A buffer may hold more, and the draw has to skip over them by their
// place in the vertex.
ChannelAssigns PositionAndColor()
{
    ChannelAssigns channels;
    channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
    channels.sourceForTarget[kVertexCompColor] = kVertexChannelColor;
    channels.targetMask = (1u << kVertexCompVertex) | (1u << kVertexCompColor);
    return channels;
}

// A triangle over the whole viewport in one colour, in a static buffer.
VBO* MakeCoveringTriangle(GfxDevice& device, const uint8_t color[4], int streamMode = kVBOStreamStatic)
{
    // The long edge is the line x + y = 2, which just touches the corner (1, 1), so one triangle
    // covers the entire viewport without an inner diagonal.
    const float positions[3][3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
    const uint8_t colors[3][4] = {{color[0], color[1], color[2], color[3]}, {color[0], color[1], color[2], color[3]},
                                  {color[0], color[1], color[2], color[3]}};
    // These arrays live only until the function returns, so the buffer has to hold its own copy of
    // vertices and indices by then.
    uint16_t indices[3] = {0, 1, 2};
    VBO* vbo = device.CreateVertexBuffer();
    vbo->SetStreamMode(streamMode);
    VertexBufferData data;
    data.channels[kVertexChannelPosition] = const_cast<float*>(&positions[0][0]);
    data.channels[kVertexChannelColor] = const_cast<uint8_t*>(&colors[0][0]);
    data.vertexCount = 3;
    data.indices = indices;
    data.indexCount = 3;
    data.indexElementSize = 2;
    vbo->UpdateVertexData(data);
    vbo->UpdateIndexData(data);
    return vbo;
}
}

TEST_F(GLES11PixelTest, CapabilitiesOfMesaFollowTheRules)
{
    EXPECT_NE(m_StartLog.find("Creating OpenGLES1.x graphics device\n"), std::string::npos) << m_StartLog;
    // The renderer's name differs between machines, so the log is compared with the capability
    // string instead of a fixed text.
    EXPECT_NE(m_StartLog.find("Renderer: " + gGraphicsCaps.rendererString + "\n"), std::string::npos) << m_StartLog;
    EXPECT_EQ(m_Device->GetRenderer(), kGfxDeviceGLES11);
    EXPECT_NE(gGraphicsCaps.versionString.find("OpenGL ES-CM 1.1"), std::string::npos) << gGraphicsCaps.versionString;
    EXPECT_NE(gGraphicsCaps.vendorString.find("Mesa"), std::string::npos) << gGraphicsCaps.vendorString;
    EXPECT_EQ(gGraphicsCaps.shaderCaps, 6);
    EXPECT_EQ(gGraphicsCaps.maxTexCoords, 2);
    EXPECT_EQ(gGraphicsCaps.maxLights, 8);
    // The number of units depends on the Mesa driver in use, so only a range is required. Two is
    // the least that the two-coordinate-set tests can work with.
    EXPECT_GE(gGraphicsCaps.maxTexUnits, 2);
    EXPECT_LE(gGraphicsCaps.maxTexUnits, 16);
    EXPECT_GE(gGraphicsCaps.maxTextureSize, 2048);
    EXPECT_GE(gGraphicsCaps.maxRenderTextureSize, 2048);
    EXPECT_EQ(gGraphicsCaps.npotRT, 2);
    EXPECT_TRUE(gGraphicsCaps.hasRenderToTexture);
    EXPECT_TRUE(gGraphicsCaps.hasDepth24);
    EXPECT_FALSE(gGraphicsCaps.hasCubeMaps || gGraphicsCaps.has3DTextures || gGraphicsCaps.hasVertexPrograms);
    // Mesa's OpenGL ES 1.1 context names DXT1 and ETC; DXT3 and DXT5 go up decompressed.
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT3]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT5]);
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatETC_RGB4]);
    EXPECT_FALSE(gGraphicsCaps.supportsTextureFormat[kTexFormatPVRTC_RGB4]);
    for (int format : {kRTFormatARGB32, kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
        EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[format]) << format;
    EXPECT_FALSE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth]);
    EXPECT_EQ(GetContextGLES().width, kWidth);
    EXPECT_EQ(GetContextGLES().height, kHeight);
}

TEST_F(GLES11PixelTest, ClearedFrameReadsBackAsTheClearColour)
{
    ClearTo(0.2f, 0.4f, 0.6f, 1.0f);
    // The clear values are multiples of 1/255: 0.2 * 255 is 51, 0.4 * 255 is 102 and 0.6 * 255 is
    // 153. No rounding is involved and the comparison can be exact.
    const RGBA expected{51, 102, 153, 255};
    // ASSERT stops at the first wrong pixel, where EXPECT could report all 3072 of them.
    for (const RGBA& pixel : Read(0, 0, kWidth, kHeight))
        ASSERT_EQ(pixel, expected);
    m_Device->PresentFrame();
}

TEST_F(GLES11PixelTest, BuffersOfEveryModeAndChannelLayoutDrawTheirColours)
{
    // Lower-left triangle red, upper-right green; extra channels must not disturb the layout.
    const float positions[6][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const uint8_t colors[6][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
    // Six vertices of four floats, enough for the widest extra channel, the tangent. All the
    // extras share it because their values must not show in the picture.
    std::vector<float> filler(6 * 4, 0.5f);
    uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    const ChannelAssigns channels = PositionAndColor();
    const VertexChannel extras[4] = {kVertexChannelNormal, kVertexChannelTexCoord0, kVertexChannelTexCoord1, kVertexChannelTangent};
    // Each bit of the counter switches on one entry of extras, so the loop passes through all 16
    // combinations. For example 5, with bits 0 and 2 set, adds the normal and the second texture
    // coordinate. Every combination moves the colour's place or the vertex size in its own way.
    for (uint32_t extra = 0; extra < 16; ++extra)
        for (int mode : {kVBOStreamStatic, kVBOStreamDynamic})
        {
            SCOPED_TRACE(testing::Message() << "extra " << extra << " mode " << mode);
            VBO* vbo = m_Device->CreateVertexBuffer();
            vbo->SetStreamMode(mode);
            VertexBufferData data;
            data.channels[kVertexChannelPosition] = const_cast<float*>(&positions[0][0]);
            data.channels[kVertexChannelColor] = const_cast<uint8_t*>(&colors[0][0]);
            for (int i = 0; i < 4; ++i)
                if (extra & (1u << i))
                    data.channels[extras[i]] = filler.data();
            data.vertexCount = 6;
            data.indices = indices;
            data.indexCount = 6;
            data.indexElementSize = 2;
            vbo->UpdateVertexData(data);
            vbo->UpdateIndexData(data);
            ClearTo(0, 0, 0, 1);
            vbo->DrawVBO(channels, 0, 6, false, 2, 0, 6, 0, 0);
            // Pixel (4, 2) is deep in the lower-left triangle and (60, 46) deep in the upper-right
            // one, both away from the shared diagonal where coverage would be a close call.
            EXPECT_EQ(Pixel(4, 2), (RGBA{255, 0, 0, 255}));
            EXPECT_EQ(Pixel(kWidth - 4, kHeight - 2), (RGBA{0, 255, 0, 255}));
            // Custom indices draw only the second triangle.
            ClearTo(0, 0, 0, 1);
            // The list starts at the fourth entry and so holds 3, 4 and 5. The clear before it
            // removes the red triangle of the first draw, and black at the lower left then shows
            // that vertices 0 to 2 were not used.
            vbo->DrawCustomIndexed(channels, indices + 3, 3, false, 1, 3, 6, 3, 0, 0);
            EXPECT_EQ(Pixel(4, 2), (RGBA{0, 0, 0, 255}));
            EXPECT_EQ(Pixel(kWidth - 4, kHeight - 2), (RGBA{0, 255, 0, 255}));
            m_Device->DeleteVertexBuffer(vbo);
        }
}

TEST_F(GLES11PixelTest, WritesThroughAMapReachTheNextDraw)
{
    for (int mode : {kVBOStreamStatic, kVBOStreamDynamic})
    {
        SCOPED_TRACE(mode);
        const uint8_t red[4] = {255, 0, 0, 255};
        VBO* vbo = MakeCoveringTriangle(*m_Device, red, mode);
        VertexBufferData mapped;
        ASSERT_TRUE(vbo->MapVertexStream(mapped));
        for (int v = 0; v < 3; ++v)
        {
            // A vertex is three position floats and four colour bytes, 16 bytes in all, so v * 16
            // steps to the same channel of the next vertex.
            uint8_t* color = static_cast<uint8_t*>(mapped.channels[kVertexChannelColor]) + v * 16;
            // Only red and blue are written. The expected (0, 0, 255, 255) therefore also needs
            // the mapped memory to hold the earlier green and alpha values.
            color[0] = 0;
            color[2] = 255;
        }
        // The map is closed before the draw, because that is when the changes have to be handed on
        // to the buffer.
        vbo->UnmapVertexStream();
        ClearTo(0, 0, 0, 1);
        vbo->DrawVBO(PositionAndColor(), 0, 3, false, 1, 0, 3, 0, 0);
        EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (RGBA{0, 0, 255, 255}));
        m_Device->DeleteVertexBuffer(vbo);
    }
}

TEST_F(GLES11PixelTest, TransientChunksOfEveryKindAndImmediateDrawsReachThePixels)
{
    TransientVertexBuffer* tvb = m_Device->GetTransientVertexBuffer();
    // Has to match the layout of a chunk locked with the position and colour channels, since whole
    // vertices are copied into that memory below.
    struct Vertex
    {
        float position[3];
        uint8_t color[4];
    };
    // A full-window quad, written in each kind's own order.
    const Vertex quad[4] = {{{-1, -1, 0}, {0, 0, 255, 255}}, {{1, -1, 0}, {0, 0, 255, 255}}, {{1, 1, 0}, {0, 0, 255, 255}}, {{-1, 1, 0}, {0, 0, 255, 255}}};
    // A strip needs the order 0, 1, 3, 2: its triangles 0, 1, 3 and 1, 3, 2 fill the quad, while
    // 0, 1, 2, 3 would overlap and leave a gap at the left. The indexed strip has its vertices
    // already in that order, so its indices simply count up.
    const struct
    {
        int primitive;
        std::vector<int> order;
        std::vector<uint16_t> indices;
    } cases[] = {
        {kTransientTriangles, {0, 1, 2, 3}, {0, 1, 2, 2, 3, 0}},
        {kTransientTriangleStrip, {0, 1, 3, 2}, {}},
        {kTransientQuads, {0, 1, 2, 3}, {}},
        {kTransientIndexedStrip, {0, 1, 3, 2}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.primitive);
        void* memory = nullptr;
        uint16_t* indices = nullptr;
        ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 4, int(c.indices.size()), c.primitive, &memory, &indices));
        for (size_t i = 0; i < c.order.size(); ++i)
            std::memcpy(static_cast<Vertex*>(memory) + i, &quad[c.order[i]], sizeof(Vertex));
        // Kinds without indices lock zero of them, so there is nothing to copy and the index
        // pointer is not touched.
        if (!c.indices.empty())
            std::memcpy(indices, c.indices.data(), c.indices.size() * 2);
        tvb->Unlock(4, int(c.indices.size()));
        ClearTo(0, 0, 0, 1);
        tvb->Draw(PositionAndColor(), 2);
        EXPECT_EQ(Pixel(2, 2), (RGBA{0, 0, 255, 255}));
        EXPECT_EQ(Pixel(kWidth - 2, kHeight - 2), (RGBA{0, 0, 255, 255}));
    }

    // Immediate drawing has no indices, so the triangle list repeats corners 0 and 2 and sends six
    // vertices for the same quad.
    const struct
    {
        ImmediatePrimitive primitive;
        std::vector<int> order;
    } immediate[] = {{kPrimitiveTriangles, {0, 1, 2, 2, 3, 0}}, {kPrimitiveTriangleStrip, {0, 1, 3, 2}}, {kPrimitiveQuads, {0, 1, 2, 3}}};
    for (const auto& c : immediate)
    {
        SCOPED_TRACE(c.primitive);
        ClearTo(0, 0, 0, 1);
        m_Device->ImmediateBegin(c.primitive);
        // Set once and kept for all vertices up to the end of the primitive. Yellow differs from
        // the blue of the chunks above, so a chunk drawn again by mistake would be noticed.
        m_Device->ImmediateColor(1, 1, 0, 1);
        for (int i : c.order)
            m_Device->ImmediateVertex(quad[i].position[0], quad[i].position[1], 0);
        m_Device->ImmediateEnd();
        EXPECT_EQ(Pixel(2, 2), (RGBA{255, 255, 0, 255}));
        EXPECT_EQ(Pixel(kWidth - 2, kHeight - 2), (RGBA{255, 255, 0, 255}));
    }
}

TEST_F(GLES11PixelTest, ImmediateVerticesWithoutAColourAreWhite)
{
    ClearTo(0, 0, 0, 1);
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(3, -1, 0);
    m_Device->ImmediateVertex(-1, 3, 0);
    m_Device->ImmediateEnd();
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (RGBA{255, 255, 255, 255}));
    // ImmediateEnd has to leave the list empty, or these three vertices would be part of the next
    // immediate draw.
    EXPECT_EQ(m_Device->GetImmediateVertices().size(), 0u);
}

TEST_F(GLES11PixelTest, EveryTextureFormatDrawsAsItsPixels)
{
    const int size = 8;
    // An 8x8 viewport for an 8x8 texture gives one pixel per texel, so the bytes read back line up
    // with the source image.
    m_Device->SetViewport(0, 0, size, size);
    std::vector<uint8_t> rgba(size * size * 4);
    for (int i = 0; i < size * size; ++i)
    {
        // The casts wrap modulo 256 on purpose-made ranges: at i = 7 red is 259 and becomes 3, and
        // at i = 20 green is -5 and becomes 251. The channels thus vary independently and a
        // swapped pair shows up.
        rgba[i * 4 + 0] = uint8_t(i * 37);
        rgba[i * 4 + 1] = uint8_t(255 - i * 13);
        rgba[i * 4 + 2] = uint8_t(i * 91 + 7);
        rgba[i * 4 + 3] = uint8_t(i * 53 + 100);
    }
    const struct
    {
        TextureFormat format;
        const char* log;
    } cases[] = {
        {kTexFormatAlpha8, ""},
        {kTexFormatARGB4444, ""},
        {kTexFormatRGB24, ""},
        {kTexFormatRGBA32, ""},
        {kTexFormatARGB32, ""},
        {kTexFormatRGB565, ""},
        {kTexFormatBGR24, ""},
        {kTexFormatAlpha16, ""},
        {kTexFormatDXT5, "WARNING: DXT texture format is not supported, decompressing texture\n"},
        {kTexFormatETC_RGB4, ""},
        // Named in the driver's extensions but refused by it: decompressed all the same.
        {kTexFormatDXT1, "WARNING: DXT texture format is not supported, decompressing texture\n"},
    };
    for (const auto& c : cases)
    {
        const TextureFormat format = c.format;
        SCOPED_TRACE(format);
        std::vector<uint8_t> source(size_t(ImageByteSize(size, size, format, 1)));
        std::vector<uint8_t> expected(size * size * 4);
        const bool blockFormat = format == kTexFormatDXT1 || format == kTexFormatDXT5 || format == kTexFormatETC_RGB4;
        if (format == kTexFormatETC_RGB4)
        {
            // Arbitrary blocks: whatever they hold, the driver and the software decoder agree.
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = uint8_t(i * 97 + 13);
            ASSERT_TRUE(DecompressBlockFormatImage(format, size, size, source.data(), size, size, expected.data()));
        }
        else if (blockFormat)
        {
            CompressImageDXT(size, size, rgba.data(), source.data(), format == kTexFormatDXT5, false);
            // The expected image is decoded from the compressed blocks and not taken from rgba,
            // because block compression loses detail before the device sees the data.
            ASSERT_TRUE(DecompressBlockFormatImage(format, size, size, source.data(), size, size, expected.data()));
        }
        else if (format == kTexFormatBGR24)
        {
            // Its fallback (RGB24) keeps the colours.
            for (int i = 0; i < size * size; ++i)
            {
                // The source has blue first and red third, while the expected pixels keep the RGBA
                // order with full alpha. A fallback that forgot to swap the two would exchange red
                // and blue.
                source[i * 3 + 0] = rgba[i * 4 + 2];
                source[i * 3 + 1] = rgba[i * 4 + 1];
                source[i * 3 + 2] = rgba[i * 4 + 0];
                expected[i * 4 + 0] = rgba[i * 4 + 0];
                expected[i * 4 + 1] = rgba[i * 4 + 1];
                expected[i * 4 + 2] = rgba[i * 4 + 2];
                expected[i * 4 + 3] = 255;
            }
        }
        else
        {
            BlitterSurface from{size, size, size * 4, GetBlitterPixelFormat(kTexFormatRGBA32), rgba.data()};
            BlitterSurface to{size, size, RowByteSize(size, format), GetBlitterPixelFormat(format), source.data()};
            ASSERT_TRUE(BlitterCopy(to, from, kBlitterScaleNone));
            BlitterSurface back{size, size, size * 4, GetBlitterPixelFormat(kTexFormatRGBA32), expected.data()};
            // Converting to the format and back puts the format's own loss into the expected
            // image, such as the colours an alpha-only format drops or the low bits a 16-bit one
            // cannot hold.
            ASSERT_TRUE(BlitterCopy(back, to, kBlitterScaleNone));
        }
        TextureID texture = m_Device->CreateTextureID();
        const std::string log =
            CaptureGLESLog([&] { m_Device->UploadTexture2D(texture, kTexDim2D, source.data(), size, size, format, 1, true, 0, 0); });
        EXPECT_EQ(log, c.log);
        ClearTo(0, 0, 0, 0);
        DrawTexturedQuad(texture);
        std::vector<RGBA> pixels = Read(0, 0, size, size);
        // 5- and 6-bit channels widen by bit replication in the driver where the blitter rounds
        // value * 255 / max, and block colours are interpolated with the driver's own rounding.
        const int tolerance = format == kTexFormatRGB565 || blockFormat ? 1 : 0;
        // A 5-bit value of 3 replicates to 24 but rounds to 25, hence the one step allowed for
        // RGB565. Four-bit channels need none: 255 / 15 is exactly 17, and replicating the bits
        // also multiplies by 17.
        const uint8_t* got = reinterpret_cast<const uint8_t*>(pixels.data());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], tolerance) << "byte " << i;
        m_Device->DeleteTexture(texture);
    }
    // The capability stays as the driver's extensions give it.
    EXPECT_TRUE(gGraphicsCaps.supportsTextureFormat[kTexFormatDXT1]);
}

TEST_F(GLES11PixelTest, SkippedAndOversizedLevelsLeaveTheSmallerLevel)
{
    // 4x4 red level 0, 2x2 green level 1, 1x1 blue level 2.
    std::vector<uint8_t> data;
    const uint8_t levels[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Writes the levels one after another, largest first, as 16, 4 and 1 pixels, 84 bytes in all.
    // Each level has its own colour, so the pixel drawn tells which level became the texture's
    // largest.
    for (int level = 0, side = 4; level < 3; ++level, side /= 2)
        for (int i = 0; i < side * side; ++i)
            data.insert(data.end(), levels[level], levels[level] + 4);
    // With a limit of 2 the 4x4 level is too large and the green 2x2 one is used, and with a limit
    // of 1 only the blue 1x1 level fits. Skipping one level under a large limit also ends at
    // green.
    const struct
    {
        int maxSize, skip;
        RGBA expected;
    } cases[] = {{2048, 0, {255, 0, 0, 255}}, {2048, 1, {0, 255, 0, 255}}, {2, 0, {0, 255, 0, 255}}, {1, 0, {0, 0, 255, 255}}};
    // The limit is global and is put back after the loop. The loop checks with EXPECT, which does
    // not return early, so a failed comparison cannot leave the small limit to later tests.
    const int maxSize = gGraphicsCaps.maxTextureSize;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.maxSize << " " << c.skip);
        gGraphicsCaps.maxTextureSize = c.maxSize;
        TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, kTexDim2D, data.data(), 4, 4, kTexFormatRGBA32, 3, true, c.skip, 0);
        ClearTo(0, 0, 0, 0);
        DrawTexturedQuad(texture);
        EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), c.expected);
        m_Device->DeleteTexture(texture);
    }
    gGraphicsCaps.maxTextureSize = maxSize;
}

TEST_F(GLES11PixelTest, ARegionUploadReplacesItsPixels)
{
    std::vector<uint8_t> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    const uint8_t green[4] = {0, 255, 0, 255};
    TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, red.data(), 4, 4, kTexFormatRGBA32, 1, true, 0, 0);
    // Replaces one texel at (3, 3) of level 0. The corner opposite to it is checked as well, so an
    // upload that ignored the offset would fail.
    m_Device->UploadTexture2DRegion(texture, green, 0, 3, 3, 1, 1, kTexFormatRGBA32);
    ClearTo(0, 0, 0, 0);
    m_Device->SetViewport(0, 0, 4, 4);
    DrawTexturedQuad(texture);
    EXPECT_EQ(Pixel(0, 0), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(3, 3), (RGBA{0, 255, 0, 255}));
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES11PixelTest, RenderTexturesOfEveryFormatKeepTheirContentsAcrossSwitches)
{
    for (RenderTextureFormat format : {kRTFormatARGB32, kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
    {
        SCOPED_TRACE(format);
        // The create calls fill in these sizes and DestroySurface takes them back, so each surface
        // has to keep its own.
        int colorBytes = 0, depthBytes = 0;
        TextureID id = m_Device->CreateTextureID();
        RenderSurface color = m_Device->CreateColorSurface(id, 32, 32, format, true, false, false, colorBytes);
        RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 32, 32, kDepthFormat24, true, false, depthBytes);
        ASSERT_TRUE(color.IsValid() && depth.IsValid());
        ASSERT_TRUE(m_Device->SetRenderTarget(color, depth, -1, 0));
        m_Device->SetViewport(0, 0, 32, 32);
        ClearTo(0, 0, 1, 1);
        // A pair of empty surfaces stands for the window. The viewport is set again after each of
        // these switches that is followed by a clear, since the two targets differ in size.
        ASSERT_TRUE(m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0));
        m_Device->SetViewport(0, 0, kWidth, kHeight);
        ClearTo(1, 0, 0, 1);
        // Back to the target: still blue; the window: still red.
        m_Device->SetRenderTarget(color, depth, -1, 0);
        // Nothing is drawn between the switch and the read, so the blue must have survived from
        // before. Channels of only 0 and 255 are exact even in the 16-bit formats, so one expected
        // value serves all of them.
        EXPECT_EQ(Pixel(5, 5), (RGBA{0, 0, 255, 255}));
        m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
        EXPECT_EQ(Pixel(5, 5), (RGBA{255, 0, 0, 255}));
        // Samples the surface's colour texture in the window, which checks that what was rendered
        // can also be used as a texture.
        DrawTexturedQuad(id);
        EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (RGBA{0, 0, 255, 255}));
        m_Device->DestroySurface(color, colorBytes);
        m_Device->DestroySurface(depth, depthBytes);
        SetClipSpaceTransforms(kWidth, kHeight); // DestroySurface invalidated the device state
    }
}

TEST_F(GLES11PixelTest, ARenderTexturesDepthBufferHidesWhatIsBehind)
{
    int colorBytes = 0, depthBytes = 0;
    TextureID id = m_Device->CreateTextureID();
    RenderSurface color = m_Device->CreateColorSurface(id, 16, 16, kRTFormatARGB32, true, false, false, colorBytes);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 16, 16, kDepthFormat16, true, false, depthBytes);
    ASSERT_TRUE(color.IsValid() && depth.IsValid());
    m_Device->SetRenderTarget(color, depth, -1, 0);
    m_Device->SetViewport(0, 0, 16, 16);
    ClearTo(0, 0, 0, 1);
    // Uses the description's defaults, which have to write depth and reject what lies farther away
    // for the result below.
    m_Device->SetDepthState(m_Device->CreateDepthState(DepthStateDesc()));
    // Making the colour surface left its texture on unit 0.
    m_Device->SetTexture(0, TextureID(), kTexDimNone);
    // The near quad first, then a far one over it: the near one stays.
    for (const auto& [z, red] : {std::pair{-0.5f, 0.0f}, std::pair{0.5f, 1.0f}})
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        // The near quad gets red 0 and so green 1, the far one the reverse. Without a working
        // depth buffer the far quad, drawn last, would win and the pixel would be red.
        m_Device->ImmediateColor(red, 1 - red, 0, 1);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            m_Device->ImmediateVertex(c[0], c[1], z);
        m_Device->ImmediateEnd();
    }
    EXPECT_EQ(Pixel(8, 8), (RGBA{0, 255, 0, 255}));
    // The window becomes the target again before the surfaces are destroyed, so the device is not
    // left drawing into something that is gone.
    m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
    m_Device->DestroySurface(color, colorBytes);
    m_Device->DestroySurface(depth, depthBytes);
}

TEST_F(GLES11PixelTest, TheTargetCopiesIntoASurfacesTexture)
{
    int colorBytes = 0;
    TextureID id = m_Device->CreateTextureID();
    RenderSurface color = m_Device->CreateColorSurface(id, 16, 16, kRTFormatARGB32, true, false, false, colorBytes);
    ASSERT_TRUE(color.IsValid());
    ClearTo(1, 0, 1, 1);
    m_Device->CopyTargetToSurface(color, RenderSurface(), 0, 0, 16, 16);
    // Wipes the magenta from the window after the copy, so that the colour read at the end can
    // only come from the texture.
    ClearTo(0, 0, 0, 1);
    DrawTexturedQuad(id);
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (RGBA{255, 0, 255, 255}));
    m_Device->DestroySurface(color, colorBytes);
}

TEST_F(GLES11PixelTest, ReadingTheTargetFillsImagesOfTheReadableFormats)
{
    ClearTo(0.2f, 0.4f, 0.6f, 1.0f);
    const struct
    {
        TextureFormat format;
        std::vector<uint8_t> pixel;
    } cases[] = {{kTexFormatRGBA32, {51, 102, 153, 255}}, {kTexFormatRGB24, {51, 102, 153}}, {kTexFormatARGB32, {255, 51, 102, 153}},
                 {kTexFormatAlpha8, {255}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // Sized for four bytes per pixel; narrower formats fill only the front part. Zeros make
        // untouched pixels recognisable.
        std::vector<uint8_t> storage(4 * 3 * 4, 0);
        ImageView image(4, 3, 4 * BytesPerPixelOfFormat(c.format), c.format, storage.data());
        ASSERT_TRUE(m_Device->ReadTargetIntoImage(image, 0, 0, 2, 2, 1, 1));
        // Skips one row of four pixels and one more pixel to reach (1, 1), the first pixel of the
        // 2x2 rectangle. With RGB24 that is 5 * 3 = byte 15. The expected vector's length doubles
        // as the pixel size, so it must match the format.
        const uint8_t* inside = storage.data() + (1 * 4 + 1) * c.pixel.size();
        EXPECT_EQ(std::vector<uint8_t>(inside, inside + c.pixel.size()), c.pixel);
        EXPECT_EQ(storage[0], 0); // outside the rectangle
    }
}

TEST_F(GLES11PixelTest, AResolutionSwitchKeepsTexturesAndBuffers)
{
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, white.data(), 4, 4, kTexFormatRGBA32, 1, true, 0, 0);
    const uint8_t cyan[4] = {0, 255, 255, 255};
    VBO* vbo = MakeCoveringTriangle(*m_Device, cyan);
    // Remembered to compare after the switch: the context has to stay, since textures and buffers
    // belong to it, while the surface is replaced by one of the new size.
    const EGLContext context = GetContextGLES().context;
    const EGLSurface surface = GetContextGLES().surface;

    ASSERT_NO_FATAL_FAILURE(MakeWindow(32, 24));
    EXPECT_EQ(GetContextGLES().context, context);
    EXPECT_NE(GetContextGLES().surface, surface);
    EXPECT_EQ(GetContextGLES().width, 32);
    EXPECT_TRUE(m_Device->IsTextureValid(texture));
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    m_Device->SetViewport(0, 0, 32, 24);
    ClearTo(0, 0, 0, 1);
    // The left half shows the texture and the right half the buffer, so one frame checks both. The
    // clear ran over the full window beforehand, and pixels (8, 12) and (24, 12) are the middles
    // of the halves.
    m_Device->SetViewport(0, 0, 16, 24);
    DrawTexturedQuad(texture);
    m_Device->SetViewport(16, 0, 16, 24);
    vbo->DrawVBO(PositionAndColor(), 0, 3, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(Pixel(8, 12), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(Pixel(24, 12), (RGBA{0, 255, 255, 255}));
    m_Device->DeleteVertexBuffer(vbo);
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES11PixelTest, BuffersComeBackAfterAContextLoss)
{
    const uint8_t orange[4] = {255, 128, 0, 255};
    VBO* vbo = MakeCoveringTriangle(*m_Device, orange); // its arrays are gone once it is made
    // Drops the buffer objects while the context itself stays alive. The vertices can then only
    // come back from the copy that the VBO keeps in memory.
    vbo->UnloadBuffers();
    ASSERT_TRUE(vbo->IsVertexBufferLost());
    CaptureGLESLog([&] { m_Device->ReloadAfterContextLoss(); });
    EXPECT_FALSE(vbo->IsVertexBufferLost());
    // The triangle's positions are in clip space, so the matching transforms must be in force
    // again after the reload before it is drawn.
    SetClipSpaceTransforms(kWidth, kHeight);
    ClearTo(0, 0, 0, 1);
    vbo->DrawVBO(PositionAndColor(), 0, 3, false, 1, 0, 3, 0, 0);
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (RGBA{255, 128, 0, 255}));
    m_Device->DeleteVertexBuffer(vbo);
}
