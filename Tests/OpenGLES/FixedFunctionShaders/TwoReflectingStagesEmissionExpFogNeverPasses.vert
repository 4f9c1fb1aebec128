uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
attribute highp vec4 _glesVertex;
attribute mediump vec3 _glesNormal;
attribute lowp vec4 _glesColor;
varying lowp vec4 v_color;
uniform highp vec4 _glesFogParams;
varying lowp float _glesFogFactor;
attribute highp vec4 _glesMultiTexCoord0;
varying highp vec3 v_texCoord0;
uniform highp mat4 glstate_matrix_texture0;
attribute highp vec4 _glesMultiTexCoord1;
varying highp vec3 v_texCoord1;
uniform highp mat4 glstate_matrix_texture1;
attribute highp vec4 _glesMultiTexCoord2;
varying highp vec2 v_texCoord2;
uniform highp mat4 glstate_matrix_texture2;
struct LightModelParameters {
    vec4 ambient;
};
struct MaterialParameters {
    vec4 emission;
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    float shininess;
};
uniform LightModelParameters _glesLightModel;
uniform MaterialParameters _glesFrontMaterial;

void main()
{
    gl_Position = glstate_matrix_mvp * _glesVertex;
    vec4 vertexColor = _glesColor;
    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;
    v_texCoord0 = vec3(glstate_matrix_texture0 * _glesMultiTexCoord0);
    vec3 n = v_texCoord0.xyz;
    v_texCoord0 = reflect(eyePosition.xyz * eyePosition.w, n);
    v_texCoord1 = vec3(glstate_matrix_texture1 * _glesMultiTexCoord1);
    vec3 n1 = v_texCoord1.xyz;
    v_texCoord1 = reflect(eyePosition.xyz * eyePosition.w, n1);
    vec4 tmpTexCoord2 = (glstate_matrix_texture2 * _glesMultiTexCoord2).xyzw;
    v_texCoord2 = tmpTexCoord2.xy / tmpTexCoord2.w;
	float fogFragCoord = length(eyePosition.xyz);
	float _fogArg = _glesFogParams.y * fogFragCoord;
	_glesFogFactor = clamp(exp2(-_fogArg), 0.0, 1.0);
    vec3 color        = vertexColor.rgb + _glesFrontMaterial.ambient.rgb * _glesLightModel.ambient.rgb;
    float alpha = _glesFrontMaterial.diffuse.a;
    v_color = vec4(color, alpha);
}
