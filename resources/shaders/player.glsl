// The clip player's pictures: decoded YUV planes drawn into the RGBA texture
// that the window shows, scaled on the way by the planes' linear filtering.
// The player prepends the #version line and "#define ENTRY_vs" or
// "#define ENTRY_fs". Texture units 0, 1 and 2 hold luma, U (or U and V in
// pairs) and V.
//
// Row 0 of the planes is the picture's top row; the vertex shader maps v = 0
// to window row 0, which is row 0 of the target texture, and the window
// draws that row at the top: no flip anywhere.

#ifdef ENTRY_vs
out vec2 uv;
void main() {
    vec2 t = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = t;
    gl_Position = vec4(t * 2.0 - 1.0, 0.0, 1.0);
}
#else
uniform sampler2D plane_y;
uniform sampler2D plane_u;
uniform sampler2D plane_v;
uniform int interleaved;  // 1: plane_u holds U and V in pairs
// R, G, B = row · (Y, U, V, 1): the stream's matrix and range.
uniform vec4 to_r;
uniform vec4 to_g;
uniform vec4 to_b;
in vec2 uv;
out vec4 colour;
void main() {
    vec2 c = interleaved != 0 ? texture(plane_u, uv).rg : vec2(texture(plane_u, uv).r, texture(plane_v, uv).r);
    vec4 yuv = vec4(texture(plane_y, uv).r, c, 1.0);
    colour = vec4(clamp(vec3(dot(to_r, yuv), dot(to_g, yuv), dot(to_b, yuv)), 0.0, 1.0), 1.0);
}
#endif
