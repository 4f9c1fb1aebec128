uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
attribute highp vec4 _glesVertex;
attribute mediump vec3 _glesNormal;
attribute lowp vec4 _glesColor;
varying lowp vec4 v_color;
uniform highp vec4 _glesFogParams;
varying lowp float _glesFogFactor;
attribute highp vec4 _glesMultiTexCoord0;
varying highp vec2 v_texCoord0;
uniform highp mat4 glstate_matrix_texture0;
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
struct LightSourceParameters {
    vec4 diffuse;
    vec4 position;
    vec3 spotDirection;
    vec4 atten;
};
uniform vec4 glstate_lightmodel_ambient;
uniform vec4 korvu_LightColor0;
uniform vec4 korvu_LightPosition0;
uniform vec4 glstate_light0_spotDirection;
uniform vec4 korvu_LightAtten0;
uniform vec4 korvu_LightColor1;
uniform vec4 korvu_LightPosition1;
uniform vec4 glstate_light1_spotDirection;
uniform vec4 korvu_LightAtten1;
uniform vec4 korvu_LightColor2;
uniform vec4 korvu_LightPosition2;
uniform vec4 glstate_light2_spotDirection;
uniform vec4 korvu_LightAtten2;
uniform vec4 korvu_LightColor3;
uniform vec4 korvu_LightPosition3;
uniform vec4 glstate_light3_spotDirection;
uniform vec4 korvu_LightAtten3;
uniform mat3 _glesNormalMatrix;

vec3 direction (vec4 from, vec4 to)
{
    return (to.xyz * from.w - from.xyz * to.w);
}

vec3 computeLighting(LightSourceParameters light, vec3 dirToLight, vec3 eyeNormal, vec4 vertexColor)
{
    float NdotL = max(dot(eyeNormal, dirToLight), 0.0);
    vec3 color = NdotL * vertexColor.rgb * light.diffuse.rgb;
    if (NdotL > 0.0)
    {
        vec3 h = normalize(dirToLight + vec3(0.0, 0.0, 1.0));
		float HdotN = max(dot(eyeNormal, h), 0.0);
        color += pow(HdotN, _glesFrontMaterial.shininess) * _glesFrontMaterial.specular.rgb * light.diffuse.rgb;
    }
    return color;
}

vec3 computeDirLight(LightSourceParameters light, vec3 eyeNormal, vec4 vertexColor)
{
    vec3 dirToLight = light.position.xyz;
    return clamp(computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);
}

vec3 computeSpotLight(LightSourceParameters light, vec4 eyePosition, vec3 eyeNormal, vec4 vertexColor)
{
    vec3 dirToLight = direction(eyePosition, light.position);
    float distSqr = dot(dirToLight, dirToLight);
    float att = 1.0 / (1.0 + light.atten.z * distSqr);
    dirToLight *= inversesqrt(distSqr);
    float rho = max(dot(dirToLight, light.spotDirection), 0.0);
    float spotAtt = (rho - light.atten.x) * light.atten.y;
    spotAtt = clamp(spotAtt, 0.0, 1.0);
    return clamp(att * spotAtt * computeLighting(light, dirToLight, eyeNormal, vertexColor), 0.0, 1.0);
}

void main()
{
    gl_Position = glstate_matrix_mvp * _glesVertex;
    vec4 vertexColor = _glesColor;
    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;
    vec4 tmpTexCoord0 = (glstate_matrix_texture0 * _glesMultiTexCoord0).xyzw;
    v_texCoord0 = tmpTexCoord0.xy / tmpTexCoord0.w;
	float fogFragCoord = length(eyePosition.xyz);
	_glesFogFactor = clamp(_glesFogParams.z * fogFragCoord + _glesFogParams.w, 0.0, 1.0);
    vec3 color        = _glesFrontMaterial.emission.rgb + vertexColor.rgb * _glesLightModel.ambient.rgb;
    vec3 eyeNormal    = normalize(_glesNormalMatrix * _glesNormal);
    LightSourceParameters light0;
    light0.diffuse = korvu_LightColor0;
    light0.position = korvu_LightPosition0;
    light0.spotDirection = glstate_light0_spotDirection.xyz;
    light0.atten = korvu_LightAtten0;
    color += computeSpotLight(light0, eyePosition, eyeNormal, vertexColor);
    LightSourceParameters light1;
    light1.diffuse = korvu_LightColor1;
    light1.position = korvu_LightPosition1;
    light1.spotDirection = glstate_light1_spotDirection.xyz;
    light1.atten = korvu_LightAtten1;
    color += computeSpotLight(light1, eyePosition, eyeNormal, vertexColor);
    LightSourceParameters light2;
    light2.diffuse = korvu_LightColor2;
    light2.position = korvu_LightPosition2;
    light2.spotDirection = glstate_light2_spotDirection.xyz;
    light2.atten = korvu_LightAtten2;
    color += computeSpotLight(light2, eyePosition, eyeNormal, vertexColor);
    LightSourceParameters light3;
    light3.diffuse = korvu_LightColor3;
    light3.position = korvu_LightPosition3;
    light3.spotDirection = glstate_light3_spotDirection.xyz;
    light3.atten = korvu_LightAtten3;
    color += computeSpotLight(light3, eyePosition, eyeNormal, vertexColor);
    float alpha = vertexColor.a;
    v_color = vec4(color, alpha);
}
