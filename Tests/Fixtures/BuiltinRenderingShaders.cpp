#include "Tests/Fixtures/BuiltinRenderingShaders.h"

namespace
{
// One OpenGL sub-program: the keywords it is chosen for and its text, with a #define for each
// keyword so that one source serves every variant.
std::string GLSLSubProgram(const std::vector<std::string>& keywords, const std::string& source)
{
    std::string out = "SubProgram \"opengl \" {";
    std::string defines;
    if (!keywords.empty())
    {
        out += " Keywords {";
        for (const std::string& keyword : keywords)
        {
            out += " \"" + keyword + "\"";
            defines += "#define " + keyword + " 1\n";
        }
        out += " }";
    }
    return out + " \"!!GLSL\n" + defines + source + "\" }\n";
}

std::string GLSLPass(const std::string& states, const std::string& subPrograms)
{
    return "    Pass {\n        " + states + "\n        Program \"vp\" {\n" + subPrograms +
           "}\n        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n    }\n";
}

// Linear depth in [0, 1] (1 at the far plane) from a depth-buffer value.
const char kLinearDepth[] =
    "uniform vec4 _ZBufferParams;\n"
    "float LinearDepth01(float d) { return 1.0 / (_ZBufferParams.x * d + _ZBufferParams.y); }\n";

// Shadows fade out over the last part of the shadow distance: by camera depth, or by the
// distance from the fade sphere's centre under stable fit.
const char kShadowFade[] =
    "uniform vec4 korvu_ShadowFadeCenterAndType;\n"
    "float FadeDistance(vec3 worldPos, float viewDepth) {\n"
    "    return korvu_ShadowFadeCenterAndType.w > 0.5 ? distance(worldPos, korvu_ShadowFadeCenterAndType.xyz) : viewDepth;\n"
    "}\n";

const char kEncodeDepthNormal[] =
    "vec4 EncodeDepthNormal(float depth, vec3 n) {\n"
    "    vec2 e = n.xy / max(n.z + 1.0, 0.0001) / 1.7777 * 0.5 + 0.5;\n"
    "    vec2 d = fract(vec2(1.0, 255.0) * min(depth, 0.9999));\n"
    "    d.x -= d.y / 255.0;\n"
    "    return vec4(e, d);\n"
    "}\n";

const char kBlurShader[] =
    "Shader \"Hidden/Shadow-ScreenBlur\" {\n"
    "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
    "SubShader {\n"
    "    Pass {\n"
    "        ZTest Always Cull Off ZWrite Off Fog { Mode Off }\n"
    "        Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "varying vec2 uv;\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0.xy; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform vec4 _BlurOffsets0, _BlurOffsets1, _BlurOffsets2, _BlurOffsets3;\n"
    "uniform vec4 _BlurOffsets4, _BlurOffsets5, _BlurOffsets6, _BlurOffsets7;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    vec4 sum = texture2D(_MainTex, uv);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets0.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets1.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets2.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets3.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets4.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets5.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets6.xy);\n"
    "    sum += texture2D(_MainTex, uv + _BlurOffsets7.xy);\n"
    "    gl_FragColor = sum / 9.0;\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "        Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n"
    "    }\n"
    "}\n"
    "}\n";

// The camera's depth texture: opaque objects write their depth only.
std::string CameraDepthTextureShader()
{
    return "Shader \"Hidden/Camera-DepthTexture\" {\n"
           "SubShader {\n"
           "    Tags { \"RenderType\" = \"Opaque\" }\n"
           "    Pass { Fog { Mode Off } Lighting Off Color (1,1,1,1) }\n"
           "}\n"
           "}\n";
}

// The camera's depth-normals texture drawn object by object.
std::string CameraDepthNormalTextureShader()
{
    const std::string source = std::string("varying vec4 encoded;\n"
                                           "#ifdef VERTEX\n"
                                           "uniform vec4 _ProjectionParams;\n") +
                               kEncodeDepthNormal +
                               "void main() {\n"
                               "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                               "    vec3 n = normalize(gl_NormalMatrix * gl_Normal);\n"
                               "    float depth = -(gl_ModelViewMatrix * gl_Vertex).z * _ProjectionParams.w;\n"
                               "    encoded = EncodeDepthNormal(depth, n);\n"
                               "}\n"
                               "#endif\n"
                               "#ifdef FRAGMENT\n"
                               "void main() { gl_FragColor = encoded; }\n"
                               "#endif\n";
    return "Shader \"Hidden/Camera-DepthNormalTexture\" {\n"
           "SubShader {\n"
           "    Tags { \"RenderType\" = \"Opaque\" }\n" +
           GLSLPass("Fog { Mode Off }", GLSLSubProgram({}, source)) +
           "}\n"
           "}\n";
}

// One light drawn into the light buffer. Quads come in viewport units under an identity view and
// carry the camera-space ray of their corner as normal; light shapes come in world space and take
// their ray from their camera-space position. Camera-space rays point along +z, the camera
// transform's forward axis.
std::string PrePassLightingShader()
{
    const std::string source =
        std::string("varying vec3 ray;\n"
                    "#ifdef VERTEX\n"
                    "void main() {\n"
                    "    vec4 viewPos = gl_ModelViewMatrix * gl_Vertex;\n"
                    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                    "    ray = abs(viewPos.z) > 0.00001 ? vec3(viewPos.xy, -viewPos.z) : gl_Normal;\n"
                    "}\n"
                    "#endif\n"
                    "#ifdef FRAGMENT\n") +
        kLinearDepth + kShadowFade +
        "uniform sampler2D _CameraNormalsTexture;\n"
        "uniform sampler2D _CameraDepthTexture;\n"
        "uniform sampler2D _LightTextureB0;\n"
        "uniform vec4 _LightPos, _LightDir, _LightColor, _ProjectionParams, _ScreenParams, _WorldSpaceCameraPos;\n"
        "uniform vec4 _LightShadowData, korvu_LightmapFade;\n"
        "uniform mat4 _CameraToWorld, _LightMatrix0;\n"
        "#if defined(POINT_COOKIE)\n"
        "uniform samplerCube _LightTexture0;\n"
        "#elif defined(SPOT) || defined(DIRECTIONAL_COOKIE)\n"
        "uniform sampler2D _LightTexture0;\n"
        "#endif\n"
        "#if defined(SHADOWS_CUBE)\n"
        "uniform samplerCube _ShadowMapTexture;\n"
        "uniform vec4 _LightPositionRange;\n"
        "#elif defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN)\n"
        "uniform sampler2D _ShadowMapTexture;\n"
        "uniform mat4 _World2Shadow;\n"
        "#endif\n"
        "void main() {\n"
        "    vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;\n"
        "    float depth = texture2D(_CameraDepthTexture, uv).r;\n"
        "    vec3 viewPos = ray * (_ProjectionParams.z / ray.z) * LinearDepth01(depth);\n"
        "    vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);\n"
        "    vec4 normalSpec = texture2D(_CameraNormalsTexture, uv);\n"
        "    vec3 normal = normalize(normalSpec.xyz * 2.0 - 1.0);\n"
        "    float atten = 1.0;\n"
        "#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)\n"
        "    vec3 toLight = -_LightDir.xyz;\n"
        "#else\n"
        "    vec3 offset = _LightPos.xyz - worldPos.xyz;\n"
        "    float range01 = dot(offset, offset) * _LightPos.w;\n"
        "    atten = range01 < 1.0 ? texture2D(_LightTextureB0, vec2(range01, range01)).a : 0.0;\n"
        "    vec3 toLight = normalize(offset);\n"
        "#endif\n"
        "#if defined(SPOT)\n"
        "    vec4 cookieCoord = _LightMatrix0 * worldPos;\n"
        "    atten *= cookieCoord.w > 0.0 ? texture2DProj(_LightTexture0, cookieCoord).a : 0.0;\n"
        "#elif defined(POINT_COOKIE)\n"
        "    atten *= textureCube(_LightTexture0, (_LightMatrix0 * worldPos).xyz).a;\n"
        "#elif defined(DIRECTIONAL_COOKIE)\n"
        "    atten *= texture2D(_LightTexture0, (_LightMatrix0 * worldPos).xy).a;\n"
        "#endif\n"
        "    float fadeDistance = FadeDistance(worldPos.xyz, viewPos.z);\n"
        "    float shadow = 1.0;\n"
        "#if defined(SHADOWS_SCREEN)\n"
        "    shadow = texture2D(_ShadowMapTexture, uv).r;\n"
        "#elif defined(SHADOWS_DEPTH)\n"
        "    vec4 shadowCoord = _World2Shadow * worldPos;\n"
        "    shadow = texture2DProj(_ShadowMapTexture, shadowCoord).r < shadowCoord.z / shadowCoord.w ? _LightShadowData.x : 1.0;\n"
        "#elif defined(SHADOWS_CUBE)\n"
        "    vec3 fromLight = worldPos.xyz - _LightPositionRange.xyz;\n"
        "    float stored = dot(textureCube(_ShadowMapTexture, fromLight), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n"
        "    shadow = stored < length(fromLight) * _LightPositionRange.w * 0.97 ? _LightShadowData.x : 1.0;\n"
        "#endif\n"
        "    shadow = clamp(shadow + clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 0.0, 1.0);\n"
        // Lightmapped pixels hand over to their lightmaps towards the shadow distance.
        "    atten *= shadow * (1.0 - clamp(fadeDistance * korvu_LightmapFade.z + korvu_LightmapFade.w, 0.0, 1.0));\n"
        "    float diffuse = max(0.0, dot(normal, toLight));\n"
        "    vec3 halfway = normalize(toLight + normalize(_WorldSpaceCameraPos.xyz - worldPos.xyz));\n"
        "    float specular = normalSpec.a > 0.0 ? pow(max(0.0, dot(halfway, normal)), normalSpec.a * 128.0) : 0.0;\n"
        "    vec4 light = vec4(_LightColor.rgb * diffuse, specular * diffuse) * atten;\n"
        "    gl_FragColor = exp2(-light);\n"
        "}\n"
        "#endif\n";

    static const char* const kVariants[][2] = {
        {"POINT", "SHADOWS_OFF"},       {"POINT", "SHADOWS_CUBE"},       {"POINT_COOKIE", "SHADOWS_OFF"},
        {"POINT_COOKIE", "SHADOWS_CUBE"}, {"SPOT", "SHADOWS_OFF"},        {"SPOT", "SHADOWS_DEPTH"},
        {"DIRECTIONAL", "SHADOWS_OFF"}, {"DIRECTIONAL", "SHADOWS_SCREEN"}, {"DIRECTIONAL_COOKIE", "SHADOWS_OFF"},
        {"DIRECTIONAL_COOKIE", "SHADOWS_SCREEN"},
    };
    std::string subPrograms;
    for (const auto& variant : kVariants)
        subPrograms += GLSLSubProgram({variant[0], variant[1]}, source);
    return "Shader \"Hidden/Internal-PrePassLighting\" {\n"
           "Properties { _LightTexture0 (\"\", any) = \"\" {} _LightTextureB0 (\"\", 2D) = \"\" {} _ShadowMapTexture (\"\", any) = \"\" {} }\n"
           "SubShader {\n" +
           GLSLPass("ZWrite Off Cull Off Fog { Mode Off } Blend DstColor Zero", subPrograms) +
           "}\n"
           "}\n";
}

// The main directional light's shadow map compared at every pixel's world position, found from
// the camera depth and the corner rays on the far plane; the split distances choose the cascade.
std::string PrePassCollectShadowsShader()
{
    const std::string source =
        std::string("varying vec2 uv;\n"
                    "varying vec3 ray;\n"
                    "#ifdef VERTEX\n"
                    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0.xy; ray = gl_Normal; }\n"
                    "#endif\n"
                    "#ifdef FRAGMENT\n") +
        kLinearDepth +
        "uniform sampler2D _CameraDepthTexture;\n"
        "uniform sampler2D _ShadowMapTexture;\n"
        "uniform vec4 _LightShadowData, _LightSplitsNear, _LightSplitsFar;\n"
        "uniform mat4 _CameraToWorld, _World2Shadow, _World2Shadow1, _World2Shadow2, _World2Shadow3;\n"
        "void main() {\n"
        "    vec3 viewPos = ray * LinearDepth01(texture2D(_CameraDepthTexture, uv).r);\n"
        "    vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);\n"
        "    vec4 z = vec4(viewPos.z);\n"
        "    vec4 weights = vec4(greaterThanEqual(z, _LightSplitsNear)) * vec4(lessThan(z, _LightSplitsFar));\n"
        "    vec4 coord = (_World2Shadow * worldPos) * weights.x + (_World2Shadow1 * worldPos) * weights.y +\n"
        "                 (_World2Shadow2 * worldPos) * weights.z + (_World2Shadow3 * worldPos) * weights.w;\n"
        "    bool inside = dot(weights, vec4(1.0)) > 0.0;\n"
        "    float shadow = inside && texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;\n"
        "    gl_FragColor = vec4(shadow);\n"
        "}\n"
        "#endif\n";
    return "Shader \"Hidden/Internal-PrePassCollectShadows\" {\n"
           "Properties { _ShadowMapTexture (\"\", any) = \"\" {} }\n"
           "SubShader {\n" +
           GLSLPass("ZWrite Off ZTest Always Cull Off Fog { Mode Off }", GLSLSubProgram({}, source)) +
           "}\n"
           "}\n";
}

