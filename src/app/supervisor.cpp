#include "app/supervisor.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/recorder_setup.hpp"
#include "recorder/replay_ring.hpp"
#include "base/folders.hpp"
#include "core/game_profile.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

// Takes the handle out, stops the recording and lets go of it; a save still
// holding the handle keeps the buffer alive until it is done.
void stop_running(RunningRecorder& running) {
    if (auto handle = std::exchange(running.handle, nullptr)) handle->stop();
}

template <class Match>
void delete_entries(const fs::path& dir, Match&& match) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!match(name)) continue;
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) continue;
        std::error_code remove_ec;
        fs::remove(entry.path(), remove_ec);
    }
}

// The folder a start really uses. A "native" sub-folder that cannot be made
// moves the ring into the data folder; a ring in the configured folder clears
// the chunk files that an earlier ring left in the data folder.
Result<fs::path> prepare_ring_dir(const fs::path& configured) {
    const auto local = local_buffer_dir();
    fs::path dir = configured;
    std::error_code ec;
    const bool native_made = !dir.empty() && (fs::create_directories(dir / "native", ec), !ec);
    if (!native_made) {
        if (!local) return std::unexpected(local.error());
        dir = *local;
    } else if (local && local->compare(dir) != 0) {
        (void)remove_chunk_files(*local / "native");
    }
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    // Files of the recording method before the native ring.
    delete_entries(dir, [](const std::string& name) { return name.ends_with(".ts") || name == "ffmpeg.log"; });
    return dir;
}

long long whole_seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

std::string_view label_description(std::string_view label) {
    const auto bar = label.find('|');
    return bar == std::string_view::npos ? label : label.substr(bar + 1);
}

std::string audio_note(const AudioStatusView& audio) {
    if (!audio.device.empty()) {
        std::string note = audio.device;
        if (audio.device_not_found) note += " · gewähltes Gerät nicht gefunden";
        if (audio.reconnects != 0) note += fmt::format(" · {}× neu verbunden", audio.reconnects);
        return note;
    }
    if (!audio.error.empty()) return audio.error;
    return "Kein Ausgabegerät gefunden";
}

RecorderSupervisor::RecorderSupervisor(SupervisorHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
    if (!hooks_.log) hooks_.log = [](std::string_view line) { log_line(line); };
    if (!hooks_.monitors) hooks_.monitors = [] { return video::enumerate_monitors(); };
}

void RecorderSupervisor::set_engine(std::shared_ptr<RecorderEngine> engine) {
    std::lock_guard lock(engine_mutex_);
    engine_ = std::move(engine);
}

bool RecorderSupervisor::has_engine() const {
    std::lock_guard lock(engine_mutex_);
    return engine_ != nullptr;
}

void RecorderSupervisor::log(std::string_view line) const { hooks_.log(line); }
SteadyTime RecorderSupervisor::now() const { return hooks_.now(); }

void RecorderSupervisor::tick(AppState& state) {
    const Settings s = settings_snapshot();
    publish_mixer_values(s);

    const auto game = state.current_game.copy();
    DetectedGame detected;
    if (game) detected.id = game->id;
    detected.pid = state.game_pid.copy();
    const Settings e = settings_for_game(s, detected.id);
    const auto monitors = hooks_.monitors();
    const RecorderConfig fresh = make_recorder_config(e, detected, monitors);

    const bool should_run = e.buffer_on && !(e.only_in_game && !game) && !state.installing_update.load() &&
                            !state.benchmark_running.load();

    auto slot = state.recorder.lock();
    std::string message = state.status.lock()->message;

    if (*slot) {
        RunningRecorder& running = **slot;
        if (recorder_config_changed(running.config, fresh)) {
            const auto old = std::exchange(*slot, nullptr);
            stop_running(*old);
            log("Neustart: Einstellungen/Spielprofil geändert");
        } else if (running.handle && running.handle->is_healthy()) {
            // Left running.
        } else {
            message = running.handle ? running.handle->last_error() : std::string();
            log(fmt::format("Aufnahme beendet nach {} s: {} – neuer Versuch in 10 s",
                            whole_seconds(now() - running.started), message));
            retry_at_.replace(now() + kRetryAfterFailure);
            // Dropping our reference stops it unless a save still holds it.
            slot->reset();
        }
    }

    const auto retry = retry_at_.copy();
    const bool due = !retry || now() >= *retry;

    if (should_run) {
        // Once a quit is under way nothing new starts: the shut-down has
        // taken (or is about to take) the recording out to stop it.
        if (!*slot && due && !state.quit_requested.load()) start(state, s, game, fresh, *slot, message);
    } else {
        if (const auto old = std::exchange(*slot, nullptr)) {
            log(fmt::format("Aufnahme gestoppt nach {} s (Spiel weg oder Puffer aus)", whole_seconds(now() - old->started)));
            stop_running(*old);
        }
        message.clear();
    }

    RecorderStatus status;
    if (*slot) {
        status = running_status(**slot, monitors);
    } else {
        const auto engine_label = state.engine_label.copy();
        status.engine_label = engine_label ? std::string(label_description(*engine_label)) : std::string();
        const auto target = e.stretch ? video::monitor_native_size_even(monitors, e.monitor) : std::nullopt;
        status.resolution_label = resolution_label(monitors, e.monitor, target);
        status.clip_seconds = e.clip_seconds;
        status.fps = e.fps;
        status.message = std::move(message);
    }

    bool changed = false;
    {
        auto stored = state.status.lock();
        if (!(*stored == status)) {
            *stored = std::move(status);
            changed = true;
        }
    }
    if (changed) request_repaint();
}

