/*
 * Draws the clip library in immediate mode and turns clicks into intents instead of changing
 * anything itself. The overloads taking a UiApp build a ClipLibraryView and pass it on to the
 * overloads that do the work. clips_page_body stacks the rows from top to bottom: each helper
 * reserves its row at the layout cursor, then paints inside that rectangle at absolute positions.
 * visible_clip_indices decides what the grid shows and what "Alle sichtbaren" acts on, so the two
 * agree. The keyboard entry points near the end use the same intent builders but apply the result
 * directly.
 */
#include "ui/pages/clips_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "ui/pages/clip_card.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/pages/pages.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kViolet = palette::kViolet;
constexpr Color kGold = rgb(0xff, 0xc8, 0x50);

// Vertical space in the page, whose item spacing is zero.
void gap(float h) { ImGui::Dummy({0, h}); }

// Reserves a row in the layout and returns its screen rectangle. The cursor has to be read before
// Dummy, which moves it below the row. What is painted into the rectangle later does not move the
// layout, so the height given here alone decides where the next row begins.
Rect allocate_row(float w, float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({w, height});
    return Rect::from_size(at, {w, height});
}

// ---- feature row ----

void hero_card(Painter& p, const ClipLibraryView& view, const Rect& card, const ClipInfo& clip, Intents& intents) {
    const GameInfo game = clip_game(view.games, clip);
    const Color c = parse_hex_color(game.color1);
    // The card's area is claimed before the two buttons that lie inside it. The pointer can
    // therefore be over the card and over a button at once, which is why the hand cursor and the
    // click handling below look at all three results.
    const ClickArea area = overlap_click_area(card, id_from_bytes("feat"));
    const bool hovered = area.pointer_inside;

    paint_shadow(p, Rect{{card.min.x + 20, card.min.y + 34}, {card.max.x - 20, card.max.y - 6}}, 18,
                 color_alpha(c, hovered ? 0.24f : 0.14f), 40);
    // Painted from back to front: the placeholder art, the thumbnail over it, then the scrim that
    // keeps the white text readable. Where no thumbnail covers the card, the placeholder stays in
    // view.
    paint_clip_placeholder(p, card, game, 18, true);
    paint_thumbnail_cover(p, card, clip_thumbnail(view.thumbnails, clip, view.now), 18);
    paint_scrim(p, card, {140, 0, 90, 235});
    p.rect_stroke(card, corner_radius(18), hovered ? color_alpha(c, 0.5f) : white_veil(30), 1.0f);

    // The text block hangs from the bottom edge. In the 250 high row y0 is 114 below the top, and
    // the 38 high buttons at y0 + 76 end 22 above the card's lower edge.
    const float x0 = card.min.x + 26, y0 = card.max.y - 136;
    paint_icon(p, "star-fill", Rect::from_center({x0 + 6, y0}, {13, 13}), kGold);
    paint_text(p, {x0 + 18, y0}, kLeftCenter, font_id(11, FontWeight::Black), kGold,
               clip.fav ? "FAVORIT" : "NEUESTER CLIP");
    const FontId title_font = font_id(24, FontWeight::Black);
    paint_text(p, {x0, y0 + 26}, kLeftCenter, title_font, kWhite, elide_text(p, clip.title, title_font, card.width() - 60));
    paint_game_icon(p, Rect::from_center({x0 + 9, y0 + 54}, {18, 18}), game, 7.5f);
    const std::string meta = fmt::format("{} · {} · {}", clip_game_name(view.games, clip), format_duration(clip.duration),
                                         clip_time_text(clip.created, unix_now()));
    paint_text(p, {x0 + 26, y0 + 54}, kLeftCenter, font_id(12.5f, FontWeight::Regular), palette::kTextSecondary, meta);

    const TextureRef grad = view.grad;
    StyledButton play{.label = "Abspielen", .icon = "play", .height = 38, .kind = ButtonKind::Light};
    const float play_w = button_width(p, play);
    const Rect play_rect = Rect::from_size({x0, y0 + 76}, {play_w, 38});
    const Response play_r = interact(play_rect, id_from_bytes("featplay"), Sense::Click);
    paint_button(p, play_rect, {play_r.hovered, play_r.held}, play, grad);
    StyledButton share{.label = "Link erstellen", .icon = "link", .height = 38, .kind = ButtonKind::Subtle};
    const Rect share_rect = Rect::from_size({play_rect.max.x + 10, y0 + 76}, {button_width(p, share), 38});
    const Response share_r = interact(share_rect, id_from_bytes("featshare"), Sense::Click);
    paint_button(p, share_rect, {share_r.hovered, share_r.held}, share, grad);

    if (hovered || play_r.hovered || share_r.hovered) set_hand_cursor();
    // Sharing is tested first, so a click on that button does not open the clip even if the card's
    // area reports the same click. The play button and the rest of the card mean the same and
    // share a branch.
    if (share_r.clicked)
        add_intent(intents, BeginShare{clip.title, clip_game_name(view.games, clip), clip.game_id, clip.path, clip.thumbnail});
    else if (play_r.clicked || area.clicked)
        add_intent(intents, OpenClip{clip});
}

