uniform vec4 u_color;
uniform vec3 ec_light_pos;
uniform sampler2D texture;
varying vec3 v_normal;
varying vec3 v_position;
varying vec2 v_texCoord;

void main()
{
    float d = max(dot(normalize(ec_light_pos - v_position), normalize(v_normal)), 0.0);
    vec3 lit = u_color.rgb * (d * 0.5 + 0.4) + vec3(d * d * 0.1);
    // The ground fades out with the distance from the origin.
    float a = clamp(1.0 - length(v_texCoord) * 0.06, 0.0, 1.0) * u_color.a;
    gl_FragColor = vec4(lit * texture2D(texture, v_texCoord).bgr, a);
}
