// The frame rate of a saved clip: the program records a full-screen 1080p
// client that changes all 60 pictures of every second, each up to 4 ms after
// its time the way a game's frames reach the screen, and the save hotkey
// cuts 10 s out of it. The clip must hold nearly every picture and no hole
// longer than three frame intervals; the exact rates belong to the benchmark
// (bench/record). It runs in the build without sanitizers while the
// sanitizer suite keeps every core busy (scripts/test), as a game would.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/pattern_client.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kFps = 60;
constexpr unsigned kClipSeconds = 10;

class FullScreenRecording : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test::TestSession::start_for({"ffprobe", "xdotool"}, {.x = true, .pulse = true, .screen = "1920x1080x24"});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        clips = session->root() / "clips";
        test::write_text(session->settings_file(), test::quiet_recording_settings(clips, kClipSeconds, kFps).dump());
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            (void)program->wait_for(10s);
        }
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    std::string log_dump() const { return test::dump(test::log_texts(log())); }
    bool logged(const std::string& prefix) const { return test::has_prefix(test::log_texts(log()), prefix); }

    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;
    fs::path clips;
};

// The screen the program records must change 60 times a second whatever
// the rest of the suite does: the X server and the painting client go
// before other processes where the test may raise them (as root), so that a
// busy machine holds back the recorder under test, not its source.
void put_the_screen_first(const test::TestSession& session, pid_t client) {
    std::vector<pid_t> pids = session.daemon_pids();
    pids.push_back(client);
    for (const pid_t pid : pids) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -10);
}

// The presentation times of the clip's pictures, in seconds.
std::vector<double> picture_times(const fs::path& clip) {
    const auto r = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                                   "csv=p=0", clip.string()});
    std::vector<double> times;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    return times;
}

TEST_F(FullScreenRecording, AHotkeyClipOfAMoving1080p60ScreenHoldsNearlyEveryPictureAndNoLongHole) {
    auto client = test::start_pattern_window(*session, {"--size", "1920x1080", "--pattern", "moving", "--fps", "60", "--jitter-ms", "4"});
    ASSERT_TRUE(client) << client.error();
    put_the_screen_first(*session, client->process.pid());
    auto started = session->spawn({REELVANE_EXE, "--autostart"});
    ASSERT_TRUE(started) << started.error();
    program = std::move(*started);
    ASSERT_TRUE(test::wait_until([&] { return logged("Aufnahme gestartet ("); }, 90s)) << log_dump();
    // The whole clip inside the buffer.
    std::this_thread::sleep_for(std::chrono::seconds(kClipSeconds + 2));

    std::optional<fs::path> clip;
    for (int attempt = 0; attempt < 3 && !clip; ++attempt) {
        auto pressed = session->run({"xdotool", "key", "F8"}, 20s);
        ASSERT_TRUE(pressed && pressed->exit_code == 0) << (pressed ? pressed->err : pressed.error());
        (void)test::wait_until(
            [&] {
                const auto saved = test::saved_clips(clips);
                if (!saved.empty()) clip = saved.back();
                return clip.has_value();
            },
            30s, 100ms);
    }
    ASSERT_TRUE(clip) << log_dump();
    EXPECT_EQ(test::decode_errors(*clip), "");

    const auto times = picture_times(*clip);
    ASSERT_GE(times.size(), 2u);
    const double span = times.back() - times.front();
    EXPECT_GE(span, kClipSeconds - 0.5) << "the clip covers the buffered seconds";
    // Every slot of the span holds a picture, but for a few the busy machine cost.
    const double expected = span * kFps + 1;
    double longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
    std::string status;
    for (const auto& l : test::log_texts(log()))
        if (l.find("Status:") != std::string::npos || l.find("Stufen") != std::string::npos) status += l + "\n";
    std::printf("%zu pictures for %.0f frame slots in %.2f s, longest hole %.1f ms\n", times.size(), expected, span,
                longest * 1000);
    EXPECT_GE(static_cast<double>(times.size()), 0.9 * expected)
        << times.size() << " pictures in " << span << " s\n" << status;
    EXPECT_LE(longest, 3.0 / kFps + 0.001) << "longest hole " << longest * 1000 << " ms\n" << status;
}

}  // namespace
}  // namespace reelvane
