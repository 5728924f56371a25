/*
 * Pictures are float RGB images in memory, and a filter is a function from a texture coordinate to
 * one colour. image_from_bgrx builds the source image, the filters read it through bilinear, and
 * the clamping in RgbImage::at lies beneath them all. nv12_of and rendered_8bit take a filter as a
 * callable and evaluate it at the output's pixel centres. The image from rendered_8bit can feed a
 * second filter, which is how a test chains lanczos3 and sharpened. No state is shared, so a
 * result depends on the arguments alone.
 */
#pragma once
// The converter's formulas on the CPU, written from the formulas and not from
// the shader text: GL's bilinear sampling with clamped edges, Catmull-Rom in
// nine bilinear taps, horizontal Lanczos-3, contrast-adaptive sharpening and
// the BT.709 limited-range matrix. The tests compare the GPU's NV12 with this.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reelvane::test {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // 3 floats per pixel, 0..1, row 0 at the top
    const float* at(int x, int y) const {
        // Positions outside the picture read the nearest edge pixel, so column -1 gives column 0.
        // The image must be at least 1×1, because std::clamp needs an upper bound that is not
        // below the lower one.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

struct Rgbf {
    double r = 0, g = 0, b = 0;
};
inline Rgbf operator+(Rgbf a, Rgbf b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgbf operator*(Rgbf a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgbf clamp01(Rgbf c) { return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)}; }

// From B,G,R,X bytes.
inline RgbImage image_from_bgrx(const std::vector<std::uint8_t>& bytes, int width, int height, int stride) {
    RgbImage img{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The stride counts bytes and may exceed width * 4; padding at the row's end is
            // skipped.
            const std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4];
            float* o = &img.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            o[0] = p[2] / 255.0F;
            o[1] = p[1] / 255.0F;
            o[2] = p[0] / 255.0F;
        }
    return img;
}

