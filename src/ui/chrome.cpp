/*
 * Draws the window around the pages each frame: title bar, navigation column, the scrolling page
 * area and the invisible resize borders, or the full-screen clip view instead of all of them.
 * main_frame computes one ChromeGeometry from the window size and the pending update, and the draw
 * functions take their rectangles from it. The draw functions handle input and change the app,
 * while the paint functions only put pixels on the painter from values handed to them. State that
 * has to last between frames, such as the press being dragged or the resize zone held, lives in
 * the toolkit's per-window storage under fixed ids. The text and layout helpers compute their
 * results from their arguments alone.
 */
#include "ui/chrome.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/kit.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

// Left and right edge of the navigation rows and cards, measured from the column's left side,
// which makes them 216 wide.
constexpr float kNavLeft = 12;
constexpr float kNavRight = 228;
constexpr float kFullscreenControlsHeight = 64;
// Pointer rest after which the full-screen controls hide (input time).
constexpr double kControlsIdleSeconds = 1.99999994;

const Color kBarFill = from_rgba_unmultiplied(0x07, 0x07, 0x0c, 153);
const Color kNavFill = from_rgba_unmultiplied(0x07, 0x07, 0x0c, 115);
constexpr Color kBackground = rgb(0x10, 0x10, 0x12);
constexpr Color kActiveIcon = rgb(0xe2, 0xb8, 0xff);

// Opposite directions share a cursor because they resize along the same axis.
ImGuiMouseCursor zone_cursor(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::West:
        case ResizeDirection::East: return ImGuiMouseCursor_ResizeEW;
        case ResizeDirection::North:
        case ResizeDirection::South: return ImGuiMouseCursor_ResizeNS;
        case ResizeDirection::NorthWest:
        case ResizeDirection::SouthEast: return ImGuiMouseCursor_ResizeNWSE;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest: return ImGuiMouseCursor_ResizeNESW;
    }
    return ImGuiMouseCursor_Arrow;
}

// The press that is being dragged began on this item. Kept per press in the
// window's storage rather than read from the item's held state, which the
// toolkit may drop while the button stays down.
bool drag_started_on(const Response& item) {
    // The time of the press serves as its identity. Both sides of the comparison are the same
    // double narrowed to float, so testing for equality is exact, and the default -1 matches no
    // real press. The function has to run in the frame of the press, since that is the only moment
    // the time is recorded.
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float press = static_cast<float>(io.MouseClickedTime[ImGuiMouseButton_Left]);
    if (item.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) storage->SetFloat(item.id, press);
    return ImGui::IsMouseDragging(ImGuiMouseButton_Left) && storage->GetFloat(item.id, -1.0f) == press;
}

