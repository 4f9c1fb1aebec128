// Shader text parsed and built into the run-time shader: fixed-function passes, default
// properties, passes that need programs, fallbacks and UsePass.

#include <gtest/gtest.h>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderBuilder.h"
#include "Tests/Shaders/RuntimeShaderTestSupport.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace ShaderBuilderTests
{
using namespace Tintwork;

namespace
{
// Fallback and UsePass find other shaders by name through the mapper in the global manager slot,
// so each test installs a mapper of its own. The slot is emptied before the base class cleans up,
// the reverse of the order of set-up.
class ShaderBuilderTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        m_Mapper = Keep(static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper)));
        SetManagerSlot(kScriptMapperSlot, m_Mapper);
    }
    void TearDown() override
    {
        SetManagerSlot(kScriptMapperSlot, nullptr);
        ShaderTest::TearDown();
    }

    // Parses and builds; the run-time shader (owned by the test) or null, with the messages.
    std::unique_ptr<IntShader> Build(const std::string& text)
    {
        // The parsed form lives only until Build returns; the caller gets the run-time shader
        // alone.
        std::unique_ptr<ParsedShader> parsed;
        // The list is emptied for each build, so a test that builds several texts checks only the
        // messages of the latest one.
        m_Errors = ShaderErrors();
        return std::unique_ptr<IntShader>(ParseAndBuildShader(text.data(), text.size(), m_Errors, parsed));
    }
    // The text must be equal as a whole, and the line and the severity must match too; a warning
    // does not pass for an error.
    bool HasMessage(const std::string& message, int line, bool warning) const
    {
        for (const ShaderErrors::ShaderError& error : m_Errors.GetErrors())
        {
            if (error.message == message && error.line == line && error.warning == warning)
                return true;
        }
        return false;
    }

    ScriptMapper* m_Mapper = nullptr;
    ShaderErrors m_Errors;
};

const char kUnlitText[] = R"(Shader "Test/Unlit Color" {
    Properties {
        _Color ("Main Color", Color) = (1, 0, 0, 1)
        _Cutoff ("Cutoff", Range(0, 1)) = 0.25
    }
    SubShader {
        Tags { "Queue" = "Transparent+1" "IgnoreProjector" = "True" }
        LOD 100
        Pass {
            Name "BASE"
            Color [_Color]
            Cull Off
            ZWrite Off
            Blend SrcAlpha OneMinusSrcAlpha
        }
    }
})";
}

TEST_F(ShaderBuilderTest, AFixedFunctionColouredPassBuildsAndReachesTheDevice)
{
    std::unique_ptr<IntShader> shader = Build(kUnlitText);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(m_Errors.IsEmpty());
    // The queue, the projector flag and the pass-type choices are cached values, so they are
    // refreshed before being read. The queue is 3000 + 1.
    shader->UpdateCachedState();
    EXPECT_EQ(shader->GetRenderQueue(), 3001);
    EXPECT_TRUE(shader->GetIgnoreProjector());
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    EXPECT_EQ(shader->GetSubShader(0).lod, 100);
    EXPECT_EQ(shader->GetPassCount(), 1);
    // The pass has no LightMode tag and no lighting, so it counts as an always pass and serves
    // both the vertex-lit and the forward type.
    EXPECT_EQ(shader->passTypeSubShader[kPassTypeVertexLit], 0);
    EXPECT_EQ(shader->passTypeSubShader[kPassTypeForward], 0);
    ASSERT_NE(shader->defaultProperties, nullptr);
    ExpectVector(GetVectorProperty(shader->defaultProperties.get(), FastPropertyName("_Color")), 1, 0, 0, 1);
    EXPECT_EQ(GetFloatProperty(shader->defaultProperties.get(), FastPropertyName("_Cutoff")), 0.25f);

    Pass* pass = shader->GetSubShader(0).GetPass(0);
    EXPECT_EQ(pass->name, "BASE");
    // Building already made calls on the device. They are dropped so that the list below holds
    // only those of ApplyPass.
    m_Device.ClearCalls();
    // The pass colour is a reference to _Color, so the sheet passed in supplies it: the default
    // red becomes "SetColor 1 0 0 1".
    ASSERT_NE(pass->ApplyPass(shader->defaultProperties.get()), nullptr);
    // The order of the calls is compared as well as their content. The text gives one pair of
    // blend factors, so 5 10 appears twice, for colour and for alpha.
    const std::vector<std::string> expected = {
        "DisableFog",
        "SetShaders 0 0 1",
        "SetFixedFunctionLighting 0 0 0",
        "SetColor 1 0 0 1",
        "SetBlendState 5 10 5 10 15 0 0 0",
        "SetDepthState 0 4",
        "SetRasterState 0 0 0",
        "ApplyFixedFunctionStages 0 1",
    };
    EXPECT_EQ(m_Device.GetCalls(), expected);
}

