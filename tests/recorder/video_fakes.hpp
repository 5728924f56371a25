#pragma once
// Stand-ins for the capture loop's clock, capture, converter and encoder:
// time moves only when the loop sleeps, the capture's pictures follow a
// script of the time, and the encoder answers every frame with a packet
// (a keyframe with parameter sets on the first frame and on request) unless
// told otherwise.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recorder/capture_loop.hpp"
#include "recorder/video_thread.hpp"
#include "ring_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {

using namespace std::chrono_literals;

inline const SteadyTime kEpoch = SteadyTime(std::chrono::hours(1000));
inline constexpr std::uint64_t kFiletimeAtEpoch = 133'500'000'000'000'000ULL;

class FakeClock final : public RecorderClock {
public:
    SteadyTime t = kEpoch;
    std::chrono::nanoseconds overshoot{0};             // every sleep ends this much late
    std::function<void(SteadyTime)> on_sleep;          // sees the time after each sleep
    std::vector<std::chrono::nanoseconds> sleeps;      // how long each sleep was asked to last

    SteadyTime now() override { return t; }
    void sleep_until(SteadyTime to) override {
        sleeps.push_back(to > t ? to - t : std::chrono::nanoseconds(0));
        if (to > t) t = to;
        t += overshoot;
        if (on_sleep) on_sleep(t);
    }
    std::uint64_t filetime_now() override {
        return kFiletimeAtEpoch + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - kEpoch).count() / 100);
    }
    double seconds() const { return std::chrono::duration<double>(t - kEpoch).count(); }
};

// Each picture counts as taken when the loop first sees it, unless
// `taken_at` says when it was.
class FakeSource final : public video::PictureSource {
public:
    // Pictures published by a point in time (0: none yet).
    std::function<std::uint64_t(SteadyTime)> published;
    std::function<bool(SteadyTime)> closed_at = [](SteadyTime) { return false; };
    std::function<std::optional<SteadyTime>(std::uint64_t)> taken_at = [](std::uint64_t) { return std::nullopt; };
    FakeClock* clock = nullptr;
    // What pace() was given; shared with the backend, so it outlives the run.
    std::shared_ptr<std::optional<std::pair<SteadyTime, std::uint32_t>>> paced;

    std::optional<video::CapturedFrame> next_frame(const std::filesystem::path&) override {
        const auto n = published(clock->now());
        if (n == 0) return std::nullopt;
        return picture(n);
    }
    // The capture keeps the picture before the newest, as the real one does.
    std::optional<video::CapturedFrame> frame_after(std::uint64_t after, const std::filesystem::path&) override {
        const auto n = published(clock->now());
        if (n == 0 || n <= after) return std::nullopt;
        return picture(std::max(after + 1, n > 1 ? n - 1 : n));
    }
    // Time moves only in the clock's sleep: the wait always lasts to its end.
    bool wait_for_frame(std::uint64_t after, SteadyTime until) override {
        clock->sleep_until(until);
        return published(clock->now()) > after;
    }
    void pace(SteadyTime origin, std::uint32_t fps) override {
        if (paced) *paced = std::pair{origin, fps};
    }
    std::uint64_t frames_arrived() const noexcept override { return published(clock->now()); }
    bool closed() const noexcept override { return closed_at(clock->now()); }
    video::CaptureStats stats() const noexcept override { return {}; }

private:
    video::CapturedFrame picture(std::uint64_t n) {
        auto& at = seen_at_[n];
        if (at == SteadyTime{}) at = taken_at(n).value_or(clock->now());
        video::CapturedFrame f;
        f.width = 64;
        f.height = 36;
        f.stride = 256;
        f.sequence = n;
        f.captured_at = at;
        return f;
    }
    std::map<std::uint64_t, SteadyTime> seen_at_;  // when each picture counts as taken
};

// A picture source that changes `fps` times a second from the epoch on.
// How often needle stands in text (a log, say).
inline std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