void RecorderSupervisor::start(AppState& state, const Settings& s, const std::optional<GameInfo>& game,
                               const RecorderConfig& config, std::shared_ptr<RunningRecorder>& slot,
                               std::string& message) {
    std::shared_ptr<RecorderEngine> engine;
    {
        std::lock_guard lock(engine_mutex_);
        engine = engine_;
    }
    if (!engine) return;

    const bool has_profile = game && s.profiles.contains(game->id);
    const auto dir = prepare_ring_dir(config.ring_dir);
    const auto log_path = recorder_log_path();
    // The stored configuration keeps the configured folder even when the ring fell back to the data folder.
    auto started = dir ? engine->start(*dir, config, log_path ? *log_path : fs::path())
                       : Result<RecordingRef>(std::unexpected(dir.error()));
    if (!started) {
        log(fmt::format("Aufnahme konnte nicht starten: {} – neuer Versuch in 30 s", started.error()));
        retry_at_.replace(now() + kRetryAfterFailedStart);
        message = started.error();
        return;
    }

    const std::string description = (*started)->description();
    const std::string label = "native|" + description;
    slot = std::make_shared<RunningRecorder>(RunningRecorder{
        .config = config,
        .label = label,
        .started = now(),
        .handle = std::move(*started),
    });
    log(fmt::format("Aufnahme gestartet ({}, Spiel: {}{}, {} FPS{}{})", description, game ? game->name : "–",
                    has_profile ? " mit Spielprofil" : "", config.fps, config.window_pid != 0 ? ", nur Spiel-Fenster" : "",
                    config.mic && config.audio_tracks ? ", getrennte Tonspuren" : ""));
    state.engine_label.replace(label);
    retry_at_.replace(std::nullopt);
    message.clear();
}

RecorderStatus RecorderSupervisor::running_status(const RunningRecorder& running,
                                                  std::span<const video::MonitorInfo> monitors) const {
    RecorderStatus status;
    status.engine_label = std::string(label_description(running.label));
    status.buffered_seconds =
        running.handle ? static_cast<std::uint32_t>(std::min<std::uint64_t>(running.handle->buffered_seconds(),
                                                                             running.config.clip_seconds))
                       : 0;
    status.clip_seconds = running.config.clip_seconds;
    status.fps = running.config.fps;
    status.resolution_label = resolution_label(monitors, running.config.monitor, running.config.target_size);
    status.audio_note = audio_note(running.handle ? running.handle->audio_status() : AudioStatusView{});
    status.running = true;
    return status;
}

void RecorderSupervisor::stop_recorder(AppState& state) {
    auto slot = state.recorder.lock();
    if (const auto old = std::exchange(*slot, nullptr)) stop_running(*old);
}

RecorderSupervisor& recorder_supervisor() {
    // Never destroyed: the game-watch thread may tick until the process ends.
    static auto* supervisor = new RecorderSupervisor();
    return *supervisor;
}

void recorder_supervisor_tick(AppState& state) { recorder_supervisor().tick(state); }
void stop_recorder() { recorder_supervisor().stop_recorder(app_state()); }
void supervisor_thread() { recorder_supervisor_tick(app_state()); }
void start_supervisor_thread() { start_detached(supervisor_thread); }

}  // namespace reelvane
