uniform mat4 mvp_matrix;
uniform mat4 mv_matrix;
uniform mat4 m_matrix;
uniform mat3 normal_model_matrix;
uniform vec3 wc_cam_pos;
attribute vec4 a_vertex;
attribute vec3 a_normal;
varying vec3 v_normal;   // world space
varying vec3 v_position; // eye space
varying vec3 v_camDelta; // camera minus world position, both with y negated

void main()
{
    v_normal = normalize(normal_model_matrix * a_normal);
    v_position = (mv_matrix * a_vertex).xyz;
    vec3 world = (m_matrix * a_vertex).xyz;
    v_camDelta = wc_cam_pos - vec3(world.x, -world.y, world.z);
    gl_Position = mvp_matrix * a_vertex;
}