// Greedy word wrap of one paragraph to the width.
std::vector<std::string> wrap_words(Painter& p, std::string_view text, FontId font, float width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t space = text.find(' ', i);
        const std::string_view word = text.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
        i = space == std::string_view::npos ? text.size() : space + 1;
        if (word.empty()) continue;
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        // A word wider than the width still gets a line of its own and is not split, because the
        // test is skipped while the line is empty. Runs of spaces collapse to one, as empty words
        // are passed over above.
        if (!line.empty() && p.text_width(candidate, font) > width) {
            lines.push_back(std::move(line));
            line = std::string(word);
        } else {
            line = std::move(candidate);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void draw_fullscreen_view(UiApp& app, Painter& p, const Rect& root) {
    p.rect_filled(root, 0, kBlack);
    paint_preview_frame(app, p, root);
    const Response area = interact(root, id_from_bytes("fs"), Sense::Click);
    // The time of the last pointer movement is kept here between frames. Until the pointer has
    // moved once, the default of -1000 counts as long ago, so a playing clip starts without
    // controls.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID moved_key = id_from_bytes("fs-moved");
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) storage->SetFloat(moved_key, static_cast<float>(ImGui::GetTime()));
    if (area.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        app.set_fullscreen(false);
    else if (area.clicked)
        toggle_play_in_selection(app);
    // The double click above may just have ended full screen; the controls must not be drawn for a
    // view that was left.
    if (!app.fullscreen) return;

    const double since_move = ImGui::GetTime() - storage->GetFloat(moved_key, -1000.0f);
    if (since_move < kControlsIdleSeconds || !app.player || !app.player->playing()) {
        player_controls(app, p, Rect{{root.min.x, root.max.y - kFullscreenControlsHeight}, root.max});
        // Asks for another frame even without input, so that the idle time is checked again and
        // the controls can disappear while the pointer rests.
        app.window().request_repaint_after(std::chrono::milliseconds(500));
    }
}

void draw_title_bar(UiApp& app, Painter& p, const ChromeGeometry& g) {
    // The pill is worked out from the app's state first, so that painting the bar needs no access
    // to the app.
    const StatusPill pill = status_pill(app.current_game, app.status.running, app.settings.clip_seconds);
    paint_title_bar(p, g, app.logo_texture(), pill);

    // The window buttons lie on the bar; the bar's own area ends before them.
    const Rect drag_area{g.title_bar.min, {g.window_buttons[0].min.x, g.title_bar.max.y}};
    const Response bar = interact(drag_area, id_from_bytes("titlebar"), Sense::Click);
    // Runs before the double-click branch, which relies on this call having stored the press
    // already: the -1 written there has to overwrite that value, not be overwritten by it.
    if (drag_started_on(bar)) app.window().start_window_drag();
    if (bar.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        app.window().set_maximized(!app.window().is_maximized());
        // The window has moved under the pointer: while the button is still
        // down, the pointer lies elsewhere in it, which is no drag.
        ImGui::GetStateStorage()->SetFloat(bar.id, -1.0f);
    }

    static constexpr std::string_view kButtons[] = {"min", "max", "x"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Rect& r = g.window_buttons[i];
        const Response b = interact(r, id_from_index("win", i), Sense::Click);
        // The close button, index 2, lights up in the primary colour, the other two in a faint
        // white.
        if (b.hovered) p.rect_filled(r, 0, i == 2 ? palette::kPrimary : white_veil(17));
        paint_icon(p, kButtons[i], Rect::from_center(r.center(), {13, 13}), b.hovered ? kWhite : palette::kTextSecondary);
        if (!b.clicked) continue;
        if (i == 0) app.window().set_minimized(true);
        if (i == 1) app.window().set_maximized(!app.window().is_maximized());
        if (i == 2) app.close_window(CloseRequest::title_bar_button);
    }
}

void draw_navigation(UiApp& app, Painter& p, const ChromeGeometry& g, const std::optional<UpdateInfo>& update) {
    p.rect_filled(g.nav, 0, kNavFill);
    p.line({g.nav.max.x, g.nav.min.y}, {g.nav.max.x, g.nav.max.y}, white_veil(17), 1.0f);
    const float x0 = g.nav.min.x;
    const float left = x0 + kNavLeft, right = x0 + kNavRight;
    const TextureRef grad = app.grad_texture();

    // nav_item moves y on by one row step with each call, so the order of the calls is the order
    // of the rows.
    float y = g.first_row_y;
    if (nav_item(p, left, right, grad, y, "grid", nullptr, "Clips", nav_badge(app.clips.size()),
                 app.page == Page::Clip || (app.page == Page::Clips && !app.library_page.game_filter), false)) {
        // A game row shows the same page with a filter set. Going to all clips therefore has to
        // clear the filter, which also moves the highlight from the game's row to this one.
        app.library_page.game_filter.reset();
        app.navigate(Page::Clips);
    }
    if (nav_item(p, left, right, grad, y, "rec", nullptr, "Aufnahme", "", app.page == Page::Record, app.status.running))
        app.navigate(Page::Record);
    std::string shared_badge;
    // Both the outer and the inner value must be present before the clips are counted; until then
    // the row shows no badge.
    if (app.remote_clips && *app.remote_clips) shared_badge = nav_badge((*app.remote_clips)->size());
    if (nav_item(p, left, right, grad, y, "link", nullptr, "Geteilt", shared_badge, app.page == Page::Shared, false))
        app.navigate(Page::Shared);
    if (nav_item(p, left, right, grad, y, "sliders", nullptr, "Spielprofile", nav_badge(app.settings.profiles.size()),
                 app.page == Page::Profiles, false))
        app.navigate(Page::Profiles);

    // This 18 and the 22 below, after four rows, repeat the sum behind game_list_y in
    // chrome_geometry. A row added here has to be added there too, or the row count computed there
    // no longer fits what is drawn.
    y += 18;
    paint_text(p, {x0 + 24, y + 6}, kLeftCenter, font_id(10.5f, FontWeight::Bold), palette::kTextMuted, "SPIELE");
    y += 22;

    const auto groups = game_groups(app.clips);
    if (groups.empty()) {
        paint_text(p, {x0 + 24, y + 10}, kLeftCenter, font_id(12, FontWeight::Regular), palette::kTextMuted,
                   "Noch keine Clips");
    } else {
        // Groups that do not fit above the cards are left out. They come sorted by clip count, so
        // the games with the fewest clips go first.
        const std::size_t n = std::min(game_rows_fitting(g.nav.max.y, y, update.has_value()), groups.size());
        for (std::size_t i = 0; i < n; ++i) {
            const GameInfo game = find_game(app.games, groups[i].id, app.services());
            const bool active = app.page == Page::Clips && app.library_page.game_filter == groups[i].id;
            if (nav_item(p, left, right, grad, y, std::nullopt, &game, game.name, nav_badge(groups[i].count), active,
                         false)) {
                app.library_page.game_filter = groups[i].id;
                app.navigate(Page::Clips);
            }
        }
    }

    // A copy, because nav_item advances the y it is given and the geometry is constant.
    float settings_y = g.settings_row_y;
    if (nav_item(p, left, right, grad, settings_y, "gear", nullptr, "Einstellungen", "", app.page == Page::Settings,
                 false))
        app.navigate(Page::Settings);

    // Input comes before painting here, since the card's fill and border depend on whether it is
    // hovered in this same frame.
    const Response card = interact(g.cloud_card, id_from_bytes("cloudcard"), Sense::Click);
    if (card.hovered) set_hand_cursor();
    paint_cloud_card(p, g.cloud_card, cloud_card_text(app.account), card.hovered);
    if (card.clicked) {
        app.navigate(Page::Settings);
        app.settings_section = SettingsSection::Cloud;
    }

    if (update && g.update_card) {
        const Rect& u = *g.update_card;
        // Has to match the rectangle in which paint_update_card draws its button: 24 to 216 from
        // the column's left edge and 84 to 120 below the card's top. Otherwise clicks would miss
        // the visible button.
        const Rect button{{x0 + 24, u.min.y + 84}, {x0 + 216, u.min.y + 120}};
        const Response b = interact(button, id_from_bytes("updbtn"), Sense::Click);
        paint_update_card(p, u, *update, grad, b.hovered, b.held);
        // Each click starts with a fresh dialog state and its own progress object, replacing
        // whatever state was there.
        if (b.clicked) app.update_dialog = UpdateDialogState{.progress = std::make_shared<TransferProgress>()};
    }
}

void draw_content(UiApp& app, const Rect& content) {
    // Indexed by the numeric value of Page, so the order must follow that enum. A separate id per
    // page lets the toolkit keep a scroll position for each; an index beyond the list falls back
    // to the first.
    static constexpr const char* kScrollIds[] = {"s-clips", "s-clip", "s-rec", "s-shared", "s-prof", "s-set"};
    const auto index = static_cast<std::size_t>(app.page);
    const char* scroll_id = index < std::size(kScrollIds) ? kScrollIds[index] : kScrollIds[0];

    ImGui::SetCursorScreenPos(content.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The outer child has no padding and only confines the page to the content area; the inner one
    // scrolls and carries the margins.
    ImGui::BeginChild("##inhalt", content.size(), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    // The frame's margins: 34 left and right, 30 on top (the padding), 48 below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(34, 30));
    // The lower bound of 64 keeps the size positive in a tiny window, since ImGui reads zero or
    // negative child sizes as relative to the space left. Without AlwaysUseWindowPadding a child
    // without a border would ignore the padding pushed above.
    ImGui::BeginChild(scroll_id, {std::max(content.width(), 64.0f), std::max(content.height(), 64.0f)}, false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    page_router(app, content);
    // The child's own padding already gives 30 at the bottom, so the spacer adds just the
    // remaining 18 of the 48.
    ImGui::Dummy({1, 48 - 30});
    // ImGui wants one EndChild for each BeginChild, whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::EndChild();
}

// The zone under the pointer, or the one being dragged, as a small window
// of its own above the chrome and the content.
void draw_resize_zones(UiApp& app, const Rect& root) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID held_key = id_from_bytes("resize-held");
    const int held = storage->GetInt(held_key, -1);
    const bool dragging = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // A held zone stays chosen as long as the button is down, even when the pointer leaves the
    // narrow strip during the resize. Only without one is the pointer's position looked up.
    std::optional<std::size_t> zone = (held >= 0 && dragging) ? std::optional<std::size_t>(std::size_t(held))
                                                              : resize_zone_at(root, ImGui::GetIO().MousePos);
    // Also keeps an index outside the eight zones from reaching the array below.
    if (!zone || *zone >= 8) {
        storage->SetInt(held_key, -1);
        return;
    }
    const ResizeZone z = resize_zones(root)[*zone];
    ImGui::SetNextWindowPos(z.rect.min);
    ImGui::SetNextWindowSize(z.rect.size());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The toolkit's default minimum window size is larger than the 5 pixel strips and would make
    // this window cover content beside them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("##rand", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar(2);
    const Response r = interact(z.rect, id_from_index("resize", *zone), Sense::Click);
    ImGui::End();
    if (r.hovered || r.held) ImGui::SetMouseCursor(zone_cursor(z.direction));
    // Called after End, so the press is stored in the surrounding window's storage, the same one
    // that holds held_key, and not in that of the small zone window.
    const bool pressed_here = drag_started_on(r);
    if (pressed_here) app.window().begin_resize(z.direction);
    // The zone is remembered from the press on, before any drag begins, and forgotten once the
    // button is up.
    if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) storage->SetInt(held_key, static_cast<int>(*zone));
    else if (!dragging) storage->SetInt(held_key, -1);
}

}  // namespace

// Lays out from both ends: title bar and menu rows from the top, settings row and cards from the
// bottom, with the game list taking what is left between.
ChromeGeometry chrome_geometry(const Rect& root, bool update_pending) {
    const float x0 = root.min.x, y0 = root.min.y, x1 = root.max.x, y1 = root.max.y;
    ChromeGeometry g;
    g.title_bar = {{x0, y0}, {x1, y0 + kTitleBarHeight}};
    g.nav = {{x0, y0 + kTitleBarHeight}, {x0 + kNavWidth, y1}};
    g.content = {{x0 + kNavWidth, y0 + kTitleBarHeight}, {x1, y1}};
    // Three buttons of 46 each, flush with the right edge. In a window 1280 wide they start at
    // 1142, 1188 and 1234.
    for (int i = 0; i < 3; ++i)
        g.window_buttons[i] = {{x1 - 138 + 46.0f * i, y0}, {x1 - 92 + 46.0f * i, y0 + kTitleBarHeight}};
    g.first_row_y = y0 + kTitleBarHeight + 16;
    g.game_list_y = g.first_row_y + 4 * kNavRowStep + 18 + 22;
    g.settings_row_y = y1 - 16 - kNavRowHeight;
    // The cloud card is 64 high and ends 8 above the settings row. The update card, when there is
    // one, is 132 high and ends 8 above the cloud card.
    const float t = g.settings_row_y - 72;
    g.cloud_card = {{x0 + kNavLeft, t}, {x0 + kNavRight, t + 64}};
    if (update_pending) g.update_card = Rect{{x0 + kNavLeft, t - 140}, {x0 + kNavRight, t - 140 + 132}};
    g.game_rows = game_rows_fitting(y1, g.game_list_y, update_pending);
    return g;
}

std::size_t game_rows_fitting(float bottom, float list_top, bool update_pending) {
    // The space kept free at the bottom besides the margin of 16. An update adds 140, its card of
    // 132 plus the gap of 8. With bottom 720 and list top 280 that leaves 295 for rows, or 155
    // with an update.
    const float r = update_pending ? 269.0f : 129.0f;
    const float rows = std::floor((bottom - 16 - r - list_top) / kNavRowStep);
    // A window too low for the list gives a negative quotient, which becomes 0 rows before the
    // cast to an unsigned type.
    return rows > 0 ? saturating_cast<std::size_t>(rows) : 0;
}

std::vector<GameGroup> game_groups(std::span<const ClipInfo> clips) {
    std::vector<GameGroup> groups;
    // The keys are views of the ids inside clips, not of the copies in groups, which move when
    // that vector grows. The stored positions hold until the sort below, after which the map is no
    // longer used.
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& clip : clips) {
        if (clip.game_id.empty()) continue;
        const auto [it, fresh] = index.try_emplace(clip.game_id, groups.size());
        if (fresh) groups.push_back({clip.game_id, 0});
        ++groups[it->second].count;
    }
    // Stable, so games with equal counts stay in the order of their first clip. The ids a, b, b, c
    // give b with 2, then a and c with 1 each.
    std::stable_sort(groups.begin(), groups.end(), [](const GameGroup& a, const GameGroup& b) { return a.count > b.count; });
    return groups;
}

// The empty string for zero makes nav_item leave the badge out.
std::string nav_badge(std::size_t count) { return count == 0 ? std::string() : std::to_string(count); }

StatusPill status_pill(const std::optional<GameInfo>& game, bool running, std::uint32_t clip_seconds) {
    StatusPill pill;
    const FontId semi = font_id(12, FontWeight::Semi);
    const Color text = running ? palette::kTextPrimary : palette::kTextSecondary;
    const std::string buffer = running ? fmt::format("Puffer {} s", clip_seconds) : std::string("Puffer aus");
    pill.live = running;
    pill.border = white_veil(30);
    // With a game the pill has two parts, its name in its own colour and the buffer state after
    // it. Glow and coloured border are added only while recording.
    if (game) {
        const Color colour = parse_hex_color(game->color1);
        pill.game_colour = colour;
        pill.first = game->name;
        pill.first_font = font_id(12, FontWeight::Bold);
        pill.first_color = colour;
        pill.second = fmt::format(" · {}", buffer);
        pill.second_font = semi;
        pill.second_color = text;
        if (running) {
            pill.glow = true;
            pill.border = color_alpha(colour, 0.55f);
        }
        return pill;
    }
    // Without a game there is one part, and second stays empty, which paint_title_bar takes as a
    // width of 0. The missing game is mentioned only when nothing is running; otherwise the buffer
    // length is shown.
    pill.first = running ? buffer : std::string("Kein Spiel erkannt");
    pill.first_font = semi;
    pill.first_color = text;
    pill.second_font = semi;
    pill.second_color = text;
    return pill;
}

Rect pill_rect(float c, float m, float first_width, float second_width) {
    // The 42 is made up of 27 before the text, where the dot sits, and 15 after it. With widths
    // 100 and 60 around c = 640 the pill reaches from 539 to 741, and the text from 566 to 726.
    const float h = (first_width + second_width + 42) / 2;
    return {{c - h, m - 14}, {c + h, m + 14}};
}

CloudCardText cloud_card_text(const std::optional<Account>& account) {
    if (!account) return {0, "–", "Nicht verbunden"};
    // A quota of 0 is divided as 1, and the result is capped at 100, so an account over its quota
    // shows a full ring. The detail text still gives the real sizes. 3 used of 4 gives 75%.
    const double p = std::min(static_cast<double>(account->used) / static_cast<double>(std::max<std::uint64_t>(account->quota, 1)) * 100.0, 100.0);
    return {static_cast<float>(p), fmt::format("{}%", saturating_round<std::uint64_t>(p)),
            fmt::format("{} / {}", format_byte_size(account->used), format_byte_size(account->quota))};
}

std::array<ResizeZone, 8> resize_zones(const Rect& root) {
    const float x0 = root.min.x, y0 = root.min.y, x1 = root.max.x, y1 = root.max.y;
    using D = ResizeDirection;
    // Edges first, corners after them: resize_zone_at relies on this order, and the index also
    // serves as the held zone in draw_resize_zones.
    return {{
        {{{x0, y0}, {x0 + 5, y1}}, D::West},
        {{{x1 - 5, y0}, {x1, y1}}, D::East},
        {{{x0, y0}, {x1, y0 + 5}}, D::North},
        {{{x0, y1 - 5}, {x1, y1}}, D::South},
        {{{x0, y0}, {x0 + 10, y0 + 10}}, D::NorthWest},
        {{{x1 - 10, y0}, {x1, y0 + 10}}, D::NorthEast},
        {{{x0, y1 - 10}, {x0 + 10, y1}}, D::SouthWest},
        {{{x1 - 10, y1 - 10}, {x1, y1}}, D::SouthEast},
    }};
}

std::optional<std::size_t> resize_zone_at(const Rect& root, ImVec2 point) {
    const auto zones = resize_zones(root);
    // Searched from the back so that corners win over the edges they overlap. With the root at
    // 0,0, the point 3,3 lies in West, North and NorthWest, and index 4, NorthWest, is returned.
    for (std::size_t i = zones.size(); i-- > 0;)
        if (zones[i].rect.contains(point)) return i;
    return std::nullopt;
}

bool nav_item(Painter& p, float left, float right, TextureRef gradient, float& y, std::optional<std::string_view> icon,
              const GameInfo* game, std::string_view label, std::string_view badge, bool active, bool live_dot) {
    const Rect row{{left, y}, {right, y + kNavRowHeight}};
    // Moved on before anything is drawn; everything below works from row, so the caller's y
    // already points at the next row.
    y += kNavRowStep;
    const Response r = interact(row, id_from_bytes("nav", label), Sense::Click);
    ui_map_add("nav_" + ui_map_key(label), row);
    if (active) ui_map_add("nav_active", row);
    if (r.hovered) set_hand_cursor();

    Color icon_color = palette::kTextSecondary;
    Color label_color = palette::kTextSecondary;
    // Active wins over hovered, so the current row looks the same with the pointer on it.
    if (active) {
        paint_shadow(p, Rect{{left + 14, row.min.y + 12}, {right - 14, row.min.y + 38}}, 10,
                     color_alpha(palette::kViolet, 0.16f), 14);
        paint_image_rect(p, row, 10, gradient, white_veil(48));
        p.rect_stroke(row, corner_radius(10), color_alpha(palette::kViolet, 0.28f), 1.0f);
        icon_color = kActiveIcon;
        label_color = kWhite;
    } else if (r.hovered) {
        p.rect_filled(row, corner_radius(10), white_veil(12));
        icon_color = label_color = palette::kTextPrimary;
    }

    const float middle = row.center().y;
    if (icon)
        paint_icon(p, *icon, Rect::from_center({left + 21, middle}, {18, 18}), icon_color);
    else if (game)
        paint_game_icon(p, Rect::from_center({left + 21, middle}, {22, 22}), *game, 8.5f);

    const FontId label_font = font_id(13.5f, FontWeight::Semi);
    // The label starts 42 from the left edge, and the width of 80 less than the row keeps another
    // 38 free on the right for the badge or dot. In a row of 216 that leaves 136 for the text, and
    // longer names are shortened.
    paint_text(p, {left + 42, middle}, kLeftCenter, label_font, label_color,
               elide_text(p, label, label_font, right - left - 80));

    // The dot takes the badge's place; a row never shows both.
    if (live_dot) {
        const ImVec2 c{right - 16, middle};
        paint_shadow(p, Rect::from_center(c, {7, 7}), 3.5f, color_alpha(palette::kAlert, 0.8f), 6);
        p.circle_filled(c, 3.5f, palette::kAlert);
    } else if (!badge.empty()) {
        paint_text(p, {right - 12, middle}, kRightCenter, font_id(11, FontWeight::Semi),
                   active ? white_veil(191) : palette::kTextMuted, badge);
    }
    return r.clicked;
}

void paint_title_bar(Painter& p, const ChromeGeometry& g, std::optional<TextureRef> logo, const StatusPill& pill) {
    const Rect& bar = g.title_bar;
    const float x0 = bar.min.x;
    const float m = bar.center().y;
    p.rect_filled(bar, 0, kBarFill);
    p.line({bar.min.x, bar.max.y}, {bar.max.x, bar.max.y}, white_veil(17), 1.0f);

    // The logo may be absent or an empty texture. In either case its place stays blank and the
    // name does not move.
    if (logo && *logo) {
        paint_shadow(p, Rect{{x0 + 20, m - 11}, {x0 + 42, m + 11}}, 12, color_alpha(rgb(0xa0, 0x50, 0xff), 0.35f), 14);
        p.image(*logo, Rect{{x0 + 16, m - 15}, {x0 + 46, m + 15}}, {0, 0}, {1, 1}, kWhite, 0);
    }
    paint_text(p, {x0 + 56, m}, kLeftCenter, font_id(15, FontWeight::Bold), palette::kTextPrimary, "Reelvane");

    // Both parts are measured with the fonts they are drawn in, because the pill's size and the
    // start of the second part follow from these widths.
    const float first_w = p.text_width(pill.first, pill.first_font);
    const float second_w = pill.second.empty() ? 0.0f : p.text_width(pill.second, pill.second_font);
    const Rect r = pill_rect(bar.center().x, m, first_w, second_w);
    // Painted before the fill, so that the card colour covers the middle of the glow and only its
    // rim shows.
    if (pill.glow && pill.game_colour) paint_shadow(p, r, 14, color_alpha(*pill.game_colour, 0.35f), 18);
    p.rect_filled(r, corner_radius(14), palette::kCard);
    p.rect_stroke(r, corner_radius(14), pill.border, 1.0f);

    const ImVec2 dot{r.min.x + 15, m};
    if (pill.live) {
        p.circle_filled(dot, 7, color_alpha(palette::kAlert, 0.22f));
        paint_shadow(p, Rect::from_center(dot, {8, 8}), 4, color_alpha(palette::kAlert, 0.7f), 6);
        p.circle_filled(dot, 4, palette::kAlert);
    } else {
        p.circle_filled(dot, 4, palette::kTextMuted);
    }
    paint_text(p, {r.min.x + 27, m}, kLeftCenter, pill.first_font, pill.first_color, pill.first);
    if (!pill.second.empty())
        paint_text(p, {r.min.x + 27 + first_w, m}, kLeftCenter, pill.second_font, pill.second_color, pill.second);
}

void paint_cloud_card(Painter& p, const Rect& card, const CloudCardText& text, bool hovered) {
    p.rect_filled(card, corner_radius(14), white_veil(hovered ? 15 : 8));
    p.rect_stroke(card, corner_radius(14), white_veil(hovered ? 30 : 17), 1.0f);
    // Recovers the column's left edge from the card, so the offsets here are counted from the same
    // origin as in the navigation.
    const float x0 = card.min.x - kNavLeft;
    const float cy = card.min.y + 32;
    paint_progress_ring(p, {x0 + 44, cy}, 20, text.percent, text.gauge, rgb(0x10, 0x10, 0x1a));
    paint_text(p, {x0 + 76, cy - 8}, kLeftCenter, font_id(12.5f, FontWeight::Bold), palette::kTextPrimary, "Cloud");
    paint_text(p, {x0 + 76, cy + 9}, kLeftCenter, font_id(11.5f, FontWeight::Regular), palette::kTextMuted, text.detail);
}

void paint_update_card(Painter& p, const Rect& card, const UpdateInfo& update, TextureRef gradient, bool hovered,
                       bool held) {
    const float x0 = card.min.x - kNavLeft;
    const float u = card.min.y;
    paint_shadow(p, card, 14, color_alpha(palette::kViolet, 0.2f), 16);
    p.rect_filled(card, corner_radius(14), rgb(0x16, 0x14, 0x28));
    p.rect_stroke(card, corner_radius(14), color_alpha(palette::kViolet, 0.45f), 1.0f);

    const Color cyan = rgb(0x3d, 0xc8, 0xe6);
    const ImVec2 dot{x0 + 28, u + 19};
    paint_shadow(p, Rect::from_center(dot, {8, 8}), 4, color_alpha(cyan, 0.8f), 6);
    p.circle_filled(dot, 4, cyan);
    paint_text(p, {x0 + 40, u + 19}, kLeftCenter, font_id(12.5f, FontWeight::Bold), palette::kTextPrimary,
               fmt::format("Update {}", update.version));

    const std::string_view notes = update.notes;
    // Only the first line of the notes is shown. Without a line feed, find gives npos and substr
    // takes the whole text; a carriage return left by Windows line ends is removed next.
    std::string body(notes.substr(0, notes.find('\n')));
    if (!body.empty() && body.back() == '\r') body.pop_back();
    // Notes that are empty or begin with a blank line are replaced by the installed version.
    if (body.empty()) body = fmt::format("Du hast {}", update.current_version);
    const FontId body_font = font_id(11.5f, FontWeight::Regular);
    const Rect body_area{{x0 + 26, u + 34}, {x0 + 26 + card.width() - 28, u + 34 + 32}};
    p.push_clip(body_area);
    float line_y = body_area.min.y;
    // The text width is the card's less 14 on each side, 188 for a card of 216. At 11.5 × 1.3 the
    // lines lie 14.95 apart, so the loop ends before a fourth one, and the clip holds the drawing
    // within the 32 high area.
    for (const auto& line : wrap_words(p, body, body_font, card.width() - 28)) {
        if (line_y >= body_area.max.y) break;
        paint_text(p, {body_area.min.x, line_y}, kLeftTop, body_font, palette::kTextSecondary, line);
        line_y += body_font.size * 1.3f;
    }
    p.pop_clip();

    const StyledButton button{.label = "Ansehen & installieren", .height = 36, .kind = ButtonKind::Image};
    paint_button(p, Rect{{x0 + 24, u + 84}, {x0 + 216, u + 120}}, {hovered, held}, button, gradient);
}

void main_frame(UiApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    const Rect root{{0, 0}, io.DisplaySize};
    DrawListPainter p = window_painter();

    // The full-screen flag counts only on the clip page. The view replaces the whole chrome, so
    // neither navigation nor resize zones react meanwhile.
    if (app.fullscreen && app.page == Page::Clip) {
        draw_fullscreen_view(app, p, root);
        return;
    }

    // One copy of the pending update per frame, taken under its lock.
    const std::optional<UpdateInfo> update = app.core().update.pending();
    // The geometry and the navigation use the same copy, so room is reserved for the update card
    // exactly when it is drawn, even if the pending update changes during the frame.
    const ChromeGeometry g = chrome_geometry(root, update.has_value());
    p.rect_filled(root, 0, kBackground);
    draw_title_bar(app, p, g);
    draw_navigation(app, p, g, update);
    draw_content(app, g.content);
    // Comes last so that the zones lie above everything drawn before. A maximized window gets
    // none; the state is asked here, after the title bar may have changed it.
    if (!app.window().is_maximized()) draw_resize_zones(app, root);
}

}  // namespace reelvane::ui
