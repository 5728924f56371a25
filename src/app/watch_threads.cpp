/*
 * Connects the game detection loop to the rest of the program and clears out expired temporary
 * clips. The host answers the loop's questions from shared parts and turns its decisions into
 * events, recorder commands and worker threads. It keeps the settings snapshot behind a quality or
 * hardware view, so that the calls following that view judge the same settings. Both thread
 * classes start their loop in the constructor, then stop and join it in the destructor.
 */
#include "app/watch_threads.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/clip_folder.hpp"
#include "app/recorder_setup.hpp"
#include "base/crash.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "core/clip_files.hpp"
#include "core/game_profile.hpp"
#include "games/icons.hpp"
#include "games/installed.hpp"
#include "recorder/frame_counters.hpp"

namespace reelvane {

std::optional<RunningGame> AppGameWatchHost::detect() { return detect_running_game(processes_); }

bool AppGameWatchHost::alive_with_main_window(std::uint32_t pid) {
    // The lookup comes first, so the window question is asked only for a pid that is in the
    // process list.
    return processes_.find(pid) != nullptr && has_main_window(pid);
}

std::optional<fs::path> AppGameWatchHost::process_exe(std::uint32_t pid) {
    const ProcessRecord* p = processes_.find(pid);
    // Empty in two cases: the pid is not listed, or its record has no path.
    return p ? p->exe : std::nullopt;
}

void AppGameWatchHost::update_game_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) {
    parts_.game.update_pid(decide);
}

void AppGameWatchHost::set_current_game(const std::optional<GameInfo>& game) { parts_.game.set_game(game); }

void AppGameWatchHost::push_game_changed(const std::optional<GameInfo>& game) {
    parts_.events.push(AppEvent::GameChanged{game});
}

void AppGameWatchHost::start_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) {
    // The thread can outlive this call, so path, id and pid are copied into it. The event queue is
    // held by reference and must outlive the thread.
    parts_.threads.start("spiel-icon", [&events = parts_.events, exe, id, pid](std::stop_token) {
        game_icon_thread(events, exe, id, pid);
    });
}

SharedRobloxPlace& AppGameWatchHost::roblox_place() { return roblox_place_state(); }
std::optional<fs::path> AppGameWatchHost::roblox_log_dir() { return reelvane::roblox_log_dir(); }
std::chrono::steady_clock::time_point AppGameWatchHost::now() { return std::chrono::steady_clock::now(); }

void AppGameWatchHost::start_roblox_lookup(std::uint64_t place_id) {
    parts_.threads.start("roblox-suche", [place_id](std::stop_token) { roblox_lookup_thread(place_id); });
}

// The recorder thread records the game it was told; it hears of a change
// before the tick that has to follow it.
void AppGameWatchHost::supervisor_tick() {
    const auto game = parts_.game.game();
    const std::uint32_t pid = parts_.game.pid();
    // The pid is compared too: when the same game comes back as process 900 after 400, the
    // recorder is told again.
    if (game != told_game_ || pid != told_pid_) {
        parts_.recorder.post(command::GameChanged{.game = game, .pid = pid});
        told_game_ = game;
        told_pid_ = pid;
    }
    parts_.recorder.tick_and_wait();
}

FrameCounters AppGameWatchHost::frame_counters() {
    // Three separate loads, not one joint snapshot: frames may be counted between them, so the
    // values can be slightly apart.
    return FrameCounters{FRAMES_ENCODED.load(), FRAMES_SKIPPED.load(), FRAMES_CAPTURED.load()};
}

QualityView AppGameWatchHost::quality_view() {
    // Kept for capture_source_height and apply_step_down, which then work from the settings this
    // view was made of.
    checked_ = parts_.settings.snapshot();
    const Settings& s = *checked_;
    QualityView v;
    if (const auto game = parts_.game.game()) v.current_game_id = game->id;
    // Without a game this is false, and the short circuit keeps the empty id from being
    // dereferenced.
    v.game_has_profile = v.current_game_id && s.profiles.contains(*v.current_game_id);
    v.auto_quality = s.auto_quality;
    v.benchmark_running = parts_.benchmark.running();
    v.recording_fps = parts_.supervisor.running_fps();
    v.fps = s.fps;
    v.max_height = s.max_height;
    return v;
}

std::uint32_t AppGameWatchHost::capture_source_height() {
    // Before the first quality view there is no kept snapshot, so a fresh one is taken.
    return reelvane::capture_source_size(checked_ ? *checked_ : parts_.settings.snapshot()).second;
}

