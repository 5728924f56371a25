// Reelvane: start-up, mode dispatch and the main loop.
//
// main binds the modules of this program to the start-up's service slots.
// A slot left empty is a step whose module this program does not have yet.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/apply_settings.hpp"
#include "app/auto_quality.hpp"
#include "app/dispatch.hpp"
#include "app/media_test_mode.hpp"
#include "app/native_engine.hpp"
#include "app/player_test_mode.hpp"
#include "app/recorder_setup.hpp"
#include "app/save_clip.hpp"
#include "app/shutdown.hpp"
#include "app/interrupted_writes.hpp"
#include "app/startup.hpp"
#include "app/supervisor.hpp"
#include "app/update_workers.hpp"
#include "app/video_modes.hpp"
#include "base/crash.hpp"
#include "core/report.hpp"
#include "core/settings_file.hpp"
#include "base/threads.hpp"
#include "desktop/autostart.hpp"
#include "desktop/hotkeys.hpp"
#include "desktop/installer.hpp"
#include "desktop/migrations.hpp"
#include "desktop/overlay_notice.hpp"
#include "desktop/tray.hpp"
#include "desktop/update_check.hpp"
#include "desktop/update_signature.hpp"
#include "desktop/update_splash.hpp"
#include "games/detection.hpp"
#include "games/roblox.hpp"
#include "games/test_modes.hpp"
#include "app/watch_threads.hpp"
#include "media/media_probe.hpp"
#include "media/thumbnails.hpp"
#include "platform/proc_self.hpp"
#include "platform/xlib_init.hpp"
#include "recorder/audio_modes.hpp"
#include "recorder/frame_counters.hpp"
#include "recorder/rec_test_mode.hpp"
#include "ui/ui_shot_mode.hpp"
#include "ui/window_shell.hpp"

