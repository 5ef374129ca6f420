uniform vec4 u_color;
uniform vec3 ec_light_pos;
uniform mat3 normal_view_matrix;
varying vec3 v_normal;
varying vec3 v_position;

void main()
{
    vec3 n = normalize(normal_view_matrix * v_normal);
    float d = max(dot(normalize(ec_light_pos - v_position), n), 0.0);
    float shade = d * 0.5 + 0.2;
    gl_FragColor = vec4(u_color.rgb * shade + vec3(d * d * d * 0.5), u_color.a * shade);
}
