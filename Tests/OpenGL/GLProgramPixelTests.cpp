// ARB and GLSL programs compiled by Mesa (llvmpipe through EGL without a display): every program
// and fog variant the device makes compiles, compile errors name the program text's line, a
// fogged GLSL quad reads back the fog mix, and lerp and dot3 combiner stages give their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/CombinerGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"
#include "Tests/OpenGL/GLTestSupport.h"

namespace
{
// Installed through SetPlayerLogSettingQuery by the tests that read the log: under this setting
// the log lines land on stdout, where StdoutCapture collects them. The ARB error test depends on
// it to find its message.
PlayerLogSetting LogToStdout()
{
    return kPlayerLogOff;
}

// Fixture on a real device with a 16x16 target. Tests draw with DrawQuad and read one pixel back
// with Centre, so an expected value has to hold at the middle of the target.
class GLProgramPixelTest : public GLPixelDeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside StartDevice leaves only that helper. The wrapper also ends SetUp,
        // so the calls below don't run on a device that failed to start.
        ASSERT_NO_FATAL_FAILURE(StartDevice(kSize, kSize));
        SetClipSpaceTransforms(kSize, kSize);
        SetPlainRasterState();
    }

    // A quad over the whole viewport at depth z, in the colour given.
    void DrawQuad(float z, float r, float g, float b)
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            // The colour is given before its vertex because a vertex takes the colour current at
            // that moment. Alpha is fixed at 1.
            m_Device->ImmediateColor(r, g, b, 1);
            m_Device->ImmediateVertex(c[0], c[1], z);
        }
        m_Device->ImmediateEnd();
    }
    std::vector<uint8_t> Centre()
    {
        std::vector<uint8_t> rgba(4);
        // Reads a 1x1 block at (8, 8), which needs four bytes: red, green, blue, alpha.
        m_Device->CaptureScreenshot(kSize / 2, kSize / 2, 1, 1, rgba.data());
        return rgba;
    }

    static constexpr int kSize = 16;
    ShaderErrors m_Errors;
};

// The position is gathered in r0 and written by one MOV, the form in which the fog patch can copy
// r0.z into the fog coordinate right after it. The tint comes from local parameter 0.
const char kARBVertex[] = "!!ARBvp1.0\n"
                          "PARAM mvp[4] = { state.matrix.mvp };\n"
                          "PARAM tint = program.local[0];\n"
                          "TEMP r0;\n"
                          "DP4 r0.x, mvp[0], vertex.position;\n"
                          "DP4 r0.y, mvp[1], vertex.position;\n"
                          "DP4 r0.z, mvp[2], vertex.position;\n"
                          "DP4 r0.w, mvp[3], vertex.position;\n"
                          "MOV result.position, r0;\n"
                          "MUL result.color, vertex.color, tint;\n"
                          "END\n";
const char kARBFragment[] = "!!ARBfp1.0\n"
                            "MOV result.color, fragment.color;\n"
                            "END\n";
} // namespace

// Each text is made once and then asked for its variant in each of the three fog modes. A variant
// that failed to compile would show up as a printed error, or as a name equal to one already seen.
TEST_F(GLProgramPixelTest, ARBProgramsAndEveryFogVariantCompile)
{
    ASSERT_TRUE(gGraphicsCaps.hasVertexPrograms && gGraphicsCaps.hasFragmentPrograms);
    // The capture opens before the first program is made and is read after the loop, so a compile
    // error of either program or of one of their fog variants is found by the single search at the
    // end.
    StdoutCapture printed;
    SetPlayerLogSettingQuery(&LogToStdout);
    for (const char* text : {kARBVertex, kARBFragment})
    {
        GpuProgram* program = CreateGpuProgram(text, m_Errors);
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->IsSupported()) << text;
        auto* arb = static_cast<GpuProgramARB*>(program);
        const GLuint plain = arb->GetARBProgramForFog(kFogDisabled);
        EXPECT_NE(plain, 0u);
        std::vector<GLuint> names = {plain};
        // Relies on the fog modes from kFogLinear to kFogExp2 being consecutive integers.
        for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
        {
            const GLuint fogged = arb->GetARBProgramForFog(mode);
            EXPECT_NE(fogged, plain) << text << " mode " << mode;
            for (GLuint n : names)
                EXPECT_NE(fogged, n);
            // Each new name is compared with those gathered so far, so after three modes the four
            // names are known to differ pairwise.
            names.push_back(fogged);
        }
        program->Release();
    }
    EXPECT_EQ(printed.Finish().find("ARB shader compile error"), std::string::npos);
    EXPECT_TRUE(ErrorList(m_Errors).empty());
}

