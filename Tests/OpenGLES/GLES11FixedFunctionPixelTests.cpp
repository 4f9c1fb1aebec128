// The fixed-function pipeline of the OpenGL ES 1.1 device on Mesa: texture combiner stages of
// material passes, lighting, fog, the alpha test and texture-coordinate generation draw the
// expected pixels (within one step for combiner arithmetic, two for lighting and fog).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Draws quads through the device's fixed-function state and compares single pixels read back from
// a 32x32 target. A test sets state through a material pass or directly on the device, clears,
// draws with DrawQuad, ColoredQuad or a buffer from QuadWithNormals, then reads the result with
// AtClip. Positions are given in clip space, so expected colours follow from the state and the
// quad alone. Setup starts the device before the built-in textures, and teardown removes buffers,
// materials and shaders while that device still exists. Colour, matrices and bound textures are
// device state that outlives a draw, so the order of calls inside a test matters.
class GLES11FixedFunctionTest : public GLES11PixelDeviceTest
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        CreateBuiltinTextures();
        // The uploads left the last built-in texture on unit 0.
        m_Device->SetTexture(0, TextureID(), kTexDimNone);
        // DrawQuad and the buffer draws send no colour of their own, so they take this one. White
        // leaves a texel unchanged when the two are multiplied, which the texture-coordinate tests
        // need for their exact comparisons.
        const float white[4] = {1, 1, 1, 1};
        m_Device->SetColor(white);
        ClearTo(0, 0, 0, 1);
    }
    // Runs from the dependent objects down to the device: buffers, then materials ahead of the
    // shaders they use, then the error shader and built-in textures, and the base class last
    // because the earlier steps still need the device.
    void TearDown() override
    {
        for (VBO* vbo : m_Buffers)
            m_Device->DeleteVertexBuffer(vbo);
        for (int classID : {int(ClassID::Material), int(ClassID::Shader)})
        {
            // The pointers are gathered into a list before anything is deleted, so the search is
            // finished by the time objects start to disappear.
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        DiscardErrorShader(); // its passes hold this device's state objects
        CleanupBuiltinTextures();
        GLES11PixelDeviceTest::TearDown();
    }

    // A quad over the part of the viewport between x0 and x1 (clip space), with one normal.
    void DrawQuad(float x0, float x1, float nx = 0, float ny = 0, float nz = 1, float z = 0)
    {
        // The corners run counter-clockwise from the lower left when x0 is less than x1. The
        // normal is sent ahead of its vertex because a vertex takes the attributes current at that
        // moment.
        m_Device->ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
        for (const auto& c : corners)
        {
            m_Device->ImmediateNormal(nx, ny, nz);
            m_Device->ImmediateVertex(c[0], c[1], z);
        }
        m_Device->ImmediateEnd();
    }
    // The colour stays current on the device after the draw, so a later DrawQuad in the same test
    // would use it too.
    void ColoredQuad(float r, float g, float b, float a, float z = 0)
    {
        const float color[4] = {r, g, b, a};
        m_Device->SetColor(color);
        DrawQuad(-1, 1, 0, 0, 1, z);
    }
    // The pixel whose centre is nearest to the clip-space point.
    uint32_t AtClip(float x, float y) { return At(int((x + 1.0f) * 0.5f * kWidth), int((y + 1.0f) * 0.5f * kHeight)); }

    // A quad over the whole viewport from a static buffer of positions and normals (no colours or
    // texture coordinates).
    VBO* QuadWithNormals(const float normals[4][3])
    {
        static const float positions[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        // Triangles 0, 1, 2 and 2, 3, 0 share the diagonal from lower left to upper right. Normals
        // passed in must follow the same corner order: lower left, lower right, upper right, upper
        // left.
        static uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        VBO* vbo = m_Device->CreateVertexBuffer();
        m_Buffers.push_back(vbo);
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = const_cast<float*>(&positions[0][0]);
        data.channels[kVertexChannelNormal] = const_cast<float*>(&normals[0][0]);
        data.vertexCount = 4;
        data.indices = indices;
        data.indexCount = 6;
        data.indexElementSize = 2;
        vbo->UpdateVertexData(data);
        vbo->UpdateIndexData(data);
        return vbo;
    }
    // Only the position is mapped, so a draw with this gets its texture coordinates from
    // generation or not at all. The sphere-map case still depends on the normals stored in the
    // buffer, although they are not named here.
    static ChannelAssigns PositionsOnly()
    {
        ChannelAssigns channels;
        channels.sourceForTarget[kVertexCompVertex] = kVertexChannelPosition;
        channels.targetMask = 1u << kVertexCompVertex;
        return channels;
    }
    // A 2x1 texture, red on the left and green on the right, sampled nearest and clamped.
    TextureID RedGreenTexture()
    {
        const uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
        TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 2, 1, kTexFormatRGBA32, 1, true, 0, 0);
        m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false);
        return texture;
    }

    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
    std::vector<VBO*> m_Buffers;
};

