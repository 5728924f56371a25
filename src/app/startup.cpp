#include "app/startup.hpp"

#include <system_error>

#include <fmt/format.h>

#include "app/shutdown.hpp"
#include "app/single_instance.hpp"
#include "app/app_state.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "core/settings_file.hpp"
#include "core/version.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

StartupHooks default_startup_hooks() {
    return StartupHooks{
        .install_quit_signal_handlers = [] { install_quit_signal_handlers(); },
        .single_instance = [] { return single_instance(); },
        .start_show_window_listener =
            [](WindowCommandSender sender, std::function<void()> show) {
                start_detached([sender = std::move(sender), show = std::move(show)]() mutable {
                    show_window_listener(std::move(sender), std::move(show));
                });
            },
        .start_quit_signal_thread = [](WindowCommandSender sender) { start_quit_signal_thread(std::move(sender)); },
        .start_detached = [](std::function<void()> body) { start_detached(std::move(body)); },
        .log = [](std::string_view line) { log_line(line); },
        .is_installed_copy = [] { return is_installed_copy(); },
        .settings_unreadable = [] { return program_settings_store().unreadable(); },
    };
}

bool start_up(const Arguments& args, const StartupServices& sv, const StartupHooks& hooks,
              std::optional<WindowCommandSender>& main_sender) {
    hooks.install_quit_signal_handlers();
    if (!hooks.single_instance()) return false;

    if (sv.remove_splash_copies) hooks.start_detached(sv.remove_splash_copies);

    const Settings s = settings_snapshot();
    hooks.log(fmt::format("Reelvane {} gestartet", PROGRAM_VERSION));
    if (const auto why = hooks.settings_unreadable ? hooks.settings_unreadable() : std::nullopt) {
        hooks.log(fmt::format("{} ({})", kSettingsUnreadableText, *why));
        if (sv.settings_unreadable_notice) hooks.start_detached(sv.settings_unreadable_notice);
    }
    if (sv.remove_interrupted_writes)
        if (const auto text = sv.remove_interrupted_writes(s.save_dir)) hooks.log(*text);

    const auto data = data_dir();
    if (sv.migrate_clip_folder)
        if (const auto text = sv.migrate_clip_folder(s.save_dir)) hooks.log(*text);
    if (sv.remove_leftover_chunk_files) sv.remove_leftover_chunk_files();
    if (sv.cleanup_old_installation && data)
        if (const auto text = sv.cleanup_old_installation(*data)) hooks.log(*text);

    const bool installed = hooks.is_installed_copy();
    if (s.autostart && installed && sv.set_autostart) (void)sv.set_autostart(true);
    // Only the installed copy cleans its own folder: a copy started from
    // anywhere else must not delete a file beside itself.
    if (installed && sv.remove_legacy_ffmpeg && sv.remove_legacy_ffmpeg())
        hooks.log("Alte ffmpeg.exe entfernt (wird nicht mehr gebraucht)");
    if (sv.refresh_shell_icons && data && sv.refresh_shell_icons(*data))
        hooks.log(fmt::format("Icons für {} beim System aufgefrischt", PROGRAM_VERSION));
    if (data) {
        std::error_code ec;
        fs::remove_all(*data / "EBWebView", ec);
    }

    auto [sender, receiver] = make_channel<WindowCommand>();
    window_commands().replace(std::optional<WindowCommandReceiver>(std::move(receiver)));
    main_sender = sender;

    if (sv.start_tray_thread) sv.start_tray_thread(sender);
    hooks.start_show_window_listener(sender, sv.show_main_window);
    hooks.start_quit_signal_thread(sender);
    if (sv.start_hotkey_thread) sv.start_hotkey_thread();
    if (sv.register_hotkeys)
        if (auto ok = sv.register_hotkeys(s.hotkey_clip, s.hotkey_toggle, s.hotkey_temp); !ok) {
            hooks.log(fmt::format("Tastenkürzel nicht aktiv: {}", ok.error()));
            if (sv.hotkey_warning_notice)
                hooks.start_detached([notice = sv.hotkey_warning_notice, error = ok.error()] { notice(error); });
        }
    if (sv.start_game_watch) sv.start_game_watch();
    if (sv.update_check_loop) hooks.start_detached(sv.update_check_loop);
    if (sv.start_temp_clip_thread) sv.start_temp_clip_thread();
    if (sv.refresh_game_icons_thread) hooks.start_detached(sv.refresh_game_icons_thread);

    const bool tray_only = find_switch(args, "--autostart") && s.start_minimized;
    if (!tray_only && sv.run_main_window) sv.run_main_window();
    return true;
}

void main_loop(const StartupServices& sv) {
    while (true) {
        // A: a quit asked for while the window was open.
        if (app_state().quit_requested.load()) return;
        // B: the next command, pumping the thread's window messages between waits.
        while (true) {
            WindowCommand command{};
            RecvStatus got = RecvStatus::disconnected;
            {
                auto slot = window_commands().lock();
                if (*slot) got = (*slot)->recv_for(command, 250ms);
            }
            if (got == RecvStatus::disconnected) return;
            if (got == RecvStatus::timeout) {
                if (sv.pump_messages_for) sv.pump_messages_for(0ms);
                continue;
            }
            if (command == WindowCommand::quit) return;
            if (sv.run_main_window) sv.run_main_window();
            break;
        }
    }
}

int run_normal_start(const Arguments& args, const StartupServices& services) {
    std::optional<WindowCommandSender> main_sender;
    if (!start_up(args, services, default_startup_hooks(), main_sender)) return 0;
    main_loop(services);
    shutdown_once();
    return 0;
}

}  // namespace reelvane
