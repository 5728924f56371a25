/*
 * Draws the start page: the heading, the hero card with the recorder's state, four status tiles
 * and the grid of games. The entry points for UiApp gather a HomeView and hand it to the drawing
 * code, which reports clicks as intents. Positions come from functions that draw nothing, such as
 * hero_layout, home_layout and games_grid, and the texts from similar ones such as home_tiles and
 * home_chips. A click that leads away from the page makes the hero card or the grid return true,
 * and drawing stops early for that frame.
 */
#include "ui/pages/home_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clip_length.hpp"
#include "ui/pages/clip_list.hpp"
#include "base/numeric.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/router.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kLive = rgb(0xff, 0x3d, 0x5a);
constexpr Color kLiveText = rgb(0xff, 0x78, 0x8c);
constexpr Color kHeroFill = rgb(0x10, 0x0f, 0x1a);
constexpr Color kSaveDisc = rgb(0x1a, 0x10, 0x1c);
constexpr float kChipGap = 8;
constexpr float kTileGap = 12;
// The narrowest tile, 200, plus one kTileGap. Changing the gap alone would therefore change the
// smallest tile width that games_grid allows.
constexpr float kTileStep = 212;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at each
// position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The result may point into the settings' own string, so it must not outlive them. An id missing
// from the table gets the same label as "pling".
std::string_view sound_label(const Settings& s) {
    if (s.sound_name == "custom") return s.sound_file.empty() ? std::string_view("Eigener") : std::string_view(s.sound_file);
    static constexpr std::pair<std::string_view, std::string_view> kSounds[] = {
        {"pling", "Pling"}, {"ping", "Ping"}, {"chime", "Glocke"}, {"click", "Klick"}, {"pop", "Pop"}};
    for (const auto& [id, label] : kSounds)
        if (id == s.sound_name) return label;
    return "Pling";
}

// An unknown code reads as "oben rechts", the same as "tr".
std::string_view corner_label(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kCorners[] = {
        {"tl", "oben links"},  {"tc", "oben Mitte"},  {"tr", "oben rechts"},
        {"bl", "unten links"}, {"bc", "unten Mitte"}, {"br", "unten rechts"}};
    for (const auto& [id, label] : kCorners)
        if (id == code) return label;
    return "oben rechts";
}

void gap(float h) { ImGui::Dummy({0, h}); }

// Reads the cursor before Dummy moves it, so the returned rectangle is the reserved space itself,
// in screen coordinates.
Rect allocate_row(float w, float h) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({w, h});
    return Rect::from_size(at, {w, h});
}

// ---- drawing ----

void paint_hero_background(Painter& p, const HeroLayout& l, Color c1, Color c2, bool running) {
    const Rect& card = l.card;
    // Moved 16 down and drawn in by 30 on each side, so the blur shows mostly below the card. It
    // comes before the fill, which covers its middle.
    paint_shadow(p, Rect{{card.min.x + 30, card.min.y + 16 + 30}, {card.max.x - 30, card.max.y + 16 - 30}}, 22,
                 color_alpha(c1, running ? 0.18f : 0.08f), 50);
    p.rect_filled(card, corner_radius(22), kHeroFill);
    p.rect_stroke(card, corner_radius(22), running ? color_alpha(c1, 0.45f) : white_veil(30), 1.0f);
    // The two glows are far larger than the corner they light. Clipping 1 inside the card keeps
    // them off the page around it and off the border painted just before.
    p.push_clip(card.shrink(1));
    paint_shadow(p, Rect::from_center({card.max.x - 120, card.min.y + 10}, {520, 300}), 140, color_alpha(c1, 0.13f), 200);
    paint_shadow(p, Rect::from_center({card.min.x + 80, card.max.y}, {460, 260}), 130, color_alpha(c2, 0.08f), 200);
    p.pop_clip();
}

