// "!!GLES" programs on Mesa: they read their properties, their attributes, their textures and the
// built-in matrices the device feeds them, and their fog variants draw fogged colours.
#include <gtest/gtest.h>

#include <cmath>

#include "Tests/OpenGLES/GLESPixelSupport.h"

namespace
{
// The fixture starts each test on a 32 by 32 target cleared to opaque black, with transforms under
// which a quad's object x and y are its clip x and y. A test builds a shader from GLSL text,
// applies a pass to get the channels its vertex input needs, draws a quad with those channels and
// reads pixels back through AtClip.
class GLES20ProgramPixelTest : public GLES20PixelDeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper. The macro makes SetUp return
        // as well, so the lines below never touch a device that failed to start.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kWidth, kHeight));
        SetClipSpaceTransforms(kWidth, kHeight);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    }
    // Maps clip -1..1 onto pixels 0..32, cutting off the fraction: -0.5 gives 8, 0 gives 16 and
    // 0.5 gives 24. An argument of 1 would give 32, one past the last pixel, so samples must stay
    // below it.
    uint32_t AtClip(float x, float y) { return At(int((x + 1.0f) * 0.5f * kWidth), int((y + 1.0f) * 0.5f * kHeight)); }

    // A shader whose first pass runs the program text (the "!!GLES" part without its token).
    static std::string ProgramShader(const std::string& properties, const std::string& passState, const std::string& program)
    {
        // Pass 0 carries the whole text, both stages together, in its "vp" program, and its "fp"
        // program is the bare token. Pass 1 has no program and draws plain blue. The pass state
        // lands before the programs, which is where the fog test puts its Fog block. The text is
        // pasted between quotes, so it must hold no double quote itself.
        return "Shader \"Test/GLES\" { Properties { " + properties + " } SubShader { Pass { Cull Off ZTest Always ZWrite Off " + passState +
               " Program \"vp\" { SubProgram \"gles \" { \"!!GLES\n" + program +
               "\" } } Program \"fp\" { SubProgram \"gles \" { \"!!GLES\" } } } Pass { Color (0, 0, 1, 1) Cull Off ZTest Always ZWrite Off } } }";
    }

    static constexpr int kWidth = 32;
    static constexpr int kHeight = 32;
};

// Holds the vertex stage alone, so a test appends its own FRAGMENT section to get a complete
// program.
constexpr char kPositionOnly[] = "#ifdef VERTEX\n"
                                 "attribute vec4 _glesVertex;\n"
                                 "uniform mat4 glstate_matrix_mvp;\n"
                                 "void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
                                 "#endif\n";
}

// Both passes draw into the same frame, the program on the left half and the fixed-function pass
// on the right, so a program left bound after pass 0 would show up in the right half.
TEST_F(GLES20ProgramPixelTest, AProgramReadsItsPropertyAndTheLightThenAFixedFunctionPassTakesOver)
{
    GLESTestShader shader(ProgramShader("_Color (\"Main Color\", Color) = (1, 1, 0.5, 1)", "",
                                        std::string(kPositionOnly) + "#ifdef FRAGMENT\n"
                                                                     "uniform lowp vec4 _Color;\n"
                                                                     "uniform lowp vec4 korvu_LightColor0;\n"
                                                                     "void main() { gl_FragColor = _Color * korvu_LightColor0; }\n"
                                                                     "#endif\n"));
    GfxLight light;
    light.type = GfxLight::kLightDirectional;
    light.position.Set(0, 0, -1, 0);
    // The light lowers only red and the property lowers only blue, so the result tells which of
    // the two factors is missing if one fails to arrive.
    light.color[0] = 0.5f;
    light.color[1] = light.color[2] = light.color[3] = 1.0f;
    m_Device->SetLight(0, light);
    const ChannelAssigns* channels = shader.Apply(0);
    // The channels are dereferenced for the draw, so a pass that could not be applied has to end
    // the test here.
    ASSERT_NE(channels, nullptr);
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderVertex));
    GLESTestQuad left;
    left.x1 = 0;
    GLESTestQuadBuffer(left).Draw(*channels);
    channels = shader.Apply(1);
    ASSERT_NE(channels, nullptr);
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderVertex));
    GLESTestQuad right;
    right.x0 = 0;
    GLESTestQuadBuffer(right).Draw(*channels);
    // The property (1, 1, 0.5) times the light (0.5, 1, 1) is (0.5, 1, 0.5). Half of 255 is 127.5,
    // which may round either way, hence the tolerance of 1.
    ExpectRGBNear(AtClip(-0.5f, 0), 128, 255, 128, 1);
    // Pixels read as RGBA from the highest byte down, so this is blue with full alpha. The
    // channels are all 0 or 1, so no rounding is involved and the comparison can be exact.
    EXPECT_EQ(AtClip(0.5f, 0), 0x0000FFFFu);
}

