// Texture combiners of the OpenGL device on a recording dispatch table: the texture-environment
// calls each combiner word makes, the cache per unit, and the stages a device profile refuses.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/CombinerGL.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Tests/OpenGL/GLTestSupport.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace GLCombinerTests
{
using namespace Tintwork;

namespace
{
// A vector and not a map: the order of the calls is compared, and one name may occur twice. Values
// are doubles so that integer and float calls fit the same list.
typedef std::vector<std::pair<GLenum, double>> EnvCalls;

// Starts a device with two texture units and with dot3 and combine3 present. Tests then flip
// single flags in gGraphicsCaps and expect the next call to follow them, so the combiner code has
// to read the flags at call time and not keep a copy from the start.
class GLCombinerTest : public GLRecordingTest
{
protected:
    void SetUp() override
    {
        GLRecordingTest::SetUp();
        gGraphicsCaps.maxTexUnits = 2;
        gGraphicsCaps.hasMultitexture = true;
        gGraphicsCaps.hasDot3 = true;
        gGraphicsCaps.hasTextureEnvCombine3 = true;
        StartDevice();
    }
    // The glTexEnvi/glTexEnvf calls on GL_TEXTURE_ENV as (name, value), in order.
    EnvCalls EnvironmentCalls() const
    {
        EnvCalls calls;
        // The constant colour goes through glTexEnvfv and is left out here, so tests count it
        // separately. Checking the target drops texture-environment calls made for anything other
        // than GL_TEXTURE_ENV.
        for (const RecordedGLCall& c : m_GL->Calls())
            if ((c.name == "glTexEnvi" || c.name == "glTexEnvf") && c.args[0] == GL_TEXTURE_ENV)
                calls.emplace_back(GLenum(c.args[1]), c.args[2]);
        return calls;
    }
    void Apply(uint32_t color, uint32_t alpha, int unit = 0)
    {
        // Four different values; the alpha of 0.4 serves as a blend weight when a lerp takes its
        // third argument from the constant.
        const float constant[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        m_Device->ApplyCombinerStage(unit, color, alpha, constant);
    }
};

// Words as the shader parser makes them: scale, argument 0, operation, argument 1.
const uint32_t kModulate = MakeCombinerWord(2, kCombinerSourceTexture, kCombinerOpMultiply, kCombinerSourcePrimary | kCombinerSourceOneMinus);
// Texture times one minus the constant at scale 1, while kModulate uses one minus the primary
// colour at scale 2. With different sources and scales, a mix-up of the colour and alpha halves
// shows in the recorded calls.
const uint32_t kAlphaModulate = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpMultiply, kCombinerSourceConstant | kCombinerSourceOneMinus);
} // namespace

TEST_F(GLCombinerTest, TwoArgumentWordsReachGLAndAlphaOperandsUseAlpha)
{
    Apply(kModulate, kAlphaModulate);
    // One mode call, then six for colour and six for alpha, 13 in all. The same one-minus bit
    // becomes GL_ONE_MINUS_SRC_COLOR in the colour half and GL_ONE_MINUS_SRC_ALPHA in the alpha
    // half.
    const EnvCalls expected = {{GL_TEXTURE_ENV_MODE, GL_COMBINE},        {GL_COMBINE_RGB, GL_MODULATE},
                               {GL_SOURCE0_RGB, GL_TEXTURE},             {GL_OPERAND0_RGB, GL_SRC_COLOR},
                               {GL_SOURCE1_RGB, GL_PRIMARY_COLOR},       {GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_COLOR},
                               {GL_RGB_SCALE, 2.0},                      {GL_COMBINE_ALPHA, GL_MODULATE},
                               {GL_SOURCE0_ALPHA, GL_TEXTURE},           {GL_OPERAND0_ALPHA, GL_SRC_ALPHA},
                               {GL_SOURCE1_ALPHA, GL_CONSTANT},          {GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                               {GL_ALPHA_SCALE, 1.0}};
    EXPECT_EQ(EnvironmentCalls(), expected);
    EXPECT_EQ(m_GL->Count("glTexEnvfv"), 1);
}

TEST_F(GLCombinerTest, SameWordsOnAUnitProgramOnceUntilTheStateIsInvalidated)
{
    Apply(kModulate, kAlphaModulate);
    // Drops the calls of the first programming, so that whatever is found next comes from the
    // repeated words.
    m_GL->Clear();
    Apply(kModulate, kAlphaModulate);
    EXPECT_TRUE(EnvironmentCalls().empty());
    EXPECT_EQ(m_GL->Count("glTexEnvfv"), 1); // the constant colour goes every time
    Apply(kModulate, kAlphaModulate, 1);      // another unit has its own cache
    EXPECT_EQ(EnvironmentCalls().size(), 13u);
    // Invalidating makes the device forget the words held per unit. The recording is cleared after
    // it, so the 13 calls counted below belong to the new programming alone.
    m_Device->InvalidateState();
    m_GL->Clear();
    Apply(kModulate, kAlphaModulate);
    EXPECT_EQ(EnvironmentCalls().size(), 13u);
}

TEST_F(GLCombinerTest, LerpIsPlainInterpolateWithTheThirdArgumentsAlpha)
{
    // Interpolation has to work without combine3, which only the multiply-add family needs.
    gGraphicsCaps.hasTextureEnvCombine3 = false;
    // The third argument travels in the operation field, next to the operation bits.
    // GL_INTERPOLATE computes arg0 * arg2 + arg1 * (1 - arg2); with constant alpha 0.4 and
    // one-minus, arg2 is 0.6, giving 0.6 of the texture plus 0.4 of the previous stage.
    const uint32_t lerp = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpLerp | kCombinerSourceConstant | kCombinerSourceOneMinus,
                                           kCombinerSourcePrevious);
    Apply(lerp, kAlphaModulate);
    const EnvCalls calls = EnvironmentCalls();
    const EnvCalls expectedColor = {{GL_TEXTURE_ENV_MODE, GL_COMBINE}, {GL_SOURCE0_RGB, GL_TEXTURE},   {GL_OPERAND0_RGB, GL_SRC_COLOR},
                                    {GL_SOURCE1_RGB, GL_PREVIOUS},     {GL_OPERAND1_RGB, GL_SRC_COLOR}, {GL_COMBINE_RGB, GL_INTERPOLATE},
                                    {GL_SOURCE2_RGB, GL_CONSTANT},     {GL_OPERAND2_RGB, GL_ONE_MINUS_SRC_ALPHA}, {GL_RGB_SCALE, 1.0}};
    // The alpha calls follow the colour calls, so only the front of the list is compared. The size
    // check must stop the test first, or the end iterator could pass the end of the vector.
    ASSERT_GE(calls.size(), expectedColor.size());
    EXPECT_EQ(EnvCalls(calls.begin(), calls.begin() + long(expectedColor.size())), expectedColor);
    const uint32_t colorWords[1] = {lerp};
    const TextureDimension dims[1] = {kTexDim2D};
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, colorWords, dims));
}

