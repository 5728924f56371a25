#include "app/save_clip.hpp"

#include <unistd.h>

#include <ctime>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/supervisor.hpp"
#include "core/clip_files.hpp"
#include "core/clip_length.hpp"
#include "base/folders.hpp"
#include "base/guarded.hpp"
#include "base/log.hpp"
#include "desktop/sounds.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "platform/x_foreground.hpp"
#include "recorder/mixer.hpp"
#include "recorder/native_recorder.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kForbiddenNameChars = "<>:\"/\\|?*";

Guarded<SaveServices>& program_services() {
    static auto* services = new Guarded<SaveServices>(default_save_services());
    return *services;
}

std::string local_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return "1970-01-01 00-00-00";
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text, n);
}

void log_through(const SaveServices& services, std::string_view line) {
    if (services.log)
        services.log(line);
    else
        log_line(line);
}

// The game the clip is filed under. A clip of a captured game window always
// stays with the game; otherwise the window in front must belong to the game
// (or to another process of the same game), or there must be none.
std::optional<GameInfo> filed_game(AppState& state, std::optional<GameInfo> game, const RunningRecorder& running,
                                   const SaveServices& services) {
    if (!game || running.config.window_pid != 0) return game;
    const std::uint32_t game_pid = state.game_pid.copy();
    const std::uint32_t front = services.foreground_pid ? services.foreground_pid() : 0;
    bool keep = true;
    if (front == 0 || front == game_pid) {
        keep = true;
    } else if (front == services.own_pid) {
        keep = false;
    } else {
        const auto owner = services.game_for_pid ? services.game_for_pid(front) : std::nullopt;
        keep = owner && owner->id == game->id;
    }
    if (keep) return game;
    log_through(services, fmt::format("Clip als Desktop: Vordergrund-Prozess Some({}) gehört nicht zu {} (pid {})",
                                      front, game->name, game_pid));
    return std::nullopt;
}

}  // namespace

SaveServices default_save_services() {
    return SaveServices{
        .system_time = [] { return static_cast<std::uint64_t>(system_time_filetime()); },
        .local_date = local_date_now,
        .unix_now = unix_now,
        .foreground_pid = platform::foreground_window_pid,
        .own_pid = static_cast<std::uint32_t>(::getpid()),
        .game_for_pid = {},
        .roblox_place_name = {},
        .play_save_sound = [](const Settings& s) { play_save_sound(s); },
        .play_error_sound = [](std::uint32_t volume) { play_error_sound(volume); },
        .show_overlay_notice = {},
        .snapshot_jpg = {},
        .media_duration = {},
        .start_worker = [](std::function<void()> body) { start_detached(std::move(body)); },
        .log = [](std::string_view line) { log_line(line); },
    };
}

void set_save_services(SaveServices services) { program_services().replace(std::move(services)); }

std::string clip_file_stem(std::string_view source) {
    if (source.empty()) return "Clip";
    std::string stem(source);
    for (char& ch : stem) {
        const auto b = static_cast<unsigned char>(ch);
        if (kForbiddenNameChars.find(ch) != std::string_view::npos || b < 0x20 || b == 0x7F) ch = '_';
    }
    // A file name holds at most 255 bytes here; the date, a counter, ".part.mp4"
    // and the side files' ".json" must still fit behind the stem.
    return std::string(cut_to_bytes(stem, kClipStemMaxBytes));
}

fs::path free_clip_path(const fs::path& dir, std::string_view stem, std::string_view date) {
    fs::path path = dir / fmt::format("{} {}.mp4", stem, date);
    std::error_code ec;
    for (unsigned n = 2; fs::exists(fs::symlink_status(path, ec)); ++n)
        path = dir / fmt::format("{} {} ({}).mp4", stem, date, n);
    return path;
}

void report_save_failure(const std::string& text, const SaveServices& services) {
    log_through(services, fmt::format("Clip NICHT gespeichert: {}", text));
    const Settings s = settings_snapshot();
    if (s.sound && s.sound_volume != 0 && services.play_error_sound) services.play_error_sound(s.sound_volume);
    if (s.overlay && services.show_overlay_notice)
        services.show_overlay_notice("Clip nicht gespeichert", text, kNoticeFailure, s.overlay_pos);
}