TEST_F(GLES20ProgramPixelTest, AttributesAndSamplersReachTheProgram)
{
    // One red and one green texel side by side: if the texture coordinate were lost, both samples
    // below would show the same colour.
    const TextureID texture = MakeGLESTestTexture(2, 1, {0xFF0000FF, 0x00FF00FF});
    GLESTestShader shader(ProgramShader("_MainTex (\"Base\", 2D) = \"white\" {}", "",
                                        "varying lowp vec4 colour;\n"
                                        "varying mediump vec2 uv;\n"
                                        "#ifdef VERTEX\n"
                                        "attribute vec4 _glesVertex;\n"
                                        "attribute vec4 _glesColor;\n"
                                        "attribute vec4 _glesMultiTexCoord0;\n"
                                        "uniform mat4 glstate_matrix_mvp;\n"
                                        "void main() { gl_Position = glstate_matrix_mvp * _glesVertex; colour = _glesColor; uv = _glesMultiTexCoord0.xy; }\n"
                                        "#endif\n"
                                        "#ifdef FRAGMENT\n"
                                        "uniform sampler2D _MainTex;\n"
                                        "void main() { gl_FragColor = texture2D(_MainTex, uv) * colour; }\n"
                                        "#endif\n"));
    ASSERT_NE(shader.GetProperties(), nullptr);
    // Replaces the property's "white" default, and has to happen before the pass is applied and
    // drawn.
    shader.GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, 2, 1, 0.5f, 1, 1, 1);
    const ChannelAssigns* channels = shader.Apply(0);
    ASSERT_NE(channels, nullptr);
    GLESTestQuad quad;
    // Grey at 128 scales the full texel channel to 255 * 128 / 255 = 128. A result of 255 would
    // mean that the vertex colour never reached the program.
    const uint8_t half[4] = {128, 128, 128, 255};
    std::copy(half, half + 4, quad.color);
    GLESTestQuadBuffer(quad).Draw(*channels);
    ExpectRGBNear(AtClip(-0.5f, 0), 128, 0, 0, 1);
    ExpectRGBNear(AtClip(0.5f, 0), 0, 128, 0, 1);
    m_Device->DeleteTexture(texture);
}

