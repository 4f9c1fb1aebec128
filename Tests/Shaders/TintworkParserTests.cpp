// The Tintwork parser: a corpus of shader texts into parsed structures, and its messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

// The shader library's names are used unqualified here only: the tests sit in a namespace of
// their own.
namespace TintworkParserTests
{
using namespace Tintwork;

namespace
{
// Renderer kind used when a test does not choose one. It decides which sub-programs are kept, so
// tests that expect another selection pass their own number.
const int kRendererOpenGL = 0;

// The caller owns the returned shader. The result is null when the text has a syntax error, but a
// non-null result does not mean the error list is empty: refused bindings and #error directives
// are recorded while parsing goes on. Errors are added to the list passed in, so each parse gets
// its own.
std::unique_ptr<ParsedShader> Parse(const std::string& text, ShaderErrors& errors, int renderer = kRendererOpenGL)
{
    return ParseShaderText(text.data(), text.size(), renderer, errors);
}

// Flattens the errors to "line: message" in the order the collection keeps them, so a whole list
// can be compared in one check. Warnings look the same as errors here.
std::vector<std::string> Messages(const ShaderErrors& errors)
{
    std::vector<std::string> result;
    for (const ShaderErrors::ShaderError& e : errors.GetErrors())
        result.push_back(std::to_string(e.line) + ": " + e.message);
    return result;
}

// The kind is compared before the cast because static_cast checks nothing itself. An index out of
// range throws from at() and fails the test. The reference points into the shader, which must
// outlive it.
const ParsedNormalPass& NormalPass(const ParsedShader& shader, size_t subShader, size_t pass)
{
    const ParsedPass& p = *shader.subShaders.at(subShader)->passes.at(pass);
    EXPECT_EQ(p.kind, ParsedPass::kNormalPass);
    return static_cast<const ParsedNormalPass&>(p);
}

// Parsed state stores property references as name indices, with -1 for a literal value, so
// expected names are converted the same way before comparing.
int Prop(const char* name)
{
    return FastPropertyName(name).index;
}

// Tag maps are keyed and valued by registered ids, so both directions go through the tag registry.
// A missing tag yields an empty string rather than a failure.
std::string TagValue(const TagMap& tags, const char* key)
{
    auto it = tags.find(RegisterShaderTag(key));
    return it == tags.end() ? std::string() : GetShaderTagName(it->second);
}

const char* const kFixedFunctionShader = R"TW(// A fixed-function shader with everything a pass can set.
shader "Test/Fixed Function" {
properties {
    _Color ("Main Color", Color) = (1, .5, 0.5)
    _Tint ("Tint", Vector) = (1, 2, 3, 4)
    _Four ("Four", Float) = (1, 2, 3, 4)
    _Shininess ("Shininess", Range (0.01, 1)) = 0.7
    _Cutoff ("Cutoff", Float) = -.5
    _MainTex ("Base (RGB)", 2D) = "white" { TexGen SphereMap Matrix [_Rot] LightmapMode }
    _Cube ("Reflection", Cube) = "" { }
    _Vol ("Volume", 3D) = "gray" {}
}
SubShader {
    Tags { "Queue"="Transparent" RenderType=Opaque }
    LOD 200.9
    Pass {
        Name "base"
        Material {
            Diffuse [_Color]
            Ambient (1, 1, 1, 1)
            Specular (0.5, [_Shininess], 0.25)
            Emission (0, 0, 0)
            Shininess [_Shininess]
        }
        Lighting On
        SeparateSpecular True
        Fog { Mode Linear Color (0.1, 0.2, 0.3, 1) Density 0.5 Range 10, [_FogEnd] }
        Blend SrcAlpha OneMinusSrcAlpha, One Zero
        ZWrite Off
        ZTest GEqual
        Cull Front
        Offset -1, -2.5
        AlphaTest Greater [_Cutoff]
        ColorMask RGB
        AlphaToMask on
        ColorMaterial AmbientAndDiffuse
        Color (1, 0, 0, 1)
        BindChannels {
            Bind "Vertex", vertex
            Bind "texcoord1", texcoord3
            Bind "normal", texcoord
        }
        SetTexture [_MainTex] {
            ConstantColor [_Color]
            combine texture * primary double, texture
        }
        SetTexture [_Cube] { combine one - previous lerp(previous alpha) texture quad Matrix [_Rot] }
        SetTexture [_Vol] { combine texture * previous + constant alpha }
        SetTexture [_Vol] { combine texture * previous + - constant }
        SetTexture [_Vol] { combine texture * previous - one - primary }
        SetTexture [_Vol] { combine texture +- previous, texture dot3 primary }
        SetTexture [_Vol] { combine texture dot3rgba previous, texture - previous }
        SetTexture [_Vol]
    }
    Pass {
        cull off
        blend off
        ztest off
        alphatest off
    }
}
Fallback "Diffuse", 1
Dependency "BaseMapShader" = "Other/Base"
}
)TW";
}

