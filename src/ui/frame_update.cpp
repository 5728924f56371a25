/*
 * Keeps the window's state current and draws each pass. UiApp::update first drains background
 * replies, core events, the file dialog's answer and window commands into the UiApp, then copies
 * the core's status, game and settings. While the window is hidden or minimised it stops there,
 * slowed down; otherwise it handles keys, draws the window and the toast, and last applies the
 * intents gathered in the app. The toast and Escape rules are split into a deciding function and
 * an acting one, so the decisions can be read without any drawing.
 */
#include "ui/frame_update.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "base/env.hpp"
#include "base/guarded.hpp"
#include "base/numeric.hpp"
#include "core/window_commands.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/kit.hpp"
#include "ui/main_window.hpp"
#include "ui/pages/pages.hpp"
#include "ui/state/intents.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"

namespace reelvane::ui {

using namespace std::chrono_literals;

namespace {

// Joins the lambdas' call operators into one object, so std::visit picks the handler by type. A
// variant alternative that no handler accepts fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// The last quarter second of this span is the fade-out, see toast_layout.
constexpr float kToastSeconds = 3.1f;
// The GLFW backend indexes its key array by GLFW key codes; letters other
// than the few Dear ImGui names have no ImGuiKey of their own.
constexpr int kKeyK = 75;  // GLFW_KEY_K

// The object is never deleted, so the reference stays valid even while other statics are destroyed
// at exit.
Guarded<std::optional<UiClock::time_point>>& hidden_frame_slot() {
    static auto* slot = new Guarded<std::optional<UiClock::time_point>>();
    return *slot;
}

std::string available_text(std::string_view version) { return fmt::format("Version {} ist verfügbar.", version); }

void handle_message(UiApp& app, UiMsg& msg) {
    std::visit(
        Overloaded{
            [&](ClipList& m) {
                // Scans can overtake each other; the one started last wins.
                if (m.scan < app.clip_scan_shown) return;
                // An equal number is accepted: with 5 on show, a late 4 is dropped and a 5 is
                // taken.
                app.clip_scan_shown = m.scan;
                // The selection is held by path and shrinks to the clips that still exist. This
                // has to happen before m.clips is moved away below.
                std::set<std::string> kept;
                for (const auto& clip : m.clips)
                    if (app.library_page.selected.count(clip.path)) kept.insert(clip.path);
                app.library_page.selected = std::move(kept);
                app.clips = std::move(m.clips);
                app.refresh_games();
                if (app.clips.empty()) app.library_page.select_mode = false;
            },
            [&](AccountReceived& m) {
                // A background refresh may have been asked before the connect
                // stored the new address: only the connect's own reply ends it.
                if (m.quiet && app.connecting) return;
                app.connecting = false;
                if (!m.account) {
                    app.account.reset();
                    // A failed quiet refresh clears the account too, but leaves no error text.
                    if (!m.quiet) app.cloud_error = m.account.error();
                    return;
                }
                if (!m.quiet) {
                    app.show_toast_detail("Server verbunden", fmt::format("Angemeldet als {}", m.account->name), false,
                                          "check");
                    app.start_remote_list();
                }
                app.cloud_error.clear();
                // Moved last, because the toast above still reads the name.
                app.account = std::move(*m.account);
            },
            [&](RemoteClips& m) { app.remote_clips = std::move(m.clips); },
            [&](RemoteDeleted& m) {
                if (m.result)
                    app.show_toast("Vom Server gelöscht", "Der Link funktioniert nicht mehr", false);
                else
                    app.show_toast("Löschen fehlgeschlagen", m.result.error(), true);
                // Both requests go out after a failed deletion as well.
                app.start_remote_list();
                app.start_account(true);
            },
            [&](Uploaded& m) {
                // Without a share state the whole result is dropped: no link is copied and no
                // toast appears.
                if (!app.share) return;
                if (!m.result) {
                    app.share->stage = ShareState::Stage::Failed;
                    app.share->error = m.result.error();
                    return;
                }
                app.share->stage = ShareState::Stage::Done;
                app.share->link = m.result->url;
                app.window().copy_text(m.result->url);
                // The upload's reply carries the usage figures, so the account shows them before
                // the refresh started below has answered.
                if (app.account) {
                    app.account->used = m.result->used;
                    app.account->quota = m.result->quota;
                }
                app.show_toast_detail("Link erstellt & kopiert", m.result->url, false, "link");
                app.start_account(true);
            },
            [&](TrimDone& m) {
                // Cleared before the result is looked at, so a failed trim ends the busy state
                // too.
                app.clip_page.trimming = false;
                if (!m.clip) {
                    app.show_toast("Zuschneiden fehlgeschlagen", m.clip.error(), true);
                    return;
                }
                app.show_toast("Ausschnitt gespeichert", m.clip->title, false);
                app.start_clip_scan();
                // Opened from the message itself, since app.clips gets the new clip only when the
                // scan's own message arrives.
                app.open_clip(*m.clip);
            },
            [&](AudioDevices& m) { app.audio_devices = std::move(m); },
            [&](UpdateChecked& m) {
                std::visit(Overloaded{
                               [&](UpdateCheck::Available& a) {
                                   // The text is built first, as the next line moves the info
                                   // away.
                                   app.update_status = available_text(a.info.version);
                                   app.core().update.set_pending(std::optional(std::move(a.info)));
                               },
                               [&](UpdateCheck::NoUpdate&) {
                                   // Only a check that was asked for reports that nothing was
                                   // found or that it failed; otherwise the status text stays as
                                   // it is.
                                   if (m.requested) app.update_status = "Du hast die neueste Version.";
                               },
                               [&](UpdateCheck::Failed& f) {
                                   if (m.requested) app.update_status = f.text;
                               },
                           },
                           m.check.result);
            },
            [&](UpdateInstallFailed& m) {
                if (!app.update_dialog) return;
                app.update_dialog->stage = UpdateDialogState::Stage::Failed;
                app.update_dialog->error = std::move(m.text);
            },
            [&](SoundImported& m) {
                if (!m.settings) {
                    app.show_toast("Sound nicht übernommen", m.settings.error(), true);
                    return;
                }
                app.show_toast("Eigener Sound gesetzt", m.settings->sound_file, false);
                app.settings = std::move(*m.settings);
            },
            [&](Cameras& m) { app.cameras = std::move(m.names); },
        },
        msg);
}

void handle_event(UiApp& app, AppEvent& event) {
    std::visit(Overloaded{
                   [&](AppEvent::ClipSaved& e) {
                       // With the overlay setting on there is no toast, but the clip list is
                       // scanned again either way.
                       if (!app.settings.overlay)
                           app.show_toast("Clip gespeichert",
                                          fmt::format("{} · {}", e.clip.title, format_duration(e.clip.duration)), false);
                       app.start_clip_scan();
                   },
                   [&](AppEvent::SaveFailed& e) {
                       if (!app.settings.overlay) app.show_toast("Clip nicht gespeichert", e.text, true);
                   },
                   [&](AppEvent::TempClipsDeleted&) { app.start_clip_scan(); },
                   [&](AppEvent::IconsChanged&) { GAME_ICON_TEXTURES.prune_failed(); },
                   [&](AppEvent::GameChanged& e) {
                       if (e.game)
                           app.show_toast_title(fmt::format("{} erkannt", e.game->name), "Replay-Puffer startet", false,
                                                "bolt");
                   },
                   [&](AppEvent::UpdateAvailable&) {
                       // The version comes from the core's pending update, not from the event; if
                       // none is pending by now, the text stays.
                       if (const auto pending = app.core().update.pending())
                           app.update_status = available_text(pending->version);
                   },
                   [&](AppEvent::SettingsChanged&) { app.settings = app.core().settings.snapshot(); },
                   [&](AppEvent::Notice& e) { app.show_toast(e.title, e.text, e.error); },
               },
               event.kind);
}

void handle_file_dialog(UiApp& app) {
    if (!app.file_dialog_rx) return;
    FileDialogReply reply;
    // A zero timeout only polls, so a dialog left open does not hold up the frame.
    const RecvStatus got = app.file_dialog_rx->recv_for(reply, 0ns);
    if (got == RecvStatus::timeout) return;
    // The kind is copied and both slots are emptied before the reply is acted on, so each reply is
    // handled once and the early return below leaves no stale dialog behind.
    const auto kind = app.file_dialog_kind;
    app.file_dialog_rx.reset();
    app.file_dialog_kind.reset();
    // A closed channel, an empty reply or a missing kind ends the dialog without effect.
    if (got != RecvStatus::value || !reply || !kind) return;
    const std::string path = *reply;
    switch (*kind) {
        case FileDialogKind::Video: {
            const std::string stem = std::filesystem::path(path).stem().string();
            std::string game, game_id;
            if (app.current_game) {
                game = app.current_game->name;
                game_id = app.current_game->id;
            }
            app.begin_share(stem, std::move(game), std::move(game_id), path, std::nullopt);
            break;
        }
        case FileDialogKind::Sound:
            app.services().sound_import(app.ui_tx, path);
            break;
        case FileDialogKind::Folder:
            // A new scan starts only if the settings edit reports success.
            if (app.edit_settings([&](Settings& s) { s.save_dir = path; })) app.start_clip_scan();
            break;
    }
}

void handle_window_commands(UiApp& app) {
    while (auto command = app.core().window.try_command()) {
        if (*command == WindowCommand::show) {
            // The focus comes last, because a window has to be restored and visible to take it.
            app.window().set_minimized(false);
            app.window().set_visible(true);
            app.window().focus();
        } else {
            // The quit request must be recorded before close(): update() cancels a close that
            // arrives without one and hands it to close_window instead.
            app.core().window.request_quit();
            app.window().set_visible(false);
            app.window().close();
        }
    }
}

// Dear ImGui gives -1 for a key the backend has not mapped; such a key counts as not pressed.
bool key_pressed(int index, bool repeat) { return index >= 0 && ImGui::IsKeyPressed(index, repeat); }
int key(ImGuiKey k) { return ImGui::GetKeyIndex(k); }

// The shortcuts act before the frame draws, and each sees what the one
// before it changed: their intents are carried out at once, not after the
// frame, so the page shows the effect in this very frame.
void handle_shortcuts(UiApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    if (key_pressed(key(ImGuiKey_Escape), false)) apply_escape(app, escape_action(app));
    if (io.KeyCtrl && key_pressed(kKeyK, false)) {
        apply_clips_intent(app, ShowClips{});
        apply_clips_intent(app, FocusClipSearch{});
    }
    // From here on the keys belong to a text field that has the keyboard; Escape and Ctrl+K above
    // work even while typing.
    if (io.WantTextInput) return;
    if (io.KeyCtrl && app.library_page.select_mode && key_pressed(key(ImGuiKey_A), false)) toggle_select_all_visible(app);
    if (app.library_page.select_mode && !app.library_page.selected.empty() && key_pressed(key(ImGuiKey_Delete), false))
        confirm_delete_selected(app);
    if (app.page != Page::Clip || app.share) return;
    if (key_pressed(key(ImGuiKey_Space), false)) apply_clips_intent(app, TogglePlayInSelection{});
    // Space is passed on without a player, but seeking needs the player's duration and position.
    if (!app.player) return;
    // Repeat is on for the arrows alone, so holding one keeps seeking.
    const bool left = key_pressed(key(ImGuiKey_LeftArrow), true);
    const bool right = key_pressed(key(ImGuiKey_RightArrow), true);
    if (!left && !right) return;
    const double clip_duration = app.open_clip_info ? app.open_clip_info->duration : 0.0;
    apply_clips_intent(app, SeekClip{arrow_seek_target(app.player->duration(), app.player->position(), left, right,
                                                        clip_duration)});
}

void draw_window(UiApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Begin reads the padding, so the zero is needed only around it. Popping it right after keeps
    // it from windows opened later inside main_frame or modal_layer.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##hauptfenster", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    main_frame(app);
    ImGui::End();
    modal_layer(app);
}

}  // namespace

// Empty until the first pass that found the window hidden or minimised.
std::optional<UiClock::time_point> last_hidden_frame() { return hidden_frame_slot().copy(); }

// Steps five seconds and stays within the clip: in a clip of 20, right from 18 gives 20 and left
// from 3 gives 0. Right wins if both are pressed.
double arrow_seek_target(double player_duration, double position, bool left, bool right, double clip_duration) {
    // A position past the player's end is pulled back before the step: with a duration of 20, left
    // from 25 gives 15, not 20.
    const double from = std::min(std::max(player_duration, 0.001), std::max(position, 0.0));
    const double target = right ? from + 5.0 : (left ? from - 5.0 : from);
    // std::clamp requires the upper bound not to be below the lower one, hence the max with 0.
    return std::clamp(target, 0.0, std::max(clip_duration, 0.0));
}

// Picks one thing to close per key press, in this fixed order. A running download, installation or
// upload is not closed; the key then falls through to the later checks, so during an upload Escape
// can still end the select mode.
EscapeAction escape_action(const UiApp& app) {
    using Update = UpdateDialogState::Stage;
    if (app.fullscreen) return EscapeAction::LeaveFullscreen;
    if (app.pending_confirm) return EscapeAction::CloseConfirm;
    if (app.update_dialog && app.update_dialog->stage != Update::Downloading &&
        app.update_dialog->stage != Update::Installing)
        return EscapeAction::CloseUpdateDialog;
    if (app.share && app.share->stage != ShareState::Stage::Uploading) return EscapeAction::CloseShare;
    if (app.library_page.select_mode) return EscapeAction::EndSelectMode;
    return EscapeAction::None;
}

void apply_escape(UiApp& app, EscapeAction action) {
    switch (action) {
        case EscapeAction::None: break;
        case EscapeAction::LeaveFullscreen: apply_clips_intent(app, SetFullscreen{false}); break;
        case EscapeAction::CloseConfirm: apply_home_intent(app, DismissConfirm{}); break;
        case EscapeAction::CloseUpdateDialog: apply_intent(app, CloseUpdateDialog{}); break;
        case EscapeAction::CloseShare: apply_clips_intent(app, CloseSharePanel{}); break;
        case EscapeAction::EndSelectMode: apply_clips_intent(app, SetSelectMode{false}); break;
    }
}

std::optional<ToastLayout> toast_layout(float t, float title_width, float detail_width, ImVec2 screen) {
    // Written as a negation so that a NaN time gives no layout either.
    if (!(t <= kToastSeconds)) return std::nullopt;
    // Fades in over 0.18 s and out over the last 0.25 s: t = 0.09 gives 0.5, and so does t =
    // 2.975.
    const float a = std::clamp(std::min({t / 0.18f, 1.0f, (kToastSeconds - t) * 4.0f}), 0.0f, 1.0f);
    // Only the detail is capped: a title of 120 and a detail of 500 give 76 + 380 = 456.
    const float width = 76.0f + std::max(title_width, std::min(detail_width, 380.0f));
    const float right = screen.x - 24.0f;
    // While fading, the box sits up to 14 lower; at full alpha its bottom edge is 24 above the
    // screen's, since 82 - 58 = 24.
    const float top = screen.y - 82.0f + (1.0f - a) * 14.0f;
    return ToastLayout{a, Rect{{right - width, top}, {right, top + 58.0f}}};
}

void paint_toast(Painter& p, const Toast& toast, float t, ImVec2 screen) {
    const FontId title_font = font_id(13.0f, FontWeight::Bold);
    const FontId detail_font = font_id(12.0f, FontWeight::Regular);
    const auto layout = toast_layout(t, p.text_width(toast.title, title_font), p.text_width(toast.detail, detail_font), screen);
    if (!layout) return;
    const float a = layout->alpha;
    const Rect box = layout->box;
    const Color accent = toast.is_error ? palette::kAlert : palette::kLevelGreen;

    // Painted first, so the box covers all but the shadow's rim. Every colour here is scaled by a,
    // which makes the toast fade as one.
    paint_shadow(p, Rect{{box.min.x, box.min.y + 10}, {box.max.x, box.max.y + 10}}, 14.0f,
                 color_alpha(kBlack, 140.0f * a / 255.0f), 24.0f);
    p.rect_filled(box, 14.0f, color_alpha(rgb(0x18, 0x18, 0x26), 250.0f * a / 255.0f));
    p.rect_stroke(box, 14.0f, toast.is_error ? color_alpha(palette::kAlert, 0.5f * a) : scale_channels(white_veil(30), a),
                  1.0f);
    const ImVec2 disc{box.min.x + 30.0f, box.center().y};
    p.circle_filled(disc, 16.0f, color_alpha(accent, 0.16f * a));
    paint_icon(p, toast.icon, Rect::from_center(disc, {18, 18}), color_alpha(accent, a));
    paint_text(p, {box.min.x + 56.0f, box.center().y - 9.0f}, kLeftCenter, title_font,
               color_alpha(palette::kTextPrimary, a), toast.title);
    // The limit must match the cap in toast_layout; text starting at 56 then leaves 20 of the 76
    // as the right margin.
    paint_text(p, {box.min.x + 56.0f, box.center().y + 10.0f}, kLeftCenter, detail_font,
               color_alpha(palette::kTextMuted, a), elide_text(p, toast.detail, detail_font, 380.0f));
}

void drain_ui_events(UiApp& app) {
    while (auto msg = app.ui_rx.try_recv()) handle_message(app, *msg);
    for (auto& event : app.core().events.take()) handle_event(app, event);
    handle_file_dialog(app);
    handle_window_commands(app);
}

void UiApp::update() {
    thumbnail_cache_evict(*thumbnails, now_());

    // A close without a quit request is cancelled and passed to close_window, except in a run with
    // a shot folder, where it goes through.
    if (window_.close_requested()) {
        if (!core_.window.quit_requested() && !shot.folder) {
            window_.cancel_close();
            close_window(CloseRequest::desktop);
        }
    }
    if (core_.window.quit_requested()) window_.close();

    if (first_frame) {
        first_frame = false;
        if (const auto handle = window_.native_window()) {
            hwnd = handle;
            MAIN_WINDOW_HANDLE.exchange(handle);
        }
    }

    // Has to run before the hidden check below: the command that shows the window again arrives
    // here.
    drain_ui_events(*this);

    status = core_.status.copy();
    current_game = core_.game.game();
    // Catches settings that changed without an event; equal ones are left untouched.
    if (Settings live = core_.settings.snapshot(); !(live == settings)) settings = std::move(live);

    if (!shot.folder || env_set("TW_HIDE_TEST")) {
        if (MAIN_WINDOW_HANDLE.load() != 0 && (!window_.is_visible() || window_.is_minimized())) {
            // Its clock runs on while nothing is drawn, so a toast raised during the drain above
            // is dropped as well.
            toast.reset();
            hotkey_capture.reset();  // a key typed elsewhere must not become a hotkey
            {
                auto last = hidden_frame_slot().lock();
                const auto now = now_();
                // Spaces hidden passes at least 250 ms apart: if the last one ended 100 ms ago,
                // this sleeps for 150 ms.
                if (*last && now - **last < 250ms) sleep_(250ms - (now - **last));
                *last = now_();
            }
            // Keeps passes coming without any input, so messages and window commands are still
            // read.
            window_.request_repaint_after(500ms);
            return;
        }
    }

    if (shot.folder) shot_step(*this);

    // During a capture the shortcuts are off, so the key being recorded does not also trigger one.
    if (hotkey_capture) {
        window_.request_repaint_after(30ms);
        poll_hotkey_capture(*this);
    } else {
        handle_shortcuts(*this);
    }

    // Done before drawing, so the page uses the texture as updated for this pass.
    if (player) player->update_texture();

    draw_window(*this);

    if (toast) {
        const float t = std::chrono::duration<float>(now_() - toast->shown_at).count();
        if (t > kToastSeconds) {
            toast.reset();
        } else {
            window_.request_repaint_after(16ms);
            // The foreground list lies above every window, dialogs included.
            DrawListPainter p(ImGui::GetForegroundDrawList());
            paint_toast(p, *toast, t, ImGui::GetIO().DisplaySize);
        }
    }

    // Applied once drawing is over, so that the page and the dialogs are drawn from the same
    // state.
    apply_intents(*this, intents);

    if (page == Page::Settings && settings_section == SettingsSection::Sound) window_.request_repaint_after(80ms);
    // While the buffer is still filling, a pass per second keeps its figure moving; once it holds
    // clip_seconds, this request stops.
    if (status.running && status.buffered_seconds < status.clip_seconds) window_.request_repaint_after(1s);
    ui_map_flush();  // the test map of this frame: the chrome, the page, the dialogs, the toast
}

void UiApp::on_exit() {
    // Cleared first, so later readers of the handle find 0 instead of a window that is going away.
    MAIN_WINDOW_HANDLE.store(0);
    // A title still being edited on the clip page is saved before the app ends.
    if (page == Page::Clip) save_title_edit();
    if (player) {
        player->stop();
        player.reset();
    }
}

}  // namespace reelvane::ui