void paint_state_line(Painter& p, const HeroLayout& l, bool running, bool buffer_on) {
    if (running) {
        p.circle_filled(l.state_dot, 7, color_alpha(kLive, 0.22f));
        p.circle_filled(l.state_dot, 4, kLive);
    } else {
        p.circle_filled(l.state_dot, 4, palette::kTextMuted);
    }
    paint_text(p, l.state_text, kLeftCenter, font_id(11, FontWeight::Black), running ? kLiveText : palette::kTextMuted,
               buffer_state_text(running, buffer_on));
}

void paint_hotkey_line(Painter& p, const HeroLayout& l, const Settings& s) {
    const FontId font = font_id(13.5f, FontWeight::Regular);
    const float y = l.hotkey_line_y;
    // Runs along the line as the pieces are painted. Text returns its rectangle, so x is set to
    // the right edge; the key caps return a width, so that is added. The sentence thus closes up
    // around a hotkey or clip length of whatever size.
    float x = l.hotkey_left;
    x = paint_text(p, {x, y}, kLeftCenter, font, palette::kTextSecondary, "Drück ").max.x + 2;
    x += paint_keycaps(p, x, y, s.hotkey_clip.empty() ? std::string_view("–") : std::string_view(s.hotkey_clip), true,
                       false) +
         8;
    x = paint_text(p, {x, y}, kLeftCenter, font, palette::kTextSecondary, "um die letzten ").max.x;
    x = paint_text(p, {x, y}, kLeftCenter, font_id(13.5f, FontWeight::Bold), palette::kTextPrimary,
                   clip_length_label(s.clip_seconds))
            .max.x;
    paint_text(p, {x, y}, kLeftCenter, font, palette::kTextSecondary, " zu speichern");
}

// True when a chip was clicked.
bool hero_chips(Painter& p, const HomeView& v, const HeroLayout& l, Intents& intents) {
    const FontId font = font_id(11.5f, FontWeight::Semi);
    const std::vector<std::string> chips = home_chips(v.settings);
    std::vector<float> widths;
    for (const auto& chip : chips) widths.push_back(p.text_width(chip, font) + 20);
    // May hold fewer entries than there are chips, as those that do not fit are left out. The loop
    // below therefore runs over the positions, not over the chips.
    const std::vector<float> lefts = chip_lefts(l.chips_left, l.chips_limit, widths);
    bool clicked = false;
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        const Rect rect{{lefts[i], l.chips_top}, {lefts[i] + widths[i], l.chips_bottom}};
        const Response r = interact(rect, id_from_bytes("chip", chips[i]), Sense::Click);
        if (r.hovered) {
            set_hand_cursor();
            ImGui::SetTooltip("%s", "Klicken zum Ändern");
        }
        p.rect_filled(rect, corner_radius(13), r.hovered ? white_veil(20) : white_veil(12));
        p.rect_stroke(rect, corner_radius(13), white_veil(17), 1.0f);
        paint_text(p, rect.center(), kCenterCenter, font, palette::kTextSecondary, chips[i]);
        clicked = clicked || r.clicked;
    }
    // Sent once after the loop, since each chip leads to the same settings page. The return value
    // then tells home_page to stop drawing.
    if (clicked) intents.emplace_back(HomeIntent{OpenSettingsPage{}});
    return clicked;
}

void save_button(Painter& p, const HeroLayout& l, Intents& intents) {
    // The clickable area is a square of 140 around the centre, a little larger than the ring,
    // whose outer edge lies at 66 + 2 = 68 from the centre.
    const Response r = interact(l.save_area, id_from_bytes("clipnow"), Sense::Click);
    if (r.hovered) set_hand_cursor();
    const ImVec2 c = l.save_centre;
    paint_shadow(p, Rect::from_center(c, {120, 120}), 60, color_alpha(kLive, r.hovered ? 0.4f : 0.25f), 40);
    p.circle_stroke(c, 66, color_alpha(kLive, 0.55f), 4);
    p.circle_filled(c, 58, kSaveDisc);
    p.circle_stroke(c, 58, white_veil(25), 1);
    p.circle_filled({c.x, c.y - 12}, 7, kLive);
    paint_text(p, {c.x, c.y + 12}, kCenterCenter, font_id(13, FontWeight::Black), kWhite, "CLIP");
    if (r.clicked) intents.emplace_back(SaveClipNow{});
}

