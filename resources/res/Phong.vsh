uniform mat4 mvp_matrix;
uniform mat4 mv_matrix;
uniform mat3 normal_model_matrix;
attribute vec4 a_vertex;
attribute vec3 a_normal;
varying vec3 v_normal;   // world space
varying vec3 v_position; // eye space

void main()
{
    v_normal = normalize(normal_model_matrix * a_normal);
    v_position = (mv_matrix * a_vertex).xyz;
    gl_Position = mvp_matrix * a_vertex;
}
