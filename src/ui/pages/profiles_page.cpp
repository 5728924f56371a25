/*
 * Draws the game-profiles page in two columns, the list of profiles with a search for new ones on
 * the left and the editor of the selected one on the right, and reports what the user did as
 * intents. draw_profiles_page builds a ProfilesFrame that both columns share: they read its view
 * and record edits, a selection change or a delete request in it. After both columns are drawn,
 * the edits are handed on first and the selection change last. The settings are not changed while
 * drawing; the page state is, through the search text and a selection that no longer has a
 * profile. The remaining functions work out the candidates, texts and running marks from their
 * arguments alone.
 */
#include "ui/pages/profiles_page.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/profile_editor.hpp"
#include "ui/pages/router.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr float kColumnGap = 18;
constexpr float kCandidateHeight = 42;

// What a click asks of the selection; asked for after the frame's edits.
struct SelectionChange {
    enum class Kind : std::uint8_t { Unchanged, Standard, Game };
    Kind kind = Kind::Unchanged;
    // Filled only for Kind::Game. It is an owned copy, because a clicked candidate lives in a list
    // that ends with left_column.
    std::string game_id;
};

// One frame of the page: what it shows and the changes it collects.
struct ProfilesFrame {
    const ProfilesView& view;
    ProfilesPageState& state;
    SelectionChange change;
    // Only a flag: the erase is built after both columns, so that it follows the other edits of
    // the frame.
    bool delete_request = false;
    ProfileEdits edits;
};

// Points into `games`, so the result lasts only as long as that storage. It is null for a profile
// whose game is not in the list, and callers then show the bare id.
const GameInfo* listed_game(std::span<const GameInfo> games, std::string_view id) {
    const auto it = std::ranges::find_if(games, [id](const GameInfo& g) { return g.id == id; });
    return it == games.end() ? nullptr : &*it;
}

bool contains_id(std::span<const std::string> ids, std::string_view id) {
    return std::ranges::find(ids, id) != ids.end();
}

