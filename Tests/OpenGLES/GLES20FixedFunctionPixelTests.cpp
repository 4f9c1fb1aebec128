// The generated fixed-function programs on Mesa: they compile and link for every kind of key, and
// draw what the fixed-function pipeline would: colours, lighting, texture-coordinate generation,
// fog, combiner stages and the alpha test. Exact where nothing is computed, within one step for
// combiner arithmetic and two for lighting and fog.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Tests/OpenGLES/GLESPixelSupport.h"

namespace
{
// Draws small quads with generated fixed-function programs and compares single pixels with values
// worked out by hand. SetUp starts a 32 x 32 device, sets transforms that let quads be given in
// clip space, and clears to black. Most tests then walk a table of cases: build a shader from
// text, Apply a pass to get its channel assignments, draw a GLESTestQuad through them and read the
// result with AtClip. Cases share one surface, so a case must draw over, or clear, what the
// previous one left at the points it reads.
class GLES20FixedFunctionTest : public GLES20PixelDeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use m_Device
        // without checking it.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    }

    // The pixel whose centre is nearest to the clip-space point.
    uint32_t AtClip(float x, float y) { return At(int((x + 1.0f) * 0.5f * kWidth), int((y + 1.0f) * 0.5f * kHeight)); }

    // AtClip maps -1..1 onto 0..32, so (-0.5, 0) reads pixel (8, 16). A coordinate of exactly 1
    // would give 32, one past the last pixel, so points must stay below 1.
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
};

// Clamping first lets expectations run past 1, as a fully lit red of 1.1 does, and still give 255.
// Halves round up: 0.5 gives 127.5 and then 128.
int Channel(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
}

TEST_F(GLES20FixedFunctionTest, ProgramsOfEveryKindOfKeyCompileAndLink)
{
    // The keys of the golden texts and a few more: every piece of the generator on this driver.
    std::vector<FixedFunctionStateGLES20> keys;
    FixedFunctionStateGLES20 key;
    keys.push_back(key);
    // Four lit keys. The emission and the ambient-and-diffuse vertex sources take opposite values,
    // and one light goes with linear fog, four with exponential.
    for (int lights : {1, 4})
        for (int directional : {0, 1})
        {
            FixedFunctionStateGLES20 lit;
            lit.lighting = 1;
            lit.lightCount = int8_t(lights);
            lit.allLightsDirectional = uint8_t(directional);
            lit.emissionFromVertex = uint8_t(directional);
            lit.ambientAndDiffuseFromVertex = uint8_t(1 - directional);
            lit.fogMode = int8_t(lights == 4 ? kFogExp : kFogLinear);
            keys.push_back(lit);
        }
    // Counts through the enum, so the modes have to stay contiguous. The cube flag below also
    // relies on their order: from kTexGenCubeReflect on, the stages use cube maps.
    for (int texGen = kTexGenDisabled; texGen <= kTexGenCubeNormal; ++texGen)
    {
        FixedFunctionStateGLES20 stages;
        stages.stageCount = 3;
        for (int i = 0; i < 3; ++i)
        {
            stages.texGen[i] = texGen;
            stages.cubeMap[i] = texGen >= kTexGenCubeReflect;
            // Adding the index gives the three stages different colour combiner words, so the
            // generator cannot write the same expression three times.
            stages.colorCombiners[i] = 0x0101A006u + uint32_t(i);
            stages.alphaCombiners[i] = 0x01050607u;
        }
        // The remainders spread the six alpha functions starting at kFuncLess and the four fog
        // values 0 to 3 over the keys, instead of testing every combination.
        stages.alphaFunc = int8_t(kFuncLess + texGen % 6);
        stages.fogMode = int8_t(texGen % 4);
        keys.push_back(stages);
    }
    std::string log;
    log = CaptureGLESLog([&] {
        for (const FixedFunctionStateGLES20& k : keys)
            EXPECT_NE(GetFixedFunctionProgramGLES20(k).GetProgram(), 0u);
    });
    // A non-zero handle is not enough: a logged driver message fails the test too, and the log is
    // printed with it.
    EXPECT_EQ(log.find("GLSL info log"), std::string::npos) << log;
}