inline std::function<std::uint64_t(SteadyTime)> moving(std::uint32_t fps) {
    return [fps](SteadyTime t) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - kEpoch).count() * fps /
                                          1'000'000'000) + 1;
    };
}
inline std::function<std::uint64_t(SteadyTime)> still() {
    return [](SteadyTime) { return std::uint64_t{1}; };
}

class FakePicture final : public video::Nv12Picture {
public:
    std::uint32_t width() const override { return 64; }
    std::uint32_t height() const override { return 36; }
    Status read(const std::function<void(const video::Nv12Planes&)>&) const override { return {}; }
};

class FakeConverter final : public video::PictureConverter {
public:
    std::function<bool()> pool_full = [] { return false; };
    std::function<void()> on_convert = [] {};  // a slow device moves the clock on
    int calls = 0;
    // The capture's sequence of each picture converted, in order; outlives the converter.
    std::shared_ptr<std::vector<std::uint64_t>> converted = std::make_shared<std::vector<std::uint64_t>>();
    Result<std::optional<video::ConvertedFrame>> convert(const video::CapturedFrame& frame, const video::OverlayInput*,
                                                         const std::filesystem::path&) override {
        ++calls;
        on_convert();
        converted->push_back(frame.sequence);
        if (pool_full()) return std::optional<video::ConvertedFrame>();
        return std::optional<video::ConvertedFrame>(std::in_place, std::make_shared<FakePicture>(),
                                                    std::make_shared<std::atomic<bool>>(true));
    }
};

struct EncoderScript {
    bool output = true;                // answers frames with packets
    bool keyframe_requests = true;     // force_keyframe is accepted
    bool honours_requests = true;      // a requested keyframe really comes
    std::function<bool()> full = [] { return false; };  // refuses input
    video::VideoEncoderKind kind = video::VideoEncoderKind::ladder;
    std::size_t delay = 0;             // packets held back, as frame threads do
};

// What the encoder saw; outlives the encoder (the run releases it).
struct EncoderLog {
    std::vector<std::int64_t> submitted_ts;
    int keyframe_requests = 0;
};

class FakeEncoder final : public video::VideoEncoder {
public:
    FakeEncoder(EncoderScript script, std::shared_ptr<EncoderLog> log) : s_(std::move(script)), log_(std::move(log)) {}
    video::VideoEncoderKind kind() const override { return s_.kind; }
    Result<bool> submit_frame(video::ConvertedFrame, std::int64_t ts) override {
        if (s_.full()) return false;
        log_->submitted_ts.push_back(ts);
        if (s_.output) {
            const bool key = first_ || pending_key_;
            pending_key_ = false;
            first_ = false;
            queue_.push_back(key ? make_keyframe_with_params(ts, 1) : make_packet(0, ts, false, 300));
        }
        return true;
    }
    Status take_packets(std::vector<EncodedPacket>& out) override {
        while (queue_.size() > s_.delay) {
            out.push_back(std::move(queue_.front()));
            queue_.erase(queue_.begin());
        }
        return {};
    }
    bool force_keyframe() override {
        ++log_->keyframe_requests;
        if (!s_.keyframe_requests) return false;
        if (s_.honours_requests) pending_key_ = true;
        return true;
    }
    void adapt_qp(std::uint64_t, std::uint64_t, const std::filesystem::path&) override {}
    Status drain(std::vector<EncodedPacket>&, std::chrono::milliseconds) override { return {}; }
    std::string stats_line() const override { return "Encoder-Meldungen: gefälscht"; }
    std::optional<std::uint64_t> current_qp() const override { return 19; }
    std::string settings_text() const override { return "keine B-Frames"; }
    std::string name() const override { return "fake"; }

private:
    EncoderScript s_;
    std::shared_ptr<EncoderLog> log_;
    std::vector<EncodedPacket> queue_;
    bool first_ = true;
    bool pending_key_ = false;
};

