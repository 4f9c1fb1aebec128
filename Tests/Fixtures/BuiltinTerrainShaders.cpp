#include "Tests/Fixtures/BuiltinTerrainShaders.h"

#include <string>
#include <utility>

namespace
{
// The forward base pass's light on an object-space normal: the ambient (spherical harmonics) and the
// main directional light.
const char kForwardBaseLight[] =
    "uniform mat4 _Object2World;\n"
    "uniform vec4 korvu_SHAr, korvu_SHAg, korvu_SHAb, korvu_SHBr, korvu_SHBg, korvu_SHBb, korvu_SHC;\n"
    "uniform vec4 _WorldSpaceLightPos0, _LightColor0;\n"
    "vec3 ForwardBaseLight(vec3 objectNormal) {\n"
    "    vec3 n = normalize((_Object2World * vec4(objectNormal, 0.0)).xyz);\n"
    "    vec4 n4 = vec4(n, 1.0);\n"
    "    vec4 b = n4.xyzz * n4.yzzx;\n"
    "    vec3 light = vec3(dot(korvu_SHAr, n4) + dot(korvu_SHBr, b), dot(korvu_SHAg, n4) + dot(korvu_SHBg, b),\n"
    "                      dot(korvu_SHAb, n4) + dot(korvu_SHBb, b));\n"
    "    light += korvu_SHC.rgb * (n.x * n.x - n.y * n.y);\n"
    "    return light + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
    "}\n";

// The four layers of one pass blended by the control texture and lit in the vertex shader.
const std::string kSplatProgram = std::string(
    "varying vec2 controlUV;\n"
    "varying vec3 light;\n"
    "#ifdef VERTEX\n") + kForwardBaseLight +
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    controlUV = gl_MultiTexCoord0.xy;\n"
    "    light = ForwardBaseLight(gl_Normal);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _Control, _Splat0, _Splat1, _Splat2, _Splat3;\n"
    "uniform vec4 _Splat0_ST, _Splat1_ST, _Splat2_ST, _Splat3_ST;\n"
    "void main() {\n"
    "    vec4 w = texture2D(_Control, controlUV);\n"
    "    vec3 c = w.r * texture2D(_Splat0, controlUV * _Splat0_ST.xy + _Splat0_ST.zw).rgb;\n"
    "    c += w.g * texture2D(_Splat1, controlUV * _Splat1_ST.xy + _Splat1_ST.zw).rgb;\n"
    "    c += w.b * texture2D(_Splat2, controlUV * _Splat2_ST.xy + _Splat2_ST.zw).rgb;\n"
    "    c += w.a * texture2D(_Splat3, controlUV * _Splat3_ST.xy + _Splat3_ST.zw).rgb;\n"
    "    gl_FragColor = vec4(c * light, 0.0);\n"
    "}\n"
    "#endif\n";

// A program for the OpenGL ES 2.0 device from a desktop one: the same stages with that device's
// attribute and matrix names, at full precision so that tiled texture coordinates pick the texels
// they pick on the desktop device.
std::string ProgramGLES(const std::string& desktop)
{
    const std::pair<std::string, std::string> renames[] = {
        {"gl_ModelViewProjectionMatrix", "glstate_matrix_mvp"}, {"gl_Vertex", "_glesVertex"},
        {"gl_Normal", "_glesNormal"},   {"gl_Color", "_glesColor"},
        {"gl_MultiTexCoord0", "_glesMultiTexCoord0"}, {"gl_MultiTexCoord1", "_glesMultiTexCoord1"},
    };
    std::string declarations = "#ifdef VERTEX\n";
    std::string text = desktop;
    for (const auto& [from, to] : renames)
    {
        if (text.find(from) == std::string::npos)
            continue;
        const char* kind = from == "gl_ModelViewProjectionMatrix" ? "uniform mat4 "
                           : from == "gl_Normal"                  ? "attribute vec3 "
                                                                  : "attribute vec4 ";
        declarations += kind + to + ";\n";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    const size_t vertex = text.find("#ifdef VERTEX\n");
    text.replace(vertex, std::string("#ifdef VERTEX\n").size(), declarations);
    return "precision highp float;\n" + text;
}

// Devices that run neither program fall back to "Diffuse", which draws the base map ("_MainTex")
// lit in "_Color"; without the "SplatCount" tag the terrain renderer then draws that one pass.
std::string SplatShader(const char* name, const char* controlDefault, const char* firstLayerDefault, const char* states)
{
    return std::string("Shader \"") + name +
           "\" {\n"
           "Properties {\n"
           "    _Control (\"Control (RGBA)\", 2D) = \"" +
           controlDefault +
           "\" {}\n"
           "    _Splat3 (\"Layer 3 (A)\", 2D) = \"black\" {}\n"
           "    _Splat2 (\"Layer 2 (B)\", 2D) = \"black\" {}\n"
           "    _Splat1 (\"Layer 1 (G)\", 2D) = \"black\" {}\n"
           "    _Splat0 (\"Layer 0 (R)\", 2D) = \"" +
           firstLayerDefault +
           "\" {}\n"
           "    _MainTex (\"Base map (RGB)\", 2D) = \"white\" {}\n"
           "    _Color (\"Main Color\", Color) = (1,1,1,1)\n"
           "}\n"
           "SubShader {\n"
           "    Tags { \"SplatCount\" = \"4\" \"RenderType\" = \"Opaque\" }\n"
           "    Pass {\n"
           "        Tags { \"LightMode\" = \"ForwardBase\" }\n"
           "        " +
           states +
           "\n"
           "        Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n" +
           kSplatProgram +
           "\" } SubProgram \"gles \" { \"!!GLES\n" + ProgramGLES(kSplatProgram) +
           "\" } }\n"
           "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } SubProgram \"gles \" { \"!!GLES\" } }\n"
           "    }\n"
           "}\n"
           "Fallback \"Diffuse\"\n"
           "}\n";
}

const char kBillboardTreeProgram[] =
    "varying vec2 uv;\n"
    "varying vec4 tint;\n"
    "#ifdef VERTEX\n"
    "uniform vec4 _TreeBillboardCameraRight, _TreeBillboardCameraUp, _TreeBillboardCameraFront;\n"
    "uniform vec4 _TreeBillboardCameraPos, _TreeBillboardDistances;\n"
    "void main() {\n"
    "    vec4 position = gl_Vertex;\n"
    "    vec2 corner = gl_MultiTexCoord1.xy;\n"
    "    float halfSize = gl_MultiTexCoord0.y;\n"
    "    vec3 toTree = position.xyz - _TreeBillboardCameraPos.xyz;\n"
    "    if (dot(toTree, toTree) > _TreeBillboardDistances.x) { corner = vec2(0.0); halfSize = 0.0; }\n"
    // Seen from above, the quad leans back along the view so that it keeps covering the crown.
    "    position.xyz += _TreeBillboardCameraRight.xyz * corner.x + _TreeBillboardCameraUp.xyz * corner.y;\n"
    "    position.xyz += _TreeBillboardCameraFront.xyz * halfSize * _TreeBillboardCameraPos.w;\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * position;\n"
    "    uv = vec2(gl_MultiTexCoord0.x, gl_MultiTexCoord0.y > 0.0 ? 1.0 : 0.0);\n"
    "    tint = gl_Color;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "void main() {\n"
    "    vec4 c = texture2D(_MainTex, uv);\n"
    "    if (c.a < 0.5) discard;\n"
    "    gl_FragColor = vec4(c.rgb * tint.rgb, 1.0);\n"
    "}\n"
    "#endif\n";

const std::string kBillboardTreeShader = std::string(
    "Shader \"Hidden/TerrainEngine/BillboardTree\" {\n"
    "Properties { _MainTex (\"Imposter atlas\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "    Tags { \"RenderType\" = \"TreeBillboard\" }\n"
    "    Pass {\n"
    "        Cull Off\n"
    "        Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n") +
    kBillboardTreeProgram + "\" } SubProgram \"gles \" { \"!!GLES\n" + ProgramGLES(kBillboardTreeProgram) +
    "\" } }\n"
    "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } SubProgram \"gles \" { \"!!GLES\" } }\n"
    "    }\n"
    "}\n"
    "}\n";

// What every detail vertex shader shares. Objects stand in terrain space (the draw only moves them
// to the terrain), so the camera position given in terrain space measures their distance.
const char kDetailVertexCommon[] =
    "uniform vec4 _CameraPosition;\n"
    "uniform vec4 _WaveAndDistance;\n"
    "uniform vec4 _WavingTint;\n"
    // Fully there up to half the detail distance, gone at it; a distance of 0 divides by nothing.
    "float DistanceFade(vec3 position) {\n"
    "    vec3 offset = position - _CameraPosition.xyz;\n"
    "    float reach = max(_WaveAndDistance.w, 1e-6);\n"
    "    return clamp(2.0 * (reach - dot(offset, offset)) / reach, 0.0, 1.0);\n"
    "}\n"
    // Two crossing waves running over the ground; the phase advances with time and the speed sets
    // how close the wave crests lie. Returns the swing, -1 to 1.
    "float WaveSwing(vec3 position) {\n"
    "    vec2 ground = position.xz * _WaveAndDistance.y;\n"
    "    float time = _WaveAndDistance.x * 50.0;\n"
    "    return 0.65 * sin(ground.x * 1.7 + ground.y * 0.8 + time) +\n"
    "           0.35 * sin(ground.y * 2.3 - ground.x * 0.6 + time * 1.6);\n"
    "}\n"
    // Bends the vertex along the wind by its weight (the vertex colour's alpha: 0 at the roots) and
    // returns how far the tint shows there.
    "float Wave(inout vec4 position, float weight) {\n"
    "    float swing = WaveSwing(position.xyz) * weight;\n"
    "    position.xz += vec2(0.8, 0.6) * (swing * _WaveAndDistance.z * 0.1);\n"
    "    return clamp(abs(swing) * 0.5, 0.0, 1.0);\n"
    "}\n";

// A pass of a detail shader: the program's vertex part between the shared pieces, and the fragment
// part that keeps the texels at or above the cutoff (opaque passes) or below it (blended passes).
std::string DetailPass(const std::string& vertexMain, const char* attributes, bool blendedEdges)
{
    const std::string states = blendedEdges ? "        ZWrite Off\n        Blend SrcAlpha OneMinusSrcAlpha\n" : "";
    const char* keep = blendedEdges ? "    if (c.a >= _Cutoff || c.a <= 0.0) discard;\n    gl_FragColor = c;\n"
                                    : "    if (c.a < _Cutoff) discard;\n    gl_FragColor = vec4(c.rgb, 1.0);\n";
    return std::string("    Pass {\n"
                       "        Tags { \"LightMode\" = \"ForwardBase\" }\n"
                       "        Cull Off\n") +
           states +
           "        Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
           "varying vec2 uv;\n"
           "varying vec4 colour;\n"
           "#ifdef VERTEX\n" +
           attributes + kForwardBaseLight + kDetailVertexCommon + vertexMain +
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "uniform sampler2D _MainTex;\n"
           "uniform float _Cutoff;\n"
           "void main() {\n"
           "    vec4 c = texture2D(_MainTex, uv) * colour;\n" +
           keep +
           "}\n"
           "#endif\n"
           "\" } }\n"
           "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n"
           "    }\n";
}

// Meshes lit by their own normals, still.
const char kVertexLitMain[] =
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    uv = gl_MultiTexCoord0.xy;\n"
    "    colour = vec4(gl_Color.rgb * ForwardBaseLight(gl_Normal), DistanceFade(gl_Vertex.xyz));\n"
    "}\n";

// Meshes lit by the ground's normal, bending with the wind.
const char kWavingMain[] =
    "void main() {\n"
    "    vec4 position = gl_Vertex;\n"
    "    float tint = Wave(position, gl_Color.a);\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * position;\n"
    "    uv = gl_MultiTexCoord0.xy;\n"
    "    vec3 rgb = gl_Color.rgb * mix(vec3(1.0), _WavingTint.rgb, tint);\n"
    "    colour = vec4(rgb * ForwardBaseLight(gl_Normal), DistanceFade(gl_Vertex.xyz));\n"
    "}\n";

// Grass quads: all four corners arrive at the object's root, the tangent holding the corner's offset
// along the camera's right and up; spread out facing the camera, then bent like the meshes.
const char kBillboardMain[] =
    "uniform vec4 _CameraRight, _CameraUp;\n"
    "void main() {\n"
    "    vec4 position = gl_Vertex;\n"
    "    position.xyz += _CameraRight.xyz * TANGENT.x + _CameraUp.xyz * TANGENT.y;\n"
    "    float tint = Wave(position, gl_Color.a);\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * position;\n"
    "    uv = gl_MultiTexCoord0.xy;\n"
    "    vec3 rgb = gl_Color.rgb * mix(vec3(1.0), _WavingTint.rgb, tint);\n"
    "    colour = vec4(rgb * ForwardBaseLight(gl_Normal), DistanceFade(gl_Vertex.xyz));\n"
    "}\n";

const char kDetailProperties[] = "Properties {\n"
                                 "    _MainTex (\"Detail atlas\", 2D) = \"white\" {}\n"
                                 "    _Cutoff (\"Alpha cutoff\", Float) = 0.375\n"
                                 "}\n";

// Without programs a mesh keeps its texture and vertex colour, cut at the cutoff, lit by the fixed
// lights; it no longer waves or fades. (Grass quads cannot face the camera without one, so the
// billboard shader has no such fallback: unsupported, its mode is skipped.)
const char kFixedFunctionDetail[] = "SubShader {\n"
                                    "    Pass {\n"
                                    "        Cull Off\n"
                                    "        AlphaTest Greater [_Cutoff]\n"
                                    "        Lighting On\n"
                                    "        ColorMaterial AmbientAndDiffuse\n"
                                    "        SetTexture [_MainTex] { combine texture * primary DOUBLE, texture }\n"
                                    "    }\n"
                                    "}\n";

std::string DetailShader(const char* name, const char* renderType, const std::string& passes, bool fixedFunctionFallback)
{
    return std::string("Shader \"") + name + "\" {\n" + kDetailProperties +
           "SubShader {\n"
           "    Tags { \"Queue\" = \"Geometry+200\" \"RenderType\" = \"" +
           renderType + "\" }\n" + passes + "}\n" + (fixedFunctionFallback ? kFixedFunctionDetail : "") + "}\n";
}

std::string DoublePass(const char* vertexMain, const char* attributes)
{
    return DetailPass(vertexMain, attributes, false) + DetailPass(vertexMain, attributes, true);
}
} // namespace

const std::vector<BuiltinShaderText>& GetBuiltinTerrainShaders()
{
    static const std::vector<BuiltinShaderText> shaders = {
        {"TerrainShaders/Splats/FirstPass",
         10505,
         SplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "red", "white", "")},
        {"TerrainShaders/Splats/AddPass",
         10503,
         SplatShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "black", "black", "ZWrite Off Blend One One")},
        {"TerrainShaders/Trees/BillboardTree", 10507, kBillboardTreeShader},
        {"TerrainShaders/Details/VertexLit",
         10500,
         DetailShader("Hidden/TerrainEngine/Details/Vertexlit", "TransparentCutout", DetailPass(kVertexLitMain, "", false),
                      true)},
        {"TerrainShaders/Details/WavingGrass",
         10501,
         DetailShader("Hidden/TerrainEngine/Details/WavingDoublePass", "Grass", DoublePass(kWavingMain, ""), true)},
        {"TerrainShaders/Details/WavingGrassBillboard",
         10502,
         DetailShader("Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "GrassBillboard",
                      DoublePass(kBillboardMain, "attribute vec4 TANGENT;\n"), false)},
    };
    return shaders;
}
