/*
 * Decides on each tick whether a recording should run, and starts, restarts or stops it to match.
 * A tick computes the wanted configuration from settings, game and monitors, compares it with the
 * running one, and then either publishes a status or hands back a StartJob. In the second case the
 * tick is completed by finish_start, which stores the recording or sets the next try. retry_at_
 * holds back starts after a failure, while the atomic phase and frame rate and the guarded stop
 * cause are what other threads may read.
 */
#include "app/supervisor.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/recorder_setup.hpp"
#include "recorder/replay_ring.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "core/game_profile.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

// Works as far as it can: a folder that cannot be opened is left alone, sub-folders are skipped,
// and a file that cannot be removed does not keep the others from being tried.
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
    // create_directories returns false for a folder that already exists, so success is read from
    // ec through the comma expression. An empty configured path counts as not made and leads to
    // the data folder.
    const bool native_made = !dir.empty() && (fs::create_directories(dir / "native", ec), !ec);
    if (!native_made) {
        if (!local) return std::unexpected(local.error());
        dir = *local;
    } else if (local && local->compare(dir) != 0) {
        (void)remove_chunk_files(*local / "native");
    }
    // Needed for the fallback, which nothing has created yet; a configured folder exists by now
    // and passes unchanged.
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

std::chrono::seconds retry_after_failure(unsigned failures) {
    std::chrono::seconds wait = kRetryAfterFailure;
    // Stops doubling at the limit, so a large count cannot overflow. 5 failures give 160 s; 6
    // reach 320 s, which the min below cuts to 300 s. A count of 0 gives 10 s like 1.
    for (unsigned n = 1; n < failures && wait < kRetryAfterFailureMax; ++n) wait *= 2;
    return std::min(wait, kRetryAfterFailureMax);
}

std::string_view label_description(std::string_view label) {
    const auto bar = label.find('|');
    // The result points into the caller's text and is valid only as long as that text; the status
    // code here copies it into a string at once.
    return bar == std::string_view::npos ? label : label.substr(bar + 1);
}

std::string audio_note(const AudioStatusView& audio) {
    // A known device wins over an error text, even when both are set; the error is shown only
    // without a device name.
    if (!audio.device.empty()) {
        std::string note = audio.device;
        if (audio.device_not_found) note += " · gewähltes Gerät nicht gefunden";
        if (audio.reconnects != 0) note += fmt::format(" · {}× neu verbunden", audio.reconnects);
        return note;
    }
    if (!audio.error.empty()) return audio.error;
    return "Kein Ausgabegerät gefunden";
}

SteadyTime ProgramSupervisorEnv::now() { return std::chrono::steady_clock::now(); }
void ProgramSupervisorEnv::log(std::string_view line) { log_line(line); }
std::vector<video::MonitorInfo> ProgramSupervisorEnv::monitors() { return video::enumerate_monitors(); }

RecorderSupervisor::RecorderSupervisor(SupervisorEnv& env, StatusBoard& status) : env_(env), status_(status) {}

std::optional<std::uint32_t> RecorderSupervisor::running_fps() const {
    const std::uint32_t fps = running_fps_.load();
    if (fps == 0) return std::nullopt;
    return fps;
}

void RecorderSupervisor::stop_running(RecordingPhase next) {
    // Callers check running_ first, since old is dereferenced unchecked. The phase and frame rate
    // change before stop() is called, so other threads do not see a running recording while it is
    // being stopped.
    const auto old = std::move(running_);
    phase_.store(next);
    running_fps_.store(0);
    // A save still holding the handle keeps the buffer alive until it is done.
    if (auto handle = std::exchange(old->handle, nullptr)) handle->stop();
}

void RecorderSupervisor::set_running(std::unique_ptr<RunningRecorder> running) {
    // The frame rate is stored before the phase, so a thread that sees the phase running also
    // finds the rate. It has to be read before running is moved away.
    running_fps_.store(running->config.fps);
    running_ = std::move(running);
    phase_.store(RecordingPhase::running);
}

