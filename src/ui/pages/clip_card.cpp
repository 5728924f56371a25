/*
 * Draws one card of the clip grid and turns the clicks on it into intents; the clip and the
 * selection are not changed here. The card's click area is submitted first and the star and share
 * buttons after it, so that the buttons win where they overlap. A click that a button took is
 * remembered and ends the function before the card's own click is looked at. In selection mode the
 * buttons are left out and a primary click toggles the card's selection instead of opening the
 * clip.
 */
#include "ui/pages/clip_card.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/pages/clip_list.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/kit/thumbnail_cache.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kViolet = palette::kViolet;
constexpr Color kGold = rgb(0xff, 0xc8, 0x50);
constexpr Color kTempOrange = rgb(0xff, 0x96, 0x3c);

Color black_alpha(std::uint8_t a) { return from_rgba_unmultiplied(0, 0, 0, a); }

std::string fmt_meta_line(const ClipInfo& clip, std::uint64_t now) {
    return fmt::format("{} · {}", clip_time_text(clip.created, now), format_byte_size(clip.size));
}

// The text is passed as an argument with its length, since a string_view need not end in a zero
// and a percent sign in it must not be read as a format.
void tooltip(std::string_view text) { ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data()); }

}  // namespace

// Gives a result with every flag false when add_item does not accept the rectangle.
ClickArea overlap_click_area(const Rect& rect, ImGuiID id) {
    ClickArea out;
    if (!add_item(rect, id)) return out;
    const ImRect bb(rect.min, rect.max);
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(
        bb, id, &hovered, &held,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_AllowItemOverlap);
    // Must follow the button directly: it acts on the last submitted item and, together with the
    // flag above, lets a later widget take over the hover. The hover query below also reads the
    // last item.
    ImGui::SetItemAllowOverlap();
    out.hovered = hovered;
    out.pointer_inside =
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // One press result covers both mouse buttons. It is reported in the frame of the release, so
    // the button released in this frame is the one that clicked.
    if (pressed) {
        out.clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
        out.secondary_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    }
    return out;
}