// A failed compile still yields a program object, which the caller has to release. The failure
// shows in IsSupported and in the log, not as a null pointer.
TEST_F(GLProgramPixelTest, ARBProgramWithAnErrorIsLoggedAndUnsupported)
{
    SetPlayerLogSettingQuery(&LogToStdout);
    StdoutCapture printed;
    GpuProgram* program = CreateGpuProgram("!!ARBfp1.0\nMOV result.color, nonsense;\nEND\n", m_Errors);
    const std::string log = printed.Finish();
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_NE(log.find("ARB shader compile error: "), std::string::npos) << log;
    program->Release();
}

TEST_F(GLProgramPixelTest, GLSLProgramAndEveryFogVariantCompile)
{
    ASSERT_TRUE(gGraphicsCaps.hasGLSL);
    // kFlatColourGLSL starts with a line break, so the header stands alone on the first line.
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_TRUE(ErrorList(m_Errors).empty());
    auto* glsl = static_cast<GpuProgramGLSL*>(program);
    const GLhandleARB plain = glsl->GetGLSLProgramForFog(kFogDisabled);
    ASSERT_NE(plain, 0u);
    // The one vector is _Color. The same count is expected of each fog variant below, although the
    // patch declares two more vec4 uniforms there.
    ASSERT_EQ(program->GetUniformTable()->GetVectorParams().size(), 1u);
    for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
    {
        EXPECT_NE(glsl->GetGLSLProgramForFog(mode), plain) << mode;
        // GL gives location -1 for a uniform the linked program doesn't use, so a location of 0 or
        // more shows that the patched code really reads the fog colour.
        EXPECT_GE(glsl->GetFogColorLocation(mode), 0) << mode;
        EXPECT_GE(glsl->GetFogParamsLocation(mode), 0) << mode;
        EXPECT_EQ(glsl->GetVariantParams(mode).GetVectorParams().size(), 1u) << mode; // fog uniforms are not listed
    }
    program->Release();
}

