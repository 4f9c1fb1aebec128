// Program variants chosen by keyword score with their cache, and passes set up on the recording
// device.

#include <gtest/gtest.h>

#include <cstring>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Shaders/RuntimeShaderTestSupport.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace PassAndVariantTests
{
using namespace Tintwork;

namespace
{
// Gives back one reference instead of deleting. A pass that was handed the set holds a reference
// of its own, so the set may have to outlive the test's pointer.
struct VariantsReleaser
{
    void operator()(ProgramVariants* set) const { set->Release(); }
};
typedef std::unique_ptr<ProgramVariants, VariantsReleaser> VariantsRef;

// Joins the keywords' bits into one mask. The order of the names doesn't matter, a repeated name
// changes nothing, and an empty list gives 0.
ShaderKeywordSet Mask(std::initializer_list<const char*> keywords)
{
    ShaderKeywordSet mask = 0;
    for (const char* keyword : keywords)
        mask |= 1u << ShaderKeyword::Create(keyword);
    return mask;
}

// Sets the global keywords for one test and restores them.
class ActiveKeywords
{
public:
    ActiveKeywords() : m_Saved(GetGlobalShaderKeywordSet()) {}
    // The getter returns a reference to the global set, so assigning to it restores the value.
    // Doing this in the destructor covers a test that leaves early through a failed ASSERT.
    ~ActiveKeywords() { GetGlobalShaderKeywordSet() = m_Saved; }
    void Set(ShaderKeywordSet set) { GetGlobalShaderKeywordSet() = set; }

private:
    ShaderKeywordSet m_Saved;
};

// Compares addresses, not contents, so two variants with equal masks stay distinguishable. The
// result is -1 for null or for a sub-program that isn't in the set.
int IndexOf(const ProgramVariants& set, const SubProgram* chosen)
{
    for (int i = 0; i < set.GetCount(); ++i)
    {
        if (&set.GetSubProgram(i) == chosen)
            return i;
    }
    return -1;
}
}

TEST(ProgramVariantsTest, TheBestScoringVariantWinsAndEqualScoresKeepTheFirst)
{
    const ShaderKeywordSet none = 0;
    const ShaderKeywordSet screen = Mask({"SHADOWS_SCREEN"});
    const ShaderKeywordSet screenLightmap = Mask({"SHADOWS_SCREEN", "LIGHTMAP_ON"});
    // Two matching keywords score 2. One match with one keyword the active set lacks gives -15,
    // which fits plus 1 for the match and minus 16 for the miss. Active keywords the variant
    // doesn't know cost nothing, as the last score of 0 shows.
    EXPECT_EQ(ScoreProgramVariant(screenLightmap, screenLightmap), 2);
    EXPECT_EQ(ScoreProgramVariant(screenLightmap, screen), -15);
    EXPECT_EQ(ScoreProgramVariant(none, screen), 0);

    VariantsRef set(new ProgramVariants(4));
    set->Add(NewTestSubProgram(true), none);
    set->Add(NewTestSubProgram(true), screen);
    set->Add(NewTestSubProgram(true), screenLightmap);
    set->Add(NewTestSubProgram(true), screen); // same mask as the second: never chosen
    EXPECT_TRUE(set->IsSupported());

    struct Case
    {
        ShaderKeywordSet active;
        int chosen;
    };
    // With only LIGHTMAP_ON active, the plain variant scores 0 and the two-keyword variant -15, so
    // the plain one wins although the other shares a keyword. The extra FOG_EXP in the last case
    // is unknown to every variant and leaves the choice at index 2.
    const Case cases[] = {
        {screenLightmap, 2},
        {screen, 1},
        {0, 0},
        {Mask({"LIGHTMAP_ON"}), 0},
        {screenLightmap | Mask({"FOG_EXP"}), 2},
    };
    ActiveKeywords keywords;
    for (const Case& c : cases)
    {
        // Neighbouring cases use different masks, so an index cached for the previous case would
        // be wrong in most of them.
        keywords.Set(c.active);
        EXPECT_EQ(IndexOf(*set, set->SelectVariant()), c.chosen) << std::hex << c.active;
        EXPECT_EQ(set->GetCachedIndex(), c.chosen);
    }
}

TEST(ProgramVariantsTest, TheChoiceIsCachedUntilTheKeywordsChange)
{
    const ShaderKeywordSet screen = Mask({"SHADOWS_SCREEN"});
    VariantsRef set(new ProgramVariants(2));
    set->Add(NewTestSubProgram(true), 0);
    set->Add(NewTestSubProgram(true), screen);
    VariantsRef other(new ProgramVariants(1));
    other->Add(NewTestSubProgram(true), screen);

    ActiveKeywords keywords;
    keywords.Set(screen);
    EXPECT_EQ(IndexOf(*set, set->SelectVariant()), 1);
    EXPECT_EQ(other->GetCachedIndex(), -1); // each set keeps its own cache
    // Switching to no keywords and back shows that a cached choice isn't reused once the mask
    // differs: the index goes from 1 to 0 and returns to 1.
    keywords.Set(0);
    EXPECT_EQ(IndexOf(*set, set->SelectVariant()), 0);
    keywords.Set(screen);
    EXPECT_EQ(IndexOf(*set, set->SelectVariant()), 1);
    EXPECT_EQ(IndexOf(*other, other->SelectVariant()), 0);

    // With no variants there is nothing to choose: the result is null and the cached index keeps
    // its starting value of -1, so callers have to handle null.
    VariantsRef empty(new ProgramVariants(0));
    EXPECT_EQ(empty->SelectVariant(), nullptr);
    EXPECT_EQ(empty->GetCachedIndex(), -1);
}

TEST(ProgramVariantsTest, SetsWithNothingUsableAreNotSupported)
{
    VariantsRef nothing(new ProgramVariants(1));
    nothing->Add(nullptr, 0);
    EXPECT_FALSE(nothing->IsSupported());

    // Sub-programs that fail don't stay in the set: after the support check the count is 0, not 2.
    VariantsRef allFailed(new ProgramVariants(2));
    allFailed->Add(NewTestSubProgram(false), 0);
    allFailed->Add(NewTestSubProgram(false), Mask({"LIGHTMAP_ON"}));
    EXPECT_FALSE(allFailed->IsSupported());
    EXPECT_EQ(allFailed->GetCount(), 0);

    // One failing program is enough to make this set unsupported, although the working one is kept
    // and counted.
    VariantsRef oneFailed(new ProgramVariants(2));
    oneFailed->Add(NewTestSubProgram(true), 0);
    oneFailed->Add(NewTestSubProgram(false), 0);
    EXPECT_FALSE(oneFailed->IsSupported());
    EXPECT_EQ(oneFailed->GetCount(), 1);
}

TEST(ProgramVariantsTest, ShadowKeywordVariantsAreDetectedAndBindingsMerged)
{
    VariantsRef plain(new ProgramVariants(2));
    plain->Add(NewTestSubProgram(true), Mask({"LIGHTMAP_ON"}));
    VariantsRef shadowed(new ProgramVariants(2));
    SubProgram* program = NewTestSubProgram(true);
    // The binding sits on the sub-program, not on the set. MergeChannelBindings has to collect it
    // from the second variant, and one variant with a shadow keyword is likewise enough to mark
    // the whole set.
    program->channelBindings.Bind(kShaderChannelTangent, kVertexCompTexCoord0 + 2);
    shadowed->Add(NewTestSubProgram(true), 0);
    shadowed->Add(program, Mask({"SHADOWS_CUBE"}));

    ChannelBindings target;
    plain->MergeChannelBindings(target);
    shadowed->MergeChannelBindings(target);
    EXPECT_FALSE(plain->UsesShadowKeywords());
    EXPECT_TRUE(shadowed->UsesShadowKeywords());
    EXPECT_EQ(target.GetSourceForTarget(kVertexCompTexCoord0 + 2), kShaderChannelTangent);
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own while they use
// the recording device from ShaderTest.
class PassTest : public ShaderTest
{
};

TEST_F(PassTest, AProgramSetThatCannotRunFailsThePassAndOneThatCanIsShared)
{
    PassRef pass(new Pass(Pass::kNormalPass));
    VariantsRef failed(new ProgramVariants(1));
    failed->Add(NewTestSubProgram(false), 0);
    // A set that can't run is refused: the slot stays null and the pass remembers the failure in
    // programFailed. That flag is what separates this case from a slot that was simply given no
    // set.
    pass->SetProgramSet(kVertexProgramSlot, failed.get(), pass->channelBindings);
    EXPECT_TRUE(pass->programFailed);
    EXPECT_EQ(pass->GetProgramSet(kVertexProgramSlot), nullptr);
    EXPECT_FALSE(pass->IsSupported(nullptr));

    PassRef other(new Pass(Pass::kNormalPass));
    VariantsRef fragment(new ProgramVariants(1));
    fragment->Add(NewTestSubProgram(true), Mask({"SHADOWS_DEPTH"}));
    other->SetProgramSet(kFragmentProgramSlot, fragment.get(), other->channelBindings);
    // A null set means the slot has no program and doesn't count as a failure. The fragment set's
    // two references are the test's own and the pass's, and destroying the pass gives the second
    // one back.
    other->SetProgramSet(kVertexProgramSlot, nullptr, other->channelBindings);
    EXPECT_EQ(fragment->GetRefCount(), 2);
    EXPECT_TRUE(other->UsesShadowKeywords());
    EXPECT_FALSE(other->programFailed);
    other.reset();
    EXPECT_EQ(fragment->GetRefCount(), 1);
}

TEST_F(PassTest, AFixedFunctionUnlitColouredPassReachesTheDeviceInOrder)
{
    PropertySheet props;
    const FastPropertyName tint("_Tint");
    props.SetVector(tint, Vector4f(0.25f, 0.5f, 0.75f, 1.0f));

    PassRef pass(new Pass(Pass::kNormalPass));
    // The colour is taken from the property at apply time, so the values of "_Tint" must turn up
    // in the SetColor call below.
    pass->color.vectorProperty = tint.index;
    BlendStateDesc blend;
    blend.srcBlend = blend.srcBlendAlpha = kBlendSrcAlpha;
    blend.dstBlend = blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    pass->blendState = m_Device.CreateBlendState(blend);
    DepthStateDesc depth;
    depth.depthWrite = false;
    pass->depthState = m_Device.CreateDepthState(depth);
    RasterStateDesc raster;
    raster.cullMode = kCullOff;
    pass->rasterState = m_Device.CreateRasterState(raster);
    ASSERT_TRUE(pass->IsSupported(&props));

    // Creating the states and checking support may already have recorded calls. Clearing them
    // makes index 0 the first call that ApplyPass itself makes.
    m_Device.ClearCalls();
    const ChannelAssigns* channels = pass->ApplyPass(&props);
    EXPECT_EQ(channels, &pass->channelBindings);
    // The blend call lists source and destination for colour, then for alpha, so 5 and 10 appear
    // twice. Only this opening run is compared in order; the depth and raster calls are merely
    // counted, and the stages must come last.
    const std::vector<std::string> expected = {
        "DisableFog",
        "SetShaders 0 0 1",
        "SetFixedFunctionLighting 0 0 0",
        "SetColor 0.25 0.5 0.75 1",
        "SetBlendState 5 10 5 10 15 0 0 0",
    };
    // Stops the test when too few calls were recorded, because the loop below indexes the list
    // directly.
    ASSERT_GE(m_Device.GetCalls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(m_Device.GetCalls()[i], expected[i]) << i;
    EXPECT_EQ(m_Device.CountCalls("SetMaterial"), 0);
    EXPECT_EQ(m_Device.CountCalls("SetDepthState"), 1);
    EXPECT_EQ(m_Device.CountCalls("SetRasterState"), 1);
    EXPECT_EQ(m_Device.LastCall(), "ApplyFixedFunctionStages 0 1");
}

TEST_F(PassTest, LightingFogAndAFragmentProgramChangeWhatIsApplied)
{
    PropertySheet props;
    const FastPropertyName fogFar("_FogFar");
    props.SetFloat(fogFar, 40.0f);

    PassRef pass(new Pass(Pass::kNormalPass));
    pass->lighting = true;
    pass->shininess.value = 0.5f;
    pass->diffuse.components[0].value = 1.0f;
    // A fog mode of -1 defers to the global mode, which is why the test sets that one. The start
    // is a literal 2, while the end is read from "_FogFar" and becomes 40.
    pass->fogMode = -1;
    pass->fogStart.value = 2.0f;
    pass->fogEnd.property = fogFar.index;
    VariantsRef fragment(new ProgramVariants(1));
    fragment->Add(NewTestSubProgram(true), 0);
    pass->SetProgramSet(kFragmentProgramSlot, fragment.get(), pass->channelBindings);
    ASSERT_TRUE(pass->IsSupported(&props));

    // The global fog mode outlives this test. It is restored right after ApplyPass, before any
    // expectation, so a failing check can't leave it changed.
    const int savedFog = GetGlobalFogMode();
    SetGlobalFogMode(kFogLinear);
    m_Device.ClearCalls();
    pass->ApplyPass(&props);
    SetGlobalFogMode(savedFog);
    EXPECT_EQ(m_Device.GetCalls()[0], "EnableFog 1 0 0 0 0 2 40 1");
    // The middle number is 1 here and was 0 in the pass without programs: it follows the fragment
    // program.
    EXPECT_EQ(m_Device.GetCalls()[1], "SetShaders 0 1 1");
    EXPECT_EQ(static_cast<TestGpuProgram*>(fragment->GetSubProgram(0).GetGpuProgram())->applyCount, 1);
    EXPECT_EQ(m_Device.GetCalls()[2], "SetFixedFunctionLighting 1 0 0");
    // Four colours of four numbers each, then the shininess. The red 1 of the diffuse colour
    // stands in the second group, and each alpha is 1 although the test sets none.
    EXPECT_EQ(m_Device.GetCalls()[3], "SetMaterial 0 0 0 1 1 0 0 1 0 0 0 1 0 0 0 1 0.5");
    // A fragment program is bound: the fixed-function stages stay off.
    EXPECT_EQ(m_Device.CountCalls("ApplyFixedFunctionStages"), 0);
}

TEST_F(PassTest, FixedFunctionChannelDefaultsFollowLightingAndColorMaterial)
{
    PassRef unlit(new Pass(Pass::kNormalPass));
    ChannelBindings merged;
    // ComputeChannels completes the pass's own bindings and also adds them to the target it is
    // given. A null sheet is accepted when there are no stages to look up.
    unlit->ComputeChannels(nullptr, merged);
    EXPECT_EQ(unlit->channelBindings.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(unlit->channelBindings.GetSourceForTarget(kVertexCompNormal), -1);
    EXPECT_EQ(unlit->channelBindings.GetSourceForTarget(kVertexCompColor), -1);

    PassRef lit(new Pass(Pass::kNormalPass));
    lit->lighting = true;
    lit->colorMaterial = 2;
    // The same target is used again. The unlit pass added neither a normal nor a colour to its own
    // bindings, so both must come from this lit pass with colorMaterial 2.
    lit->ComputeChannels(nullptr, merged);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);

    // Programs bound every texture unit: that has no meaning for programs.
    PassRef programmed(new Pass(Pass::kNormalPass));
    VariantsRef vertex(new ProgramVariants(1));
    vertex->Add(NewTestSubProgram(true), 0);
    programmed->SetProgramSet(kVertexProgramSlot, vertex.get(), programmed->channelBindings);
    // The binding is put in before ComputeChannels, which has to take it out again because a
    // vertex program is set.
    programmed->channelBindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord);
    ChannelBindings target;
    programmed->ComputeChannels(nullptr, target);
    EXPECT_EQ(programmed->channelBindings.GetSourceForTarget(kVertexCompTexCoord), -1);
}

TEST_F(PassTest, TextureStagesBindCoordinatesOrNormalsByTheirTexGen)
{
    struct Case
    {
        TexGenMode texGen;
        bool normal;
        bool texCoord;
    };
    // Sphere map and cube reflection need normals, object-linear generation needs neither channel,
    // and eye-linear still binds the texture coordinate, just like a stage with texgen disabled.
    const Case cases[] = {
        {kTexGenSphereMap, true, false},
        {kTexGenCubeReflect, true, false},
        {kTexGenObject, false, false},
        {kTexGenEyeLinear, false, true},
        {kTexGenDisabled, false, true},
    };
    const FastPropertyName mainTex("_StageTex");
    for (const Case& c : cases)
    {
        PropertySheet props;
        props.AddTexEnv(mainTex, new TexEnv(nullptr, nullptr, kTexDim2D, c.texGen));
        PassRef pass(new Pass(Pass::kNormalPass));
        TextureStage stage;
        stage.textureProperty = mainTex.index;
        pass->stages.push_back(stage);
        ChannelBindings merged;
        pass->ComputeChannels(&props, merged);
        EXPECT_EQ(merged.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex) << c.texGen;
        EXPECT_EQ(merged.GetSourceForTarget(kVertexCompNormal), c.normal ? kShaderChannelNormal : -1) << c.texGen;
        EXPECT_EQ(merged.GetSourceForTarget(kVertexCompTexCoord0), c.texCoord ? kShaderChannelTexCoord0 : -1) << c.texGen;
    }

    // A binding of every texture unit is spread over the stages without texgen.
    PropertySheet props;
    props.AddTexEnv(mainTex, new TexEnv(nullptr, nullptr, kTexDim2D, kTexGenDisabled));
    PassRef pass(new Pass(Pass::kNormalPass));
    TextureStage stage;
    stage.textureProperty = mainTex.index;
    // Two equal stages turn the single binding into one for unit 0 and one for unit 1. Both read
    // the second coordinate set, which shows that the explicit binding beats the default of the
    // first set, and the combined target is gone from the result.
    pass->stages = {stage, stage};
    pass->channelBindings.Bind(kShaderChannelTexCoord1, kVertexCompTexCoord);
    ChannelBindings merged;
    pass->ComputeChannels(&props, merged);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompTexCoord0 + 1), kShaderChannelTexCoord1);
    EXPECT_EQ(merged.GetSourceForTarget(kVertexCompTexCoord), -1);
}

