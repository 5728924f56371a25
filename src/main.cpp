// Reelvane: start-up, mode dispatch and the program's App.
//
// main binds the diagnostic modes to their modules, claims the single
// instance and builds the App with the program's own desks; the App does
// the rest of the normal start and owns its parts until the process ends.

#include <optional>

#include "app/app.hpp"
#include "app/auto_quality.hpp"
#include "app/dispatch.hpp"
#include "app/media_test_mode.hpp"
#include "app/native_engine.hpp"
#include "app/player_test_mode.hpp"
#include "app/save_clip.hpp"
#include "app/shutdown.hpp"
#include "app/single_instance.hpp"
#include "app/startup.hpp"
#include "app/supervisor.hpp"
#include "app/video_modes.hpp"
#include "base/crash.hpp"
#include "core/report.hpp"
#include "desktop/installer.hpp"
#include "desktop/update_signature.hpp"
#include "desktop/update_splash.hpp"
#include "games/test_modes.hpp"
#include "platform/xlib_init.hpp"
#include "recorder/audio_modes.hpp"
#include "recorder/rec_test_mode.hpp"
#include "ui/ui_shot_mode.hpp"
#include "ui/window_shell.hpp"

namespace {

using namespace reelvane;

ModeTable program_modes(RecorderEngine& engine) {
    ModeTable modes;
    modes.rec_test = run_rec_test_mode;
    modes.update_splash = run_update_splash_mode;
    modes.audio_sessions = run_audio_sessions_mode;
    modes.tone = run_tone_mode;
    modes.aac_test = run_aac_test_mode;
    modes.icon_test = run_icon_test_mode;
    modes.bench = [&engine](const Arguments& args, std::size_t at) { return run_bench_mode(args, at, engine); };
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

}  // namespace

int main(int argc, char** argv) {
    const Arguments args(argv, argv + argc);
    install_crash_hook();
    platform::init_xlib_for_threads();

    NativeRecorderEngine engine;
    if (const auto code = dispatch_mode(args, program_modes(engine))) return *code;

    install_quit_signal_handlers();
    // A second instance has asked the first one to show its window: it ends
    // here, having logged nothing and read no settings.
    if (!single_instance()) return 0;

    ProgramStartupDesk startup;
    ProgramSaveDesk save;
    ProgramApplyDesk apply;
    ProgramAutoQualityDesk auto_quality(engine);
    ProgramSupervisorEnv supervisor;
    ui::ProgramWindow window;
    App app(args, AppDesks{
                      .startup = startup,
                      .save = save,
                      .apply = apply,
                      .auto_quality = auto_quality,
                      .supervisor = supervisor,
                      .engine = engine,
                      .window = window,
                  });
    return app.run();
}