// The order matters: the running recording is dealt with first, so that one stopped for a changed
// configuration can be started again further down in the same tick.
std::optional<StartJob> RecorderSupervisor::tick(const TickInput& in) {
    const Settings& s = in.settings;
    publish_mixer_values(s);

    DetectedGame detected;
    if (in.game) detected.id = in.game->id;
    detected.pid = in.game_pid;
    Settings e = settings_for_game(s, detected.id);
    // Read once per tick, so the configuration, the labels and a start job all rest on the same
    // list.
    auto monitors = env_.monitors();
    RecorderConfig fresh = make_recorder_config(e, detected, monitors);

    // Reads e, not s: a game's profile can switch the buffer on or off. only_in_game blocks only
    // while no game is detected.
    const bool should_run =
        e.buffer_on && !(e.only_in_game && !in.game) && !in.installing_update && !in.benchmark_running;
    // Evaluated at each call, because the failure branch below sets retry_at_. A value taken here
    // would let the failed recording start again in the same tick.
    const auto is_due = [&] { return !retry_at_ || env_.now() >= *retry_at_; };

    // Starts from the text shown last, so an error stays on the home page during the ticks that
    // only wait for the next try.
    std::string message = status_.message();

    if (running_) {
        if (recorder_config_changed(running_->config, fresh)) {
            // A save asked for during the stop waits when the new start follows at once.
            stop_running(should_run && is_due() ? RecordingPhase::starting : RecordingPhase::idle);
            env_.log("Neustart: Einstellungen/Spielprofil geändert");
        } else if (running_->handle && running_->handle->is_healthy()) {
            // Left running.
        } else {
            message = running_->handle ? running_->handle->last_error() : std::string();
            const auto ran = env_.now() - running_->started;
            // A recording that held out longer than the longest wait failed
            // anew: its back-off starts from the beginning.
            failures_in_a_row_ = ran >= kRetryAfterFailureMax ? 1 : failures_in_a_row_ + 1;
            // Two recordings that fail soon after their start wait 10 s and then 20 s; one that
            // fails after 6 min waits 10 s again.
            const auto wait = retry_after_failure(failures_in_a_row_);
            env_.log(fmt::format("Aufnahme beendet nach {} s: {} – neuer Versuch in {} s", whole_seconds(ran), message,
                                 wait.count()));
            retry_at_ = env_.now() + wait;
            // A recording that ended without an error text leaves no stop cause rather than an
            // empty one.
            stop_cause_.replace(message.empty() ? std::nullopt : std::optional(message));
            // Dropping our reference stops it unless a save still holds it.
            phase_.store(RecordingPhase::idle);
            running_fps_.store(0);
            running_.reset();
        }
    }

    if (should_run) {
        // Once a quit is under way nothing new starts: the shut-down has
        // taken (or is about to take) the recording out to stop it.
        if (!running_ && is_due() && !in.quitting) {
            const bool has_profile = in.game && s.profiles.contains(in.game->id);
            auto dir = prepare_ring_dir(fresh.ring_dir);
            if (dir) {
                const auto log_path = recorder_log_path();
                // running_ is still empty after this return, so another tick before finish_start
                // would hand out a second job. finish_start also has to move the phase on from
                // starting. No status is published in this tick.
                phase_.store(RecordingPhase::starting);
                return StartJob{
                    .ring_dir = std::move(*dir),
                    .log_path = log_path ? *log_path : fs::path(),
                    .config = std::move(fresh),
                    .game = in.game,
                    .has_profile = has_profile,
                    .effective = std::move(e),
                    .monitors = std::move(monitors),
                };
            }
            env_.log(fmt::format("Aufnahme konnte nicht starten: {} – neuer Versuch in 30 s", dir.error()));
            // A folder that cannot be prepared is treated like a failed start: a fixed 30 s,
            // without counting towards the growing wait.
            retry_at_ = env_.now() + kRetryAfterFailedStart;
            phase_.store(RecordingPhase::idle);
            message = dir.error();
            stop_cause_.replace(message);
        }
    } else {
        if (running_) {
            env_.log(fmt::format("Aufnahme gestoppt nach {} s (Spiel weg oder Puffer aus)",
                                 whole_seconds(env_.now() - running_->started)));
            stop_running(RecordingPhase::idle);
        }
        // No recording is wanted, so old errors and the failure count are dropped. retry_at_
        // stays: switching the buffer off and on again does not cut short a wait already set.
        message.clear();
        failures_in_a_row_ = 0;
        stop_cause_.replace(std::nullopt);
    }

    if (running_)
        publish(running_status(monitors));
    else
        publish_idle(e, monitors, std::move(message));
    return std::nullopt;
}

void RecorderSupervisor::finish_start(StartJob job, Result<RecordingRef> started) {
    if (!started) {
        env_.log(fmt::format("Aufnahme konnte nicht starten: {} – neuer Versuch in 30 s", started.error()));
        retry_at_ = env_.now() + kRetryAfterFailedStart;
        phase_.store(RecordingPhase::idle);
        stop_cause_.replace(started.error());
        publish_idle(job.effective, job.monitors, started.error());
        return;
    }
    const std::string description = (*started)->description();
    const std::string label = "native|" + description;
    const RecorderConfig& config = job.config;
    // Has to come before the move below, because config refers to job.config.
    env_.log(fmt::format("Aufnahme gestartet ({}, Spiel: {}{}, {} FPS{}{})", description,
                         job.game ? job.game->name : "–", job.has_profile ? " mit Spielprofil" : "", config.fps,
                         config.window_pid != 0 ? ", nur Spiel-Fenster" : "",
                         config.mic && config.audio_tracks ? ", getrennte Tonspuren" : ""));
    set_running(std::make_unique<RunningRecorder>(RunningRecorder{
        .config = std::move(job.config),
        .label = label,
        .started = env_.now(),
        .handle = std::move(*started),
    }));
    // Kept after the recording ends, so the idle status can still name the last capture.
    engine_label_ = label;
    // failures_in_a_row_ is left as it is. If a successful start cleared it, a recording that
    // starts well and soon fails would be retried every 10 s without the wait growing.
    retry_at_.reset();
    stop_cause_.replace(std::nullopt);
    publish(running_status(job.monitors));
}

// Without a running configuration the values come from the effective settings; a target size is
// shown only when stretch is on.
void RecorderSupervisor::publish_idle(const Settings& e, std::span<const video::MonitorInfo> monitors,
                                      std::string message) {
    RecorderStatus status;
    status.engine_label = engine_label_ ? std::string(label_description(*engine_label_)) : std::string();
    const auto target = e.stretch ? video::monitor_native_size_even(monitors, e.monitor) : std::nullopt;
    status.resolution_label = resolution_label(monitors, e.monitor, target);
    status.clip_seconds = e.clip_seconds;
    status.fps = e.fps;
    status.message = std::move(message);
    publish(std::move(status));
}

void RecorderSupervisor::publish(RecorderStatus status) { status_.publish(std::move(status)); }

RecorderStatus RecorderSupervisor::running_status(std::span<const video::MonitorInfo> monitors) const {
    const RunningRecorder& running = *running_;
    RecorderStatus status;
    status.engine_label = std::string(label_description(running.label));
    // The ring may hold more than a clip needs: 130 s buffered for a 120 s clip shows as 120. The
    // minimum is taken in 64 bits, so the narrowing cannot lose anything.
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

void RecorderSupervisor::stop_recorder() {
    if (running_) stop_running(RecordingPhase::idle);
}

}  // namespace reelvane
