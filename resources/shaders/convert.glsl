// Colour conversion and scaling of captured pictures into NV12 planes.
// One text, six entry points: the converter prepends the #version line and
// one "#define ENTRY_<name>". Textures: unit 0 the source, unit 1 the overlay
// atlas; uniform block 0 the constants (layout mirrored by ShaderConstants).
//
// Row 0 of every picture is its top row, in memory as in texture coordinates.
// GL's window origin is bottom-left, so the vertex shader maps v = 0 to window
// row 0, which glReadPixels and the encoders read first: the picture keeps
// its top-left origin without any flip.

#ifdef ENTRY_vs
uniform vec2 crop;  // content size / texture size: only the valid top-left part is mapped
out vec2 uv;
void main() {
    vec2 t = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = t * crop;
    gl_Position = vec4(t.x * 2.0 - 1.0, t.y * 2.0 - 1.0, 0.0, 1.0);
}
#else

layout(std140, binding = 0) uniform Params {
    vec2 osc;
    float cr;
    float useov;
    float cas;
    float px_x;
    float px_y;
    float pad2;
    vec4 d0;
    vec4 s0;
    vec4 d1;
    vec4 s1;
    vec4 m0;
    vec4 m1;
    vec4 m2;
    vec4 tr[4];
};
layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D atlas;
in vec2 uv;

// BT.709, limited range, on the gamma-encoded colour as sampled.
float luma_of(vec3 c) {
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return (16.0 + 219.0 * y) / 255.0;
}
vec2 chroma_of(vec3 c) {
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return vec2((128.0 + 224.0 * (c.b - y) / 1.8556) / 255.0, (128.0 + 224.0 * (c.r - y) / 1.5748) / 255.0);
}

vec3 tap(vec2 at) { return textureLod(src, at, 0.0).rgb; }

// Catmull-Rom in nine bilinear taps: the middle two weights of each axis are
// folded into one tap between the two middle texels.
vec3 catmull_rom(vec2 at) {
    vec2 size = vec2(textureSize(src, 0));
    vec2 s = at * size;
    vec2 t1 = floor(s - 0.5) + 0.5;
    vec2 f = s - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) / size;
    vec2 p12 = (t1 + w2 / w12) / size;
    vec2 p3 = (t1 + 2.0) / size;
    vec3 c = tap(vec2(p0.x, p0.y)) * (w0.x * w0.y) + tap(vec2(p12.x, p0.y)) * (w12.x * w0.y)
           + tap(vec2(p3.x, p0.y)) * (w3.x * w0.y)
           + tap(vec2(p0.x, p12.y)) * (w0.x * w12.y) + tap(vec2(p12.x, p12.y)) * (w12.x * w12.y)
           + tap(vec2(p3.x, p12.y)) * (w3.x * w12.y)
           + tap(vec2(p0.x, p3.y)) * (w0.x * w3.y) + tap(vec2(p12.x, p3.y)) * (w12.x * w3.y)
           + tap(vec2(p3.x, p3.y)) * (w3.x * w3.y);
    return clamp(c, 0.0, 1.0);
}

float lanczos_kernel(float x) {
    float ax = abs(x);
    if (ax < 0.0001) return 1.0;
    if (ax >= 3.0) return 0.0;
    float px = 3.14159265 * x;
    return 3.0 * sin(px) * sin(px / 3.0) / (px * px);
}

// Lanczos-3 across, the bilinear sampler down.
vec3 lanczos3(vec2 at) {
    float width = float(textureSize(src, 0).x);
    float s = at.x * width;
    float c0 = floor(s - 0.5) + 0.5;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int k = -2; k <= 3; ++k) {
        float x = c0 + float(k);
        float w = lanczos_kernel(s - x);
        sum += tap(vec2(x / width, at.y)) * w;
        weights += w;
    }
    return clamp(sum / weights, 0.0, 1.0);
}

vec3 filtered(vec2 at) {
    if (cr > 1.5) return lanczos3(at);
    if (cr > 0.5) return catmull_rom(at);
    return tap(at);
}

