/*
 * Runs the steps of a program start once, decides whether that start stays in the tray, and then
 * alternates between waiting for commands and running the window. run_start_steps and
 * register_start_hotkeys reach the system through the StartupDesk they are given;
 * ProgramStartupDesk is the real one and mostly forwards to free functions of the same name. Text
 * that a step returns goes to the log, and a failing step does not stop the next. main_loop blocks
 * its thread until a quit or a closed command channel ends it.
 */
#include "app/startup.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/folders.hpp"
#include "app/interrupted_writes.hpp"
#include "app/recorder_setup.hpp"
#include "base/log.hpp"
#include "core/settings_file.hpp"
#include "platform/proc_self.hpp"
#include "core/version.hpp"
#include "desktop/autostart.hpp"
#include "desktop/migrations.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void ProgramStartupDesk::remove_splash_copies(std::stop_token stop) { reelvane::remove_splash_copies(stop); }

// An empty save_dir is passed on as nullopt, so that the migration does not take it for a real
// path.
std::optional<std::string> ProgramStartupDesk::migrate_clip_folder(const std::string& save_dir) {
    return reelvane::migrate_clip_folder(save_dir.empty() ? std::nullopt : std::optional<fs::path>(save_dir));
}

std::optional<std::string> ProgramStartupDesk::cleanup_old_installation(const fs::path& data_dir) {
    return reelvane::cleanup_old_installation(data_dir);
}

Status ProgramStartupDesk::set_autostart(bool on) { return reelvane::set_autostart(on); }
bool ProgramStartupDesk::remove_legacy_ffmpeg() { return reelvane::remove_legacy_ffmpeg(); }
bool ProgramStartupDesk::refresh_shell_icons(const fs::path& data_dir) { return reelvane::refresh_shell_icons(data_dir); }
bool ProgramStartupDesk::is_installed_copy() { return reelvane::is_installed_copy(); }
void ProgramStartupDesk::log(std::string_view line) { log_line(line); }
std::optional<std::string> ProgramStartupDesk::settings_unreadable() { return program_settings_store().unreadable(); }

std::optional<std::string> ProgramStartupDesk::remove_interrupted_writes(const std::string& save_dir) {
    const auto clips = clip_dir(save_dir);
    const auto settings = settings_path();
    const auto started = platform::process_start_time();
    // All three values are needed. With one missing, nothing is removed and the caller gets the
    // same nullopt as for a run without a log line.
    if (!clips || !settings || !started) return std::nullopt;
    return reelvane::remove_interrupted_writes(*clips, settings->parent_path(), *started);
}

void ProgramStartupDesk::remove_leftover_chunk_files(const Settings& s) { reelvane::remove_leftover_chunk_files(s); }

bool run_start_steps(const Settings& s, StartupDesk& desk) {
    desk.log(fmt::format("Reelvane {} gestartet", PROGRAM_VERSION));
    // Kept until the end because it is also the return value; the steps in between still run on
    // the settings passed in.
    const auto unreadable = desk.settings_unreadable();
    if (unreadable) desk.log(fmt::format("{} ({})", kSettingsUnreadableText, *unreadable));
    if (const auto text = desk.remove_interrupted_writes(s.save_dir)) desk.log(*text);

    const auto data = data_dir();
    if (const auto text = desk.migrate_clip_folder(s.save_dir)) desk.log(*text);
    desk.remove_leftover_chunk_files(s);
    // Without a data folder this step, the icon refresh and the removal at the end are skipped;
    // the others still run.
    if (data)
        if (const auto text = desk.cleanup_old_installation(*data)) desk.log(*text);

    const bool installed = desk.is_installed_copy();
    // Only ever switches the entry on: with autostart off an existing entry is left alone. A
    // failure is neither logged nor returned.
    if (s.autostart && installed) (void)desk.set_autostart(true);
    // Only the installed copy cleans its own folder: a copy started from
    // anywhere else must not delete a file beside itself.
    if (installed && desk.remove_legacy_ffmpeg()) desk.log("Alte ffmpeg.exe entfernt (wird nicht mehr gebraucht)");
    if (data && desk.refresh_shell_icons(*data))
        desk.log(fmt::format("Icons für {} beim System aufgefrischt", PROGRAM_VERSION));
    if (data) {
        std::error_code ec;
        // The error_code overload keeps a missing or locked folder from throwing out of the start;
        // the result is ignored.
        fs::remove_all(*data / "EBWebView", ec);
    }
    return unreadable.has_value();
}

std::optional<std::string> register_start_hotkeys(HotkeyRegistrar& hotkeys, const Settings& s, StartupDesk& desk) {
    const auto ok = hotkeys.register_hotkeys(s.hotkey_clip, s.hotkey_toggle, s.hotkey_temp);
    if (ok) return std::nullopt;
    desk.log(fmt::format("Tastenkürzel nicht aktiv: {}", ok.error()));
    return ok.error();
}

bool starts_in_tray(const Arguments& args, const Settings& s) {
    // Both are needed: a start by hand opens the window even with start_minimized set, and so does
    // an autostart without it.
    return find_switch(args, "--autostart").has_value() && s.start_minimized;
}

void main_loop(WindowControl& control, MainWindow& window, AppLink& link) {
    while (true) {
        // A: a quit asked for while the window was open.
        if (control.quit_requested()) return;
        // B: the next command, handling the thread's window messages between waits.
        while (true) {
            WindowCommand command{};
            const RecvStatus got = control.wait_command(command, 250ms);
            // No sender is left, so no Show or Quit could arrive any more and waiting on would
            // hang the program.
            if (got == RecvStatus::disconnected) return;
            if (got == RecvStatus::timeout) {
                // Messages are handled only after a wait without a command, so they can lie for up
                // to 250 ms.
                window.pump_messages(0ms);
                continue;
            }
            if (command == WindowCommand::quit) return;
            // Any command but quit opens the window. The break afterwards leads back to check A,
            // which catches a quit flagged during the run without another wait.
            window.run(link);
            break;
        }
    }
}

}  // namespace reelvane
