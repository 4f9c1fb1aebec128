// The run-time shader built from hand-filled records: render queues, pass-type choice, LOD, tags,
// fallbacks and dependencies, shadow passes, and the shader asset's use of it.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Shaders/RuntimeShaderTestSupport.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace RuntimeShaderTests
{
using namespace Tintwork;

// A queue is a base name matched without regard to case, plus an optional signed offset.
// "Transparent-1" is 3000 - 1 = 2999, and the parser reports through its return value whether the
// text named a queue at all.
TEST(RenderQueueTest, NamesWithOptionalOffsets)
{
    struct Case
    {
        const char* text;
        bool defined;
        int queue;
    };
    // The edge cases are in the offset. Digits are read up to the first other character, so
    // "Geometry+5abc" is 2005, and spaces may stand before the sign. A sign with no digits after
    // it, or a letter straight after the name, leaves the queue undefined.
    const Case cases[] = {
        {"Geometry", true, 2000},      {"geometry+1", true, 2001},     {"Transparent-1", true, 2999}, {"Overlay+100", true, 4100},
        {"AlphaTest", true, 2450},     {"Geometry+5abc", true, 2005},  {"Background", true, 1000},    {"Geometry  -3", true, 1997},
        {"Geometry+", false, 0},       {"Geometryx", false, 0},        {"Opaque", false, 0},          {"", false, 0},
    };
    for (const Case& c : cases)
    {
        int queue = -1;
        EXPECT_EQ(ParseRenderQueue(c.text, queue), c.defined) << c.text;
        // The number is compared only for defined names, so the table does not fix what the parser
        // leaves in queue after a failure.
        if (c.defined)
        {
            EXPECT_EQ(queue, c.queue) << c.text;
        }
    }
    // An offset far past the int range is clamped rather than wrapped.
    int queue = 0;
    EXPECT_TRUE(ParseRenderQueue("Overlay+99999999999999999999", queue));
    // Only a lower bound is checked. Overlay's base is 4000, and a sum that wrapped round could
    // land below it, while a clamped one stays above.
    EXPECT_GT(queue, 4000);
}

// Tests here write to the global gGraphicsCaps, so a copy is taken when the fixture object is
// constructed, before SetUp runs, and is put back after each test. Without that, a flag switched
// off in one test would change the results of the next.
class RuntimeShaderTest : public ShaderTest
{
protected:
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        ShaderTest::TearDown();
    }
    GraphicsCapabilities m_SavedCaps = gGraphicsCaps;
};

// The second sub-shader gets its tags first, to show that they are not consulted: the queue stays
// at the default 2000 and the projector flag stays false until the first sub-shader has tags of
// its own.
TEST_F(RuntimeShaderTest, QueueAndIgnoreProjectorComeFromTheFirstSubShader)
{
    IntShader shader;
    SubShader& first = AddSubShader(shader, {"Always"});
    SubShader& second = AddSubShader(shader, {"Always"});
    SetTag(second.tags, "Queue", "Overlay");
    SetTag(second.tags, "IgnoreProjector", "True");
    shader.UpdateCachedState();
    EXPECT_EQ(shader.renderQueue, 2000);
    EXPECT_FALSE(shader.ignoreProjector);

    SetTag(first.tags, "Queue", "Transparent+10");
    SetTag(first.tags, "IgnoreProjector", "True");
    // SetTag only writes the tag map. The renderQueue and ignoreProjector fields follow when
    // UpdateCachedState runs again, here giving 3000 + 10 = 3010.
    shader.UpdateCachedState();
    EXPECT_EQ(shader.renderQueue, 3010);
    EXPECT_TRUE(shader.ignoreProjector);

    // Only the value differs from the accepted "True": the tag is still present, but "yes" does
    // not switch the flag on.
    SetTag(first.tags, "IgnoreProjector", "yes");
    SourcedLogCapture log;
    SetTag(first.tags, "Queue", "Geometry+");
    shader.UpdateCachedState();
    // An undefined queue name falls back to 2000 rather than keeping the 3010 of the previous
    // update, and the message is logged once.
    EXPECT_EQ(shader.renderQueue, 2000);
    EXPECT_FALSE(shader.ignoreProjector);
    EXPECT_EQ(log.Count("Undefined Queue: 'Geometry+'"), 1);
}