TEST_F(GLES20FixedFunctionTest, UnlitPassesDrawTheirColourAndVertexColours)
{
    GLESTestShader flat(R"(Shader "Test/Flat" {
        Properties { _Color ("Color", Color) = (0, 1, 0, 1) }
        SubShader { Pass { Color [_Color] Cull Off ZTest Always ZWrite Off } } })");
    const ChannelAssigns* channels = flat.Apply(0);
    ASSERT_NE(channels, nullptr);
    GLESTestQuad left;
    left.x1 = 0;
    left.color[0] = 200; // the pass binds no colour: the vertex colour does not show
    // The buffer is a temporary that lasts to the end of the statement, which covers the draw.
    GLESTestQuadBuffer(left).Draw(*channels);
    EXPECT_EQ(AtClip(-0.5f, 0), 0x00FF00FFu);

    GLESTestShader coloured(R"(Shader "Test/VertexColour" {
        SubShader { Pass { BindChannels { Bind "Vertex", vertex Bind "Color", color } Cull Off ZTest Always ZWrite Off } } })");
    channels = coloured.Apply(0);
    ASSERT_NE(channels, nullptr);
    GLESTestQuad right;
    right.x0 = 0;
    right.color[0] = 10;
    right.color[1] = 20;
    right.color[2] = 30;
    GLESTestQuadBuffer(right).Draw(*channels);
    // 10, 20 and 30 are 0A, 14 and 1E in hex, with the quad's default alpha of FF. This draws
    // exactly, with no tolerance.
    EXPECT_EQ(AtClip(0.5f, 0), 0x0A141EFFu);
    // The right quad starts at x = 0, so the left half must still show the first quad's green.
    EXPECT_EQ(AtClip(-0.5f, 0), 0x00FF00FFu);

    // Immediate mode draws with the pass's colour too.
    flat.Apply(0);
    m_Device->ImmediateBegin(kPrimitiveQuads);
    // A strip along the bottom, from y = -1 to -0.5. The point read at (0.5, -0.9) was covered by
    // the vertex-coloured quad before, so green there can come just from this draw.
    for (const auto& c : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, -0.5f}, {-1.0f, -0.5f}})
        m_Device->ImmediateVertex(c.first, c.second, 0);
    m_Device->ImmediateEnd();
    EXPECT_EQ(AtClip(0.5f, -0.9f), 0x00FF00FFu);
}

