uniform mat4 mvp_matrix;
uniform float layerZ;
attribute vec4 a_vertex;

void main()
{
    float k = a_vertex.z;
    float offset = abs(k) > 4.0 ? k * 0.0001 : 0.0;
    gl_Position = mvp_matrix * vec4(a_vertex.x, layerZ + offset, a_vertex.y, 1.0);
}
