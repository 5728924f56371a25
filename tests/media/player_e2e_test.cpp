// The whole player on clips made by Debian's ffmpeg, playing into the
// harness's own PulseAudio (null sink "game"): the end of a clip without
// sound, muted and unmuted playback side by side, a paused seek, the offset
// between picture and sound as the sink's monitor hears it, no sound server
// at all, and a stop while the clip is a FIFO.

#include <gtest/gtest.h>

#include <pulse/simple.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include <fmt/format.h>

#include "media/player_internal.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/player_pictures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PlayerWithSound : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        // Set for this process, and put back after the test: the next
        // test's folders must not land in this session's removed TMPDIR.
        for (const auto& [name, value] : session->variables()) env.set(name, value);
    }
    void TearDown() override { session.reset(); }

    // A player with its stream on the harness's server. The player gives the
    // server one second to answer; a loaded machine (a sanitizer build beside
    // other suites) can miss that, so the open is tried a few times.
    static Player open_with_stream(const fs::path& clip, double duration, const PlayerHooks& hooks = {}) {
        Player p;
        for (int i = 0; i < 5 && !p.output; ++i) p = player_open(clip, duration, hooks);
        return p;
    }
    // Plays to the end; false when it does not end in time.
    static bool play_to_end(Player& p, std::chrono::seconds limit = 60s) {
        player_play(p);
        return test::wait_until([&] { return p.shared->ended.load(); }, limit, 5ms);
    }
    static bool wait_for_first_picture(Player& p) {
        return test::wait_until([&] { return !p.shared->seeking.load() && p.shared->frames_shown.load() > 0; }, 30s);
    }

    test::ScopedEnv env;
    std::unique_ptr<test::TestSession> session;
    test::TempDir dir{"reelvane-player-e2e"};
};

TEST_F(PlayerWithSound, AClipWithoutSoundEndsAtItsLastPictureWithTheClockAtTheDuration) {
    const auto clip = dir / "silent.mp4";
    test::make_clip(clip, {.seconds = 2, .audio_tracks = 0});
    Player p = open_with_stream(clip, 2.0);
    ASSERT_NE(p.output, nullptr) << "no stream on the harness's sound server";
    ASSERT_TRUE(wait_for_first_picture(p));
    ASSERT_TRUE(play_to_end(p));
    EXPECT_FALSE(p.shared->audio_clock.load());
    EXPECT_FALSE(p.shared->playing.load());
    EXPECT_DOUBLE_EQ(player_position(p), 2.0);
    // Pictures went out to near the end; the very last ones may have been
    // dropped as late when decoding fell behind on a loaded machine.
    EXPECT_GE(p.shared->frame_ms.load(), 1500u);
    player_stop(p);
}

TEST_F(PlayerWithSound, MutedAndUnmutedPlaybackEndTogether) {
    const auto clip = dir / "sound.mp4";
    test::make_clip(clip, {.seconds = 3});
    Player loud = open_with_stream(clip, 3.0);
    Player quiet = open_with_stream(clip, 3.0);
    ASSERT_NE(loud.output, nullptr);
    ASSERT_NE(quiet.output, nullptr);
    quiet.shared->muted = true;
    ASSERT_TRUE(wait_for_first_picture(loud));
    ASSERT_TRUE(wait_for_first_picture(quiet));
    ASSERT_TRUE(test::wait_until([&] { return loud.shared->audio_clock && quiet.shared->audio_clock; }, 10s));
    player_play(loud);
    player_play(quiet);
    ASSERT_TRUE(test::wait_until([&] { return loud.shared->ended || quiet.shared->ended; }, 60s, 2ms));
    // Both ran on their sound's clock; the other is at its end as well.
    const double other = loud.shared->ended ? player_position(quiet) : player_position(loud);
    EXPECT_GT(other, 3.0 - 0.25);
    EXPECT_TRUE(test::wait_until([&] { return loud.shared->ended && quiet.shared->ended; }, 10s));
    // Each ended on its own sound: played (muted: taken) to within the last
    // 50 ms, where the video thread may call the end, or to its last sample.
    for (const Player* p : {&loud, &quiet}) {
        SCOPED_TRACE(p == &loud ? "unmuted" : "muted");
        const double taken = static_cast<double>(p->shared->audio_frames_played.load()) /
                             static_cast<double>(p->shared->sample_rate.load());
        EXPECT_GE(taken, 3.0 - 0.05 - 0.005) << "ended before its sound had played";
    }
}

