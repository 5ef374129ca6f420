uniform vec4 u_color;
uniform vec3 ec_light_pos;
uniform mat3 normal_view_matrix;
varying vec3 v_normal;
varying vec3 v_position;

void main()
{
    vec3 n = normalize(normal_view_matrix * v_normal);
    float d = max(dot(normalize(ec_light_pos - v_position), n), 0.0);
    gl_FragColor = vec4(u_color.rgb * d + vec3(pow(d, 20.0) * 0.5), u_color.a);
}
