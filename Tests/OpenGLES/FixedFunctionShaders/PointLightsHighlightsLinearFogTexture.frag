varying lowp vec4 v_color;
uniform lowp vec4 _glesFogColor;
varying lowp float _glesFogFactor;
varying highp vec2 v_texCoord0;
uniform sampler2D u_sampler0;
uniform mediump vec4 _glesTextureEnvColor0;

void main()
{
    lowp vec4 color = v_color;
    {
        /* Combiner 0 */
        lowp vec4 texture = texture2D(u_sampler0, v_texCoord0);
        lowp vec4 prev = v_color;
        color = (texture).rgba * (v_color).rgba;
    }
    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);
}
