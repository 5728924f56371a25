#pragma once
// The normal start and the main loop. The start steps run in a fixed order;
// the desktop and window services are reached through StartupServices, which
// main fills with the modules this program has. An empty member is a step
// this program does not have: it is skipped.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "core/report.hpp"
#include "core/window_commands.hpp"

namespace reelvane {

struct StartupServices {
    // Desktop integration.
    std::function<void()> remove_splash_copies;  // thread body
    std::function<std::optional<std::string>(const std::string& save_dir)> migrate_clip_folder;
    std::function<std::optional<std::string>(const std::filesystem::path& data_dir)> cleanup_old_installation;
    std::function<Status(bool on)> set_autostart;
    std::function<bool()> remove_legacy_ffmpeg;
    std::function<bool(const std::filesystem::path& data_dir)> refresh_shell_icons;
    std::function<void(WindowCommandSender)> start_tray_thread;
    std::function<void()> start_hotkey_thread;
    std::function<Status(const std::string& clip, const std::string& toggle, const std::string& temp)>
        register_hotkeys;
    std::function<void(std::string error)> hotkey_warning_notice;  // thread body
    // Tells the user that the settings file could not be used (thread body).
    std::function<void()> settings_unreadable_notice;
    // Removes what interrupted saves left in the clip folder of save_dir and
    // in the settings folder; the log line, when anything went.
    std::function<std::optional<std::string>(const std::string& save_dir)> remove_interrupted_writes;
    std::function<void()> update_check_loop;                       // thread body
    // The recording: files a killed recording left behind.
    std::function<void()> remove_leftover_chunk_files;
    // Game detection.
    std::function<void()> start_game_watch;
    std::function<void()> start_temp_clip_thread;
    std::function<void()> refresh_game_icons_thread;  // thread body
    // The window.
    std::function<void()> run_main_window;
    std::function<void()> show_main_window;
    std::function<void(std::chrono::milliseconds)> pump_messages_for;
};

// The start's own steps, replaceable so a test can run the whole order.
struct StartupHooks {
    std::function<void()> install_quit_signal_handlers;
    std::function<bool()> single_instance;
    std::function<void(WindowCommandSender, std::function<void()> show_main_window)> start_show_window_listener;
    std::function<void(WindowCommandSender)> start_quit_signal_thread;
    std::function<void(std::function<void()>)> start_detached;  // unnamed threads whose handle is dropped
    std::function<void(std::string_view)> log;
    std::function<bool()> is_installed_copy;
    // Why the settings file could not be used; none when it loaded or is missing.
    std::function<std::optional<std::string>()> settings_unreadable;
};
StartupHooks default_startup_hooks();

// Normal-start steps up to the first window. False for a second instance:
// the process then ends with exit code 0, having logged nothing. The sender
// is main's own, kept until the main loop ends.
bool start_up(const Arguments& args, const StartupServices& services, const StartupHooks& hooks,
              std::optional<WindowCommandSender>& main_sender);

// Waits for Show and Quit between window runs (250 ms waits); returns when
// the program should end.
void main_loop(const StartupServices& services);

// start_up, main_loop, shut-down. Returns only for a second instance.
int run_normal_start(const Arguments& args, const StartupServices& services);

}  // namespace reelvane
