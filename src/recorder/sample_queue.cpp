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

void trim_queue(std::deque<float>& samples) {
    if (samples.size() > kQueueLimitSamples)
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - kQueueLimitSamples));
}

void push_samples(SampleQueue& queue, std::span<const float> stereo) {
    std::lock_guard lock(queue.mutex);
    queue.samples.insert(queue.samples.end(), stereo.begin(), stereo.end());
    trim_queue(queue.samples);
}

std::vector<float> take_stereo_samples(SampleQueue& queue, bool& primed, std::size_t frames) {
    const std::size_t need = 2 * frames;
    std::vector<float> out;
    out.reserve(need);
    std::lock_guard lock(queue.mutex);
    auto& q = queue.samples;
    if (q.size() > need + kBacklogSamples)
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() - (need + kPrimeSamples)));
    if (!primed) {
        if (q.size() < need + kPrimeSamples) {
            out.assign(need, 0.0f);
            return out;
        }
        primed = true;
    }
    const std::size_t take = std::min(need, q.size());
    out.insert(out.end(), q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
    if (take < need) {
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
