// The OpenGL device on Mesa's llvmpipe without a display (EGL surfaceless pbuffers): what it draws
// is read back and compared exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Platform/ImageBlitter/ImageBlitter.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
// Four bytes in the order r, g, b, a with no padding, so an array of these can take the RGBA bytes
// of a screenshot directly. Read casts its vector to bytes and relies on this; a further field or
// another order would shift every pixel.
struct RGBA
{
    uint8_t r, g, b, a;
    bool operator==(const RGBA&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The casts to int matter because a
// stream writes uint8_t as a character, not as a number.
std::ostream& operator<<(std::ostream& out, const RGBA& c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// Fixture for tests that draw into a small window-sized target and read it back. Pixel coordinates
// start at the lower left: clip space (-1, -1) is pixel (0, 0), and y grows upwards.
class GLPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        // If the device fails to start, the macro returns from SetUp here, so ApplyDrawingState
        // does not run on a device that did not start.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        ApplyDrawingState();
    }
    // Window viewport, identity matrices, no blending, depth or culling, no lighting.
    void ApplyDrawingState()
    {
        // Tests that change the viewport or lose device state come back to this setup by calling
        // the method again, so it sets everything it needs and does not build on what was set
        // before.
        SetClipSpaceTransforms(kWidth, kHeight);
        BlendStateDesc blend;
        m_Device->SetBlendState(m_Device->CreateBlendState(blend), 0.0f);
        SetPlainRasterState();
    }

    std::vector<RGBA> Read(int x, int y, int w, int h)
    {
        std::vector<RGBA> pixels(size_t(w) * h);
        // The pixels come from the target that is current at the time of the call, so a test has
        // to switch targets before it reads, not after.
        m_Device->CaptureScreenshot(x, y, w, h, reinterpret_cast<uint8_t*>(pixels.data()));
        return pixels;
    }
    RGBA At(int x, int y) { return Read(x, y, 1, 1)[0]; }

    void ClearTo(float r, float g, float b, float a)
    {
        // Depth is cleared to 1 and stencil to 0 along with the colour. A component is stored in 8
        // bits as value * 255, so 0.4 reads back as 102.
        const float color[4] = {r, g, b, a};
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    }

    // A quad over the whole viewport with texture coordinates 0..1, white.
    void DrawTexturedQuad(TextureID texture, TextureDimension dim = kTexDim2D)
    {
        m_Device->SetTextureParams(texture, dim, 0, 1, 1, false);
        m_Device->SetTexture(0, texture, dim);
        m_Device->ImmediateBegin(kPrimitiveQuads);
        // Each corner serves as texture coordinate and, through c * 2 - 1, as clip position: (1,
        // 0) lands at (1, -1). The first uploaded row is therefore drawn at the bottom, where
        // reading starts too, and uploaded and read bytes compare without a flip.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
        {
            m_Device->ImmediateColor(1, 1, 1, 1);
            m_Device->ImmediateTexCoordAllUnits(c[0], c[1], 0);
            m_Device->ImmediateVertex(c[0] * 2 - 1, c[1] * 2 - 1, 0);
        }
        m_Device->ImmediateEnd();
        // Unit 0 is emptied again so that later untextured draws are not tinted and the texture
        // can be deleted or become a render target without still being bound.
        m_Device->SetTexture(0, TextureID(), kTexDimNone);
    }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
};
}

