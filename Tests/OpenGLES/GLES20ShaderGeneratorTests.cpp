// The texts of the generated fixed-function programs: whole texts of a few keys against golden
// files a person has checked, and the rules of their pieces case by case.
//
// The golden files live in Tests/OpenGLES/FixedFunctionShaders. After a deliberate change of the
// generator, write them again with
//   KORVU_UPDATE_GLES_GOLDEN=1 build/Tests/OpenGLES/OpenGLESRecordingTests --gtest_filter='GLES20ShaderText*'
// and have a person check the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Combiner words: bits 0-1 source B, 2-7 its modifier, 8-15 the function, 16-17 source A, 18-23
// its modifier, 24-31 the scale. Sources: 0 previous, 1 texture, 2 constant, 3 primary colour.
// Modifiers: 0 colour, 1 alpha, 2 one minus colour, 3 one minus alpha.
constexpr uint32_t Combiner(int sourceA, int modifierA, int function, int sourceB, int modifierB, int scale = 1)
{
    // For example, texture times primary colour, Combiner(1, 0, 1, 3, 0), packs to 0x01010103:
    // scale 1, source A 1, function 1, source B 3. The arguments are not masked, so a value too
    // wide for its field would spill into the next one.
    return uint32_t(scale) << 24 | uint32_t(modifierA << 2 | sourceA) << 16 | uint32_t(function) << 8 | uint32_t(modifierB << 2 | sourceB);
}
// A three-argument function byte: source C, C's modifier (0 alpha, 1 one minus alpha), operation
// (0 lerp, 1 multiply-add, 2 unsupported, 3 multiply-subtract).
constexpr int ThreeArgument(int sourceC, int oneMinusAlpha, int operation)
{
    // Bit 7 sets these apart from the plain functions, which are small numbers. ThreeArgument(3,
    // 1, 1) is 0x80 + 0x20 + 0x08 + 3 = 0xAB: multiply-add with one minus the primary colour's
    // alpha.
    return 0x80 | operation << 5 | oneMinusAlpha << 3 | sourceC;
}

constexpr uint32_t kTextureTimesPrimary = Combiner(1, 0, 1, 3, 0);
// Function 0 passes source A through, so source B has no influence on the result.
constexpr uint32_t kReplaceTexture = Combiner(1, 0, 0, 0, 0);

// Takes the key by value and returns the changed copy, so calls can be chained and the caller's
// key stays as it was. The stage count only ever grows, so setting a lower stage again does not
// drop the higher ones.
FixedFunctionStateGLES20 Stage(FixedFunctionStateGLES20 key, int stage, uint32_t color, uint32_t alpha, int texGen = 0, bool cube = false)
{
    key.stageCount = std::max(key.stageCount, stage + 1);
    key.colorCombiners[stage] = color;
    key.alphaCombiners[stage] = alpha;
    key.texGen[stage] = texGen;
    key.cubeMap[stage] = cube;
    return key;
}

struct GoldenKey
{
    // Also the stem of the golden files: each key has a .vert and a .frag file under this name.
    const char* name;
    FixedFunctionStateGLES20 key;
};

// Each key combines several features whose texts have to fit together. Changing a key or its name
// means that its golden files no longer match.
std::vector<GoldenKey> GoldenKeys()
{
    std::vector<GoldenKey> keys;
    FixedFunctionStateGLES20 unlit;
    keys.push_back({"Unlit", unlit});

    FixedFunctionStateGLES20 directional;
    directional.lighting = 1;
    directional.specular = 0;
    directional.lightCount = 1;
    directional.allLightsDirectional = 1;
    directional.constantColor = 1;
    keys.push_back({"ConstantColourOneDirectionalLight", directional});

    FixedFunctionStateGLES20 point;
    point.lighting = 1;
    point.lightCount = 4;
    point.ambientAndDiffuseFromVertex = 1;
    point.fogMode = kFogLinear;
    keys.push_back({"PointLightsHighlightsLinearFogTexture", Stage(point, 0, kTextureTimesPrimary, kTextureTimesPrimary)});

    // Stage 0 blends the texture over the previous colour by the texture's alpha and passes the
    // previous alpha on. Stage 1 is a dot3 of texture and constant colour with scale 2, and has an
    // alpha combiner of its own.
    FixedFunctionStateGLES20 texgen;
    texgen.fogMode = kFogExp2;
    texgen.alphaFunc = kFuncGreater;
    texgen = Stage(texgen, 0, Combiner(1, 0, ThreeArgument(1, 0, 0), 0, 0), Combiner(0, 1, 0, 0, 0), kTexGenCubeReflect, true);
    texgen = Stage(texgen, 1, Combiner(1, 0, 6, 2, 0, 2), Combiner(1, 1, 4, 3, 1), kTexGenObject);
    keys.push_back({"CubeReflectObjectLinearDot3AlphaTestExp2Fog", texgen});

    // Two stages use the same cube reflection, so the golden text fixes how a second use is
    // written. The colour and alpha combiners of stage 0 use different three-argument operations,
    // and stage 2 uses the four-channel dot3 for both.
    FixedFunctionStateGLES20 reflect;
    reflect.lighting = 1;
    reflect.specular = 0;
    reflect.emissionFromVertex = 1;
    reflect.fogMode = kFogExp;
    reflect.alphaFunc = kFuncNever;
    reflect = Stage(reflect, 0, Combiner(1, 2, ThreeArgument(3, 1, 1), 0, 3), Combiner(1, 1, ThreeArgument(2, 0, 3), 3, 1), kTexGenCubeReflect, true);
    reflect = Stage(reflect, 1, Combiner(0, 0, 3, 1, 2, 4), Combiner(2, 1, 2, 0, 1), kTexGenCubeReflect, true);
    reflect = Stage(reflect, 2, Combiner(1, 0, 7, 3, 0), Combiner(1, 0, 7, 3, 0), kTexGenSphereMap);
    keys.push_back({"TwoReflectingStagesEmissionExpFogNeverPasses", reflect});
    return keys;
}