void buffer_switch(Painter& p, const HomeView& v, const HeroLayout& l, Intents& intents) {
    paint_text(p, l.switch_label, kLeftCenter, font_id(12.5f, FontWeight::Semi), palette::kTextSecondary, "Puffer");
    // The switch is placed through the layout cursor, while the hero's row has already been
    // reserved. Without putting the cursor back, the status tiles' row would start beside the
    // switch instead of below the card.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(l.switch_rect.min);
    ImGui::PushID("puffer");
    const bool shown = v.settings.buffer_on;
    const bool clicked = toggle_switch(p, shown, v.grad).clicked;
    ImGui::PopID();
    ImGui::SetCursorScreenPos(cursor);
    // Asks for the opposite of what was shown. The switch itself keeps no state and follows the
    // settings in the next frames.
    if (clicked) intents.emplace_back(HomeIntent{SetBufferOn{!shown}});
}

// True when the card asked to leave the page.
bool hero_card(Painter& p, const HomeView& v, const Rect& card, Intents& intents) {
    const HeroLayout l = hero_layout(card);
    const bool running = v.status.running;
    // The colours and the icon come from hero_game, which has a value even when nothing is
    // running. The title and the line below it look at current_game instead, so they can say that
    // no game was found.
    const GameInfo& hero = v.hero_game;
    const Color c1 = parse_hex_color(hero.color1), c2 = parse_hex_color(hero.color2);

    paint_hero_background(p, l, c1, c2, running);
    paint_state_line(p, l, running, v.settings.buffer_on);
    paint_game_icon(p, l.icon, hero, 18);
    paint_text(p, l.name, kLeftCenter, font_id(22, FontWeight::Black), kWhite,
               v.current_game ? std::string_view(v.current_game->name) : std::string_view("Kein Spiel erkannt"));
    paint_text(p, l.subline, kLeftCenter, font_id(12.5f, FontWeight::Regular), palette::kTextSecondary,
               v.current_game ? "Automatisch erkannt" : "Starte irgendein Spiel – Reelvane merkt es sofort.");
    paint_hotkey_line(p, l, v.settings);
    // Kept until the end rather than returned at once, so the save button and the switch are still
    // drawn and handled in the frame in which a chip is clicked.
    const bool leaves = hero_chips(p, v, l, intents);
    save_button(p, l, intents);
    buffer_switch(p, v, l, intents);
    return leaves;
}

void status_row(Painter& p, const HomeView& v, const HomeLayout& layout) {
    const auto tiles = home_tiles(v.status, v.current_game.has_value());
    const FontId label_font = font_id(10.5f, FontWeight::Bold);
    const FontId value_font = font_id(18, FontWeight::Black);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // Tiles and rectangles are matched by index, so the layout must provide at least as many
        // rectangles as home_tiles returns entries.
        const Rect& t = layout.tiles[i];
        paint_card(p, t, 14);
        paint_text(p, {t.min.x + 18, t.min.y + 22}, kLeftCenter, label_font, palette::kTextMuted, tiles[i].label);
        paint_text(p, {t.min.x + 18, t.min.y + 52}, kLeftCenter, value_font, palette::kTextPrimary,
                   elide_text(p, tiles[i].value, value_font, t.width() - 30));
    }
}

