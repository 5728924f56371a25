#pragma once
// The shared sample queue between an audio source (the capture callbacks fill
// it) and the mixer "tw-ton" (which takes from it): interleaved stereo float
// at 48000 Hz, oldest first, at most 2 s. Each side holds the lock for one
// push or one take.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace reelvane {

inline constexpr std::size_t kQueueLimitSamples = 192000;  // 96000 stereo frames = 2 s
inline constexpr std::size_t kPrimeSamples = 3840;         // 40 ms of stereo at 48 kHz
inline constexpr std::size_t kBacklogSamples = 19200;      // 200 ms
inline constexpr std::size_t kAlignSlackSamples = 192;     // 2 ms: a stamped queue further off its level is set right

struct SampleQueue {
    std::mutex mutex;
    std::deque<float> samples;  // guarded by mutex
    // When the newest sample was captured, in steady_seconds(); empty when the
    // source does not know. Guarded by mutex.
    std::optional<double> end_captured_at;
};
using SharedSampleQueue = std::shared_ptr<SampleQueue>;

// Milliseconds of a monotonic clock that starts at its first use in the process.
std::uint64_t audio_clock_ms();
// Seconds of the steady clock, the mixer's clock.
double steady_seconds();

// Drops the oldest samples until at most kQueueLimitSamples remain (lock held by the caller).
void trim_queue(std::deque<float>& samples);

// Appends stereo samples and trims, under the queue's lock.
void push_samples(SampleQueue& queue, std::span<const float> stereo);

// How many samples the queue holds when a take of `need` samples at `now`
// leaves the prebuffer behind it: the last sample taken was captured 40 ms
// before `now`. Counted from when the newest sample was captured, so that a
// source that delivers in bursts is not taken late by the burst; without
// that instant, one request and 40 ms.
std::size_t aligned_level(std::size_t need, std::optional<double> end_captured_at, double now);

// Exactly 2 × frames samples for the mixer at `now`: silence until the queue
// holds its aligned level (the prebuffer), then, cut to that level, the
// queued samples; padded with zeros on an underrun (which arms the prebuffer
// again), and a backlog beyond 200 ms cut back to the aligned level. A
// queue that knows when its sound was captured is held at its level: more than
// 2 ms over it is cut to it, more than 2 ms under it is preceded by the
// missing silence. `primed` is the caller's state for this queue.
std::vector<float> take_stereo_samples(SampleQueue& queue, bool& primed, std::size_t frames, double now);

// "{} Samples, Spitze {:.3}, NaN {}": queued samples, the largest absolute
// finite value, and the count of NaN or infinite samples.
std::string audio_debug_stats(SampleQueue& queue);

}  // namespace reelvane