TEST_F(GLES20FixedFunctionTest, LightsLightTheMaterialPerVertex)
{
    GLESTestShader lit(R"(Shader "Test/Lit" {
        Properties { _Color ("Color", Color) = (1, 0.5, 0.25, 1) }
        SubShader { Pass { Material { Diffuse [_Color] Ambient (0.2, 0.2, 0.2, 1) Emission (0, 0, 0.1, 0) } Lighting On
                           Cull Off ZTest Always ZWrite Off } } })");
    // Ambient light 0.5 times the material's 0.2 adds 0.1 to every channel, and the emission adds
    // another 0.1 to blue. These are the 0.1 and 0.2 in the expected colours.
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    m_Device->SetAmbient(ambient);
    struct Case
    {
        const char* name;
        GfxLight light;
        GLESTestQuad quad;
        float expectedFactor; // N.L times attenuation times the spot factor at every corner
    };
    // The vector is the way the light travels, with w = 0. The quad's normal points along +z, so
    // (0, 0, -1) lights it fully, (0, 0, 1) comes from behind and gives 0, and the tilted normal
    // (0.6, 0, 0.8) gives 0.8.
    auto directional = [](float x, float y, float z) {
        GfxLight light;
        light.type = GfxLight::kLightDirectional;
        light.position.Set(x, y, z, 0);
        light.color[0] = light.color[1] = light.color[2] = light.color[3] = 1.0f;
        return light;
    };
    // A positive spot angle makes a spot light of type 0 and anything else a point light of type
    // 2. With w = 1 the position is a real place, and quadAtten multiplies the squared distance in
    // the attenuation.
    auto point = [](float z, float quadAtten, float spotAngle) {
        GfxLight light;
        light.type = spotAngle > 0 ? 0 : 2;
        light.position.Set(0, 0, z, 1);
        light.spotDirection.Set(0, 0, -1, 0);
        light.spotAngle = spotAngle;
        light.quadAtten = quadAtten;
        light.color[0] = light.color[1] = light.color[2] = light.color[3] = 1.0f;
        return light;
    };
    GLESTestQuad facing;
    GLESTestQuad tilted;
    tilted.normal[0] = 0.6f;
    tilted.normal[2] = 0.8f;
    // Corners at 0.2 lie 0.04 + 0.04 + 4 = 4.08 from the light in squared distance. They are about
    // 8 degrees off the spot's axis, well inside the 30 degrees on either side that an angle of 60
    // allows.
    GLESTestQuad small;
    small.x0 = small.y0 = -0.2f;
    small.x1 = small.y1 = 0.2f;
    // A point light 2 above the quad's centre: every corner of the full quad is sqrt(6) away.
    const float cornerDistance = std::sqrt(6.0f);
    // About 0.816. With attenuation 1 / (1 + 0.25 * 6) = 0.4 the point light's factor is 0.327, so
    // red is 0.1 + 0.327, or 109.
    const float nDotL = 2.0f / cornerDistance;
    const float smallDistance = std::sqrt(4.08f);
    // In the first spot case the corners are about 35 degrees off the axis, outside the cone. The
    // centre is right under the light but still expects 0, because the light is worked out at the
    // corners and interpolated.
    const Case cases[] = {
        {"facing directional light", directional(0, 0, -1), facing, 1.0f},
        {"tilted directional light", directional(0, 0, -1), tilted, 0.8f},
        {"behind directional light", directional(0, 0, 1), facing, 0.0f},
        {"point light", point(2, 0.25f, -1), facing, nDotL / (1.0f + 0.25f * 6.0f)},
        {"spot light, corners outside the cone", point(2, 0.25f, 60), facing, 0.0f},
        {"spot light, corners inside the cone", point(2, 0.25f, 60), small, (2.0f / smallDistance) / (1.0f + 0.25f * 4.08f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Device->SetLight(0, c.light);
        // Turns off the lights from index 1 up, so light 0 is the sole source besides the ambient
        // light.
        m_Device->DisableLights(1);
        const ChannelAssigns* channels = lit.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuadBuffer(c.quad).Draw(*channels);
        // Emission, plus ambient light times the material's ambient, plus the lit diffuse colour.
        ExpectRGBNear(AtClip(0, 0), Channel(0.1f + c.expectedFactor), Channel(0.1f + 0.5f * c.expectedFactor),
                      Channel(0.2f + 0.25f * c.expectedFactor), 2);
    }
}

TEST_F(GLES20FixedFunctionTest, GeneratedTextureCoordinatesSampleWhereTheFixedFunctionPipelineWould)
{
    // A point-sampled 2 x 2 texture: red, green along the bottom, blue, white along the top.
    const TextureID texture = MakeGLESTestTexture(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
    struct Case
    {
        const char* texGen;
        float normal[3];
        // Expected colours at the quad's clip-space points (0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75).
        uint32_t expected[4];
    };
    // The square root of one half, which gives the normals (0.5, -0.5, n) unit length: 0.25 + 0.25
    // + 0.5 = 1.
    const float n = 0.70710678f;
    // For SphereMap the normal (0.5, -0.5) becomes (0.75, 0.25), the green texel at bottom right.
    // The normal is the same at every corner, so all four points read one colour.
    const Case cases[] = {
        // Positions become the coordinates.
        {"ObjectLinear", {0, 0, 1}, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}},
        {"EyeLinear", {0, 0, 1}, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}},
        // The eye-space normal, halved and moved into 0..1.
        {"SphereMap", {0.5f, -0.5f, n}, {0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF}},
        {"SphereMap", {-0.5f, 0.5f, n}, {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.texGen) + " " + std::to_string(c.normal[0]));
        GLESTestShader shader(std::string(R"(Shader "Test/TexGen" {
            Properties { _MainTex ("Base", 2D) = "white" { TexGen )") + c.texGen + R"( } }
            SubShader { Pass { Cull Off ZTest Always ZWrite Off SetTexture [_MainTex] { combine texture } } } })");
        ASSERT_NE(shader.GetProperties(), nullptr);
        shader.GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, 2, 2, 0.5f, 0.5f, 1, 1);
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        // The quad covers 0..1 in both directions, so its positions serve directly as texture
        // coordinates and the four points read fall in four different texels.
        quad.x0 = quad.y0 = 0;
        std::copy(c.normal, c.normal + 3, quad.normal);
        GLESTestQuadBuffer(quad).Draw(*channels);
        EXPECT_EQ(AtClip(0.25f, 0.25f), c.expected[0]);
        EXPECT_EQ(AtClip(0.75f, 0.25f), c.expected[1]);
        EXPECT_EQ(AtClip(0.25f, 0.75f), c.expected[2]);
        EXPECT_EQ(AtClip(0.75f, 0.75f), c.expected[3]);
    }
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES20FixedFunctionTest, CubeNormalAndReflectionCoordinatesPickTheCubeFace)
{
    // One colour per face: +X red, -X green, +Y blue, -Y yellow, +Z white, -Z grey.
    const uint32_t faces[6] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0x808080FF};
    // Ends up as 24 bytes: six faces of one RGBA pixel, in the order of the table above. Shifting
    // byte by byte keeps red first whatever the machine's byte order.
    std::vector<uint8_t> bytes;
    for (uint32_t p : faces)
        bytes.insert(bytes.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    const TextureID cube = m_Device->CreateTextureID();
    m_Device->UploadTextureCube(cube, bytes.data(), 4, 1, kTexFormatRGBA32, 1, true);
    m_Device->SetTextureParams(cube, kTexDimCUBE, 0, 1, 1, false);
    struct Case
    {
        const char* texGen;
        float normal[3];
        float x, y; // the clip-space point looked at
        uint32_t expected;
    };
    // The quad lies at eye depth 0, so a reflection on its plane leaves the position as it is.
    // (0.6, 0.1) has x as its largest part and picks +X, red; (-0.1, 0.6) has y and picks +Y,
    // blue.
    const Case cases[] = {
        {"CubeNormal", {1, 0, 0}, 0, 0, 0xFF0000FF},
        {"CubeNormal", {0, -1, 0}, 0, 0, 0xFFFF00FF},
        {"CubeNormal", {0, 0, 1}, 0, 0, 0xFFFFFFFF},
        // The eye position reflected on the quad's plane keeps its direction along the plane.
        {"CubeReflect", {0, 0, 1}, 0.6f, 0.1f, 0xFF0000FF},
        {"CubeReflect", {0, 0, 1}, -0.1f, 0.6f, 0x0000FFFF},
    };
    // With a constant normal CubeNormal would give the same face anywhere on the quad, while
    // CubeReflect changes with the position, which is why the cases carry their own point.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.texGen) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        GLESTestShader shader(std::string(R"(Shader "Test/Cube" {
            Properties { _Cube ("Cube", Cube) = "" { TexGen )") + c.texGen + R"( } }
            SubShader { Pass { Cull Off ZTest Always ZWrite Off SetTexture [_Cube] { combine texture } } } })");
        ASSERT_NE(shader.GetProperties(), nullptr);
        Tintwork::TexEnv* env = shader.GetProperties()->GetOrCreateTexEnv(FastPropertyName("_Cube")).texEnv;
        // The cube goes in through the property's TexEnv with kTexDimCUBE, the same dimension as
        // in SetTextureParams above.
        env->SetTexture(cube, kTexDimCUBE, nullptr, nullptr);
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        std::copy(c.normal, c.normal + 3, quad.normal);
        GLESTestQuadBuffer(quad).Draw(*channels);
        EXPECT_EQ(AtClip(c.x, c.y), c.expected);
    }
    m_Device->DeleteTexture(cube);
}