// Red, green and blue for one second each.
void red_green_blue(const fs::path& out) {
    std::vector<std::string> args;
    for (const char* c : {"red", "green", "blue"})
        args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("color=c={}:s=320x240:r=30:d=1", c)});
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-filter_complex",
                             "[0:v][1:v][2:v]concat=n=3:v=1[v]", "-map", "[v]", "-map", "3:a", "-c:v", "libx264", "-g",
                             "30", "-pix_fmt", "yuv420p", "-c:a", "aac", out.string()});
    test::ffmpeg(args);
}

class KeepPixels final : public PlayerUi {
public:
    std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& f) override {
        last = f;
        return std::make_unique<Texture>(*this, f);
    }
    void request_repaint_after(std::chrono::milliseconds) override {}
    PlayerFrame last;

private:
    struct Texture final : PlayerTexture {
        Texture(KeepPixels& o, const PlayerFrame& f) : owner(o), w(f.width), h(f.height) {}
        void replace(const PlayerFrame& f) override { owner.last = f; }
        void respecify(const PlayerFrame& f) override {
            owner.last = f;
            w = f.width;
            h = f.height;
        }
        std::uint32_t width() const override { return w; }
        std::uint32_t height() const override { return h; }
        std::uintptr_t handle() const override { return 0; }
        KeepPixels& owner;
        std::uint32_t w, h;
    };
};

TEST_F(PlayerWithSound, APausedSeekShowsThePictureAtTheTargetAndStaysPaused) {
    const auto clip = dir / "rgb.mp4";
    red_green_blue(clip);
    Player p = player_open(clip, 3.0);
    KeepPixels ui;
    ASSERT_TRUE(wait_for_first_picture(p));
    player_update_texture(p, ui);
    const test::PictureRgba first = test::picture_pixel(ui.last, 0, 0);
    EXPECT_GT(first.r, 200);  // red
    EXPECT_EQ(first.a, 255);

    const auto shown = p.shared->frames_shown.load();
    player_seek(p, 2.5);
    EXPECT_DOUBLE_EQ(player_position(p), 2.5);
    ASSERT_TRUE(test::wait_until([&] { return !p.shared->seeking.load(); }, 20s));
    player_update_texture(p, ui);
    EXPECT_EQ(p.shared->frames_shown.load(), shown + 1);
    EXPECT_GE(p.shared->frame_ms.load(), 2466u);
    EXPECT_LE(p.shared->frame_ms.load(), 2500u);
    const test::PictureRgba px = test::picture_pixel(ui.last, 160, 120);
    EXPECT_GT(px.b, 200) << "not the blue picture";
    EXPECT_LT(px.r, 60);
    EXPECT_FALSE(p.shared->playing.load());
    std::this_thread::sleep_for(300ms);
    EXPECT_DOUBLE_EQ(player_position(p), 2.5);
    EXPECT_EQ(p.shared->frames_shown.load(), shown + 1);
}

// A mono 48 kHz float pa_simple stream and the thread that works it.
class SimpleStream {
public:
    SimpleStream(pa_stream_direction_t direction, const std::string& device, const char* name,
                 const pa_buffer_attr& attr) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
        int error = 0;
        simple_ = pa_simple_new(nullptr, "Reelvane-Test", direction, device.c_str(), name, &spec, nullptr, &attr, &error);
    }
    ~SimpleStream() {
        join();
        if (simple_) pa_simple_free(simple_);
    }
    SimpleStream(const SimpleStream&) = delete;
    SimpleStream& operator=(const SimpleStream&) = delete;
    bool ok() const { return simple_ != nullptr; }

