/*
 * Converts between sRGB bytes and linear light and builds the premultiplied colours from that.
 * Translucent colours go through from_rgba_unmultiplied, which decodes each channel, scales it by
 * alpha and encodes it again; white_veil takes the short way because white is 1 in linear light.
 * Odd input such as NaN or broken hexadecimal text ends in a defined colour.
 */
#include "ui/kit/color.hpp"

#include <algorithm>
#include <cmath>

namespace reelvane::ui {
namespace {

std::uint8_t clamp_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

bool is_char_boundary(std::string_view s, std::size_t i) {
    if (i >= s.size()) return i == s.size();
    return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One component: the two bytes at i, or 128 when they are no hexadecimal byte.
std::uint8_t hex_pair(std::string_view s, std::size_t i) {
    constexpr std::uint8_t kMissing = 128;
    if (i + 2 > s.size() || !is_char_boundary(s, i) || !is_char_boundary(s, i + 2)) return kMissing;
    const char hi = s[i], lo = s[i + 1];
    // A sign takes the place of the high digit, so "+7" is 7 and not an error.
    if (hi == '+') {
        const int d = hex_digit(lo);
        return d < 0 ? kMissing : static_cast<std::uint8_t>(d);
    }
    const int h = hex_digit(hi), l = hex_digit(lo);
    if (h < 0 || l < 0) return kMissing;
    return static_cast<std::uint8_t>(h * 16 + l);
}

}  // namespace

float linear_from_srgb_byte(std::uint8_t s) {
    if (s <= 10) return s / 3294.6f;
    return std::pow((s + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t srgb_byte_from_linear(float l) {
    // Written as a negation so that NaN also lands here; a plain l <= 0 would let it through to
    // the byte conversion.
    if (!(l > 0.0f)) return 0;
    if (l <= 0.0031308f) return clamp_byte(3294.6f * l);
    if (l >= 1.0f) return 255;
    return clamp_byte(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f);
}

Color from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 255) return rgb(r, g, b);
    if (a == 0) return kTransparent;
    const float k = a / 255.0f;
    return {srgb_byte_from_linear(linear_from_srgb_byte(r) * k), srgb_byte_from_linear(linear_from_srgb_byte(g) * k),
            srgb_byte_from_linear(linear_from_srgb_byte(b) * k), a};
}

Color white_veil(std::uint8_t n) {
    // For n = 15 the light is 0.059, which encodes to 69, so the bytes are (69, 69, 69, 15).
    // Channels above alpha are normal here.
    const std::uint8_t s = srgb_byte_from_linear(n / 255.0f);
    return {s, s, s, n};
}

Color color_alpha(Color c, float opacity) {
    const float scaled = std::clamp(opacity * 255.0f, 0.0f, 255.0f);  // NaN fails both bounds: 0 below
    const auto a = static_cast<std::uint8_t>(std::isnan(scaled) ? 0.0f : scaled);
    return from_rgba_unmultiplied(c.r, c.g, c.b, a);
}

Color color_lerp(Color a, Color b, float t) {
    auto mix = [t](std::uint8_t x, std::uint8_t y) { return clamp_byte(x + (float(y) - float(x)) * t); };
    // With b fully transparent and t = 0.5 this is 127.5, rounded to 128.
    const std::uint8_t alpha = clamp_byte(255.0f + (float(b.a) - 255.0f) * t);
    return from_rgba_unmultiplied(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha);
}

Color parse_hex_color(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Components fail one by one: "#12" gives (18, 128, 128), and an empty text gives mid grey.
    return rgb(hex_pair(text, 0), hex_pair(text, 2), hex_pair(text, 4));
}

Color scale_channels(Color c, float k) {
    k = std::clamp(std::isnan(k) ? 0.0f : k, 0.0f, 1.0f);
    return {clamp_byte(c.r * k), clamp_byte(c.g * k), clamp_byte(c.b * k), clamp_byte(c.a * k)};
}

void premultiply_rgba_linear(std::span<std::uint8_t> rgba) {
    // Works on whole pixels, so up to three trailing bytes stay as they are. Run it once per
    // image: a second pass would darken translucent pixels again.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const Color c = from_rgba_unmultiplied(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
        rgba[i] = c.r;
        rgba[i + 1] = c.g;
        rgba[i + 2] = c.b;
        rgba[i + 3] = c.a;
    }
}

}  // namespace reelvane::ui