// Clamps first, then rounds halves away from zero: 0.5 becomes 127.5 and so 128, and 1.5 becomes
// 255.
int Channel(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
}

TEST_F(GLES11FixedFunctionTest, CombinerStagesOfMaterialPassesDrawTheirArithmetic)
{
    // The numbers follow from bump being (127, 127, 255) and gray 127. In the lerp case the
    // constant's alpha 0.25 weighs red against the blue primary: 0.25 * 255 is 64 and 0.75 * 255
    // is 191. The signed add subtracts a half: 127 + 127.5 - 127.5 gives 127, 127 + 63.75 - 127.5
    // gives 63, and 127 + 0 - 127.5 falls below zero and is clamped to 0.
    const struct
    {
        const char* pass;
        int r, g, b, a; // a < 0: not checked
    } cases[] = {
        {"SetTexture [_Bump] { combine texture }", 127, 127, 255, -1},
        {"SetTexture [_Bump] { constantColor (1, 0, 0, 1) combine texture * constant }", 127, 0, 0, -1},
        {"Color (0, 0.5, 0, 1) SetTexture [_Red] { combine texture + primary }", 255, 128, 0, -1},
        {"SetTexture [_Bump] { combine texture } SetTexture [_White] { constantColor (0.5, 0.5, 0.5, 1) combine previous * constant }", 64, 64, 128, -1},
        {"Color (0, 0, 1, 1) SetTexture [_White] { constantColor (1, 0, 0, 0.25) combine constant lerp(constant) primary }", 64, 0, 191, -1},
        {"SetTexture [_White] { constantColor (0.25, 0.5, 1, 1) combine texture - constant }", 191, 128, 0, -1},
        {"SetTexture [_Gray] { constantColor (0.5, 0.25, 0, 1) combine texture +- constant }", 127, 63, 0, -1},
        {"SetTexture [_Gray] { combine texture DOUBLE }", 254, 254, 254, -1},
        {"SetTexture [_Bump] { constantColor (1, 1, 1, 0.5) combine texture, constant }", 127, 127, 255, 128},
        {"SetTexture [_White] { combine texture, texture * primary } ", 255, 255, 255, 255},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pass);
        // The wrapper declares all four textures, so a case can name whichever it needs. Culling,
        // depth testing and depth writing are off so that neither winding nor depth left by an
        // earlier case can hide the quad.
        const std::string text = std::string(R"(Shader "Test/Stages" {
            Properties { _Bump ("B", 2D) = "bump" {} _Red ("R", 2D) = "red" {} _White ("W", 2D) = "white" {} _Gray ("G", 2D) = "gray" {} }
            SubShader { Pass { Cull Off ZTest Always ZWrite Off )") +
                                 c.pass + " } } }";
        Material* material = Material::CreateWithString(text, 0);
        ASSERT_NE(material, nullptr);
        // Clearing to zero makes a quad that fails to draw visible as a failure, since each case
        // expects at least one channel well above zero.
        ClearTo(0, 0, 0, 0);
        ASSERT_NE(material->SetPass(0), nullptr);
        // The quad brings no texture coordinates, so the expected values hold only for textures
        // that are one colour throughout.
        DrawQuad(-1, 1);
        // Clip-space (0, 0) maps to pixel (16, 16), well inside the quad.
        const uint32_t pixel = AtClip(0, 0);
        ExpectRGBNear(pixel, c.r, c.g, c.b, 1);
        // Pixels are packed with red in the top byte and alpha in the lowest, so the mask picks
        // out alpha.
        if (c.a >= 0)
        {
            EXPECT_NEAR(int(pixel & 0xFF), c.a, 1) << std::hex << pixel;
        }
    }
}

TEST_F(GLES11FixedFunctionTest, ALitPassShadesByItsMaterialTheLightsAndTheAmbient)
{
    Material* material = Material::CreateWithString(R"(Shader "Test/Lit" {
        Properties { _Color ("Main Color", Color) = (1, 0.5, 0, 1) }
        SubShader { Pass { Material { Diffuse [_Color] Ambient [_Color] } Lighting On Cull Off ZTest Always ZWrite Off } } })",
                                                  0);
    ASSERT_NE(material, nullptr);
    // A white-blue directional light shining along -z, towards the quads' front faces.
    GfxLight light;
    // The vector is the direction in which the light travels, so a normal of +z gets the full
    // diffuse term and -z gets none.
    light.position.Set(0, 0, -1, 0);
    light.color[0] = 0.5f;
    light.color[1] = 1.0f;
    light.color[2] = 1.0f;
    light.color[3] = 1.0f;
    light.type = GfxLight::kLightDirectional;
    // Each channel is material * (ambient + light * max(nz, 0)). For the fourth case red is 1 *
    // (0.2 + 0.5) = 0.7 and green is 0.5 * (0.2 + 1) = 0.6, while blue stays 0 because the
    // material has none.
    const struct
    {
        float nz;
        float ambient;
        float r, g, b;
    } cases[] = {
        {1, 0, 0.5f, 0.5f, 0},      // diffuse times light
        {-1, 0, 0, 0, 0},           // facing away: unlit
        {-1, 0.2f, 0.2f, 0.1f, 0},  // facing away: the ambient light on the material's ambient
        {1, 0.2f, 0.7f, 0.6f, 0},   // both
        {0.6f, 0, 0.3f, 0.3f, 0},   // at an angle (normals are not normalised: 0.6 as given)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nz << " " << c.ambient);
        ClearTo(0, 0, 0, 1);
        m_Device->SetLight(0, light);
        // The expected values count light 0 alone, so the other lights must add nothing.
        m_Device->DisableLights(1);
        const float ambient[4] = {c.ambient, c.ambient, c.ambient, 1};
        m_Device->SetAmbient(ambient);
        ASSERT_NE(material->SetPass(0), nullptr);
        // Only the normal changes between cases. The corners and their winding stay the same, so a
        // dark result comes from the lighting and not from a quad that was turned away.
        DrawQuad(-1, 1, 0, 0, c.nz);
        ExpectRGBNear(AtClip(0, 0), Channel(c.r), Channel(c.g), Channel(c.b), 2);
    }
}