void save_clip_action(AppState& state, bool temp, const SaveServices& services) {
    SaveJob job;
    job.requested_at = services.system_time ? services.system_time() : static_cast<std::uint64_t>(system_time_filetime());
    job.temp = temp;
    std::optional<GameInfo> game = state.current_game.copy();
    bool recording = false;
    {
        auto slot = state.recorder.lock();
        if (*slot) {
            recording = true;
            const RunningRecorder& running = **slot;
            game = filed_game(state, std::move(game), running, services);
            if (game && game->id == "roblox" && services.roblox_place_name)
                job.special_name = services.roblox_place_name();
            job.recorder = running.handle;
            job.clip_seconds = running.config.clip_seconds;
        }
    }
    if (!recording) {
        const std::string text(kNoRecordingText);
        report_save_failure(text, services);
        push_event(AppEvent::SaveFailed{text});
        return;
    }
    job.game = std::move(game);

    const Settings s = settings_snapshot();
    if (s.sound && services.play_save_sound) services.play_save_sound(s);
    if (s.overlay && services.show_overlay_notice) {
        const std::string shown = job.special_name ? *job.special_name : job.game ? job.game->name : "Desktop";
        if (temp)
            services.show_overlay_notice("Temp-Clip gespeichert",
                                         fmt::format("{} · letzte {} s · wird in 24 h gelöscht", shown, job.clip_seconds),
                                         kNoticeSuccess, s.overlay_pos);
        else
            services.show_overlay_notice("Clip gespeichert",
                                         fmt::format("{} · letzte {}", shown, clip_length_label(job.clip_seconds)),
                                         kNoticeSuccess, s.overlay_pos);
    }

    auto body = [&state, job = std::move(job), services]() mutable { save_clip_worker(state, std::move(job), services); };
    if (services.start_worker)
        services.start_worker(std::move(body));
    else
        start_detached(std::move(body));
}

void save_clip_action(bool temp) { save_clip_action(app_state(), temp, program_services().copy()); }

void finish_or_drop_save(AppState& state, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Taken for good: the process ends with the lock held.
    while (!state.save_lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            if (const auto target = state.save_target.copy()) {
                std::error_code ec;
                fs::remove(part_path_for(*target), ec);
            }
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

void save_clip_worker(AppState& state, SaveJob job, const SaveServices& services) {
    Result<ClipInfo> outcome = std::unexpected(std::string());
    {
        std::lock_guard save_lock(state.save_lock);
        outcome = [&]() -> Result<ClipInfo> {
            // The quit may end the process at any moment now: a save begun
            // here could be cut off half-written.
            if (state.quit_requested.load()) return std::unexpected(std::string(kQuittingText));
            const std::string game_id = job.game ? job.game->id : "desktop";
            const std::string game_name = job.game ? job.game->name : "Desktop";
            const std::string source = job.special_name ? *job.special_name : game_name;

            const Settings s = settings_snapshot();
            const auto dir = clip_dir(s.save_dir);
            if (!dir) return std::unexpected(dir.error());
            const std::string date = services.local_date ? services.local_date() : local_date_now();
            const fs::path path = free_clip_path(*dir, clip_file_stem(source), date);
            state.save_target.replace(path);

            if (!job.recorder) return std::unexpected(std::string(kNoRecordingText));
            const auto duration = job.recorder->save_clip(job.clip_seconds, job.requested_at, path);
            if (!duration) return std::unexpected(duration.error());

            if (services.snapshot_jpg)
                if (auto thumb = services.snapshot_jpg(path, clip_thumb_path(path)); !thumb)
                    log_through(services, thumb.error());

            const std::uint64_t now = services.unix_now ? services.unix_now() : unix_now();
            const Meta meta{
                .title = fmt::format("{} {}", source, job.temp ? "Temp-Clip" : "Clip"),
                .game_id = game_id,
                .game = game_name,
                .duration = *duration,
                .created = now,
                .fav = false,
                .expires = job.temp ? now + kTempClipLifetime : 0,
            };
            if (auto written = write_clip_meta(path, meta); !written) return std::unexpected(written.error());

            auto info = build_clip_info(path, services.media_duration);
            if (!info) return std::unexpected(std::string("Clip nicht gefunden"));
            return std::move(*info);
        }();
        state.save_target.replace(std::nullopt);
    }
    // The recording may end with the save's reference; not under the save lock.
    job.recorder.reset();
    if (outcome) {
        push_event(AppEvent::ClipSaved{std::move(*outcome)});
    } else {
        report_save_failure(outcome.error(), services);
        push_event(AppEvent::SaveFailed{outcome.error()});
    }
}

}  // namespace reelvane
