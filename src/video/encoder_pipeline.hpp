#pragma once
// An encoder on a thread of its own ("tw-kodierer") behind a small bounded
// queue. The capture loop hands each converted picture over and goes on with
// the next one while the codec works, so that a slow moment of the codec
// costs latency (up to the queue's depth of pictures) and not pictures. A
// full queue refuses the picture as a full encoder does. Packets come back in
// submission order through take_packets; a failure of the codec is returned
// by the next submit_frame or take_packets.
//
// Only this thread calls the encoder inside (it is not thread-safe); the
// texts and figures are read under the same lock. Dropping the stage stops
// the thread (pictures still queued are let go unencoded), joins it and then
// drops the encoder inside.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "video/encoder.hpp"

namespace reelvane::video {

class PipelinedEncoder final : public VideoEncoder {
public:
    // Starts the thread and waits until it runs. `depth` pictures may wait
    // (at least 1).
    static Result<std::unique_ptr<VideoEncoder>> start(std::unique_ptr<VideoEncoder> inner, std::size_t depth,
                                                       const std::filesystem::path& log_path);
    ~PipelinedEncoder() override;

    VideoEncoderKind kind() const override { return kind_; }
    Result<bool> submit_frame(ConvertedFrame frame, std::int64_t ts) override;
    Status take_packets(std::vector<EncodedPacket>& out) override;
    // Asks for a keyframe at the next picture handed over; false when the
    // encoder inside cannot do that (asked once at the start).
    bool force_keyframe() override;
    void adapt_qp(std::uint64_t measured_bps, std::uint64_t target_bps, const std::filesystem::path& log_path) override;
    // Waits (within the limit) for the queue to empty, ends the thread and
    // drains the encoder inside; the stage takes no pictures afterwards.
    Status drain(std::vector<EncodedPacket>& out, std::chrono::milliseconds limit) override;

    std::string stats_line() const override;
    std::optional<std::uint64_t> current_qp() const override;
    std::string settings_text() const override;
    std::string name() const override;
    EncoderTimes times() const override;

    // Pictures waiting or being encoded.
    std::size_t in_flight() const;

private:
    struct Job {
        ConvertedFrame frame;
        std::int64_t ts = 0;
        bool keyframe = false;
    };
    struct Rate {
        std::uint64_t measured = 0, target = 0;
    };

    PipelinedEncoder(std::unique_ptr<VideoEncoder> inner, std::size_t depth, std::filesystem::path log_path);
    void run(const std::stop_token& stop);
    // One job on the encoder inside (the thread holds inner_mutex_).
    Status encode(Job job, std::vector<EncodedPacket>& out);
    void stop_thread();

    const std::size_t depth_;
    const std::filesystem::path log_path_;
    VideoEncoderKind kind_;
    bool keyframes_on_request_ = false;

    mutable std::mutex inner_mutex_;  // the encoder inside and what is read from it
    std::unique_ptr<VideoEncoder> inner_;

    mutable std::mutex mutex_;  // everything below
    std::condition_variable_any changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;            // the thread is encoding a job
    bool keyframe_next_ = false;   // for the next job handed over
    std::optional<Rate> rate_;     // the newest bit rate for the QP control, applied before the next job
    std::vector<EncodedPacket> done_;
    std::optional<std::string> error_;  // the first failure; sticks
    bool drained_ = false;

    std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace reelvane::video