TEST_F(RuntimeShaderTest, PassTypesChooseSubShadersNoLaterThanEarlierChoices)
{
    struct Case
    {
        std::vector<std::vector<const char*>> subShaders; // light modes of each sub-shader's passes
        // Sub-shader index chosen for each pass type, or -1 where none serves it. Slot 0 is the
        // vertex-lit type and slot 2 the forward type.
        int expected[kPassTypeCount];
    };
    // A choice may not lie after one already made for a lower slot. In the second case vertex-lit
    // takes sub-shader 0, so the forward sub-shader at index 1 comes too late and slot 2 is -1;
    // with the order swapped, as in the first case, both are served. Passes that are all "Always"
    // serve both types, but in the last case an "Always" beside "ForwardBase" does not serve
    // vertex-lit. Shadow passes alone serve none.
    const Case cases[] = {
        {{{"ForwardBase"}, {"Vertex"}}, {1, -1, 0, -1}},
        {{{"Vertex"}, {"ForwardBase"}}, {0, -1, -1, -1}},
        {{{"Always", "Always"}}, {0, -1, 0, -1}},
        {{{"VertexLM", "Vertex"}, {"ForwardBase", "PrePassBase"}}, {0, 0, -1, -1}},
        {{{"ForwardBase", "PrePassFinal", "ShadowCaster"}}, {-1, -1, 0, 0}},
        {{{"ShadowCaster", "ShadowCollector"}}, {-1, -1, -1, -1}},
        {{{"ForwardBase", "Always"}, {"VertexLMRGBM"}}, {-1, 1, 0, -1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        IntShader shader;
        for (const std::vector<const char*>& modes : cases[i].subShaders)
            AddSubShader(shader, modes);
        shader.UpdateCachedState();
        for (int t = 0; t < kPassTypeCount; ++t)
            EXPECT_EQ(shader.passTypeSubShader[t], cases[i].expected[t]) << "case " << i << " pass type " << t;
    }
}

// Without a LightMode tag the mode follows the lighting flag: vertex when lit, always when not.
// With a tag the flag has no say, and the name is matched without regard to case.
TEST_F(RuntimeShaderTest, LightModesOfPassesWithAndWithoutTags)
{
    struct Case
    {
        const char* lightMode; // null: no tag
        bool lighting;
        const char* requireOptions;
        int mode;
        int options;
        bool invalid;
    };
    // An unknown mode such as "ForwardBase2" is logged and treated as always. RequireOptions is a
    // comma-separated list in which unknown names add nothing, so "softvegetation, other" yields
    // the soft vegetation option alone.
    const Case cases[] = {
        {nullptr, true, nullptr, kLightModeVertex, 0, false},
        {nullptr, false, nullptr, kLightModeAlways, 0, false},
        {"Forwardbase", false, nullptr, kLightModeForwardBase, 0, false},
        {"shadowcollector", true, nullptr, kLightModeShadowCollector, 0, false},
        {"ForwardBase2", false, nullptr, kLightModeAlways, 0, true},
        {"Vertex", false, "softvegetation, other", kLightModeVertex, kPassOptionSoftVegetation, false},
        {"Vertex", false, "Other", kLightModeVertex, 0, false},
    };
    for (const Case& c : cases)
    {
        PassRef pass(new Pass(Pass::kNormalPass));
        pass->lighting = c.lighting;
        if (c.lightMode != nullptr)
            SetTag(pass->tags, "LightMode", c.lightMode);
        if (c.requireOptions != nullptr)
            SetTag(pass->tags, "RequireOptions", c.requireOptions);
        SourcedLogCapture log;
        EXPECT_EQ(pass->ComputeLightMode(), c.mode);
        EXPECT_EQ(pass->GetLightMode(), c.mode);
        EXPECT_EQ(pass->GetRequiredOptions(), c.options);
        // The count is taken after both calls, so reading the mode again must not repeat the
        // message. For the other rows it must be zero.
        EXPECT_EQ(log.Count("Invalid lightMode: ForwardBase2"), c.invalid ? 1 : 0);
    }
}

// A sub-shader is eligible when its lod is not above the maximum. With lods 300 and 100, a limit
// of 200 skips the first and picks index 1, and a limit of 50 excludes both, which gives -1 for
// each pass type.
TEST_F(RuntimeShaderTest, LoweringTheMaximumLODLeavesNoSubShaderForAnyPassType)
{
    IntShader shader;
    AddSubShader(shader, {"Vertex", "ForwardBase"}).lod = 300;
    AddSubShader(shader, {"Vertex", "ForwardBase"}).lod = 100;
    shader.UpdateCachedState();
    EXPECT_EQ(shader.passTypeSubShader[0], 0);
    EXPECT_EQ(shader.passTypeSubShader[2], 0);

    shader.SetMaxLOD(200);
    EXPECT_EQ(shader.GetMaxLOD(), 200);
    // SetMaxLOD redoes the pass-type choice itself; no UpdateCachedState is needed after it.
    EXPECT_EQ(shader.passTypeSubShader[0], 1);
    EXPECT_EQ(shader.passTypeSubShader[2], 1);

    shader.SetMaxLOD(50);
    for (int t = 0; t < kPassTypeCount; ++t)
        EXPECT_EQ(shader.passTypeSubShader[t], -1);

    // Back to the global maximum.
    shader.SetMaxLOD(-1);
    // Index 0 comes back only while the global maximum is at least 300, the lod of the first
    // sub-shader.
    EXPECT_EQ(shader.passTypeSubShader[0], 0);
}

TEST_F(RuntimeShaderTest, TagsFindPassesAndDependencies)
{
    IntShader shader;
    SubShader& own = AddSubShader(shader, {"ForwardBase"});
    SubShader& fromFallback = AddSubShader(shader, {"Vertex", "shadowcaster", "ShadowCaster"});
    SetTag(own.tags, "RenderType", "Opaque");
    SetTag(fromFallback.tags, "Special", "Yes");
    // Tag names and values are registered without regard to case, so "SPECIAL" gives the same id
    // as "Special". With false as the second argument GetTag also looks past the first sub-shader;
    // with true the tag held by the second one is not seen and -1 comes back.
    int special = RegisterShaderTag("SPECIAL");
    EXPECT_EQ(shader.GetTag(special, false), RegisterShaderTag("yes"));
    EXPECT_EQ(shader.GetTag(special, true), -1);
    EXPECT_EQ(shader.GetTag(RegisterShaderTag("RenderType"), true), RegisterShaderTag("Opaque"));

    // Passes 1 and 2 of the second sub-shader both carry the shadow caster mode in different
    // spellings; the search returns the first match.
    EXPECT_EQ(shader.FindPassByLightMode(kLightModeShadowCaster), fromFallback.GetPass(1));
    EXPECT_EQ(shader.FindPassByLightMode(kLightModeForwardBase), own.GetPass(0));
    EXPECT_EQ(shader.FindPassByLightMode(kLightModeShadowCollector), nullptr);

    // A repeated dependency name answers with its first entry, "Diffuse". Unlike tags, these names
    // are compared with case.
    shader.dependencies = {{"BaseMapShader", "Diffuse"}, {"BaseMapShader", "Other"}, {"Details", "Detail"}};
    ASSERT_NE(shader.GetDependencyShaderName("BaseMapShader"), nullptr);
    EXPECT_EQ(*shader.GetDependencyShaderName("BaseMapShader"), "Diffuse");
    EXPECT_EQ(shader.GetDependencyShaderName("basemapshader"), nullptr);
}

// Four sub-shaders go in and three come out. The indices below are those after the removal: the
// one with the shadow pass moves from 2 to 1, and the one with the VertexLMRGBM pass from 3 to 2.
TEST_F(RuntimeShaderTest, UnsupportedSubShadersAreRemovedAndShadowPassesKept)
{
    IntShader shader;
    // Kept: every pass runs.
    AddSubShader(shader, {"ForwardBase"});
    // Removed: a pass whose programs cannot run.
    AddSubShader(shader, {"ForwardBase"}).GetPass(0)->programFailed = true;
    // Kept: an unsupported shadow pass only loses its usable count.
    SubShader& withShadow = AddSubShader(shader, {"Vertex", "ShadowCaster"});
    withShadow.GetPass(1)->programFailed = true;
    // Kept with fixed function: an unsupported VertexLMRGBM pass is dropped.
    SubShader& withRGBM = AddSubShader(shader, {"Vertex", "VertexLMRGBM"});
    withRGBM.GetPass(1)->programFailed = true;

    shader.ResolveDependencies("Test/Removal");
    ASSERT_EQ(shader.GetSubShaderCount(), 3);
    EXPECT_EQ(shader.GetSubShader(1).GetPassCount(), 2);
    // The failed shadow pass stays in the list and is only left out of the usable count, 1 of 2.
    // The failed VertexLMRGBM pass leaves the list itself, so both counts of that sub-shader are
    // 1.
    EXPECT_EQ(shader.GetSubShader(1).usablePassCount, 1);
    EXPECT_EQ(shader.GetSubShader(2).GetPassCount(), 1);
    EXPECT_EQ(shader.GetSubShader(2).usablePassCount, 1);
    EXPECT_EQ(shader.GetPassCount(), 1);
    // Each sub-shader's channel union: fixed-function vertex position at least.
    EXPECT_EQ(shader.GetSubShader(0).channelBindings.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
}

TEST_F(RuntimeShaderTest, WithoutFixedFunctionASubShaderOfOnlyShadowPassesSurvives)
{
    // With fixed function off, a pass without programs has nothing to run with.
    gGraphicsCaps.hasFixedFunction = false;
    IntShader shader;
    SubShader& subShader = AddSubShader(shader, {"ForwardBase", "ShadowCaster"});
    // Neither pass has programs: the ordinary one is removed, the shadow one kept but not usable.
    AddSubShader(shader, {"ForwardBase"});
    shader.ResolveDependencies("Test/ShadowOnly");
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    // The survivor is the same object, not a copy, so the reference taken before
    // ResolveDependencies still holds.
    EXPECT_EQ(&shader.GetSubShader(0), &subShader);
    EXPECT_TRUE(subShader.onlyShadowPassesLeft);
    EXPECT_EQ(subShader.GetPassCount(), 1);
    EXPECT_EQ(subShader.usablePassCount, 0);
}

TEST_F(RuntimeShaderTest, BlendFactorsTheDeviceLacksMakeAPassUnsupported)
{
    struct Case
    {
        int src, dst, srcAlpha, dstAlpha;
        bool blendSquare, separateAlpha;
        bool supported;
    };
    // Two rules decide. A source factor taken from the source colour, or a destination factor
    // taken from the destination colour, needs blend-square support; alpha factors that differ
    // from the colour factors need separate alpha blending. The last row needs neither and passes
    // with both flags off.
    const Case cases[] = {
        {kBlendSrcColor, kBlendZero, kBlendSrcColor, kBlendZero, false, true, false},
        {kBlendSrcColor, kBlendZero, kBlendSrcColor, kBlendZero, true, true, true},
        {kBlendOne, kBlendOneMinusDstColor, kBlendOne, kBlendOneMinusDstColor, false, false, false},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOne, true, false, false},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOne, false, true, true},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha, kBlendOneMinusSrcAlpha, false, false, true},
    };
    for (const Case& c : cases)
    {
        gGraphicsCaps.hasBlendSquare = c.blendSquare;
        gGraphicsCaps.hasSeparateAlphaBlend = c.separateAlpha;
        BlendStateDesc desc;
        desc.srcBlend = c.src;
        desc.dstBlend = c.dst;
        desc.srcBlendAlpha = c.srcAlpha;
        desc.dstBlendAlpha = c.dstAlpha;
        PassRef pass(new Pass(Pass::kNormalPass));
        pass->blendState = m_Device.CreateBlendState(desc);
        EXPECT_EQ(pass->IsSupported(nullptr), c.supported) << c.src << " " << c.dst << " " << c.srcAlpha << " " << c.dstAlpha;
    }
}

TEST_F(RuntimeShaderTest, FixedFunctionStagesAreMadeOnceWithTheLightingFlag)
{
    PassRef pass(new Pass(Pass::kNormalPass));
    pass->colorMaterial = 1;
    pass->separateSpecular = true;
    EXPECT_TRUE(pass->IsSupported(nullptr));
    // Asking again must reuse the stages made by the first query, so the creation count stays at
    // 1.
    EXPECT_TRUE(pass->IsSupported(nullptr));
    EXPECT_EQ(m_Device.CountCalls("CreateFixedFunctionStages"), 1);
    EXPECT_EQ(m_Device.GetCalls().back(), "CreateFixedFunctionStages 0 0 1 1");
    // The test holds the only reference, so dropping it destroys the pass, and its stages are
    // deleted with it.
    pass.reset();
    EXPECT_EQ(m_Device.LastCall(), "DeleteFixedFunctionStages 0");
}
} // namespace RuntimeShaderTests
