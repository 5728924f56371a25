// The video decode loop: seeks, paces the pictures against the player's
// clock, drops late ones and notices the end.

#include <algorithm>

#include "media/player_internal.hpp"

namespace reelvane {

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

std::chrono::nanoseconds seconds_ns(double s) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration<double>(s));
}

}  // namespace

PlayerVideoLoop::PlayerVideoLoop(PlayerShared& shared, PlayerVideoDecoder& decoder)
    : shared_(shared), decoder_(decoder), seek_start_(shared.clock->now()), last_shown_(shared.clock->now()) {}

void PlayerVideoLoop::pass() {
    const PlayerClock& clock = *shared_.clock;
    const std::uint64_t generation = shared_.seek_generation.load();
    if (!seen_generation_ || *seen_generation_ != generation) {
        target_ = static_cast<double>(shared_.seek_target_ms.load()) / 1000.0;
        decoder_.seek(target_);
        pending_.reset();
        seek_start_ = clock.now();
        end_mark_ = false;
        seen_generation_ = generation;
        seek_pending_ = true;
    }
    if (seek_pending_ && clock.now() - seek_start_ > std::chrono::seconds(3) &&
        player_end_seek(shared_, generation, std::nullopt))
        seek_pending_ = false;

    if (!pending_) {
        // At the end every pass comes here, so that a paused player at its
        // last picture sleeps instead of spinning, and a clip whose sound
        // outlasts its picture still ends once the sound has played.
        if (end_mark_) return end_of_stream();
        PlayerVideoSample sample;
        const auto read_start = clock.now();
        const PlayerRead got = decoder_.read(sample);
        player_stats().decode_ns += static_cast<std::uint64_t>(
            std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - read_start).count(), 0));
        if (got == PlayerRead::end) return end_of_stream();
        if (got == PlayerRead::again) return;
        const double limit = seek_pending_ ? target_ - 0.001 : -0.001;
        if (sample.time + sample.duration < limit) return;  // before the seek target
        std::uint64_t fetch_ns = 0;
        std::uint64_t convert_ns = 0;
        PlayerFrame frame = decoder_.convert(fetch_ns, convert_ns);
        frame.time = sample.time;
        PlayerStats& stats = player_stats();
        stats.fetch_ns += fetch_ns;
        stats.convert_ns += convert_ns;
        stats.frames += 1;
        pending_ = std::move(frame);
    }

    if (shared_.seeking.load()) {
        // Only the seek this loop carries out ends with a picture. One that
        // is still being published (flag set, generation not yet raised) or
        // that came after this pass began belongs to a later pass.
        if (seek_pending_ && shared_.seek_generation.load() == *seen_generation_) return show(true);
        return clock.sleep_for(milliseconds(1));
    }
    if (!shared_.playing.load()) return clock.sleep_for(milliseconds(10));
    const double p = player_position(shared_);
    const double t = pending_->time;
    if (t > p + 0.004) return clock.sleep_for(seconds_ns(std::min(std::max(t - p - 0.002, 0.001), 0.008)));
    if (p - t > 0.08 && clock.now() - last_shown_ < milliseconds(100)) {
        pending_.reset();  // late; one picture still goes out every 100 ms
        return;
    }
    show(false);
}

void PlayerVideoLoop::show(bool ends_seek) {
    const std::uint64_t ms = player_ms(pending_->time);
    shared_.frame_slot.replace(std::move(pending_));
    pending_.reset();
    shared_.frame_ms = ms;
    shared_.frames_shown += 1;
    if (ends_seek && player_end_seek(shared_, *seen_generation_, target_)) seek_pending_ = false;
    shared_.repaint();
    last_shown_ = shared_.clock->now();
}

void PlayerVideoLoop::end_of_stream() {
    if (seek_pending_ && player_end_seek(shared_, *seen_generation_, std::nullopt)) seek_pending_ = false;
    if (shared_.playing.load() &&
        (!shared_.audio_clock.load() || audio_queue_drained(shared_) ||
         player_position(shared_) >= shared_.duration - 0.05)) {
        shared_.playing = false;
        shared_.ended = true;
        player_set_clock(shared_, shared_.duration);
        shared_.repaint();
    }
    shared_.clock->sleep_for(milliseconds(15));
    end_mark_ = true;
}

}  // namespace reelvane
