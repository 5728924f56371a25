/*
 * Starts the program, passes requests between its parts and ends it. The constructor is the start
 * procedure: parts and lambda steps run one after another, and background threads already begin
 * inside it. After that, run opens the window or stays in the tray, holds its thread in the main
 * loop and then shuts down. The small overrides hand what tray, window and recorder thread ask for
 * to the part that does the work. A shut-down goes through one guard into exit_app, which ends the
 * process without running the destructor.
 */
#include "app/app.hpp"

#include <unistd.h>

#include <chrono>

#include "app/buffer_toggle.hpp"
#include "app/single_instance.hpp"
#include "app/update_workers.hpp"
#include "base/log.hpp"
#include "core/settings_file.hpp"

namespace reelvane {

using namespace std::chrono_literals;

// Members are built in the order app.hpp declares them, whatever the order written here, so moving
// a declaration there moves a start-up step. settings_unreadable_ has to stay declared before
// start_steps_: its initialiser would otherwise set it back to false after the step had stored its
// result.
App::App(const Arguments& args, AppDesks desks)
    : args_(args),
      desks_(desks),
      shutdown_([this] { exit_app(); }),
      splash_copies_([this] {
          // Binds the desk itself instead of this, because the thread starts while nearly all
          // members are still unbuilt.
          threads_.start("alte-kopien", [&desk = desks_.startup](std::stop_token stop) { desk.remove_splash_copies(stop); });
      }),
      start_(settings_.snapshot()),
      start_steps_([this] { settings_unreadable_ = run_start_steps(start_, desks_.startup); }),
      saver_(desks_.save, settings_, events_),
      supervisor_(desks_.supervisor, status_),
      hotkey_requests_(commands_, supervisor_, saver_),
      link_{settings_, events_, status_, game_, update_, benchmark_, window_, *this},
      tray_(window_.sender(), *this),
      show_listener_([this] {
          threads_.start("fenster-ruf", [this](std::stop_token stop) {
              show_window_listener(stop, window_, [this] { desks_.window.show(); });
          });
      }),
      hotkeys_(hotkey_requests_),
      applier_(settings_, hotkeys_, desks_.apply, commands_),
      recorder_(RecorderThreadParts{
          .commands = commands_,
          .supervisor = supervisor_,
          .engine = desks_.engine,
          .env = desks_.supervisor,
          .saver = saver_,
          .settings = settings_,
          .update = update_,
          .benchmark = benchmark_,
          .toggle = *this,
          .window = window_,
      }),
      start_hotkeys_([this] {
          if (settings_unreadable_)
              threads_.start("hinweis-start", [this](std::stop_token stop) {
                  if (sleep_unless_stopped(stop, 2s))
                      tray_.balloon(std::string(kSettingsUnreadableTitle), std::string(kSettingsUnreadableText));
              });
          // A failed registration does not stop the start; it leads to a balloon.
          const auto error = register_start_hotkeys(hotkeys_, start_, desks_.startup);
          if (!error) return;
          // The error is copied into the thread, since the local one is gone once this step
          // returns.
          threads_.start("hinweis-kuerzel", [this, error = *error](std::stop_token stop) {
              if (sleep_unless_stopped(stop, 2s)) tray_.balloon("Tastenkürzel nicht aktiv", hotkey_warning_text(error));
          });
      }),
      auto_quality_(AutoQualityParts{
          .desk = desks_.auto_quality,
          .settings = settings_,
          .apply = applier_,
          .ticks = commands_,
          .game = game_,
          .board = benchmark_,
          .events = events_,
      }),
      game_watch_(GameWatchParts{
          .game = game_,
          .recorder = commands_,
          .supervisor = supervisor_,
          .settings = settings_,
          .apply = applier_,
          .events = events_,
          .auto_quality = auto_quality_,
          .update = update_,
          .benchmark = benchmark_,
          .threads = threads_,
          .ui_shot = find_switch(args, "--ui-shot").has_value(),
      }),
      update_check_([this] {
          threads_.start("update-suche", [this](std::stop_token stop) {
              update_check_loop(stop, update_, events_,
                                [this](const std::string& title, const std::string& text) { tray_.balloon(title, text); });
          });
      }),
      temp_clips_(settings_, events_),
      icon_refresh_([this] { threads_.start("spiel-icons", [this](std::stop_token) { refresh_game_icons_thread(events_); }); }),
      signals_(*this, window_.sender()) {}

// The short threads and the window's media jobs on the settings' threads use
// the parts below them: they go first, the parts then in reverse order of
// their making.
App::~App() {
    settings_.end_jobs();
    // threads_ is declared near the top, so its own destructor would run after the parts these
    // threads use are gone; they have to be stopped here.
    threads_.stop_all();
}

int App::run() {
    if (!starts_in_tray(args_, start_)) desks_.window.run(link_);
    main_loop(window_, desks_.window, link_);
    // Does not come back, so the return below is never reached: this thread ends the process or
    // waits while another one does.
    shutdown_once();
    return 0;
}

void App::shutdown_once() { shutdown_.run(); }

// The recording is stopped before the final line is written: its threads log
// their own stop, and "Reelvane beendet" must stay the log's last line.
void App::exit_app() {
    recorder_.quit();
    saver_.finish_or_drop(kSaveGraceOnQuit);
    tray_.remove_icon();
    // The threads that have ended are joined; the rest end with the process.
    tray_.end();
    // The shut-down can itself run on one of these threads, such as the quit watchdog's; joining
    // them all would make it wait for itself.
    threads_.join_ended();
    log_line("Reelvane beendet");
    ::_exit(0);
}

void App::request_quit() { window_.request_quit(); }
void App::show_main_window() { desks_.window.show(); }
bool App::main_window_hidden() { return desks_.window.hidden(); }
void App::save_clip() { hotkey_requests_.save_clip(false); }

void App::start_quit_watchdog() {
    // If the quit has not ended the process after 3 s, this thread runs the shut-down itself; when
    // one has already begun, it waits in the guard.
    threads_.start("quit-wache", [this](std::stop_token stop) {
        if (sleep_unless_stopped(stop, 3s)) shutdown_once();
    });
}


void App::toggle_buffer_now() {
    reelvane::toggle_buffer(applier_, [](const OverlayNotice& notice) {
        show_overlay_notice(notice.title, notice.text, notice.kind, notice.position);
    });
}

// Every change that reaches the window's apply is one the user made.
Result<Settings> App::apply_settings(Settings next) { return applier_.apply(std::move(next), SettingsChange::deliberate); }
void App::run_benchmark(const BenchmarkProgressRef& progress) { (void)auto_quality_.run(progress); }
void App::stop_recorder() { commands_.post_and_wait(command::StopRecording{}); }
void App::tray_remove_icon() { tray_.remove_icon(); }

}  // namespace reelvane
