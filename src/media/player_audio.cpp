// The audio decode loop, which keeps up to half a second of sound queued,
// and the output callback, which plays the queue.

#include <algorithm>

#include "base/numeric.hpp"
#include "media/player_internal.hpp"

namespace reelvane {

namespace {

// Bounds the work of one seek_pass: a search that stays short of the target gives up after this
// many reads, and ordinary passes carry on from there.
constexpr int kSeekReads = 400;  // reads at most to find the seek target

}  // namespace

PlayerAudioLoop::PlayerAudioLoop(PlayerShared& shared, PlayerAudioDecoder& decoder)
    : shared_(shared), decoder_(decoder) {}

void PlayerAudioLoop::append(std::span<const float> samples) {
    auto queue = shared_.audio_queue.lock();
    queue->insert(queue->end(), samples.begin(), samples.end());
}

// Reads forward from where the decoder landed until a block reaches past the target, then queues
// that block from the target on. A newer seek or a stop breaks off the search.
void PlayerAudioLoop::seek_pass(std::uint64_t generation) {
    const double target = static_cast<double>(shared_.seek_target_ms.load()) / 1000.0;
    decoder_.seek(target);
    shared_.audio_queue.lock()->clear();
    bool hit_end = false;
    for (int i = 0; i < kSeekReads && shared_.seek_generation.load() == generation && !shared_.stop.load(); ++i) {
        double start = 0;
        const PlayerRead got = decoder_.read(block_, start);
        if (got == PlayerRead::end) {
            hit_end = true;
            // A seek that came meanwhile has cleared the flag for its own search.
            if (shared_.seek_generation.load() == generation) shared_.audio_finished = true;
            break;
        }
        if (got == PlayerRead::again) continue;
        const double rate = static_cast<double>(std::max<std::uint32_t>(shared_.sample_rate.load(), 1));
        const std::size_t channels = std::max<std::uint32_t>(shared_.channels.load(), 1);
        const std::size_t frames = block_.size() / channels;
        // At 48000 Hz with a target of 2.0 s, a block of 24000 frames from 1.5 s ends at 2.0 and
        // is dropped whole.
        if (target >= static_cast<double>(frames) / rate + start) continue;  // ends before the target
        // A block of 24000 frames from 1.75 s loses 0.25 × 48000 = 12000 frames, which is 24000
        // floats in stereo. A block that starts after the target loses nothing.
        const std::size_t skip =
            std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::max(target - start, 0.0) * rate), frames);
        if (shared_.seek_generation.load() == generation)
            append(std::span<const float>(block_).subspan(skip * channels, (frames - skip) * channels));
        break;
    }
    // Records the generation this search served, not the current one, so a seek that arrived
    // meanwhile makes the next pass search again.
    seen_generation_ = generation;
    end_mark_ = hit_end;
}

void PlayerAudioLoop::pass() {
    const std::uint64_t generation = shared_.seek_generation.load();
    if (!seen_generation_ || *seen_generation_ != generation) return seek_pass(generation);
    if (end_mark_) return shared_.clock->sleep_for(std::chrono::milliseconds(10));
    // Counted in floats, not frames: 48000 × 2 / 2 = 48000 floats are half a second of stereo. The
    // check comes before the read, so the queue can exceed the limit by one block.
    const std::size_t limit =
        std::size_t(shared_.sample_rate.load()) * std::max<std::uint32_t>(shared_.channels.load(), 1) / 2;
    if (shared_.audio_queue.lock()->size() > limit) return shared_.clock->sleep_for(std::chrono::milliseconds(10));
    double start = 0;
    const PlayerRead got = decoder_.read(block_, start);
    if (got == PlayerRead::end) {
        end_mark_ = true;
        if (shared_.seek_generation.load() == generation) shared_.audio_finished = true;
        return;
    }
    // Sound read across a seek belongs to the old position.
    if (got == PlayerRead::sample && shared_.seek_generation.load() == generation) append(block_);
}

// While paused or seeking it leaves the queue and the played count alone, so the audio clock
// stands still.
void player_audio_callback(PlayerShared& shared, std::span<float> out) {
    if (!shared.playing.load() || shared.seeking.load()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const float v = static_cast<float>(shared.volume.load()) / 100.0f;
    const bool muted = shared.muted.load();
    const std::size_t channels = std::max<std::uint32_t>(shared.channels.load(), 1);
    std::size_t taken = 0;
    {
        auto queue = shared.audio_queue.lock();
        taken = std::min(out.size(), queue->size());
        // Only whole frames are taken, or left and right would swap from then on: of 5 queued
        // stereo samples it takes 4.
        taken -= taken % channels;
        auto from = queue->begin();
        // Volume acts squared: 50 percent gives a gain of 0.25.
        for (std::size_t i = 0; i < taken; ++i, ++from) out[i] = muted ? 0.0f : *from * v * v;
        queue->erase(queue->begin(), queue->begin() + static_cast<std::ptrdiff_t>(taken));
    }
    // The silence that fills a short queue is not counted as played, so the clock waits for real
    // sound.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0f);
    // Muted sound is taken all the same, so the clock runs on.
    shared.audio_frames_played += taken / channels;
}

}  // namespace reelvane
