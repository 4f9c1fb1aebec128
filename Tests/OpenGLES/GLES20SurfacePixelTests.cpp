// Render textures, texture uploads and vertex buffers of the OpenGL ES 2.0 device on Mesa: what is
// drawn into a render texture is what a pass then samples, every texture format shows its pixels
// whether it goes up as itself or through its fallback, and every kind of vertex buffer draws.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Graphics/BlockCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/OpenGLES/GLESPixelSupport.h"

namespace
{
// Tests draw into a 32 x 32 window or a render texture and read pixels back from the window. A
// render texture is checked by drawing it over the window with the textured shader.
class GLES20SurfacePixelTest : public GLES20PixelDeviceTest
{
protected:
    void SetUp() override
    {
        // A failed start ends SetUp here, before the shaders below are made without a device.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        ClearWindow();
        m_Textured = std::make_unique<GLESTestShader>(R"(Shader "Test/Textured" {
            Properties { _MainTex ("Base", 2D) = "white" {} }
            SubShader { Pass { BindChannels { Bind "Vertex", vertex Bind "TexCoord", texcoord }
                               Cull Off ZTest Always ZWrite Off SetTexture [_MainTex] { combine texture } } } })");
        m_Flat = std::make_unique<GLESTestShader>(R"(Shader "Test/Flat" {
            Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
            SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })");
    }
    void TearDown() override
    {
        // The shaders are released before the base class tears down. Left to the fixture's
        // destructor, they would go only after TearDown had finished.
        m_Textured.reset();
        m_Flat.reset();
        GLES20PixelDeviceTest::TearDown();
    }

    void ClearWindow()
    {
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    }
    // Turns clip coordinates into a window pixel: -0.5, 0 and 0.5 give pixels 8, 16 and 24. A
    // coordinate of 1 would give 32, one past the edge, so callers stay below it. The result holds
    // red in the top byte and alpha in the lowest.
    uint32_t AtClip(float x, float y) { return At(int((x + 1.0f) * 0.5f * kWidth), int((y + 1.0f) * 0.5f * kHeight)); }

    // Draws the texture over the whole target with its texture coordinates 0..1.
    void DrawTexture(TextureID texture, int width, int height)
    {
        // The texture is set before Apply, so that the pass is applied with it. Its size is given
        // together with the size of one texel.
        m_Textured->GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, width, height, 1.0f / width, 1.0f / height, 1, 1);
        const ChannelAssigns* channels = m_Textured->Apply(0);
        // A fatal assertion in a helper leaves only the helper. The test goes on and then fails at
        // its pixel checks as well.
        ASSERT_NE(channels, nullptr);
        // The temporary buffer lives until the end of the statement, long enough for its draw. A
        // default quad covers the whole target.
        GLESTestQuadBuffer(GLESTestQuad()).Draw(*channels);
    }
    // Draws the flat pass's colour over a part of the target.
    void DrawColour(const float colour[4], const GLESTestQuad& quad)
    {
        m_Flat->GetProperties()->SetVector(FastPropertyName("_Color"), Vector4f(colour[0], colour[1], colour[2], colour[3]));
        const ChannelAssigns* channels = m_Flat->Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuadBuffer(quad).Draw(*channels);
    }

    // One colour render target with its depth buffer.
    struct Target
    {
        TextureID texture;
        RenderSurface color, depth;
        // Filled in when the surfaces are created and handed back when they are destroyed.
        int colorSize = 0, depthSize = 0;
    };
    Target MakeTarget(int size, RenderTextureFormat format = kRTFormatARGB32, bool cube = false)
    {
        Target t;
        t.texture = m_Device->CreateTextureID();
        t.color = m_Device->CreateColorSurface(t.texture, size, size, format, true, cube, false, t.colorSize);
        // The empty texture ID means that this depth buffer cannot be sampled; the colour surface
        // is the one that has a texture.
        t.depth = m_Device->CreateDepthSurface(TextureID(), size, size, kDepthFormat16, true, false, t.depthSize);
        return t;
    }
    void DestroyTarget(Target& t)
    {
        m_Device->DestroySurface(t.color, t.colorSize);
        m_Device->DestroySurface(t.depth, t.depthSize);
    }
    // Leaves the target with its left half in the given colour and its right half in the clear
    // colour, so that one sample on each side tells the draw from the clear. The face matters for
    // cube targets; -1 is passed for the others.
    void DrawIntoTarget(const Target& t, int size, const float clear[4], const float colour[4], int face = -1)
    {
        ASSERT_TRUE(m_Device->SetRenderTargetFace(t.color, t.depth, face));
        // The viewport is set by hand on each change of target, to the target's size here and back
        // to the window's below. Otherwise later window draws would cover only a corner.
        m_Device->SetViewport(0, 0, size, size);
        m_Device->Clear(kGfxClearAll, clear, 1.0f, 0);
        GLESTestQuad left;
        // A default quad runs from -1 to 1, so ending it at 0 leaves the left half.
        left.x1 = 0;
        DrawColour(colour, left);
        m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1);
        m_Device->SetViewport(0, 0, kWidth, kHeight);
    }

    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
    std::unique_ptr<GLESTestShader> m_Textured, m_Flat;
};

