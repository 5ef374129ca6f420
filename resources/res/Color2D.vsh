// Clip-space positions with per-vertex colours: full-screen passes.
attribute vec4 a_vertex;
attribute vec4 a_color;
varying vec4 v_color;

void main()
{
    v_color = a_color;
    gl_Position = a_vertex;
}