void week_card(Painter& p, const ClipLibraryView& view, const Rect& card) {
    paint_card(p, card, 16);
    const float tx = card.min.x + 18;
    paint_text(p, {tx, card.min.y + 22}, kLeftCenter, font_id(10.5f, FontWeight::Bold), palette::kTextMuted,
               "LETZTE 7 TAGE");
    // Read once, so the count and the seven bars are measured from the same moment.
    const std::uint64_t now = unix_now();
    const std::string count = std::to_string(clips_in_last_week(view.clips, now));
    const FontId big = font_id(30, FontWeight::Black);
    // The painted rectangle tells where the number ends, so the word after it keeps a distance of
    // 6 for one digit or for four.
    const Rect number = paint_text(p, {tx, card.min.y + 56}, kLeftCenter, big, palette::kTextPrimary, count);
    paint_text(p, {number.max.x + 6, card.min.y + 62}, kLeftCenter, font_id(12, FontWeight::Semi), palette::kTextMuted,
               "Clips");

    const auto days = clips_per_day_last_week(view.clips, now);
    // At least 1, so a week without clips does not divide by zero below. The busiest day gets the
    // full 32: with a maximum of 4, a day with 2 clips is 16 high and a day with none falls back
    // to the 3.2 stub.
    const std::uint32_t max = std::max<std::uint32_t>(1, *std::max_element(days.begin(), days.end()));
    // What is left after the side margins of 18 each and six gaps of 6, shared by seven bars. A
    // card 300 wide gives (300 - 72) / 7, about 32.6 for each bar.
    const float bar_w = (card.width() - 18 - 18 - 36) / 7;
    const float bottom = card.max.y - 16;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const float h = std::max(3.2f, static_cast<float>(days[i]) / static_cast<float>(max) * 32.0f);
        const float x = tx + static_cast<float>(i) * (bar_w + 6);
        const Rect bar{{x, bottom - h}, {x + bar_w, bottom}};
        // A day with clips gets the gradient and an empty day a faint stub, so a very small count,
        // raised to the same 3.2 minimum, can still be told from zero.
        if (days[i] > 0)
            paint_image_rect(p, bar, 4, view.grad, kWhite);
        else
            p.rect_filled(bar, corner_radius(3), white_veil(20));
    }
}

void cloud_card(Painter& p, const ClipLibraryView& view, const Rect& card, Intents& intents) {
    const Response r = interact(card, id_from_bytes("featcloud"), Sense::Click);
    if (r.hovered) set_hand_cursor();
    paint_card(p, card, 16);
    const float tx = card.min.x + 18;
    paint_text(p, {tx, card.min.y + 22}, kLeftCenter, font_id(10.5f, FontWeight::Bold), palette::kTextMuted,
               "CLOUD-SPEICHER");
    float percent = 0;
    std::string ring_text = "–";
    if (view.account) {
        paint_text(p, {tx, card.min.y + 56}, kLeftCenter, font_id(22, FontWeight::Black), palette::kTextPrimary,
                   format_byte_size(view.account->used));
        paint_text(p, {tx, card.max.y - 22}, kLeftCenter, font_id(12, FontWeight::Regular), palette::kTextMuted,
                   fmt::format("von {}", format_byte_size(view.account->quota)));
        // The division is done in double because byte counts can exceed what a float holds
        // exactly. A quota of 0 counts as 1 and the result is capped at 100, so the ring never
        // overfills. Example: 3 of 8 units used is 37.5, which the ring text rounds to "38%".
        percent = std::min(static_cast<float>(static_cast<double>(view.account->used) /
                                              static_cast<double>(std::max<std::uint64_t>(view.account->quota, 1)) * 100.0),
                           100.0f);
        ring_text = fmt::format("{}%", static_cast<int>(std::lround(percent)));
    } else {
        paint_text(p, {tx, card.min.y + 56}, kLeftCenter, font_id(22, FontWeight::Black), palette::kTextPrimary, "–");
        paint_text(p, {tx, card.max.y - 22}, kLeftCenter, font_id(12, FontWeight::Regular), palette::kTextMuted,
                   "Nicht verbunden");
    }
    paint_progress_ring(p, {card.max.x - 50, card.center().y + 4}, 30, percent, ring_text, rgb(0x12, 0x12, 0x1d));
    // Outside the account branch on purpose of the layout: the card reacts to a click whether or
    // not an account is connected.
    if (r.clicked) add_intent(intents, ShowSharedLinks{});
}

