/*
 * Styled building blocks on top of Painter and the kit: labels, shortened text, cards, shadows,
 * cropped thumbnails and a text field, plus the texts and sort orders that go with them. The paint
 * functions pass their radii through corner_radius before handing them to the painter.
 * styled_label and hint_text_field also take part in ImGui's layout and return a Response. The
 * comparison objects only compare; the caller does the sorting.
 */
#include "ui/kit/style.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "base/text.hpp"

namespace reelvane::ui {
namespace {

constexpr std::string_view kEllipsis = "…";

// Start of the last UTF-8 character of a non-empty text.
std::size_t last_char_start(std::string_view s) {
    // Steps back over continuation bytes (10xxxxxx): in "aé" the last byte is 0xA9, so the result
    // is index 1, where 0xC3 starts the character.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

StyledText styled_text(std::string_view text, float size, FontWeight weight, Color color) {
    return {std::string(text), font_id(size, weight), color};
}

StyledText styled_text_owned(std::string&& text, float size, FontWeight weight, Color color) {
    return {std::move(text), font_id(size, weight), color};
}

Response styled_label(Painter& p, const StyledText& label) {
    const ImVec2 size(p.text_width(label.text, label.font), label.font.size);
    // Allocation comes first because it fixes the position the text is then drawn at.
    Response r = allocate(size, 0, Sense::Hover);  // no id: a label never takes the hover from what lies under it
    p.text(r.rect.min, label.font, label.color, label.text);
    return r;
}

// Drops whole characters from the end until the rest plus the ellipsis fits, measuring each
// candidate anew. Text that fits comes back unchanged.
std::string elide_text(Painter& p, std::string_view text, FontId font, float max_width) {
    if (p.text_width(text, font) <= max_width) return std::string(text);
    std::string_view kept = text;
    std::string candidate;
    while (!kept.empty()) {
        candidate.assign(kept);
        candidate += kEllipsis;
        if (p.text_width(candidate, font) <= max_width) {
            // White space before the cut goes, so "Mein Spiel 2" cut after the second space
            // becomes "Mein Spiel…". This can only shorten a candidate that already fits.
            std::string out(trim_white_space_end(kept));
            out += kEllipsis;
            return out;
        }
        kept = kept.substr(0, last_char_start(kept));
    }
    // Returned even when the ellipsis alone is wider than max_width, so the result may still
    // overflow a very narrow box.
    return std::string(kEllipsis);
}

void paint_card(Painter& p, const Rect& r, float radius) {
    const float rad = corner_radius(radius);
    p.rect_filled(r, rad, palette::kCard);
    // Drawn after the fill because the border lies inside the rectangle and would be covered
    // otherwise.
    p.rect_stroke(r, rad, palette::card_border(), 1.0f);
}

void paint_shadow(Painter& p, const Rect& r, float radius, Color color, float blur) {
    // Only dark colours cast a shadow: one channel above 40 is enough to draw nothing. The alpha
    // does not count.
    if (std::max({color.r, color.g, color.b}) > 40) return;
    p.blurred_rect(r, corner_radius(radius), color, blur);
}

void paint_image_rect(Painter& p, const Rect& r, float radius, TextureRef texture, Color tint) {
    p.image(texture, r, {0, 0}, {1, 1}, tint, corner_radius(radius));
}

// Picks the centred part of the texture that has the rectangle's proportions, so the image fills
// it undistorted and the excess is cropped.
UvRange cover_uv(const Rect& r, float tex_w, float tex_h) {
    // The negated comparisons also catch NaN; without usable sizes the whole texture is shown.
    if (!(r.height() > 0) || !(tex_h > 0) || !(r.width() > 0) || !(tex_w > 0)) return {{0, 0}, {1, 1}};
    const float ratio = r.width() / r.height();
    const float image = tex_w / tex_h;
    if (ratio < image) {
        // The texture is relatively wider, so its sides are cut: a square showing 1920 x 1080 has
        // k = 0.5625 and u from 0.21875 to 0.78125.
        const float k = ratio / image;
        return {{(1 - k) / 2, 0}, {(1 + k) / 2, 1}};
    }
    // The texture is relatively taller, so top and bottom are cut: a 2:1 rectangle showing a
    // square has k = 0.5 and v from 0.25 to 0.75.
    const float k = image / ratio;
    return {{0, (1 - k) / 2}, {1, (1 + k) / 2}};
}

void paint_thumbnail_cover(Painter& p, const Rect& r, std::optional<TextureRef> thumbnail, float radius) {
    // Both a missing thumbnail and an empty texture draw nothing.
    if (!thumbnail || !*thumbnail) return;
    const UvRange uv = cover_uv(r, float(thumbnail->width), float(thumbnail->height));
    p.image(*thumbnail, r, uv.uv0, uv.uv1, kWhite, corner_radius(radius));
}

// The first character chooses top for "t" and bottom for anything else; the second chooses centre
// for "c", left for "l" and right for anything else, so an empty code means bottom right.
Rect place_in_corner(const Rect& area, std::string_view code, float w, float h) {
    // The margin depends on the height alone and serves both axes: in an area 1080 high it is 27,
    // so "tl" lands 27 in from the left and the top.
    const float m = 0.025f * area.height();
    const std::string_view first = cut_to_code_points(code, 1);
    const std::string_view second = cut_to_code_points(code.substr(first.size()), 1);
    const float y = first == "t" ? area.min.y + m : area.max.y - h - m;
    float x = area.max.x - w - m;
    if (second == "c") x = area.center().x - w / 2;
    if (second == "l") x = area.min.x + m;
    return {{x, y}, {x + w, y + h}};
}

std::string quality_label(std::int32_t quality) {
    switch (quality) {
        case 20: return "Klein";
        case 17: return "Hoch";
        case 15: return "Verlustfrei";
        // Other values show their number, so 18 gives "Stufe 18".
        default: return fmt::format("Stufe {}", quality);
    }
}

// For example 60, true, false gives "60 FPS · Nur Spiel · 1 Tonspur".
std::string profile_summary_text(std::uint32_t fps, bool game_only, bool separate_tracks) {
    return fmt::format("{} FPS · {} · {}", fps, game_only ? "Nur Spiel" : "Monitor",
                       separate_tracks ? "3 Tonspuren" : "1 Tonspur");
}

Response hint_text_field(std::string& buffer, std::string_view hint, bool masked) {
    constexpr float kWidth = 300, kHeight = 36, kFontSize = 13;
    const std::string hint_text(hint);
    // The inner label is the same for every field, so the hint tells them apart: two fields with
    // the same hint under one ID stack share their state.
    ImGui::PushOverrideID(id_from_bytes("hint_text_field", hint));
    ImGui::PushFont(kit_font(font_id(kFontSize, FontWeight::Regular)));
    // The box is exactly 36 high: the line is centred in it, 10 points in from the sides.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (kHeight - kFontSize) / 2));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::kTextMuted.to_vec4());
    ImGui::SetNextItemWidth(kWidth);
    Response r;
    r.changed = ImGui::InputTextWithHint("##field", hint_text.c_str(), &buffer,
                                         masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None);
    // These queries refer to the last item, so they must come before anything else is submitted.
    // clicked and drag_stopped stay false for a text field.
    r.lost_focus = ImGui::IsItemDeactivated();
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive();
    r.id = ImGui::GetItemID();
    r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::PopID();
    return r;
}

bool GamesOrderProfiles::operator()(const GameInfo& a, const GameInfo& b) const {
    const auto key = [this](const GameInfo& g) {
        const bool not_first = !first_id || g.id != *first_id;
        const bool not_listed = std::ranges::find(next_ids, g.id) == next_ids.end();
        // False sorts before true, so first_id leads, then the listed games, then the rest. Within
        // a group the name decides, not the position in next_ids.
        return std::tuple(not_first, not_listed);
    };
    const auto ka = key(a), kb = key(b);
    if (ka != kb) return ka < kb;
    return to_lower(a.name) < to_lower(b.name);
}

GamesOrderProfiles games_order_profiles(std::optional<std::string_view> first_id, std::span<const std::string> next_ids) {
    return {first_id, next_ids};
}

// The current game comes first, then more clips before fewer, then the name regardless of case.
// Without a current id both games count as others and the clips decide.
bool GamesOrderHome::operator()(const GameInfo& a, std::uint64_t a_clips, const GameInfo& b, std::uint64_t b_clips) const {
    const bool a_other = !current_id || a.id != *current_id;
    const bool b_other = !current_id || b.id != *current_id;
    if (a_other != b_other) return !a_other;
    if (a_clips != b_clips) return a_clips > b_clips;
    return to_lower(a.name) < to_lower(b.name);
}

GamesOrderHome games_order_home(std::optional<std::string_view> current_id) { return {current_id}; }

// Compares positions in clips, so a list of indices is sorted while the clips stay put; each index
// must be below clips.size(). Games are grouped regardless of case, and within one the larger
// created comes first.
bool ClipOrderByGame::operator()(std::size_t a, std::size_t b) const {
    const std::string ga = to_lower(clips[a].game), gb = to_lower(clips[b].game);
    if (ga != gb) return ga < gb;
    return clips[a].created > clips[b].created;
}

ClipOrderByGame clip_order_by_game(std::span<const ClipInfo> clips) { return {clips}; }

}  // namespace reelvane::ui
