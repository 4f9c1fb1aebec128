#include "Tests/Fixtures/BuiltinTerrainShaders.h"

#include <string>

namespace
{
// The four layers of one pass blended by the control texture and lit in the vertex shader.
const char kSplatProgram[] =
    "varying vec2 controlUV;\n"
    "varying vec3 light;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform vec4 korvu_SHAr, korvu_SHAg, korvu_SHAb, korvu_SHBr, korvu_SHBg, korvu_SHBb, korvu_SHC;\n"
    "uniform vec4 _WorldSpaceLightPos0, _LightColor0;\n"
    "void main() {\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    controlUV = gl_MultiTexCoord0.xy;\n"
    "    vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);\n"
    "    vec4 n4 = vec4(n, 1.0);\n"
    "    vec4 b = n4.xyzz * n4.yzzx;\n"
    "    light = vec3(dot(korvu_SHAr, n4) + dot(korvu_SHBr, b), dot(korvu_SHAg, n4) + dot(korvu_SHBg, b),\n"
    "                 dot(korvu_SHAb, n4) + dot(korvu_SHBb, b));\n"
    "    light += korvu_SHC.rgb * (n.x * n.x - n.y * n.y);\n"
    "    light += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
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
           "\" } }\n"
           "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n"
           "    }\n"
           "}\n"
           "Fallback \"Diffuse\"\n"
           "}\n";
}

const char kBillboardTreeShader[] =
    "Shader \"Hidden/TerrainEngine/BillboardTree\" {\n"
    "Properties { _MainTex (\"Imposter atlas\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "    Tags { \"RenderType\" = \"TreeBillboard\" }\n"
    "    Pass {\n"
    "        Cull Off\n"
    "        Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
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
    "#endif\n"
    "\" } }\n"
    "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n"
    "    }\n"
    "}\n"
    "}\n";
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
    };
    return shaders;
}
