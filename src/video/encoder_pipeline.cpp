/*
 * Separates handing pictures over from encoding them: submit_frame queues a job under mutex_, run
 * takes it out and works the inner encoder under inner_mutex_, and finished packets wait in done_
 * until take_packets moves them on. The two mutexes are not held at the same time, so submitting
 * and collecting do not wait for a codec call, whereas the getters for texts and figures can.
 * Draining closes the queue first, then ends the thread, and only then touches the inner encoder
 * from the caller's thread.
 */
#include "video/encoder_pipeline.hpp"

#include <future>
#include <system_error>

#include <fmt/format.h>

#include "base/threads.hpp"

namespace reelvane::video {

namespace {

using namespace std::chrono_literals;

// While no picture waits, the thread still collects what an encoder with
// pictures of its own in flight finishes.
constexpr auto kIdlePoll = 4ms;

}  // namespace

// inner must not be null. kind_ is declared before inner_ and therefore initialised first, while
// the pointer has not been moved away yet; swapping the two members would break this.
PipelinedEncoder::PipelinedEncoder(std::unique_ptr<VideoEncoder> inner, std::size_t depth, std::filesystem::path log_path)
    : depth_(std::max<std::size_t>(depth, 1)), log_path_(std::move(log_path)), kind_(inner->kind()), inner_(std::move(inner)) {
    // Asked once, before the thread runs: the first picture is a keyframe anyway.
    keyframes_on_request_ = inner_->force_keyframe();
}

Result<std::unique_ptr<VideoEncoder>> PipelinedEncoder::start(std::unique_ptr<VideoEncoder> inner, std::size_t depth,
                                                              const std::filesystem::path& log_path) {
    std::unique_ptr<PipelinedEncoder> stage(new PipelinedEncoder(std::move(inner), depth, log_path));
    // Shared with the thread, because set_value may still be finishing there when the wait below
    // returns and this function's own reference goes away.
    auto running = std::make_shared<std::promise<void>>();
    auto started = running->get_future();
    try {
        // The raw pointer stays good when the unique_ptr is moved out, and the destructor joins
        // the thread before the object goes.
        stage->thread_ = start_jthread("tw-kodierer", [raw = stage.get(), running](std::stop_token stop) {
            running->set_value();
            raw->run(stop);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("Encoder-Thread: {}", e.what()));
    }
    started.wait();
    return std::unique_ptr<VideoEncoder>(std::move(stage));
}

PipelinedEncoder::~PipelinedEncoder() { stop_thread(); }

// Does nothing on a second call, which happens when the destructor follows drain. The join waits
// for a codec call in progress to finish.
void PipelinedEncoder::stop_thread() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    std::lock_guard lock(mutex_);
    jobs_.clear();  // their pictures go back to the pool unencoded
}

Result<bool> PipelinedEncoder::submit_frame(ConvertedFrame frame, std::int64_t ts) {
    {
        std::lock_guard lock(mutex_);
        if (error_) return std::unexpected(*error_);
        // Refusal comes before the job is built, so a pending keyframe request stays set for the
        // next picture that is accepted.
        if (drained_ || jobs_.size() >= depth_) return false;
        jobs_.push_back(Job{std::move(frame), ts, std::exchange(keyframe_next_, false)});
    }
    changed_.notify_all();
    return true;
}

Status PipelinedEncoder::take_packets(std::vector<EncodedPacket>& out) {
    std::lock_guard lock(mutex_);
    // Packets are handed over even when an error is pending, so those finished before the failure
    // are not lost.
    for (auto& p : done_) out.push_back(std::move(p));
    done_.clear();
    if (error_) return std::unexpected(*error_);
    return {};
}

bool PipelinedEncoder::force_keyframe() {
    if (!keyframes_on_request_) return false;
    std::lock_guard lock(mutex_);
    keyframe_next_ = true;
    return true;
}

void PipelinedEncoder::adapt_qp(std::uint64_t measured_bps, std::uint64_t target_bps, const std::filesystem::path&) {
    std::lock_guard lock(mutex_);
    // Overwrites a rate the thread has not picked up yet; only the newest counts.
    rate_ = Rate{measured_bps, target_bps};
}

Status PipelinedEncoder::drain(std::vector<EncodedPacket>& out, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(mutex_);
        drained_ = true;
        // An empty queue is not enough, since the last job may still be with the codec; busy_
        // covers that. An error ends the wait early.
        changed_.wait_until(lock, until, [&] { return (jobs_.empty() && !busy_) || error_.has_value(); });
    }
    stop_thread();
    // The stage's own packets go out before the inner encoder is drained, which keeps them in
    // order.
    if (auto taken = take_packets(out); !taken) return taken;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    std::lock_guard lock(inner_mutex_);
    // The join may have used up the time, so a negative remainder becomes zero.
    return inner_->drain(out, std::max(left, 0ms));
}

std::string PipelinedEncoder::stats_line() const {
    std::lock_guard lock(inner_mutex_);
    return inner_->stats_line();
}

std::optional<std::uint64_t> PipelinedEncoder::current_qp() const {
    std::lock_guard lock(inner_mutex_);
    return inner_->current_qp();
}

std::string PipelinedEncoder::settings_text() const {
    std::lock_guard lock(inner_mutex_);
    return inner_->settings_text();
}

std::string PipelinedEncoder::name() const {
    std::lock_guard lock(inner_mutex_);
    return inner_->name();
}

EncoderTimes PipelinedEncoder::times() const {
    std::lock_guard lock(inner_mutex_);
    return inner_->times();
}

std::size_t PipelinedEncoder::in_flight() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + (busy_ ? 1 : 0);
}

Status PipelinedEncoder::encode(Job job, std::vector<EncodedPacket>& out) {
    if (job.keyframe) inner_->force_keyframe();
    auto taken = inner_->submit_frame(std::move(job.frame), job.ts);
    if (!taken) return std::unexpected(taken.error());
    return inner_->take_packets(out);
}

void PipelinedEncoder::run(const std::stop_token& stop) {
    std::vector<EncodedPacket> out;
    while (!stop.stop_requested()) {
        std::optional<Job> job;
        std::optional<Rate> rate;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, stop, kIdlePoll, [&] { return !jobs_.empty(); });
            // Checked before a job is taken, so pictures still queued at a stop stay there for
            // stop_thread to release.
            if (stop.stop_requested()) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // Set under the same lock as the removal, so in_flight and drain never see the job
                // missing from both places.
                busy_ = true;
            }
            rate = std::exchange(rate_, std::nullopt);
        }
        Status done;
        {
            std::lock_guard lock(inner_mutex_);
            if (rate) inner_->adapt_qp(rate->measured, rate->target, log_path_);
            done = job ? encode(std::move(*job), out) : inner_->take_packets(out);
        }
        {
            std::lock_guard lock(mutex_);
            for (auto& p : out) done_.push_back(std::move(p));
            // Only the first error is kept. The thread runs on until it is stopped, though
            // submit_frame accepts nothing more.
            if (!done && !error_) error_ = done.error();
            busy_ = false;
        }
        out.clear();
        changed_.notify_all();
    }
}

}  // namespace reelvane::video
