/*
 * Replaces the player's clock, decoders, output and texture upload with objects that work from
 * plain counters. The decoders hand out pictures and sound whose contents tell their own position,
 * the picture index in every pixel and the media time in every audio sample, so a test can read
 * off what reached the queue or the texture. Time advances only through the clock, which a test's
 * on_read hook can also move to make a read cost time. The output and the textures write their
 * calls into records that live outside them, so the counts can still be read once the object is
 * gone.
 */
#pragma once
// Stand-ins for the player's clock, decoders, sound output and window, so
// that its loops and operations run without FFmpeg, a sound server or GL.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "media/player_internal.hpp"

namespace reelvane::test {

// Time that moves only when a thread sleeps (or when a decoder says a read
// took time); safe from several threads.
class FakeClock final : public PlayerClock {
public:
    time_point now() const override { return time_point(std::chrono::nanoseconds(ns_.load())); }
    // Returns at once: a sleep adds d to the shared time, so with several threads sleeping the
    // time moves by the sum of their sleeps.
    void sleep_for(std::chrono::nanoseconds d) const override {
        sleeps_.fetch_add(1);
        ns_.fetch_add(d.count());
    }
    void advance(std::chrono::nanoseconds d) const { ns_.fetch_add(d.count()); }
    double seconds() const { return static_cast<double>(ns_.load()) / 1e9; }
    int sleeps() const { return sleeps_.load(); }

private:
    // Starts at one second, so seconds() gives 1.0 before the first sleep. Mutable because
    // sleep_for and advance are const.
    mutable std::atomic<std::int64_t> ns_{1'000'000'000};
    mutable std::atomic<int> sleeps_{0};
};

// Pictures at a fixed rate; a seek lands on the key picture at or before the
// target, as a backward seek does.
class FakeVideo final : public PlayerVideoDecoder {
public:
    FakeVideo(int count, double fps, int gop = 1) : count_(count), fps_(fps), gop_(gop) {}

    void seek(double seconds) override {
        seeks.push_back(seconds);
        // The small addend keeps a target that lies on a frame boundary from falling to the frame
        // before through rounding.
        const int frame = static_cast<int>(std::floor(std::max(seconds, 0.0) * fps_ + 1e-9));
        // Integer division rounds down to the key picture: at 30 fps with gop 12, a seek to 1.0 s
        // gives frame 30, then 30 / 12 * 12 = 24, and the next read has time 0.8. A target past
        // the last picture is held to count_, so the next read returns end.
        next_ = std::min(frame / gop_ * gop_, count_);
    }
    PlayerRead read(PlayerVideoSample& s) override {
        ++reads;
        // Runs before the end check, so the hook also sees the read that returns end.
        if (on_read) on_read();
        if (next_ >= count_) return PlayerRead::end;
        s.time = next_ / fps_;
        s.duration = 1.0 / fps_;
        // convert() needs the index of the picture just read, and next_ has already moved past it.
        last_ = next_++;
        return PlayerRead::sample;
    }
    PlayerFrame convert(std::uint64_t& fetch_ns, std::uint64_t& convert_ns) override {
        fetch_ns += 1;
        convert_ns += 2;
        PlayerFrame f;
        f.width = width;
        f.height = height;
        f.pixels.assign(std::size_t(width) * height, static_cast<std::uint32_t>(last_));  // tells pictures apart
        return f;
    }

    std::vector<double> seeks;
    int reads = 0;
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    std::function<void()> on_read;

private:
    int count_;
    double fps_;
    int gop_;
    int next_ = 0;
    int last_ = 0;
};

// Stereo blocks of `block` frames at 48 kHz; each sample holds its own
// media time, so the queue shows where the sound starts.
class FakeAudio final : public PlayerAudioDecoder {
public:
    FakeAudio(double seconds, int block = 480) : total_(static_cast<std::int64_t>(seconds * 48000)), block_(block) {}

