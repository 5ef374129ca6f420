uniform vec4 u_color;
uniform sampler2D texture;
varying vec2 v_texCoord;

void main()
{
    // The frame buffer holds red and blue exchanged; so must the texel.
    gl_FragColor = texture2D(texture, v_texCoord).bgra * u_color;
}
