/*
 * Mixes system, game and microphone sound into blocks for the encoder, paced by the clock rather
 * than by what the queues hold. audio_mixer_thread() calls Mixer::cycle() about every 20 ms; a
 * cycle works out how many frames are due since the origin, takes that many from each queue,
 * applies volumes and soft clipping and offers the block to the sender. Once the time of the first
 * picture is known, the origin moves so that sound and picture line up. The peak levels are
 * atomics that the mixer raises and take_peak() empties.
 */
#include "recorder/mixer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-ns units
constexpr std::int64_t kUnixToFiletime = 116444736000000000;

float max_abs(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v)
        if (std::fabs(x) > peak) peak = std::fabs(x);  // NaN never compares greater
    return peak;
}

std::vector<float> soft_clipped(const std::vector<float>& v, float scale = 1.0f) {
    std::vector<float> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = soft_clip(v[i] * scale);
    return out;
}

}  // namespace

// Lock-free maximum: a failed exchange reloads `seen`, and the loop ends once the stored level is
// at least `peak`. The test is written so that NaN is turned away along with zero and negative
// values.
void raise_peak(std::atomic<float>& level, float peak) {
    if (!(peak > 0.0f)) return;
    float seen = level.load();
    while (!(seen >= peak) && !level.compare_exchange_weak(seen, peak)) {
    }
}

// Reads and clears in one step, so a peak raised at the same moment counts either for this call or
// for the next.
float take_peak(std::atomic<float>& level) { return level.exchange(0.0f); }

// The environment is read on the first call only; a later change of the variable has no effect on
// the running process.
bool audio_debug_enabled() {
    static const bool on = env_set("TW_TEST_AUDIODBG");
    return on;
}

bool drop_test_enabled() {
    static const bool on = env_set("TW_TEST_DROP");
    return on;
}

// Leaves samples up to 0.8 unchanged and bends larger ones smoothly towards 1.0, with no step at
// the knee: 1.0 becomes 0.8 + 0.2 × tanh(1), about 0.952. The sign is kept, and NaN is handed
// through.
float soft_clip(float x) {
    if (std::isnan(x)) return x;
    const float a = std::fabs(x);
    if (a <= 0.8f) return x;
    const float y = 0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f);
    return x < 0.0f ? -y : y;
}

std::int64_t alignment_shift(std::int64_t delay) {
    // Every sample the mixer hands on has waited in its queue for the
    // prebuffer of take_stereo_samples (kPrimeSamples, 40 ms): it was heard
    // that much before it is mixed. The origin therefore lies that much
    // behind the first picture, or each sound would follow its picture by
    // the prebuffer.
    constexpr std::int64_t queued = 40 * kTicksPerSecond / 1000;
    // 3840 interleaved values, 1920 stereo frames. Ties `queued` to the prebuffer: changing one
    // without the other stops the build.
    static_assert(kPrimeSamples == 2 * 48000 * 40 / 1000);
    return delay + queued;
}

// The whole-second division lets through anything below 30 s, so 29.9 s passes and 30.0 s does
// not. At the lower end a shift has to exceed 20 ms, which also rules out negative ones.
bool alignment_applies(std::int64_t shift) {
    return shift / kTicksPerSecond <= 29 && shift > 20 * kTicksPerSecond / 1000;
}

std::int64_t system_time_filetime() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixToFiletime;
}

Mixer::Mixer(MixerArgs args, double origin_seconds, std::int64_t start_filetime)
    : args_(std::move(args)), mic_(mic_processor_new()), origin_(origin_seconds), start_time_(start_filetime) {
    // Read from args_, because args has already been moved from. The lambda holds its own copy of
    // the path and does not refer to the Mixer.
    const auto log = args_.log_path;
    mic_.log = [log](const std::string& line) { append_log_line(log, line); };
}