TEST_F(GLPixelTest, CapabilitiesOfMesaFollowTheRules)
{
    EXPECT_NE(gGraphicsCaps.vendorString.find("Mesa"), std::string::npos) << gGraphicsCaps.vendorString;
    // rfind with position 0 can match at index 0 and nowhere else, so this checks that the string
    // begins with the prefix.
    EXPECT_EQ(gGraphicsCaps.fullVersionString.rfind("OpenGL ", 0), 0u);
    EXPECT_TRUE(gGraphicsCaps.hasVBO);
    EXPECT_TRUE(gGraphicsCaps.hasMultitexture);
    EXPECT_TRUE(gGraphicsCaps.hasRenderToTexture);
    EXPECT_TRUE(gGraphicsCaps.hasRenderToCubemap);
    EXPECT_TRUE(gGraphicsCaps.hasS3TCCompression);
    EXPECT_TRUE(gGraphicsCaps.hasBGRATextures);
    EXPECT_TRUE(gGraphicsCaps.hasTwoSidedStencil);
    EXPECT_TRUE(gGraphicsCaps.depthRTNeedsColorBuffer);
    EXPECT_TRUE(gGraphicsCaps.workaroundsEnabled);
    EXPECT_FALSE(gGraphicsCaps.brokenOpenGL);
    EXPECT_EQ(gGraphicsCaps.npotRT, 2);
    EXPECT_EQ(gGraphicsCaps.maxRenderTextureSize, gGraphicsCaps.maxTextureSize);
    EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[kRTFormatRGB565]);
    // These two are upper bounds, since the driver may report fewer; the shader level below is a
    // lower bound.
    EXPECT_LE(gGraphicsCaps.maxTexCoords, 8);
    EXPECT_LE(gGraphicsCaps.maxVertexProgramAttributes, 16);
    EXPECT_GE(gGraphicsCaps.shaderCaps, 20);
}

TEST_F(GLPixelTest, ClearedFrameReadsBackAsTheClearColour)
{
    ClearTo(0.2f, 0.4f, 0.6f, 1.0f);
    // 0.2, 0.4 and 0.6 times 255 are the whole numbers 51, 102 and 153, so the exact comparison
    // does not hang on how the driver rounds.
    const RGBA expected{51, 102, 153, 255};
    // ASSERT ends the test at the first wrong pixel; with EXPECT a wrong clear would report all
    // 3072 of them.
    for (const RGBA& pixel : Read(0, 0, kWidth, kHeight))
        ASSERT_EQ(pixel, expected);
    // Presenting comes after the read because a buffer swap may leave the back buffer's contents
    // undefined.
    m_Device->PresentFrame();
}

