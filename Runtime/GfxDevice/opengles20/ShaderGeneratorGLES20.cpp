/*
 * Turns a fixed-function state into GLSL ES vertex and fragment shader text, and keeps the
 * compiled shaders and linked programs for reuse. A lookup tries the program cache first; on a
 * miss it finds or compiles each shader in that shader's own cache and links the pair. The state
 * is the key of all three caches, each ordered by its own comparison, so programs can share a
 * shader when they differ only in what the other shader reads. A field that a generator reads must
 * take part in the matching comparison, or a cached shader with the wrong text is returned.
 */
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"

#include <map>
#include <memory>
#include <tuple>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// Describes a draw with no texture stages, lighting, fog or alpha test. The combiner words set
// here are neither compared nor emitted while stageCount is 0, so whoever raises the count must
// fill in the words of the stages it adds.
void FixedFunctionStateGLES20::Reset()
{
    for (int i = 0; i < kGLES20MaxTextureUnits; ++i)
    {
        colorCombiners[i] = 0xFFFFFFFFu;
        alphaCombiners[i] = 0xFFFFFFFFu;
        cubeMap[i] = 0;
        texGen[i] = 0;
    }
    stageCount = 0;
    lighting = 0;
    specular = 1;
    allLightsDirectional = 0;
    lightCount = 0;
    fogMode = 0;
    alphaFunc = 0;
    constantColor = 0;
    ambientAndDiffuseFromVertex = 0;
    emissionFromVertex = 0;
    spare = 0;
}

