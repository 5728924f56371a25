#pragma once
// Colours of the window. A Color holds the four bytes the renderer composes:
// sRGB-encoded channels premultiplied by a linear alpha (blending is
// GL_ONE, GL_ONE_MINUS_SRC_ALPHA). Translucent colours are premultiplied in
// linear light, so a veil over the dark surface looks as light as intended.

#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

namespace reelvane::ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr bool operator==(const Color&) const = default;
    // Dear ImGui's packed form (IM_COL32 byte order).
    constexpr ImU32 packed() const {
        return (ImU32(a) << 24) | (ImU32(b) << 16) | (ImU32(g) << 8) | ImU32(r);
    }
    ImVec4 to_vec4() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

// An opaque #rrggbb.
constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
// Bytes that are already premultiplied.
constexpr Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

inline constexpr Color kTransparent{0, 0, 0, 0};
inline constexpr Color kWhite = rgb(255, 255, 255);
inline constexpr Color kBlack = rgb(0, 0, 0);

// sRGB byte <-> linear light, with the encoder's constants (3294.6 = 12.92 * 255,
// 269.025 = 1.055 * 255, 14.025 = 0.055 * 255).
float linear_from_srgb_byte(std::uint8_t s);
std::uint8_t srgb_byte_from_linear(float linear);

// The unmultiplied #rrggbb with an alpha byte: alpha 0 is fully transparent,
// 255 the opaque colour, anything else premultiplied in linear light.
Color from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// White whose linear-light opacity is n/255: (s, s, s, n).
Color white_veil(std::uint8_t n);

// c's r, g, b (its own alpha ignored) at the opacity; the alpha byte is
// opacity * 255 clamped and truncated, so 0.999 gives 254.
Color color_alpha(Color c, float opacity);

// Blends the stored bytes of a (taken as opaque) towards b, alpha from 255
// towards b's alpha, each rounded and clamped.
Color color_lerp(Color a, Color b, float t);

// "#rrggbb" with any number of leading '#'. A component whose pair is
// missing, not on a character boundary or not hexadecimal is 128; a pair
// may carry a leading '+'. Always opaque.
Color parse_hex_color(std::string_view text);

// All four bytes multiplied by k (0..1): fading a premultiplied colour.
Color scale_channels(Color c, float k);

// Straight RGBA rows premultiplied in place, in linear light (images such as
// game icons and thumbnails).
void premultiply_rgba_linear(std::span<std::uint8_t> rgba);

// The palette the pages share.
namespace palette {
inline constexpr Color kCard = rgb(0x18, 0x18, 0x1b);
inline constexpr Color kTextPrimary = rgb(0xec, 0xec, 0xee);   // also hovered icons
inline constexpr Color kTextSecondary = rgb(0xa6, 0xa6, 0xac); // also idle icons
inline constexpr Color kTextMuted = rgb(0x70, 0x70, 0x78);     // hints
inline constexpr Color kTextDark = rgb(0x0a, 0x0a, 0x12);      // on light buttons
inline constexpr Color kPrimary = rgb(0xe5, 0x40, 0x4f);
inline constexpr Color kPrimaryHover = rgb(0xff, 0x50, 0x69);
inline constexpr Color kAlert = rgb(0xff, 0x3d, 0x5a);
inline constexpr Color kDangerText = rgb(0xff, 0x6b, 0x80);
inline constexpr Color kViolet = rgb(0xb0, 0x4e, 0xff);
inline constexpr Color kPink = rgb(0xff, 0x4f, 0xa3);
inline constexpr Color kLevelGreen = rgb(0x3d, 0xdc, 0x97);
inline constexpr Color kLevelAmber = rgb(0xff, 0xc8, 0x3c);
inline constexpr Color kKeyCapFill = rgb(0x2e, 0x2e, 0x34);
inline constexpr Color kKeyCapBorder = rgb(0x4e, 0x4e, 0x58);
inline constexpr Color kLightFill = rgb(0xe6, 0xe6, 0xe6);
inline constexpr Color kImageTint = rgb(0xe1, 0xe1, 0xe1);
inline constexpr Color kKnobOff = rgb(0xc8, 0xc8, 0xc8);
inline Color card_border() { return white_veil(17); }
}  // namespace palette

}  // namespace reelvane::ui
