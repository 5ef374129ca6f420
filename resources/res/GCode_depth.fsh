// The single-pixel depth pass: the depth-buffer value of the fragment, packed like the depth sampling's.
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
    gl_FragColor = packDepth(gl_FragCoord.z);
}