// The channels of these colours are fully on or off, so formats with 5, 4 or even 1 bit per
// channel keep them exactly and the tests can compare without rounding.
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
}

TEST_F(GLES20SurfacePixelTest, WhatIsDrawnIntoARenderTextureIsWhatAPassSamples)
{
    struct Case
    {
        RenderTextureFormat format;
        int tolerance;
    } cases[] = {{kRTFormatARGB32, 0}, {kRTFormatRGB565, 0}, {kRTFormatARGB4444, 0}, {kRTFormatARGB1555, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // A context need not offer each format, and those it lacks are passed over instead of
        // failing.
        if (!gGraphicsCaps.SupportsRenderTextureFormat(c.format))
            continue;
        // The row before has drawn its texture over the window, and the check below needs black.
        ClearWindow();
        Target target = MakeTarget(16, c.format);
        ASSERT_TRUE(target.color.IsValid());
        DrawIntoTarget(target, 16, kRed, kGreen);
        // The window was not touched while the target was.
        EXPECT_EQ(AtClip(0.5f, 0), 0x000000FFu);
        DrawTexture(target.texture, 16, 16);
        EXPECT_EQ(AtClip(-0.5f, 0), 0x00FF00FFu);
        // Green on the left comes from the draw and red on the right from the clear, so both
        // reached the texture.
        EXPECT_EQ(AtClip(0.5f, 0), 0xFF0000FFu);
        DestroyTarget(target);
    }
}

TEST_F(GLES20SurfacePixelTest, ATargetDrawsIntoItsTextureAgainAfterAnotherSurfaceWentAway)
{
    Target kept = MakeTarget(16);
    Target other = MakeTarget(16);
    ASSERT_TRUE(m_Device->SetRenderTargetFace(kept.color, kept.depth, -1));
    m_Device->SetViewport(0, 0, 16, 16);
    // The blue has to outlast the change of framebuffer; it is looked for on the right half at the
    // end.
    m_Device->Clear(kGfxClearAll, kBlue, 1.0f, 0);
    // Destroying any surface invalidates the device state, which deletes the framebuffer that
    // the current target was attached to; setting the target again attaches it to a new one.
    DestroyTarget(other);
    m_Device->SetRenderTargetFace(kept.color, kept.depth, -1);
    m_Device->SetViewport(0, 0, 16, 16);
    GLESTestQuad left;
    left.x1 = 0;
    DrawColour(kRed, left);
    m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1);
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    // Had the red quad gone to the window instead of the target, it would show here.
    EXPECT_EQ(AtClip(-0.5f, 0), 0x000000FFu);
    DrawTexture(kept.texture, 16, 16);
    EXPECT_EQ(AtClip(-0.5f, 0), 0xFF0000FFu);
    // The right half was not drawn after the target was set again. Blue there shows that the
    // texture kept its earlier contents.
    EXPECT_EQ(AtClip(0.5f, 0), 0x0000FFFFu);
    DestroyTarget(kept);
}

