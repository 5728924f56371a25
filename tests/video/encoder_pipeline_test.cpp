// The encoder stage "tw-kodierer" with a scripted codec behind it: packets
// in order, a full queue that refuses and gives the picture back at once,
// keyframe requests that ride with their picture, a codec failure reported
// by the next call, the drain, and a drop that lets queued pictures go and
// joins the thread. And the deferred release "tw-enc-ende".

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/harness.hpp"
#include "video/deferred_release.hpp"
#include "video/encoder_pipeline.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

// Whether a thread of this process has that name now.
bool thread_running(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

class NoPicture final : public Nv12Picture {
public:
    std::uint32_t width() const override { return 16; }
    std::uint32_t height() const override { return 16; }
    Status read(const std::function<void(const Nv12Planes&)>&) const override { return {}; }
};

// A pool of pictures whose loans the test can see.
struct Pool {
    std::vector<std::shared_ptr<std::atomic<bool>>> in_use;
    ConvertedFrame lend() {
        in_use.push_back(std::make_shared<std::atomic<bool>>(true));
        return ConvertedFrame(std::make_shared<NoPicture>(), in_use.back());
    }
    std::size_t lent() const {
        std::size_t n = 0;
        for (const auto& f : in_use) n += f->load();
        return n;
    }
};

// What the codec was given; shared with the test (the stage owns the codec).
struct CodecLog {
    std::mutex mutex;
    std::condition_variable changed;
    bool gate_open = true;      // closed: a submit waits inside the codec
    std::size_t waiting = 0;    // submits waiting at the gate
    std::vector<std::int64_t> ts;
    std::vector<bool> keyframe;  // of each picture: requested just before it
    std::optional<std::size_t> fail_at;  // the submit (counted from 0) that fails

    void open() {
        {
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        changed.notify_all();
    }
    bool wait_for_waiting(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return waiting >= n; });
    }
};

class ScriptedCodec final : public VideoEncoder {
public:
    explicit ScriptedCodec(std::shared_ptr<CodecLog> log) : log_(std::move(log)) {}
    VideoEncoderKind kind() const override { return VideoEncoderKind::ladder; }
    Result<bool> submit_frame(ConvertedFrame frame, std::int64_t ts) override {
        std::unique_lock lock(log_->mutex);
        ++log_->waiting;
        log_->changed.notify_all();
        log_->changed.wait(lock, [&] { return log_->gate_open; });
        --log_->waiting;
        if (log_->fail_at && log_->ts.size() == *log_->fail_at) return std::unexpected(std::string("Encoder-Eingabe: kaputt"));
        log_->ts.push_back(ts);
        log_->keyframe.push_back(std::exchange(key_, false));
        frame.release();  // the bytes are "copied"
        EncodedPacket p;
        p.ts = ts;
        p.data = {0, 0, 0, 1, 0x65};
        out_.push_back(std::move(p));
        return true;
    }
    Status take_packets(std::vector<EncodedPacket>& out) override {
        for (auto& p : out_) out.push_back(std::move(p));
        out_.clear();
        return {};
    }
    bool force_keyframe() override {
        key_ = true;
        return true;
    }
    void adapt_qp(std::uint64_t, std::uint64_t, const std::filesystem::path&) override {}
    Status drain(std::vector<EncodedPacket>& out, std::chrono::milliseconds) override { return take_packets(out); }
    std::string stats_line() const override { return "Encoder-Meldungen: Skript"; }
    std::optional<std::uint64_t> current_qp() const override { return 19; }
    std::string settings_text() const override { return "keine B-Frames"; }
    std::string name() const override { return "skript"; }

private:
    std::shared_ptr<CodecLog> log_;
    std::vector<EncodedPacket> out_;
    bool key_ = false;
};

struct Stage {
    std::shared_ptr<CodecLog> log = std::make_shared<CodecLog>();
    Pool pool;
    std::unique_ptr<VideoEncoder> encoder;
    std::vector<EncodedPacket> packets;

    explicit Stage(std::size_t depth) {
        auto started = PipelinedEncoder::start(std::make_unique<ScriptedCodec>(log), depth, "/nonexistent/recorder.log");
        EXPECT_TRUE(started.has_value()) << started.error();
        if (started) encoder = std::move(*started);
    }
    Result<bool> submit(std::int64_t ts) { return encoder->submit_frame(pool.lend(), ts); }
    // Takes packets until n have come (or 10 s passed).
    bool collect(std::size_t n) {
        return test::wait_until([&] { return encoder->take_packets(packets).has_value() && packets.size() >= n; }, 10s, 1ms);
    }
};

