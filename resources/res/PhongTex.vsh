uniform mat4 mvp_matrix;
uniform mat4 mv_matrix;
uniform mat4 tex_matrix;
uniform mat3 normal_matrix;
attribute vec4 a_vertex;
attribute vec3 a_normal;
varying vec3 v_normal;   // eye space
varying vec3 v_position; // eye space
varying vec2 v_texCoord;

void main()
{
    v_normal = normal_matrix * a_normal;
    v_position = (mv_matrix * a_vertex).xyz;
    v_texCoord = (tex_matrix * a_vertex).xy;
    gl_Position = mvp_matrix * a_vertex;
}