TEST_F(GLPixelTest, TriangleOfEveryChannelLayoutReadsBackItsColours)
{
    // Lower-left triangle red, upper-right green; extra channels must not disturb the layout.
    const float positions[6][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const uint8_t colors[6][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
    // Shared by all the extra channels: 24 floats are enough for up to four floats at each of the
    // six vertices.
    std::vector<float> filler(6 * 4, 0.5f);
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    ChannelAssigns channels;
    channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
    channels.sourceForTarget[kVertexCompColor] = kVertexChannelColor;
    // Just position and colour are bound as targets. The extra channels take room in the vertex
    // buffer but feed nothing, so a wrong offset or stride shows up as a wrong shape or colour.
    channels.targetMask = (1u << kVertexCompVertex) | (1u << kVertexCompColor);
    // The four low bits pick the extra channels: 1 normal, 2 first texture coordinate, 4 second, 8
    // tangent. With extra = 5 the buffer holds normals and second coordinates too. Each of the 16
    // combinations runs in both stream modes, 32 draws in all.
    for (uint32_t extra = 0; extra < 16; ++extra)
    {
        SCOPED_TRACE(extra);
        for (int mode = 0; mode < 2; ++mode)
        {
            VBO* vbo = m_Device->CreateVertexBuffer();
            vbo->SetStreamMode(mode);
            VertexBufferData data;
            data.channels[kVertexChannelPosition] = const_cast<float*>(&positions[0][0]);
            data.channels[kVertexChannelColor] = const_cast<uint8_t*>(&colors[0][0]);
            if (extra & 1)
                data.channels[kVertexChannelNormal] = filler.data();
            if (extra & 2)
                data.channels[kVertexChannelTexCoord0] = filler.data();
            if (extra & 4)
                data.channels[kVertexChannelTexCoord1] = filler.data();
            if (extra & 8)
                data.channels[kVertexChannelTangent] = filler.data();
            data.vertexCount = 6;
            data.indices = const_cast<uint16_t*>(indices);
            data.indexCount = 6;
            data.indexElementSize = 2;
            vbo->UpdateVertexData(data);
            vbo->UpdateIndexData(data);
            // The clear wipes the previous round's triangles; without it a draw that does nothing
            // would still find the right colours.
            ClearTo(0, 0, 0, 1);
            vbo->DrawVBO(channels, 0, 6, false, 2, 0, 6, 0, 0);
            // The triangles meet on the diagonal from lower right to upper left. (4, 2) and (60,
            // 46) lie close to the opposite corners, well away from that edge and its fill rules.
            EXPECT_EQ(At(4, 2), (RGBA{255, 0, 0, 255}));
            EXPECT_EQ(At(kWidth - 4, kHeight - 2), (RGBA{0, 255, 0, 255}));
            m_Device->DeleteVertexBuffer(vbo);
        }
    }
}

TEST_F(GLPixelTest, TransientAndImmediateDrawsReachThePixels)
{
    TransientVertexBuffer* tvb = m_Device->GetTransientVertexBuffer();
    // Mirrors the interleaved layout of the locked memory: 12 bytes of position, then 4 of colour,
    // 16 in all. It has to agree with the channel mask given to Lock, because the vertices are
    // copied as raw bytes.
    struct Vertex
    {
        float position[3];
        uint8_t color[4];
    };
    void* memory = nullptr;
    uint16_t* indices = nullptr;
    // Four vertices and no indices are asked for: in quad mode the vertices are taken in order, so
    // the index pointer stays unused.
    ASSERT_TRUE(tvb->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 4, 0, kTransientQuads, &memory, &indices));
    Vertex quad[4] = {{{-1, -1, 0}, {0, 0, 255, 255}}, {{1, -1, 0}, {0, 0, 255, 255}}, {{1, 1, 0}, {0, 0, 255, 255}}, {{-1, 1, 0}, {0, 0, 255, 255}}};
    std::memcpy(memory, quad, sizeof(quad));
    // The memory is written between Lock and Unlock, and Unlock is told how many vertices and
    // indices were really filled in.
    tvb->Unlock(4, 0);
    ChannelAssigns channels;
    channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
    channels.sourceForTarget[kVertexCompColor] = kVertexChannelColor;
    channels.targetMask = (1u << kVertexCompVertex) | (1u << kVertexCompColor);
    ClearTo(0, 0, 0, 1);
    tvb->Draw(channels, 2);
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (RGBA{0, 0, 255, 255}));

    // Clearing again removes the blue quad, so the yellow read below can come from the immediate
    // draw alone.
    ClearTo(0, 0, 0, 1);
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    m_Device->ImmediateColor(1, 1, 0, 1);
    // One oversized triangle covers the whole viewport: its long edge runs along x + y = 2 and
    // just touches the corner (1, 1).
    m_Device->ImmediateVertex(-1, -1, 0);
    m_Device->ImmediateVertex(3, -1, 0);
    m_Device->ImmediateVertex(-1, 3, 0);
    m_Device->ImmediateEnd();
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (RGBA{255, 255, 0, 255}));
}