TEST(TintworkParserTest, FixedFunctionCorpus)
{
    ShaderErrors errors;
    auto shader = Parse(kFixedFunctionShader, errors);
    ASSERT_TRUE(shader) << ::testing::PrintToString(Messages(errors));
    // The binding of normal to Texcoord is refused and leaves the others.
    EXPECT_EQ(Messages(errors), (std::vector<std::string>{"41: Invalid channel binding (1 to 4)"}));
    EXPECT_EQ(shader->name, "Test/Fixed Function");
    EXPECT_EQ(GetCurrentShaderName(), "Test/Fixed Function");
    EXPECT_EQ(shader->fallbackName, "Diffuse");
    EXPECT_FALSE(shader->fallbackOff);
    ASSERT_EQ(shader->dependencies.size(), 1u);
    EXPECT_EQ(shader->dependencies[0].name, "BaseMapShader");
    EXPECT_EQ(shader->dependencies[0].shaderName, "Other/Base");

    const std::vector<ParsedProperty>& p = shader->properties;
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].type, ParsedProperty::kColor);
    EXPECT_EQ(p[0].description, "Main Color");
    // The text gives three numbers, (1, .5, 0.5); the missing fourth is filled with 1.
    EXPECT_EQ(std::vector<float>(p[0].values, p[0].values + 4), (std::vector<float>{1, 0.5f, 0.5f, 1}));
    EXPECT_EQ(p[1].type, ParsedProperty::kVector);
    // _Four is declared Float but has a four-number value, and the value decides: it is stored as
    // a vector.
    EXPECT_EQ(p[2].type, ParsedProperty::kVector);
    EXPECT_EQ(p[2].values[3], 4.0f);
    EXPECT_EQ(p[3].type, ParsedProperty::kRange);
    // A range keeps its default first, then the lower and the upper limit, so "Range (0.01, 1)"
    // with 0.7 becomes 0.7, 0.01, 1.
    EXPECT_EQ(std::vector<float>(p[3].values, p[3].values + 3), (std::vector<float>{0.7f, 0.01f, 1.0f}));
    EXPECT_EQ(p[4].type, ParsedProperty::kFloat);
    EXPECT_EQ(p[4].values[0], -0.5f);
    EXPECT_EQ(p[5].type, ParsedProperty::kTexture);
    EXPECT_EQ(p[5].dimension, 2);
    EXPECT_EQ(p[5].defaultTextureName, "white");
    EXPECT_EQ(p[5].texGenMode, 1);
    EXPECT_EQ(p[5].matrixName, "_Rot");
    EXPECT_EQ(p[6].dimension, 4);
    EXPECT_EQ(p[6].texGenMode, 0);
    EXPECT_EQ(p[6].matrixName, "");
    EXPECT_EQ(p[7].dimension, 3);

    ASSERT_EQ(shader->subShaders.size(), 1u);
    const ParsedSubShader& sub = *shader->subShaders[0];
    // The level 200.9 is cut to a whole number, not rounded.
    EXPECT_EQ(sub.lod, 200);
    // The keys are asked for in a different case than the text uses, which shows that tag names
    // match without regard to case.
    EXPECT_EQ(TagValue(sub.tags, "QUEUE"), "Transparent");
    EXPECT_EQ(TagValue(sub.tags, "rendertype"), "Opaque");
    ASSERT_EQ(sub.passes.size(), 2u);

    const ParsedNormalPass& pass = NormalPass(*shader, 0, 0);
    const ShaderState& s = pass.state;
    // Pass names are stored in upper case, so "base" becomes "BASE".
    EXPECT_EQ(s.name, "BASE");
    EXPECT_EQ(s.materialDiffuse.vectorProperty, Prop("_Color"));
    EXPECT_EQ(s.materialAmbient.components[0].value, 1.0f);
    EXPECT_EQ(s.materialSpecular.components[1].property, Prop("_Shininess"));
    EXPECT_EQ(s.materialSpecular.components[3].value, 1.0f);
    EXPECT_EQ(s.materialEmission.components[3].value, 1.0f);
    EXPECT_EQ(s.shininess.property, Prop("_Shininess"));
    EXPECT_TRUE(s.lighting);
    EXPECT_TRUE(s.separateSpecular);
    EXPECT_EQ(s.fogMode, 1);
    // Colour values have two forms: one property for the whole vector, as with materialDiffuse, or
    // four components that can each be a number or a property. -1 here means the fog colour uses
    // the second form.
    EXPECT_EQ(s.fogColor.vectorProperty, -1);
    EXPECT_EQ(s.fogColor.components[2].value, 0.3f);
    EXPECT_EQ(s.fogDensity.value, 0.5f);
    EXPECT_EQ(s.fogDensity.property, -1);
    EXPECT_EQ(s.fogStart.value, 10.0f);
    EXPECT_EQ(s.fogEnd.property, Prop("_FogEnd"));
    EXPECT_EQ(s.srcBlend, 5);
    EXPECT_EQ(s.dstBlend, 10);
    EXPECT_EQ(s.srcBlendAlpha, 1);
    EXPECT_EQ(s.dstBlendAlpha, 0);
    EXPECT_FALSE(s.depthWrite);
    EXPECT_EQ(s.depthFunction, 7);
    EXPECT_EQ(s.cullMode, 1);
    EXPECT_EQ(s.offsetFactor, -1.0f);
    EXPECT_EQ(s.offsetUnits, -2.5f);
    EXPECT_EQ(s.alphaFunction, 5);
    EXPECT_EQ(s.alphaReference.property, Prop("_Cutoff"));
    EXPECT_EQ(s.colorWriteMask, 14);
    EXPECT_TRUE(s.alphaToCoverage);
    EXPECT_EQ(s.colorMaterial, 2);
    EXPECT_EQ(s.constantColor.components[0].value, 1.0f);
    EXPECT_EQ(s.channels.sourceForTarget[kVertexCompVertex], 0);
    // The array is indexed by target and holds the source: "texcoord1" is source 4 and feeds
    // texcoord3. A target with no source holds -1, as the refused texcoord binding shows.
    EXPECT_EQ(s.channels.sourceForTarget[kVertexCompTexCoord0 + 3], 4);
    EXPECT_EQ(s.channels.sourceForTarget[kVertexCompTexCoord], -1);
    EXPECT_FALSE(pass.vertexPrograms);
    EXPECT_FALSE(pass.fragmentPrograms);

    ASSERT_EQ(pass.stages.size(), 8u);
    const TextureStage& t0 = pass.stages[0];
    EXPECT_EQ(t0.textureProperty, Prop("_MainTex"));
    EXPECT_TRUE(t0.constantColorGiven);
    EXPECT_EQ(t0.constantColor.vectorProperty, Prop("_Color"));
    // From the top byte down, the value reads as scale, first source, operation, second source.
    // Here 02 is the doubling, 01 is texture, 01 is multiply and 03 is primary. The alpha half was
    // given separately without a scale, so its top byte is 01.
    EXPECT_EQ(t0.colorCombiner, 0x02010103u); // texture * primary, doubled
    EXPECT_EQ(t0.alphaCombiner, 0x01050004u); // texture with the alpha flag forced
    const TextureStage& t1 = pass.stages[1];
    // Two flags can be added to a source: 4 selects its alpha and 8 takes one minus it. So 04 is
    // quad, 08 is one minus previous (source 0), 84 is the lerp with previous alpha, and 01 is
    // texture.
    EXPECT_EQ(t1.colorCombiner, 0x04088401u); // (1 - previous) lerp(previous alpha) texture, quad
    // Without a comma there is no separate alpha half, and the colour value is reused as it
    // stands, without forcing the alpha flag.
    EXPECT_EQ(t1.alphaCombiner, t1.colorCombiner);
    EXPECT_EQ(t1.matrixProperty, Prop("_Rot"));
    EXPECT_FALSE(t1.constantColorGiven);
    // With three sources the third byte holds both the operation and the middle source. Previous
    // is 0, so A0 shows just the multiply-add, and 06 is constant (2) with the alpha flag (4).
    EXPECT_EQ(pass.stages[2].colorCombiner, 0x0101A006u); // texture * previous + constant alpha
    EXPECT_EQ(pass.stages[3].colorCombiner, 0x0101C002u);
    // The last byte 0B is primary (3) with the one-minus flag (8), so the nested "one - primary"
    // is folded into the source itself.
    EXPECT_EQ(pass.stages[4].colorCombiner, 0x0101E00Bu); // - (one - primary)
    EXPECT_EQ(pass.stages[5].colorCombiner, 0x01010300u);
    EXPECT_EQ(pass.stages[5].alphaCombiner, 0x01050607u); // texture dot3 primary, alpha forced
    EXPECT_EQ(pass.stages[6].colorCombiner, 0x01010700u);
    EXPECT_EQ(pass.stages[6].alphaCombiner, 0x01050404u);
    // A stage without a block gets the default: texture alone for colour, and the same with the
    // alpha flags set for alpha, equal to the alpha half of the first stage.
    EXPECT_EQ(pass.stages[7].colorCombiner, 0x01010000u);
    EXPECT_EQ(pass.stages[7].alphaCombiner, 0x01050004u);

    const ShaderState& s2 = NormalPass(*shader, 0, 1).state;
    EXPECT_EQ(s2.cullMode, 0);
    // Blend off is stored as factors 1 and 0, the same values as One Zero, rather than as a
    // separate switch.
    EXPECT_EQ(s2.srcBlend, 1);
    EXPECT_EQ(s2.dstBlend, 0);
    EXPECT_EQ(s2.depthFunction, 0);
    EXPECT_EQ(s2.alphaFunction, 0);
    // Nothing of the first pass leaks into the second: root defaults hold.
    EXPECT_TRUE(s2.depthWrite);
    // -1 means that no fog mode was given, which differs from the 0 that "Mode Off" produces. The
    // fog start then comes from a built-in property instead of a number.
    EXPECT_EQ(s2.fogMode, -1);
    EXPECT_EQ(s2.fogStart.property, Prop("korvu_FogStart"));
    EXPECT_EQ(s2.materialDiffuse.components[3].value, 1.0f);
    EXPECT_EQ(s2.name, "");
}

