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
varying highp vec4 v_texGenObjCoord1;
uniform highp mat4 glstate_matrix_texture1;

void main()
{
    gl_Position = glstate_matrix_mvp * _glesVertex;
    vec4 vertexColor = _glesColor;
    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;
    v_texCoord0 = vec3(glstate_matrix_texture0 * _glesMultiTexCoord0);
    vec3 n = v_texCoord0.xyz;
    v_texCoord0 = reflect(eyePosition.xyz * eyePosition.w, n);
    v_texGenObjCoord1 = (glstate_matrix_texture1 * _glesMultiTexCoord1).xyzw;
	float fogFragCoord = length(eyePosition.xyz);
	float _fogArg = _glesFogParams.x * fogFragCoord;
	_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);
    v_color = vertexColor;
}