inline Rgbf texel(const RgbImage& img, int x, int y) {
    const float* p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

// GL_LINEAR with GL_CLAMP_TO_EDGE at texture coordinate (u, v).
inline Rgbf bilinear(const RgbImage& img, double u, double v) {
    // Pixel centres lie at half steps: at width 4, u = 0.375 gives x = 1.0, which is column 1
    // alone with fx = 0.
    const double x = u * img.width - 0.5;
    const double y = v * img.height - 0.5;
    // A cast without floor would round towards zero. At u = 0, x is -0.5: floor gives column -1
    // and fx = 0.5, and both columns clamp to column 0.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    const Rgbf top = texel(img, x0, y0) * (1 - fx) + texel(img, x0 + 1, y0) * fx;
    const Rgbf bottom = texel(img, x0, y0 + 1) * (1 - fx) + texel(img, x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

inline Rgbf catmull_rom(const RgbImage& img, double u, double v) {
    const double size[2] = {static_cast<double>(img.width), static_cast<double>(img.height)};
    const double s[2] = {u * size[0], v * size[1]};
    double pos[2][3];
    double weight[2][3];
    for (int a = 0; a < 2; ++a) {
        // The centre of the texel at or before the sample; f is the distance from it, from 0 up to
        // but not including 1.
        const double t1 = std::floor(s[a] - 0.5) + 0.5;
        const double f = s[a] - t1;
        // The weights of the texels at t1 - 1, t1, t1 + 1 and t1 + 2, which add up to 1. At f =
        // 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
        const double w0 = f * (-0.5 + f * (1 - 0.5 * f));
        const double w1 = 1 + f * f * (-2.5 + 1.5 * f);
        const double w2 = f * (0.5 + f * (2 - 1.5 * f));
        const double w3 = f * f * (-0.5 + 0.5 * f);
        const double w12 = w1 + w2;
        pos[a][0] = (t1 - 1) / size[a];
        // One bilinear tap placed between the two middle texels blends them in the ratio w1 : w2,
        // so three taps per axis do the work of four texels. The outer weights are zero or
        // negative, so w12 is at least 1 and the division is sound.
        pos[a][1] = (t1 + w2 / w12) / size[a];
        pos[a][2] = (t1 + 2) / size[a];
        weight[a][0] = w0;
        weight[a][1] = w12;
        weight[a][2] = w3;
    }
    Rgbf sum;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) sum = sum + bilinear(img, pos[0][i], pos[1][j]) * (weight[0][i] * weight[1][j]);
    // The negative outer weights can overshoot at hard edges.
    return clamp01(sum);
}

inline double lanczos_kernel(double x) {
    // At 0 the quotient below would be 0 / 0; its limit is 1.
    if (std::abs(x) < 0.0001) return 1;
    if (std::abs(x) >= 3) return 0;
    const double px = 3.14159265 * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

inline Rgbf lanczos3(const RgbImage& img, double u, double v) {
    const double s = u * img.width;
    // The six columns run from c0 - 2 to c0 + 3. At s = 10.2, c0 is 9.5 and the columns are 7.5 to
    // 12.5, all less than 3 away from the sample.
    const double c0 = std::floor(s - 0.5) + 0.5;
    Rgbf sum;
    double weights = 0;
    for (int k = -2; k <= 3; ++k) {
        const double x = c0 + k;
        const double w = lanczos_kernel(s - x);
        // x is a column centre, so bilinear blends nothing horizontally here; v alone decides the
        // vertical blend.
        sum = sum + bilinear(img, x / img.width, v) * w;
        weights += w;
    }
    // The six weights add up to nearly 1 but not exactly; dividing by their sum keeps flat areas
    // at their value.
    return clamp01(sum * (1 / weights));
}

inline Rgbf sharpened(const RgbImage& img, double u, double v, double px, double py, double cas) {
    const Rgbf t[5] = {bilinear(img, u, v - py), bilinear(img, u - px, v), bilinear(img, u, v), bilinear(img, u + px, v),
                       bilinear(img, u, v + py)};
    const auto channel = [&](double Rgbf::*c) {
        double mn = 1e9, mx = -1e9;
        for (const Rgbf& x : t) {
            mn = std::min(mn, x.*c);
            mx = std::max(mx, x.*c);
        }
        // The room left before black or white, relative to the brightest tap. With 0.2 as the
        // minimum and 0.8 as the maximum this is sqrt(0.2 / 0.8) = 0.5. The 0.0001 keeps an
        // all-black neighbourhood from dividing by zero.
        const double amp = std::sqrt(std::clamp(std::min(mn, 1 - mx) / std::max(mx, 0.0001), 0.0, 1.0));
        // At cas = 0.8 and amp = 0.5, w is -0.5 / 5.6, about -0.089. For cas from 0 to 1, w stays
        // at or above -0.2, so the divisor 1 + 4 * w is at least 0.2.
        const double w = -amp / (8 - 3 * cas);
        return std::clamp((w * (t[0].*c + t[1].*c + t[3].*c + t[4].*c) + t[2].*c) / (1 + 4 * w), 0.0, 1.0);
    };
    return {channel(&Rgbf::r), channel(&Rgbf::g), channel(&Rgbf::b)};
}

inline double luma(Rgbf c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
inline int y_code(Rgbf c) { return static_cast<int>(std::lround(16 + 219 * luma(c))); }
// 1.8556 is 2 * (1 - 0.0722), which scales the blue difference to -0.5..0.5. Pure blue gives 128 +
// 112 = 240. cr_code does the same for red with 2 * (1 - 0.2126).
inline int cb_code(Rgbf c) { return static_cast<int>(std::lround(128 + 224 * (c.b - luma(c)) / 1.8556)); }
inline int cr_code(Rgbf c) { return static_cast<int>(std::lround(128 + 224 * (c.r - luma(c)) / 1.5748)); }

struct Nv12Image {
    int width = 0;
    int height = 0;
    std::vector<int> y;   // width × height
    std::vector<int> uv;  // (width / 2) × (height / 2) pairs Cb, Cr
};

// NV12 from a colour function evaluated at each output sample's texture
// coordinate (pixel centres of the luma plane, and of the chroma plane).
template <class Colour>
Nv12Image nv12_of(int width, int height, Colour colour) {
    Nv12Image out{width, height, std::vector<int>(static_cast<std::size_t>(width) * height),
                  std::vector<int>(static_cast<std::size_t>(width / 2) * (height / 2) * 2)};
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.y[static_cast<std::size_t>(j) * width + i] = y_code(colour((i + 0.5) / width, (j + 0.5) / height));
    const int cw = width / 2, ch = height / 2;
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            // Chroma is evaluated at its own pixel centres, not averaged from luma samples. With
            // cw = 2 the first centre is u = 0.25, midway between luma columns 0 and 1 of 4.
            const Rgbf c = colour((i + 0.5) / cw, (j + 0.5) / ch);
            out.uv[(static_cast<std::size_t>(j) * cw + i) * 2] = cb_code(c);
            out.uv[(static_cast<std::size_t>(j) * cw + i) * 2 + 1] = cr_code(c);
        }
    return out;
}

// A picture rendered into an 8-bit RGBA target, as the two-pass path's
// intermediate picture is.
template <class Colour>
RgbImage rendered_8bit(int width, int height, Colour colour) {
    RgbImage img{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 3)};
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const Rgbf c = clamp01(colour((i + 0.5) / width, (j + 0.5) / height));
            float* o = &img.rgb[(static_cast<std::size_t>(j) * width + i) * 3];
            // Rounding to 255 steps makes a second filter see the loss of the 8-bit target: 0.5
            // becomes 128 / 255, about 0.502.
            o[0] = static_cast<float>(std::lround(c.r * 255) / 255.0);
            o[1] = static_cast<float>(std::lround(c.g * 255) / 255.0);
            o[2] = static_cast<float>(std::lround(c.b * 255) / 255.0);
        }
    return img;
}

}  // namespace reelvane::test