// The stage is compiled with a #define line in front, which the driver counts too. The reported
// line has to be brought back by one to match the text, so the driver's 7 becomes 6.
TEST_F(GLProgramPixelTest, GLSLCompileErrorNamesTheProgramTextLine)
{
    // Line 6 of the text (after "!!GLSL") uses an undeclared name.
    const std::string text = "!!GLSL\n"
                             "#ifdef VERTEX\n"
                             "void main() { gl_Position = gl_Vertex; }\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "void main() { gl_FragColor = undeclaredColour; }\n"
                             "#endif\n";
    GpuProgram* program = CreateGpuProgram(text, m_Errors);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    ASSERT_EQ(ErrorList(m_Errors).size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(ErrorList(m_Errors)[0].message.rfind("GLSL Error in Fragment Shader: ", 0), 0u) << ErrorList(m_Errors)[0].message;
    EXPECT_NE(ErrorList(m_Errors)[0].message.find("undeclaredColour"), std::string::npos);
    EXPECT_EQ(ErrorList(m_Errors)[0].line, 6) << ErrorList(m_Errors)[0].message;
    program->Release();
}

TEST_F(GLProgramPixelTest, FoggedGLSLQuadReadsBackTheFogMix)
{
    // The trailing comment gives this program a text of its own. Equal texts share one cached
    // program, and this one should not depend on another test's.
    GpuProgram* program = CreateGpuProgram(std::string("!!GLSL") + kFlatColourGLSL + "// fog quad\n", m_Errors);
    ASSERT_NE(program, nullptr);
    auto* glsl = static_cast<GpuProgramGLSL*>(program);
    Tintwork::PropertySheet sheet;
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));

    struct Case
    {
        int mode;
        float density, start, end;
        float factor; // share of the object colour at depth 0.5
    };
    // With z = 0.5, linear fog from 0 to 1 leaves (1 - 0.5) / 1 = 0.5 of the object colour. Exp
    // gives e^-(1 * 0.5), about 0.607, and exp2 gives e^-(2 * 0.5)^2 = e^-1, about 0.368.
    const Case cases[] = {{kFogLinear, 0.0f, 0.0f, 1.0f, 0.5f},
                          {kFogExp, 1.0f, 0.0f, 0.0f, std::exp(-0.5f)},
                          {kFogExp2, 2.0f, 0.0f, 0.0f, std::exp(-1.0f)}};
    for (const Case& c : cases)
    {
        GfxFogParams fog;
        fog.mode = c.mode;
        fog.density = c.density;
        fog.start = c.start;
        fog.end = c.end;
        // Blue fog over a red object keeps the two shares in separate channels: red shows the
        // factor, blue the remainder, and green has to stay 0.
        fog.color[2] = 1.0f;
        m_Device->EnableFog(fog);
        // The variant must be in use before its parameters are applied, since glUniform calls act
        // on the current program. The fog is enabled earlier because ApplyGLSLParameters takes the
        // mode from the device and returns it.
        gGL.glUseProgramObjectARB(glsl->GetGLSLProgramForFog(c.mode));
        EXPECT_EQ(glsl->ApplyGLSLParameters(&sheet), c.mode);
        DrawQuad(0.5f, 1, 1, 1);
        gGL.glUseProgramObjectARB(0);
        const std::vector<uint8_t> pixel = Centre();
        // For exp fog this expects about 154.7 in red and 100.3 in blue. The tolerance of 1.5
        // absorbs rounding to bytes and small differences in the driver's exp2.
        EXPECT_NEAR(pixel[0], 255.0f * c.factor, 1.5f) << c.mode;
        EXPECT_EQ(pixel[1], 0) << c.mode;
        EXPECT_NEAR(pixel[2], 255.0f * (1.0f - c.factor), 1.5f) << c.mode;
    }
    m_Device->DisableFog();
    program->Release();
    Tintwork::ShutdownShaderSystem();
}

// ---- Texture combiners ----

namespace
{
// A 1x1 RGBA texture bound to the unit.
TextureID BindSolidTexture(GfxDeviceGL& device, int unit, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // The caller owns the returned texture. Both tests unbind it from the unit before they delete
    // it.
    const TextureID texture = device.CreateTextureID();
    const uint8_t pixel[4] = {r, g, b, a};
    device.UploadTexture2D(texture, kTexDim2D, pixel, 1, 1, kTexFormatRGBA32, 1, true, 0, 0);
    device.SetTextureParams(texture, kTexDim2D, 0, 1, 0, false);
    device.SetTexture(unit, texture, kTexDim2D);
    return texture;
}
} // namespace

TEST_F(GLProgramPixelTest, LerpStageMixesTextureAndVertexColourByTheConstantAlpha)
{
    using namespace Tintwork;
    const TextureID texture = BindSolidTexture(*m_Device, 0, 255, 0, 0, 255);
    // texture * 0.25 + primary * 0.75 (the factor is the constant's alpha).
    const uint32_t lerp = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpLerp | kCombinerSourceConstant, kCombinerSourcePrimary);
    // The alpha word has no operation and passes the texture's alpha through, so the colour word
    // alone decides the channels checked below.
    const uint32_t alpha = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpNone, kCombinerSourceTexture);
    const float constant[4] = {0.0f, 0.0f, 0.0f, 0.25f};
    m_Device->ApplyCombinerStage(0, lerp, alpha, constant);
    DrawQuad(0.0f, 0.0f, 1.0f, 0.0f);
    const std::vector<uint8_t> pixel = Centre();
    // 255 * 0.25 = 63.75 comes from the red texture and 255 * 0.75 = 191.25 from the green vertex
    // colour.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 191, 1);
    EXPECT_EQ(pixel[2], 0);
    // Unbinding first keeps unit 0 from still referring to a texture that is about to be deleted.
    m_Device->SetTexture(0, TextureID(), kTexDimNone);
    m_Device->DeleteTexture(texture);
}