// Contrast-adaptive sharpening over the cross of five taps.
vec3 sharpened(vec2 at) {
    vec3 a = tap(at + vec2(0.0, -px_y));
    vec3 b = tap(at + vec2(-px_x, 0.0));
    vec3 c = tap(at);
    vec3 d = tap(at + vec2(px_x, 0.0));
    vec3 e = tap(at + vec2(0.0, px_y));
    vec3 mn = min(min(min(a, b), min(c, d)), e);
    vec3 mx = max(max(max(a, b), max(c, d)), e);
    vec3 amp = sqrt(clamp(min(mn, 1.0 - mx) / max(mx, vec3(0.0001)), 0.0, 1.0));
    vec3 w = -amp / mix(8.0, 5.0, cas);
    return clamp((w * (a + b + d + e) + c) / (1.0 + 4.0 * w), 0.0, 1.0);
}

// Premultiplied atlas tile over the colour.
vec3 tile(vec3 col, vec2 p, vec4 d, vec4 s) {
    if (d.z <= 0.0) return col;
    vec2 r = (p - d.xy) / d.zw;
    if (r.x < 0.0 || r.x > 1.0 || r.y < 0.0 || r.y > 1.0) return col;
    vec4 a = textureLod(atlas, s.xy + r * s.zw, 0.0);
    return a.rgb + col * (1.0 - a.a);
}

float edge(float x) { return clamp(0.5 - x, 0.0, 1.0); }

vec3 mouse_dot(vec3 col, vec2 q) {
    float style = m1.y;
    if (style < 0.5) return col;
    vec2 C = m0.xy;
    vec2 D = m0.zw;
    float u = m1.x;
    float k = m1.z;
    float n = m1.w;
    if (distance(q, C) > m2.z) return col;
    vec3 G = vec3(0.78, 0.45, 1.0);
    vec3 W = vec3(1.0);
    bool neon = style < 1.5;
    if (neon) {
        int count = int(min(n, 8.0));
        for (int i = 0; i < count; ++i) {
            vec4 pair = tr[i / 2];
            vec2 P = (i % 2 == 0) ? pair.xy : pair.zw;
            float tt = float(i + 1) / (n + 1.0);
            col = mix(col, vec3(0.75, 0.4, 1.0), 0.3 * tt * edge(length(q - P) - 0.11 * u * tt));
        }
    }
    if (k > 0.02) {
        vec2 cd = D - C;
        float t = clamp(dot(q - C, cd) / max(dot(cd, cd), 0.0001), 0.0, 1.0);
        float d = distance(q, C + cd * t);
        vec3 g = t < 0.5 ? mix(vec3(0.486, 0.361, 1.0), vec3(0.765, 0.294, 1.0), 2.0 * t)
                         : mix(vec3(0.765, 0.294, 1.0), vec3(1.0, 0.31, 0.639), 2.0 * t - 1.0);
        col = mix(col, g, edge(d - 0.5 * max(0.07 * u, 2.0)));
    }
    float dd = distance(q, D);
    if (neon) {
        col = mix(col, G, 0.08 * edge(dd - 0.32 * u));
        col = mix(col, G, 0.16 * edge(dd - 0.22 * u));
        col = mix(col, G, 0.32 * edge(dd - 0.15 * u));
        col = mix(col, W, edge(dd - 0.09 * u));
    } else {
        bool moving = k > 0.02;
        col = mix(col, G, (moving ? 0.35 : 0.15) * edge(dd - 0.2 * u));
        col = mix(col, W, (moving ? 1.0 : 0.6) * edge(dd - 0.08 * u));
    }
    return col;
}

vec3 composed() {
    vec3 col = cas > 0.0 ? sharpened(uv) : filtered(uv);
    if (useov > 0.5) {
        vec2 p = uv * osc;
        col = tile(col, p, d0, s0);
        col = tile(col, p, d1, s1);
        col = mouse_dot(col, p * m2.xy);
    }
    return col;
}

#if defined(ENTRY_ps_y)
layout(location = 0) out float out_y;
void main() { out_y = luma_of(tap(uv)); }
#elif defined(ENTRY_ps_uv)
layout(location = 0) out vec2 out_uv;
void main() { out_uv = chroma_of(tap(uv)); }
#elif defined(ENTRY_ps_scale)
layout(location = 0) out vec4 out_rgba;
void main() { out_rgba = vec4(filtered(uv), 1.0); }
#elif defined(ENTRY_ps_y_ov)
layout(location = 0) out float out_y;
void main() { out_y = luma_of(composed()); }
#elif defined(ENTRY_ps_uv_ov)
layout(location = 0) out vec2 out_uv;
void main() { out_uv = chroma_of(composed()); }
#endif

#endif