TEST_F(GLES11FixedFunctionTest, FogMixesItsColourByTheEyeDistance)
{
    // The eye looks along -z, so z = -0.5 is a distance of 0.5. Linear fog keeps (1 - 0.5) / (1 -
    // 0) = 0.5 of the quad's colour, exponential fog e^-0.5 or about 155 of 255, and squared
    // exponential fog e^-0.25 or about 199.
    const struct
    {
        int mode;
        float z; // the quad's eye-space z
        float factor; // of the quad's own colour
    } cases[] = {
        {kFogLinear, -0.5f, 0.5f},
        {kFogLinear, -0.25f, 0.75f},
        {kFogExp, -0.5f, std::exp(-0.5f)},
        {kFogExp2, -0.5f, std::exp(-0.25f)},
        {kFogDisabled, -0.5f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.z);
        GfxFogParams fog;
        fog.mode = c.mode;
        // Red and green keep the defaults of GfxFogParams and must be zero there, since the check
        // expects red to come from the quad alone and green to stay 0.
        fog.color[2] = fog.color[3] = 1.0f; // blue
        fog.start = 0.0f;
        fog.end = 1.0f;
        fog.density = 1.0f;
        m_Device->EnableFog(fog);
        ClearTo(0, 0, 0, 1);
        ColoredQuad(1, 0, 0, 1, c.z);
        ExpectRGBNear(AtClip(0, 0), Channel(c.factor), 0, Channel(1 - c.factor), 2);
    }
    m_Device->DisableFog();
    ClearTo(0, 0, 0, 1);
    ColoredQuad(1, 0, 0, 1, -0.5f);
    // Without fog there is no arithmetic to round, so the tolerance is zero.
    ExpectRGBNear(AtClip(0, 0), 255, 0, 0, 0);
}