// A set-up that hands out the fakes above; a new encoder and converter per run.
class FakeBackend final : public CaptureBackend {
public:
    FakeClock* clock = nullptr;
    std::function<std::uint64_t(SteadyTime)> published = moving(60);
    std::function<bool(SteadyTime)> closed_at = [](SteadyTime) { return false; };
    std::function<std::optional<SteadyTime>(std::uint64_t)> taken_at = [](std::uint64_t) { return std::nullopt; };
    std::shared_ptr<std::optional<std::pair<SteadyTime, std::uint32_t>>> paced =
        std::make_shared<std::optional<std::pair<SteadyTime, std::uint32_t>>>();
    EncoderScript encoder;
    std::shared_ptr<EncoderLog> encoder_log = std::make_shared<EncoderLog>();
    std::function<bool()> pool_full = [] { return false; };
    std::function<void()> on_convert = [] {};
    std::shared_ptr<std::vector<std::uint64_t>> converted = std::make_shared<std::vector<std::uint64_t>>();
    RunWatch watch;
    std::optional<std::string> set_up_error;
    int set_ups = 0;

    Result<RunParts> set_up(const VideoInputs&, VideoRunState& state) override {
        ++set_ups;
        if (set_up_error) return std::unexpected(*set_up_error);
        state.profile_key = "Testkarte 1.0";
        if (!state.profile) state.profile = 6;
        RunParts parts;
        auto source = std::make_unique<FakeSource>();
        source->published = published;
        source->closed_at = closed_at;
        source->taken_at = taken_at;
        source->clock = clock;
        source->paced = paced;
        parts.source = std::move(source);
        auto converter = std::make_unique<FakeConverter>();
        converter->pool_full = pool_full;
        converter->on_convert = on_convert;
        converter->converted = converted;
        parts.converter = std::move(converter);
        parts.encoder = std::make_unique<FakeEncoder>(encoder, encoder_log);
        parts.watch = watch;
        parts.description = "GPU · eigener Recorder";
        parts.adapter = "Testkarte";
        return parts;
    }
    std::uint64_t private_mb() override { return 42; }
};

// The shared pieces of one recording and the inputs of its runs.
struct VideoRig {
    TempDir dir{"reelvane-video"};
    FakeClock clock;
    FakeBackend backend;
    std::atomic<unsigned> test_failures{0};
    LoopSwitches switches;
    VideoInputs in;
    Receiver<StartReport> reports;

    explicit VideoRig(std::uint32_t fps = 60) {
        backend.clock = &clock;
        switches.test_failures = &test_failures;
        auto [tx, rx] = make_channel<StartReport>();
        reports = std::move(rx);
        in.report = std::move(tx);
        in.log_path = dir / "recorder.log";
        in.started_at = kEpoch;
        in.shared.stop = std::make_shared<std::atomic<bool>>(false);
        in.shared.running = std::make_shared<std::atomic<bool>>(true);
        in.shared.heartbeat_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
        in.shared.timeline_anchor = std::make_shared<TimelineAnchor>();
        in.shared.last_error = std::make_shared<Guarded<std::string>>();
        in.shared.ring = std::make_shared<SharedRing>(
            ReplayRing::open({.dir = dir / "ring", .seconds = 120, .storage = RingStorage::ram}).value());
        in.width = 64;
        in.height = 36;
        in.fps = fps;
        in.quality = 23;
        in.bitrate_mbps = 12;
    }

    // Sets the stop flag once the clock reaches `seconds` after the epoch.
    void stop_at(double seconds) {
        clock.on_sleep = [this, seconds](SteadyTime t) {
            if (std::chrono::duration<double>(t - kEpoch).count() >= seconds) in.shared.stop->store(true);
        };
    }

    Status run(VideoRunState& state) { return run_capture_loop(in, state, backend, clock, switches); }
    std::string log() const { return std::filesystem::exists(in.log_path) ? read_text(in.log_path) : std::string(); }
    std::size_t video_packets() { return in.shared.ring->stats().video_packets; }
    // The pictures in the ring, from the oldest keyframe on.
    std::vector<RingEntry> pictures() {
        auto snapshot = in.shared.ring->snapshot(1000000, std::nullopt);
        return snapshot ? snapshot->clip.packets.video : std::vector<RingEntry>();
    }
};

}  // namespace reelvane::test