Mixer::Next Mixer::cycle(double now_seconds, std::int64_t now_filetime) {
    // Runs until the question is settled: either the anchor arrives, or 30 s pass without one and
    // the origin stays where it is. After that aligned_ keeps the origin fixed.
    if (!aligned_) {
        const std::optional<std::uint64_t> anchor = args_.timeline_anchor ? args_.timeline_anchor() : std::nullopt;
        if (anchor) {
            const std::int64_t shift = alignment_shift(static_cast<std::int64_t>(*anchor) - start_time_);
            if (alignment_applies(shift)) {
                origin_ += static_cast<double>(shift) / static_cast<double>(kTicksPerSecond);
                // The sound queued up while the origin moves would follow
                // its picture late by the shift: every queue is aligned anew.
                primed_system_ = primed_game_ = primed_mic_ = false;
            }
            append_log_line(args_.log_path, fmt::format("Erstes Bild nach {:.2f} s – Ton angeglichen",
                                                        static_cast<double>(shift) / static_cast<double>(kTicksPerSecond)));
            aligned_ = true;
        } else if (now_filetime - start_time_ > 30 * kTicksPerSecond) {
            aligned_ = true;
        }
    }

    // Signed: a moved origin may lie ahead of the clock for a while.
    const double elapsed = now_seconds - origin_;
    // The small bias keeps a whole number of frames from rounding down to one
    // less (0.02 s × 48000 is 959.99999… in binary).
    const auto total = static_cast<std::int64_t>(std::floor(elapsed * static_cast<double>(args_.sample_rate) + 1e-6));
    // Negative after the origin has moved forward. At 48000 Hz with 28800 frames produced by 0.6
    // s, a shift of 0.54 s leaves a total of 2880, so nothing is due until the clock has made up
    // the 0.54 s.
    const std::int64_t due_signed = total - static_cast<std::int64_t>(produced_);
    const std::size_t due = due_signed > 0 ? static_cast<std::size_t>(due_signed) : 0;

    if (due > 0) {
        const std::uint64_t rate = args_.sample_rate;
        // True for the block that begins an even second of produced sound, so the line appears
        // about once every two seconds rather than in each cycle.
        if (debug && (produced_ / rate) % 2 == 0 && produced_ % rate < due) {
            append_log_line(args_.log_path,
                            fmt::format("Ton-Diagnose: System {} | Spiel {} | Mikro {}", audio_debug_stats(*args_.system_queue),
                                        args_.game_queue ? audio_debug_stats(*args_.game_queue) : std::string("–"),
                                        args_.mic_queue ? audio_debug_stats(*args_.mic_queue) : std::string("aus")));
        }

        // system_queue must be set, while the game and microphone queues are optional. The sums
        // below index the other buffers by the size of `program`, so they rely on equal lengths
        // for equal `due`.
        std::vector<float> program = take_stereo_samples(*args_.system_queue, primed_system_, due, now_seconds);
        std::vector<float> game_raw;
        if (args_.game_queue) {
            game_raw = take_stereo_samples(*args_.game_queue, primed_game_, due, now_seconds);
            for (std::size_t i = 0; i < program.size(); ++i) program[i] += game_raw[i];
        }
        const float out_volume = static_cast<float>(mixer_out_volume.load(std::memory_order_relaxed)) / 100.0f;
        for (float& x : program) x *= out_volume;
        const float program_peak = max_abs(program);

        AudioBlock block;
        block.position = produced_;
        // Has to come before the microphone is added to `program`, or the voice would end up on
        // the game track too. game_raw has not had the volume applied yet, hence the scale;
        // `program` already has.
        if (args_.separate_tracks)
            block.game = args_.game_queue ? soft_clipped(game_raw, out_volume) : soft_clipped(program);

        float mic_peak = 0.0f;
        if (args_.mic_queue) {
            std::vector<float> mic = take_stereo_samples(*args_.mic_queue, primed_mic_, due, now_seconds);
            for (float& x : mic)
                if (!std::isfinite(x)) x = 0.0f;  // one NaN would poison the filter state for good
            mic_processor_process(mic_, mic, mixer_mic_mode.load(std::memory_order_relaxed));
            const float mic_volume = static_cast<float>(mixer_mic_volume.load(std::memory_order_relaxed)) / 100.0f;
            for (float& x : mic) x *= mic_volume;
            mic_peak = max_abs(mic);
            for (std::size_t i = 0; i < program.size(); ++i) program[i] += mic[i];
            if (args_.separate_tracks) block.mic = soft_clipped(mic);
        }
        // Clipping comes last, on the full sum; the separate tracks are clipped on their own
        // copies, so `program` and `mic` are added unclipped.
        block.mix = soft_clipped(program);
        raise_peak(peak_out_level, program_peak);
        raise_peak(peak_mic_level, mic_peak);

        bool discard = false;
        if (drop_test) {
            // Discards every 50th block, starting when the counter stands at 49.
            discard = drop_count_ % 50 == 49;
            ++drop_count_;
        }
        if (!discard) {
            switch (args_.sender.offer(std::move(block))) {
                case SendStatus::sent: break;
                case SendStatus::full:
                    append_log_line(args_.log_path,
                                    fmt::format("Ton: Stück verworfen ({} Samples), Encoder kommt nicht hinterher", due));
                    break;
                case SendStatus::disconnected: return Next::end;
            }
        }
    }
    // Also advances for a block that was discarded or refused by a full sender. The next position
    // then skips the gap, and later sound keeps its place in time instead of moving forward.
    produced_ += due;
    return args_.stop && args_.stop->load() ? Next::end : Next::go_on;
}

void audio_mixer_thread(MixerArgs args, std::stop_token stop_request, const std::function<void()>& ready) {
    // Copied before args is moved into the Mixer, since the check ahead of the loop still needs
    // it.
    StopFlag stop = args.stop;
    Mixer mixer(std::move(args), steady_seconds(), system_time_filetime());
    // Signalled once the Mixer exists, so its origin and start time are already taken when the
    // starter goes on.
    if (ready) ready();
    if (stop && stop->load()) return;
    while (sleep_unless_stopped(stop_request, 20ms))
        if (mixer.cycle(steady_seconds(), system_time_filetime()) == Mixer::Next::end) return;
}

Result<OwnedThread> start_audio_mixer_thread(MixerArgs args) {
    // The shared pointer keeps the lambda copyable even if MixerArgs can only be moved. The body
    // moves the arguments out, so it can run only once.
    return start_owned_thread("tw-ton", [a = std::make_shared<MixerArgs>(std::move(args))](std::stop_token st,
                                                                                          const std::function<void()>& ready) {
        audio_mixer_thread(std::move(*a), st, ready);
    });
}

}  // namespace reelvane