TEST(PipelinedEncoder, PacketsComeBackInOrderAndEveryPictureGoesBackToThePool) {
    Stage s(4);
    ASSERT_TRUE(s.encoder);
    // The first picture is a keyframe anyway; the probe at the start asked the codec once.
    EXPECT_TRUE(s.encoder->force_keyframe());
    for (std::int64_t i = 0; i < 50; ++i) {
        Result<bool> taken = false;
        // A full queue refuses; the loop hands the next picture over later.
        ASSERT_TRUE(test::wait_until([&] { return (taken = s.submit(i * 1000)).has_value() && *taken; }, 10s, 1ms)) << i;
    }
    ASSERT_TRUE(s.collect(50));
    ASSERT_EQ(s.packets.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(s.packets[i].ts, static_cast<std::int64_t>(i) * 1000) << i;
    EXPECT_EQ(s.pool.lent(), 0u);
    EXPECT_TRUE(s.log->keyframe.front());
    EXPECT_EQ(std::count(s.log->keyframe.begin(), s.log->keyframe.end(), true), 1);
}

TEST(PipelinedEncoder, ASlowCodecFillsTheQueueAndTheNextPictureIsRefusedAndFreeAtOnce) {
    Stage s(2);
    ASSERT_TRUE(s.encoder);
    s.log->gate_open = false;
    ASSERT_TRUE(s.submit(0).value());
    ASSERT_TRUE(s.log->wait_for_waiting(1));  // the codec holds picture 0
    ASSERT_TRUE(s.submit(1).value());
    // A keyframe asked for now rides with the next picture handed over, not with one in the codec.
    ASSERT_TRUE(s.encoder->force_keyframe());
    ASSERT_TRUE(s.submit(2).value());
    auto refused = s.submit(3);
    ASSERT_TRUE(refused.has_value()) << refused.error();
    EXPECT_FALSE(*refused);
    EXPECT_FALSE(s.pool.in_use.back()->load()) << "a refused picture goes back to the pool at once";
    EXPECT_EQ(s.pool.lent(), 3u);

    s.log->open();
    ASSERT_TRUE(s.collect(3));
    EXPECT_EQ(s.log->ts, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(s.log->keyframe, (std::vector<bool>{true, false, true}));  // the first one by the start
    EXPECT_EQ(s.pool.lent(), 0u);
}

TEST(PipelinedEncoder, ACodecFailureIsTheAnswerOfTheNextCalls) {
    Stage s(4);
    ASSERT_TRUE(s.encoder);
    s.log->fail_at = 1;
    ASSERT_TRUE(s.submit(0).value());
    ASSERT_TRUE(s.submit(1).value());
    ASSERT_TRUE(test::wait_until([&] { return !s.encoder->take_packets(s.packets).has_value(); }, 10s, 1ms));
    EXPECT_EQ(s.encoder->take_packets(s.packets).error(), "Encoder-Eingabe: kaputt");
    EXPECT_EQ(s.submit(2).error(), "Encoder-Eingabe: kaputt");
    EXPECT_EQ(s.packets.size(), 1u) << "the packet before the failure still came";
}

TEST(PipelinedEncoder, TheDrainEncodesWhatWaitsAndThenTakesNoMore) {
    Stage s(4);
    ASSERT_TRUE(s.encoder);
    for (std::int64_t i = 0; i < 4; ++i) ASSERT_TRUE(s.submit(i).value());
    ASSERT_TRUE(s.encoder->drain(s.packets, 10s).has_value());
    EXPECT_EQ(s.packets.size(), 4u);
    EXPECT_FALSE(thread_running("tw-kodierer"));
    EXPECT_FALSE(s.submit(9).value());
    EXPECT_EQ(s.pool.lent(), 0u);
}

TEST(PipelinedEncoder, DroppingTheStageLetsQueuedPicturesGoAndJoinsItsThread) {
    Stage s(4);
    ASSERT_TRUE(s.encoder);
    EXPECT_TRUE(thread_running("tw-kodierer"));
    s.log->gate_open = false;
    for (std::int64_t i = 0; i < 4; ++i) ASSERT_TRUE(s.submit(i).value());
    ASSERT_TRUE(s.log->wait_for_waiting(1));
    // The codec lets its picture go a moment after the drop began.
    std::jthread opener([log = s.log] {
        std::this_thread::sleep_for(50ms);
        log->open();
    });
    s.encoder.reset();
    EXPECT_FALSE(thread_running("tw-kodierer"));
    EXPECT_EQ(s.pool.lent(), 0u);
    EXPECT_EQ(s.log->ts.size(), 1u) << "queued pictures are not encoded after the drop";
}

TEST(DeferredRelease, FreesAfterTheDelayAndWhatStillWaitsWhenDropped) {
    std::weak_ptr<int> soon, late;
    {
        DeferredRelease release;
        EXPECT_FALSE(thread_running("tw-enc-ende"));  // no thread before the first hand-over
        auto a = std::make_shared<int>(1);
        auto b = std::make_shared<int>(2);
        soon = a;
        late = b;
        release.hand_over(std::move(a), 1ms);
        release.hand_over(std::move(b), 1h);
        EXPECT_TRUE(test::wait_until([] { return thread_running("tw-enc-ende"); }, 10s, 1ms));
        EXPECT_TRUE(test::wait_until([&] { return soon.expired(); }, 10s, 1ms));
        EXPECT_FALSE(late.expired());
        EXPECT_EQ(release.waiting(), 1u);
    }
    // Dropped: the rest is freed at once, not an hour later, and the thread is joined.
    EXPECT_TRUE(late.expired());
    EXPECT_FALSE(thread_running("tw-enc-ende"));
}

}  // namespace
}  // namespace reelvane::video
