/*
 * Measures, paints and hit-tests the window's buttons and key caps. styled_button and
 * selection_bar_button both take their size from button_width, obtain the pointer state for that
 * rectangle and hand it to paint_button, which picks colours by kind and centres icon, label and
 * caps as one group. Key combinations pass through split_key_combination and key_display_name in
 * both measuring and painting, so the reserved width matches what is drawn. Nothing is kept
 * between calls.
 */
#include "ui/kit/buttons.hpp"

#include <imgui_internal.h>

#include "ui/kit/color.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"

namespace reelvane::ui {
namespace {

constexpr float kButtonRadius = 8;
constexpr float kIconSide = 16;
constexpr float kIconAdvance = 24;
constexpr float kCapsGap = 8;

// The colours of one button for one frame. An empty fill or border is not painted at all, and
// gradient_tint matters only when gradient is set.
struct Look {
    std::optional<Color> fill;
    std::optional<Color> border;
    bool gradient = false;
    Color gradient_tint;
    Color text;
};

// h is the hover flag, which paint_button has already cleared for disabled buttons. Ghost and
// Danger have no background until hovered; Image is the one kind that asks for the gradient,
// tinted slightly darker while idle.
Look button_look(ButtonKind kind, bool h) {
    using namespace palette;
    switch (kind) {
        case ButtonKind::Subtle:
            return {white_veil(h ? 25 : 15), white_veil(h ? 45 : 30), false, {}, kTextPrimary};
        case ButtonKind::Image: return {std::nullopt, std::nullopt, true, h ? kWhite : kImageTint, kWhite};
        case ButtonKind::Ghost:
            if (h) return {white_veil(15), std::nullopt, false, {}, kTextPrimary};
            return {std::nullopt, std::nullopt, false, {}, kTextSecondary};
        case ButtonKind::Light: return {h ? kWhite : kLightFill, std::nullopt, false, {}, kTextDark};
        case ButtonKind::Danger:
            if (h) return {color_alpha(kAlert, 0.1f), std::nullopt, false, {}, kDangerText};
            return {std::nullopt, std::nullopt, false, {}, kTextSecondary};
        case ButtonKind::Primary: return {h ? kPrimaryHover : kPrimary, std::nullopt, false, {}, kWhite};
    }
    // Reached only by a value outside the enum; the result paints no background and fully
    // transparent text.
    return {};
}

FontId label_font(const StyledButton& b) { return font_id(b.height >= 48 ? 14.0f : 13.0f, FontWeight::Semi); }

FontId cap_font(bool large) { return font_id(large ? 14.0f : 11.0f, FontWeight::Bold); }
float cap_margin(bool large) { return large ? 22.0f : 12.0f; }
float cap_height(bool large) { return large ? 30.0f : 21.0f; }
constexpr float kCapGap = 4;

}  // namespace

// Adds 30 points of padding to the label, then room for the optional parts: a label 60 wide with
// an icon gives 60 + 30 + 24 = 114. A fixed width skips the measuring, so the content may then
// reach past the edges.
float button_width(Painter& p, const StyledButton& b) {
    if (b.fixed_width) return *b.fixed_width;
    float w = p.text_width(b.label, font_id(13.0f, FontWeight::Semi)) + 30;
    if (b.icon) w += kIconAdvance;
    if (b.key_caps) w += keycaps_width(p, *b.key_caps, false) + kCapsGap;
    return w;
}

void paint_button(Painter& p, const Rect& rect, ButtonState state, const StyledButton& b, TextureRef gradient) {
    const bool h = state.hovered && b.enabled;
    // A held button shrinks by one point on each side in the drawing only. The test map gets the
    // full rectangle, as does the hit area of the callers.
    const Rect r = (state.held && b.enabled) ? rect.shrink(1) : rect;
    const Look look = button_look(b.kind, h);
    ui_map_add_button(b.label, rect, p.clip_rect());
    if (look.gradient) p.image(gradient, r, {0, 0}, {1, 1}, look.gradient_tint, kButtonRadius);
    if (look.fill) p.rect_filled(r, kButtonRadius, *look.fill);
    if (look.border) p.rect_stroke(r, kButtonRadius, *look.border, 1.0f);
    const Color text = b.enabled ? look.text : color_alpha(look.text, 0.5f);

    const FontId font = label_font(b);
    const float t = p.text_width(b.label, font);
    const float k = b.key_caps ? keycaps_width(p, *b.key_caps, false) : 0.0f;
    // Width of icon, label and caps including their gaps. Starting at half of it left of the
    // centre keeps the group centred whichever parts are present.
    const float total = (b.icon ? kIconAdvance : 0.0f) + t + (b.key_caps ? k + kCapsGap : 0.0f);
    const ImVec2 c = r.center();
    float x = c.x - total / 2;
    if (b.icon) {
        p.icon(*b.icon, {{x, c.y - kIconSide / 2}, {x + kIconSide, c.y + kIconSide / 2}}, text);
        x += kIconAdvance;
    }
    paint_text(p, {x, c.y}, kLeftCenter, font, text, b.label);
    if (b.key_caps) paint_keycaps(p, x + t + kCapsGap, c.y, *b.key_caps, false, b.kind == ButtonKind::Image);
}

Response styled_button(Painter& p, const StyledButton& b, TextureRef gradient) {
    const ImVec2 size(button_width(p, b), b.height);
    // A disabled button still senses hovering but no clicks, so callers can read r.clicked without
    // checking enabled themselves.
    Response r = allocate(size, id_from_cursor("styled_button"), b.enabled ? Sense::Click : Sense::Hover);
    paint_button(p, r.rect, {r.hovered, r.held}, b, gradient);
    if (r.hovered && b.enabled) set_hand_cursor();
    return r;
}

// The views point into the argument, which must outlive them. The result has at least one part: an
// empty combination gives a single empty one.
std::vector<std::string_view> split_key_combination(std::string_view combination) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = combination.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(combination.substr(start));
            return parts;
        }
        parts.push_back(combination.substr(start, plus - start));
        start = plus + 1;
    }
}