void feature_row(Painter& p, const ClipLibraryView& view, float width, Intents& intents) {
    // The row is reserved before the check for a featured clip, so it takes up its 250 in both
    // cases and the positions from clips_body_rows still hold.
    const Rect row = allocate_row(width, 250);
    // The side column takes 30 percent of the row but at most 300. At a width of 900 it is 270
    // wide and the hero card gets 900 - 270 - 16 = 614; at 1200 the cap applies.
    const float r = std::min(0.3f * row.width(), 300.0f);
    const auto featured = featured_clip_index(view.clips);
    if (!featured) return;
    const ClipInfo& clip = view.clips[*featured];
    const float column = row.max.x - r;
    // Two cards and the 14 between them fill the row: (250 - 14) / 2 = 118 each. The first is
    // placed from the top edge and the second from the bottom edge.
    const float card_h = (250.0f - 14.0f) / 2.0f;
    week_card(p, view, Rect{{column, row.min.y}, {row.max.x, row.min.y + card_h}});
    cloud_card(p, view, Rect{{column, row.max.y - card_h}, {row.max.x, row.max.y}}, intents);
    hero_card(p, view, Rect{row.min, {row.max.x - r - 16, row.max.y}}, clip, intents);
}

void empty_state_card(Painter& p, const ClipLibraryView& view, float width) {
    const Rect card = allocate_row(width, 200);
    p.rect_filled(card, corner_radius(18), white_veil(5));
    p.rect_stroke(card, corner_radius(18), white_veil(30), 1.0f);
    const ImVec2 c = card.center();
    paint_text(p, {c.x, c.y - 22}, kCenterCenter, font_id(17, FontWeight::Bold), palette::kTextPrimary,
               "Noch keine Clips");
    const FontId font = font_id(13.5f, FontWeight::Regular);
    const std::string hotkey = view.settings.hotkey_clip.empty() ? "F8" : view.settings.hotkey_clip;
    const std::string before = "Starte ein Spiel und drück ";
    const std::string after = fmt::format(" – die letzten {} Sekunden landen hier.", view.settings.clip_seconds);
    // The line mixes plain text with drawn key caps, so its three pieces are measured before the
    // first is painted. Only then is the left end known from which the line sits around the card's
    // centre.
    const float wb = p.text_width(before, font), wc = keycaps_width(p, hotkey, true), wa = p.text_width(after, font);
    float x = c.x - (wb + 6 + wc + 6 + wa + 12) / 2;
    const float y = c.y + 14;
    paint_text(p, {x, y}, kLeftCenter, font, palette::kTextSecondary, before);
    x += wb + 6;
    x += paint_keycaps(p, x, y, hotkey, true, false) + 6;
    paint_text(p, {x, y}, kLeftCenter, font, palette::kTextSecondary, after);
}

// ---- selection ----