TEST_F(GLES20SurfacePixelTest, CubeTargetsDrawEachFace)
{
    Target cube = MakeTarget(8, kRTFormatARGB32, true);
    ASSERT_TRUE(cube.color.IsValid());
    // Six different colours in the order of OpenGL's cube faces: +X, -X, +Y, -Y, +Z, -Z. The
    // normals below follow the same order, so a swapped or repeated face gives a wrong colour.
    const float faces[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 1, 1}};
    // Clear and quad have the same colour, so the whole face is uniform and it does not matter
    // where it is sampled.
    for (int face = 0; face < 6; ++face)
        DrawIntoTarget(cube, 8, faces[face], faces[face], face);
    // Only one level was drawn, so the filter must not ask for mip maps.
    m_Device->SetTextureParams(cube.texture, kTexDimCUBE, 0, 1, 1, false);
    GLESTestShader shader(R"(Shader "Test/Cube" {
        Properties { _Cube ("Cube", Cube) = "" { TexGen CubeNormal } }
        SubShader { Pass { Cull Off ZTest Always ZWrite Off SetTexture [_Cube] { combine texture } } } })");
    shader.GetProperties()->GetOrCreateTexEnv(FastPropertyName("_Cube")).texEnv->SetTexture(cube.texture, kTexDimCUBE, nullptr, nullptr);
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face)
    {
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        // The shader takes its cube coordinates from the normal. With one normal for the whole
        // quad, every pixel looks at the centre of the same face.
        std::copy(normals[face], normals[face] + 3, quad.normal);
        GLESTestQuadBuffer(quad).Draw(*channels);
        // Packs the colour the way AtClip returns it: yellow (1, 1, 0) becomes 0xFFFF00FF.
        const uint32_t expected = uint32_t(faces[face][0] * 255) << 24 | uint32_t(faces[face][1] * 255) << 16 | uint32_t(faces[face][2] * 255) << 8 | 0xFF;
        EXPECT_EQ(AtClip(0, 0), expected) << face;
    }
    DestroyTarget(cube);
}

TEST_F(GLES20SurfacePixelTest, ADepthTextureHoldsTheDepthOfWhatWasDrawn)
{
    ASSERT_TRUE(gGraphicsCaps.SupportsRenderTextureFormat(kRTFormatDepth));
    int colorSize = 0, depthSize = 0;
    const TextureID depthTexture = m_Device->CreateTextureID();
    // Here it is the other way round from MakeTarget: the colour surface has no texture and the
    // depth surface has one, since depth is what gets sampled.
    RenderSurface color = m_Device->CreateColorSurface(TextureID(), 16, 16, kRTFormatDepth, true, false, false, colorSize);
    RenderSurface depth = m_Device->CreateDepthSurface(depthTexture, 16, 16, kDepthFormat16, true, true, depthSize);
    ASSERT_TRUE(color.IsValid() && depth.IsValid());
    ASSERT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    m_Device->SetViewport(0, 0, 16, 16);
    m_Device->Clear(kGfxClearAll, kRed, 1.0f, 0);
    // The target was cleared to depth 1, so the quad passes LEqual, and ZWrite has to be on for
    // its depth to be stored.
    GLESTestShader writer(R"(Shader "Test/Depth" { SubShader { Pass { Cull Off ZTest LEqual ZWrite On } } })");
    const ChannelAssigns* channels = writer.Apply(0);
    ASSERT_NE(channels, nullptr);
    GLESTestQuad left;
    left.x1 = 0;
    left.z = 0.5f; // window depth 0.75
    GLESTestQuadBuffer(left).Draw(*channels);
    m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1);
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    m_Device->SetTextureParams(depthTexture, kTexDim2D, 0, 1, 1, false);
    DrawTexture(depthTexture, 16, 16);
    // The depth arrives in the red channel: 0.75 * 255 = 191.25. The tolerance covers rounding in
    // the 16-bit depth buffer and in the 8-bit window. The right half keeps the cleared depth of
    // 1, which is 255.
    EXPECT_NEAR(int(AtClip(-0.5f, 0) >> 24), 191, 2);
    EXPECT_EQ(int(AtClip(0.5f, 0) >> 24), 255);
    m_Device->DestroySurface(color, colorSize);
    m_Device->DestroySurface(depth, depthSize);
}