TEST_F(GLPixelTest, EveryTextureFormatDrawsAsItsPixels)
{
    const int size = 8;
    // With the viewport the size of the texture, each texel falls on exactly one pixel and
    // filtering cannot mix neighbours.
    m_Device->SetViewport(0, 0, size, size);
    std::vector<uint8_t> rgba(size * size * 4);
    for (int i = 0; i < size * size; ++i)
    {
        // The casts wrap modulo 256, which is well defined here: i = 7 gives 259, stored as 3. The
        // channels use different steps, so swapped channels or shifted rows do not compare equal.
        rgba[i * 4 + 0] = uint8_t(i * 37);
        rgba[i * 4 + 1] = uint8_t(255 - i * 13);
        rgba[i * 4 + 2] = uint8_t(i * 91 + 7);
        rgba[i * 4 + 3] = uint8_t(i * 53 + 100);
    }
    const TextureFormat formats[] = {kTexFormatAlpha8, kTexFormatARGB4444, kTexFormatRGB24,   kTexFormatRGBA32, kTexFormatARGB32,
                                     kTexFormatRGB565, kTexFormatBGR24,    kTexFormatAlpha16, kTexFormatDXT1,   kTexFormatDXT3,
                                     kTexFormatDXT5};
    for (TextureFormat format : formats)
    {
        SCOPED_TRACE(format);
        // source holds the bytes in the tested format, expected the RGBA pixels they should draw
        // as. How expected is made depends on the format: decoding the blocks, computing by hand,
        // or a round trip through the blitter.
        std::vector<uint8_t> source(size_t(ImageByteSize(size, size, format, 1)));
        std::vector<uint8_t> expected(size * size * 4);
        if (format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5)
        {
            if (format == kTexFormatDXT3)
            {
                // No DXT3 encoder: blocks of explicit alpha followed by a DXT1 colour block.
                std::vector<uint8_t> dxt1(size_t(ImageByteSize(size, size, kTexFormatDXT1, 1)));
                CompressImageDXT(size, size, rgba.data(), dxt1.data(), false, false);
                // A DXT1 block has 8 bytes and a DXT3 block 16, the first 8 of them alpha, so
                // block n moves from offset 8n to 16n + 8. The 8x8 image has four blocks.
                for (size_t block = 0; block < dxt1.size() / 8; ++block)
                {
                    for (int b = 0; b < 8; ++b)
                        source[block * 16 + b] = uint8_t(0x3C + block * 17 + b * 29);
                    std::memcpy(&source[block * 16 + 8], &dxt1[block * 8], 8);
                    // Four-colour mode so the colour block decodes the same in both formats.
                    if (source[block * 16 + 8] + source[block * 16 + 9] * 256 <= source[block * 16 + 10] + source[block * 16 + 11] * 256)
                        std::swap(source[block * 16 + 8], source[block * 16 + 10]), std::swap(source[block * 16 + 9], source[block * 16 + 11]);
                }
            }
            else
                CompressImageDXT(size, size, rgba.data(), source.data(), format == kTexFormatDXT5, false);
            // Expected is decoded from the finished blocks, not taken from rgba. The encoder's
            // loss, the made-up alpha and any swapped end colours thus count on both sides, and
            // the test compares our decoder with the driver's.
            ASSERT_TRUE(DecompressBlockFormatImage(format, size, size, source.data(), size, size, expected.data()));
        }
        else if (format == kTexFormatAlpha16)
        {
            for (int i = 0; i < size * size; ++i)
            {
                // Times 257 spreads a byte over 16 bits, and adding i makes the low byte differ
                // from the high one. For i = 1 the value is 37 * 257 + 1 = 9510, which the rounded
                // division below turns back into 37.
                const uint16_t value = uint16_t(rgba[i * 4] * 257 + i);
                std::memcpy(&source[i * 2], &value, 2);
                expected[i * 4 + 0] = expected[i * 4 + 1] = expected[i * 4 + 2] = 255;
                expected[i * 4 + 3] = uint8_t((uint32_t(value) * 255 + 32767) / 65535);
            }
        }
        else if (format == kTexFormatBGR24)
        {
            for (int i = 0; i < size * size; ++i)
            {
                // Red and blue change places by hand. The format stores no alpha, so the drawn
                // pixel has to read back as opaque.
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
            // Going to the format and back leaves in expected what the format can hold. In four
            // bits a red of 37 becomes 2 and returns as 34, and 34 is what the driver has to draw.
            BlitterSurface from{size, size, size * 4, GetBlitterPixelFormat(kTexFormatRGBA32), rgba.data()};
            BlitterSurface to{size, size, RowByteSize(size, format), GetBlitterPixelFormat(format), source.data()};
            ASSERT_TRUE(BlitterCopy(to, from, kBlitterScaleNone));
            BlitterSurface back{size, size, size * 4, GetBlitterPixelFormat(kTexFormatRGBA32), expected.data()};
            ASSERT_TRUE(BlitterCopy(back, to, kBlitterScaleNone));
        }
        TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, kTexDim2D, source.data(), size, size, format, 1, true, 0, 0);
        // Blending is off, so the quad writes the texel's alpha unchanged and all four bytes can
        // be compared.
        ClearTo(0, 0, 0, 0);
        DrawTexturedQuad(texture);
        std::vector<RGBA> pixels = Read(0, 0, size, size);
        // Channels of 5 and 6 bits widen by bit replication in the driver where the blitter rounds
        // value * 255 / max, and block colours are interpolated with the driver's own rounding:
        // both differ from ours by at most 1.
        const bool blockFormat = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
        // For example, 3 in five bits widens to 24 by replication but to 25 by rounding. Four-bit
        // channels need no tolerance: both ways give value * 17.
        const int tolerance = format == kTexFormatRGB565 || blockFormat ? 1 : 0;
        const uint8_t* got = reinterpret_cast<const uint8_t*>(pixels.data());
        // The index in the message counts bytes: byte 13 is the green of pixel 3.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], tolerance) << "byte " << i;
        m_Device->DeleteTexture(texture);
    }
}