TEST(TintworkParserTest, ProgramsUsePassGrabPassAndCategories)
{
    // One text covers inheritance from a category, the three kinds of pass and the selection of
    // sub-programs. Each SubProgram may begin with a list of platform names; it is kept if the
    // list names the current renderer or if there is no list.
    const char* text = R"TW(Shader "Programs" {
Category {
    Tags { Queue=Transparent }
    Blend One One
    SubShader {
        Tags { Queue=Geometry "LightMode"="Always" }
        Program "vp" { SubProgram "d3d9 " { "vs_2_0 dp4 oPos" } }
        UsePass "Other/Shader/BASE"
        GrabPass { "_GrabTex" Name "grab" Tags { "LightMode"="Always" "LightMode"="Vertex" } }
        Pass {
            Program "vp" {
                SubProgram "opengl d3d9 " {
                    Keywords { "KW_ONE" "KW_TWO" }
                    Bind "vertex" Vertex
                    Bind "texcoord1" ATTR3
                    Vector 0 [_Color]
                    Float 1 [_Cutoff]
                    Matrix 4 [_Object2World]
                    Matrix 8 [_Rows] 3
                    ConstBuffer "$Globals" 128
                    Vector 16 [_InBuffer]
                    BindCB "$Globals" 0
                    SetTexture 3 [_MainTex] 2D
                    SetTexture [_Bump] 2D
                    "!!ARBvp1.0
# 5 instructions
END
"
                }
                SubProgram "d3d9 " { Keywords { "DROPPED_KW" } "vs_2_0" }
                SubProgram "gles " { "gles text" }
                SubProgram { "any renderer" }
            }
            Program "fp" { SubProgram "opengl " { "!!ARBfp1.0 END" } }
            Program "gp" { SubProgram { "geometry" } }
            Program "vp" { SubProgram { "second vp" } }
        }
    }
}
Fallback Off
}
)TW";
    ShaderErrors errors;
    auto shader = Parse(text, errors);
    ASSERT_TRUE(shader) << ::testing::PrintToString(Messages(errors));
    EXPECT_EQ(Messages(errors), (std::vector<std::string>{"35: Shader program had errors",
                                                          "36: Shader program of type 'vp' already exists"}));
    EXPECT_TRUE(errors.HasErrors());
    EXPECT_TRUE(shader->fallbackOff);
    ASSERT_EQ(shader->subShaders.size(), 1u);
    const ParsedSubShader& sub = *shader->subShaders[0];
    // The category's Queue is inherited and wins over the sub-shader's own.
    EXPECT_EQ(TagValue(sub.tags, "Queue"), "Transparent");
    EXPECT_EQ(TagValue(sub.tags, "LightMode"), "Always");
    ASSERT_EQ(sub.passes.size(), 3u);

    ASSERT_EQ(sub.passes[0]->kind, ParsedPass::kUsePass);
    EXPECT_EQ(static_cast<const ParsedUsePass&>(*sub.passes[0]).name, "Other/Shader/BASE");

    ASSERT_EQ(sub.passes[1]->kind, ParsedPass::kGrabPass);
    const ParsedGrabPass& grab = static_cast<const ParsedGrabPass&>(*sub.passes[1]);
    EXPECT_EQ(grab.name, "GRAB");
    EXPECT_EQ(grab.textureName, "_GrabTex");
    EXPECT_EQ(TagValue(grab.tags, "LightMode"), "Vertex"); // within one block the later wins

    const ParsedNormalPass& pass = NormalPass(*shader, 0, 2);
    EXPECT_EQ(pass.state.srcBlend, 1);
    EXPECT_EQ(pass.state.dstBlend, 1);
    // The program given before the pass is dropped when the pass begins; the second vp list stays.
    ASSERT_TRUE(pass.vertexPrograms);
    ASSERT_EQ(pass.vertexPrograms->size(), 1u);
    EXPECT_EQ((*pass.vertexPrograms)[0]->text, "second vp");
    ASSERT_TRUE(pass.fragmentPrograms);
    ASSERT_EQ(pass.fragmentPrograms->size(), 1u);
    EXPECT_EQ((*pass.fragmentPrograms)[0]->text, "!!ARBfp1.0 END");
    // The keywords of a sub-program that is skipped for this renderer are not registered. This
    // check has to come before the Direct3D 9 parse below, which keeps that sub-program and so
    // registers the name.
    EXPECT_EQ(ShaderKeyword::Find("DROPPED_KW"), -1);

    // The same text under Direct3D 9 keeps the d3d9 sub-programs; the first vp list is checked here.
    ShaderErrors d3dErrors;
    std::string firstVpOnly = text;
    // Cuts the second "vp" list out, because it would replace the detailed first one. The searched
    // text must match the shader text exactly: if it is not found, replace() throws and the test
    // fails.
    firstVpOnly.replace(firstVpOnly.find("Program \"vp\" { SubProgram { \"second vp\" } }"),
                        std::string("Program \"vp\" { SubProgram { \"second vp\" } }").size(), "");
    auto d3d = Parse(firstVpOnly, d3dErrors, 1);
    ASSERT_TRUE(d3d);
    const ParsedSubProgramList& vps = *NormalPass(*d3d, 0, 2).vertexPrograms;
    // Kept in text order: the one for "opengl d3d9", the one for "d3d9" and the one without a
    // platform. The "gles" one is skipped.
    ASSERT_EQ(vps.size(), 3u);
    EXPECT_EQ(vps[1]->text, "vs_2_0");
    EXPECT_EQ(vps[1]->keywordMask, 1u << ShaderKeyword::Find("DROPPED_KW"));
    const ParsedSubProgram& sp = *vps[0];
    EXPECT_EQ(sp.text, "!!ARBvp1.0\n# 5 instructions\nEND\n");
    // Each keyword sets the bit at its registered index. The indices depend on what was registered
    // earlier, so the expected mask is built by lookup instead of being written as a number.
    EXPECT_EQ(sp.keywordMask, (1u << ShaderKeyword::Find("KW_ONE")) | (1u << ShaderKeyword::Find("KW_TWO")));
    EXPECT_EQ(sp.channels.sourceForTarget[kVertexCompVertex], 0);
    EXPECT_EQ(sp.channels.sourceForTarget[kVertexCompAttrib0 + 3], 4);
    // Vector and Float parameters share this list and differ in component count, 4 against 1. The
    // size of 2 also shows that _InBuffer, which follows a ConstBuffer line, went into that buffer
    // instead.
    ASSERT_EQ(sp.vectorParams.size(), 2u);
    EXPECT_EQ(sp.vectorParams[0].name, "_Color");
    EXPECT_EQ(sp.vectorParams[0].componentCount, 4);
    EXPECT_EQ(sp.vectorParams[1].componentCount, 1);
    EXPECT_EQ(sp.vectorParams[1].index, 1);
    ASSERT_EQ(sp.matrixParams.size(), 2u);
    // A matrix has four rows unless a number after its name says otherwise, as the 3 does for
    // _Rows.
    EXPECT_EQ(sp.matrixParams[0].rowCount, 4);
    EXPECT_EQ(sp.matrixParams[1].rowCount, 3);
    ASSERT_EQ(sp.constantBuffers.size(), 1u);
    EXPECT_EQ(sp.constantBuffers[0].size, 128);
    EXPECT_EQ(sp.constantBuffers[0].vectorParams[0].name, "_InBuffer");
    EXPECT_EQ(sp.constantBufferBindings[0].name, "$Globals");
    ASSERT_EQ(sp.textureParams.size(), 2u);
    EXPECT_EQ(sp.textureParams[0].unit, 3);
    EXPECT_EQ(sp.textureParams[1].unit, 1); // the number of texture parameters so far
    EXPECT_EQ(sp.textureParams[1].dimension, 2);
    EXPECT_EQ(vps[2]->text, "any renderer");

    // Renderer kind 5 keeps only sub-programs without a platform text.
    ShaderErrors noneErrors;
    auto none = Parse(firstVpOnly, noneErrors, 5);
    ASSERT_TRUE(none);
    EXPECT_EQ(NormalPass(*none, 0, 2).vertexPrograms->size(), 1u);
}

