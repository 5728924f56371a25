/*
 * Builds the window's application object and carries out the operations its pages call. The
 * constructor copies the core's state, opens the reply channel and then starts workers that answer
 * on it. Page operations change the shared `page`, `player`, `open_clip_info` and `share` fields,
 * and `navigate` is where leaving a page saves the typed title, ends full screen and stops the
 * player. Edits go through the services first, and the local copies change after a success. The
 * free functions at the end look up games and pick the monitor for full screen.
 */
#include "ui/state/ui_app.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/media_workers.hpp"
#include "base/text.hpp"
#include "games/catalogue.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/images.hpp"
#include "ui/kit/kit.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kAccent = palette::kViolet;  // #b04eff

// The toolkit's own widgets (text fields, scroll bars, menus) in the
// window's dark theme; the kit's widgets draw their own colours.
void apply_window_theme(ImGuiStyle& style) {
    // Rewrites the whole colour table, so the premultiplication at the end starts from plain
    // colours even if the theme is applied again.
    ImGui::StyleColorsDark(&style);
    const auto grey = [](int v, float a = 1.0f) { return ImVec4(v / 255.0f, v / 255.0f, v / 255.0f, a); };
    const ImVec4 accent = kAccent.to_vec4();
    ImVec4 selection = accent;
    selection.w = 0.45f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = palette::kTextPrimary.to_vec4();
    c[ImGuiCol_TextDisabled] = palette::kTextMuted.to_vec4();
    // Alpha 0 keeps window and child backgrounds transparent, while popups get an opaque one
    // because they lie over other content.
    c[ImGuiCol_WindowBg] = grey(0x1b, 0.0f);
    c[ImGuiCol_ChildBg] = grey(0x1b, 0.0f);
    c[ImGuiCol_PopupBg] = grey(0x1b);
    c[ImGuiCol_Border] = grey(0x3c);
    c[ImGuiCol_FrameBg] = grey(0x1b);
    c[ImGuiCol_FrameBgHovered] = grey(0x2a);
    c[ImGuiCol_FrameBgActive] = grey(0x3c);
    c[ImGuiCol_Button] = grey(0x3c);
    c[ImGuiCol_ButtonHovered] = grey(0x46);
    c[ImGuiCol_ButtonActive] = grey(0x37);
    c[ImGuiCol_Header] = selection;
    c[ImGuiCol_HeaderHovered] = grey(0x46);
    c[ImGuiCol_HeaderActive] = selection;
    c[ImGuiCol_ScrollbarBg] = grey(0x1b, 0.0f);
    c[ImGuiCol_ScrollbarGrab] = grey(0x3c);
    c[ImGuiCol_ScrollbarGrabHovered] = grey(0x50);
    c[ImGuiCol_ScrollbarGrabActive] = grey(0x6e);
    c[ImGuiCol_CheckMark] = accent;
    c[ImGuiCol_SliderGrab] = accent;
    c[ImGuiCol_SliderGrabActive] = accent;
    c[ImGuiCol_TextSelectedBg] = selection;
    c[ImGuiCol_NavHighlight] = accent;
    c[ImGuiCol_Separator] = grey(0x3c);
    c[ImGuiCol_ResizeGrip] = grey(0x3c, 0.0f);
    style.FrameBorderSize = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.FrameRounding = 6.0f;
    // Has to come last: a colour set after it would stay unmultiplied, which matters for
    // translucent ones such as the selection at alpha 0.45.
    premultiply_style_colors(style);
}

std::vector<std::uint8_t> gradient_pixels() {
    std::vector<std::uint8_t> px(32 * 4);
    for (int i = 0; i < 32; ++i) {
        // Dividing by 31 rather than 32 makes both ends exact: pixel 0 is pure violet (0/31) and
        // pixel 31 pure pink (31/31).
        const Color c = color_lerp(palette::kViolet, palette::kPink, static_cast<float>(i) / 31.0f);
        px[i * 4] = c.r;
        px[i * 4 + 1] = c.g;
        px[i * 4 + 2] = c.b;
        px[i * 4 + 3] = c.a;
    }
    return px;
}

