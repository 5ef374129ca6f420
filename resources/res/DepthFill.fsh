// A lowp sampler keeps about ten bits of a depth texel on Mesa: the depth needs highp.
uniform highp sampler2D texture;
uniform vec2 texCoord;

// 24 bits of c in [0, 1) over three 8-bit channels, lowest byte first. Each byte is written as byte / 255 so that
// the 8-bit channel stores it exactly.
vec4 packDepth(float c)
{
    c *= 256.0;
    float a2 = floor(c);
    c = (c - a2) * 256.0;
    float a1 = floor(c);
    c = (c - a1) * 256.0;
    float a0 = floor(c);
    return vec4(a0, a1, a2, 0.0) / 255.0;
}

void main()
{
    gl_FragColor = packDepth(1.0 - texture2D(texture, texCoord).r);
}
