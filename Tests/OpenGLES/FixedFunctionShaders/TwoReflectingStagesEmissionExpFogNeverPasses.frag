varying lowp vec4 v_color;
uniform lowp float _glesAlphaTestReference;
uniform lowp vec4 _glesFogColor;
varying lowp float _glesFogFactor;
varying highp vec3 v_texCoord0;
uniform samplerCube u_sampler0;
uniform mediump vec4 _glesTextureEnvColor0;
varying highp vec3 v_texCoord1;
uniform samplerCube u_sampler1;
uniform mediump vec4 _glesTextureEnvColor1;
varying highp vec2 v_texCoord2;
uniform sampler2D u_sampler2;
uniform mediump vec4 _glesTextureEnvColor2;

void main()
{
    lowp vec4 color = v_color;
    {
        /* Combiner 0 */
        lowp vec4 texture = textureCube(u_sampler0, v_texCoord0);
        lowp vec4 prev = v_color;
        color.rgb = ((vec4(1.0) - texture).rgb * (vec4(1.0) - v_color).aaa + (vec4(1.0) - prev).aaa);
        color.a = ((texture).a * (_glesTextureEnvColor0).a - (v_color).a);
    }
    {
        /* Combiner 1 */
        lowp vec4 texture = textureCube(u_sampler1, v_texCoord1);
        lowp vec4 prev = color;
        color.rgb = ((prev).rgb + (vec4(1.0) - texture).rgb - vec3(0.5)) * float(4.0);
        color.a = ((_glesTextureEnvColor1).a + (prev).a);
    }
    {
        /* Combiner 2 */
        lowp vec4 texture = texture2D(u_sampler2, v_texCoord2);
        lowp vec4 prev = color;
        color = vec4(4.0 * dot((texture).rgb - vec3(0.5), (v_color).rgb - vec3(0.5)));
    }
        discard;
    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);
}