// Shared area in square pixels, 0 when the rectangles are apart or merely touch. The sums are
// 64-bit so that x + width cannot overflow. A window at x 1800, 400 wide, shares 2200 - 1920 = 280
// columns with a monitor starting at 1920.
std::int64_t overlap_area(const WindowRect& a, const WindowRect& b) {
    const std::int64_t w = std::min<std::int64_t>(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width) -
                           std::max<std::int64_t>(a.x, b.x);
    const std::int64_t h = std::min<std::int64_t>(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height) -
                           std::max<std::int64_t>(a.y, b.y);
    return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between the nearest edges, enough for comparing and free of a square root.
// Rectangles overlapping on one axis have a gap of 0 there, so only the other axis counts.
std::int64_t gap_distance(const WindowRect& a, const WindowRect& b) {
    auto gap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        // At most one difference is positive, depending on which side b lies. For a = 0..100 and b
        // = 150..300 they are 50 and -300, giving 50; overlapping spans give 0.
        return std::max<std::int64_t>({0, b0 - a1, a0 - b1});
    };
    const auto dx = gap(a.x, std::int64_t(a.x) + a.width, b.x, std::int64_t(b.x) + b.width);
    const auto dy = gap(a.y, std::int64_t(a.y) + a.height, b.y, std::int64_t(b.y) + b.height);
    return dx * dx + dy * dy;
}

}  // namespace

UiApp::UiApp(const CreationContext& context, AppLink core, std::unique_ptr<UiServices> services)
    : window_(context.window),
      repaint_(context.repaint),
      now_(context.now),
      sleep_(context.sleep),
      core_(core),
      services_(std::move(services)) {
    if (!services_) throw std::invalid_argument("UiApp without services");
    // Without an ImGui context there is no style to reach, so the theme is skipped and
    // construction goes on.
    if (ImGui::GetCurrentContext()) apply_window_theme(ImGui::GetStyle());

    const TextureMaker make = context.make_texture ? context.make_texture : TextureMaker(make_kit_texture);
    // A logo that cannot be decoded is no error: `logo_texture_` stays null and `logo_texture()`
    // returns none.
    if (auto logo = decode_app_icon(128)) {
        // The texture maker expects premultiplied pixels, so this must precede `make`.
        premultiply_rgba_linear(logo->rgba);
        logo_texture_ = make({static_cast<int>(logo->width), static_cast<int>(logo->height), logo->rgba});
    }
    const auto grad = gradient_pixels();
    grad_texture_ = make({32, 1, grad});

    started_at = now_();
    // The callback holds its own share of the repaint handle instead of `this`, so it does not
    // depend on the app's lifetime.
    thumbnails = std::make_unique<ThumbnailCache>(
        make, [repaint = repaint_] { repaint->request_repaint(); }, started_at);

    settings = core_.settings.snapshot();
    status = core_.status.copy();
    current_game = core_.game.game();
    games = services_->all_games();
    for (const auto& g : services_->installed_games()) installed_game_ids.push_back(g.info.id);
    {
        const ScreenshotRequest request = screenshot_request().copy();
        if (request.folder) {
            shot.folder = request.folder;
            shot.with_update = request.with_update;
            shot.step_started = started_at;
        }
    }

    // The channel must exist before the start calls below, which pass `ui_tx` to the workers.
    auto [tx, rx] = make_channel<UiMsg>();
    ui_tx = std::move(tx);
    ui_rx = std::move(rx);
    settings_page.server_edit = settings.server_url;
    settings_page.token_edit = settings.token;

    start_clip_scan();
    start_account(true);
    services_->audio_devices(workers_, ui_tx);
    services_->update_check(workers_, ui_tx, false);
}

UiApp::~UiApp() {
    // The workers may still answer on ui_tx or read the services: they end
    // before any member goes.
    workers_.stop_all();
    if (player) player->stop();
}

TextureRef UiApp::grad_texture() const { return grad_texture_ ? grad_texture_->ref() : TextureRef{}; }

std::optional<TextureRef> UiApp::logo_texture() const {
    if (!logo_texture_) return std::nullopt;
    return logo_texture_->ref();
}

// Replaces a toast still on show and restarts its time; the two variants below take an icon of the
// caller's choice.
void UiApp::show_toast(std::string_view title, std::string_view detail, bool is_error) {
    toast = Toast{std::string(title), std::string(detail), now_(), is_error ? "alert" : "check", is_error};
}

void UiApp::show_toast_title(std::string title, std::string_view detail, bool is_error, std::string_view icon) {
    toast = Toast{std::move(title), std::string(detail), now_(), std::string(icon), is_error};
}

void UiApp::show_toast_detail(std::string_view title, std::string detail, bool is_error, std::string_view icon) {
    toast = Toast{std::string(title), std::move(detail), now_(), std::string(icon), is_error};
}

// The edit runs on a copy, so a refused change leaves `settings` as it was. On success the value
// returned by the services is kept, not the one handed in.
bool UiApp::edit_settings(const std::function<void(Settings&)>& edit) {
    Settings next = clone_settings(settings);
    edit(next);
    auto applied = services_->apply_settings(std::move(next));
    if (!applied) {
        show_toast("Nicht gespeichert", applied.error(), true);
        return false;
    }
    settings = std::move(*applied);
    return true;
}