TEST_F(GLES20ProgramPixelTest, TheBuiltinMatricesFollowTheDeviceMatrices)
{
    // The quad lies at object x 0..1, y -0.5..0.5; the world matrix moves it up by 1, the view
    // turns it a quarter round z (+x becomes +y) and the projection halves it: it covers clip
    // x -0.75..-0.25, y 0..0.5, and its normal +x points along +y in the eye's space.
    GLESTestShader shader(ProgramShader("", "",
                                        "varying lowp vec3 shade;\n"
                                        "#ifdef VERTEX\n"
                                        "attribute vec4 _glesVertex;\n"
                                        "attribute vec3 _glesNormal;\n"
                                        "uniform mat4 glstate_matrix_mvp;\n"
                                        "uniform mat3 _glesNormalMatrix;\n"
                                        "void main() { gl_Position = glstate_matrix_mvp * _glesVertex; shade = _glesNormalMatrix * _glesNormal * 0.5 + 0.5; }\n"
                                        "#endif\n"
                                        "#ifdef FRAGMENT\n"
                                        "void main() { gl_FragColor = vec4(shade, 1.0); }\n"
                                        "#endif\n"));
    Matrix4x4f projection;
    projection.SetScale(Vector3f(0.5f, 0.5f, 1.0f));
    m_Device->SetProjectionMatrix(projection, false);
    Matrix4x4f view;
    view.SetIdentity();
    // The rows (0, -1) and (1, 0) send (x, y) to (-y, x). The corner (1, 0.5) moves to (1, 1.5) in
    // the world, turns to (-1.5, 1) and is halved to clip (-0.75, 0.5).
    view.Get(0, 0) = 0;
    view.Get(0, 1) = -1;
    view.Get(1, 0) = 1;
    view.Get(1, 1) = 0;
    m_Device->SetViewMatrix(view);
    Matrix4x4f world;
    world.SetTranslate(Vector3f(0, 1, 0));
    m_Device->SetWorldMatrix(world);
    const ChannelAssigns* channels = shader.Apply(0);
    ASSERT_NE(channels, nullptr);
    GLESTestQuad quad;
    quad.x0 = 0;
    quad.y0 = -0.5f;
    quad.y1 = 0.5f;
    // Turns the normal from the z axis to the x axis, so that the view's quarter turn changes it.
    // A normal along z would come out the same with or without the turn.
    quad.normal[0] = 1;
    quad.normal[2] = 0;
    GLESTestQuadBuffer(quad).Draw(*channels);
    // The eye-space normal (0, 1, 0) times 0.5 plus 0.5 is (0.5, 1, 0.5). The sample is the centre
    // of the area the quad should cover.
    ExpectRGBNear(AtClip(-0.5f, 0.25f), 128, 255, 128, 1);
    // This point and the next mirror the sample across the two axes. They must keep the clear
    // colour, which shows that the quad lies in the upper left quarter only.
    EXPECT_EQ(AtClip(0.5f, 0.25f), 0x000000FFu);
    EXPECT_EQ(AtClip(-0.5f, -0.25f), 0x000000FFu);
}

TEST_F(GLES20ProgramPixelTest, FogVariantsDrawFoggedColours)
{
    // The quad lies at clip depth 0.5, where GLSL ES fog reads its distance.
    struct Case
    {
        // The fog block goes into the pass state, and the factor is the share of the quad's red
        // that remains. The rest is the fog's blue.
        const char* fog;
        float factor;
    };
    // At distance 0.5, linear fog over 0..1 keeps (1 - 0.5) / (1 - 0) = 0.5, Exp keeps e^-0.5,
    // about 0.61, and Exp2 keeps e^-(0.5 * 0.5), about 0.78. Mode Off must leave pure red.
    const Case cases[] = {
        {"Fog { Mode Linear Color (0, 0, 1, 1) Range 0, 1 }", 0.5f},
        {"Fog { Mode Exp Color (0, 0, 1, 1) Density 1 }", std::exp(-0.5f)},
        {"Fog { Mode Exp2 Color (0, 0, 1, 1) Density 1 }", std::exp(-0.25f)},
        {"Fog { Mode Off }", 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fog);
        // The GLSL does not mention fog, so any blue in the pixel must come from the variant made
        // for the pass's fog mode.
        GLESTestShader shader(ProgramShader("", c.fog,
                                            std::string(kPositionOnly) + "#ifdef FRAGMENT\n"
                                                                         "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                                                                         "#endif\n"));
        const ChannelAssigns* channels = shader.Apply(0);
        ASSERT_NE(channels, nullptr);
        GLESTestQuad quad;
        quad.z = 0.5f;
        // ZTest Always lets the quad cover the previous case's pixels, so no clear is needed
        // between cases.
        GLESTestQuadBuffer(quad).Draw(*channels);
        // lround takes halves away from zero: the linear case is 127.5 and gives red 128 and blue
        // 127, the Exp case gives 155 and 100.
        const int red = int(std::lround(c.factor * 255.0f));
        ExpectRGBNear(AtClip(0, 0), red, 0, 255 - red, 2);
    }
}