namespace
{
// The fields up to the stage count that decide the vertex shader, in comparison order.
auto VertexHead(const FixedFunctionStateGLES20& s)
{
    // The raw stage count is part of the tuple, so once two heads compare equal, both states have
    // the same number of stages to walk. Alpha function and combiner words are left out because
    // the vertex text does not depend on them.
    return std::make_tuple(s.lighting, s.specular, s.allLightsDirectional, s.lightCount, s.constantColor, s.ambientAndDiffuseFromVertex,
                           s.emissionFromVertex, s.fogMode, s.stageCount);
}

int StageCount(const FixedFunctionStateGLES20& s)
{
    // Keeps loops inside the per-stage arrays: a count of -1 reads as 0, and one above
    // kGLES20MaxTextureUnits reads as that maximum.
    return s.stageCount < 0 ? 0 : (s.stageCount > kGLES20MaxTextureUnits ? kGLES20MaxTextureUnits : s.stageCount);
}

// Compares the stages below the shared count; `full` adds the combiner words.
int CompareStages(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b, bool full)
{
    // Only a's count is used, so callers must have found the stage counts equal first. The first
    // differing stage decides, and the result is negative, zero or positive.
    for (int i = 0; i < StageCount(a); ++i)
    {
        // Without `full`, both sides get 0 in place of the combiner words, so two states that
        // differ only in their combiners tie and share one vertex shader.
        const auto x = std::make_tuple(a.cubeMap[i], a.texGen[i], full ? a.colorCombiners[i] : 0u, full ? a.alphaCombiners[i] : 0u);
        const auto y = std::make_tuple(b.cubeMap[i], b.texGen[i], full ? b.colorCombiners[i] : 0u, full ? b.alphaCombiners[i] : 0u);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
}

// Orders whole programs: the vertex fields come first, then the stages with their combiner words,
// then the fields that matter to the fragment side alone. Two states tie here only if they also
// tie in both shader orders.
bool FixedFunctionStateLess::operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const
{
    if (VertexHead(a) != VertexHead(b))
        return VertexHead(a) < VertexHead(b);
    if (const int stages = CompareStages(a, b, true); stages != 0)
        return stages < 0;
    return std::make_tuple(a.spare, a.alphaFunc) < std::make_tuple(b.spare, b.alphaFunc);
}

// Leaves out the combiner words, the alpha function and `spare`, so changing a blend or an alpha
// test compiles a new fragment shader but keeps the vertex shader.
bool FixedFunctionVertexStateLess::operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const
{
    if (VertexHead(a) != VertexHead(b))
        return VertexHead(a) < VertexHead(b);
    return CompareStages(a, b, false) < 0;
}

// Leaves out lighting and vertex colour sources, which reach the fragment shader only through
// v_color. Lit and unlit states with the same stages, fog and alpha function therefore share a
// fragment shader.
bool FixedFunctionFragmentStateLess::operator()(const FixedFunctionStateGLES20& a, const FixedFunctionStateGLES20& b) const
{
    const auto x = std::make_tuple(a.fogMode, a.stageCount);
    const auto y = std::make_tuple(b.fogMode, b.stageCount);
    if (x != y)
        return x < y;
    if (const int stages = CompareStages(a, b, true); stages != 0)
        return stages < 0;
    return std::make_tuple(a.spare, a.alphaFunc) < std::make_tuple(b.spare, b.alphaFunc);
}

// ---------------------------------------------------------------------------------------------
// Text generation

namespace
{
std::string Num(int value)
{
    return std::to_string(value);
}

const char* MatrixName(int index)
{
    return GetBuiltinMatrixParamName(index);
}

const char* VectorName(int slot)
{
    return GetBuiltinVectorParamName(slot);
}

// Relies on the texture matrices having consecutive indices from kBuiltinMatrixTexture0, one for
// each stage.
std::string TextureMatrixName(int stage)
{
    return MatrixName(kBuiltinMatrixTexture0 + stage);
}

// Decides whether the model-view matrix is declared and eyePosition computed. Purely directional
// lights do without it, but other lights, fog distance and cube reflection read it, so a new use
// of eyePosition in the vertex text needs a condition here.
bool NeedsEyePosition(const FixedFunctionStateGLES20& key)
{
    if (key.lighting && key.lightCount > 0 && !key.allLightsDirectional)
        return true;
    if (key.fogMode > 0)
        return true;
    for (int i = 0; i < StageCount(key); ++i)
        if (key.texGen[i] == kTexGenCubeReflect)
            return true;
    return false;
}

// The values index the type, swizzle and write-mask tables, so their order must match those
// arrays.
enum ChannelMode
{
    kModeAll = 0,
    kModeColor = 1,
    kModeAlpha = 2
};

const char* const kTypeNames[3] = {"vec4", "vec3", "float"};

struct DecodedCombiner
{
    int sourceA, modifierA;
    int sourceB, modifierB;
    int sourceC, modifierC;
    int operation; // 0-7 two-argument (5 lerp), 8 multiply-add, 9 multiply-subtract; -1 none
    int function;  // the function byte as given
    int scale;
};

enum
{
    kCombReplace = 0,
    kCombModulate = 1,
    kCombAdd = 2,
    kCombAddSigned = 3,
    kCombSubtract = 4,
    kCombLerp = 5,
    kCombDot3 = 6,
    kCombDot3RGBA = 7,
    kCombMultiplyAdd = 8,
    kCombMultiplySubtract = 9
};

DecodedCombiner DecodeCombinerGLES20(uint32_t word)
{
    DecodedCombiner c = {};
    c.sourceB = int(word & 3);
    c.modifierB = int((word >> 2) & 0x3F);
    const int function = int((word >> 8) & 0xFF);
    c.sourceA = int((word >> 16) & 3);
    c.modifierA = int((word >> 18) & 0x3F);
    c.scale = int(word >> 24);
    c.function = function;
    // With the top bit clear, the byte is the operation number itself and C keeps its zeros, so a
    // plain lerp (5) is weighted by the alpha of `prev`. Values from 8 to 0x7F become -1 and are
    // reported when the operation is emitted.
    if ((function & 0x80) == 0)
    {
        c.operation = function <= kCombDot3RGBA ? function : -1;
        return c;
    }
    // With the top bit set, the byte carries a third argument. 0xA9 gives source 1 (texture),
    // modifier 2 * 1 + 1 = 3 (one minus alpha) and selector 1, a multiply-add. The formula yields
    // odd modifiers only, so C is read through its alpha.
    c.sourceC = function & 3;
    c.modifierC = 2 * ((function >> 3) & 3) + 1;
    switch ((function >> 5) & 3)
    {
    case 1: c.operation = kCombMultiplyAdd; break;
    case 3: c.operation = kCombMultiplySubtract; break;
    case 2:
        ErrorString("Combiner function not supported by OpenGLES, defaulting to LERP!");
        c.operation = kCombLerp;
        break;
    default: c.operation = kCombLerp; break;
    }
    return c;
}

// Writes one argument as a parenthesised source followed by a swizzle as wide as `mode`. Modifiers
// 0 and 1 take colour and alpha, while 2 and 3 take the same from one minus the source; the
// subtraction stays inside the parentheses so the swizzle applies to its result, as in (vec4(1.0)
// - texture).aaa.
void EmitCombinerSourceGLES20(std::string& out, int stage, int mode, int source, int modifier)
{
    out += "(";
    if (modifier == 2 || modifier == 3)
        out += "vec4(1.0) - ";
    switch (source)
    {
    case 0: out += "prev"; break;
    case 1: out += "texture"; break;
    case 2: out += "_glesTextureEnvColor" + Num(stage); break;
    case 3: out += "v_color"; break;
    default:
        PrintLog("Error: Unsupported combiner source %d\n", source);
        out += "vec4(1.0)";
        break;
    }
    out += ")";
    static const char* const kColorSwizzles[3] = {".rgba", ".rgb", ".a"};
    static const char* const kAlphaSwizzles[3] = {".aaaa", ".aaa", ".a"};
    if (modifier == 0 || modifier == 2)
        out += kColorSwizzles[mode];
    else if (modifier == 1 || modifier == 3)
        out += kAlphaSwizzles[mode];
}

void EmitCombinerOperationGLES20(std::string& out, int stage, uint32_t word, int mode)
{
    const DecodedCombiner c = DecodeCombinerGLES20(word);
    const bool dot3 = c.operation == kCombDot3 || c.operation == kCombDot3RGBA;
    // A dot product yields all channels at once. The colour pass therefore writes the whole of
    // `color`, and an alpha word with a dot product emits nothing, leaving the alpha that is
    // already there.
    if (dot3)
    {
        if (mode == kModeAlpha)
            return;
        mode = kModeAll;
    }
    static const char* const kTargets[3] = {"", ".rgb", ".a"};
    out += "        color";
    out += kTargets[mode];
    out += " = ";
    const char* type = kTypeNames[mode];
    // These helpers append straight to `out`, so the order of the calls below is the order of the
    // arguments in the shader text.
    auto arg = [&](int source, int modifier, int argMode) { EmitCombinerSourceGLES20(out, stage, argMode, source, modifier); };
    auto A = [&](int argMode) { arg(c.sourceA, c.modifierA, argMode); };
    auto B = [&](int argMode) { arg(c.sourceB, c.modifierB, argMode); };
    auto C = [&](int argMode) { arg(c.sourceC, c.modifierC, argMode); };
    switch (c.operation)
    {
    case kCombReplace: A(mode); break;
    case kCombModulate:
        A(mode);
        out += " * ";
        B(mode);
        break;
    case kCombAdd:
        out += "(";
        A(mode);
        out += " + ";
        B(mode);
        out += ")";
        break;
    // The 0.5 is built in the type of the current mode so that the operand widths agree:
    // vec4(0.5), vec3(0.5) or float(0.5).
    case kCombAddSigned:
        out += "(";
        A(mode);
        out += " + ";
        B(mode);
        out += " - ";
        out += type;
        out += "(0.5)";
        out += ")";
        break;
    case kCombSubtract:
        out += "(";
        A(mode);
        out += " - ";
        B(mode);
        out += ")";
        break;
    // mix returns its first argument at weight 0, so B comes first and A is reached when C's alpha
    // is 1. The weight is requested as a single float whatever the mode, which mix accepts for any
    // width.
    case kCombLerp:
        out += "mix(";
        B(mode);
        out += ", ";
        A(mode);
        out += ", ";
        C(kModeAlpha);
        out += ")";
        break;
    // Moves both colours from 0..1 to around zero before the dot product, and the 4.0 restores the
    // range: two inputs of (1.0, 0.5, 0.5) give 4 * 0.25 = 1. Alpha comes from A here, whereas the
    // RGBA form puts the dot product there too.
    case kCombDot3:
        out += "vec4";
        out += "(vec3(4.0 * dot(";
        A(kModeColor);
        out += " - vec3(0.5), ";
        B(kModeColor);
        out += " - vec3(0.5))), ";
        A(kModeAlpha);
        out += ")";
        break;
    case kCombDot3RGBA:
        out += "vec4";
        out += "(4.0 * dot(";
        A(kModeColor);
        out += " - vec3(0.5), ";
        B(kModeColor);
        out += " - vec3(0.5)))";
        break;
    case kCombMultiplyAdd:
    case kCombMultiplySubtract:
        out += "(";
        A(mode);
        out += " * ";
        C(mode);
        out += c.operation == kCombMultiplyAdd ? " + " : " - ";
        B(mode);
        out += ")";
        break;
    // The assignment has already been started in `out`, so a constant of the right width completes
    // the statement and the shader text stays well formed.
    default:
        ErrorString(Format("Error: Unsupported combiner operation %d\n", c.function));
        out += type;
        out += "(1.0)";
        break;
    }
    // The scale multiplies the whole expression, which is why the sums and differences above carry
    // their own parentheses. A scale of 2 appends " * float(2.0)", and 1 appends nothing.
    if (c.scale != 1)
        out += " * float(" + Num(c.scale) + ".0)";
    out += ";\n";
}

// Each stage gets its own block, so `texture` and `prev` can be declared again in the next one.
// `color` lives outside the blocks and carries the result from stage to stage.
void EmitCombinerStageGLES20(std::string& out, int stage, bool cube, uint32_t colorWord, uint32_t alphaWord)
{
    out += "    {\n        /* Combiner " + Num(stage) + " */\n";
    out += "        lowp vec4 texture = ";
    out += cube ? "textureCube" : "texture2D";
    out += "(u_sampler" + Num(stage) + ", v_texCoord" + Num(stage) + ");\n";
    // `prev` is a copy taken before the stage writes anything. When colour and alpha are computed
    // separately, the alpha statement still reads the incoming value and not the colour just
    // written.
    out += "        lowp vec4 prev = ";
    out += stage == 0 ? "v_color" : "color";
    out += ";\n";
    // Equal words need one vec4 statement. Otherwise colour goes first, because a dot product in
    // the colour word also writes alpha, which the alpha word may then replace.
    if (colorWord == alphaWord)
        EmitCombinerOperationGLES20(out, stage, colorWord, kModeAll);
    else
    {
        EmitCombinerOperationGLES20(out, stage, colorWord, kModeColor);
        EmitCombinerOperationGLES20(out, stage, alphaWord, kModeAlpha);
    }
    out += "    }\n";
}

// `diffuse` is pasted into the function body, so it must name something visible there: either the
// vertexColor parameter or the global _glesFrontMaterial. That is why the functions take
// vertexColor even when they don't use it, and why the material must be declared before this text.
void EmitLightingFunctions(std::string& out, const FixedFunctionStateGLES20& key, const char* diffuse)
{
    out += "struct LightSourceParameters {\n";
    out += "    vec4 diffuse;\n";
    out += "    vec4 position;\n";
    out += "    vec3 spotDirection;\n";
    out += "    vec4 atten;\n";
    out += "};\n";
    out += "uniform vec4 ";
    out += VectorName(kShaderVecLightModelAmbient);
    out += ";\n";
    // Uniforms are declared for every light slot, whatever the key's light count. `first + j`
    // relies on the slots of each kind being consecutive.
    for (int j = 0; j < kGLES20MaxLights; ++j)
    {
        for (int first : {kShaderVecLightColor0, kShaderVecLightPosition0, kShaderVecLightSpotDirection0, kShaderVecLightAtten0})
        {
            out += "uniform vec4 ";
            out += VectorName(first + j);
            out += ";\n";
        }
    }
    out += "uniform mat3 _glesNormalMatrix;\n";
    out += "\nvec3 direction (vec4 from, vec4 to)\n";
    out += "{\n";
    // Subtracts homogeneous points without dividing. A light with w = 0 contributes its xyz times
    // from.w, so one formula covers both positions and directions.
    out += "    return (to.xyz * from.w - from.xyz * to.w);\n";
    out += "}\n";
    out += "\nvec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)\n";
    out += "{\n";
    out += "    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);\n";
    out += "    vec3 color = NdotL * ";
    out += diffuse;
    out += ".rgb * light.diffuse.rgb;\n";
    if (key.specular)
    {
        out += "    if (NdotL > 0.0)\n";
        out += "    {\n";
        // The half vector takes (0, 0, 1) as the direction to the viewer for every vertex, so the
        // highlight needs no eye position.
        out += "        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));\n";
        out += "\t\tfloat HdotN = max(dot(eyeNormal, h), 0.0);\n";
        out += "        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * light.diffuse.rgb;\n";
        out += "    }\n";
    }
    out += "    return color;\n";
    out += "}\n";
    out += "\nvec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)\n";
    out += "{\n";
    // The light's xyz is used as the direction without normalising, so it has to arrive with unit
    // length for NdotL to be a cosine.
    out += "    vec3 dirToLight = light.position.xyz;\n";
    out += "    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n";
    out += "}\n";
    out += "\nvec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)\n";
    out += "{\n";
    out += "    vec3 dirToLight = direction(eyePosition, light.position);\n";
    // The squared distance is taken before dirToLight is normalised, because attenuation needs the
    // real length and the dot products after it need a unit vector.
    out += "    float distSqr = dot(dirToLight, dirToLight);\n";
    out += "    float att = 1.0 / (1.0 + light.atten.z * distSqr);\n";
    out += "    dirToLight *= inversesqrt(distSqr);\n";
    out += "    float rho = max(dot(dirToLight, light.spotDirection), 0.0);\n";
    // A linear ramp on the cosine to the spot axis: atten.x is where light begins and atten.y the
    // slope. With x = 0.5 and y = 4, a rho of 0.625 gives 0.5, and 0.75 or more gives full light.
    // With x = -1 and y = 1 the result is 1 in every direction, since rho is at least 0.
    out += "    float spotAtt = (rho - light.atten.x) * light.atten.y;\n";
    out += "    spotAtt = clamp(spotAtt, 0.0, 1.0);\n";
    out += "    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);\n";
    out += "}\n";
}
} // namespace

// Builds the text in the order GLSL needs, with declarations first, then the lighting functions
// and then main. Varying names and types must match those that the fragment generator picks for
// the same key, or the two shaders won't link.
std::string GenerateGLESFixedFunctionShader(const FixedFunctionStateGLES20& key)
{
    const bool eyePosition = NeedsEyePosition(key);
    const bool lighting = key.lighting != 0;
    const bool lights = lighting && key.lightCount > 0;
    const char* diffuse = key.ambientAndDiffuseFromVertex ? "vertexColor" : "_glesFrontMaterial.diffuse";
    const char* ambient = key.ambientAndDiffuseFromVertex ? "vertexColor" : "_glesFrontMaterial.ambient";
    const char* emission = key.emissionFromVertex ? "vertexColor" : "_glesFrontMaterial.emission";
    const int stages = StageCount(key);
    const char* mvp = MatrixName(kBuiltinMatrixMVP);
    const char* modelView = MatrixName(kBuiltinMatrixModelView);

    std::string out;
    out += "uniform highp mat4 ";
    out += mvp;
    out += ";\n";
    if (eyePosition)
    {
        out += "uniform highp mat4 ";
        out += modelView;
        out += ";\n";
    }
    out += "attribute highp vec4 _glesVertex;\n";
    out += "attribute mediump vec3 _glesNormal;\n";
    out += key.constantColor ? "uniform lowp vec4 _glesFFColor;\n" : "attribute lowp vec4 _glesColor;\n";
    out += "varying lowp vec4 v_color;\n";
    if (key.fogMode > 0)
    {
        out += "uniform highp vec4 _glesFogParams;\n";
        out += "varying lowp float _glesFogFactor;\n";
    }
    // The cube test comes before the texgen test here, in main and in the fragment shader, so a
    // cube stage gets the vec3 varying whatever its texgen says.
    for (int i = 0; i < stages; ++i)
    {
        out += "attribute highp vec4 _glesMultiTexCoord" + Num(i) + ";\n";
        if (key.cubeMap[i])
            out += "varying highp vec3 v_texCoord" + Num(i) + ";\n";
        else if (key.texGen[i] == kTexGenObject)
            out += "varying highp vec4 v_texGenObjCoord" + Num(i) + ";\n";
        else
            out += "varying highp vec2 v_texCoord" + Num(i) + ";\n";
        out += "uniform highp mat4 " + TextureMatrixName(i) + ";\n";
    }
    // These structs have to precede the lighting functions, whose bodies refer to
    // _glesFrontMaterial. With lighting on but no lights they are still needed for the emission
    // and ambient terms.
    if (lighting)
    {
        out += "struct LightModelParameters {\n";
        out += "    vec4 ambient;\n";
        out += "};\n";
        out += "struct MaterialParameters {\n";
        out += "    vec4 emission;\n";
        out += "    vec4 ambient;\n";
        out += "    vec4 diffuse;\n";
        out += "    vec4 specular;\n";
        out += "    float shininess;\n";
        out += "};\n";
        out += "uniform LightModelParameters _glesLightModel;\n";
        out += "uniform MaterialParameters _glesFrontMaterial;\n";
    }
    if (lights)
        EmitLightingFunctions(out, key, diffuse);

    out += "\nvoid main()\n";
    out += "{\n";
    out += "    gl_Position = ";
    out += mvp;
    out += " * _glesVertex;\n";
    out += key.constantColor ? "    vec4 vertexColor = _glesFFColor;\n" : "    vec4 vertexColor = _glesColor;\n";
    if (eyePosition)
    {
        out += "    highp vec4 eyePosition  = ";
        out += modelView;
        out += " * _glesVertex;\n";
    }
    int reflectStages = 0;
    for (int i = 0; i < stages; ++i)
    {
        const std::string n = Num(i);
        const std::string coords = TextureMatrixName(i) + " * _glesMultiTexCoord" + n;
        if (key.cubeMap[i])
        {
            out += "    v_texCoord" + n + " = " + "vec3(" + coords + ");\n";
            // In a reflecting stage the transformed texture coordinate serves as the normal. It is
            // copied to a local first, because the next statement overwrites the varying with the
            // reflected vector.
            if (key.texGen[i] == kTexGenCubeReflect)
            {
                // GLSL ES allows one declaration of a name per scope: later reflecting stages
                // name their normal after the stage.
                const std::string normal = reflectStages++ == 0 ? "n" : "n" + n;
                out += "    vec3 " + normal + " = v_texCoord" + n + ".xyz;\n";
                out += "    v_texCoord" + n + " = reflect(eyePosition.xyz * eyePosition.w, " + normal + ");\n";
            }
        }
        else if (key.texGen[i] == kTexGenObject)
            out += "    v_texGenObjCoord" + n + " = " + "(" + coords + ").xyzw;\n";
        else
        {
            // The division by w happens per vertex here. Object texgen stages instead pass all
            // four components on, because w may vary over a triangle and the quotient would not
            // interpolate correctly.
            out += "    vec4 tmpTexCoord" + n + " = (" + coords + ").xyzw;\n";
            out += "    v_texCoord" + n + " = tmpTexCoord" + n + ".xy / tmpTexCoord" + n + ".w;\n";
        }
    }
    // The factor is the share of the fragment's own colour: 1 means no fog and 0 full fog. Mode 1
    // is linear, so z = -0.01 and w = 1.5 give 0.5 at distance 100. Modes 2 and 3 are powers of
    // two: where the scaled distance is 2, they give 0.25 and 0.0625.
    if (key.fogMode >= 1 && key.fogMode <= 3)
    {
        out += "\tfloat fogFragCoord = length(eyePosition.xyz);\n";
        if (key.fogMode == 1)
            out += "\t_glesFogFactor = clamp(_glesFogParams.z * fogFragCoord + _glesFogParams.w, 0.0, 1.0);\n";
        else if (key.fogMode == 2)
        {
            out += "\tfloat _fogArg = _glesFogParams.y * fogFragCoord;\n";
            out += "\t_glesFogFactor = clamp(exp2(-_fogArg), 0.0, 1.0);\n";
        }
        else
        {
            out += "\tfloat _fogArg = _glesFogParams.x * fogFragCoord;\n";
            out += "\t_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);\n";
        }
    }
    if (lighting)
    {
        out += "    vec3 color        = ";
        out += emission;
        out += ".rgb + ";
        out += ambient;
        out += ".rgb * _glesLightModel.ambient.rgb;\n";
        if (lights)
        {
            out += "    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);\n";
            // Stops at kGLES20MaxLights as well as the key's count, since the uniforms above exist
            // only for that many slots.
            for (int i = 0; i < key.lightCount && i < kGLES20MaxLights; ++i)
            {
                const std::string n = Num(i);
                out += "    LightSourceParameters light" + n + ";\n";
                out += "    light" + n + ".diffuse = " + VectorName(kShaderVecLightColor0 + i) + ";\n";
                out += "    light" + n + ".position = " + VectorName(kShaderVecLightPosition0 + i) + ";\n";
                out += "    light" + n + ".spotDirection = " + VectorName(kShaderVecLightSpotDirection0 + i) + ".xyz;\n";
                out += "    light" + n + ".atten = " + VectorName(kShaderVecLightAtten0 + i) + ";\n";
                if (key.allLightsDirectional)
                    out += "    color += computeDirLight(light" + n + ", eyeNormal, vertexColor);\n";
                else
                    out += "    color += computeSpotLight(light" + n + ", eyePosition, eyeNormal, vertexColor);\n";
            }
        }
        // Alpha comes from the diffuse source alone; lights, ambient and emission add to rgb only.
        out += "    float alpha = ";
        out += diffuse;
        out += ".a;\n";
        out += "    v_color = vec4(color, alpha);\n";
    }
    else
        out += "    v_color = vertexColor;\n";
    out += "}\n";
    return out;
}

// Starts from the interpolated vertex colour, runs the stages over it, then applies the alpha test
// and finally fog. With no stages the vertex colour goes straight to the test. Float variables
// carry an explicit precision because GLSL ES has no default one for them in fragment shaders.
std::string GenerateGLESFixedFunctionFragmentShader(const FixedFunctionStateGLES20& key)
{
    const bool alphaTest = key.alphaFunc != kFuncDisabled && key.alphaFunc != kFuncAlways;
    const int stages = StageCount(key);
    std::string out;
    out += "varying lowp vec4 v_color;\n";
    if (alphaTest)
        out += "uniform lowp float _glesAlphaTestReference;\n";
    if (key.fogMode > 0)
    {
        out += "uniform lowp vec4 _glesFogColor;\n";
        out += "varying lowp float _glesFogFactor;\n";
    }
    for (int i = 0; i < stages; ++i)
    {
        const std::string n = Num(i);
        if (key.cubeMap[i])
        {
            out += "varying highp vec3 v_texCoord" + n + ";\n";
            out += "uniform samplerCube u_sampler" + n + ";\n";
        }
        else
        {
            if (key.texGen[i] == kTexGenObject)
                out += "varying highp vec4 v_texGenObjCoord" + n + ";\n";
            else
                out += "varying highp vec2 v_texCoord" + n + ";\n";
            out += "uniform sampler2D u_sampler" + n + ";\n";
        }
        out += "uniform mediump vec4 _glesTextureEnvColor" + n + ";\n";
    }
    out += "\nvoid main()\n";
    out += "{\n";
    out += "    lowp vec4 color = v_color;\n";
    // Declares a local under the name the varying has in other 2D stages, so the combiner text can
    // sample v_texCoord plus the stage number without knowing how it was made. It must precede the
    // stages that read it.
    for (int i = 0; i < stages; ++i)
    {
        if (!key.cubeMap[i] && key.texGen[i] == kTexGenObject)
        {
            const std::string n = Num(i);
            out += "\thighp vec2 v_texCoord" + n + " = v_texGenObjCoord" + n + ".xy / v_texGenObjCoord" + n + ".w;\n";
        }
    }
    for (int i = 0; i < stages; ++i)
        EmitCombinerStageGLES20(out, i, key.cubeMap[i] != 0, key.colorCombiners[i], key.alphaCombiners[i]);
    if (key.alphaFunc == kFuncNever)
        out += "        discard;\n";
    else if (alphaTest && key.alphaFunc >= kFuncLess && key.alphaFunc <= kFuncGEqual)
    {
        // Holds the opposite of each comparison, because the shader discards what fails the test.
        // kFuncLess keeps alpha below the reference, so it emits >=, and an alpha equal to the
        // reference is dropped.
        static const char* const kNegated[kFuncCount] = {"", "", ">=", "!=", ">", "<=", "==", "<", ""};
        out += "    if (color.a ";
        out += kNegated[key.alphaFunc];
        out += "_glesAlphaTestReference)\n";
        out += "        discard;\n";
    }
    if (key.fogMode > 0)
        out += "    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);\n";
    else
        out += "    gl_FragColor = color;\n";
    out += "}\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Programs and caches

FixedFunctionProgramGLES20::FixedFunctionProgramGLES20(GLuint vertexShader, GLuint fragmentShader)
    : m_VertexShader(vertexShader), m_FragmentShader(fragmentShader)
{
    // The link step gets m_Params before the uniform cache is reset from it, so this order has to
    // stay. The shaders are only referenced here; the shader caches own them and may lend them to
    // several programs.
    m_Program = LinkFixedFunctionProgramGLES20(vertexShader, fragmentShader, m_Params);
    m_Uniforms.Reset(m_Params);
}

FixedFunctionProgramGLES20::~FixedFunctionProgramGLES20()
{
    if (m_Program != 0)
    {
        // The device is told before the name is deleted, since OpenGL may give the same number to
        // a later program. There may be no current device, and the program is deleted all the
        // same.
        if (GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20())
            device->ForgetProgramName(m_Program);
        gGLES.glDeleteProgram(m_Program);
    }
}

void FixedFunctionProgramGLES20::ApplyFixedFunctionProgram(const Tintwork::PropertySheet* props) const
{
    // Uniform calls act on the program in use, so this one must be made current before its values
    // are uploaded.
    if (GfxDeviceGLES20* device = GetCurrentGfxDeviceGLES20())
        device->UseProgram(m_Program);
    UploadProgramValuesGLES20(m_Params, props, m_Uniforms);
}

namespace
{
struct FixedFunctionCaches
{
    std::map<FixedFunctionStateGLES20, std::unique_ptr<FixedFunctionProgramGLES20>, FixedFunctionStateLess> programs;
    std::map<FixedFunctionStateGLES20, GLuint, FixedFunctionVertexStateLess> vertexShaders;
    std::map<FixedFunctionStateGLES20, GLuint, FixedFunctionFragmentStateLess> fragmentShaders;
};

FixedFunctionCaches& Caches()
{
    static FixedFunctionCaches caches;
    return caches;
}

// The shader is stored under the first state that asked for it. Later states that tie with that
// one in the map's order get the same shader, even if they differ in fields the order ignores.
template <class Map, class Generate>
GLuint FindOrCompileShader(Map& cache, const FixedFunctionStateGLES20& key, GLenum type, Generate generate)
{
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    const GLuint shader = gGLES.glCreateShader(type);
    CompileGLSLShaderGLES20(shader, generate(key));
    cache.emplace(key, shader);
    return shader;
}
}

// Returns a reference that stays valid as more programs are added, because each one sits in its
// own allocation. It ends when the caches are cleared. A miss creates OpenGL objects, so a context
// must be current.
const FixedFunctionProgramGLES20& GetFixedFunctionProgramGLES20(const FixedFunctionStateGLES20& key)
{
    FixedFunctionCaches& caches = Caches();
    auto found = caches.programs.find(key);
    if (found != caches.programs.end())
        return *found->second;
    const GLuint vertex = FindOrCompileShader(caches.vertexShaders, key, GL_VERTEX_SHADER, GenerateGLESFixedFunctionShader);
    const GLuint fragment = FindOrCompileShader(caches.fragmentShaders, key, GL_FRAGMENT_SHADER, GenerateGLESFixedFunctionFragmentShader);
    auto inserted = caches.programs.emplace(key, std::make_unique<FixedFunctionProgramGLES20>(vertex, fragment));
    return *inserted.first->second;
}

void ClearFixedFunctionProgramsGLES20()
{
    FixedFunctionCaches& caches = Caches();
    // OpenGL keeps a deleted shader alive while it is attached to a program, so the shaders may go
    // before the programs. Clearing `programs` last runs the destructors, which delete the program
    // objects.
    for (const auto& entry : caches.vertexShaders)
        gGLES.glDeleteShader(entry.second);
    for (const auto& entry : caches.fragmentShaders)
        gGLES.glDeleteShader(entry.second);
    caches.vertexShaders.clear();
    caches.fragmentShaders.clear();
    caches.programs.clear();
}

FixedFunctionCacheSizesGLES20 GetFixedFunctionCacheSizesGLES20()
{
    const FixedFunctionCaches& caches = Caches();
    return {caches.programs.size(), caches.vertexShaders.size(), caches.fragmentShaders.size()};
}
