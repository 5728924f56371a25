// The native recorder's handle: the numbers of a start, the start with a
// scripted "tw-video" (report, failure, silence, a thread gone without a
// word), health, stop, and saving a clip out of a filled ring.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "recorder/native_recorder.hpp"
#include "ring_fixtures.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::kSecond;

// The search resumes one character after each hit, so overlapping matches count too. Callers
// compare with exactly 1 or 0, so a log line written twice fails a test just as a missing one
// does.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// A log that was never written reads as empty text, so a check for zero matches holds without the
// file existing.
std::string log_of(const fs::path& p) { return fs::exists(p) ? test::read_text(p) : std::string(); }

// Frame rates outside 10 to 240 are pulled to the nearer end: 5 gives 10 and 500 gives 240.
TEST(RecorderNumbers, SizeFrameRateAndBitRate) {
    EXPECT_EQ(recording_fps(5), 10u);
    EXPECT_EQ(recording_fps(500), 240u);
    EXPECT_EQ(recording_fps(60), 60u);

    // Odd edges go down to the next even number, 2561×1441 to 2560×1440, but never below 2, so a
    // 1×1 window gives 2×2. The order of choice is target, then window, then monitor.
    const struct {
        const char* name;
        video::PixelSize monitor;
        std::optional<video::PixelSize> window;
        std::optional<FrameSize> target;
        video::PixelSize want;
    } sizes[] = {
        {"monitor", {2561, 1441}, std::nullopt, std::nullopt, {2560, 1440}},
        {"game window without a target", {1920, 1080}, video::PixelSize{1366, 767}, std::nullopt, {1366, 766}},
        {"a target wins over the window", {1920, 1080}, video::PixelSize{1366, 767}, FrameSize{1280, 720}, {1280, 720}},
        {"a one-pixel window still gives a picture", {1920, 1080}, video::PixelSize{1, 1}, std::nullopt, {2, 2}},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recording_size(c.monitor, c.window, c.target), c.want);
    }

    // A cap replaces the computed rate in both directions: for 1080p60 it turns 62 into 40, and
    // 400 raises it as far as 150. In RAM a long clip lowers the rate further, to 10 at 600 s and
    // 8 at 1200 s, and that limit also beats a cap of 40.
    const struct {
        std::uint32_t w, h, fps;
        std::optional<std::uint32_t> cap;
        bool ram;
        std::uint32_t clip;
        std::uint32_t want;
    } rates[] = {
        {1920, 1080, 60, std::nullopt, false, 30, 62}, {3840, 2160, 60, std::nullopt, false, 30, 187},
        {1280, 720, 30, std::nullopt, false, 30, 37},  {1920, 1080, 60, std::nullopt, true, 30, 62},
        {1920, 1080, 60, std::nullopt, true, 600, 10}, {1920, 1080, 60, std::nullopt, true, 1200, 8},
        {1920, 1080, 60, 40u, false, 30, 40},          {1920, 1080, 60, 40u, true, 600, 10},
        {1920, 1080, 60, 400u, true, 30, 150},
    };
    for (const auto& c : rates) {
        SCOPED_TRACE(fmt::format("{}x{}@{} cap {} ram {} clip {}", c.w, c.h, c.fps, c.cap.value_or(0), c.ram, c.clip));
        EXPECT_EQ(recording_bitrate(c.w, c.h, c.fps, c.cap, c.ram, c.clip), c.want);
    }

    // The id is a count of whole seconds from a fixed offset: the offset plus 1,700,000,000 ×
    // 10,000,000 ticks gives back 1,700,000,000. A time below the offset gives 0 instead of
    // wrapping round in unsigned arithmetic.
    EXPECT_EQ(recording_id(116444736000000000ULL + 1'700'000'000ULL * 10000000), 1700000000u);
    EXPECT_EQ(recording_id(5), 0u);
}

// A "tw-video" stand-in that does what it is told and says when it has ended.
struct ScriptedVideo {
    // The last two kinds both send no report. One keeps running until its stop flag is set, the
    // other returns at once, so the start has to handle a timeout and a vanished thread
    // separately.
    enum class Kind { report_then_run, report_failure, silent_until_stop, gone_at_once };
    // Written by the video thread and read by the test. The mutex guards the inputs; the done flag
    // is atomic so it can be polled without the lock.
    struct Shared {
        std::atomic<bool> done{false};
        std::mutex mutex;
        std::optional<VideoInputs> inputs;  // what the start handed over (without its report sender)
    };
    // Held by shared pointer because a failed start returns while the video thread may still be
    // running, so the thread needs its own share of this state.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // The returned function captures the kind and the shared state by value and not the object
    // itself, so it stays valid on a thread that outlives this struct.
    std::function<void(VideoInputs)> body(Kind kind) {
        return [kind, shared = shared](VideoInputs in) {
            {
                // The inputs are kept for the test to inspect, but the report sender is cleared
                // from the copy. Left in, it would live on after the thread and could hide from
                // the start that nobody is left to report.
                std::lock_guard lock(shared->mutex);
                shared->inputs = in;
                shared->inputs->report = {};
            }
            switch (kind) {
                case Kind::report_then_run:
                    (void)in.report.try_send(StartedCapture{"Test · eigener Recorder", in.width, in.height});
                    while (!in.shared.stop->load()) std::this_thread::sleep_for(5ms);
                    break;
                // The error text sent here has to come out of the start unchanged; the failure
                // test compares it word for word.
                case Kind::report_failure: (void)in.report.try_send(std::unexpected(std::string("Grafikkarte: keine"))); break;
                case Kind::silent_until_stop:
                    while (!in.shared.stop->load()) std::this_thread::sleep_for(5ms);
                    break;
                case Kind::gone_at_once: break;
            }
            in.shared.running->store(false);
            // Set last, after the running flag is cleared, so a test that sees done also sees the
            // recording as no longer running.
            shared->done = true;
        };
    }
    bool wait_done() { return test::wait_until([&] { return shared->done.load(); }, 10s); }
    // Null until the body has run and stored its inputs. The flag is the one the start handed
    // over, so reading it shows whether the start really asked the thread to stop.
    StopFlag stop() {
        std::lock_guard lock(shared->mutex);
        return shared->inputs ? shared->inputs->shared.stop : nullptr;
    }
};

// Everything one start needs, with the monitor, window, sound and video hooks replaced so that no
// real capture runs. The sound hook keeps a pointer to this object, so a rig must stay where it
// was built.
struct StartRig {
    test::TempDir dir{"reelvane-start"};
    fs::path log = dir / "recorder.log";
    RecorderConfig config;
    ScriptedVideo video;
    int sound_starts = 0;
    RecorderStartHooks hooks;

    StartRig() {
        config.fps = 60;
        config.quality = 15;
        config.clip_seconds = 5;
        config.monitor = "screen";
        // The two sizes differ on purpose: the resulting width and height tell whether the monitor
        // or the game window was chosen. The window's odd height of 767 also takes the rounding
        // through a whole start.
        hooks.monitor_size = [](std::string_view) { return video::PixelSize{640, 360}; };
        hooks.window_size = [](std::uint32_t) { return std::optional<video::PixelSize>(video::PixelSize{1366, 767}); };
        hooks.start_sound = [this](NativeRecorder&, const RecorderConfig&, const fs::path&) -> Status {
            ++sound_starts;
            return {};
        };
    }
    // The video body is set anew for each start, so a test can change the other hooks first and
    // they still apply.
    Result<NativeRecorderRef> start(ScriptedVideo::Kind kind) {
        hooks.video_body = video.body(kind);
        return start_native_recorder(dir / "buffer", config, log, hooks);
    }
};

// Whatever goes wrong, the start must return the error, set the stop flag and hand the thread over
// to be joined later. In the sound case the video has already reported success and must still be
// stopped.
TEST(RecorderStart, FailuresLeaveTheVideoThreadToEndByItself) {
    const struct {
        const char* name;
        ScriptedVideo::Kind kind;
        std::chrono::milliseconds timeout;
        bool sound_fails;
        const char* error;
    } cases[] = {
        {"no report in time", ScriptedVideo::Kind::silent_until_stop, 300ms, false, "Start dauert zu lange (15 s)"},
        // The full 15 s would pass here if the start did not notice the thread end.
        {"thread gone without a report", ScriptedVideo::Kind::gone_at_once, 15s, false, "Start dauert zu lange (15 s)"},
        {"failure report", ScriptedVideo::Kind::report_failure, 15s, false, "Grafikkarte: keine"},
        {"sound thread cannot start", ScriptedVideo::Kind::report_then_run, 15s, true, "Thread: keine Ressourcen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        // Only the silent case waits its timeout out, so it gets 300 ms. The message is fixed text
        // and names 15 s whatever the timeout was.
        rig.hooks.report_timeout = c.timeout;
        if (c.sound_fails)
            rig.hooks.start_sound = [](NativeRecorder&, const RecorderConfig&, const fs::path&) -> Status {
                return std::unexpected(std::string("Thread: keine Ressourcen"));
            };
        auto started = rig.start(c.kind);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), c.error);
        // The silent and the reporting kind end only once their stop flag is set, so reaching done
        // proves the request arrived. For the other two kinds the check of the flag below does
        // that.
        ASSERT_TRUE(rig.video.wait_done()) << "the video thread was not told to stop";
        ASSERT_NE(rig.video.stop(), nullptr);
        EXPECT_TRUE(rig.video.stop()->load());
        // Waiting for zero also keeps a thread of one case from being counted in the next, or in
        // the later test that expects exactly one left behind.
        EXPECT_TRUE(test::wait_until([] { return reap_ended_threads() == 0; }, 5s)) << "it was joined once it had ended";
    }
}

