uniform vec4 u_color;
varying vec3 v_w;

void main()
{
    if (v_w.y >= -0.001 && v_w.y <= 1.0 && v_w.x * v_w.x + v_w.z * v_w.z <= 0.25)
        discard;
    gl_FragColor = u_color;
}
