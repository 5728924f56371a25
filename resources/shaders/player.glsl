// The clip player's pictures: decoded YUV planes drawn into the RGBA texture
// that the window shows, scaled on the way by the planes' linear filtering.
// The player prepends the #version line and "#define ENTRY_vs" or
// "#define ENTRY_fs". Texture unit 0 holds luma, unit 1 U and V in pairs:
// two samples per pixel (a CPU rasteriser pays for each one).
//
// Row 0 of the planes is the picture's top row; the vertex shader maps v = 0
// to window row 0, which is row 0 of the target texture, and the window
// draws that row at the top: no flip anywhere.

#ifdef ENTRY_vs
noperspective out vec2 uv;
void main() {
    vec2 t = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = t;
    gl_Position = vec4(t * 2.0 - 1.0, 0.0, 1.0);
}
#else
uniform sampler2D plane_y;
uniform sampler2D plane_uv;
// R, G, B = row · (Y, U, V, 1): the stream's matrix and range.
uniform vec4 to_r;
uniform vec4 to_g;
uniform vec4 to_b;
noperspective in vec2 uv;
out vec4 colour;
void main() {
    vec4 yuv = vec4(textureLod(plane_y, uv, 0.0).r, textureLod(plane_uv, uv, 0.0).rg, 1.0);
    // The target's 8-bit channels clamp the result.
    colour = vec4(dot(to_r, yuv), dot(to_g, yuv), dot(to_b, yuv), 1.0);
}
#endif