TEST_F(GLCombinerTest, MultiplyAddTakesTheCombine4PathWhenOnlyNVIsThere)
{
    gGraphicsCaps.hasTextureEnvCombine3 = false;
    gGraphicsCaps.hasTextureEnvCombine4 = true;
    // Means texture * primary alpha + constant: the argument in the operation field is the
    // multiplier, and the last one is added.
    const uint32_t madd = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpMultiplyAdd | kCombinerSourcePrimary, kCombinerSourceConstant);
    const uint32_t msub =
        MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpMultiplySubtract | kCombinerSourcePrimary, kCombinerSourceConstant);
    const TextureDimension dims[1] = {kTexDim2D};
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, &madd, dims));
    // The combine4 path covers the addition but not the subtraction, which is accepted only once
    // combine3 is there, as checked below.
    EXPECT_FALSE(CanCreateCombinerStagesGL(1, &msub, dims));
    gGraphicsCaps.hasTextureEnvCombine4 = false;
    EXPECT_FALSE(CanCreateCombinerStagesGL(1, &madd, dims));
    gGraphicsCaps.hasTextureEnvCombine3 = true;
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, &msub, dims));
    // Both flags are off when the word is applied, and the four-argument calls are still expected.
    // A missing combine3 alone selects that path; whether combine4 exists is settled beforehand by
    // CanCreateCombinerStagesGL.
    gGraphicsCaps.hasTextureEnvCombine3 = false;

    Apply(madd, madd);
    // In this mode GL_ADD computes arg0 * arg1 + arg2 * arg3. Zero with a one-minus operand makes
    // arg3 equal to 1, so the sum is texture * primary alpha + constant. The added argument
    // therefore sits in slot 2 and the multiplier in slot 1.
    const EnvCalls expectedColor = {{GL_TEXTURE_ENV_MODE, GL_COMBINE},          {GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV},
                                    {GL_SOURCE0_RGB, GL_TEXTURE},               {GL_OPERAND0_RGB, GL_SRC_COLOR},
                                    {GL_SOURCE2_RGB, GL_CONSTANT},              {GL_OPERAND2_RGB, GL_SRC_COLOR},
                                    {GL_COMBINE_RGB, GL_ADD},                   {GL_SOURCE1_RGB, GL_PRIMARY_COLOR},
                                    {GL_OPERAND1_RGB, GL_SRC_ALPHA},            {GL_SOURCE3_RGB_NV, GL_ZERO},
                                    {GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_COLOR}, {GL_RGB_SCALE, 1.0}};
    const EnvCalls calls = EnvironmentCalls();
    ASSERT_GE(calls.size(), expectedColor.size());
    EXPECT_EQ(EnvCalls(calls.begin(), calls.begin() + long(expectedColor.size())), expectedColor);
    // The alpha half sets the combine4 mode again and zeroes its fourth argument with alpha names.
    const EnvCalls alphaPart(calls.begin() + long(expectedColor.size()), calls.end());
    // One call fewer than the 12 for colour, because the plain GL_COMBINE mode is set only once,
    // ahead of the colour half.
    ASSERT_EQ(alphaPart.size(), 11u);
    EXPECT_EQ(alphaPart[0], std::make_pair(GLenum(GL_TEXTURE_ENV_MODE), double(GL_COMBINE4_NV)));
    EXPECT_EQ(alphaPart[8], std::make_pair(GLenum(GL_SOURCE3_ALPHA_NV), double(GL_ZERO)));
    EXPECT_EQ(alphaPart[9], std::make_pair(GLenum(GL_OPERAND3_ALPHA_NV), double(GL_ONE_MINUS_SRC_ALPHA)));
}