void UiApp::start_clip_scan() {
    // Incremented before the call, so the first scan carries number 1 while `clip_scan_shown`
    // starts at 0. The number lets a late answer of an older scan be told from the newest.
    services_->clip_scan(workers_, ui_tx, ++clip_scans_started);
}

void UiApp::start_account(bool quiet) {
    services_->account(workers_, ui_tx, quiet);
}

void UiApp::start_remote_list() {
    services_->remote_list(workers_, ui_tx);
}

void UiApp::navigate(Page target) {
    // Must run while `open_clip_info` and `title_edit` still belong to the clip being left.
    if (page == Page::Clip) save_title_edit();
    // Going to the clip view keeps the player and full screen; every other target ends both below.
    if (target == Page::Clip) {
        page = Page::Clip;
        return;
    }
    if (fullscreen) set_fullscreen(false);
    if (player) {
        player->stop();
        player.reset();
    }
    // Refreshes on entering one of these pages, not when it is chosen again while already open.
    if ((target == Page::Record || target == Page::Profiles) && target != page) refresh_games();
    if (target == Page::Shared && page != Page::Shared) {
        start_remote_list();
        start_account(true);
    }
    // Set last, because the checks above compare the old page with the target.
    page = target;
}

void UiApp::open_clip(const ClipInfo& clip) {
    // Saves the previous clip's title before the next line overwrites the text field.
    if (page == Page::Clip) save_title_edit();
    clip_page.title_edit = clip.title;
    clip_page.trim_start = 0;
    // The range is at least one second long: a duration of 0 gives an end of 1.0, while 12.5 stays
    // 12.5.
    clip_page.trim_end = std::max(clip.duration, 1.0);
    std::unique_ptr<ClipPlayer> next;
    next = services_->open_player(clip.path, clip.duration, repaint_);
    // The old player is stopped once the new one has been opened. If none came back, `player`
    // becomes null and the clip view opens without one.
    if (player) player->stop();
    player = std::move(next);
    if (player) {
        player->set_volume(std::min<std::uint32_t>(clip_page.volume, 100));
        player->seek(0);
    }
    open_clip_info = clip;
    page = Page::Clip;
}

// Can be called whenever the clip view is left: with no open clip or an unchanged trimmed title it
// writes nothing. On failure the typed text stays in the field and the stored title is untouched.
void UiApp::save_title_edit() {
    if (!open_clip_info) return;
    const std::string title = trim_white_space(clip_page.title_edit);
    if (title == open_clip_info->title) return;
    auto renamed = services_->rename_clip(open_clip_info->path, title);
    if (!renamed) {
        show_toast("Nicht gespeichert", renamed.error(), true);
        return;
    }
    // The list entry is updated before `*renamed` is moved from, and while `open_clip_info` still
    // holds the path to compare with.
    for (auto& c : clips)
        if (c.path == open_clip_info->path) c = *renamed;
    open_clip_info = std::move(*renamed);
    show_toast("Titel gespeichert", "", false);
}

void UiApp::begin_share(std::string title, std::string game, std::string game_id, std::optional<std::string> path,
                        std::optional<std::string> thumbnail) {
    // The running upload's reply belongs to its own record: a new panel now
    // would receive the old clip's link.
    if (share && share->stage == ShareState::Stage::Uploading) return;
    // Checked before the path, so without a server the user lands in the cloud settings and no
    // file dialog opens.
    if (settings.server_url.empty() || settings.token.empty()) {
        show_toast("Kein Server verbunden", "Trag zuerst deine Server-Adresse ein", true);
        navigate(Page::Settings);
        settings_section = SettingsSection::Cloud;
        return;
    }
    if (!path) {
        open_file_dialog(FileDialogKind::Video);
        return;
    }
    // Positional initialisation: the order must match the fields of `ShareState`, the two empty
    // braces being `link` and `error`. Each panel gets its own progress record.
    share = ShareState{std::move(title), std::move(game), std::move(game_id), std::move(*path), {}, {},
                       std::move(thumbnail), now_(), std::make_shared<TransferProgress>(), ShareState::Stage::Ready};
    start_account(true);
}

void UiApp::open_file_dialog(FileDialogKind kind) {
    // Dropping the old receiver first means a reply to an earlier dialog can no longer be taken
    // for this one's, and the kind is set once its receiver exists.
    file_dialog_rx.reset();
    file_dialog_kind.reset();
    file_dialog_rx = services_->file_dialog(kind, hwnd);
    file_dialog_kind = kind;
}