TEST(TintworkParserTest, SmallShapes)
{
    {
        ShaderErrors errors;
        // A shader with nothing inside is valid, and an empty body is not reported.
        auto shader = Parse("Shader \"Empty\" { }", errors);
        ASSERT_TRUE(shader);
        EXPECT_TRUE(shader->properties.empty());
        EXPECT_TRUE(shader->subShaders.empty());
        EXPECT_TRUE(errors.IsEmpty());
    }
    {
        // Keywords without case, fallback number ignored, the last fallback wins.
        ShaderErrors errors;
        auto shader = Parse("SHADER \"x\" { SUBSHADER { PASS { ZTEST always } } FALLBACK \"a\", 2 fallback \"b\" }", errors);
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->fallbackName, "b");
        EXPECT_EQ(NormalPass(*shader, 0, 0).state.depthFunction, 8);
    }
    {
        // A #error directive records an error but the text still parses.
        ShaderErrors errors;
        auto shader = Parse("Shader \"x\" {\n#error not ready\n}", errors);
        ASSERT_TRUE(shader);
        EXPECT_TRUE(errors.HasErrors());
        EXPECT_EQ(Messages(errors), (std::vector<std::string>{"2: not ready"}));
    }
}

TEST(TintworkParserTest, SyntaxErrorsStopWithTheirLine)
{
    struct Case
    {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"Shader \"x\" {\n SubShader {\n }\n}", 3}, // a sub-shader needs a pass
        {"Shader \"x\" {\n SubShader { Pass {\n SetTexture [_A]\n Lighting On } } }", 4}, // state after a stage
        {"Shader \"x\" {\n Category { SubShader { Pass { } }\n Cull Off } }", 3}, // commands after items
        {"Shader \"x\" { Properties {\n _T (\"T\", 2D) = \"white\"\n _C (\"C\", Color) = (1,1,1,1) } }", 3},
        {"Shader \"x\" { SubShader { Pass { ZTest On } } }", 1},
        {"Shader \"x\" { SubShader { Pass { ColorMask Off } } }", 1},
        {"Shader \"x\" { SubShader { Pass { Color (1, - 1, 1) } } }", 1},
        {"Shader \"x\" {\n\n", 3},
        {"Shader \"x\" { /* unclosed\n\n", 3},
        // Errors inside blocks whose opening read a name: the name is released once.
        {"Shader \"x\" { SubShader { Pass { SetTexture [_A] { combine } } } }", 1},
        {"Shader \"x\" { SubShader { Pass { Program \"vp\" { SubProgram \"gl\" { Pass } } } } }", 1},
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        EXPECT_FALSE(Parse(c.text, errors)) << c.text;
        ASSERT_FALSE(errors.IsEmpty()) << c.text;
        // The unclosed comment also records an error of its own on the same line. Errors there are
        // ordered by message, and "syntax error" sorts after "Block comment", so the last entry is
        // the one to check.
        const ShaderErrors::ShaderError& last = *errors.GetErrors().rbegin();
        EXPECT_EQ(last.message, "Parse error: syntax error") << c.text;
        EXPECT_EQ(last.line, c.line) << c.text;
        EXPECT_FALSE(last.warning);
    }
}