void selection_bar(Painter& p, const ClipLibraryView& view, float width, Intents& intents) {
    const Rect bar = allocate_row(width, 52);
    paint_card(p, bar, 14);
    std::size_t n = 0;
    std::uint64_t bytes = 0;
    // Walks the whole library, not just the visible clips: a selected clip hidden by the filter or
    // the search still counts here, as it does in delete_selected_question. A selected path with
    // no clip in the library adds nothing.
    for (const ClipInfo& c : view.clips)
        if (view.selected.contains(c.path)) {
            ++n;
            bytes += c.size;
        }
    const std::string text = n >= 1 ? fmt::format("{} ausgewählt · {}", n, format_byte_size(bytes))
                                    : std::string("Klick Clips an, um sie auszuwählen");
    paint_text(p, {bar.min.x + 18, bar.center().y}, kLeftCenter, font_id(13, FontWeight::Semi), palette::kTextPrimary,
               text);

    const TextureRef grad = view.grad;
    // The three button calls share this edge, which starts 10 inside the bar. The first call is
    // the outermost button, so the order of the calls is the order on screen from right to left.
    float right = bar.max.x - 10;
    // Leaving the mode ends the bar for this frame: the other two buttons are not handled any
    // more, so no second intent can follow from them.
    if (selection_bar_button(right, bar, grad, p, {.label = "Fertig", .height = 32, .kind = ButtonKind::Ghost})) {
        add_intent(intents, SetSelectMode{false});
        return;
    }
    // The button is enabled by the set of selected paths, while the question is built from clips
    // that really are in the library. The two can differ, so an empty result is dropped instead of
    // raising a question about nothing.
    if (selection_bar_button(right, bar, grad, p,
                             {.label = "Löschen", .icon = "trash", .height = 32, .enabled = !view.selected.empty(),
                              .kind = ButtonKind::Primary}))
        if (auto question = delete_selected_question(view)) add_intent(intents, std::move(*question));
    if (selection_bar_button(right, bar, grad, p, {.label = "Alle sichtbaren", .height = 32, .kind = ButtonKind::Ghost}))
        add_intent(intents, select_all_visible(view));
}

// ---- groups ----

void clip_grid(Painter& p, const ClipLibraryView& view, float w, std::span<const std::size_t> indices,
               std::uint64_t now, Intents& intents) {
    // Lays the cards out row by row. Seven indices in three columns start rows at 0, 3 and 6, and
    // the last row holds one card. The column count must be at least 1, or the outer loop would
    // never advance.
    const ClipGridMetrics m = clip_grid_metrics(w);
    for (std::size_t start = 0; start < indices.size(); start += m.columns) {
        if (start > 0) gap(kClipGridGap);
        // Reserved even when the row is scrolled out of view. The content height, and with it the
        // scroll bar, must not depend on which cards get painted.
        const Rect row = allocate_row(w, m.row_height);
        for (std::size_t k = 0; k < m.columns && start + k < indices.size(); ++k) {
            const float x = row.min.x + static_cast<float>(k) * (m.card_width + kClipGridGap);
            const Rect card{{x, row.min.y}, {x + m.card_width, row.max.y}};
            // Skips cards outside the window's clip rectangle, which keeps a large library cheap
            // to draw. Their place in the layout is already taken by the row.
            if (!ImGui::IsRectVisible(card.min, card.max)) continue;
            // The group holds positions in view.clips, so the index found in the group has to be
            // looked up once more before it names a clip.
            const std::size_t i = indices[start + k];
            clip_card(p, view, card, m.thumb_height, view.clips[i], now, intents);
        }
    }
}

}  // namespace

// Counts and sums the whole library, regardless of the filter and the search.
std::string clips_page_subtitle(const UiApp& app) {
    return fmt::format("{} Clips · {} lokal", app.clips.size(), format_byte_size(total_clip_size(app.clips)));
}

namespace {

constexpr float kSearchWidth = 260;

// Built in one place because header_actions draws this button and header_actions_width measures
// it. An unset hotkey still gets a key cap, with a dash in it.
StyledButton save_button(std::string_view hotkey) {
    return {.label = "Clip speichern",
            .icon = "dot",
            .key_caps = hotkey.empty() ? std::string("–") : std::string(hotkey),
            .height = 38,
            .kind = ButtonKind::Image};
}

const StyledButton kShareButton{.label = "Video teilen", .icon = "upload", .height = 38, .kind = ButtonKind::Subtle};

}  // namespace

// Has to mirror header_actions: two buttons and the search box, with the item spacing of 10 set
// there between them. A change to one of the two must be made in the other, or the space kept for
// the row no longer fits.
float header_actions_width(Painter& p, std::string_view hotkey) {
    return button_width(p, save_button(hotkey)) + 10 + button_width(p, kShareButton) + 10 + kSearchWidth;
}

void header_actions(Painter& p, std::string_view hotkey, UiApp& app) {
    const ClipGames games;  // the heading shows no game
    header_actions(p, hotkey, clip_library_view(app, games), app.intents);
}