TEST_F(GLProgramPixelTest, Dot3StageGivesTheDotProductOfTheEncodedVectors)
{
    using namespace Tintwork;
    ASSERT_TRUE(gGraphicsCaps.hasDot3);
    // The texture encodes (1, 0, 0) and the constant (0.5, 0, 0): 4 * (0.5 * 0.25) = 0.5 in every channel.
    const TextureID texture = BindSolidTexture(*m_Device, 0, 255, 128, 128, 255);
    const uint32_t dot3 = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpDot3, kCombinerSourceConstant);
    const uint32_t alpha = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpNone, kCombinerSourceTexture);
    // A channel v stands for 2v - 1, so 0.75 means 0.5 and 0.5 means exactly 0. The exact zeros
    // cancel the small error of the texture's 128, which is 0.502 and not 0.5.
    const float constant[4] = {0.75f, 0.5f, 0.5f, 1.0f};
    m_Device->ApplyCombinerStage(0, dot3, alpha, constant);
    DrawQuad(0.0f, 1.0f, 1.0f, 1.0f);
    const std::vector<uint8_t> pixel = Centre();
    // 0.5 of 255 is 127.5. The white vertex colour plays no part, as neither combiner word names
    // it as a source.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[size_t(c)], 128, 2) << c;
    m_Device->SetTexture(0, TextureID(), kTexDimNone);
    m_Device->DeleteTexture(texture);
}

TEST_F(GLProgramPixelTest, GLStateMatrixUniformsAreFilledEachDraw)
{
    const std::string text = "!!GLSL\n"
                             "#ifdef VERTEX\n"
                             "uniform mat4 glstate_matrix_mvp;\n"
                             "void main() { gl_Position = glstate_matrix_mvp * gl_Vertex; }\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"
                             "#endif\n";
    GpuProgram* program = CreateGpuProgram(text, m_Errors);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported()) << (ErrorList(m_Errors).empty() ? "" : ErrorList(m_Errors)[0].message);
    // The matrix is recognised by name and goes to the built-in table with its uniform location.
    // It must not also appear among the ordinary matrices, which the next check covers.
    EXPECT_GE(program->GetUniformTable()->GetBuiltinMatrixBindings().entries[kBuiltinMatrixMVP].gpuIndex, 0);
    EXPECT_TRUE(program->GetUniformTable()->GetMatrixParams().empty());

    const float black[4] = {0, 0, 0, 1};
    // At scale 1 the quad covers the target. At 0.5 it spans -0.5 to 0.5, pixels 4 to 12 of 16, so
    // the centre is still green while the corner stays black. A matrix left over from the first
    // round would paint the corner.
    for (float scale : {1.0f, 0.5f})
    {
        // Without a clear in each round the corner would keep the green of the first one.
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        Matrix4x4f world;
        world.SetIdentity();
        world[0] = scale;
        world[5] = scale;
        m_Device->SetWorldMatrix(world);
        // The bind goes through the device, not straight to GL as in the fog test, because the
        // device has to know which program's matrices to fill at the draw.
        m_Device->BindGLProgram(kShaderVertex, program);
        static_cast<GpuProgramGLSL*>(program)->ApplyGLSLParameters(nullptr);
        DrawQuad(0.0f, 1, 1, 1);
        gGL.glUseProgramObjectARB(0);
        // The raw GL call above went past the device's state cache. Without this reset the device
        // would take the program for still bound and skip the bind of the next round.
        m_Device->InvalidateState();
        std::vector<uint8_t> corner(4);
        m_Device->CaptureScreenshot(0, 0, 1, 1, corner.data());
        EXPECT_EQ(Centre()[1], 255) << scale;
        EXPECT_EQ(corner[1], scale == 1.0f ? 255 : 0) << scale;
    }
    program->Release();
}