namespace {

using namespace reelvane;
namespace fs = std::filesystem;

ModeTable program_modes() {
    ModeTable modes;
    modes.rec_test = run_rec_test_mode;
    modes.update_splash = run_update_splash_mode;
    modes.audio_sessions = run_audio_sessions_mode;
    modes.tone = run_tone_mode;
    modes.aac_test = run_aac_test_mode;
    modes.icon_test = run_icon_test_mode;
    modes.bench = run_bench_mode;
    modes.games_test = run_games_test_mode;
    modes.denoise_test = run_denoise_test_mode;
    modes.media_test = run_media_test_mode;
    modes.ui_shot = ui::run_ui_shot_mode;
    modes.stretch_test = run_stretch_test_mode;
    modes.encoder_diag = run_encoder_diag_mode;
    modes.enc_test = run_enc_test_mode;
    modes.player_test = run_player_test_mode;
    modes.verify_sig = run_verify_sig_mode;
    modes.run_uninstaller = [](const Arguments& args) { run_uninstaller(args); };
    modes.wants_installer = [](const Arguments& args) { return wants_installer(args); };
    modes.run_installer = [](const Arguments& args) { return run_installer(args); };
    return modes;
}

GameWatchHooks game_watch_hooks(const Arguments& args) {
    GameWatchHooks hooks;
    hooks.recorder_supervisor_tick = [] { recorder_supervisor_tick(app_state()); };
    hooks.recording_fps = []() -> std::optional<std::uint32_t> {
        const auto running = app_state().recorder.copy();
        if (!running) return std::nullopt;
        return running->config.fps;
    };
    hooks.apply_settings = [](const Settings& s) -> Status {
        auto applied = apply_settings(app_state(), s);
        if (!applied) return std::unexpected(applied.error());
        return {};
    };
    hooks.capture_source_height = [](const Settings& s) { return capture_source_size(s).second; };
    hooks.hardware_signature = [](const Settings& s) { return hardware_signature(s); };
    hooks.start_auto_quality = start_auto_quality_thread;
    hooks.ui_shot = find_switch(args, "--ui-shot").has_value();
    hooks.frame_counters = [] { return FrameCounters{FRAMES_ENCODED.load(), FRAMES_SKIPPED.load(), FRAMES_CAPTURED.load()}; };
    return hooks;
}

// A press of a hotkey: the save action, or the buffer switch applied inside
// the apply's lock.
HotkeyActions hotkey_actions() {
    HotkeyActions actions;
    actions.save_clip = [](bool temp) { save_clip_action(temp); };
    actions.apply_settings_with = [](const std::function<void(Settings&)>& edit) {
        return apply_settings_with(app_state(), edit);
    };
    return actions;
}

// The tray's menu: its quit is the shut-down's path; "open" shows the window
// (also while it is hidden) and sends Show on the window-command channel.
TrayActions tray_actions() {
    TrayActions actions = quit_actions();
    actions.show_main_window = ui::show_main_window;
    actions.save_clip = [](bool temp) { save_clip_action(temp); };
    return actions;
}

StartupServices program_services(const Arguments& args) {
    StartupServices services;
    services.remove_splash_copies = remove_splash_copies;
    services.migrate_clip_folder = [](const std::string& save_dir) {
        return migrate_clip_folder(save_dir.empty() ? std::nullopt : std::optional<fs::path>(save_dir));
    };
    services.cleanup_old_installation = [](const fs::path& data) { return cleanup_old_installation(data); };
    services.remove_leftover_chunk_files = [] { remove_leftover_chunk_files(settings_snapshot()); };
    services.set_autostart = set_autostart;
    services.remove_legacy_ffmpeg = remove_legacy_ffmpeg;
    services.refresh_shell_icons = refresh_shell_icons;
    services.start_tray_thread = [](WindowCommandSender sender) { start_tray_thread(std::move(sender), tray_actions()); };
    services.start_hotkey_thread = [] { start_hotkey_thread(hotkey_actions()); };
    services.register_hotkeys = register_hotkeys;
    services.hotkey_warning_notice = [](std::string error) { hotkey_warning_notice(error); };
    services.settings_unreadable_notice = [] {
        start_up_balloon(std::string(kSettingsUnreadableTitle), std::string(kSettingsUnreadableText));
    };
    services.remove_interrupted_writes = [](const std::string& save_dir) -> std::optional<std::string> {
        const auto clips = clip_dir(save_dir);
        const auto settings = settings_path();
        const auto started = platform::process_start_time();
        if (!clips || !settings || !started) return std::nullopt;
        return remove_interrupted_writes(*clips, settings->parent_path(), *started);
    };
    services.update_check_loop = [] { update_check_loop(tray_balloon); };
    services.start_game_watch = [args] { start_game_watch(game_watch_hooks(args)); };
    services.start_temp_clip_thread = start_temp_clip_thread;
    services.refresh_game_icons_thread = refresh_game_icons_thread;
    services.run_main_window = ui::run_main_window;
    services.show_main_window = ui::show_main_window;
    services.pump_messages_for = [](std::chrono::milliseconds d) { ui::pump_messages_for(d); };
    return services;
}

SaveServices save_services() {
    SaveServices services = default_save_services();
    services.game_for_pid = game_for_pid;
    services.snapshot_jpg = snapshot_jpg;
    services.media_duration = media_duration;
    services.show_overlay_notice = [](const std::string& title, const std::string& text, std::uint8_t kind,
                                      const std::string& position) {
        show_overlay_notice(title, text, static_cast<NoticeKind>(kind), position);
    };
    services.roblox_place_name = []() -> std::optional<std::string> {
        SharedRobloxPlace& place = roblox_place_state();
        std::lock_guard lock(place.mutex);
        roblox_place_from_logs(place.state);
        const auto name = place.state.place_names.find(place.state.place_id);
        if (name == place.state.place_names.end()) return std::nullopt;
        return name->second;
    };
    return services;
}

void bind_core_services() {
    ApplyServices apply;
    apply.set_autostart = set_autostart;
    apply.register_hotkeys = register_hotkeys;
    set_apply_services(std::move(apply));
    set_save_services(save_services());
    set_shutdown_services(
        ShutdownServices{.tray_remove_icon = tray_remove_icon, .main_window_hidden = ui::main_window_hidden});
    recorder_supervisor().set_engine(std::make_shared<NativeRecorderEngine>());
}

// The benchmark records through the native recorder and reads the capture
// loop's counters; both the "--bench" mode and the automatic quality use it.
void bind_bench_services() {
    set_bench_services({.engine = std::make_shared<NativeRecorderEngine>(), .counters = [] {
                            return video::BenchCounters{FRAMES_ENCODED.load(), FRAMES_SKIPPED.load(), VIDEO_BYTES_ENCODED.load()};
                        }});
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args(argv, argv + argc);
    install_crash_hook();
    platform::init_xlib_for_threads();

    bind_bench_services();
    if (const auto code = dispatch_mode(args, program_modes())) return *code;

    bind_core_services();
    return run_normal_start(args, program_services(args));
}
