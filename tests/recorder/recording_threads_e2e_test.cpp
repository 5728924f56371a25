// Recordings started and stopped one after the other with the real ring and
// the real sound threads against the harness's PulseAudio; the picture loop
// is the capture loop over the test stand-ins (tests/recorder/video_fakes.hpp).
// Whatever a recording started is gone once it is: no thread of ours stays
// behind (also under ThreadSanitizer: TSan list).

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/threads.hpp"
#include "recorder/native_recorder.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "video_fakes.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The names of this process's threads that the recorder starts ("tw-…").
std::vector<std::string> recorder_threads() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name) && name.starts_with("tw-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "tw-video": the real thread body and capture loop, over the stand-in
// capture, converter and encoder, paced by a clock that sleeps 2 ms a frame.
void scripted_video(VideoInputs in) {
    test::FakeClock clock;
    clock.on_sleep = [](SteadyTime) { std::this_thread::sleep_for(2ms); };
    test::FakeBackend backend;
    backend.clock = &clock;
    std::atomic<unsigned> failures{0};
    LoopSwitches switches;
    switches.test_failures = &failures;
    video_thread(
        in, [&](VideoRunState& state) { return run_capture_loop(in, state, backend, clock, switches); }, clock);
}

class RecordingsInARow : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        session->apply_to_this_process();
        // Before any thread of ours runs: the recordings with a game process
        // capture it per application.
        ::setenv("TW_PROCLOOP", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("TW_PROCLOOP");
        session.reset();
    }

    std::unique_ptr<test::TestSession> session;
    test::TempDir dir{"reelvane-recordings"};
};

TEST_F(RecordingsInARow, FiftyStartsAndStopsLeaveNoThreadOfOursRunning) {
    ASSERT_EQ(recorder_threads(), std::vector<std::string>{});
    RecorderStartHooks hooks;
    hooks.monitor_size = [](std::string_view) { return video::PixelSize{64, 36}; };
    hooks.video_body = scripted_video;

    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        RecorderConfig config;
        config.fps = 60;
        config.quality = 23;
        config.clip_seconds = 5;
        config.buffer_ram = i % 2 == 0;
        config.mic = i % 3 != 0;
        config.audio_tracks = i % 4 == 1;
        config.loopback_pid = i % 5 == 2 ? static_cast<std::uint32_t>(::getpid()) : 0;
        auto started = start_native_recorder(dir / "buffer", config, dir / "recorder.log", hooks);
        ASSERT_TRUE(started.has_value()) << started.error();
        NativeRecorderRef recording = std::move(*started);
        const auto& threads = recorder_threads();
        EXPECT_TRUE(std::count(threads.begin(), threads.end(), "tw-aac") == 1 && std::count(threads.begin(), threads.end(), "tw-ton") == 1)
            << "the sound threads run";
        // Stopped at some point of its first pictures, as a restart after a
        // settings change may come at any time; every tenth once its sound
        // streams into the ring.
        EXPECT_TRUE(test::wait_until([&] { return recording->ring->stats().video_packets >= static_cast<std::size_t>(1 + i % 7); }, 10s));
        if (i % 10 == 9) {
            EXPECT_TRUE(test::wait_until([&] { return recording->ring->stats().packets > recording->ring->stats().video_packets + 3; }, 20s));
        }
        recording->stop();
        recording.reset();
        ASSERT_EQ(recorder_threads(), std::vector<std::string>{});
        ASSERT_EQ(reap_ended_threads(), 0u);
    }
    // The sources really opened: the device captures and the per-application one.
    const std::string audio_log = test::read_text(dir / "buffer" / "audio.log");
    for (const char* line : {"Systemsound: Start -> ", "Mikrofon: Start -> ", "Spielton: Start -> nur das Spiel"})
        EXPECT_NE(audio_log.find(line), std::string::npos) << line << "\n" << audio_log;
}

}  // namespace
}  // namespace reelvane