// The three cases walk through the choice of size: pid 0 records the 640×360 monitor, a pid
// records the window at 1366×766, and a target beats the window. All three come out at 37 Mbit/s.
TEST(RecorderStart, ReportedStartGivesTheHandleAndStopJoinsTheVideoThread) {
    const struct {
        const char* name;
        bool ram;
        std::uint32_t window_pid;
        std::optional<FrameSize> target;
        const char* ring_line;  // after "Puffer: "; empty: the ring folder
        const char* start_line;
        std::uint32_t w, h;
    } cases[] = {
        {"monitor on disk", false, 0, std::nullopt, "", "Start: 640×360 @ 60 FPS, Qualitätsstufe 15, max 37 Mbit/s, Puffer 5 s", 640,
         360},
        {"game window in RAM", true, 77, std::nullopt, "im RAM",
         "Start: 1366×766 @ 60 FPS, Qualitätsstufe 15, max 37 Mbit/s, Puffer 5 s", 1366, 766},
        {"stretched", false, 77, FrameSize{1280, 720}, "", "Start: 1280×720 @ 60 FPS, Qualitätsstufe 15, max 37 Mbit/s, Puffer 5 s",
         1280, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        rig.config.buffer_ram = c.ram;
        rig.config.window_pid = c.window_pid;
        rig.config.target_size = c.target;
        auto started = rig.start(ScriptedVideo::Kind::report_then_run);
        ASSERT_TRUE(started.has_value()) << started.error();
        NativeRecorder& r = **started;
        EXPECT_EQ(r.description(), "Test · eigener Recorder");
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        EXPECT_EQ(rig.sound_starts, 1);
        EXPECT_EQ(r.ring->options().storage, c.ram ? RingStorage::ram : RingStorage::disk);
        // The ring holds more than the clip length: 5 + 6 = 11 s in RAM and 5 + 20 = 25 s on disk.
        EXPECT_EQ(r.ring->options().seconds, 5u + (c.ram ? 6 : 20));
        const std::string ring_folder = (rig.dir / "buffer" / "native").string();
        const std::string log = log_of(rig.log);
        EXPECT_EQ(count_of(log, fmt::format("[eigen] Puffer: {}\n", *c.ring_line ? c.ring_line : ring_folder.c_str())), 1u) << log;
        EXPECT_EQ(count_of(log, fmt::format("[eigen] {}\n", c.start_line)), 1u) << log;
        // The folder is expected for the RAM ring too, although the log line then names no path.
        EXPECT_TRUE(fs::is_directory(ring_folder));
        {
            // The video thread is still running here, so its inputs are read under the lock. The
            // block ends before the stop below.
            std::lock_guard lock(rig.video.shared->mutex);
            const VideoInputs& in = *rig.video.shared->inputs;
            EXPECT_EQ(in.capture.window_pid, c.window_pid);
            EXPECT_EQ(in.capture.monitor, "screen");
            EXPECT_EQ(in.fps, 60u);
            EXPECT_EQ(in.quality, 15u);
            EXPECT_EQ(in.bitrate_mbps, 37u);
            // Compares the pointers: the video thread must push into the very ring the handle
            // saves from, not into an equal one.
            EXPECT_EQ(in.shared.ring, r.ring);
            EXPECT_EQ(in.started_at, r.started_at);
        }
        EXPECT_TRUE(r.is_healthy());

        // No waiting for done after this call: stop has to join the thread itself, so the flag
        // must already be set when it returns.
        r.stop();
        EXPECT_TRUE(rig.video.shared->done.load()) << "stop returned before tw-video ended";
        EXPECT_FALSE(r.is_healthy());
        r.stop();  // a second stop returns at once
        EXPECT_EQ(count_of(log_of(rig.log), "reagiert nicht"), 0u);
    }
}

// Time is passed in, so the limit can be tested to the millisecond without sleeping. A bare handle
// with no threads counts as running.
TEST(RecorderHealth, EightSecondsWithoutAHeartbeatIsAHang) {
    test::TempDir dir;
    NativeRecorder r;
    r.log_path = dir / "recorder.log";
    r.started_at = SteadyTime(std::chrono::hours(10));
    EXPECT_TRUE(r.is_healthy_at(r.started_at + 1h));  // no beat yet

    // The beat is stored in milliseconds since the start. A beat at 1000 is 8000 ms old at 9000,
    // which is still healthy, and 8001 ms old at 9001, which is a hang.
    r.heartbeat_ms->store(1000);
    EXPECT_TRUE(r.is_healthy_at(r.started_at + 9000ms));
    EXPECT_EQ(r.last_error(), "");
    EXPECT_FALSE(r.is_healthy_at(r.started_at + 9001ms));
    EXPECT_EQ(r.last_error(), "Aufnahme hing (keine Rückmeldung seit 8 s)");
    // The first nine characters are the line's prefix and are skipped. Comparing the whole rest
    // also shows that the healthy checks before wrote nothing.
    EXPECT_EQ(test::read_text(r.log_path).substr(9), "[eigen] Bild-Schleife hängt seit 8 s – Aufnahme wird neu gestartet\n");

    // A recording that has ended is unhealthy at any time, and the check must leave the reason it
    // ended with in place instead of putting the hang message over it.
    NativeRecorder ended;
    ended.last_error_text->replace("Bildschirmquelle wurde geschlossen (6 Neustarts in 2 Minuten – gebe auf)");
    ended.running->store(false);
    EXPECT_FALSE(ended.is_healthy_at(SteadyTime()));
    EXPECT_EQ(ended.last_error(), "Bildschirmquelle wurde geschlossen (6 Neustarts in 2 Minuten – gebe auf)");
}

TEST(RecorderStop, AVideoThreadThatDoesNotEndIsLeftBehind) {
    test::TempDir dir;
    // Both flags are shared with the thread, which outlives the handle and this test's inner
    // block.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        NativeRecorder r;
        r.log_path = dir / "recorder.log";
        // Shortened so the test need not sit through the usual wait; stop gives up on the thread
        // after this time.
        r.stop_timeout = 200ms;
        // It ignores its stop request, as a picture loop stuck in a driver call does.
        *r.video_thread.lock() = OwnedThread("tw-video", [release, ended](std::stop_token) {
            while (!release->load()) std::this_thread::sleep_for(5ms);
            ended->store(true);
        });
        r.stop();
        EXPECT_TRUE(r.stop_flag->load());
        EXPECT_FALSE(ended->load());
        EXPECT_EQ(count_of(log_of(r.log_path), "[eigen] Bild-Schleife reagiert nicht – wird zurückgelassen\n"), 1u);
        // The thread was already given up, so a second stop neither waits for it nor logs it
        // again.
        r.stop();
        EXPECT_EQ(count_of(log_of(r.log_path), "reagiert nicht"), 1u);
    }
    // The handle is gone; the thread ends when it sees fit and is joined then.
    EXPECT_EQ(reap_ended_threads(), 1u);
    // Until now the thread was counted as left behind because it still ran. Once released it ends,
    // and a later reap joins it and brings the count to 0.
    release->store(true);
    EXPECT_TRUE(test::wait_until([&] { return ended->load(); }, 5s));
    EXPECT_TRUE(test::wait_until([&] { return reap_ended_threads() == 0; }, 5s));
}

