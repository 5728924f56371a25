#pragma once
// What the window reaches of the running program. The App hands it to the
// window each time the window opens; the window reads the boards, takes the
// events and the window commands, and asks for the rest through AppActions.
// Tests build one from parts of their own.

#include "app/app_events.hpp"
#include "app/benchmark_board.hpp"
#include "app/game_board.hpp"
#include "app/settings_store.hpp"
#include "app/status_board.hpp"
#include "app/update_board.hpp"
#include "app/window_control.hpp"
#include "base/errors.hpp"
#include "core/benchmark_progress.hpp"
#include "core/settings.hpp"
#include "desktop/update_install.hpp"

namespace reelvane {

class AppActions : public UpdateInstallCalls {
public:
    // The stored (normalised) settings, or the text of the step that failed.
    virtual Result<Settings> apply_settings(Settings next) = 0;
    // A normal clip of the buffer; returns at once (the recorder thread saves it).
    virtual void save_clip() = 0;
    // One run of the automatic quality on the calling thread.
    virtual void run_benchmark(const BenchmarkProgressRef& progress) = 0;
    // True when the hotkeys act only while an X11 program has the focus (a
    // Wayland desktop without the portal's global shortcuts).
    virtual bool hotkeys_need_x11_focus() = 0;
    // Whether the desktop shows the tray icon now; the window's close rules follow it.
    virtual bool tray_icon_shown() = 0;
    // The tray's "Beenden", also where no tray icon could be shown.
    virtual void quit_program() = 0;
};

struct AppLink {
    SettingsStore& settings;
    AppEvents& events;
    StatusBoard& status;
    GameBoard& game;
    UpdateBoard& update;
    BenchmarkBoard& benchmark;
    WindowControl& window;
    AppActions& actions;
};

}  // namespace reelvane
