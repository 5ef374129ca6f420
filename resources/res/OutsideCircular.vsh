// Out-of-volume pass: w is the world position in units of the build volume (x and z centred, y from the plate).
uniform mat4 mvp_matrix;
uniform mat4 m_matrix;
uniform vec3 invWorkAreaSize;
attribute vec4 a_vertex;
varying vec3 v_w;

void main()
{
    v_w = (m_matrix * a_vertex).xyz * invWorkAreaSize;
    gl_Position = mvp_matrix * a_vertex;
}
