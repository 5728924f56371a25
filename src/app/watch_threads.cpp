#include "app/watch_threads.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/clip_folder.hpp"
#include "app/app_state.hpp"
#include "core/clip_files.hpp"
#include "base/crash.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "games/icons.hpp"
#include "games/installed.hpp"

namespace reelvane {

std::optional<RunningGame> AppGameWatchHost::detect() { return detect_running_game(processes_); }

bool AppGameWatchHost::alive_with_main_window(std::uint32_t pid) {
    return processes_.find(pid) != nullptr && has_main_window(pid);
}

std::optional<fs::path> AppGameWatchHost::process_exe(std::uint32_t pid) {
    const ProcessRecord* p = processes_.find(pid);
    return p ? p->exe : std::nullopt;
}

void AppGameWatchHost::update_game_pid(const std::function<std::uint32_t(std::uint32_t)>& decide) {
    auto pid = app_state().game_pid.lock();
    *pid = decide(*pid);
}

void AppGameWatchHost::set_current_game(const std::optional<GameInfo>& game) { app_state().current_game.replace(game); }

void AppGameWatchHost::push_game_changed(const std::optional<GameInfo>& game) {
    push_event(AppEvent::GameChanged{game});
}

void AppGameWatchHost::start_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) {
    start_detached([exe, id, pid] { game_icon_thread(exe, id, pid); });
}

SharedRobloxPlace& AppGameWatchHost::roblox_place() { return roblox_place_state(); }
std::optional<fs::path> AppGameWatchHost::roblox_log_dir() { return reelvane::roblox_log_dir(); }
std::chrono::steady_clock::time_point AppGameWatchHost::now() { return std::chrono::steady_clock::now(); }

void AppGameWatchHost::start_roblox_lookup(std::uint64_t place_id) {
    start_detached([place_id] { roblox_lookup_thread(place_id); });
}

void AppGameWatchHost::supervisor_tick() {
    if (hooks_.recorder_supervisor_tick) hooks_.recorder_supervisor_tick();
}

FrameCounters AppGameWatchHost::frame_counters() { return hooks_.frame_counters ? hooks_.frame_counters() : FrameCounters{}; }

QualityView AppGameWatchHost::quality_view() {
    checked_ = settings_snapshot();
    const Settings& s = *checked_;
    QualityView v;
    if (const auto game = app_state().current_game.copy()) v.current_game_id = game->id;
    v.game_has_profile = v.current_game_id && s.profiles.contains(*v.current_game_id);
    v.auto_quality = s.auto_quality;
    v.benchmark_running = app_state().benchmark_running.load();
    v.recording_fps = hooks_.recording_fps ? hooks_.recording_fps() : std::nullopt;
    v.fps = s.fps;
    v.max_height = s.max_height;
    return v;
}

std::uint32_t AppGameWatchHost::capture_source_height() {
    if (!hooks_.capture_source_height) return 0;
    return hooks_.capture_source_height(checked_ ? *checked_ : settings_snapshot());
}

bool AppGameWatchHost::apply_step_down(const StepDown& step) {
    if (!hooks_.apply_settings || !checked_) return false;
    Settings n = clone_settings(*checked_);
    n.fps = step.fps;
    n.max_height = step.max_height;
    if (!hooks_.apply_settings(n)) return false;
    push_event(AppEvent::SettingsChanged{});
    push_event(AppEvent::Notice{fmt::format("Aufnahme angepasst: {}", step.label), "Damit deine Clips flüssig bleiben",
                                false});
    return true;
}

bool AppGameWatchHost::installing_update() { return app_state().installing_update.load(); }
bool AppGameWatchHost::benchmark_running() { return app_state().benchmark_running.load(); }

HardwareView AppGameWatchHost::hardware_view() {
    hardware_ = settings_snapshot();
    HardwareView v;
    // Without a benchmark to start there is nothing to check.
    v.ui_shot = hooks_.ui_shot || !hooks_.start_auto_quality || !hooks_.hardware_signature;
    v.auto_quality = hardware_->auto_quality;
    v.buffer_on = hardware_->buffer_on;
    v.auto_key = hardware_->auto_key;
    return v;
}

std::string AppGameWatchHost::hardware_signature() {
    if (!hooks_.hardware_signature) return {};
    return hooks_.hardware_signature(hardware_ ? *hardware_ : settings_snapshot());
}

void AppGameWatchHost::start_auto_quality() {
    if (hooks_.start_auto_quality) hooks_.start_auto_quality();
}

void AppGameWatchHost::log(std::string_view line) { log_line(line); }

void start_game_watch(GameWatchHooks hooks) {
    try {
        start_detached("erkennung", [hooks = std::move(hooks)] {
            // Lives as long as the thread, that is until the process ends.
            auto* host = new AppGameWatchHost(hooks);
            game_watch_loop(*host);
        });
    } catch (const std::system_error&) {
        throw Panic("Erkennungs-Thread");
    }
}

std::size_t temp_clip_cleanup_once() {
    const auto dir = current_clip_dir();
    if (!dir) return 0;
    const std::size_t count = temp_clip_cleanup_round(
        *dir, unix_now(),
        [](const fs::path& clip) {
            const Meta m = read_clip_meta(clip);
            return TempClipMeta{m.expires, m.fav};
        },
        [](const fs::path& clip) { return delete_clip_files(clip).has_value(); });
    if (count > 0) {
        log_line(temp_clips_deleted_line(count));
        push_event(AppEvent::TempClipsDeleted{});
    }
    return count;
}

void start_temp_clip_thread() {
    try {
        start_detached("temp-clips", [] {
            for (;;) {
                temp_clip_cleanup_once();
                std::this_thread::sleep_for(kTempClipPeriod);
            }
        });
    } catch (const std::system_error&) {
        throw Panic("Temp-Clip-Thread");
    }
}

void game_icon_thread(const std::optional<fs::path>& exe, const std::string& id, std::uint32_t pid) {
    extract_game_icon(id, exe, pid);
    push_event(AppEvent::IconsChanged{});
}

void refresh_game_icons_thread() {
    for (const auto& [id, exe] : installed_game_exes()) extract_game_icon(id, fs::path(exe), 0);
    push_event(AppEvent::IconsChanged{});
}

}  // namespace reelvane
