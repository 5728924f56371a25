#pragma once
// The running program. The App owns every long-lived part of a normal
// start, built in the order of the start-up steps and torn down in reverse:
// the live settings, the boards the window reads, the save worker and the
// recorder supervisor, the tray, the hotkeys, the recorder thread, the game
// watch and the other background threads. Hotkeys, tray and window reach
// the recording only through the recorder thread's commands.
//
// A quit ends the process with _exit(0) once the shut-down's steps are done
// (shutdown_once); the teardown in reverse is for the steps that go before.

#include <stop_token>

#include "app/app_events.hpp"
#include "app/app_link.hpp"
#include "app/apply_settings.hpp"
#include "app/auto_quality.hpp"
#include "app/benchmark_board.hpp"
#include "app/game_board.hpp"
#include "app/main_window.hpp"
#include "app/recorder_commands.hpp"
#include "app/recorder_thread.hpp"
#include "app/save_clip.hpp"
#include "app/settings_store.hpp"
#include "app/shutdown.hpp"
#include "app/startup.hpp"
#include "app/status_board.hpp"
#include "app/supervisor.hpp"
#include "app/update_board.hpp"
#include "app/watch_threads.hpp"
#include "app/window_control.hpp"
#include "base/thread_group.hpp"
#include "core/report.hpp"
#include "desktop/hotkeys.hpp"
#include "desktop/tray.hpp"

namespace reelvane {

// What the App reaches outside the program; main passes the program's own.
struct AppDesks {
    StartupDesk& startup;
    SaveDesk& save;
    ApplyDesk& apply;
    AutoQualityDesk& auto_quality;
    SupervisorEnv& supervisor;
    RecorderEngine& engine;
    MainWindow& window;
};

class App final : private TrayActions, private BufferToggle, private AppActions {
public:
    // The normal start from the removal of old update copies to the
    // temporary-clip clean-up (the single-instance test comes before it).
    App(const Arguments& args, AppDesks desks);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The window (unless the start stays in the tray), the main loop, then
    // the shut-down; does not come back.
    int run();

    // Stops the recording, removes the tray icon, logs "Reelvane beendet"
    // and ends the process with exit code 0; the first caller runs it, any
    // later one waits and so never returns either.
    void shutdown_once() override;

private:
    // A start-up step run where its member stands.
    struct Step {
        template <class F>
        explicit Step(F&& step) {
            step();
        }
    };

    void exit_app();

    // TrayActions
    void request_quit() override;
    void show_main_window() override;
    bool main_window_hidden() override;
    void save_clip() override;
    void start_quit_watchdog() override;
    // BufferToggle (on the recorder thread)
    void toggle_buffer_now() override;
    // AppActions
    Result<Settings> apply_settings(Settings next) override;
    void run_benchmark(const BenchmarkProgressRef& progress) override;
    bool hotkeys_need_x11_focus() override { return hotkeys_.need_x11_focus(); }
    bool tray_icon_shown() override { return tray_.icon_shown(); }
    void quit_program() override { tray_.quit(); }
    void stop_recorder() override;
    void tray_remove_icon() override;

    const Arguments args_;
    AppDesks desks_;
    ThreadGroup threads_;          // the short threads; asked to stop and joined before anything else goes
    OnceGuard shutdown_;           // made before any thread that may end the process
    Step splash_copies_;           // the copies of earlier updates, 30 s after the start
    SettingsStore settings_;
    const Settings start_;         // the settings every later start-up step reads
    bool settings_unreadable_ = false;  // told by a balloon once the tray is up
    Step start_steps_;             // start line, migrations, autostart, leftovers
    WindowControl window_;         // the window-command channel and the quit flag
    AppEvents events_;
    StatusBoard status_;
    GameBoard game_;
    UpdateBoard update_;
    BenchmarkBoard benchmark_;
    RecorderCommands commands_;
    ClipSaver saver_;
    RecorderSupervisor supervisor_;
    HotkeyRequests hotkey_requests_;
    AppLink link_;
    Tray tray_;
    Step show_listener_;           // a second start shows this one's window
    HotkeyThread hotkeys_;
    SettingsApplier applier_;
    RecorderThread recorder_;
    Step start_hotkeys_;           // and the balloons of the start's problems, 2 s later
    AutoQuality auto_quality_;
    GameWatchThread game_watch_;
    Step update_check_;
    TempClipThread temp_clips_;
    Step icon_refresh_;
    // Last: a signal or a lost X server runs the shut-down on this thread,
    // which needs every part above; one that comes earlier waits in the pipe.
    QuitSignalThread signals_;
};

}  // namespace reelvane
