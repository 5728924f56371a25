#pragma once
// Buttons, key caps and the line icons: every clickable control of the
// window that is not a toolkit default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/kit.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

enum class ButtonKind : std::uint8_t { Subtle = 0, Image = 1, Ghost = 2, Light = 3, Danger = 4, Primary = 5 };

// Built by the caller every frame.
struct StyledButton {
    std::optional<float> fixed_width;    // exactly this wide, even if the label is wider
    std::string label;                   // shown in "semi"
    std::optional<std::string> icon;     // icon id, left of the label
    std::optional<std::string> key_caps; // key names joined by "+", right of the label
    float height = 38.0f;                // the label grows to 14 points at 48 and above
    bool enabled = true;                 // disabled: no clicks, text at half opacity
    ButtonKind kind = ButtonKind::Subtle;
};

// What the pointer does to a button this frame.
struct ButtonState {
    bool hovered = false;
    bool held = false;
};

// The accent gradient is shown by the Image kind only.
Response styled_button(Painter& p, const StyledButton& button, TextureRef gradient);
float button_width(Painter& p, const StyledButton& button);
void paint_button(Painter& p, const Rect& rect, ButtonState state, const StyledButton& button, TextureRef gradient);

// The parts of a combination, split at every "+" ("Ctrl++A" has an empty middle part).
std::vector<std::string_view> split_key_combination(std::string_view combination);
std::string key_display_name(std::string_view key);
float keycaps_width(Painter& p, std::string_view combination, bool large);
// Caps from (left, centre y) rightwards; returns the width drawn.
float paint_keycaps(Painter& p, float left, float centre_y, std::string_view combination, bool large, bool on_image);

// A 30 x 30 button with a 16 x 16 icon and a tooltip.
Response icon_button(Painter& p, std::string_view icon, std::string_view tooltip);
void paint_icon(Painter& p, std::string_view icon, const Rect& rect, Color tint);

// Buttons of a selection bar, laid out from right to left; right_edge moves
// left past each button.
bool selection_bar_button(float& right_edge, const Rect& bar, TextureRef gradient, Painter& p,
                          const StyledButton& button);

}  // namespace reelvane::ui