std::string GoldenPath(const std::string& name)
{
    return std::string(KORVU_GLES_GOLDEN_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty string, so a missing golden file fails the
// comparison and does not pass unnoticed. Binary mode keeps line ends as they are on disk.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void CompareWithGolden(const std::string& file, const std::string& text)
{
    // Only the presence of the variable counts, so even an empty value or 0 rewrites the files. In
    // that mode nothing is compared and the test passes.
    if (std::getenv("KORVU_UPDATE_GLES_GOLDEN") != nullptr)
    {
        std::ofstream(GoldenPath(file), std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, ReadFile(GoldenPath(file))) << file;
}

size_t Occurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}
}

TEST(GLES20ShaderText, GeneratedTextsOfSeveralKeysMatchTheirGoldenTexts)
{
    for (const GoldenKey& g : GoldenKeys())
    {
        CompareWithGolden(std::string(g.name) + ".vert", GenerateGLESFixedFunctionShader(g.key));
        CompareWithGolden(std::string(g.name) + ".frag", GenerateGLESFixedFunctionFragmentShader(g.key));
    }
}

TEST(GLES20ShaderText, CombinerStagesWriteOneOrTwoAssignments)
{
    // Equal colour and alpha combiners share one rgba assignment, and different ones write rgb and
    // a apart. A scale of 1 is left out, while 2 adds "* float(2.0)". The 4.0 in the dot3 texts
    // comes from expanding both inputs from 0..1 to -1..1: (2a - 1)(2b - 1) = 4(a - 0.5)(b - 0.5).
    struct Case
    {
        uint32_t color, alpha;
        const char* expected; // the assignments of the stage, in order
    } cases[] = {
        {kTextureTimesPrimary, kTextureTimesPrimary, "        color = (texture).rgba * (v_color).rgba;\n"},
        {kReplaceTexture, Combiner(0, 1, 0, 0, 0), "        color.rgb = (texture).rgb;\n        color.a = (prev).a;\n"},
        // A dot3 colour combiner writes all four channels; a separate alpha combiner still follows,
        // unless it is a dot3 too.
        {Combiner(1, 0, 6, 3, 0), Combiner(1, 1, 0, 0, 0),
         "        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5))), (texture).a);\n"
         "        color.a = (texture).a;\n"},
        {Combiner(1, 0, 7, 3, 0), Combiner(1, 0, 6, 3, 0), "        color = vec4(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5)));\n"},
        {Combiner(1, 0, 2, 0, 0, 2), Combiner(1, 3, 3, 2, 2),
         "        color.rgb = ((texture).rgb + (prev).rgb) * float(2.0);\n"
         "        color.a = ((vec4(1.0) - texture).a + (vec4(1.0) - _glesTextureEnvColor0).a - float(0.5));\n"},
        {Combiner(1, 0, ThreeArgument(3, 1, 0), 0, 0), Combiner(1, 0, ThreeArgument(2, 0, 3), 3, 0),
         "        color.rgb = mix((prev).rgb, (texture).rgb, (vec4(1.0) - v_color).a);\n"
         "        color.a = ((texture).a * (_glesTextureEnvColor0).a - (v_color).a);\n"},
    };
    for (const Case& c : cases)
    {
        FixedFunctionStateGLES20 key = Stage(FixedFunctionStateGLES20(), 0, c.color, c.alpha);
        const std::string text = GenerateGLESFixedFunctionFragmentShader(key);
        // This line opens the block of the first stage, where the previous colour is still the
        // vertex colour. The assignments under test lie between it and the block's closing brace.
        const std::string header = "        lowp vec4 prev = v_color;\n";
        const size_t start = text.find(header);
        // The offsets below are computed from start, so they would be meaningless if the line were
        // not found.
        ASSERT_NE(start, std::string::npos);
        const size_t end = text.find("    }\n", start);
        EXPECT_EQ(text.substr(start + header.size(), end - start - header.size()), c.expected) << std::hex << c.color << " " << c.alpha;
    }
}

TEST(GLES20ShaderText, AlphaFunctionsDiscardWithTheNegatedComparison)
{
    // Indexed by the alpha function, with null where no test is written. The shader discards what
    // fails, so the comparison is the opposite of the function: kFuncGreater keeps alpha above the
    // reference and therefore discards on <=. kFuncNever discards without a condition.
    const char* const expected[kFuncCount] = {nullptr,
                                              "    lowp vec4 color = v_color;\n        discard;\n",
                                              "    if (color.a >=_glesAlphaTestReference)\n        discard;\n",
                                              "    if (color.a !=_glesAlphaTestReference)\n        discard;\n",
                                              "    if (color.a >_glesAlphaTestReference)\n        discard;\n",
                                              "    if (color.a <=_glesAlphaTestReference)\n        discard;\n",
                                              "    if (color.a ==_glesAlphaTestReference)\n        discard;\n",
                                              "    if (color.a <_glesAlphaTestReference)\n        discard;\n",
                                              nullptr};
    for (int func = 0; func < kFuncCount; ++func)
    {
        FixedFunctionStateGLES20 key;
        key.alphaFunc = int8_t(func);
        const std::string text = GenerateGLESFixedFunctionFragmentShader(key);
        const bool test = expected[func] != nullptr;
        // The reference uniform is declared whenever there is a discard, even for kFuncNever,
        // whose text does not read it.
        EXPECT_EQ(text.find("uniform lowp float _glesAlphaTestReference;\n") != std::string::npos, test) << func;
        EXPECT_EQ(Occurrences(text, "discard;"), test ? 1u : 0u) << func;
        if (test)
        {
            EXPECT_NE(text.find(expected[func]), std::string::npos) << func << "\n" << text;
        }
    }
}

TEST(GLES20ShaderText, UnsupportedFunctionsAndSourcesAreReplacedAndReported)
{
    LogRecorder errors;
    std::string log;
    std::string text;
    log = CaptureGLESLog([&] {
        // The colour combiner uses the unsupported operation 2 with the previous colour as source
        // C, so it becomes a lerp by (prev).a. The alpha combiner uses function 9, which the
        // generator does not know and replaces with the constant 1.0.
        FixedFunctionStateGLES20 key = Stage(FixedFunctionStateGLES20(), 0, Combiner(1, 0, ThreeArgument(0, 0, 2), 0, 0), Combiner(1, 0, 9, 0, 0));
        text = GenerateGLESFixedFunctionFragmentShader(key);
    });
    EXPECT_NE(text.find("        color.rgb = mix((prev).rgb, (texture).rgb, (prev).a);\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        color.a = float(1.0);\n"), std::string::npos) << text;
    // Each replacement is reported exactly once for one generated text.
    EXPECT_EQ(errors.Count("Combiner function not supported by OpenGLES, defaulting to LERP!"), 1);
    EXPECT_EQ(errors.Count("Error: Unsupported combiner operation 9"), 1);
}

TEST(GLES20ShaderText, VertexAndFragmentPartsAreSharedAcrossKeys)
{
    const FixedFunctionStateGLES20 base = Stage(FixedFunctionStateGLES20(), 0, kTextureTimesPrimary, kTextureTimesPrimary);
    FixedFunctionStateGLES20 otherCombiner = Stage(base, 0, kReplaceTexture, kReplaceTexture);
    FixedFunctionStateGLES20 lit = base;
    lit.lighting = 1;
    lit.lightCount = 1;
    lit.allLightsDirectional = 1;
    FixedFunctionVertexStateLess vertexLess;
    FixedFunctionFragmentStateLess fragmentLess;
    FixedFunctionStateLess less;
    // Two keys count as the same when neither sorts before the other, which is the rule an ordered
    // map uses to find an entry.
    auto same = [](auto compare, const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) { return !compare(a, b) && !compare(b, a); };
    // A combiner change matters only to the fragment part and lighting only to the vertex part, so
    // each pair can share one of its two shaders. The full comparison must still tell both pairs
    // apart, as their linked programs differ.
    EXPECT_TRUE(same(vertexLess, base, otherCombiner));
    EXPECT_FALSE(same(fragmentLess, base, otherCombiner));
    EXPECT_TRUE(same(fragmentLess, base, lit));
    EXPECT_FALSE(same(vertexLess, base, lit));
    EXPECT_FALSE(same(less, base, otherCombiner));
    EXPECT_FALSE(same(less, base, lit));
    // Stages beyond the count do not tell keys apart.
    FixedFunctionStateGLES20 stale = base;
    // The base key has one stage, so slot 3 holds a leftover value that no generated text uses.
    stale.colorCombiners[3] = 1234;
    EXPECT_TRUE(same(less, base, stale));
    // Keys that a part's comparison treats as the same must produce the same text for that part,
    // or a shader shared between them would be wrong for one of the two. A new key field that
    // changes a text therefore belongs in the matching comparison too.
    EXPECT_EQ(GenerateGLESFixedFunctionShader(base), GenerateGLESFixedFunctionShader(otherCombiner));
    EXPECT_EQ(GenerateGLESFixedFunctionFragmentShader(base), GenerateGLESFixedFunctionFragmentShader(lit));
}
