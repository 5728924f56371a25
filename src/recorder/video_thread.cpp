/*
 * Keeps a recording going by running one capture run after another and deciding, from the error
 * each one returns, whether to try the next encoder profile, to rebuild after a pause, or to give
 * up. VideoRunState carries the chosen profile and the start flags from run to run, while the
 * deque of restart times limits the rebuilds. A small text file of "key|value" lines stores
 * profile results by key. The stop flag, heartbeat, last error and running flag are shared with
 * other threads, and running is cleared last.
 */
#include "recorder/video_thread.hpp"

#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/page_memory.hpp"
#include "base/log.hpp"
#include "recorder/capture_loop.hpp"
#include "video/encoder_profile.hpp"

namespace reelvane {

namespace {

constexpr std::size_t kProfileFileMax = 1 << 20;

// The lines of the file; empty ones carry nothing and are dropped.
std::vector<std::string_view> profile_lines(std::string_view text) {
    // The lines are views into the text, so the caller's buffer has to outlive the returned
    // vector.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = text.substr(0, nl);
        if (!line.empty()) lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Waits n × 300 ms, looking at the stop flag every 20 ms; false when it was set.
bool wait_for_restart(std::size_t attempt, const VideoInputs& in, RecorderClock& clock) {
    // The pause grows with the attempt: the third restart in the window waits 900 ms.
    const SteadyTime end = clock.now() + kRestartStep * attempt;
    while (clock.now() < end) {
        if (in.shared.stop->load()) return false;
        keep_alive(in.shared, in.started_at, clock.now());
        clock.sleep_until(std::min(end, clock.now() + kStopPoll));
    }
    return !in.shared.stop->load();
}

}  // namespace

// The settled time only moves forward; an equal or earlier value wakes nobody. The lock is
// released before the notification, so a woken waiter does not run straight into a held mutex.
void VideoProgress::settle(std::int64_t until) {
    {
        std::lock_guard lock(mutex_);
        if (until <= settled_) return;
        settled_ = until;
    }
    moved_.notify_all();
}

std::int64_t VideoProgress::settled() const {
    std::lock_guard lock(mutex_);
    return settled_;
}

bool VideoProgress::wait_past(std::int64_t ts, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Strictly past: with settled_ equal to ts the wait goes on. It returns false when the limit
    // runs out first.
    return moved_.wait_for(lock, limit, [&] { return settled_ > ts; });
}

void keep_alive(const VideoShared& shared, SteadyTime started_at, SteadyTime now) {
    // 0 means that no beat has happened yet, and this function never makes the first one. For the
    // same reason the value stored below is at least 1, even within the first millisecond.
    if (shared.heartbeat_ms->load() == 0) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_at).count();
    shared.heartbeat_ms->store(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 1)));
}

std::optional<std::size_t> next_restart(std::deque<SteadyTime>& restart_times, SteadyTime now) {
    while (!restart_times.empty() && now - restart_times.front() >= kRestartWindow) restart_times.pop_front();
    // Times are appended in order, so dropping from the front is enough. After restarts at 0, 20,
    // 40, 60, 80 and 100 s, a failure at 119 s gives up, while one at 120 s drops the first entry
    // and becomes attempt 6.
    if (restart_times.size() >= kMaxRestarts) return std::nullopt;
    restart_times.push_back(now);
    return restart_times.size();
}

std::optional<ProfileStep> no_output_step(const VideoRunState& state, std::string_view error) {
    if (state.profile_confirmed || !error.starts_with(kNoOutputPrefix)) return std::nullopt;
    ProfileStep step;
    // A run without a chosen profile counts as row 0 of the ladder, so its failure leads to row 1.
    step.failed = state.profile.value_or(0);
    step.detail = std::string(error.substr(kNoOutputPrefix.size()));
    if (step.failed + 1 < video::kEncoderProfiles.size()) step.next = step.failed + 1;
    return step;
}

std::string remember_profile_text(std::string_view file_text, std::string_view key, std::string_view value) {
    // The bar belongs to the prefix, so a key that is merely the beginning of another key does not
    // match it. Remembering 3 for "a" in "a|1", "b|2" gives "b|2", "a|3".
    const std::string prefix = fmt::format("{}|", key);
    std::string out;
    for (const auto line : profile_lines(file_text)) {
        if (line.starts_with(prefix)) continue;
        out.append(line);
        out.push_back('\n');
    }
    out += prefix;
    out += value;
    return out;
}

