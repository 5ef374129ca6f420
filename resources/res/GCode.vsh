// a_vertex is (x, y, code) of a track in the layer plane: a code beyond +-4 puts the vertex on the top or bottom
// face, slightly off the layer height; otherwise the code is the angle of the side normal about the vertical.
uniform mat4 mvp_matrix;
uniform mat4 mv_matrix;
uniform mat3 normal_model_matrix;
uniform float layerZ;
attribute vec4 a_vertex;
varying vec3 v_normal;   // world space
varying vec3 v_position; // eye space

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
    gl_Position = mvp_matrix * position;
}
