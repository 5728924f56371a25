/*
 * Works out where a player stands in its clip and carries out play, pause and seek on the shared
 * record. The position comes from the seek target, the count of sound frames played, or a wall
 * clock kept as a start instant and the seconds at that instant. Play and pause restart the wall
 * clock from the current position, and a seek moves it to its target. player_seek publishes a
 * generation and player_end_seek closes it, both under the wall_clock lock, so neither can cut
 * into the other.
 */
#include "media/player_clock.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/numeric.hpp"

namespace reelvane {
namespace {

class SteadyClock final : public PlayerClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) const override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<const PlayerClock> steady_player_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

// wall_clock is started from the member `clock`, which must therefore stay declared before it. An
// empty repaint function becomes one that does nothing, so callers need no check.
PlayerShared::PlayerShared(double duration_s, std::function<void()> repaint_fn, std::shared_ptr<const PlayerClock> clk)
    : repaint(repaint_fn ? std::move(repaint_fn) : std::function<void()>([] {})),
      clock(clk ? std::move(clk) : steady_player_clock()),
      duration(std::isnan(duration_s) ? 0.0 : duration_s),
      wall_clock(WallClock{clock->now(), 0.0}) {}

std::uint64_t player_ms(double seconds) { return saturating_cast<std::uint64_t>(seconds * 1000.0); }

void player_set_clock(PlayerShared& shared, double seconds) {
    auto wall = shared.wall_clock.lock();
    wall->start = shared.clock->now();
    wall->base = seconds;
}

bool audio_queue_drained(PlayerShared& shared) {
    if (!shared.audio_finished.load()) return false;
    return shared.audio_queue.lock()->empty();
}

double player_position(PlayerShared& shared) {
    if (shared.seeking.load()) return static_cast<double>(shared.seek_target_ms.load()) / 1000.0;
    if (shared.audio_clock.load() && !audio_queue_drained(shared)) {
        const std::uint64_t played = shared.audio_frames_played.load();
        const std::uint64_t queued = shared.audio_latency_frames.load();
        // Latency can exceed the count just after a seek has zeroed it; the test keeps the
        // unsigned difference from wrapping. With 48000 played, 4800 queued, 48000 Hz and a base
        // of 2000 ms, the position is 0.9 + 2.0 = 2.9 s.
        const std::uint64_t heard = played > queued ? played - queued : 0;
        const double rate = static_cast<double>(std::max<std::uint32_t>(shared.sample_rate.load(), 1));
        return static_cast<double>(heard) / rate + static_cast<double>(shared.audio_base_ms.load()) / 1000.0;
    }
    const bool playing = shared.playing.load();
    auto wall = shared.wall_clock.lock();
    if (!playing) return wall->base;
    return wall->base + std::chrono::duration<double>(shared.clock->now() - wall->start).count();
}

double player_clamped_position(PlayerShared& shared) {
    // The floor of 0.001 keeps the upper bound above the lower one, which std::clamp requires,
    // even for a zero or negative duration.
    return std::clamp(player_position(shared), 0.0, std::max(shared.duration, 0.001));
}

void player_play(PlayerShared& shared) {
    player_set_clock(shared, player_clamped_position(shared));
    shared.ended = false;
    shared.playing = true;
    shared.repaint();
}

void player_pause(PlayerShared& shared) {
    // Read before `playing` is cleared: afterwards the wall clock would return its bare base and
    // lose the time run since play.
    const double p = player_position(shared);
    shared.playing = false;
    player_set_clock(shared, std::clamp(p, 0.0, std::max(shared.duration, 0.001)));
}

void player_seek(PlayerShared& shared, double seconds, const std::function<void()>& flush_output) {
    // NaN fails both comparisons of clamp's bounds; it is made 0 first.
    const double wanted = std::isnan(seconds) ? 0.0 : seconds;
    const double t = std::min(std::max(wanted, 0.0), std::max(shared.duration, 0.0));
    const std::uint64_t ms = player_ms(t);
    shared.seek_target_ms = ms;
    // Set after the target and before the queue and counters change, so player_position reports
    // the target and not a half-changed audio clock.
    shared.seeking = true;
    shared.audio_queue.lock()->clear();
    shared.audio_finished = false;
    shared.audio_base_ms = ms;
    shared.audio_frames_played = 0;
    if (flush_output) flush_output();
    // The video thread may have ended an older seek since `seeking` was set
    // above; the flag is set again together with the new generation, so this
    // seek is never taken as done before its own picture.
    auto wall = shared.wall_clock.lock();
    wall->start = shared.clock->now();
    wall->base = t;
    shared.ended = false;
    shared.seeking = true;
    shared.seek_generation.fetch_add(1);
}

bool player_end_seek(PlayerShared& shared, std::uint64_t generation, std::optional<double> clock_at) {
    auto wall = shared.wall_clock.lock();
    if (shared.seek_generation.load() != generation) return false;
    if (clock_at) {
        wall->start = shared.clock->now();
        wall->base = *clock_at;
    }
    shared.seeking = false;
    return true;
}

}  // namespace reelvane
