// The parsed shader records: messages, channel binding checks, tags, state defaults, sub-programs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace ParsedShaderTests
{
using namespace Tintwork;

TEST(ShaderErrorsTest, OrdersByLineThenTextAndDropsRepeatsWhateverTheirFlags)
{
    ShaderErrors errors;
    errors.AddShaderError("b", 3, true);
    errors.AddShaderError("a", 3, true);
    errors.AddShaderError("z", 1, true);
    errors.AddShaderError("b", 3, false); // same line and text: not added
    errors.AddShaderError("fallback", -1, true);
    std::vector<std::string> order;
    for (const ShaderErrors::ShaderError& e : errors.GetErrors())
        order.push_back(e.message + "@" + std::to_string(e.line));
    EXPECT_EQ(order, (std::vector<std::string>{"fallback@-1", "z@1", "a@3", "b@3"}));
    EXPECT_FALSE(errors.HasErrors()); // every kept entry is a warning

    // The first non-warning entry to be kept: the earlier "b" with a false flag was dropped as a
    // repeat, so HasErrors turns true only from here on.
    errors.AddShaderError("bad", 7, false);
    errors.AddShaderError("other platform", 8, false, 3);
    EXPECT_TRUE(errors.HasErrors());
    // Clear is selective. It removes the entries added without a fourth argument and keeps the one
    // added with 3, so a caller can't count on an empty set afterwards.
    errors.Clear();
    ASSERT_EQ(errors.GetErrors().size(), 1u);
    EXPECT_EQ(errors.GetErrors().begin()->message, "other platform");
}

TEST(ParsedChannelBindingsTest, ChecksPairsWhenAskedAndMergesTargets)
{
    struct Case
    {
        int source;
        int target;
        bool valid;
    };
    const Case cases[] = {
        {0, 1, true}, {1, 3, true}, {2, 2, true}, {4, 8, true}, {3, 4, true}, {5, 12, true},
        {1, 4, false}, {0, 2, false}, {2, 3, false}, {-1, 5, false}, {-1, 13, true}, {1, 28, true},
    };
    for (const Case& c : cases)
    {
        // Fresh objects for each pair, so that HasErrors and the stored source speak of this pair
        // alone.
        ShaderErrors errors;
        ParsedChannelBindings bindings;
        EXPECT_EQ(bindings.Bind(c.source, c.target, true, errors, 9), c.valid) << c.source << " " << c.target;
        EXPECT_EQ(errors.HasErrors(), !c.valid);
        // A rejected pair must leave its slot at -1. For the accepted pair -1 to 13 the slot also
        // reads -1, so there only the return value and HasErrors tell success from rejection.
        EXPECT_EQ(bindings.sourceForTarget[c.target], c.valid ? c.source : -1);
    }

    ShaderErrors errors;
    ParsedChannelBindings bindings;
    bindings.Bind(1, 4, true, errors, 12);
    ASSERT_EQ(errors.GetErrors().size(), 1u);
    EXPECT_EQ(errors.GetErrors().begin()->message, "Invalid channel binding (1 to 4)");
    EXPECT_EQ(errors.GetErrors().begin()->line, 12);
    // Unchecked (sub-program Bind lines) any pair goes in.
    EXPECT_TRUE(bindings.Bind(1, 4, false, errors, 12));
    // Each mask has one bit per index: target 4 sets bit 4 and source 1 sets bit 1. The rejected
    // call before it left no trace in either.
    EXPECT_EQ(bindings.targetMask, 1u << 4);
    EXPECT_EQ(bindings.sourceMask, 1u << 1);

    ParsedChannelBindings inner;
    inner.Bind(3, 4, true, errors, 1);
    inner.Bind(-1, 13, true, errors, 1);
    // The merged-in bindings win: target 4 changes its source from 1 to 3. The masks are only
    // joined, so bit 1 stays in sourceMask although no target reads source 1 any more, and source
    // -1 shows up as bit 31.
    bindings.Merge(inner);
    EXPECT_EQ(bindings.sourceForTarget[4], 3);
    EXPECT_EQ(bindings.sourceForTarget[13], -1);
    EXPECT_EQ(bindings.targetMask, (1u << 4) | (1u << 13));
    EXPECT_EQ(bindings.sourceMask, (1u << 1) | (1u << 3) | (1u << 31));

    ChannelBindings runtime;
    bindings.CopyTo(runtime);
    EXPECT_EQ(runtime.GetSourceForTarget(4), 3);
    EXPECT_EQ(runtime.GetTargetMask(), bindings.targetMask);
}

TEST(ShaderTagTest, TextsAreNumberedOnceWithoutCase)
{
    // The tag table is shared by the whole process. Emptying it first makes the numbers start at
    // 0, which the expectations below rely on.
    ClearShaderTags();
    EXPECT_EQ(RegisterShaderTag("LightMode"), 0);
    EXPECT_EQ(RegisterShaderTag("Queue"), 1);
    EXPECT_EQ(RegisterShaderTag("LIGHTMODE"), 0);
    EXPECT_EQ(RegisterShaderTag("LIGHTMODE"), 0);
    // The first spelling is the one kept; registering "LIGHTMODE" later returns the same number
    // without renaming the tag. With two tags known, 2 is the first number past the end and gets
    // the placeholder name, as a negative number does.
    EXPECT_EQ(GetShaderTagName(0), "LightMode");
    EXPECT_EQ(GetShaderTagName(2), "<unknown tag>");
    EXPECT_EQ(GetShaderTagName(-1), "<unknown tag>");

    // A name handed out stays valid while many more are registered.
    const std::string& held = GetShaderTagName(0);
    // 200 more names make a growing container move its elements, so storage that relocates its
    // strings would break the reference held here.
    for (int i = 0; i < 200; i++)
        RegisterShaderTag("Tag" + std::to_string(i));
    EXPECT_EQ(held, "LightMode");
    ClearShaderTags();
}

TEST(ShaderStateTest, RootDefaultsAndPlainConstruction)
{
    // Plain construction differs from the root defaults: colour alpha starts at 0 instead of 1,
    // and the fog values name no property, shown by -1.
    ShaderState plain;
    EXPECT_EQ(plain.depthFunction, 4);
    EXPECT_EQ(plain.cullMode, 2);
    EXPECT_EQ(plain.constantColor.components[3].value, 0.0f);
    EXPECT_EQ(plain.fogStart.property, -1);

    ShaderState root;
    // Dirty values first, so that the reset has something to undo: the lod must return to 0 and
    // the tags must be emptied.
    root.lod = 7;
    root.tags[1] = 2;
    root.ResetToDefaults();
    EXPECT_EQ(root.lod, 0);
    EXPECT_TRUE(root.tags.empty());
    EXPECT_EQ(root.depthFunction, 4);
    EXPECT_EQ(root.alphaFunction, 0);
    EXPECT_TRUE(root.depthWrite);
    EXPECT_EQ(root.srcBlend, 1);
    EXPECT_EQ(root.dstBlend, 0);
    EXPECT_EQ(root.colorWriteMask, 15);
    EXPECT_EQ(root.fogMode, -1);
    // These five colours become opaque and stay literal values, with no property behind them. The
    // fog colour is left out of the loop because it reads a property and its alpha stays 0.
    for (const VectorVal* v : {&root.constantColor, &root.materialDiffuse, &root.materialAmbient,
                               &root.materialSpecular, &root.materialEmission})
    {
        EXPECT_EQ(v->components[3].value, 1.0f);
        EXPECT_EQ(v->vectorProperty, -1);
    }
    EXPECT_EQ(root.fogStart.property, FastPropertyName("korvu_FogStart").index);
    EXPECT_EQ(root.fogEnd.property, FastPropertyName("korvu_FogEnd").index);
    EXPECT_EQ(root.fogDensity.property, FastPropertyName("korvu_FogDensity").index);
    EXPECT_EQ(root.fogColor.vectorProperty, FastPropertyName("korvu_FogColor").index);
    EXPECT_EQ(root.fogColor.components[3].value, 0.0f);
    for (int target = 0; target < kVertexCompCount; ++target)
        EXPECT_EQ(root.channels.sourceForTarget[target], -1);

    TextureStage stage;
    EXPECT_EQ(stage.colorCombiner, 0x01010000u);
    EXPECT_EQ(stage.alphaCombiner, 0x01050004u);
    // Ties the packed default to the helper: these four arguments must give the same word as a new
    // stage holds, so the packing and the default can only change together.
    EXPECT_EQ(MakeCombinerWord(1, kCombinerSourceTexture, kCombinerOpNone, 0), stage.colorCombiner);
}

TEST(ParsedSubProgramTest, ParametersGoToTheLatestConstantBufferOnceOneBegins)
{
    ParsedSubProgram program;
    // No constant buffer has begun yet, so this vector and the matrix after it land in the
    // program's own lists. Those lists still hold one entry each at the end, because later
    // parameters go to a buffer.
    program.AddVectorParam("_Color", 0, 4);
    program.AddMatrixParam("_Object2World", 4, 4);
    program.BeginConstantBuffer("First", 64);
    program.AddVectorParam("_A", 0, 1);
    program.BeginConstantBuffer("Second", 128);
    program.AddMatrixParam("_B", 1, 3);
    // Textures and buffer bindings stay in the program's own lists even while "Second" is open.
    // The binding may also name an earlier buffer.
    program.AddTextureParam("_MainTex", 0, 2);
    program.AddConstantBufferBinding("First", 1);
    ASSERT_EQ(program.vectorParams.size(), 1u);
    ASSERT_EQ(program.matrixParams.size(), 1u);
    ASSERT_EQ(program.constantBuffers.size(), 2u);
    EXPECT_EQ(program.constantBuffers[0].vectorParams.size(), 1u);
    EXPECT_EQ(program.constantBuffers[1].matrixParams[0].rowCount, 3);
    EXPECT_EQ(program.textureParams[0].name, "_MainTex");
    EXPECT_EQ(program.constantBufferBindings[0].slot, 1);

    program.SetKeywords({"SHADOWS_OFF", "A_NEW_KEYWORD"});
    // Asking for the same names again must give the same numbers, since each number is the bit
    // position in the 32-bit mask. A later SetKeywords replaces the mask instead of adding to it,
    // so an empty list brings it back to 0.
    uint32_t expected = (1u << ShaderKeyword::Create("SHADOWS_OFF")) | (1u << ShaderKeyword::Create("A_NEW_KEYWORD"));
    EXPECT_EQ(program.keywordMask, expected);
    program.SetKeywords({});
    EXPECT_EQ(program.keywordMask, 0u);
}

TEST(ParsedShaderTest, PropertiesKeepTheirValuesInOrder)
{
    ParsedShader shader;
    const float color[4] = {1, 0.5f, 0.5f, 1};
    shader.AddColorProperty("_Color", "Main Color", color);
    shader.AddRangeProperty("_Shininess", "Shininess", 0.7f, 0.01f, 1.0f);
    shader.AddTextureProperty("_MainTex", "Base", 2, "white");
    ASSERT_EQ(shader.properties.size(), 3u);
    EXPECT_EQ(shader.properties[0].values[1], 0.5f);
    EXPECT_EQ(shader.properties[1].type, ParsedProperty::kRange);
    // A range keeps three numbers in the order they were passed: the default 0.7, then the limits
    // 0.01 and 1.
    EXPECT_EQ(shader.properties[1].values[0], 0.7f);
    EXPECT_EQ(shader.properties[1].values[1], 0.01f);
    EXPECT_EQ(shader.properties[1].values[2], 1.0f);
    EXPECT_EQ(shader.properties[2].dimension, 2);
    EXPECT_EQ(shader.properties[2].texGenMode, 0);
    EXPECT_EQ(shader.properties[2].defaultTextureName, "white");
}
} // namespace ParsedShaderTests
