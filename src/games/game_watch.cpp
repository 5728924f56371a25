/*
 * A loop runs passes that detect the game, publish what changed through the host and, on counted
 * passes, check recording quality or hardware. The decisions are free functions over plain values
 * and callbacks; the members of GameWatch fetch views from the host, ask for a decision and hand
 * the result back. What must outlive a pass, namely the last game, the pass count and the quality
 * baseline, lies in GameWatch. The clip clean-up at the end shares none of that state.
 */
#include "games/game_watch.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "base/thread_group.hpp"

namespace reelvane {
namespace {

// A counter that went back counts as no progress: since(5, 9) is 0, where plain unsigned
// subtraction would wrap to a huge number.
std::uint64_t since(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; }

// Intervals with fewer captured frames are not judged. Two checks lie ten passes, so about 30 s,
// apart, which makes 400 frames roughly 13 per second.
constexpr std::uint64_t kMinCapturedPerInterval = 400;

}  // namespace

std::optional<StepDown> quality_step_check(QualityStepState& state, const FrameCounters& now, const QualityView& view,
                                           const std::function<std::uint32_t()>& capture_height) {
    // Copied before the lines below overwrite the state, since the differences need the previous
    // values.
    const QualityStepState before = state;
    // Whatever is decided, this check is the baseline of the next one.
    state.prev = now;
    state.prev_recording_fps = view.recording_fps.value_or(0);
    state.baseline_valid = true;

    if (!view.current_game_id) {
        if (before.baseline_valid) state.pending = false;
        return std::nullopt;
    }
    if (!before.baseline_valid) return std::nullopt;
    // The rate must match the settings at both ends of the interval; otherwise it contains a start
    // or a change of rate and its counts say little. An interval that cannot be judged also
    // disarms a pending step.
    if (view.game_has_profile || !view.auto_quality || view.benchmark_running || !view.recording_fps ||
        *view.recording_fps != view.fps || before.prev_recording_fps != view.fps ||
        since(now.captured, before.prev.captured) < kMinCapturedPerInterval) {
        state.pending = false;
        return std::nullopt;
    }
    const std::uint64_t d_skip = since(now.skipped, before.prev.skipped);
    const std::uint64_t d_enc = since(now.encoded, before.prev.encoded);
    // The share is compared in integers. With 24 skipped and 276 encoded, 2400 <= 2400 still
    // passes; with 30 and 300, 3000 > 2640 is a bad interval.
    const std::uint64_t total = d_skip + d_enc;
    // At most 8 % of the frame slots skipped is fine.
    if (total == 0 || 100 * d_skip <= 8 * total) {
        state.pending = false;
        return std::nullopt;
    }
    if (!before.pending) {
        state.pending = true;  // the first bad interval only arms the step
        return std::nullopt;
    }
    // Disarmed even if the caller then fails to apply the step, so two more bad intervals must
    // pass before it is offered again.
    state.pending = false;
    StepDown step;
    step.fps = view.fps;
    step.max_height = view.max_height;
    step.skipped_percent = 100.0 * static_cast<double>(d_skip) / static_cast<double>(total);
    // The frame rate goes down before the resolution: 144 becomes 120, then 60, and from there the
    // height is lowered.
    if (view.fps > 120) {
        step.fps = 120;
        step.label = "120 FPS";
    } else if (view.fps > 60) {
        step.fps = 60;
        step.label = "60 FPS";
    } else {
        const std::uint32_t source = capture_height();
        // The effective height: the source's when the setting is 0 or not below it, else the
        // setting rounded down to even. For a 1440 source and setting 0 the steps are 1080, then
        // 720, then none.
        const std::uint32_t h =
            view.max_height == 0 || view.max_height >= source ? source : view.max_height & ~std::uint32_t{1};
        if (h <= 720) return std::nullopt;  // nothing left to lower
        step.max_height = h >= 1081 ? 1080 : 720;
        step.label = fmt::format("{}p", step.max_height);
    }
    return step;
}

// The next check then just records counters and returns, so the interval in which the settings
// changed is not judged.
void quality_step_applied(QualityStepState& state) { state.baseline_valid = false; }

std::string step_down_log_line(const StepDown& step) {
    return fmt::format("Automatische Qualität: {:.0f} % Bilder ausgelassen – senke auf {}", step.skipped_percent,
                       step.label);
}

bool hardware_changed(const HardwareView& view, const std::function<std::string()>& signature) {
    if (view.ui_shot || !view.auto_quality || !view.buffer_on) return false;
    return signature() != view.auto_key;
}

std::uint32_t sticky_game_pid(std::uint32_t stored, const std::optional<RunningGame>& detected,
                              const std::optional<GameInfo>& prev_game,
                              const std::function<bool(std::uint32_t)>& alive_with_main_window) {
    // If process 100 was published and detection now reports 200 for the same game, 100 stays
    // until it ends or loses its main window. A stored 0 means no process and is always replaced.
    if (stored != 0 && detected && prev_game && detected->game == *prev_game && alive_with_main_window(stored))
        return stored;
    return detected ? detected->pid : 0;
}

void GameWatch::pass() {
    const std::optional<RunningGame> detected = host_.detect();

    // Must run before prev_game_ is replaced below, because the decision compares the detected
    // game with that of the previous pass.
    host_.update_game_pid([&](std::uint32_t stored) {
        return sticky_game_pid(stored, detected, prev_game_,
                               [&](std::uint32_t pid) { return host_.alive_with_main_window(pid); });
    });

    const std::optional<GameInfo> game = detected ? std::optional(detected->game) : std::nullopt;
    // The end of a game comes through here too: an empty value is published and no icon thread
    // starts.
    if (game != prev_game_) {
        if (detected) host_.start_icon_thread(host_.process_exe(detected->pid), detected->game.id, detected->pid);
        host_.set_current_game(game);
        host_.push_game_changed(game);
        // Set last, so that if a host call above throws, the next pass sees the change again and
        // repeats it.
        prev_game_ = game;
    }

    if (game && game->id == "roblox") {
        std::optional<std::uint64_t> start;
        {
            SharedRobloxPlace& roblox = host_.roblox_place();
            std::lock_guard lock(roblox.mutex);
            if (const auto dir = host_.roblox_log_dir()) roblox_place_from_logs(roblox.state, *dir);
            if (roblox_lookup_due(roblox.state, host_.now())) {
                // Marked under the same lock as the decision, so no other holder of the mutex
                // finds the lookup due a second time. The lookup itself starts after the lock is
                // released.
                roblox.state.lookup_running = true;
                start = roblox.state.place_id;
            }
        }
        if (start) host_.start_roblox_lookup(*start);
    }

    host_.supervisor_tick();
    // A pass that throws earlier is not counted, which delays the periodic checks instead of
    // skipping them.
    ++passes_;
    if (passes_ % 10 == 0) quality_check();
    if (passes_ % 20 == 0 && !game && !host_.installing_update() && !host_.benchmark_running()) hardware_check();
}

void GameWatch::hardware_check() {
    // The view is fetched before the signature is asked for, an order the host relies on: the
    // signature refers to the settings of the last view.
    if (!hardware_changed(host_.hardware_view(), [&] { return host_.hardware_signature(); })) return;
    host_.log(kHardwareChangedLine);
    host_.start_auto_quality();
}

void GameWatch::quality_check() {
    const FrameCounters counters = host_.frame_counters();
    const QualityView view = host_.quality_view();
    const auto step = quality_step_check(quality_, counters, view, [&] { return host_.capture_source_height(); });
    if (!step) return;
    host_.log(step_down_log_line(*step));
    // A refused step keeps the baseline, so the following interval is judged as usual.
    if (host_.apply_step_down(*step)) quality_step_applied(quality_);
}

void game_watch_loop(GameWatchHost& host, std::stop_token stop) {
    // Lives outside the try block, so a failed pass loses neither the last game nor the baseline.
    GameWatch watch(host);
    do {
        try {
            watch.pass();
        } catch (const std::exception&) {
            // A failed pass is absorbed; the next one comes in 3 s.
        }
    } while (sleep_unless_stopped(stop, kGameWatchPeriod));
}

std::size_t temp_clip_cleanup_round(const fs::path& dir, std::uint64_t now_unix,
                                    const std::function<TempClipMeta(const fs::path&)>& read_meta,
                                    const std::function<bool(const fs::path&)>& delete_files) {
    std::size_t deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // An error while opening or advancing ends the round quietly; the deletions made so far are
    // still counted.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        std::string ext = it->path().extension().string();
        // ASCII letters are lowered by hand, independent of the locale, so "Clip.MP4" counts as a
        // video.
        for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext != ".mp4" && ext != ".mkv" && ext != ".mov" && ext != ".webm") continue;
        const TempClipMeta meta = read_meta(it->path());
        // Deletion comes last in the chain, so it is tried for expired clips that are no
        // favourites, and a failed one is not counted. A clip expiring at 1000 goes from second
        // 1000 on.
        if (meta.expires != 0 && now_unix >= meta.expires && !meta.fav && delete_files(it->path())) ++deleted;
    }
    return deleted;
}

std::string temp_clips_deleted_line(std::size_t count) { return fmt::format("{} Temp-Clip(s) nach 24 h gelöscht", count); }

}  // namespace reelvane