bool AppGameWatchHost::apply_step_down(const StepDown& step) {
    // A step down needs a preceding quality_view; without one there are no settings to build on.
    if (!checked_) return false;
    Settings n = clone_settings(*checked_);
    n.fps = step.fps;
    n.max_height = step.max_height;
    // The events follow only a successful apply, so the user is not told of a change that did not
    // happen.
    if (!parts_.apply.apply(n, SettingsChange::automatic)) return false;
    parts_.events.push(AppEvent::SettingsChanged{});
    parts_.events.push(AppEvent::Notice{fmt::format("Aufnahme angepasst: {}", step.label),
                                        "Damit deine Clips flüssig bleiben", false});
    return true;
}

bool AppGameWatchHost::installing_update() { return parts_.update.installing(); }
bool AppGameWatchHost::benchmark_running() { return parts_.benchmark.running(); }

HardwareView AppGameWatchHost::hardware_view() {
    // Held apart from the quality snapshot, so a hardware check does not swap the settings a step
    // down builds on.
    hardware_ = parts_.settings.snapshot();
    HardwareView v;
    v.ui_shot = parts_.ui_shot;
    v.auto_quality = hardware_->auto_quality;
    v.buffer_on = hardware_->buffer_on;
    v.auto_key = hardware_->auto_key;
    return v;
}

std::string AppGameWatchHost::hardware_signature() {
    return reelvane::hardware_signature(hardware_ ? *hardware_ : parts_.settings.snapshot());
}

void AppGameWatchHost::start_auto_quality() {
    parts_.threads.start("auto-qualitaet", [&auto_quality = parts_.auto_quality](std::stop_token) {
        auto_quality.run(std::make_shared<BenchmarkProgress>());
    });
}

void AppGameWatchHost::log(std::string_view line) { log_line(line); }

// The host is built before the thread starts, because the loop uses it from its first step. The
// thread holds this object's address, so the object must stay where it is.
GameWatchThread::GameWatchThread(GameWatchParts parts) : host_(parts) {
    try {
        thread_ = start_jthread("erkennung", [this](std::stop_token stop) { game_watch_loop(host_, stop); });
    } catch (const std::system_error&) {
        throw Panic("Erkennungs-Thread");
    }
}

GameWatchThread::~GameWatchThread() {
    thread_.request_stop();
    // Joining here ends the loop while the host still exists, whatever the order of the members.
    if (thread_.joinable()) thread_.join();
}

std::size_t temp_clip_cleanup_once(const SettingsStore& settings, AppEvents& events) {
    const auto dir = current_clip_dir(settings);
    if (!dir) return 0;
    // The callbacks supply the expiry and the fav mark of a clip and do the deleting; a delete
    // that fails is passed on as false.
    const std::size_t count = temp_clip_cleanup_round(
        *dir, unix_now(),
        [](const fs::path& clip) {
            const Meta m = read_clip_meta(clip);
            return TempClipMeta{m.expires, m.fav};
        },
        [](const fs::path& clip) { return delete_clip_files(clip).has_value(); });
    // A round that deleted nothing leaves no log line and no event, so idle rounds don't fill the
    // log.
    if (count > 0) {
        log_line(temp_clips_deleted_line(count));
        events.push(AppEvent::TempClipsDeleted{});
    }
    return count;
}

TempClipThread::TempClipThread(const SettingsStore& settings, AppEvents& events) {
    try {
        // Cleans once right at the start and then after each wait. Both references are used until
        // the thread ends, so store and queue must outlive this object.
        thread_ = start_jthread("temp-clips", [&settings, &events](std::stop_token stop) {
            do {
                temp_clip_cleanup_once(settings, events);
            } while (sleep_unless_stopped(stop, kTempClipPeriod));
        });
    } catch (const std::system_error&) {
        throw Panic("Temp-Clip-Thread");
    }
}

TempClipThread::~TempClipThread() {
    thread_.request_stop();
    // The stop is looked at between rounds, so a clean-up already under way is finished before
    // this returns.
    if (thread_.joinable()) thread_.join();
}

void game_icon_thread(AppEvents& events, const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) {
    extract_game_icon(id, exe, pid);
    // Sent after the extraction, so a receiver that reloads icons finds the finished work; it is
    // sent whatever the extraction's outcome.
    events.push(AppEvent::IconsChanged{});
}

void refresh_game_icons_thread(AppEvents& events) {
    // Installed games come with a path and no process, hence pid 0. One event after the loop
    // covers the whole list.
    for (const auto& [id, exe] : installed_game_exes()) extract_game_icon(id, fs::path(exe), 0);
    events.push(AppEvent::IconsChanged{});
}

}  // namespace reelvane