// The deferred path's depth-normals texture from the normals buffer and the camera depth; pixels
// without an object keep the clear value.
std::string CombineDepthNormalsShader()
{
    const std::string source = std::string("varying vec2 uv;\n"
                                           "#ifdef VERTEX\n"
                                           "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0.xy; }\n"
                                           "#endif\n"
                                           "#ifdef FRAGMENT\n") +
                               kLinearDepth + kEncodeDepthNormal +
                               "uniform sampler2D _CameraDepthTexture;\n"
                               "uniform sampler2D _CameraNormalsTexture;\n"
                               "uniform mat4 _WorldToCamera;\n"
                               "void main() {\n"
                               "    float depth = texture2D(_CameraDepthTexture, uv).r;\n"
                               "    if (depth >= 1.0) discard;\n"
                               "    vec3 n = (_WorldToCamera * vec4(texture2D(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0, 0.0)).xyz;\n"
                               "    gl_FragColor = EncodeDepthNormal(LinearDepth01(depth), normalize(vec3(n.xy, -n.z)));\n"
                               "}\n"
                               "#endif\n";
    return "Shader \"Hidden/Internal-CombineDepthNormals\" {\n"
           "SubShader {\n" +
           GLSLPass("ZWrite Off ZTest Always Cull Off Fog { Mode Off }", GLSLSubProgram({}, source)) +
           "}\n"
           "}\n";
}
}

