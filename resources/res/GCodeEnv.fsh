uniform vec4 u_color;
uniform vec3 ec_light_pos;
uniform mat3 normal_view_matrix;
uniform sampler2D texture;
varying vec3 v_normal;
varying vec3 v_position;
varying vec3 v_camDelta;

void main()
{
    vec3 nn = normalize(v_normal);
    vec3 n = normalize(normal_view_matrix * v_normal);
    float d = max(dot(normalize(ec_light_pos - v_position), n), 0.0);
    float shade = d * 0.5 + 0.2;
    vec3 colour = u_color.rgb * shade + vec3(d * d * d * 0.5);

    vec3 dir = normalize(-v_camDelta);
    vec3 r = dir + 2.0 * dot(nn, dir) * nn;
    // Rows as the sky dome lays the panorama out: the top row straight up, the bottom row at the horizon and
    // all below it. down runs from 0 straight up to 1 straight down (y is negated here).
    float down = asin(clamp(r.y, -1.0, 1.0)) / 3.1415926 + 0.5;
    vec2 uv = vec2(atan(r.x, r.z) / 6.2831852 + 0.5, clamp(2.0 * down, 0.01, 0.99));
    gl_FragColor = vec4(colour * 0.7 + texture2D(texture, uv).bgr * 0.5, u_color.a * shade);
}
