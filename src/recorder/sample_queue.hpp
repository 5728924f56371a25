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
#include <span>
#include <string>
#include <vector>

namespace reelvane {

inline constexpr std::size_t kQueueLimitSamples = 192000;  // 96000 stereo frames = 2 s
inline constexpr std::size_t kPrimeSamples = 3840;         // 40 ms of stereo at 48 kHz
inline constexpr std::size_t kBacklogSamples = 19200;      // 200 ms

struct SampleQueue {
    std::mutex mutex;
    std::deque<float> samples;  // guarded by mutex
};
using SharedSampleQueue = std::shared_ptr<SampleQueue>;

// Milliseconds of a monotonic clock that starts at its first use in the process.
std::uint64_t audio_clock_ms();

// Drops the oldest samples until at most kQueueLimitSamples remain (lock held by the caller).
void trim_queue(std::deque<float>& samples);

// Appends stereo samples and trims, under the queue's lock.
void push_samples(SampleQueue& queue, std::span<const float> stereo);

// Exactly 2 × frames samples for the mixer: silence until the queue holds
// 40 ms more than one request (the prebuffer), the queued samples padded with
// zeros on an underrun (which arms the prebuffer again), and a backlog beyond
// 200 ms cut back to 40 ms. `primed` is the caller's state for this queue.
std::vector<float> take_stereo_samples(SampleQueue& queue, bool& primed, std::size_t frames);

// "{} Samples, Spitze {:.3}, NaN {}": queued samples, the largest absolute
// finite value, and the count of NaN or infinite samples.
std::string audio_debug_stats(SampleQueue& queue);

}  // namespace reelvane