void wrapped_label(std::string_view text, FontId font, Color color, float width) {
    ImGui::PushFont(kit_font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, color.to_vec4());
    // The wrap position is counted from the window's left edge, not from the screen's, hence
    // GetCursorPosX and not the screen position used elsewhere.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // Passes both ends because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ui_map_add_item_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void games_header(Painter& p, std::size_t count) {
    const FontId title = font_id(17, FontWeight::Black);
    const FontId sub = font_id(13, FontWeight::Regular);
    const Rect row = allocate_row(1, title.size);
    const float mid = row.center().y;
    const Rect t = paint_text(p, {row.min.x, mid}, kLeftCenter, title, palette::kTextPrimary, "Deine Spiele");
    // Uses the style's spacing, which is the normal one here: home_page has already popped its
    // zero spacing when it calls this.
    paint_text(p, {t.max.x + ImGui::GetStyle().ItemSpacing.x, mid}, kLeftCenter, sub, palette::kTextMuted,
               games_header_count(count));
}

// True when the tile was clicked.
bool game_tile(Painter& p, const Rect& tile, const GameInfo& game, std::uint64_t count, bool detected, Intents& intents) {
    const bool clickable = count > 0;
    // Stays at its defaults for a game without clips. Such a tile registers no click area, shows
    // no hand cursor and is not reported as clicked at the end.
    Response r;
    if (clickable) {
        r = interact(tile, id_from_bytes("tile", game.id), Sense::Click);
        if (r.hovered) set_hand_cursor();
    }
    const Color g1 = parse_hex_color(game.color1);
    const float cy = tile.center().y;
    if (detected) paint_shadow(p, tile, 14, color_alpha(g1, 0.25f), 18);
    p.rect_filled(tile, corner_radius(14), clickable && r.hovered ? white_veil(15) : palette::kCard);
    p.rect_stroke(tile, corner_radius(14), detected ? color_alpha(g1, 0.6f) : white_veil(17), 1.0f);
    paint_game_icon(p, Rect::from_center({tile.min.x + 30, cy}, {34, 34}), game, 11.5f);
    const FontId name_font = font_id(13, FontWeight::Bold);
    paint_text(p, {tile.min.x + 58, cy - 8}, kLeftCenter, name_font, palette::kTextPrimary,
               elide_text(p, game.name, name_font, tile.width() - 70));
    paint_text(p, {tile.min.x + 58, cy + 10}, kLeftCenter, font_id(11.5f, FontWeight::Regular),
               detected ? g1 : palette::kTextMuted, game_tile_subline(count, detected));
    if (r.clicked) intents.emplace_back(HomeIntent{ShowGameClips{game.id}});
    return r.clicked;
}

// True when a tile was clicked: the page leaves, so nothing more is drawn.
bool games_grid_rows(Painter& p, const HomeView& v, float width,
                     const std::vector<std::pair<GameInfo, std::uint64_t>>& games, Intents& intents) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
    // Pops the spacing on leaving the function, both at the end and at the early return in the
    // middle of a row.
    struct PopSpacing {
        ~PopSpacing() { ImGui::PopStyleVar(); }
    } pop;
    const GamesGrid grid = games_grid(width);
    const std::optional<std::string> detected_id =
        v.current_game ? std::optional<std::string>(v.current_game->id) : std::nullopt;
    // Rounds to steps of 1/32. The gap of 12 comes to 384 such steps exactly, so it stays 12; a
    // fractional gap would be moved to the nearest step.
    const float after_row = std::round(kTileGap * 32.0f) / 32.0f;
    for (std::size_t start = 0; start < games.size(); start += grid.columns) {
        const Rect row = allocate_row(width, kGameRowHeight);
        for (std::size_t k = 0; k < grid.columns && start + k < games.size(); ++k) {
            const float x = row.min.x + static_cast<float>(k) * (grid.tile_width + kTileGap);
            const auto& [game, count] = games[start + k];
            if (game_tile(p, Rect{{x, row.min.y}, {x + grid.tile_width, row.max.y}}, game, count,
                          detected_id && *detected_id == game.id, intents))
                return true;
        }
        gap(after_row);
    }
    return false;
}

}  // namespace

std::string_view buffer_state_text(bool running, bool buffer_on) {
    // A running recorder outranks the switch: the line says the buffer is running even while
    // buffer_on is false.
    if (running) return "REPLAY-PUFFER LÄUFT";
    if (buffer_on) return "WARTE AUF SPIEL";
    return "PUFFER AUSGESCHALTET";
}