TEST_F(GLPixelTest, SkippedMipLevelsLeaveTheSmallerLevel)
{
    // 4x4 red level 0, 2x2 green level 1, 1x1 blue level 2: skipping one uploads green first.
    std::vector<uint8_t> data;
    const uint8_t levels[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // The levels lie one after the other without gaps, largest first: 16 + 4 + 1 pixels, 84 bytes.
    for (int level = 0, side = 4; level < 3; ++level, side /= 2)
        for (int i = 0; i < side * side; ++i)
            data.insert(data.end(), levels[level], levels[level] + 4);
    TextureID texture = m_Device->CreateTextureID();
    // The size passed is that of level 0 even though that level is skipped, and the count of 3
    // includes it. Red in the result would mean that nothing was skipped.
    m_Device->UploadTexture2D(texture, kTexDim2D, data.data(), 4, 4, kTexFormatRGBA32, 3, true, 1, 0);
    ClearTo(0, 0, 0, 0);
    DrawTexturedQuad(texture);
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (RGBA{0, 255, 0, 255}));
}

TEST_F(GLPixelTest, RenderTexturesKeepTheirContentsAcrossSwitches)
{
    for (RenderTextureFormat format : {kRTFormatARGB32, kRTFormatRGB565, kRTFormatARGB4444})
    {
        SCOPED_TRACE(format);
        // The create calls receive these counts, and DestroySurface gets the same ones back with
        // the surface they belong to.
        int colorBytes = 0, depthBytes = 0;
        TextureID id = m_Device->CreateTextureID();
        RenderSurface color = m_Device->CreateColorSurface(id, 32, 32, format, true, false, false, colorBytes);
        RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 32, 32, kDepthFormat24, true, false, depthBytes);
        ASSERT_TRUE(color.IsValid() && depth.IsValid());
        ASSERT_TRUE(m_Device->SetRenderTarget(color, depth, -1, 0));
        m_Device->SetViewport(0, 0, 32, 32);
        // Every channel is 0 or full, so the colour survives 4, 5 and 6 bits exactly and one
        // expected value serves all three formats.
        ClearTo(0, 0, 1, 1);
        ASSERT_TRUE(m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0));
        // The target and the window differ in size, so the viewport is set anew after the switch;
        // the 32x32 one would confine the later quad to a corner.
        m_Device->SetViewport(0, 0, kWidth, kHeight);
        ClearTo(1, 0, 0, 1);
        // Back to the target: still blue; the window: still red.
        m_Device->SetRenderTarget(color, depth, -1, 0);
        EXPECT_EQ(At(5, 5), (RGBA{0, 0, 255, 255}));
        m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
        EXPECT_EQ(At(5, 5), (RGBA{255, 0, 0, 255}));
        // The window is the current target by now. Sampling a texture while it is still being
        // rendered to is undefined in OpenGL.
        DrawTexturedQuad(id);
        EXPECT_EQ(At(kWidth / 2, kHeight / 2), (RGBA{0, 0, 255, 255}));
        m_Device->DestroySurface(color, colorBytes);
        m_Device->DestroySurface(depth, depthBytes);
        ApplyDrawingState(); // DestroySurface invalidated the device state
    }
}