    void seek(double seconds) override {
        seeks.push_back(seconds);
        // Whole blocks, like AAC frames: the block that holds the target.
        const auto frame = static_cast<std::int64_t>(std::max(seconds, 0.0) * 48000);
        // With 480-frame blocks, a seek to 0.03125 s is frame 1500, which goes back to 1440, so
        // the next block starts at 0.03 s, ahead of the target.
        next_ = std::min(frame / block_ * block_, total_);
    }
    PlayerRead read(std::vector<float>& samples, double& start) override {
        ++reads;
        if (on_read) on_read();
        if (next_ >= total_) return PlayerRead::end;
        // The last block may be short: 1500 frames in blocks of 480 come as three full blocks and
        // one of 60.
        const std::int64_t n = std::min<std::int64_t>(block_, total_ - next_);
        start = static_cast<double>(next_) / 48000.0;
        samples.clear();
        for (std::int64_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(static_cast<double>(next_ + i) / 48000.0);
            samples.push_back(t);
            samples.push_back(t);
        }
        next_ += n;
        return PlayerRead::sample;
    }

    std::vector<double> seeks;
    int reads = 0;
    std::function<void()> on_read;

private:
    std::int64_t total_;
    std::int64_t block_;
    std::int64_t next_ = 0;
};

// Shared with the test through a shared_ptr, so `closed` can be read after the output is
// destroyed; atomic so that other threads may make the calls.
struct OutputCalls {
    std::atomic<int> cork_on{0};
    std::atomic<int> cork_off{0};
    std::atomic<int> flushes{0};
    std::atomic<int> closed{0};
    std::atomic<std::uint64_t> generation_at_flush{0};
};

class FakeOutput final : public PlayerOutput {
public:
    FakeOutput(std::shared_ptr<OutputCalls> calls, std::shared_ptr<PlayerShared> shared)
        : calls_(std::move(calls)), shared_(std::move(shared)) {}
    ~FakeOutput() override { calls_->closed += 1; }
    void cork(bool paused) override { (paused ? calls_->cork_on : calls_->cork_off) += 1; }
    void flush() override {
        calls_->flushes += 1;
        // Keeps the generation that was current during the flush, which shows whether a seek had
        // raised it before or after.
        calls_->generation_at_flush = shared_->seek_generation.load();
    }

private:
    std::shared_ptr<OutputCalls> calls_;
    std::shared_ptr<PlayerShared> shared_;
};

struct TextureCalls {
    int created = 0;
    int replaced = 0;
    int respecified = 0;
    int deleted = 0;
    std::vector<std::chrono::milliseconds> repaints;
    std::vector<std::uint32_t> first_pixels;  // of every upload
};

// Holds a reference to the FakeUi's record and writes to it even in the destructor, so the FakeUi
// must outlive its textures.
class FakeTexture final : public PlayerTexture {
public:
    FakeTexture(TextureCalls& calls, const PlayerFrame& f) : calls_(calls), w_(f.width), h_(f.height) {}
    ~FakeTexture() override { calls_.deleted += 1; }
    void replace(const PlayerFrame& f) override {
        calls_.replaced += 1;
        calls_.first_pixels.push_back(f.pixels.empty() ? 0 : f.pixels[0]);
    }
    void respecify(const PlayerFrame& f) override {
        calls_.respecified += 1;
        calls_.first_pixels.push_back(f.pixels.empty() ? 0 : f.pixels[0]);
        // Only respecify takes over the frame's size; replace leaves the size as it was.
        w_ = f.width;
        h_ = f.height;
    }
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    std::uintptr_t handle() const override { return 1; }

private:
    TextureCalls& calls_;
    std::uint32_t w_, h_;
};

class FakeUi final : public PlayerUi {
public:
    std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) override {
        calls.created += 1;
        // Creating a texture counts as an upload too. With FakeVideo's frames the list reads as
        // picture indices in upload order; a frame without pixels adds 0.
        calls.first_pixels.push_back(first.pixels.empty() ? 0 : first.pixels[0]);
        return std::make_unique<FakeTexture>(calls, first);
    }
    void request_repaint_after(std::chrono::milliseconds delay) override { calls.repaints.push_back(delay); }
    TextureCalls calls;
};

}  // namespace reelvane::test