std::string resolution_part(std::string_view label) {
    // Keeps what follows the last arrow: "1920x1080 → 1280x720" becomes "1280x720", and a label
    // without an arrow is kept whole. The arrow takes several bytes in UTF-8, so its length is
    // measured and not written as a number. If nothing remains, a dash is shown.
    const std::size_t arrow = label.rfind(" → ");
    const std::string_view part = arrow == std::string_view::npos ? label : label.substr(arrow + std::string_view(" → ").size());
    return part.empty() ? std::string("–") : std::string(part);
}

std::string encoder_short_name(std::string_view label) {
    // "NVIDIA NVENC · H.264" is first cut to "NVIDIA NVENC" and then shortened to "NVENC". Without
    // the separator find returns npos, and substr then takes the whole label.
    std::string name(label.substr(0, label.find(" · ")));
    for (const std::string_view vendor : {"NVIDIA ", "AMD ", "Intel "}) replace_all(name, vendor, "");
    return name.empty() ? std::string("–") : name;
}

std::array<HomeTile, 4> home_tiles(const RecorderStatus& s, bool game_detected) {
    std::string status;
    // The order sets the priority: a recorder that is running shows "Aufnahme" even if it also
    // carries a message, which home_page still prints below the tiles. A message outranks a
    // detected game.
    if (s.running)
        status = "Aufnahme";
    else if (!s.message.empty())
        status = "Fehler";
    else if (game_detected)
        status = "Pausiert";
    else
        status = "Wartet";
    return {{
        {"PUFFER", s.running ? fmt::format("{} / {} s", s.buffered_seconds, s.clip_seconds) : std::string("aus")},
        {"QUALITÄT", fmt::format("{} · {}", resolution_part(s.resolution_label), s.fps)},
        {"ENCODER", encoder_short_name(s.engine_label)},
        {"STATUS", std::move(status)},
    }};
}

std::string german_hotkey(std::string_view hotkey) {
    std::string text(hotkey);
    replace_all(text, "Ctrl", "Strg");
    return text;
}

std::vector<std::string> home_chips(const Settings& s) {
    // The order matters, because chip_lefts drops chips from the end when space runs out. The
    // quality, sound and overlay chips are added in any case, so the list is never empty.
    std::vector<std::string> chips;
    if (!s.hotkey_temp.empty()) chips.push_back(fmt::format("Temp-Clip (24 h) {}", german_hotkey(s.hotkey_temp)));
    if (!s.hotkey_toggle.empty()) chips.push_back(fmt::format("Puffer an/aus {}", german_hotkey(s.hotkey_toggle)));
    chips.push_back(fmt::format("{} FPS · Qualität {}", s.fps, quality_label(static_cast<std::int32_t>(s.quality))));
    if (s.stretch) chips.emplace_back("Gestreckt");
    if (s.mic) chips.emplace_back("Mikro an");
    chips.push_back(s.sound ? fmt::format("Sound: {}", sound_label(s)) : std::string("Sound aus"));
    chips.push_back(s.overlay ? fmt::format("Einblendung {}", corner_label(s.overlay_pos)) : std::string("Einblendung aus"));
    if (!s.only_in_game) chips.emplace_back("Puffert auch ohne Spiel");
    return chips;
}

std::vector<float> chip_lefts(float x_start, float limit, std::span<const float> widths) {
    std::vector<float> lefts;
    float x = x_start;
    for (const float w : widths) {
        // Stops at the first chip that does not fit and does not try narrower ones after it, so
        // the row has no holes. With a start of 30, a limit of 200 and widths of 80, 70 and 50,
        // the positions are 30 and 118; the third would end at 246.
        if (x + w > limit) break;
        lefts.push_back(x);
        x += w + kChipGap;
    }
    return lefts;
}

