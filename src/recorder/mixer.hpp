#pragma once
// The mixer "tw-ton": every 20 ms it takes as many frames from the source
// queues as the monotonic clock says are due, applies the volumes, cleans up
// the microphone, mixes, soft-clips and sends one block to "tw-aac". Once the
// first video picture is known it moves its time origin so that the sound
// lines up with the picture.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "recorder/audio_block.hpp"
#include "recorder/audio_source.hpp"
#include "recorder/mic_processor.hpp"
#include "recorder/sample_queue.hpp"

namespace reelvane {

// Process-wide mixer values (percent, at most 200; microphone mode 0 off,
// 1 noise suppression, 2 with gate). The supervisor and the settings write
// them; the mixer reads them once per block.
inline std::atomic<std::uint32_t> mixer_out_volume{100};
inline std::atomic<std::uint32_t> mixer_mic_volume{100};
inline std::atomic<std::uint32_t> mixer_mic_mode{2};

// Largest absolute program and microphone sample since the last read.
inline std::atomic<float> peak_out_level{0.0f};
inline std::atomic<float> peak_mic_level{0.0f};
void raise_peak(std::atomic<float>& level, float peak);
float take_peak(std::atomic<float>& level);  // the settings page: take and reset

// TW_TEST_AUDIODBG and TW_TEST_DROP, each read once.
bool audio_debug_enabled();
bool drop_test_enabled();

// |x| ≤ 0.8 unchanged, beyond that a tanh knee towards 1.0; NaN stays NaN.
float soft_clip(float x);

// The shift of the time origin for a first picture `delay` (100-ns units)
// after the mixer's start: the delay and the 40 ms the mixed sound has
// waited in the queue (negative when the picture came long before the mixer).
std::int64_t alignment_shift(std::int64_t delay);
// Whether the shift is applied: longer than 20 ms and under 30 s.
bool alignment_applies(std::int64_t shift);

// The current system time in 100-ns units since 1601-01-01 UTC (the unit of the timeline anchor).
std::int64_t system_time_filetime();

struct MixerArgs {
    AudioSender sender;
    std::filesystem::path log_path;
    StopFlag stop;
    std::function<std::optional<std::uint64_t>()> timeline_anchor;  // FILETIME of the first picture, once known
    SharedSampleQueue system_queue;
    SharedSampleQueue mic_queue;   // microphone on only
    SharedSampleQueue game_queue;  // process-loopback mode only
    std::uint32_t sample_rate = 48000;
    bool separate_tracks = false;
};

// One mixer with its state; the thread calls cycle() every 20 ms. The times
// come in from outside so that a test can drive the cycles.
class Mixer {
public:
    Mixer(MixerArgs args, double origin_seconds, std::int64_t start_filetime);
    enum class Next { go_on, end };
    Next cycle(double now_seconds, std::int64_t now_filetime);

    std::uint64_t produced() const { return produced_; }
    double origin() const { return origin_; }
    bool aligned() const { return aligned_; }

    bool debug = audio_debug_enabled();
    bool drop_test = drop_test_enabled();

private:
    MixerArgs args_;
    MicProcessor mic_;
    double origin_;            // monotonic seconds
    std::int64_t start_time_;  // FILETIME at the start
    std::uint64_t produced_ = 0;
    bool aligned_ = false;
    std::uint64_t drop_count_ = 0;
    bool primed_system_ = false, primed_game_ = false, primed_mic_ = false;
};

// Body of "tw-ton": ends once `stop` is set, a stop is requested or the
// channel closes. `ready` is called once the mixer is set up.
void audio_mixer_thread(MixerArgs args, std::stop_token stop_request = {}, const std::function<void()>& ready = {});
// Starts "tw-ton" and waits until it is set up; the caller owns the thread.
Result<OwnedThread> start_audio_mixer_thread(MixerArgs args);

}  // namespace reelvane