void UiApp::refresh_games() {
    std::vector<GameInfo> list = services_->all_games();
    // Captures `list` by reference, so it also sees entries added in the loop: two clips with the
    // same missing id add one game.
    const auto listed = [&list](std::string_view id) {
        return std::any_of(list.begin(), list.end(), [id](const GameInfo& g) { return g.id == id; });
    };
    for (const ClipInfo& clip : clips) {
        if (clip.game_id.size() < 2 || !clip.game_id.starts_with("s:") || clip.game.empty() || listed(clip.game_id))
            continue;
        GameInfo game = generic_game_info(clip.game);
        game.id = clip.game_id;  // the clip's own id, even where the name would now give another
        list.push_back(std::move(game));
    }
    games = std::move(list);
    installed_game_ids.clear();
    for (const auto& g : services_->installed_games()) installed_game_ids.push_back(g.info.id);
}

void UiApp::set_fullscreen(bool on) {
    // Before the first frame `hwnd` is 0 and nothing happens. The second test keeps a repeated
    // call from saving the full-screen rectangle over the remembered one.
    if (hwnd == 0 || fullscreen == on) return;
    if (on) {
        // Rectangle and maximised state are read before the window is changed; the rectangle also
        // selects the monitor. On 1920 x 1080 the window becomes 1920 x 1079.
        saved_window.rect = window_.window_rect();
        saved_window.zoomed = window_.is_maximized();
        if (*saved_window.zoomed) window_.set_maximized(false);
        if (const auto monitor = nearest_monitor(saved_window.rect, window_.monitors()))
            // One pixel short of the monitor's height: a window covering the
            // whole monitor is taken for a game in full screen.
            window_.place({monitor->x, monitor->y, monitor->width, monitor->height - 1}, true);
    } else {
        const bool remembered = saved_window.zoomed.has_value();
        // The rectangle is restored before maximising again; with nothing remembered a 1280 x 800
        // window is used.
        window_.place(remembered ? saved_window.rect : WindowRect{100, 100, 1280, 800}, false);
        if (remembered && *saved_window.zoomed) window_.set_maximized(true);
        saved_window.zoomed.reset();
    }
    fullscreen = on;
}

void UiApp::hide_window() {
    if (page == Page::Clip) {
        save_title_edit();
        navigate(Page::Clips);
    }
    // Covers a player still present when another page is showing; coming from the clip view,
    // `navigate` has already ended it.
    if (player) {
        player->stop();
        player.reset();
    }
    // Done before hiding, so the window comes back with its normal place and size.
    set_fullscreen(false);
    thumbnails->clear();
    window_.set_visible(false);
}

void UiApp::close_window(CloseRequest request) {
    const bool tray = services_->tray_icon_shown();
    // `close_action` makes the choice from the request and whether the tray icon shows at this
    // moment.
    switch (close_action(request, tray)) {
        case CloseAction::hide_to_tray: hide_window(); break;
        case CloseAction::minimise: window_.set_minimized(true); break;
        case CloseAction::quit:
            services_->quit_program();
            break;
    }
}

GameInfo find_game(const std::vector<GameInfo>& games, std::string_view id,
                   const std::function<std::vector<InstalledGame>()>& installed) {
    for (const auto& g : games)
        if (g.id == id) return g;
    if (auto builtin = builtin_game_by_id(id)) return *builtin;
    // Asked last, so the installed games are fetched only if the list and the built-in games lack
    // the id; an empty function skips the step.
    if (installed)
        for (const auto& g : installed())
            if (g.info.id == id) return g.info;
    return DESKTOP_GAME;
}

GameInfo find_game(const std::vector<GameInfo>& games, std::string_view id, UiServices& services) {
    return find_game(games, id, [&services] { return services.installed_games(); });
}

std::string game_id_by_name(const std::vector<GameInfo>& games, std::string_view name) {
    for (const auto& g : games)
        if (g.name == name) return g.id;
    return {};
}

std::optional<WindowRect> nearest_monitor(const WindowRect& window, const std::vector<WindowRect>& monitors) {
    std::optional<WindowRect> best;
    std::int64_t best_overlap = 0;
    for (const auto& m : monitors) {
        const auto a = overlap_area(window, m);
        // Strictly greater: a monitor without overlap is not chosen here, and on a tie the earlier
        // one stays.
        if (a > best_overlap) {
            best_overlap = a;
            best = m;
        }
    }
    if (best) return best;
    std::int64_t best_gap = 0;
    for (const auto& m : monitors) {
        const auto d = gap_distance(window, m);
        // The first monitor is taken whatever its distance, so the starting `best_gap` of 0 does
        // not block it; an empty list leaves `best` unset.
        if (!best || d < best_gap) {
            best_gap = d;
            best = m;
        }
    }
    return best;
}

}  // namespace reelvane::ui