HeroLayout hero_layout(const Rect& card) {
    const float x0 = card.min.x, y0 = card.min.y, x1 = card.max.x, y1 = card.max.y;
    HeroLayout l;
    l.card = card;
    l.state_dot = {x0 + 34, y0 + 32};
    l.state_text = {x0 + 46, y0 + 32};
    l.icon = {{x0 + 30, y0 + 54}, {x0 + 86, y0 + 110}};
    l.name = {x0 + 102, y0 + 72};
    l.subline = {x0 + 102, y0 + 96};
    l.hotkey_line_y = y0 + 140;
    l.hotkey_left = x0 + 30;
    l.chips_top = y0 + 161;
    l.chips_bottom = y0 + 187;
    l.chips_left = x0 + 30;
    // Keeps the chips clear of the save button, whose area begins 190 from the right edge: a
    // centre at 120 plus half of 140. That leaves 50 between them.
    l.chips_limit = x1 - 240;
    l.save_centre = {x1 - 120, y0 + 108};
    l.save_area = Rect::from_center(l.save_centre, {140, 140});
    const float cx = l.save_centre.x;
    // The label starts 50 left of the save button's centre and the switch ends 50 right of it, so
    // the pair sits centred below the button. The switch is 44 by 24, with its middle at the
    // label's height.
    l.switch_label = {cx - 50, y1 - 33};
    l.switch_rect = {{cx + 6, y1 - 45}, {cx + 50, y1 - 21}};
    return l;
}

HomeLayout home_layout(float x0, float top, float width) {
    HomeLayout l;
    // The distances of 22 and 16 are repeated as gaps in home_page. The hero is drawn in the row
    // reserved there but the tiles at the positions worked out here, so the two have to agree.
    const float hero_top = top + kPageHeadingHeight + 22;
    l.hero = {{x0, hero_top}, {x0 + width, hero_top + kHeroHeight}};
    const float row_top = l.hero.max.y + 16;
    l.status_row = {{x0, row_top}, {x0 + width, row_top + kStatusRowHeight}};
    // Four tiles with three gaps of 14 between them. A width of 1002 gives tiles of 240 at 0, 254,
    // 508 and 762, and the last one ends exactly at the right edge.
    const float tile_w = (width - 42) / 4;
    for (std::size_t i = 0; i < l.tiles.size(); ++i) {
        const float x = x0 + static_cast<float>(i) * (tile_w + 14);
        l.tiles[i] = {{x, row_top}, {x + tile_w, row_top + kStatusRowHeight}};
    }
    return l;
}

std::vector<std::pair<GameInfo, std::uint64_t>> home_games(std::span<const GameInfo> games,
                                                           std::span<const ClipInfo> clips,
                                                           std::span<const std::string> installed_ids,
                                                           const std::optional<GameInfo>& current) {
    const std::optional<std::string_view> current_id =
        current ? std::optional<std::string_view>(current->id) : std::nullopt;
    auto list = games_with_clip_counts(games, clips, installed_ids, current_id);
    // A detected game that the list lacks is added with no clips, so the running game still gets a
    // tile. This has to happen before the sort, which then puts it in its place.
    if (current && std::none_of(list.begin(), list.end(), [&](const auto& e) { return e.first.id == current->id; }))
        list.emplace_back(*current, 0);
    // Stable, so games that the order treats as equal keep their sequence and the tiles do not
    // swap places between frames.
    std::stable_sort(list.begin(), list.end(), games_order_home(current_id));
    return list;
}

std::string games_header_count(std::size_t n) { return fmt::format("{} Spiele · installiert oder mit Clips", n); }

GamesGrid games_grid(float width) {
    GamesGrid g;
    // One gap is added to the width because n tiles have n - 1 gaps. A width of 412 holds two
    // tiles of 200 and the gap, so 424 / 212 gives 2, while 411 gives 1.
    const double n = std::floor((static_cast<double>(width) + kTileGap) / kTileStep);
    // At least one column however narrow the page is, since games_grid_rows steps by this number
    // and would not advance with zero. The tiles then share the full width: at 1000 there are 4
    // columns of (1000 - 36) / 4 = 241.
    g.columns = std::max<std::size_t>(saturating_cast<std::size_t>(n), 1);
    const float c = static_cast<float>(g.columns);
    g.tile_width = (width - (c - 1) * kTileGap) / c;
    return g;
}

