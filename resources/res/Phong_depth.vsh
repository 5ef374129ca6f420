uniform mat4 mvp_matrix;
attribute vec4 a_vertex;

void main()
{
    gl_Position = mvp_matrix * a_vertex;
}
