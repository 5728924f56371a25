#pragma once
// The steps of the normal start that run once, in a fixed order, on the
// settings of the start (log line, migrations, autostart, leftovers), and
// the main loop between window runs. The App runs them; what they reach
// outside the program goes through StartupDesk, which tests fake.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/main_window.hpp"
#include "app/window_control.hpp"
#include "base/errors.hpp"
#include "core/report.hpp"
#include "core/settings.hpp"
#include "desktop/hotkeys.hpp"

namespace reelvane {

class StartupDesk {
public:
    virtual ~StartupDesk() = default;
    // Body of the thread that removes the copies of earlier updates after 30 s.
    virtual void remove_splash_copies(std::stop_token stop) = 0;
    virtual std::optional<std::string> migrate_clip_folder(const std::string& save_dir) = 0;
    virtual std::optional<std::string> cleanup_old_installation(const std::filesystem::path& data_dir) = 0;
    virtual Status set_autostart(bool on) = 0;
    virtual bool remove_legacy_ffmpeg() = 0;
    virtual bool refresh_shell_icons(const std::filesystem::path& data_dir) = 0;
    virtual bool is_installed_copy() = 0;
    virtual void log(std::string_view line) = 0;
    // Why the settings file could not be used; none when it loaded or is missing.
    virtual std::optional<std::string> settings_unreadable() = 0;
    // Removes what interrupted saves left in the clip folder of save_dir and
    // in the settings folder; the log line, when anything went.
    virtual std::optional<std::string> remove_interrupted_writes(const std::string& save_dir) = 0;
    // The files a killed recording left in the buffer folders.
    virtual void remove_leftover_chunk_files(const Settings& s) = 0;
};

// The desktop's migrations, autostart entry and shell icons; recorder.log.
class ProgramStartupDesk final : public StartupDesk {
public:
    void remove_splash_copies(std::stop_token stop) override;
    std::optional<std::string> migrate_clip_folder(const std::string& save_dir) override;
    std::optional<std::string> cleanup_old_installation(const std::filesystem::path& data_dir) override;
    Status set_autostart(bool on) override;
    bool remove_legacy_ffmpeg() override;
    bool refresh_shell_icons(const std::filesystem::path& data_dir) override;
    bool is_installed_copy() override;
    void log(std::string_view line) override;
    std::optional<std::string> settings_unreadable() override;
    std::optional<std::string> remove_interrupted_writes(const std::string& save_dir) override;
    void remove_leftover_chunk_files(const Settings& s) override;
};

// From the start line to the removal of "EBWebView", on the settings the
// start read. Every step goes on after a failure of the one before. True
// when the settings file could not be used: the caller tells the user once
// the tray is up.
[[nodiscard]] bool run_start_steps(const Settings& s, StartupDesk& desk);

// The start's registration of the settings' hotkeys. A failure is logged
// ("Tastenkürzel nicht aktiv: {}") and its text returned for the balloon
// that tells the user 2 s later; the start goes on without hotkeys.
std::optional<std::string> register_start_hotkeys(HotkeyRegistrar& hotkeys, const Settings& s, StartupDesk& desk);

// Whether the start stays in the tray without a window: "--autostart" and start_minimized.
bool starts_in_tray(const Arguments& args, const Settings& s);

// Waits for Show and Quit between window runs (250 ms waits, the main
// thread's window messages handled in between); returns when the program
// should end.
void main_loop(WindowControl& control, MainWindow& window, AppLink& link);

}  // namespace reelvane