TEST_F(GLES11FixedFunctionTest, TheAlphaTestKeepsOnlyThePassingFragments)
{
    const struct
    {
        int func;
        float ref, alpha;
        bool drawn;
    } cases[] = {
        {kFuncGreater, 0.5f, 0.4f, false}, {kFuncGreater, 0.5f, 0.6f, true}, {kFuncLess, 0.5f, 0.4f, true},
        {kFuncLess, 0.5f, 0.6f, false},    {kFuncEqual, 1.0f, 1.0f, true},   {kFuncNever, 0.0f, 1.0f, false},
        {kFuncDisabled, 0.9f, 0.1f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.func << " " << c.ref << " " << c.alpha);
        BlendStateDesc blend;
        blend.alphaTest = c.func;
        // The reference value is passed at binding time and is not part of the blend state's
        // description, so one state can serve several thresholds.
        m_Device->SetBlendState(m_Device->CreateBlendState(blend), c.ref);
        ClearTo(0, 0, 0, 1);
        ColoredQuad(0, 1, 0, c.alpha);
        // The shift selects green, which is 255 if the fragment passed and 0 from the clear if
        // not. Alpha varies between cases, so this also needs the default blend state to write
        // colour without scaling it by alpha.
        EXPECT_EQ((AtClip(0, 0) >> 16 & 0xFF) == 255, c.drawn) << std::hex << AtClip(0, 0);
    }
}

TEST_F(GLES11FixedFunctionTest, BlendingThatOpenGLES11LacksDrawsWithoutBlending)
{
    BlendStateDesc blend;
    // OpenGL ES 1.1 does not accept the source colour as a source factor. Had it been applied, red
    // * red plus the blue background would give magenta, so plain red shows that blending was off.
    blend.srcBlend = blend.srcBlendAlpha = kBlendSrcColor;
    blend.dstBlend = blend.dstBlendAlpha = kBlendOne;
    ClearTo(0, 0, 1, 1);
    CaptureGLESLog([&] { m_Device->SetBlendState(m_Device->CreateBlendState(blend), 0.0f); });
    ColoredQuad(1, 0, 0, 1);
    ExpectRGBNear(AtClip(0, 0), 255, 0, 0, 0);
    // One plus one is supported and adds red to blue. Magenta here shows that the previous
    // fallback did not leave blending switched off.
    blend.srcBlend = blend.srcBlendAlpha = kBlendOne;
    m_Device->SetBlendState(m_Device->CreateBlendState(blend), 0.0f);
    ClearTo(0, 0, 1, 1);
    ColoredQuad(1, 0, 0, 1);
    ExpectRGBNear(AtClip(0, 0), 255, 0, 255, 0);
}