std::string key_display_name(std::string_view key) {
    if (key == "Ctrl") return "Strg";
    if (key == "Super") return "Win";
    if (key == "Space") return "Leertaste";
    if (key == "Escape") return "Esc";
    if (key == "PageUp") return "Bild ↑";
    if (key == "PageDown") return "Bild ↓";
    if (key == "Backquote") return "^";
    constexpr std::string_view kNumpad = "Numpad";
    // The size test leaves a bare "Numpad" unchanged, while "Numpad5" becomes "Num 5".
    if (key.size() > kNumpad.size() && key.starts_with(kNumpad)) return "Num " + std::string(key.substr(kNumpad.size()));
    return std::string(key);
}

float keycaps_width(Painter& p, std::string_view combination, bool large) {
    const auto parts = split_key_combination(combination);
    // Gaps lie between caps only, so three caps add 2 * 4 = 8. The subtraction cannot wrap because
    // the split returns at least one part.
    float total = kCapGap * float(parts.size() - 1);
    for (std::string_view part : parts) total += p.text_width(key_display_name(part), cap_font(large)) + cap_margin(large);
    return total;
}

float paint_keycaps(Painter& p, float left, float centre_y, std::string_view combination, bool large, bool on_image) {
    const Color fill = on_image ? premultiplied(0, 0, 0, 56) : palette::kKeyCapFill;
    const Color border = on_image ? white_veil(51) : palette::kKeyCapBorder;
    const Color text = on_image ? kWhite : palette::kTextPrimary;
    const FontId font = cap_font(large);
    const float h = cap_height(large);
    float x = left;
    bool first = true;
    for (std::string_view part : split_key_combination(combination)) {
        if (!first) x += kCapGap;
        first = false;
        const std::string name = key_display_name(part);
        // Must stay the same sum as in keycaps_width; paint_button reserves the space with that
        // function and would otherwise place the group off centre.
        const float w = p.text_width(name, font) + cap_margin(large);
        const Rect cap = Rect::from_size({x, centre_y - h / 2}, {w, h});
        p.rect_filled(cap, 6, fill);
        p.rect_stroke(cap, 6, border, 1.0f);
        // A thicker line along the bottom edge gives the cap its depth; the 4 point inset keeps it
        // out of the rounded corners.
        p.line({cap.min.x + 4, cap.max.y - 0.5f}, {cap.max.x - 4, cap.max.y - 0.5f}, border, 1.5f);
        paint_text(p, {cap.center().x, cap.center().y - 0.5f}, kCenterCenter, font, text, name);
        x += w;
    }
    return x - left;
}

Response icon_button(Painter& p, std::string_view icon, std::string_view tooltip) {
    Response r = allocate({30, 30}, id_from_cursor("icon_button"), Sense::Click);
    if (r.hovered) {
        p.rect_filled(r.rect, kButtonRadius, white_veil(20));
        set_hand_cursor();
        // The view need not end in a zero byte, hence the explicit length; the fixed format also
        // keeps percent signs in the tooltip literal.
        if (!tooltip.empty()) ImGui::SetTooltip("%.*s", int(tooltip.size()), tooltip.data());
    }
    paint_icon(p, icon, Rect::from_center(r.rect.center(), {kIconSide, kIconSide}),
               r.hovered ? palette::kTextPrimary : palette::kTextSecondary);
    return r;
}

void paint_icon(Painter& p, std::string_view icon, const Rect& rect, Color tint) { p.icon(icon, rect, tint); }

bool selection_bar_button(float& right_edge, const Rect& bar, TextureRef gradient, Painter& p, const StyledButton& b) {
    const float w = button_width(p, b);
    const float cy = bar.center().y;
    const Rect rect{{right_edge - w, cy - 16}, {right_edge, cy + 16}};
    // Leaves a gap of 8 for the next button: with the edge at 500 and a width of 100, this one
    // spans 400 to 500 and the next ends at 392.
    right_edge = right_edge - w - 8;
    // The id comes from the label, so buttons in one bar need different labels to be told apart.
    const Response r = interact(rect, id_from_bytes("selbar", b.label), b.enabled ? Sense::Click : Sense::Hover);
    paint_button(p, rect, {r.hovered, r.held}, b, gradient);
    return r.clicked && b.enabled;
}

}  // namespace reelvane::ui