protected:
    void start(std::function<void()> body) {
        if (simple_) thread_ = std::thread(std::move(body));
    }
    // Before what the thread uses is destroyed.
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    pa_simple* simple_ = nullptr;
    std::atomic<bool> stop_{false};

private:
    std::thread thread_;
};

pa_buffer_attr server_default_buffer() {
    const auto any = static_cast<std::uint32_t>(-1);
    return {any, any, any, any, any};
}

// The sink's monitor, recorded with pa_simple. Each block is dated by the
// record latency at the moment it was read, so a sample's time is when the
// sink played it, not when this thread happened to get it.
class MonitorRecorder : public SimpleStream {
public:
    explicit MonitorRecorder(const std::string& source)
        : SimpleStream(PA_STREAM_RECORD, source, "Messung", [] {
              pa_buffer_attr attr = server_default_buffer();
              attr.fragsize = 480 * sizeof(float);
              return attr;
          }()) {
        start([this] { run(); });
    }
    ~MonitorRecorder() { join(); }

    // Times at which the sound rose above `level` after at least 0.5 s below it.
    std::vector<Clock::time_point> onsets(float level) {
        std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> out;
        std::size_t quiet = 0;
        for (std::size_t k = 0; k < samples_.size(); ++k) {
            if (std::fabs(samples_[k]) < level) {
                ++quiet;
                continue;
            }
            if (quiet >= 24000) out.push_back(time_of(k));
            quiet = 0;
        }
        return out;
    }

private:
    struct Block {
        std::size_t end;  // samples read up to here
        Clock::time_point read_at;
        pa_usec_t latency;
    };

    void run() {
        std::vector<float> block(480);
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(simple_, block.data(), block.size() * sizeof(float), &error) < 0) return;
            const auto now = Clock::now();
            const pa_usec_t latency = pa_simple_get_latency(simple_, &error);
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), block.begin(), block.end());
            blocks_.push_back({samples_.size(), now, latency});
        }
    }

    Clock::time_point time_of(std::size_t k) const {
        const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), k + 1,
                                         [](const Block& b, std::size_t v) { return b.end < v; });
        const Block& b = it == blocks_.end() ? blocks_.back() : *it;
        const double behind = static_cast<double>(b.end - k) / 48000.0 + static_cast<double>(b.latency) / 1e6;
        return b.read_at - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(behind));
    }

    std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Block> blocks_;
};

// Silence played on the sink all through a measurement. A null sink with no
// running stream sleeps in blocks of up to two seconds and answers a stream
// that starts only at the end of such a block; a stream of its own keeps it
// rendering in short blocks, as a real device does.
class SinkKeeper : public SimpleStream {
public:
    explicit SinkKeeper(const std::string& sink)
        : SimpleStream(PA_STREAM_PLAYBACK, sink, "Stille", [] {
              pa_buffer_attr attr = server_default_buffer();
              attr.tlength = 960 * sizeof(float);
              return attr;
          }()) {
        start([this] {
            const std::vector<float> zeros(480, 0.0f);
            int e = 0;
            while (!stop_ && pa_simple_write(simple_, zeros.data(), zeros.size() * sizeof(float), &e) >= 0) {
            }
        });
    }
};