// The test device can run neither program, so the only sub-shader is removed and the build gives
// null. Without a Fallback line that is reported as a warning; "Fallback Off" declares it
// intended, and the list stays empty.
TEST_F(ShaderBuilderTest, PassesThatNeedProgramsLeaveNothingToRun)
{
    const std::string programs = R"(SubShader { Pass { Program "vp" { SubProgram "opengl " { "!!ARBvp1.0 END" } }
                                                        Program "fp" { SubProgram "opengl " { "!!ARBfp1.0 END" } } } })";
    EXPECT_EQ(Build("Shader \"Test/Programs\" { " + programs + " }"), nullptr);
    EXPECT_TRUE(HasMessage("No subshaders can run on this graphics card", -1, true));
    EXPECT_EQ(Build("Shader \"Test/Programs\" { " + programs + " Fallback Off }"), nullptr);
    EXPECT_TRUE(m_Errors.IsEmpty());

    // The shader asset uses the error shader in their place.
    Shader* asset = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    // SetScript reports the failure, yet the asset still has a pass to draw with.
    EXPECT_FALSE(asset->SetScript("Shader \"Test/Programs\" { " + programs + " }"));
    EXPECT_EQ(asset->GetPassCount(0), 1);
}

TEST_F(ShaderBuilderTest, ProgramErrorsAreLoggedWithTheShaderNameAndKeptInTheList)
{
    // The hook is global, so it is set for this one build and removed before the checks; an ASSERT
    // that returns early cannot leave it installed. The captured list outlives a test, hence the
    // clear.
    SetLogEntryHook(&CaptureLog);
    CapturedLogs().clear();
    const std::string text = R"(Shader "Test/Broken Program" { SubShader { Pass {
        Program "vp" { SubProgram "opengl " { "not a program text" } } } } Fallback Off })";
    EXPECT_EQ(Build(text), nullptr);
    SetLogEntryHook(nullptr);
    // The message quotes the first ten characters of the program text, "not a prog", and then "
    // ...". The list keeps the bare message, while the log entry puts the shader's name in front.
    EXPECT_TRUE(HasMessage("Unrecognized program string: not a prog ...", -1, false));
    ASSERT_EQ(CapturedLogs().size(), 1u);
    EXPECT_EQ(CapturedLogs()[0].message,
              "Shader error in 'Test/Broken Program': Unrecognized program string: not a prog ...");
    EXPECT_EQ(CapturedLogs()[0].mode, uint32_t(kLogModeError));
}

// The base shader has two passes named "BASE", at 0 and 2, with "OTHER" between them. UsePass
// takes every pass of that name, so the borrowed sub-shader ends up with two.
TEST_F(ShaderBuilderTest, FallbacksAndUsePassBorrowFromShadersFoundByName)
{
    Shader* base = Keep(static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader)));
    ASSERT_TRUE(base->SetScript(R"(Shader "Test/Base" { SubShader {
        Pass { Name "BASE" Color (0, 1, 0, 1) } Pass { Name "OTHER" } Pass { Name "BASE" Lighting On } } })"));
    m_Mapper->AddShader(base, "Test/Base");

    std::unique_ptr<IntShader> user = Build(R"(Shader "Test/User" { SubShader { UsePass "Test/Base/BASE" } Fallback "Test/Base" })");
    ASSERT_NE(user, nullptr);
    // One sub-shader comes from UsePass and one from the fallback.
    ASSERT_EQ(user->GetSubShaderCount(), 2);
    SubShader& borrowed = user->GetSubShader(0);
    ASSERT_EQ(borrowed.GetPassCount(), 2);
    EXPECT_EQ(borrowed.usablePassCount, 2);
    Tintwork::IntShader* baseForm = base->GetParsedForm();
    // Equal pointers show that the passes are shared with the base shader, not copied.
    EXPECT_EQ(borrowed.GetPass(0), baseForm->GetSubShader(0).GetPass(0));
    EXPECT_EQ(borrowed.GetPass(1), baseForm->GetSubShader(0).GetPass(2));
    // The fallback's copy shares the same passes.
    EXPECT_EQ(user->GetSubShader(1).GetPass(0), baseForm->GetSubShader(0).GetPass(0));
    // The base is listed twice, once for the UsePass and once for the fallback; repeated IDs are
    // not merged.
    EXPECT_EQ(user->dependentShaders, (std::vector<InstanceID>{base->GetInstanceID(), base->GetInstanceID()}));

    // A pass name is matched exactly; a use-pass that finds nothing drops its sub-shader.
    EXPECT_EQ(Build(R"(Shader "Test/Lower" { SubShader { UsePass "Test/Base/base" } })"), nullptr);
    EXPECT_EQ(Build(R"(Shader "Test/Split" { SubShader { UsePass "NoSlash" } })"), nullptr);
    EXPECT_TRUE(HasMessage("UsePass: unable to separate shader/passname part in 'NoSlash'", -1, false));
    // Both parts around the slash are required: "NoSlash" has no slash, and here the shader part
    // is empty.
    EXPECT_EQ(Build(R"(Shader "Test/Split" { SubShader { UsePass "/BASE" } })"), nullptr);
    EXPECT_TRUE(HasMessage("UsePass: unable to separate shader/passname part in '/BASE'", -1, false));
}

TEST_F(ShaderBuilderTest, AFallbackToItselfIsAWarningAndIgnored)
{
    std::unique_ptr<IntShader> shader = Build(R"(Shader "Test/Self" { SubShader { Pass { } } Fallback "Test/Self" })");
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(HasMessage("can't fallback to the same shader name 'Test/Self'", 0, true));
    // The name is cleared, so there is nothing left to resolve and the shader keeps just its own
    // sub-shader.
    EXPECT_TRUE(shader->fallbackName.empty());
    EXPECT_EQ(shader->GetSubShaderCount(), 1);
}
} // namespace ShaderBuilderTests