TEST_F(GLES20SurfacePixelTest, EveryTextureFormatShowsItsPixelsAsItselfAndThroughItsFallback)
{
    // A 4 x 4 image of one colour in every format (block formats made from it where there is an
    // encoder, or written out: a uniform ETC block).
    const uint8_t rgba[4] = {255, 0, 255, 255};
    std::vector<uint8_t> rgbaImage(16 * 4);
    for (int i = 0; i < 16; ++i)
        std::memcpy(&rgbaImage[size_t(i) * 4], rgba, 4);
    auto converted = [&](TextureFormat format) {
        // The buffer gets the size the format itself reports, and the blit then converts the RGBA
        // pixels into it.
        std::vector<uint8_t> out(size_t(ImageByteSize(4, 4, format, 1)));
        ImageView source(4, 4, 16, kTexFormatRGBA32, rgbaImage.data());
        ImageView(4, 4, RowByteSize(4, format), format, out.data()).BlitImage(source);
        return out;
    };
    auto dxt = [&](bool dxt5) {
        // A 4 x 4 image is a single block, 8 bytes in DXT1 and 16 in DXT5.
        std::vector<uint8_t> out(dxt5 ? 16 : 8);
        CompressImageDXT(4, 4, rgbaImage.data(), out.data(), dxt5, false);
        return out;
    };
    // A DXT3 block is 8 bytes of alpha, 4 bits for each pixel, followed by a colour block like
    // that of DXT1. The 0xFF bytes make all 16 pixels opaque.
    std::vector<uint8_t> dxt3(8, 0xFF);
    const std::vector<uint8_t> dxt1 = dxt(false);
    dxt3.insert(dxt3.end(), dxt1.begin(), dxt1.end());
    // Individual mode, table 0, every pixel index 0 (+2): (0xF, 0x0, 0x8) becomes (255, 2, 138).
    const std::vector<uint8_t> etc = {0xFF, 0x00, 0x88, 0x00, 0, 0, 0, 0};
    struct Case
    {
        TextureFormat format;
        std::vector<uint8_t> data;
        // Only red, green and blue of this value are compared below, so its last byte has no
        // effect.
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {kTexFormatRGBA32, converted(kTexFormatRGBA32), 0xFF00FFFF},
        {kTexFormatARGB32, converted(kTexFormatARGB32), 0xFF00FFFF},
        {kTexFormatRGB24, converted(kTexFormatRGB24), 0xFF00FFFF},
        {kTexFormatRGB565, converted(kTexFormatRGB565), 0xFF00FFFF},
        {kTexFormatARGB4444, converted(kTexFormatARGB4444), 0xFF00FFFF},
        {kTexFormatAlpha8, converted(kTexFormatAlpha8), 0x000000FF},
        {kTexFormatDXT1, dxt1, 0xFF00FFFF},
        {kTexFormatDXT3, dxt3, 0xFF00FFFF},
        {kTexFormatDXT5, dxt(true), 0xFF00FFFF},
        {kTexFormatETC_RGB4, etc, 0xFF028AFF},
        // No decoder for these: the fallback sends a cleared image.
        {kTexFormatPVRTC_RGB4, std::vector<uint8_t>(32, 0x55), 0x00000000},
        {kTexFormatATC_RGBA8, std::vector<uint8_t>(16, 0x55), 0x00000000},
    };
    for (const Case& c : cases)
    {
        // Contexts may lack the block formats: those are decompressed.
        for (bool fallback : {false, true})
        {
            SCOPED_TRACE(std::to_string(c.format) + (fallback ? " through its fallback" : " as itself"));
            // The real capability is kept because the fallback pass changes it. The pass as itself
            // needs a format the context supports, and the fallback pass runs for compressed
            // formats only, so an uncompressed format is tested once at most.
            const bool native = gGraphicsCaps.supportsTextureFormat[c.format];
            if ((!native && !fallback) || (fallback && !IsCompressedTextureFormat(c.format)))
                continue;
            if (fallback)
                gGraphicsCaps.supportsTextureFormat[c.format] = false;
            const TextureID texture = m_Device->CreateTextureID();
            CaptureGLESLog([&] { m_Device->UploadTexture2D(texture, kTexDim2D, c.data.data(), 4, 4, c.format, 1, true, 0, 0); });
            m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false);
            // The flag is put back straight after the upload. The capabilities are global, and
            // left changed they would affect whatever reads them next.
            gGraphicsCaps.supportsTextureFormat[c.format] = native;
            // Black again, so that a draw that does nothing cannot pass with the pixels of the
            // format before it.
            ClearWindow();
            DrawTexture(texture, 4, 4);
            const uint32_t pixel = AtClip(0, 0);
            ExpectRGBNear(pixel, int(c.expected >> 24), int(c.expected >> 16 & 0xFF), int(c.expected >> 8 & 0xFF), 1);
            m_Device->DeleteTexture(texture);
        }
    }
}