// Reads the rectangle of ImGui's last item, so it must come directly after the item it names,
// before anything else is laid out.
void map_last_item(std::string_view id) {
    if (ui_map_enabled()) ui_map_add(id, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

void heading(Painter& p, std::string_view text) {
    styled_label(p, styled_text(text, 10.5f, FontWeight::Bold, palette::kTextMuted));
}

// The single-line search of the column's width. Its id is "ph", the page's
// temporary value that the screenshot walk resets.
void search_field(std::string& text, float width) {
    const FontId font = font_id(13.0f, FontWeight::Regular);
    ImGui::PushFont(kit_font(font));
    // The padding fills the field up to 34 high: a font of 13 leaves (34 − 13) / 2 = 10.5 above
    // and below the text.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, (34 - font.size) / 2));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::kTextMuted.to_vec4());
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##ph", "Spiel suchen …", &text);
    map_last_item("profile_search");
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

bool candidate_row(Painter& p, const GameInfo& game, std::string_view subtitle, float width) {
    // The name "candidate" is the same for every row; the game id pushed around it is what tells
    // the rows apart.
    ImGui::PushID(game.id.data(), game.id.data() + game.id.size());
    const Response r = allocate({width, kCandidateHeight}, id_from_bytes("candidate"), Sense::Click);
    ImGui::PopID();
    const Rect& row = r.rect;
    Color accent = palette::kTextMuted;
    if (r.hovered) {
        set_hand_cursor();
        p.rect_filled(row, 10, white_veil(15));
        p.rect_stroke(row, 10, color_alpha(palette::kViolet, 0.45f), 1.0f);
        accent = palette::kViolet;
    }
    const float mid = row.center().y;
    // Centred 22 from the left and 26 wide, the icon covers 9 to 35, which leaves a gap of 9
    // before the texts at 44.
    paint_game_icon(p, Rect::from_center({row.min.x + 22, mid}, {26, 26}), game, 9.5f);
    const FontId name_font = font_id(13.0f, FontWeight::Semi);
    // The 80 held back are the 44 left of the name and 36 on the right for the plus sign. In a row
    // 280 wide the name is cut to 200.
    paint_text(p, {row.min.x + 44, mid - 7}, kLeftCenter, name_font, palette::kTextPrimary,
               elide_text(p, game.name, name_font, row.width() - 80));
    paint_text(p, {row.min.x + 44, mid + 9}, kLeftCenter, font_id(11.0f, FontWeight::Regular), palette::kTextMuted,
               subtitle);
    paint_text(p, {row.max.x - 14, mid}, kRightCenter, font_id(18.0f, FontWeight::Bold), accent, "+");
    return r.clicked;
}

// Draws the Standard row, the profiles and the candidates from top to bottom. A click is only
// recorded in `f`, so the marked row stays the same for the rest of this frame, and a later click
// in the same frame would replace an earlier one.
void left_column(Painter& p, float width, ProfilesFrame& f) {
    const ProfilesView& v = f.view;
    const Settings& s = v.settings;
    const std::optional<std::string_view> detected = v.detected;

    ImGui::PushID("std");
    // Standard has no game of its own; an empty selection is what marks it as selected.
    const bool standard = profile_game_row(p, nullptr, "Standard", standard_row_subtitle(s), !f.state.selected,
                                           standard_row_running(s, detected, v.recording));
    ImGui::PopID();
    map_last_item("profile_standard");
    if (standard) f.change = {SelectionChange::Kind::Standard, {}};

    add_space(16);
    heading(p, "SPIELE MIT PROFIL");
    add_space(6);
    if (s.profiles.empty()) {
        wrapped_label(font_id(12.0f, FontWeight::Regular), palette::kTextMuted, "Noch keins – unten ein Spiel wählen.");
        add_space(6);
    }
    std::size_t index = 0;
    // A click here leaves the map alone, so the iteration is not disturbed. The key doubles as the
    // row's name when the game is not listed.
    for (const auto& [id, profile] : s.profiles) {
        const GameInfo* game = listed_game(v.games, id);
        ImGui::PushID(id.data(), id.data() + id.size());
        const bool clicked =
            profile_game_row(p, game, game ? std::string_view(game->name) : std::string_view(id),
                             profile_summary_text(profile.fps, profile.capture_game, profile.audio_tracks),
                             f.state.selected == id, profile_row_running(id, detected, v.recording));
        ImGui::PopID();
        map_last_item(fmt::format("profile_row{}", index++));
        if (clicked) f.change = {SelectionChange::Kind::Game, id};
        add_space(6);
    }

    add_space(12);
    heading(p, "PROFIL ANLEGEN");
    add_space(6);
    // The field comes before the filtering, so text typed in this frame already narrows the list
    // drawn below it.
    search_field(f.state.search, width);
    // Used only to choose the texts below; profile_candidates gets the raw text and lowers it
    // itself.
    const std::string query = to_lower(f.state.search);
    const std::vector<GameInfo> candidates =
        profile_candidates(v.games, s, f.state.search, v.installed_game_ids, detected);

    add_space(6);
    if (candidates.empty()) {
        wrapped_label(font_id(12.0f, FontWeight::Regular), palette::kTextMuted, no_candidates_text(query));
    } else if (query.empty()) {
        styled_label(p, styled_text("Vorschläge (installiert):", 11.5f, FontWeight::Regular, palette::kTextMuted));
        add_space(4);
    }
    // `candidates` holds copies made before the loop, so clearing the search after a click does
    // not touch the rows still to be drawn; they change in the next frame.
    for (std::size_t i = 0; i < std::min(candidates.size(), kMaxCandidateRows); ++i) {
        const GameInfo& game = candidates[i];
        const bool clicked =
            candidate_row(p, game, candidate_subtitle(game.id, detected, v.installed_game_ids), width);
        map_last_item(fmt::format("profile_candidate{}", i));
        add_space(2);
        if (!clicked) continue;
        // The new profile starts as a copy of the global values, read when the edit is run and not
        // at the click. The id is copied into the edit, because `candidates` is gone by then.
        f.edits.push_back([id = game.id](Settings& x) { x.profiles.insert_or_assign(id, profile_of_settings(x)); });
        // Selects the profile that the edit above creates, so the editor can open on it. This
        // relies on the edits being handed on before the selection.
        f.change = {SelectionChange::Kind::Game, game.id};
        f.state.search.clear();
    }
    if (const auto more = more_candidates_text(candidates.size()))
        wrapped_label(font_id(11.5f, FontWeight::Regular), palette::kTextMuted, *more);
}

// The card behind the editor is drawn once its height is known, on a
// channel below the editor's contents.
void editor_card(Painter& p, float width, ProfilesFrame& f) {
    const Settings& s = f.view.settings;
    const std::optional<std::string>& selected = f.state.selected;
    // Standard edits the global values, so they are the starting point. The defaults are only a
    // fallback for a selected id without an entry, which draw_profiles_page has already cleared
    // before it gets here.
    GameProfile values = profile_of_settings(s);
    if (selected) {
        const auto it = s.profiles.find(*selected);
        values = it != s.profiles.end() ? it->second : default_game_profile();
    }
    const std::string title = profile_editor_title(f.view.games, selected);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // A splitter of its own, because the one built into ImDrawList is shared by all users of that
    // list and cannot be nested. The layering works only while `p` paints into this same window
    // list.
    ImDrawListSplitter splitter;
    splitter.Split(list, 2);
    // Contents go to channel 1 and the card to channel 0. Merge puts the channels back in
    // ascending order, so the card ends up beneath although it is painted later.
    splitter.SetCurrentChannel(list, 1);
    ImGui::SetCursorScreenPos({origin.x + 22, origin.y + 18});
    profile_editor_section(p, width, title, selected, values, s.mic, f.edits, f.view.grad);
    // Must follow the section directly, since it reads the bottom of the group that the section
    // closed last.
    const float content_bottom = ImGui::GetItemRectMax().y;
    // With the origin at y 100 the contents start at 118; if they end at 600, the card runs from
    // 100 to 610 and is 510 high.
    const Rect card{origin, {origin.x + width, content_bottom + 10}};
    splitter.SetCurrentChannel(list, 0);
    p.rect_filled(card, 16, palette::kCard);
    p.rect_stroke(card, 16, selected ? color_alpha(palette::kViolet, 0.35f) : white_veil(17), 1.0f);
    splitter.Merge(list);
    if (ui_map_enabled()) ui_map_add("profile_card", card);

    // The contents were laid out inside the margins. Going back to the origin and placing an empty
    // item of the card's full size makes the layout continue below the card, not below its last
    // row.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, card.height()});
}

void right_column(Painter& p, float width, ProfilesFrame& f) {
    editor_card(p, width, f);
    add_space(14);
    // Standard is the global settings and not an entry in `profiles`, so there is nothing to
    // delete.
    if (!f.state.selected) return;
    add_space(12);
    const StyledButton remove{
        .label = "Profil löschen", .icon = std::string("trash"), .height = 32, .enabled = true, .kind = ButtonKind::Danger};
    ImGui::PushID("profile_delete");
    if (styled_button(p, remove, f.view.grad).clicked) f.delete_request = true;
    ImGui::PopID();
    map_last_item("profile_delete");
}

}  // namespace

// Expects `query` in lower case already, since only the names and ids are lowered here. Games that
// have a profile are left out first, whatever the query.
std::vector<GameInfo> profile_search_filter(std::span<const GameInfo> games, const Settings& settings,
                                            std::string_view query, std::span<const std::string> installed_ids,
                                            std::optional<std::string_view> detected_id) {
    std::vector<GameInfo> out;
    for (const GameInfo& g : games) {
        if (settings.profiles.contains(g.id)) continue;
        // Without a query only installed games and the detected one are suggested. With one the
        // whole list is searched: the name may contain it anywhere, but an id has to match in
        // full, so "race" finds "Night Race" but not a game known only by the id "race2".
        const bool wanted = query.empty()
                                ? contains_id(installed_ids, g.id) || (detected_id && g.id == *detected_id)
                                : to_lower(g.name).find(query) != std::string::npos || to_lower(g.id) == query;
        if (wanted) out.push_back(g);
    }
    return out;
}

std::vector<GameInfo> profile_candidates(std::span<const GameInfo> games, const Settings& settings,
                                         std::string_view search_text, std::span<const std::string> installed_ids,
                                         std::optional<std::string_view> detected_id) {
    std::vector<GameInfo> out =
        profile_search_filter(games, settings, to_lower(search_text), installed_ids, detected_id);
    // A stable sort, so games the order ranks equal keep their sequence from `games`.
    std::ranges::stable_sort(out, games_order_profiles(detected_id, installed_ids));
    return out;
}

// Counts what the list leaves out: three candidates above the limit give "3 weitere", and exactly
// the limit gives no text.
std::optional<std::string> more_candidates_text(std::size_t candidates) {
    if (candidates <= kMaxCandidateRows) return std::nullopt;
    return fmt::format("… und {} weitere – Suche genauer eingeben", candidates - kMaxCandidateRows);
}

std::string_view no_candidates_text(std::string_view query) {
    return query.empty() ? "Alle deine Spiele haben schon ein Profil."
                         : "Kein Spiel gefunden. Läuft es gerade, erkennt Reelvane es automatisch.";
}

std::string_view candidate_subtitle(std::string_view game_id, std::optional<std::string_view> detected_id,
                                    std::span<const std::string> installed_ids) {
    // Tested first, because the running game is often an installed one too and should show the
    // more telling text.
    if (detected_id && game_id == *detected_id) return "läuft gerade · Profil anlegen";
    if (contains_id(installed_ids, game_id)) return "installiert · Profil anlegen";
    return "Profil anlegen";
}

// Standard counts as running when no game is detected or the detected one has no profile. Together
// with profile_row_running this marks exactly one row while recording: a detected game with a
// profile lights its own row, and Standard stays dark.
bool standard_row_running(const Settings& settings, std::optional<std::string_view> detected_id, bool recording) {
    return recording && (!detected_id || !settings.profiles.contains(std::string(*detected_id)));
}

bool profile_row_running(std::string_view game_id, std::optional<std::string_view> detected_id, bool recording) {
    return recording && detected_id && *detected_id == game_id;
}

std::string global_profile_summary(const Settings& settings) {
    return profile_summary_text(settings.fps, settings.capture_game, settings.audio_tracks);
}

std::string standard_row_subtitle(const Settings& settings) {
    return fmt::format("{} · alle Spiele ohne Profil", global_profile_summary(settings));
}

std::string profile_display_name(std::span<const GameInfo> games, std::string_view game_id) {
    const GameInfo* game = listed_game(games, game_id);
    return std::string(game ? std::string_view(game->name) : game_id);
}

std::string profile_editor_title(std::span<const GameInfo> games, const std::optional<std::string>& selected) {
    if (!selected) return "Standard (alle Spiele ohne eigenes Profil)";
    return fmt::format("Profil: {}", profile_display_name(games, *selected));
}

void draw_profiles_page(const ProfilesView& view, ProfilesPageState& state, Painter& p, float width, Intents& intents) {
    // Has a name so that it lives until the function returns; an unnamed temporary would end on
    // this line.
    const SettingsLayout layout;
    // A selection whose profile is gone (deleted here, or removed by any
    // other change, or never added) falls back to Standard.
    if (state.selected && !view.settings.profiles.contains(*state.selected)) state.selected.reset();
    ProfilesFrame f{view, state};

    const ImVec2 start = ImGui::GetCursorScreenPos();
    page_column(p, width, "Spielprofile",
                "Jedes Spiel mit eigenen Aufnahme-Einstellungen – Reelvane wechselt automatisch, sobald das Spiel startet.",
                {}, view.grad);
    add_space(22);

    // The left column takes 34 percent of the width, at most 280. A width of 1000 gives 280 and
    // leaves 702 for the right column after the gap; 700 gives 238 and 444.
    const float left_w = std::min(0.34f * width, 280.0f);
    const float right_w = width - left_w - kColumnGap;
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    {
        const ContentWidth column(row.x + left_w);
        left_column(p, left_w, f);
    }
    ImGui::EndGroup();
    const float left_bottom = ImGui::GetItemRectMax().y;
    // Back up to the top of the row, since the left group has moved the cursor below itself.
    ImGui::SetCursorScreenPos({row.x + left_w + kColumnGap, row.y});
    ImGui::BeginGroup();
    {
        const ContentWidth column(row.x + width);
        right_column(p, right_w, f);
    }
    ImGui::EndGroup();
    const float bottom = std::max(left_bottom, ImGui::GetItemRectMax().y);

    // Added behind the edits from the columns, so a value changed in the same frame is written
    // before the entry goes and cannot be left over. It also overrides any row clicked in this
    // frame.
    if (f.delete_request && state.selected) {
        f.edits.push_back([id = *state.selected](Settings& x) { x.profiles.erase(id); });
        f.change = {SelectionChange::Kind::Standard, {}};
    }
    // The order matters: an intent that selects a new profile has to come after the edit that
    // creates it, because a selection without an entry falls back to Standard.
    for (ProfileEdit& edit : f.edits) intents.emplace_back(SettingsIntent{EditSetting{std::move(edit)}});
    switch (f.change.kind) {
        case SelectionChange::Kind::Unchanged: break;
        case SelectionChange::Kind::Standard: intents.emplace_back(HomeIntent{SelectProfile{}}); break;
        case SelectionChange::Kind::Game:
            intents.emplace_back(HomeIntent{SelectProfile{std::move(f.change.game_id)}});
            break;
    }

    // Covers both columns with one item from the page's start, so whoever placed the page sees its
    // full width and the height of the taller column, at least 1.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, std::max(bottom - start.y, 1.0f)});
}

// Gathers the page's inputs from the app. `detected` stays empty without a current game; otherwise
// it only views the id held by the app and must not outlive this call.
void draw_profiles_page(UiApp& app, Painter& p, float width) {
    std::optional<std::string_view> detected;
    if (app.current_game) detected = app.current_game->id;
    const ProfilesView view{app.settings, app.games, app.installed_game_ids, detected, app.status.running,
                            app.grad_texture()};
    draw_profiles_page(view, app.profiles_page, p, width, app.intents);
}

void profiles_page(UiApp& app, float width) {
    DrawListPainter p = window_painter();
    draw_profiles_page(app, p, width);
}

}  // namespace reelvane::ui