TEST_F(GLPixelTest, DepthRenderTextureHoldsDepthAndMasksColour)
{
    int colorBytes = 0, depthBytes = 0;
    TextureID depthTexture = m_Device->CreateTextureID();
    // The colour surface gets no texture: it stands beside the depth surface to complete the pair,
    // and colour writes are off while it is bound.
    RenderSurface color = m_Device->CreateColorSurface(TextureID(), 16, 16, kRTFormatDepth, true, false, false, colorBytes);
    RenderSurface depth = m_Device->CreateDepthSurface(depthTexture, 16, 16, kDepthFormat24, true, false, depthBytes);
    ASSERT_TRUE(color.IsValid() && depth.IsValid());
    m_Device->SetRenderTarget(color, depth, -1, 0);
    EXPECT_FALSE(m_Device->AreColorWritesAllowed());
    m_Device->SetViewport(0, 0, 16, 16);
    const float clearColor[4] = {1, 1, 1, 1};
    // The depth value 0.25 is what the test follows: 0.25 * 255 = 63.75, so about 64 in the colour
    // channels once the texture is drawn. The quad can show it only if colour writes are on again
    // in the window.
    m_Device->Clear(kGfxClearAll, clearColor, 0.25f, 0);
    m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    ClearTo(0, 0, 0, 1);
    // A depth texture samples as luminance.
    DrawTexturedQuad(depthTexture);
    const RGBA pixel = At(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(pixel.r, 64, 2);
    EXPECT_NEAR(pixel.g, 64, 2);
    m_Device->DestroySurface(color, colorBytes);
    m_Device->DestroySurface(depth, depthBytes);
}

TEST_F(GLPixelTest, MipmappedTargetRegeneratesItsLevelsWhenLeft)
{
    int colorBytes = 0, depthBytes = 0;
    TextureID id = m_Device->CreateTextureID();
    // The last flag before the byte count is true here, unlike in the other tests, and gives the
    // texture its smaller levels.
    RenderSurface color = m_Device->CreateColorSurface(id, 16, 16, kRTFormatARGB32, true, false, true, colorBytes);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(), 16, 16, kDepthFormat24, true, false, depthBytes);
    m_Device->SetRenderTarget(color, depth, -1, 0);
    m_Device->SetViewport(0, 0, 16, 16);
    ClearTo(0, 1, 0, 1);
    // The clear touched level 0 alone. Leaving the target is the step that fills the levels below
    // it, so it has to come before the draw.
    m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
    m_Device->SetViewport(0, 0, 2, 2); // a 2x2 quad samples the 2x2 level with a mip filter
    ClearTo(0, 0, 0, 1);
    // 16 texels across 2 pixels make 8 texels a pixel, and log2(8) = 3 selects level 3, which is
    // 16 >> 3 = 2 texels wide. DrawTexturedQuad would set parameters without mip levels and sample
    // level 0, hence the quad written out below.
    m_Device->SetTextureParams(id, kTexDim2D, 2, 1, 1, true);
    m_Device->SetTexture(0, id, kTexDim2D);
    m_Device->ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        m_Device->ImmediateColor(1, 1, 1, 1);
        m_Device->ImmediateTexCoordAllUnits(c[0], c[1], 0);
        m_Device->ImmediateVertex(c[0] * 2 - 1, c[1] * 2 - 1, 0);
    }
    m_Device->ImmediateEnd();
    EXPECT_EQ(At(0, 0), (RGBA{0, 255, 0, 255}));
    m_Device->DestroySurface(color, colorBytes);
    m_Device->DestroySurface(depth, depthBytes);
}

TEST_F(GLPixelTest, ResolutionSwitchKeepsTexturesAndBuffers)
{
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, white.data(), 4, 4, kTexFormatRGBA32, 1, true, 0, 0);
    // The main context is made current first, so the window context about to be replaced is not in
    // use when it goes.
    GetEngineServices().glContext->MakeMainContextCurrent();
    EXPECT_EQ(GetCurrentGraphicsContext(), GetMasterGraphicsContext());
    ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, 32, 32, 0));
    // The old window context is gone; the new one may well sit at its address.
    EXPECT_NE(GetCurrentGraphicsContext(), nullptr);
    EXPECT_NE(GetCurrentGraphicsContext(), GetMasterGraphicsContext());
    // The main context and the new window context: a count of three would mean the old window
    // context was left behind.
    EXPECT_EQ(GetGLContexts().size(), 2u);
    // The texture was uploaded under the old window context, so it survives only if the contexts
    // share their objects. The draw below checks its contents as well as its name.
    EXPECT_TRUE(m_Device->IsTextureValid(texture));
    m_Device->SetViewport(0, 0, 32, 32);
    ClearTo(0, 0, 0, 1);
    DrawTexturedQuad(texture);
    EXPECT_EQ(At(16, 16), (RGBA{255, 255, 255, 255}));
}