TEST_F(PlayerWithSound, PictureAndSoundMeetWithin33ms) {
    // 30 pictures a second; a white flash and a 1 kHz beep of 100 ms at
    // 1, 2, 3, 4 and 5 s.
    const auto clip = dir / "flash.mp4";
    const std::string on = "gte(t,1)*lt(mod(t,1),0.1)";
    test::ffmpeg({"-f", "lavfi", "-i",
                  fmt::format("color=c=black:s=160x120:r=30:d=6,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='{}'", on),
                  "-f", "lavfi", "-i", fmt::format("aevalsrc='if({},sin(2*PI*1000*t)*0.5,0)':s=48000:d=6", on), "-map",
                  "0:v", "-map", "1:a", "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                  "128k", clip.string()});

    SinkKeeper keeper("game");
    ASSERT_TRUE(keeper.ok()) << "cannot play on the null sink";
    MonitorRecorder recorder("game.monitor");
    ASSERT_TRUE(recorder.ok()) << "cannot record the null sink's monitor";
    std::this_thread::sleep_for(2500ms);  // past the sink's last long block

    std::mutex flashes_mutex;
    std::vector<Clock::time_point> flashes;
    std::uint64_t last_ms = 0;
    PlayerHooks hooks;
    std::atomic<PlayerShared*> watched{nullptr};
    // The video thread asks for a repaint the moment a picture goes out.
    hooks.repaint = [&] {
        PlayerShared* s = watched.load();
        if (!s) return;
        const auto now = Clock::now();
        const std::uint64_t ms = s->frame_ms.load();
        std::lock_guard lock(flashes_mutex);
        const bool flash = ms >= 1000 && ms % 1000 < 100;
        const bool was_flash = last_ms >= 1000 && last_ms % 1000 < 100;
        if (flash && !was_flash) flashes.push_back(now);
        last_ms = ms;
    };
    Player p = open_with_stream(clip, 6.0, hooks);
    watched = p.shared.get();
    ASSERT_NE(p.output, nullptr);
    ASSERT_TRUE(wait_for_first_picture(p));
    ASSERT_TRUE(test::wait_until([&] { return p.shared->audio_clock.load(); }, 10s));
    ASSERT_TRUE(play_to_end(p));
    std::this_thread::sleep_for(500ms);  // the tail of the sound through the sink
    watched = nullptr;

    const auto beeps = recorder.onsets(0.2f);
    std::lock_guard lock(flashes_mutex);
    ASSERT_EQ(flashes.size(), 5u);
    ASSERT_EQ(beeps.size(), 5u);
    double sum_ms = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double offset_ms = std::chrono::duration<double, std::milli>(flashes[i] - beeps[i]).count();
        std::printf("Blitz %zu: Bild − Ton = %.1f ms\n", i + 1, offset_ms);
        sum_ms += offset_ms;
    }
    EXPECT_LE(std::fabs(sum_ms / 5), 33.0);
}

TEST(PlayerWithoutSound, WithoutAServerThePictureRunsOnTheWallClockToTheEnd) {
    test::TempDir dir("reelvane-player-noserver");
    test::ScopedEnv env;
    env.set("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    const auto clip = dir / "sound.mp4";
    test::make_clip(clip, {.seconds = 1.5});
    Player p = player_open(clip, 1.5);
    EXPECT_EQ(p.output, nullptr);
    EXPECT_EQ(p.threads.size(), 1u);
    ASSERT_TRUE(test::wait_until([&] { return p.shared->frames_shown.load() > 0; }, 30s));
    const auto shown = p.shared->frames_shown.load();
    player_play(p);
    ASSERT_TRUE(test::wait_until([&] { return p.shared->ended.load(); }, 60s));
    EXPECT_FALSE(p.shared->audio_clock.load());
    EXPECT_DOUBLE_EQ(player_position(p), 1.5);
    EXPECT_GT(p.shared->frames_shown.load(), shown + 10);
    EXPECT_GE(p.shared->frame_ms.load(), 1400u);
}

TEST_F(PlayerWithSound, StopReturnsAtOnceWhenTheClipIsAFifo) {
    const auto fifo = dir / "x.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto stopped = std::async(std::launch::async, [&] {
        Player p = player_open(fifo, 10.0);
        const std::weak_ptr<PlayerShared> weak = p.shared;
        player_stop(p);
        p.shared.reset();
        return weak;
    });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "open or stop waited on the FIFO";
    const auto weak = stopped.get();
    EXPECT_TRUE(test::wait_until([&] { return weak.expired(); }, 20s)) << "a decode thread is stuck on the FIFO";
}

}  // namespace
}  // namespace reelvane