TEST_F(GLCombinerTest, Dot3NeedsTheExtensionAndDot3RGBALeavesAlphaAlone)
{
    const uint32_t dot3 = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpDot3rgba, kCombinerSourceConstant);
    const TextureDimension dims[2] = {kTexDim2D, kTexDim2D};
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, &dot3, dims));
    gGraphicsCaps.hasDot3 = false;
    EXPECT_FALSE(CanCreateCombinerStagesGL(1, &dot3, dims));
    gGraphicsCaps.hasDot3 = true;

    // Dot3 RGBA writes its result to alpha as well, so a separate alpha combiner would have no
    // effect and its calls are left out.
    Apply(dot3, kAlphaModulate);
    for (const auto& call : EnvironmentCalls())
    {
        EXPECT_NE(call.first, GLenum(GL_COMBINE_ALPHA));
        EXPECT_NE(call.first, GLenum(GL_ALPHA_SCALE));
    }
    m_GL->Clear();
    Apply(dot3, kAlphaModulate); // the alpha word was taken into the cache
    EXPECT_TRUE(EnvironmentCalls().empty());

    // A lerp by the primary colour's alpha has the low operation bits of dot3 RGBA: its alpha half
    // is still programmed.
    const uint32_t lerp =
        MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpLerp | kCombinerSourcePrimary | kCombinerSourceAlpha, kCombinerSourcePrevious);
    m_GL->Clear();
    // The alpha word has to differ from kAlphaModulate, which the cache took in above. The same
    // word would make no calls even if the lerp were handled correctly.
    Apply(lerp, kModulate);
    int alphaCalls = 0;
    for (const auto& call : EnvironmentCalls())
        alphaCalls += call.first == GLenum(GL_COMBINE_ALPHA) || call.first == GLenum(GL_ALPHA_SCALE);
    // One GL_COMBINE_ALPHA and one GL_ALPHA_SCALE; each comparison adds 1 when it is true.
    EXPECT_EQ(alphaCalls, 2);
}

