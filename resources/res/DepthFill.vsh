// The full-screen quad of the depth sampling; it lands in a 1 x 1 target.
attribute vec4 a_vertex;

void main()
{
    gl_Position = a_vertex;
}