TEST_F(GLES20SurfacePixelTest, LevelsBeyondTheSizeLimitAreSkippedAndTheNextIsLevelZero)
{
    // Three levels of one colour each: red 4 x 4, green 2 x 2, blue 1 x 1.
    std::vector<uint8_t> levels;
    // The levels lie one after another, 16 + 4 + 1 pixels or 84 bytes, in the order in which the
    // upload reads them.
    for (auto [side, colour] : {std::pair{4, 0xFF0000FFu}, {2, 0x00FF00FFu}, {1, 0x0000FFFFu}})
        for (int i = 0; i < side * side; ++i)
            levels.insert(levels.end(), {uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
    struct Case
    {
        // A limit of 2 drops the 4 x 4 level and leaves green as level zero, and a limit of 1
        // drops two levels and leaves blue. Skipping two levels under a roomy limit of 64 reaches
        // the same blue.
        int maxTextureSize, skip;
        uint32_t expected;
    } cases[] = {{64, 0, 0xFF0000FF}, {2, 0, 0x00FF00FF}, {64, 2, 0x0000FFFF}, {1, 0, 0x0000FFFF}};
    const int limit = gGraphicsCaps.maxTextureSize;
    for (const Case& c : cases)
    {
        // The lowered limit is in force for the upload alone and is restored before the texture is
        // drawn.
        gGraphicsCaps.maxTextureSize = c.maxTextureSize;
        const TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, kTexDim2D, levels.data(), 4, 4, kTexFormatRGBA32, 3, true, c.skip, 0);
        gGraphicsCaps.maxTextureSize = limit;
        // Filter 0 samples level zero even when there are mip maps, so the colour tells which
        // source level became level zero.
        m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, true);
        DrawTexture(texture, 4, 4);
        EXPECT_EQ(AtClip(0, 0), c.expected) << c.maxTextureSize << " " << c.skip;
        m_Device->DeleteTexture(texture);
    }
}