void header_actions(Painter& p, std::string_view hotkey, const ClipLibraryView& view, Intents& intents) {
    const TextureRef grad = view.grad;
    // Gives the SameLine calls below their distance of 10. It is popped last, after the search box
    // has taken its place in the row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {10, 10});
    if (styled_button(p, save_button(hotkey), grad).clicked) intents.emplace_back(SaveClipNow{});
    ImGui::SameLine();
    if (styled_button(p, kShareButton, grad).clicked) add_intent(intents, ChooseVideoToShare{});
    ImGui::SameLine();

    // The search field: a frameless edit inside a box of our own.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect box = Rect::from_size(at, {kSearchWidth, 38});
    ImGui::PushID("clipsuche");
    // Works out the id the text field will get further down, since the box has to be painted
    // beneath the text and needs to know the focus beforehand. This holds as long as the label and
    // the pushed id are the same at both places.
    const ImGuiID edit_id = ImGui::GetID("##suche");
    const bool focused = ImGui::GetActiveID() == edit_id;
    if (focused) {
        p.rect_filled(box.expand(4), corner_radius(14), color_alpha(kViolet, 0.15f));
        p.rect_filled(box, corner_radius(10), white_veil(15));
        p.rect_stroke(box, corner_radius(10), color_alpha(kViolet, 0.6f), 1.0f);
    } else {
        p.rect_filled(box, corner_radius(10), white_veil(10));
        p.rect_stroke(box, corner_radius(10), white_veil(30), 1.0f);
    }
    paint_icon(p, "search", Rect::from_center({box.min.x + 20, box.center().y}, {16, 16}), palette::kTextMuted);
    const float caps_left = box.max.x - 8 - keycaps_width(p, "Ctrl+K", false);
    paint_keycaps(p, caps_left, box.center().y, "Ctrl+K", false, false);

    const FontId font = font_id(13, FontWeight::Regular);
    // The edit starts to the right of the magnifier, which ends at 28, and stops 14 before the key
    // caps, so long input does not run under either.
    const Rect edit{{box.min.x + 34, box.min.y + 9}, {caps_left - 14, box.max.y - 9}};
    ImGui::SetCursorScreenPos(edit.min);
    ImGui::PushFont(kit_font(font));
    // Centres the text vertically: the edit is 38 - 18 = 20 high, so a font of 13 gets 3.5 above
    // and below. The lower bound of 0 prevents a negative padding with a larger font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, std::max(0.0f, (edit.height() - font.size) / 2)});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::kTextMuted.to_vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextPrimary.to_vec4());
    // SetKeyboardFocusHere acts on the next widget, so nothing that submits an item may come
    // between it and the text field. The intent reports in the same frame that the request was
    // taken up.
    if (view.focus_search) {
        add_intent(intents, ClipSearchFocused{});
        ImGui::SetKeyboardFocusHere();
    }
    // At least 1, because ImGui reads zero as its default width and a negative value as a distance
    // from the right edge. A very narrow box would otherwise make the field wide again.
    ImGui::SetNextItemWidth(std::max(1.0f, edit.width()));
    // The view is read-only, so the field edits a copy. The text goes out as an intent when it
    // changed in this frame.
    std::string search = view.search;
    if (ImGui::InputTextWithHint("##suche", "Clips durchsuchen …", &search)) add_intent(intents, SetClipSearch{std::move(search)});
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::PopID();
    // The row goes on after the box, not after the edit inside it.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(box.size());
    ImGui::PopStyleVar();
}

// Reserves a strip 1 wide and as high as the label font, then paints past its right edge, so the
// heading never widens the layout. The height of 14 is the one clips_body_rows counts on.
void group_heading(Painter& p, std::string_view label, std::size_t count) {
    const FontId label_font = font_id(14, FontWeight::Bold);
    const FontId count_font = font_id(13, FontWeight::Semi);
    const Rect row = Rect::from_size(ImGui::GetCursorScreenPos(), {1, label_font.size});
    ImGui::Dummy(row.size());
    const Rect l = paint_text(p, {row.min.x, row.center().y}, kLeftCenter, label_font, palette::kTextPrimary, label);
    paint_text(p, {l.max.x + 8, row.center().y}, kLeftCenter, count_font, palette::kTextMuted, std::to_string(count));
}