// A recording whose ring holds 10 s of 30-fps video (a keyframe every
// second) and one sound track, its timeline anchored at a known time.
struct FilledRecorder {
    // The clock time that counts as 0 in the recording, in units of 100 ns: a key press at the
    // anchor plus 55,000,000 is 5.5 s in.
    static constexpr std::uint64_t kAnchor = 133'600'000'000'000'000ULL;
    // Declared before the recorder so it is destroyed after it; the folder must outlast the handle
    // that logs into it.
    test::TempDir dir{"reelvane-save"};
    NativeRecorder r;

    explicit FilledRecorder(bool with_packets = true, std::uint64_t ram_cap = kRamCapBytes) {
        r.log_path = dir / "recorder.log";
        r.width = 320;
        r.height = 240;
        r.ring = std::make_shared<SharedRing>(
            ReplayRing::open({.dir = dir / "ring", .seconds = 60, .storage = RingStorage::ram, .ram_cap = ram_cap}).value());
        r.timeline_anchor->set_once(kAnchor);
        if (!with_packets) return;
        // Pictures and sound in time order, as the recording's threads push them.
        std::int64_t n = 0;
        // Multiplies before dividing so that rounding does not add up: packet 3 is at 640000,
        // while three steps of 213333 would give 639999.
        const auto sound_ts = [](std::int64_t k) { return k * 1024 * kSecond / 48000; };
        for (int i = 0; i < 300; ++i) {
            const std::int64_t ts = i * kSecond / 30;
            // Pictures 0, 30, 60 and so on are keyframes, so a clip can begin only at a whole
            // second.
            auto p = i % 30 == 0 ? test::make_keyframe_with_params(ts, 1) : test::make_packet(0, ts, false, 400);
            p.duration = kSecond / 30;
            EXPECT_TRUE(r.ring->push(0, p).has_value());
            // After each picture, sound catches up to that picture's end, and nothing starts at or
            // after 10 s. That makes 469 packets, the last at 9.984 s.
            for (; sound_ts(n) < std::min(ts + kSecond / 30, 10 * kSecond); ++n)
                EXPECT_TRUE(r.ring->push(1, test::make_packet(1, sound_ts(n), true, 200, 213333)).has_value());
        }
        // Tells a save that no picture before 10 s is still on its way, so it has nothing to wait
        // for.
        r.video_progress->settle(10 * kSecond);  // every picture is in the ring
    }
    fs::path target() const { return dir / "Clip 2024-05-01 12-00-00.mp4"; }
    std::string log() const { return log_of(r.log_path); }
};

