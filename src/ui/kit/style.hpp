#pragma once
// The style kit's text, surfaces and small layout rules: cards of #18181b
// on the window background, light grey text in three strengths, a red
// accent for primary actions and a violet one for selections.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"

#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

// A label value: text in a font and a colour, nothing else.
struct StyledText {
    std::string text;
    FontId font;
    Color color;
};
StyledText styled_text(std::string_view text, float size, FontWeight weight, Color color);
StyledText styled_text_owned(std::string&& text, float size, FontWeight weight, Color color);

// Lays the label out on one line at the layout cursor (drawn as data).
Response styled_label(Painter& p, const StyledText& label);

inline float text_width(Painter& p, std::string_view text, FontId font) { return p.text_width(text, font); }

// The text when it fits; else as many leading characters as fit together
// with "…" (trailing white space dropped before it); "…" alone at worst.
std::string elide_text(Painter& p, std::string_view text, FontId font, float max_width);

void paint_card(Painter& p, const Rect& r, float radius);
// Nothing when a colour channel is above 40 (a shadow is dark by nature);
// else the rounded rectangle with a soft edge of the blur width.
void paint_shadow(Painter& p, const Rect& r, float radius, Color color, float blur);
void paint_image_rect(Painter& p, const Rect& r, float radius, TextureRef texture, Color tint);

// The u and v range that crops a texture of tex_w x tex_h to fill the rect.
struct UvRange {
    ImVec2 uv0, uv1;
};
UvRange cover_uv(const Rect& r, float tex_w, float tex_h);
// The clip's thumbnail cropped to fill the rect; nothing without a texture
// (no thumbnail, or the cache has none yet).
void paint_thumbnail_cover(Painter& p, const Rect& r, std::optional<TextureRef> thumbnail, float radius);

// The w x h rectangle in a corner of the area ("tl", "tc", "tr", "bl",
// "bc", "br"), 2.5 % of the area's height in from its edges.
Rect place_in_corner(const Rect& area, std::string_view code, float w, float h);

std::string quality_label(std::int32_t quality);
std::string profile_summary_text(std::uint32_t fps, bool game_only, bool separate_tracks);

// A one-line edit of 300 x 36 points in Regular 13 with a hint in #707078.
Response hint_text_field(std::string& buffer, std::string_view hint, bool masked);

// "Less than" rules for stable sorts; names compare in Unicode lower case.

// The game-profile page's list: the first game, then those of the list, then
// the rest, each by name.
struct GamesOrderProfiles {
    std::optional<std::string_view> first_id;
    std::span<const std::string> next_ids;
    bool operator()(const GameInfo& a, const GameInfo& b) const;
};
GamesOrderProfiles games_order_profiles(std::optional<std::string_view> first_id, std::span<const std::string> next_ids);

// The home page's games grid over (game, clip count) pairs: the current
// game, then more clips first, then by name.
struct GamesOrderHome {
    std::optional<std::string_view> current_id;
    bool operator()(const GameInfo& a, std::uint64_t a_clips, const GameInfo& b, std::uint64_t b_clips) const;
    template <class Entry>
    bool operator()(const Entry& a, const Entry& b) const {
        return (*this)(a.first, a.second, b.first, b.second);
    }
};
GamesOrderHome games_order_home(std::optional<std::string_view> current_id);

// Indices into the clip list: by game name, newest first within a game.
struct ClipOrderByGame {
    std::span<const ClipInfo> clips;
    bool operator()(std::size_t a, std::size_t b) const;
};
ClipOrderByGame clip_order_by_game(std::span<const ClipInfo> clips);

}  // namespace reelvane::ui