bool sort_menu(Painter& p, std::uint32_t& sort) {
    const float width = 150;
    const FontId font = font_id(12.5f, FontWeight::Regular);
    ImGui::PushID("sortierung");
    ImGui::PushFont(kit_font(font));
    // Brings the frame to a height of 32: a font of 12.5 leaves 19.5, which is 9.75 above and 9.75
    // below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10, (32 - font.size) / 2});
    const Rect frame = Rect::from_size(ImGui::GetCursorScreenPos(), {width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##sort", "");
    const bool hovered = open ? ImGui::IsMouseHoveringRect(frame.min, frame.max) : ImGui::IsItemHovered();
    const float pad = ImGui::GetStyle().FramePadding.x;
    // Leaves out the arrow, a square as wide as the frame is high. With a frame of 150 by 32 the
    // label runs from 10 to 118 and is clipped there. The inner maximum stops the area from
    // turning inside out if the frame were too narrow.
    const Rect text_area{{frame.min.x + pad, frame.min.y}, {std::max(frame.min.x + pad, frame.max.x - frame.height()), frame.max.y}};
    p.push_clip(text_area);
    paint_text(p, {text_area.min.x, frame.center().y}, kLeftCenter, font, palette::kTextPrimary,
               clip_sort_label(sort).value_or(""));
    p.pop_clip();
    bool changed = false;
    if (open) {
        const auto labels = clip_sort_labels();
        for (std::uint32_t i = 0; i < labels.size(); ++i) {
            const std::string label(labels[i]);
            const bool current = i == sort;
            // Picking the entry that is already current closes the list without counting as a
            // change, so the result is true just for a different order.
            if (ImGui::Selectable(label.c_str(), current) && !current) {
                sort = i;
                changed = true;
                ImGui::MarkItemEdited(ImGui::GetItemID());
            }
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (hovered) set_hand_cursor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::PopID();
    return changed;
}

// Edits the caller's values in place. The result of sort_menu is not passed on, so a caller that
// wants to know about a new order compares the value before and after, as game_filter_chips does.
void library_toolbar_controls(Painter& p, TextureRef gradient, std::uint32_t& sort, bool& select_mode,
                              std::set<std::string>& selected) {
    const StyledButton choose{.label = "Auswählen", .icon = "check-box", .height = 32, .kind = ButtonKind::Subtle};
    const Response r = styled_button(p, choose, gradient);
    if (select_mode) p.rect_stroke(r.rect, corner_radius(10), color_alpha(kViolet, 0.6f), 1.0f);
    if (r.clicked) {
        select_mode = !select_mode;
        // Leaving the selection mode empties the selection; entering it keeps what the set holds.
        if (!select_mode) selected.clear();
    }
    ImGui::SameLine(0, 8);
    sort_menu(p, sort);
}

void game_filter_chips(Painter& p, const ClipLibraryView& view, float width, Intents& intents) {
    struct Chip {
        std::string label;
        GameFilter filter;
        std::optional<Color> dot;
    };
    // The first chip carries no filter at all, so it is the active one while view.game_filter is
    // empty.
    std::vector<Chip> chips{{"Alle", std::nullopt, std::nullopt}, {"★ Favoriten", std::string(kFavouritesFilter), std::nullopt}};
    std::vector<std::string> seen;
    for (const ClipInfo& c : view.clips) {
        // One chip per game, in the order in which the games first turn up among the clips; clips
        // without a game id add none. The ids a, empty, b, a give the chips a and b.
        if (c.game_id.empty() || std::find(seen.begin(), seen.end(), c.game_id) != seen.end()) continue;
        seen.push_back(c.game_id);
        const GameInfo game = clip_game(view.games, c);
        chips.push_back({game.name, c.game_id, parse_hex_color(game.color1)});
    }

    const FontId font = font_id(12.5f, FontWeight::Semi);
    const Rect row = Rect::from_size(ImGui::GetCursorScreenPos(), {width, 32});
    const StyledButton choose{.label = "Auswählen", .icon = "check-box", .height = 32, .kind = ButtonKind::Subtle};
    // Repeats the measures of library_toolbar_controls: the same button, the 8 between the two
    // controls and the 150 of the sort menu. If one of them changes there, the controls no longer
    // end at the row's right edge.
    const float controls_w = button_width(p, choose) + 8 + 150;
    const float controls_left = row.max.x - controls_w;

    float x = row.min.x;
    for (const Chip& chip : chips) {
        const float w = p.text_width(chip.label, font) + (chip.dot ? 30.0f : 26.0f);
        const Rect rect{{x, row.min.y}, {x + w, row.max.y}};
        x += w + 8;
        const Response r = interact(rect, id_from_bytes("chip", chip.label), Sense::Click);
        if (r.hovered) set_hand_cursor();
        const bool active = chip.filter == view.game_filter;
        if (active) {
            p.rect_filled(rect, corner_radius(16), kWhite);
        } else {
            p.rect_filled(rect, corner_radius(16), r.hovered ? white_veil(20) : white_veil(10));
            p.rect_stroke(rect, corner_radius(16), white_veil(30), 1.0f);
        }
        float text_x = rect.min.x + 13;
        if (chip.dot) {
            p.circle_filled({rect.min.x + 16, rect.center().y}, 4, *chip.dot);
            text_x = rect.min.x + 26;
        }
        paint_text(p, {text_x, rect.center().y}, kLeftCenter, font, active ? palette::kTextDark : palette::kTextSecondary,
                   chip.label);
        if (r.clicked) add_intent(intents, SetGameFilter{chip.filter});
    }

    // Right-aligned, but never left of the row's start when the width is too small for both
    // controls.
    ImGui::SetCursorScreenPos({std::max(controls_left, row.min.x), row.min.y});
    // The controls edit copies; what changed becomes the intent.
    std::uint32_t sort = view.sort;
    bool select_mode = view.select_mode;
    // A stand-alone set for the helper to clear. The view's own selection is not touched here; the
    // change of mode travels as an intent.
    std::set<std::string> selected;
    library_toolbar_controls(p, view.grad, sort, select_mode, selected);
    if (select_mode != view.select_mode) add_intent(intents, SetSelectMode{select_mode});
    if (sort != view.sort) add_intent(intents, SetClipSort{sort});
    // Takes the cursor back and reserves the row as one item, so the next row starts 32 lower
    // however the chips and controls moved the cursor.
    ImGui::SetCursorScreenPos(row.min);
    ImGui::Dummy(row.size());
}

// Repeats the heights and gaps of clips_page_body, so both must be changed together. For a top of
// 100 the feature row is at 122, the chips at 394, the selection bar at 440 and the grid at 470;
// in selection mode the bar and its gap move the grid to 536.
ClipsBodyRows clips_body_rows(float top, bool select_mode) {
    ClipsBodyRows r;
    r.feature_top = top + 22;
    r.chips_top = r.feature_top + 250 + 22;
    r.selection_top = r.chips_top + 32 + 14;
    r.grid_top = r.selection_top + (select_mode ? 52.0f + 14.0f : 0.0f) + 6 + 14 + 10;
    return r;
}

void clips_page_body(UiApp& app, float width) {
    const ClipGames games = clip_games_of(app, app.clips);
    clips_page_body(clip_library_view(app, games), width, app.intents);
}

void clips_page_body(const ClipLibraryView& view, float width, Intents& intents) {
    DrawListPainter p = window_painter();
    // With the item spacing at zero, the gap calls are the exact distances between the rows. Both
    // ways out of the function have to pop it again.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    gap(22);
    if (view.clips.empty()) {
        empty_state_card(p, view, width);
        ImGui::PopStyleVar();
        return;
    }
    feature_row(p, view, width, intents);
    gap(22);
    game_filter_chips(p, view, width, intents);
    gap(14);
    if (view.select_mode) {
        selection_bar(p, view, width, intents);
        gap(14);
    }
    const auto visible = visible_clip_indices(view);
    // One time for the grouping and for the cards, so a card's text and the group it stands in
    // refer to the same moment.
    const std::uint64_t now = unix_now();
    const auto groups = clip_groups(view.clips, visible, view.sort, now);
    // Reached with a library that has clips, none of which passes the filter and the search. The
    // empty library was handled above with its own card.
    if (groups.empty()) stat_tile(p, "Keine Clips gefunden", "Versuch einen anderen Filter oder Suchbegriff.");
    for (const ClipGroup& group : groups) {
        gap(6);
        group_heading(p, group.label, group.indices.size());
        gap(10);
        clip_grid(p, view, width, group.indices, now, intents);
        gap(18);
    }
    ImGui::PopStyleVar();
}

std::vector<std::size_t> visible_clip_indices(const ClipLibraryView& view) {
    // The qualified name picks the function of the outer namespace, which works on plain clips,
    // rather than an overload declared here. The lambda lets it find a game's name by id without
    // knowing the view.
    return reelvane::visible_clip_indices(view.clips, view.game_filter, view.search, view.sort,
                                          [&view](std::string_view id) { return game_of(view.games, id).name; });
}

std::vector<std::size_t> visible_clip_indices(const UiApp& app) {
    const ClipGames games = clip_games_of(app, app.clips);
    return visible_clip_indices(clip_library_view(app, games));
}

SetClipsSelected select_all_visible(const ClipLibraryView& view) {
    std::vector<std::string> paths;
    for (const std::size_t i : visible_clip_indices(view)) paths.push_back(view.clips[i].path);
    // Example: with A and B visible and A selected, this is false and the intent selects both.
    // With A and B selected it takes both out, and a selected clip hidden by the filter is not in
    // the list. With nothing visible it is true, and the list is empty.
    const bool all =
        std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return view.selected.contains(p); });
    return SetClipsSelected{std::move(paths), !all};
}

std::optional<AskDeleteClips> delete_selected_question(const ClipLibraryView& view) {
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
    // Points into view.clips and is needed for the wording of a single deletion, which names the
    // clip by its title.
    const ClipInfo* first = nullptr;
    for (const ClipInfo& c : view.clips)
        if (view.selected.contains(c.path)) {
            if (!first) first = &c;
            paths.push_back(c.path);
            bytes += c.size;
        }
    if (paths.empty()) return std::nullopt;
    // Has to be built before the paths are moved into the result, because it reads their number.
    // One clip is named by title, several by count and summed size.
    std::string text = paths.size() == 1
                           ? delete_question(first->title)
                           : fmt::format("{} Clips ({}) wirklich löschen? Die Dateien werden entfernt.", paths.size(),
                                         format_byte_size(bytes));
    return AskDeleteClips{{"Wirklich löschen?", std::move(text), std::move(paths), true}};
}

// The keyboard's Ctrl+A and Del in selection mode: carried out at once, as
// the shortcuts run before the frame draws.
void toggle_select_all_visible(UiApp& app) {
    // The real games are needed here, because the visible clips are worked out with the games'
    // names.
    const ClipGames games = clip_games_of(app, app.clips);
    apply_clips_intent(app, select_all_visible(clip_library_view(app, games)));
}

void confirm_delete_selected(UiApp& app) {
    // Left empty, as the question is built from the clips and the selection and looks up no game.
    // What is applied is the question, not the deletion; without a selected clip nothing happens.
    const ClipGames games;
    if (auto question = delete_selected_question(clip_library_view(app, games))) apply_clips_intent(app, *question);
}

void paint_clip_placeholder(Painter& p, const Rect& rect, const GameInfo& game, float radius, bool large) {
    const float w = rect.width(), h = rect.height();
    const float rad = corner_radius(radius);
    // The two glows and the badge reach beyond the rectangle on purpose of their size, and this
    // clip cuts them off at its edge.
    p.push_clip(rect);
    p.rect_filled(rect, rad, rgb(0x0e, 0x0e, 0x16));
    paint_four_colour_quad(p, rect, {rgb(0x19, 0x19, 0x27), rgb(0x12, 0x12, 0x1c), rgb(0x0a, 0x0a, 0x12), rgb(0x10, 0x10, 0x1a)});
    const Color c1 = parse_hex_color(game.color1), c2 = parse_hex_color(game.color2);
    // Sizes and positions are fractions of the rectangle, so a small card and the large hero show
    // the same picture. The first colour glows from the top right, the second from the bottom
    // left.
    paint_shadow(p, Rect::from_center({rect.max.x - 0.15f * w, rect.min.y + 0.05f * h}, {1.1f * w, 0.9f * h}), 0.45f * h,
                 color_alpha(c1, 0.55f), 0.6f * h);
    paint_shadow(p, Rect::from_center({rect.min.x, rect.max.y}, {0.9f * w, 0.9f * h}), 0.45f * h, color_alpha(c2, 0.45f),
                 0.6f * h);
    const FontId badge = font_id((large ? 0.62f : 0.58f) * h, FontWeight::Black);
    const float bw = p.text_width(game.badge, badge);
    // Right-aligned by its measured width and pushed below the lower edge. At a height of 100 the
    // large badge has size 62, starts at 48 and ends at 110, so its last 10 are cut off.
    p.text({rect.max.x - 0.04f * w - bw, rect.max.y + 0.1f * h - badge.size}, badge, white_veil(15), game.badge);
    p.rect_stroke(rect, rad, white_veil(10), 1.0f);
    p.pop_clip();
}

}  // namespace reelvane::ui