TEST_F(GLES20SurfacePixelTest, RegionUploadsAndReadBackKeepTheirPixels)
{
    const TextureID texture = MakeGLESTestTexture(2, 2, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
    // The bytes are alpha, red, green, blue. Sent on as RGBA without reordering they would be
    // opaque red, the colour already in the texture, and the check below would catch it.
    const uint8_t argb[4] = {0xFF, 0x00, 0x00, 0xFF}; // ARGB32 blue
    // Replaces the single texel at (1, 1), the upper right one; the draw below shows each texel as
    // 16 x 16 pixels.
    m_Device->UploadTexture2DRegion(texture, argb, 0, 1, 1, 1, 1, kTexFormatARGB32);
    DrawTexture(texture, 2, 2);
    EXPECT_EQ(AtClip(-0.5f, -0.5f), 0xFF0000FFu);
    EXPECT_EQ(AtClip(0.5f, 0.5f), 0x0000FFFFu);
    // Into images of the formats the device reads, at an offset.
    for (TextureFormat format : {kTexFormatRGB24, kTexFormatARGB32, kTexFormatRGBA32})
    {
        const int bpp = BytesPerPixelOfFormat(format);
        std::vector<uint8_t> pixels(size_t(4 * 4 * bpp), 0);
        ImageView image(4, 4, 4 * bpp, format, pixels.data());
        // Reads the 2 x 2 pixels in the window's upper right corner, which are blue, and puts them
        // at (1, 1) in the image. They cover (1, 1) to (2, 2).
        ASSERT_TRUE(m_Device->ReadTargetIntoImage(image, kWidth - 2, kHeight - 2, 2, 2, 1, 1)) << format;
        std::vector<uint8_t> rgbaOut(16 * 4);
        // Converting to RGBA lets the same byte positions be checked for each format.
        ImageView(4, 4, 16, kTexFormatRGBA32, rgbaOut.data()).BlitImage(image);
        // Pixel (2, 2) is the last one inside the rectangle, so it also shows that the full width
        // and height were copied.
        const uint8_t* corner = &rgbaOut[size_t(2 * 4 + 2) * 4];
        EXPECT_EQ(corner[0], 0) << format;
        EXPECT_EQ(corner[2], 255) << format;
        EXPECT_EQ(rgbaOut[2], 0) << format; // outside the rectangle: untouched
    }
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES20SurfacePixelTest, VertexBuffersOfEveryKindDraw)
{
    GLESTestShader coloured(R"(Shader "Test/VertexColour" {
        SubShader { Pass { BindChannels { Bind "Vertex", vertex Bind "Color", color } Cull Off ZTest Always ZWrite Off } } })");
    // The pass is applied once, and the draws of this test all use its channels. Each kind of
    // buffer gets its own part of the window, so no draw hides another.
    const ChannelAssigns* channels = coloured.Apply(0);
    ASSERT_NE(channels, nullptr);
    // A stream buffer written through three maps: its last vertices show.
    GLESTestQuad quad;
    quad.x1 = 0;
    quad.y1 = 0;
    GLESTestQuadBuffer stream(quad, kVBOStreamDynamic);
    for (uint8_t red : {50, 100, 150})
    {
        VertexBufferData mapped;
        ASSERT_TRUE(stream.Get()->MapVertexStream(mapped));
        uint8_t* colours = static_cast<uint8_t*>(mapped.channels[kVertexChannelColor]);
        for (int v = 0; v < 4; ++v)
            colours[v * 36] = red; // the stride of position, normal, colour and texture coordinates
        stream.Get()->UnmapVertexStream();
        stream.Draw(*channels);
    }
    // 0x96 is 150, the value from the last map. 0x32 or 0x64 would mean that a draw had used older
    // contents.
    EXPECT_EQ(AtClip(-0.5f, -0.5f), 0x96FFFFFFu);
    // Custom indices of a static buffer: only the first triangle of the quad.
    GLESTestQuad upper;
    upper.y0 = 0;
    upper.color[1] = 0;
    GLESTestQuadBuffer indexed(upper);
    // The triangle is one half of the quad, cut along its diagonal. The point (0.8, 0.2) lies
    // inside it, while (-0.8, 0.8) lies in the other half and stays black.
    const uint16_t firstTriangle[3] = {0, 1, 2};
    indexed.Get()->DrawCustomIndexed(*channels, firstTriangle, 3, false, 1, 0, 4, 4, 0, 0);
    EXPECT_EQ(AtClip(0.8f, 0.2f), 0xFF00FFFFu);
    EXPECT_EQ(AtClip(-0.8f, 0.8f), 0x000000FFu);
    // Transient chunks: quads, a strip and indexed triangles, each in one column.
    TransientVertexBuffer* transient = m_Device->GetTransientVertexBuffer();
    struct Chunk
    {
        int primitive;
        float x0, x1;
        uint8_t colour[4];
    } chunks[] = {
        {kTransientQuads, 0.0f, 0.3f, {255, 0, 0, 255}},
        {kTransientTriangleStrip, 0.3f, 0.6f, {0, 255, 0, 255}},
        {kTransientTriangles, 0.6f, 1.0f, {0, 0, 255, 255}},
    };
    for (const Chunk& c : chunks)
    {
        void* vertices = nullptr;
        uint16_t* indices = nullptr;
        const bool indexedChunk = TransientVertexBuffer::UsesIndices(c.primitive);
        // Position and colour alone make a vertex of 12 + 4 = 16 bytes, which is the stride used
        // for writing below. Indices are reserved only for a primitive that uses them.
        ASSERT_TRUE(transient->Lock(kVertexChannelMaskPosition | kVertexChannelMaskColor, 4, indexedChunk ? 6 : 0, c.primitive, &vertices, &indices));
        // Corners in quad order, or strip order for the strip.
        const float corners[4][2] = {{c.x0, -1}, {c.x1, -1}, {c.x1, 0}, {c.x0, 0}};
        const int order[4] = {0, 1, 2, 3};
        // A strip needs the last two corners swapped: 0, 1, 3 and 1, 3, 2 fill the rectangle. In
        // quad order its triangles would overlap and leave a gap on the left.
        const int stripOrder[4] = {0, 1, 3, 2};
        uint8_t* out = static_cast<uint8_t*>(vertices);
        for (int v = 0; v < 4; ++v)
        {
            const int corner = c.primitive == kTransientTriangleStrip ? stripOrder[v] : order[v];
            const float position[3] = {corners[corner][0], corners[corner][1], 0};
            std::memcpy(out + v * 16, position, 12);
            std::memcpy(out + v * 16 + 12, c.colour, 4);
        }
        if (indexedChunk)
        {
            // Two triangles that share the diagonal from corner 0 to corner 2.
            const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(indices, quadIndices, sizeof(quadIndices));
        }
        // Unlock is told how many vertices and indices were written, here as many as were
        // reserved, and it has to come before the draw.
        transient->Unlock(4, indexedChunk ? 6 : 0);
        transient->Draw(*channels, 2);
        const uint32_t expected = uint32_t(c.colour[0]) << 24 | uint32_t(c.colour[1]) << 16 | uint32_t(c.colour[2]) << 8 | 0xFF;
        // The sample is taken in the middle of the chunk's own column, at x = 0.15, 0.45 and 0.8,
        // away from its neighbours.
        EXPECT_EQ(AtClip((c.x0 + c.x1) * 0.5f, -0.5f), expected) << c.primitive;
    }
}