// The triangles share the diagonal from top-left to bottom-right. The top-right and bottom-left
// colours therefore each reach only their own half of the quad.
void paint_four_colour_quad(Painter& p, const Rect& r, const std::array<Color, 4>& c) {
    const MeshVertex v[4] = {{r.min, c[0]}, {{r.max.x, r.min.y}, c[1]}, {r.max, c[2]}, {{r.min.x, r.max.y}, c[3]}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    p.mesh(v, idx);
}

// The colour is the same at each corner, so only the opacity blends: alphas {0, 0, 200, 200} run
// from clear at the top to dark at the bottom.
void paint_scrim(Painter& p, const Rect& r, const std::array<std::uint8_t, 4>& a) {
    const auto scrim = [](std::uint8_t alpha) { return from_rgba_unmultiplied(0x07, 0x07, 0x0c, alpha); };
    paint_four_colour_quad(p, r, {scrim(a[0]), scrim(a[1]), scrim(a[2]), scrim(a[3])});
}

// The parts under the picture are placed from th: the text lines are centred at th + 19 and th +
// 39 and the share button spans th + 14 to th + 44, all within the 58 points that
// clip_grid_metrics adds to a row.
void clip_card(Painter& p, const ClipLibraryView& view, const Rect& card, float th, const ClipInfo& clip,
               std::uint64_t now, Intents& intents) {
    ui_map_add("card:" + ui_map_key(clip.file_name), card);
    const GameInfo game = clip_game(view.games, clip);
    const Color c = parse_hex_color(game.color1);
    const bool selecting = view.select_mode;
    const bool selected = view.selected.contains(clip.path);
    const Rect thumb{card.min, {card.max.x, card.min.y + th}};

    // The card first, so that the star and share buttons drawn over it take their own clicks.
    const ClickArea area = overlap_click_area(card, id_from_bytes("card", clip.path));
    // Uses pointer_inside and not hovered: the star of a clip that is no favourite is submitted
    // only while h is true. With hovered it would vanish as soon as the pointer reached it, and
    // then flicker.
    const bool h = area.pointer_inside;

    // Painted before the picture so that it lies beneath it. Selection decides the colour ahead of
    // hovering, as it does for the outline below.
    if (h || selected)
        paint_shadow(p, Rect{{thumb.min.x + 10, thumb.min.y + 18}, {thumb.max.x - 10, thumb.max.y - 2}}, 12,
                     color_alpha(selected ? kViolet : c, 0.35f), 24);
    // The placeholder is painted in each frame, because clip_thumbnail may have nothing to put
    // over it yet.
    paint_clip_placeholder(p, thumb, game, 12, false);
    paint_thumbnail_cover(p, thumb, clip_thumbnail(view.thumbnails, clip, view.now), 12);
    if (selected)
        p.rect_stroke(thumb, corner_radius(12), kViolet, 2.0f);
    else if (h)
        p.rect_stroke(thumb, corner_radius(12), color_alpha(c, 0.6f), 1.0f);
    else
        p.rect_stroke(thumb, corner_radius(12), white_veil(17), 1.0f);

    // Game pill.
    const std::string game_name = clip_game_name(view.games, clip);
    const FontId pill_font = font_id(11, FontWeight::Bold);
    // The 34 points are 26 before the text, which hold the icon, and 8 after it: a name 50 points
    // wide gives a pill of 84.
    const Rect pill = Rect::from_size({thumb.min.x + 8, thumb.min.y + 8}, {p.text_width(game_name, pill_font) + 34, 24});
    p.rect_filled(pill, corner_radius(8), black_alpha(150));
    paint_game_icon(p, Rect::from_center({pill.min.x + 13, pill.center().y}, {16, 16}), game, 6.5f);
    paint_text(p, {pill.min.x + 26, pill.center().y}, kLeftCenter, pill_font, kWhite, game_name);

    // Duration pill.
    const std::string length = format_duration(clip.duration);
    // Six points on either side, as the text is centred in the pill.
    const float length_w = p.text_width(length, pill_font) + 12;
    const Rect dur{{thumb.max.x - 8 - length_w, thumb.min.y + th - 28}, {thumb.max.x - 8, thumb.min.y + th - 8}};
    p.rect_filled(dur, corner_radius(6), black_alpha(160));
    paint_text(p, dur.center(), kCenterCenter, pill_font, kWhite, length);

    // Temporary clip.
    if (clip.expires != 0) {
        const std::string text = temp_pill_text(clip.expires, now);
        const FontId temp_font = font_id(10.5f, FontWeight::Black);
        // Shares the top and bottom of the duration pill, so both sit on one line. The 26 extra
        // points are 19 before the text for the clock and 7 after it.
        const Rect temp{{thumb.min.x + 8, dur.min.y}, {thumb.min.x + 8 + p.text_width(text, temp_font) + 26, dur.max.y}};
        p.rect_filled(temp, corner_radius(6), color_alpha(kTempOrange, 0.92f));
        paint_icon(p, "clock", Rect::from_center({temp.min.x + 11, temp.center().y}, {11, 11}), kBlack);
        paint_text(p, {temp.min.x + 19, temp.center().y}, kLeftCenter, temp_font, kBlack, text);
    }

    // No play mark in selection mode, where a click does not open the clip.
    if (h && !selecting) {
        p.circle_filled(thumb.center(), 22, white_veil(45));
        paint_icon(p, "play", Rect::from_center({thumb.center().x + 1.5f, thumb.center().y}, {20, 20}), kWhite);
    }

    // Top-right square: the check box, or the favourite star.
    const Rect square = Rect::from_size({card.max.x - 34, card.min.y + 8}, {26, 26});
    // taken stops the card from acting on a click that a button has used; over_button keeps the
    // hand cursor while the pointer is on a button.
    bool taken = false;
    bool over_button = false;
    if (selecting) {
        // The check box is only painted and is no widget of its own, so a click on it reaches the
        // card and toggles the selection there.
        if (selected) {
            paint_image_rect(p, square, 7, view.grad, kWhite);
            paint_icon(p, "check", Rect::from_center(square.center(), {16, 16}), kWhite);
        } else {
            p.rect_filled(square, corner_radius(7), black_alpha(120));
            p.rect_stroke(square, corner_radius(7), white_veil(153), 1.5f);
        }
    } else if (h || clip.fav) {
        // A favourite keeps its star without the pointer on the card; other clips show theirs only
        // while it is inside.
        const Response fav = interact(square, id_from_bytes("fav", clip.path), Sense::Click);
        over_button = over_button || fav.hovered;
        if (fav.hovered) tooltip("Favorit");
        p.rect_filled(square, corner_radius(7), clip.fav ? color_alpha(kGold, 0.25f) : black_alpha(140));
        paint_icon(p, clip.fav ? "star-fill" : "star", Rect::from_center(square.center(), {15, 15}),
                   clip.fav ? kGold : kWhite);
        if (fav.clicked) {
            taken = true;
            // Asks for the opposite of the state drawn in this frame.
            add_intent(intents, SetClipFavourite{clip.path, !clip.fav});
        }
    }

    // Title and meta line.
    const FontId title_font = font_id(13.5f, FontWeight::Semi);
    // The title starts at 2 and may be 40 narrower than the card, which leaves 8 points before the
    // share button: on a card 230 wide it ends by 192 and the button begins at 200. Without the
    // button 6 are enough.
    paint_text(p, {card.min.x + 2, card.min.y + th + 19}, kLeftCenter, title_font, palette::kTextPrimary,
               elide_text(p, clip.title, title_font, card.width() - (selecting ? 6.0f : 40.0f)));
    paint_text(p, {card.min.x + 2, card.min.y + th + 39}, kLeftCenter, font_id(11.5f, FontWeight::Regular),
               palette::kTextMuted, fmt_meta_line(clip, now));

    if (!selecting) {
        const Rect share = Rect::from_size({card.max.x - 30, card.min.y + th + 14}, {30, 30});
        const Response r = interact(share, id_from_bytes("share", clip.path), Sense::Click);
        over_button = over_button || r.hovered;
        if (r.hovered) {
            p.rect_filled(share, corner_radius(8), white_veil(20));
            tooltip("Link erstellen");
        }
        paint_icon(p, "link", Rect::from_center(share.center(), {16, 16}),
                   r.hovered ? palette::kTextPrimary : palette::kTextMuted);
        if (r.clicked && !taken) {
            taken = true;
            // Passes the name shown in the pill, as clip.game itself may be empty.
            add_intent(intents, BeginShare{clip.title, game_name, clip.game_id, clip.path, clip.thumbnail});
        }
    }

    if (h || over_button) set_hand_cursor();
    if (taken) return;
    if (area.secondary_clicked && !selecting) {
        const ImVec2 mouse = ImGui::GetMousePos();
        // Without a valid mouse position the menu opens at the middle of the card.
        const bool known = ImGui::IsMousePosValid(&mouse);
        const ImVec2 at = known ? mouse : card.center();
        add_intent(intents, OpenClipMenu{clip.path, at.x, at.y});
        return;
    }
    if (!area.clicked) return;
    if (!selecting)
        add_intent(intents, OpenClip{clip});
    else
        add_intent(intents, SetClipsSelected{{clip.path}, !selected});
}

}  // namespace reelvane::ui