TEST(TintworkParserTest, DeepNestingIsRefusedAtTheStackLimit)
{
    std::string text = "Shader \"deep\" {";
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        text += " Category {";
    for (int i = 0; i < depth; ++i)
        text += " }";
    text += " }";
    ShaderErrors errors;
    EXPECT_FALSE(Parse(text, errors));
    // Comparing the whole list makes sure that the refusal is for depth and that no syntax error
    // is reported along with it.
    EXPECT_EQ(Messages(errors), (std::vector<std::string>{"1: Parse error: memory exhausted"}));

    // Well under the limit the same shape parses.
    std::string shallow = "Shader \"ok\" {";
    for (int i = 0; i < 1000; ++i)
        shallow += " Category {";
    shallow += " SubShader { Pass { } }";
    for (int i = 0; i < 1000; ++i)
        shallow += " }";
    shallow += " }";
    ShaderErrors shallowErrors;
    auto shader = Parse(shallow, shallowErrors);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->subShaders.size(), 1u);
}

TEST(TintworkParserTest, ParsesDoNotShareState)
{
    // A parse started while another one's result is alive (as a nested shader lookup does)
    // leaves the first one's structures untouched.
    ShaderErrors errorsA;
    auto a = Parse("Shader \"A\" { SubShader { Pass { Cull Front } } }", errorsA);
    ShaderErrors errorsB;
    // Cull Off stands in the sub-shader, not in the pass, so the 0 expected below also shows that
    // a pass inherits the state set around it.
    auto b = Parse("Shader \"B\" { SubShader { Cull Off Pass { } } }", errorsB);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(NormalPass(*a, 0, 0).state.cullMode, 1);
    EXPECT_EQ(NormalPass(*b, 0, 0).state.cullMode, 0);
    // Unlike the parsed structures, the current name is shared: it belongs to the latest parse
    // even while the first shader is alive. The parse of "C" below must therefore come after this
    // check.
    EXPECT_EQ(GetCurrentShaderName(), "B");
    // A zero byte ends the text.
    ShaderErrors errorsC;
    // The length is given because a string built from the literal alone would stop at the zero
    // byte. 14 characters of shader, the zero and 12 of garbage make 27. If scanning went on past
    // the zero, the open braces would be a syntax error and the result null.
    std::string withZero("Shader \"C\" { }\0 garbage {{{", 27);
    EXPECT_TRUE(Parse(withZero, errorsC));
}
} // namespace TintworkParserTests