TEST(SubProgramTest, ParametersAreGatheredFromThePropertiesOnTheStackOrTheHeap)
{
    PropertySheet props;
    props.SetVector(FastPropertyName("_Tint"), Vector4f(1, 2, 3, 4));
    props.SetFloat(FastPropertyName("_Cut"), 5);
    // The matrix named "_M30" is the last of the 31 added below. Its translation makes it
    // recognisable at the very end of the gathered bytes.
    Matrix4x4f last;
    last.SetTranslate(Vector3f(6, 7, 8));
    props.SetMatrix(FastPropertyName("_M30"), last);

    // One use stays with the test, to see the sub-program give its own back.
    TestGpuProgram* device = new TestGpuProgram(true);
    // The program now has two uses. The sub-program takes over the one from creation and gives it
    // back at the end of the inner scope, so the count must be 1 afterwards and the pointer is
    // still valid for the checks.
    device->Retain();
    {
        SubProgram program(device);
        program.GetParams().AddVectorParam(0, 4, "_Tint");
        program.GetParams().AddVectorParam(1, 1, "_Cut");
        program.ApplyParameters(&props);
        // Each vector parameter fills a slot of 16 bytes, so two make 32. The single float 5 is
        // followed by three zeros. The buffer holds bytes, which is why the values are copied into
        // floats before they are compared.
        ASSERT_EQ(device->appliedValues.size(), 32u);
        float small[8];
        std::memcpy(small, device->appliedValues.data(), sizeof(small));
        EXPECT_EQ(std::vector<float>(small, small + 8), (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));

        // 31 matrices more pass the 2000 bytes the stack holds.
        for (int i = 0; i < 31; ++i)
            program.GetParams().AddMatrixParam(2 + 4 * i, ("_M" + std::to_string(i)).c_str(), 4, 4);
        // A matrix takes 64 bytes: 32 + 31 * 64 = 2016, just over the 2000 that fit on the stack.
        // With 30 matrices the size would be 1952 and the heap path would go untested.
        program.ApplyParameters(&props);
        ASSERT_EQ(device->appliedValues.size(), 32u + 31u * 64u);
        float tail[16];
        // The last 64 bytes are the matrix "_M30". Its columns are stored one after another, so
        // the translation 6, 7, 8 with the closing 1 fills floats 12 to 15.
        std::memcpy(tail, device->appliedValues.data() + device->appliedValues.size() - 64, sizeof(tail));
        EXPECT_EQ(std::vector<float>(tail + 12, tail + 16), (std::vector<float>{6, 7, 8, 1}));
        EXPECT_EQ(device->applyCount, 2);
    }
    EXPECT_EQ(device->GetUseCount(), 1);
    device->Release();
}
} // namespace PassAndVariantTests