const std::vector<BuiltinShaderText>& GetBuiltinRenderingShaders()
{
    static const std::vector<BuiltinShaderText> shaders = {
        {"Shadow-ScreenBlur", 60, kBlurShader},
        {"Camera-DepthTexture", 61, CameraDepthTextureShader()},
        {"Camera-DepthNormalTexture", 62, CameraDepthNormalTextureShader()},
        {"Internal-PrePassLighting", 63, PrePassLightingShader()},
        {"Internal-PrePassCollectShadows", 64, PrePassCollectShadowsShader()},
        {"Internal-CombineDepthNormals", 65, CombineDepthNormalsShader()},
        // Halos: the vertex colour added where the render settings' falloff texture is opaque.
        {"Internal-Halo", 105,
         "Shader \"Hidden/Internal-Halo\" {\n"
         "SubShader {\n"
         "    Tags { \"RenderType\"=\"Overlay\" }\n"
         "    Pass {\n"
         "        ZWrite Off Cull Off Fog { Mode Off }\n"
         "        Blend SrcAlpha One\n"
         "        BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord0 }\n"
         "        SetTexture [_HaloFalloff] { combine primary, primary * texture }\n"
         "    }\n"
         "}\n"
         "}\n"},
        // Lens flares: the texture cell times the vertex colour, added over the finished scene. Depth
        // is not tested: the flare manager already hides flares behind colliders.
        {"Internal-Flare", 102,
         "Shader \"Hidden/Internal-Flare\" {\n"
         "SubShader {\n"
         "    Tags { \"RenderType\"=\"Overlay\" }\n"
         "    Pass {\n"
         "        ZWrite Off ZTest Always Cull Off Fog { Mode Off }\n"
         "        Blend One One\n"
         "        BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color Bind \"TexCoord\", texcoord }\n"
         "        SetTexture [_FlareTexture] { combine texture * primary }\n"
         "    }\n"
         "}\n"
         "}\n"},
        // Graphics.Blit without a material and the copy that ends a filter-less deferred camera.
        {"Internal-BlitCopy", 66,
         "Shader \"Hidden/BlitCopy\" {\n"
         "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
         "SubShader {\n"
         "    Pass {\n"
         "        ZTest Always Cull Off ZWrite Off Fog { Mode Off }\n"
         "        SetTexture [_MainTex] { combine texture }\n"
         "    }\n"
         "}\n"
         "}\n"},
    };
    return shaders;
}
