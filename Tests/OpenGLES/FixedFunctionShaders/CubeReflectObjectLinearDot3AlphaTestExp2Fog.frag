varying lowp vec4 v_color;
uniform lowp float _glesAlphaTestReference;
uniform lowp vec4 _glesFogColor;
varying lowp float _glesFogFactor;
varying highp vec3 v_texCoord0;
uniform samplerCube u_sampler0;
uniform mediump vec4 _glesTextureEnvColor0;
varying highp vec4 v_texGenObjCoord1;
uniform sampler2D u_sampler1;
uniform mediump vec4 _glesTextureEnvColor1;

void main()
{
    lowp vec4 color = v_color;
	highp vec2 v_texCoord1 = v_texGenObjCoord1.xy / v_texGenObjCoord1.w;
    {
        /* Combiner 0 */
        lowp vec4 texture = textureCube(u_sampler0, v_texCoord0);
        lowp vec4 prev = v_color;
        color.rgb = mix((prev).rgb, (texture).rgb, (texture).a);
        color.a = (prev).a;
    }
    {
        /* Combiner 1 */
        lowp vec4 texture = texture2D(u_sampler1, v_texCoord1);
        lowp vec4 prev = color;
        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (_glesTextureEnvColor1).rgb - vec3(0.5))), (texture).a) * float(2.0);
        color.a = ((texture).a - (v_color).a);
    }
    if (color.a <=_glesAlphaTestReference)
        discard;
    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);
}