// The start is the end minus the length, moved back to a keyframe. From the newest picture at
// 9.967 s, 5 s back is 4.967 s, so the clip runs from 4 s: pictures 120 to 299, 180 in all. The
// press at 5.5 s less 2 s goes back to 3 s: pictures 90 to 165, 76 in all. A press before time 0
// counts as none.
TEST(RecorderSave, ClipEndsAtTheKeyPressOrTheNewestPicture) {
    const struct {
        const char* name;
        std::uint32_t seconds;
        std::optional<std::uint64_t> requested_at;
        double duration;
        std::uint64_t frames;
    } cases[] = {
        {"newest picture, from the keyframe before the start", 5, std::nullopt, 6.0, 180},
        {"key press 5.5 s into the recording", 2, FilledRecorder::kAnchor + 55'000'000, 76.0 / 30, 76},
        {"key press before time 0", 2, FilledRecorder::kAnchor - 1, 3.0, 90},
        {"more asked than buffered", 60, std::nullopt, 10.0, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilledRecorder rec;
        auto saved = rec.r.save_clip(c.seconds, c.requested_at, rec.target());
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_NEAR(*saved, c.duration, 1e-3);
        EXPECT_TRUE(fs::is_regular_file(rec.target()));
        // The clip is written under the part name and renamed at the end, so nothing may be left
        // under that name after a success.
        EXPECT_FALSE(fs::exists(rec.dir / "Clip 2024-05-01 12-00-00.part.mp4"));
        const std::string log = rec.log();
        EXPECT_EQ(count_of(log, fmt::format("[eigen] Clip gespeichert: {:.1f} s, {} Bilder, ", c.duration, c.frames)), 1u) << log;
        EXPECT_EQ(count_of(log, " Ton-Pakete in 1 Spur(en), "), 1u) << log;
        EXPECT_EQ(count_of(log, "[eigen] Bild/Ton: Ton beginnt "), 1u) << log;
        EXPECT_EQ(count_of(log, "[eigen] Speichern: "), 1u) << log;  // the save's stages
        // Holds for the 60 s request too: that clip is short because the recording is only 10 s
        // old, not because the ring dropped anything.
        EXPECT_EQ(count_of(log, "RAM-Grenze"), 0u);
    }
}

TEST(RecorderSave, PicturesStillInTheEncoderAtTheKeyPressAreWaitedFor) {
    // Pictures up to 5 s are in the ring; those up to 7 s come out of the
    // encoder only after the settle time.
    FilledRecorder rec(false);
    // Generous, so that a slow machine does not end the wait before the encoder thread has pushed
    // its pictures.
    rec.r.save_video_wait = std::chrono::seconds(30);
    // A lambda without a return value, as ASSERT_TRUE requires; a failure leaves only the lambda,
    // not the test.
    const auto push_video = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::int64_t ts = i * kSecond / 30;
            auto p = i % 30 == 0 ? test::make_keyframe_with_params(ts, 1) : test::make_packet(0, ts, false, 400);
            p.duration = kSecond / 30;
            ASSERT_TRUE(rec.r.ring->push(0, p).has_value());
        }
    };
    push_video(0, 150);
    // Marks how far the encoder has come. The press at 6 s lies beyond it, which tells the save
    // that pictures it needs are still missing.
    rec.r.video_progress->settle(5 * kSecond);
    std::jthread encoder([&] {
        // Twice the settle time, so a save that merely paused for that long would end at the old
        // newest picture and miss the expected count.
        std::this_thread::sleep_for(kSaveSettle * 2);
        push_video(150, 210);
        rec.r.video_progress->settle(7 * kSecond);
    });
    // The key press at 6 s: the clip's last picture is the one of 6 s.
    auto saved = rec.r.save_clip(2, FilledRecorder::kAnchor + 60'000'000, rec.target());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // 6 s less 2 s falls exactly on the keyframe at 4 s, so pictures 120 to 180 go in: 61. Those
    // after 6 s are in the ring by then but stay out.
    EXPECT_NEAR(*saved, 61.0 / 30, 1e-3);  // from the keyframe at 4 s to the picture of 6 s
    EXPECT_EQ(count_of(rec.log(), "[eigen] Clip gespeichert: 2.0 s, 61 Bilder, "), 1u) << rec.log();
}

