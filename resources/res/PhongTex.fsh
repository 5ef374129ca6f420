uniform vec4 u_color;
uniform vec3 ec_light_pos;
uniform sampler2D texture;
varying vec3 v_normal;
varying vec3 v_position;
varying vec2 v_texCoord;

void main()
{
    float d = max(dot(normalize(ec_light_pos - v_position), normalize(v_normal)), 0.0);
    vec4 lit = vec4(u_color.rgb * d + vec3(pow(d, 20.0) * 0.5), u_color.a);
    gl_FragColor = lit * texture2D(texture, v_texCoord).bgra;
}
