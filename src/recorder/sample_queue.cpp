/*
 * Carries audio from a capture source to the mixer through a locked deque and decides at each take
 * how much sound has to stay queued, so that the delay keeps steady. push_samples adds at the
 * back, take_stereo_samples removes from the front, both under the queue's mutex. The caller's
 * primed flag carries the state from one take to the next: waiting for the prebuffer, or playing.
 */
#include "recorder/sample_queue.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace reelvane {

std::uint64_t audio_clock_ms() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void trim_queue(std::deque<float>& samples) {
    if (samples.size() > kQueueLimitSamples)
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - kQueueLimitSamples));
}

void push_samples(SampleQueue& queue, std::span<const float> stereo) {
    std::lock_guard lock(queue.mutex);
    queue.samples.insert(queue.samples.end(), stereo.begin(), stereo.end());
    trim_queue(queue.samples);
}

std::size_t aligned_level(std::size_t need, std::optional<double> end_captured_at, double now) {
    if (!end_captured_at) return need + kPrimeSamples;
    constexpr double kPrebufferSeconds = static_cast<double>(kPrimeSamples) / (2 * 48000.0);
    // What stays queued behind the take: the prebuffer less the time since
    // the newest sample was captured. Past the prebuffer nothing stays; an
    // instant ahead of the clock keeps at most the backlog.
    const double behind = std::clamp(kPrebufferSeconds - (now - *end_captured_at), 0.0,
                                     static_cast<double>(kBacklogSamples) / (2 * 48000.0));
    // Rounded to whole frames before doubling, so that the part left behind never splits a stereo
    // pair. With need 960 and the newest sample 10 ms old, 30 ms stay behind: 1440 frames or 2880
    // samples, a level of 3840.
    return need + 2 * static_cast<std::size_t>(std::lround(behind * 48000.0));
}

std::vector<float> take_stereo_samples(SampleQueue& queue, bool& primed, std::size_t frames, double now) {
    const std::size_t need = 2 * frames;
    std::vector<float> out;
    out.reserve(need);
    std::lock_guard lock(queue.mutex);
    auto& q = queue.samples;
    const std::size_t level = aligned_level(need, queue.end_captured_at, now);
    const auto cut_to_level = [&] {
        if (q.size() > level) q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() - level));
    };
    if (q.size() > need + kBacklogSamples) cut_to_level();
    if (!primed) {
        // The queue is left untouched while it fills; the silence returned here is what builds up
        // the delay.
        if (q.size() < level) {
            out.assign(need, 0.0f);
            return out;
        }
        cut_to_level();
        primed = true;
    } else if (queue.end_captured_at) {
        // Sound that runs late is cut back; sound that runs early waits
        // behind as much silence.
        const auto off = static_cast<std::int64_t>(q.size()) - static_cast<std::int64_t>(level);
        if (off > static_cast<std::int64_t>(kAlignSlackSamples)) cut_to_level();
        // The silence replaces queued samples in this take. With need 960, level 3840 and 3360
        // queued, off is -480: 480 zeros go out, then 480 samples, and the 2880 that belong behind
        // the take remain.
        if (off < -static_cast<std::int64_t>(kAlignSlackSamples)) out.assign(std::min(need, static_cast<std::size_t>(-off)), 0.0f);
    }
    const std::size_t take = std::min(need - out.size(), q.size());
    out.insert(out.end(), q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
    if (out.size() < need) {
        out.resize(need, 0.0f);
        primed = false;
    }
    return out;
}

std::string audio_debug_stats(SampleQueue& queue) {
    std::lock_guard lock(queue.mutex);
    float peak = 0.0f;
    std::size_t bad = 0;
    for (float v : queue.samples) {
        if (!std::isfinite(v)) {
            ++bad;
            continue;
        }
        peak = std::max(peak, std::fabs(v));
    }
    return fmt::format("{} Samples, Spitze {:.3f}, NaN {}", queue.samples.size(), peak, bad);
}

}  // namespace reelvane