// The picture shown at the key press may still be in the encoder when the
// save starts: the save waits for it (within 150 ms), not for a fixed time.
TEST(RecorderSave, ThePictureOfTheKeyPressIsWaitedFor) {
    const std::uint64_t press = FilledRecorder::kAnchor + 10 * 10'000'000ULL + 10'000;  // 10.001 s: after the last picture
    const struct {
        const char* name;
        bool picture_comes;
        std::uint64_t frames;
    } cases[] = {
        {"it comes while the save waits", true, 61},  // 8 s … 10 s
        {"it does not come: the clip ends at the newest picture", false, 90},  // 7 s … 9.967 s
    };
    // The missing picture makes the clip longer, not shorter. Ending at 10 s, 2 s back reaches the
    // keyframe at 8 s, for 61 pictures; ending at 9.967 s, it reaches 7.967 s and so the keyframe
    // at 7 s, for 90.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilledRecorder rec;
        // Declared after the recorder, so the thread is joined before the ring it pushes into goes
        // away.
        std::jthread encoder([&] {
            if (!c.picture_comes) return;
            std::this_thread::sleep_for(5ms);
            auto p = test::make_packet(0, 10 * kSecond, false, 400);
            p.duration = kSecond / 30;
            EXPECT_TRUE(rec.r.ring->push(0, p).has_value());
        });
        auto saved = rec.r.save_clip(2, press, rec.target());
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(count_of(rec.log(), fmt::format("[eigen] Clip gespeichert: {:.1f} s, {} Bilder, ", c.frames / 30.0, c.frames)), 1u)
            << rec.log();
    }
}

