// GCode with the camera delta of the reflection map.
uniform mat4 mvp_matrix;
uniform mat4 mv_matrix;
uniform mat4 m_matrix;
uniform mat3 normal_model_matrix;
uniform vec3 wc_cam_pos;
uniform float layerZ;
attribute vec4 a_vertex;
varying vec3 v_normal;   // world space
varying vec3 v_position; // eye space
varying vec3 v_camDelta; // camera minus world position, both with y negated

void main()
{
    float k = a_vertex.z;
    vec3 normal = vec3(sin(k), 0.0, cos(k));
    float offset = 0.0;
    if (abs(k) > 4.0) {
        offset = k * 0.0001;
        normal = vec3(0.0, sign(k), 0.0);
    }
    vec4 position = vec4(a_vertex.x, layerZ + offset, a_vertex.y, 1.0);
    v_normal = normalize(normal_model_matrix * normal);
    v_position = (mv_matrix * position).xyz;
    vec3 world = (m_matrix * position).xyz;
    v_camDelta = wc_cam_pos - vec3(world.x, -world.y, world.z);
    gl_Position = mvp_matrix * position;
}
