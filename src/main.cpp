// Reelvane: start-up, mode dispatch and the main loop.
//
// main binds the modules of this program to the start-up's service slots.
// A slot left empty is a step whose module this program does not have yet.

#include <filesystem>
#include <optional>
#include <string>

#include "app/apply_settings.hpp"
#include "app/dispatch.hpp"
#include "app/save_clip.hpp"
#include "app/shutdown.hpp"
#include "app/startup.hpp"
#include "core/crash.hpp"
#include "core/report.hpp"
#include "desktop/autostart.hpp"
#include "desktop/installer.hpp"
#include "desktop/migrations.hpp"
#include "desktop/update_check.hpp"
#include "desktop/update_signature.hpp"
#include "desktop/update_splash.hpp"
#include "platform/xlib_init.hpp"
#include "recorder/audio_modes.hpp"

namespace {

using namespace reelvane;
namespace fs = std::filesystem;

ModeTable program_modes() {
    ModeTable modes;
    modes.update_splash = run_update_splash_mode;
    modes.audio_sessions = run_audio_sessions_mode;
    modes.tone = run_tone_mode;
    modes.aac_test = run_aac_test_mode;
    modes.denoise_test = run_denoise_test_mode;
    modes.verify_sig = run_verify_sig_mode;
    modes.run_uninstaller = [](const Arguments& args) { run_uninstaller(args); };
    modes.wants_installer = [](const Arguments& args) { return wants_installer(args); };
    modes.run_installer = [](const Arguments& args) { return run_installer(args); };
    return modes;
}

StartupServices program_services() {
    StartupServices services;
    services.remove_splash_copies = remove_splash_copies;
    services.migrate_clip_folder = [](const std::string& save_dir) {
        return migrate_clip_folder(save_dir.empty() ? std::nullopt : std::optional<fs::path>(save_dir));
    };
    services.cleanup_old_installation = [](const fs::path& data) { return cleanup_old_installation(data); };
    services.set_autostart = set_autostart;
    services.remove_legacy_ffmpeg = remove_legacy_ffmpeg;
    services.refresh_shell_icons = refresh_shell_icons;
    services.update_check_loop = [] { update_check_loop(TrayBalloonCall{}); };
    return services;
}

void bind_core_services() {
    ApplyServices apply;
    apply.set_autostart = set_autostart;
    set_apply_services(std::move(apply));
    set_save_services(default_save_services());
    set_shutdown_services(ShutdownServices{});
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args(argv, argv + argc);
    install_crash_hook();
    platform::init_xlib_for_threads();

    if (const auto code = dispatch_mode(args, program_modes())) return *code;

    bind_core_services();
    return run_normal_start(args, program_services());
}