TEST_F(GLES20FixedFunctionTest, FogMixesTheFogColourByTheEyeDistance)
{
    // Every corner of the quad is 1 from the eye, so the fog factor is the same everywhere.
    struct Case
    {
        const char* fog;
        float factor;
    };
    // With a distance of 1, linear fog gives (4 - 1) / (4 - 0) = 0.75, Exp gives e^-(0.5 * 1) and
    // Exp2 gives e^-((0.5 * 1)^2). The factor is the share of the pass's red that remains; the
    // rest is the fog's blue, so 0.75 draws 191 red and 64 blue.
    const Case cases[] = {
        {"Fog { Mode Linear Color (0, 0, 1, 1) Range 0, 4 }", 0.75f},
        {"Fog { Mode Exp Color (0, 0, 1, 1) Density 0.5 }", std::exp(-0.5f)},
        {"Fog { Mode Exp2 Color (0, 0, 1, 1) Density 0.5 }", std::exp(-0.25f)},
        {"Fog { Mode Off }", 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fog);
        GLESTestShader shader(std::string(R"(Shader "Test/Fog" { SubShader { Pass {
            Color (1, 0, 0, 1) Cull Off ZTest Always ZWrite Off )") + c.fog + " } } }");
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        // 0.6 and 0.8 put the corners at sqrt(0.36 + 0.64) = 1 from the eye. The pixel read is at
        // the centre, where the distance is 0, so the expected value relies on fog being carried
        // over from the corners.
        quad.x0 = -0.6f;
        quad.x1 = 0.6f;
        quad.y0 = -0.8f;
        quad.y1 = 0.8f;
        GLESTestQuadBuffer(quad).Draw(*channels);
        ExpectRGBNear(AtClip(0, 0), Channel(c.factor), 0, Channel(1.0f - c.factor), 2);
    }
}