TEST_F(GLES11FixedFunctionTest, TexGenFeedsPositionsOrNormalsThroughTheTextureMatrix)
{
    const TextureID texture = RedGreenTexture();
    // Object x -1..1 onto s 0..1.
    Matrix4x4f toUnit;
    toUnit.SetIdentity();
    // Gives s = 0.5 * x + 0.5, so x = 0 lands on s = 0.5, the border between the red and the green
    // texel.
    toUnit.Get(0, 0) = 0.5f;
    toUnit.Get(0, 3) = 0.5f;
    Matrix4x4f shifted;
    shifted.SetTranslate(Vector3f(0.5f, 0, 0));
    // Normal x runs from -1 at the left edge to 1 at the right and passes 0 in the middle. The
    // sphere-map case supplies an identity matrix, so the device itself has to bring that range to
    // 0..1.
    const float facingLeftAndRight[4][3] = {{-1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    const float front[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const struct
    {
        TexGenMode mode;
        const float (*normals)[3];
        bool shift; // the quad moves half a unit right
        float x;    // where the colour changes, in clip space
    } cases[] = {
        {kTexGenObject, front, false, 0.0f},
        {kTexGenEyeLinear, front, false, 0.0f},
        {kTexGenObject, front, true, 0.5f},   // the pattern moves with the quad
        {kTexGenEyeLinear, front, true, 0.0f}, // the pattern stays where the eye put it
        {kTexGenSphereMap, facingLeftAndRight, false, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " shift " << c.shift);
        VBO* quad = QuadWithNormals(c.normals);
        m_Device->SetTexture(0, texture, kTexDim2D);
        const bool identity = c.mode == kTexGenSphereMap;
        m_Device->SetTextureTransform(0, kTexDim2D, c.mode, identity, identity ? Matrix4x4f::identity : toUnit);
        // Set on each turn because the previous case may have left the shifted matrix. Shifted,
        // the quad spans -0.5 to 1.5, so both sample points of the shifted cases still fall on it.
        m_Device->SetWorldMatrix(c.shift ? shifted : Matrix4x4f::identity);
        ClearTo(0, 0, 0, 1);
        quad->DrawVBO(PositionsOnly(), 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(AtClip(c.x - 0.2f, 0), 0xFF0000FFu);
        EXPECT_EQ(AtClip(c.x + 0.2f, 0), 0x00FF00FFu);
    }
    m_Device->SetWorldMatrix(Matrix4x4f::identity);
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenDisabled, true, Matrix4x4f::identity);
    // TearDown does not know about this texture, so the test deletes it itself.
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES11FixedFunctionTest, ASecondUnitTakesItsOwnTextureCoordinates)
{
    // Unit 0 white, unit 1 the red-green texture on the second coordinate set, multiplied.
    const TextureID texture = RedGreenTexture();
    Material* material = Material::CreateWithString(R"(Shader "Test/Two units" {
        Properties { _White ("W", 2D) = "white" {} _Second ("S", 2D) = "white" {} }
        SubShader { Pass { Cull Off ZTest Always ZWrite Off
            SetTexture [_White] { combine texture }
            SetTexture [_Second] { combine texture * previous } } } })",
                                                  0);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->SetPass(0), nullptr);
    // Has to follow SetPass, which binds the property's default white texture to unit 1 and would
    // replace this one.
    m_Device->SetTexture(1, texture, kTexDim2D);
    m_Device->ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
    {
        // Unit 0 gets the same point at each corner while unit 1 runs from 0 to 1 across the quad.
        // If unit 1 took unit 0's coordinates, s would be 0.5 everywhere and the two halves could
        // not differ.
        m_Device->ImmediateTexCoord(0, 0.5f, 0.5f, 0);
        m_Device->ImmediateTexCoord(1, (c[0] + 1) * 0.5f, 0.5f, 0);
        m_Device->ImmediateVertex(c[0], c[1], 0);
    }
    m_Device->ImmediateEnd();
    EXPECT_EQ(AtClip(-0.5f, 0), 0xFF0000FFu);
    EXPECT_EQ(AtClip(0.5f, 0), 0x00FF00FFu);
    m_Device->DeleteTexture(texture);
}