std::string game_tile_subline(std::uint64_t clips, bool detected) {
    // The running game says so instead of giving its number of clips. Otherwise one clip reads "1
    // Clip ansehen" and three read "3 Clips ansehen".
    if (detected) return "● Läuft gerade";
    if (clips > 0) return fmt::format("{} Clip{} ansehen", clips, clips == 1 ? "" : "s");
    return "Installiert";
}

GameInfo default_hero_game() { return GameInfo{"", "", "?", "#7c5cff", "#3de0ff"}; }

void home_page(const HomeView& v, float width, Intents& intents) {
    DrawListPainter p = window_painter();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    page_column(p, width, kHomeTitle, kHomeSubtitle, {}, v.grad);
    // Sets the cursor from the saved origin, so the rows start where home_layout expects them,
    // wherever page_column left it.
    ImGui::SetCursorScreenPos({origin.x, origin.y + kPageHeadingHeight});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    gap(22);
    const HomeLayout layout = home_layout(origin.x, origin.y, width);
    const Rect hero = allocate_row(width, kHeroHeight);
    // A chip leaves for the settings: the rest of the page is not drawn.
    if (hero_card(p, v, hero, intents)) {
        ImGui::PopStyleVar();
        return;
    }
    gap(16);
    // Reserves the space in the layout; status_row then paints into it at the precomputed
    // positions without moving the cursor.
    allocate_row(width, kStatusRowHeight);
    status_row(p, v, layout);
    if (!v.status.message.empty()) {
        gap(10);
        wrapped_label(fmt::format("Aufnahme-Fehler: {}", v.status.message), font_id(12.5f, FontWeight::Semi),
                      palette::kDangerText, width);
    }
    // From here on the normal item spacing is back and adds to the gaps. The early return for an
    // empty list below therefore has nothing left to pop.
    ImGui::PopStyleVar();

    gap(26);
    const auto games = home_games(v.games, v.clips, v.installed_game_ids, v.current_game);
    games_header(p, games.size());
    gap(4);
    // Linux has no system game list: the running programs stand in for it.
    wrapped_label("Reelvane erkennt jedes Spiel automatisch – aus Steam, Epic und den laufenden Programmen.",
                  font_id(12, FontWeight::Regular), palette::kTextMuted, width);
    gap(12);
    if (games.empty()) {
        wrapped_label("Noch keine Spiele gefunden. Starte ein Spiel – es taucht dann hier auf.",
                      font_id(13, FontWeight::Regular), palette::kTextSecondary, width);
        return;
    }
    // The result can be ignored, as nothing is drawn after the grid.
    games_grid_rows(p, v, width, games, intents);
}

bool home_games_grid(const HomeView& v, float width, Intents& intents) {
    DrawListPainter p = window_painter();
    return games_grid_rows(p, v, width, home_games(v.games, v.clips, v.installed_game_ids, v.current_game), intents);
}

namespace {

HomeView home_view(UiApp& app) {
    GameInfo hero = default_hero_game();
    // Takes the entry for the running game from the list of known games, while current_game goes
    // into the view as it was detected. Without a running game the placeholder remains.
    if (app.current_game) hero = find_game(app.games, app.current_game->id, app.services());
    return HomeView{app.settings, app.status,        app.current_game,   std::move(hero),
                    app.games,    app.clips,         app.installed_game_ids, app.grad_texture()};
}

}  // namespace

// The temporary view lives until the call has returned, so the drawing code may refer to it
// throughout, but must not keep a reference beyond the frame.
void home_page(UiApp& app, float width) { home_page(home_view(app), width, app.intents); }

void home_games_grid(UiApp& app, float width) { (void)home_games_grid(home_view(app), width, app.intents); }

}  // namespace reelvane::ui