TEST_F(GLCombinerTest, ProfilesRefuseTooManyStagesAndMissingTextureKinds)
{
    const uint32_t words[3] = {kModulate, kModulate, kModulate};
    const TextureDimension flat[3] = {kTexDim2D, kTexDim2D, kTexDim2D};
    // The fixture sets maxTexUnits to 2, so two stages just fit and a third is refused although
    // each word is valid by itself.
    EXPECT_TRUE(CanCreateCombinerStagesGL(2, words, flat));
    EXPECT_FALSE(CanCreateCombinerStagesGL(3, words, flat));
    const TextureDimension volume[1] = {kTexDim3D};
    const TextureDimension cube[1] = {kTexDimCUBE};
    // The word was accepted with a 2D texture, so the refusal comes from the texture kind alone.
    // Turning on the two flags below lifts it.
    EXPECT_FALSE(CanCreateCombinerStagesGL(1, words, volume));
    EXPECT_FALSE(CanCreateCombinerStagesGL(1, words, cube));
    gGraphicsCaps.has3DTextures = true;
    gGraphicsCaps.hasCubeMaps = true;
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, words, volume));
    EXPECT_TRUE(CanCreateCombinerStagesGL(1, words, cube));
}

TEST_F(GLCombinerTest, PassStagesAreRefusedByTheProfileAndAppliedPerUnit)
{
    std::vector<TextureStage> stages(1);
    stages[0].colorCombiner = MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpDot3, kCombinerSourceConstant);
    gGraphicsCaps.hasDot3 = false;
    // A profile that cannot run the stages is answered with an invalid handle at creation, so the
    // caller learns of it before anything is applied.
    FixedFunctionStagesHandle refused = m_Device->CreateFixedFunctionStages(1, stages.data(), nullptr, false, false);
    EXPECT_FALSE(refused.IsValid());
    gGraphicsCaps.hasDot3 = true;
    std::vector<TextureStage> tooMany(3);
    EXPECT_FALSE(m_Device->CreateFixedFunctionStages(3, tooMany.data(), nullptr, false, false).IsValid());

    FixedFunctionStagesHandle handle = m_Device->CreateFixedFunctionStages(1, stages.data(), nullptr, false, false);
    ASSERT_TRUE(handle.IsValid());
    // Creation lies before this line, so the calls checked below come from applying the stages.
    m_GL->Clear();
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    EXPECT_EQ(m_GL->Count("glTexEnvfv"), 1);
    const EnvCalls calls = EnvironmentCalls();
    ASSERT_FALSE(calls.empty());
    // Entry 0 is the switch to GL_COMBINE, and the colour operation follows it. Plain dot3 maps to
    // GL_DOT3_RGB, unlike the RGBA form that also takes over alpha.
    EXPECT_EQ(calls[1], std::make_pair(GLenum(GL_COMBINE_RGB), double(GL_DOT3_RGB)));
    // Unit 1 is switched off and unit 0 is active again at the end.
    const auto units = m_GL->Find("glActiveTextureARB");
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.back().args[0], double(GL_TEXTURE0));
    m_GL->Clear();
    // The stages go through the same cache per unit as single words, so applying the same handle
    // again makes no environment calls.
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    EXPECT_TRUE(EnvironmentCalls().empty());
    // The handle is reset by the deletion, so it can no longer be mistaken for a live one.
    m_Device->DeleteFixedFunctionStages(handle);
    EXPECT_FALSE(handle.IsValid());
}
} // namespace GLCombinerTests