TEST(RecorderSave, TheBildTonLineComparesSoundWithPicture) {
    FilledRecorder rec;
    // The last sound packet in the clip starts 467 × 1024 samples in, at 9962.67 ms, and the last
    // picture at 9966.67 ms: hence -4 ms. Cut to whole milliseconds, both sound figures read 9962.
    ASSERT_TRUE(rec.r.save_clip(60, std::nullopt, rec.target()).has_value());
    // Video 0 … 9.967 s; the sound packets of 1024 samples up to the last picture (468, the last at 9.963 s).
    EXPECT_EQ(count_of(rec.log(), "[eigen] Bild/Ton: Ton beginnt +0 ms, endet -4 ms gegenüber dem Bild · Zeitstempel 9962 ms vs. "
                                  "Pakete 9962 ms\n"),
              1u)
        << rec.log();
}

TEST(RecorderSave, FailuresKeepEveryFileWhereItWas) {
    {
        FilledRecorder rec(false);
        auto saved = rec.r.save_clip(5, std::nullopt, rec.target());
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), "Puffer ist noch leer");
        EXPECT_FALSE(fs::exists(rec.target()));
    }
    {
        // The recording ends while the save waits for the key press's
        // picture: the part begun with the pictures already in goes too.
        FilledRecorder rec;
        // The press at 10.001 s is later than the last picture, so the save is still waiting when
        // the ring closes after 20 ms.
        std::jthread stop([&] {
            std::this_thread::sleep_for(20ms);
            rec.r.ring->close();
        });
        auto saved = rec.r.save_clip(2, FilledRecorder::kAnchor + 10 * 10'000'000ULL + 10'000, rec.target());
        ASSERT_FALSE(saved.has_value());
        // The same message as for an empty ring, even though pictures were there: a closed ring
        // yields no clip at all.
        EXPECT_EQ(saved.error(), "Puffer ist noch leer");
        EXPECT_FALSE(fs::exists(rec.target()));
        EXPECT_FALSE(fs::exists(rec.dir / "Clip 2024-05-01 12-00-00.part.mp4"));
    }
    {
        // A clip of that name appeared meanwhile: it stays, the new one waits under its part name.
        FilledRecorder rec;
        // The rename must refuse to overwrite. The new clip is complete by then, so it is kept
        // under its part name and neither recording is lost.
        test::write_text(rec.target(), "older clip");
        auto saved = rec.r.save_clip(5, std::nullopt, rec.target());
        ASSERT_FALSE(saved.has_value());
        EXPECT_TRUE(saved.error().starts_with("Umbenennen: ")) << saved.error();
        EXPECT_TRUE(saved.error().ends_with(" (os error 17)")) << saved.error();
        EXPECT_EQ(test::read_text(rec.target()), "older clip");
        EXPECT_TRUE(fs::is_regular_file(rec.dir / "Clip 2024-05-01 12-00-00.part.mp4"));
    }
    {
        FilledRecorder rec;
        // A save does not create the target's folder; it fails when it opens the file for writing,
        // before there is anything to rename.
        const fs::path target = rec.dir / "missing folder" / "Clip.mp4";
        auto saved = rec.r.save_clip(5, std::nullopt, target);
        ASSERT_FALSE(saved.has_value());
        EXPECT_TRUE(saved.error().starts_with("MP4 schreiben: ")) << saved.error();
        EXPECT_FALSE(fs::exists(rec.dir / "missing folder"));
    }
}

TEST(RecorderSave, AClipCutShortByTheRamCapSaysSo) {
    // 180 kB hold about the last 8 of the 10 s.
    FilledRecorder rec(true, 180000);
    const auto saved = rec.r.save_clip(60, std::nullopt, rec.target());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // Makes sure the cap really dropped the oldest part. With all 10 s still in the ring, the log
    // check below would test nothing.
    ASSERT_LT(*saved, 9.5);
    EXPECT_EQ(count_of(rec.log(), fmt::format("[eigen] Clip kürzer als eingestellt ({:.0f} von 60 s): RAM-Grenze von 800 MB erreicht\n",
                                              *saved)),
              1u)
        << rec.log();

    // A fresh recorder with the same contents, because the first one's log already holds the line.
    // Cutting to whole seconds keeps the request at most 2 s above what the ring can give, and a
    // gap that small is not reported.
    FilledRecorder enough(true, 180000);
    const auto asked = static_cast<std::uint32_t>(*saved + 2.0);  // within 2 s of what the ring holds
    ASSERT_TRUE(enough.r.save_clip(asked, std::nullopt, enough.target()).has_value());
    EXPECT_EQ(count_of(enough.log(), "Clip kürzer"), 0u);
}

}  // namespace
}  // namespace reelvane