std::optional<std::string> remembered_profile(std::string_view file_text, std::string_view key) {
    const std::string prefix = fmt::format("{}|", key);
    for (const auto line : profile_lines(file_text))
        if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    return std::nullopt;
}

fs::path native_profile_path(const fs::path& log_path) { return log_path.parent_path() / kProfileFileName; }

void remember_native_profile(const fs::path& log_path, std::string_view key, std::string_view value) {
    const fs::path file = native_profile_path(log_path);
    // When the old text cannot be read, the new entry becomes the file's only line.
    const auto old = read_file_capped(file, kProfileFileMax);
    (void)write_file_atomic(file, remember_profile_text(old ? *old : std::string(), key, value));
}

std::optional<std::string> read_native_profile(const fs::path& log_path, std::string_view key) {
    const auto text = read_file_capped(native_profile_path(log_path), kProfileFileMax);
    if (!text) return std::nullopt;
    return remembered_profile(*text, key);
}

void video_thread(const VideoInputs& in, const CaptureRun& run, RecorderClock& clock) {
    const StopFlag& stop = in.shared.stop;
    VideoRunState state;
    std::deque<SteadyTime> restart_times;
    std::optional<std::string> final_error;

    while (!stop->load()) {
        auto outcome = run(state);
        if (outcome) break;
        const std::string& error = outcome.error();
        // The pipeline that failed is gone; the next one must not start on
        // top of its memory.
        platform::release_free_heap_pages();

        // Checked before the started flag, because missing output can occur before the start
        // report and must still lead to the next profile. Such a step neither waits nor uses up
        // one of the six restarts.
        if (auto step = no_output_step(state, error)) {
            if (!step->next) {
                if (state.profile_key) remember_native_profile(in.log_path, *state.profile_key, "none");
                final_error = fmt::format("Encoder liefert mit keinem Profil Bilder, auch nicht über die CPU – gemerkt ({})",
                                          step->detail);
                break;
            }
            recorder_log(in.log_path, fmt::format("Profil {}: {}", step->failed, step->detail));
            state.profile = *step->next;
            recorder_log(in.log_path, fmt::format("Profil {} liefert keine Bilder – versuche Profil {} ({})", step->failed,
                                                  *step->next, video::encoder_profile_text(video::kEncoderProfiles[*step->next])));
            continue;
        }
        // A failure before the start report is final; rebuilding is for recordings that already
        // got going.
        if (!state.started) {
            final_error = error;
            break;
        }
        const auto attempt = next_restart(restart_times, clock.now());
        if (!attempt) {
            final_error = fmt::format("{} (6 Neustarts in 2 Minuten – gebe auf)", error);
            break;
        }
        recorder_log(in.log_path,
                     fmt::format("Problem: {} – baue die Aufnahme neu auf (Versuch {}), Puffer bleibt erhalten", error, *attempt));
        if (!wait_for_restart(*attempt, in, clock)) break;
    }

    if (final_error) {
        recorder_log(in.log_path, fmt::format("Aufnahme beendet mit Fehler: {}", *final_error));
        // Reaches the start only while it still waits for its report.
        (void)in.report.try_send(std::unexpected(*final_error));
        in.shared.last_error->replace(*final_error);
    }
    // Cleared after last_error is set, so whoever sees the recording ended because of an error
    // finds the reason in place. A normal stop leaves last_error alone.
    in.shared.running->store(false);
}

void video_thread(VideoInputs in) {
    X11CaptureBackend backend;
    RecorderClock& clock = system_recorder_clock();
    video_thread(
        in,
        [&](VideoRunState& state) {
            // The switches are read anew for every run, while the backend lives across all of
            // them. The configured constant frame rate can turn cfr on but never off.
            LoopSwitches switches = LoopSwitches::from_env();
            switches.cfr = switches.cfr || in.constant_frame_rate;
            return run_capture_loop(in, state, backend, clock, switches);
        },
        clock);
}

}  // namespace reelvane