TEST_F(GLES20FixedFunctionTest, CombinerStagesComputeTheirExpressions)
{
    // Texture (0.8, 0.4, 0.2, 1), vertex colour (0.5, 0.5, 1, 0.5), constant (0.25, 1, 0.5, 0.5).
    const TextureID texture = MakeGLESTestTexture(1, 1, {0xCC6633FF});
    struct Case
    {
        const char* stages;
        float expected[4];
    };
    // The lerp weighs by the constant's alpha of 0.5, so red is (0.8 + 0.5) / 2 = 0.65. DOUBLE
    // gives 0.8 * 0.25 * 2 = 0.4. Subtraction clamps green, 0.4 - 0.5, to 0. The dot product is 4
    // * (0.2 - 0.5) * (1 - 0.5) = -0.6, as the red and green terms vanish, and clamps to 0 too.
    const Case cases[] = {
        {"SetTexture [_MainTex] { combine texture * primary }", {0.4f, 0.2f, 0.2f, 0.5f}},
        {"SetTexture [_MainTex] { combine texture + primary }", {1.0f, 0.9f, 1.0f, 1.0f}},
        {"SetTexture [_MainTex] { constantColor (0.25, 1, 0.5, 0.5) combine texture lerp(constant) primary }", {0.65f, 0.45f, 0.6f, 0.75f}},
        {"SetTexture [_MainTex] { constantColor (0.25, 1, 0.5, 0.5) combine texture * constant DOUBLE, texture }", {0.4f, 0.8f, 0.2f, 1.0f}},
        {"SetTexture [_MainTex] { combine texture - primary, primary }", {0.3f, 0.0f, 0.0f, 0.5f}},
        {"SetTexture [_MainTex] { combine texture dot3 primary }", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"SetTexture [_MainTex] { combine texture * primary } SetTexture [_MainTex] { constantColor (0.25, 1, 0.5, 0.5) combine previous + constant }",
         {0.65f, 1.0f, 0.7f, 1.0f}},
        {"SetTexture [_MainTex] { combine one - texture, texture alpha * primary alpha }", {0.2f, 0.6f, 0.8f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stages);
        // The colour has to be bound explicitly: as the unlit test shows, a pass without the
        // binding ignores the vertex colour, and primary would not be the quad's.
        GLESTestShader shader(std::string(R"(Shader "Test/Combiners" {
            Properties { _MainTex ("Base", 2D) = "white" {} }
            SubShader { Pass { BindChannels { Bind "Vertex", vertex Bind "Color", color Bind "TexCoord", texcoord }
                               Cull Off ZTest Always ZWrite Off )") + c.stages + " } } }");
        ASSERT_NE(shader.GetProperties(), nullptr);
        shader.GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, 1, 1, 1, 1, 1, 1);
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        // 128 / 255 is 0.502, the nearest byte to the 0.5 used in the expected values; the
        // tolerance of one step covers the difference.
        const uint8_t colour[4] = {128, 128, 255, 128};
        std::copy(colour, colour + 4, quad.color);
        GLESTestQuadBuffer(quad).Draw(*channels);
        const uint32_t pixel = AtClip(0, 0);
        ExpectRGBNear(pixel, Channel(c.expected[0]), Channel(c.expected[1]), Channel(c.expected[2]), 1);
        // Alpha is the low byte of the pixel and is checked apart, as ExpectRGBNear takes just the
        // three colours.
        EXPECT_NEAR(int(pixel & 0xFF), Channel(c.expected[3]), 1);
    }
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES20FixedFunctionTest, TheAlphaTestDiscardsWhatFailsTheReference)
{
    struct Case
    {
        const char* test;
        bool lowKept, highKept; // alpha 0 on the left, 1 on the right
    };
    // References of 0 and 1 equal one side's alpha and so tell neighbouring functions apart: Less
    // 1 drops alpha 1, which LEqual would keep, and GEqual 1 keeps it, which Greater would drop.
    const Case cases[] = {
        {"AlphaTest Greater 0.5", false, true}, {"AlphaTest LEqual 0.5", true, false}, {"AlphaTest Never 0", false, false},
        {"AlphaTest Always 0", true, true},      {"AlphaTest Equal 0", true, false},    {"AlphaTest NotEqual 0", false, true},
        {"AlphaTest Less 1", true, false},      {"AlphaTest GEqual 1", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.test);
        const float black[4] = {0, 0, 0, 1};
        // Cleared again for every case, since a discarded pixel would otherwise show the white
        // left by the case before.
        m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
        GLESTestShader shader(std::string(R"(Shader "Test/AlphaTest" { SubShader { Pass {
            BindChannels { Bind "Vertex", vertex Bind "Color", color } Cull Off ZTest Always ZWrite Off )") + c.test + " } } }");
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad left, right;
        left.x1 = 0;
        right.x0 = 0;
        // The alpha is the same at all corners of a quad, so each half passes or fails as a whole.
        left.color[3] = 0;
        right.color[3] = 255;
        GLESTestQuadBuffer(left).Draw(*channels);
        GLESTestQuadBuffer(right).Draw(*channels);
        // The shift drops the alpha byte, which differs between the cases: a kept left pixel has
        // alpha 0, a discarded one the clear's FF. What remains is white for kept and black for
        // discarded.
        EXPECT_EQ(AtClip(-0.5f, 0) >> 8, c.lowKept ? 0xFFFFFFu : 0u);
        EXPECT_EQ(AtClip(0.5f, 0) >> 8, c.highKept ? 0xFFFFFFu : 0u);
    }
}
