// "Reelvane --bench" under the harness: the report holds one line per level,
// in the order measured, at the sizes and rates of this screen, then the
// recommendation; the log gets a line per level and the work folder is gone.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <sstream>

#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session_test.hpp"
#include "video/bench.hpp"
#include "video/monitors.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class BenchMode : public test::XSessionTest {
protected:
    void SetUp() override { start_session({.x = true, .pulse = true}); }
};

// One level line as the report prints it.
struct LevelLine {
    std::string name;
    std::uint32_t target_fps = 0;
    double fps = 0;
    double skipped_percent = 0;
    double mbps = 0;
    bool smooth = false;
};

std::vector<LevelLine> level_lines(const std::string& report) {
    static const std::regex line_re(R"(^(\S+) +\d+x\d+ @(\d+) Q\d+: ([0-9.]+) FPS, ([0-9.]+)% aus, CPU [0-9.]+%, GPU \S+, )"
                                    R"(Enc \S+, ([0-9.]+) Mbit/s, smooth (true|false) None$)");
    std::vector<LevelLine> levels;
    for (const auto& line : lines_of(report)) {
        std::smatch m;
        if (!std::regex_match(line, m, line_re)) continue;
        levels.push_back({m[1], static_cast<std::uint32_t>(std::stoul(m[2])), std::stod(m[3]), std::stod(m[4]),
                          std::stod(m[5]), m[6] == "true"});
    }
    return levels;
}

// A screen small enough for the software encoder of a sanitised build: all
// three levels record it at full size, so their measurements are the
// recording's own and not the limits of a slow build.
class BenchModeOnASmallScreen : public test::XSessionTest {
protected:
    void SetUp() override { start_session({.x = true, .pulse = true, .screen = "640x360x24"}); }

    std::vector<LevelLine> bench_pattern(const std::string& pattern) {
        auto client = test::start_pattern_window(*session_, {"--size", "640x360", "--pattern", pattern, "--fps", "60"});
        EXPECT_TRUE(client.has_value()) << client.error();
        return bench();
    }

    // FFmpeg's testsrc2 played full screen: a picture whose bit rate shows in
    // the report's one decimal. The test client's two-colour bar encodes to a
    // few kbit/s in single-slice pictures, which the report shows as 0.0.
    std::vector<LevelLine> bench_test_picture() {
        auto player = session_->spawn({"ffplay", "-loglevel", "quiet", "-an", "-noborder", "-left", "0", "-top", "0",
                                       "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=60"});
        EXPECT_TRUE(player.has_value()) << player.error();
        auto shown = session_->run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "testsrc2"},
                                   std::chrono::seconds(60));
        EXPECT_TRUE(shown && !shown->timed_out && shown->exit_code == 0) << (shown ? shown->err : shown.error());
        return bench();
    }

    std::vector<LevelLine> bench() {
        const fs::path report = session_->root() / "b.txt";
        auto r = session_->run({REELVANE_EXE, "--bench", report.string()}, std::chrono::seconds(180));
        EXPECT_TRUE(r.has_value()) << r.error();
        if (!r) return {};
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->exit_code, 0) << r->err;
        const std::string text = fs::exists(report) ? test::read_text(report) : std::string();
        auto levels = level_lines(text);
        EXPECT_EQ(levels.size(), 3u) << text;
        return levels;
    }
};

TEST_F(BenchModeOnASmallScreen, AMovingScreenIsRecordedSmoothlyAtSomeLevel) {
    const auto levels = bench_pattern("moving");
    ASSERT_EQ(levels.size(), 3u);
    bool any_smooth = false;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        EXPECT_GT(level.fps, 0.0);
        EXPECT_LE(level.skipped_percent, 100.0);
        if (level.smooth) {
            any_smooth = true;
            EXPECT_GE(level.fps, 0.95 * level.target_fps);
            EXPECT_LT(level.skipped_percent, 3.0);
        }
    }
    EXPECT_TRUE(any_smooth) << "no level recorded 640×360 smoothly";
}

TEST_F(BenchModeOnASmallScreen, EveryLevelMeasuresThePicturesAndBytesOfItsRecording) {
    const auto levels = bench_test_picture();
    ASSERT_EQ(levels.size(), 3u);
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        // Every level recorded pictures and wrote bytes: the counters moved.
        EXPECT_GT(level.fps, 0.0);
        EXPECT_GT(level.mbps, 0.0);
    }
}

TEST_F(BenchModeOnASmallScreen, AStaticScreenIsMeasuredAtTheLevelsFrameRate) {
    // Nothing changes, yet the recording keeps its constant rate: the
    // measured rate is the level's, neither the screen's nor zero.
    const auto levels = bench_pattern("static");
    ASSERT_EQ(levels.size(), 3u);
    const LevelLine& light = levels[0];
    EXPECT_EQ(light.name, "Leistung");
    EXPECT_EQ(light.target_fps, 60u);
    EXPECT_NEAR(light.fps, 60.0, 6.0);
    EXPECT_LT(light.skipped_percent, 10.0);
}

TEST_F(BenchMode, ReportsThreeLevelsOfThisScreenAndTheRecommendation) {
    // Something moving on the screen, as a game would.
    auto client = test::start_pattern_window(*session_, {"--size", "640x480", "--pattern", "moving", "--fps", "60"});
    ASSERT_TRUE(client.has_value()) << client.error();

    const fs::path report = session_->root() / "b.txt";
    auto r = session_->run({REELVANE_EXE, "--bench", report.string()}, std::chrono::seconds(180));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, 0) << r->err;

    // The harness's screen is 1920×1080: "Leistung" at 720p, the others full size.
    const auto levels = video::quality_levels(1080, video::monitor_refresh_rate(""));
    ASSERT_EQ(levels.size(), 3u);
    // The top level may have been measured again at 120 or 60 fps; its line shows the rate it kept.
    const auto top_prefix = [](std::uint32_t fps) { return fmt::format("Qualität    1920x1080 @{} Q15: ", fps); };
    ASSERT_TRUE(fs::exists(report));
    const auto lines = lines_of(test::read_text(report));
    ASSERT_EQ(lines.size(), 4u) << test::read_text(report);
    EXPECT_TRUE(lines[0].starts_with("Leistung    1280x720 @60 Q20: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Ausgewogen  1920x1080 @60 Q17: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with(top_prefix(levels[2].fps)) ||
                (levels[2].fps > 120 && lines[2].starts_with(top_prefix(120))) ||
                (levels[2].fps > 60 && lines[2].starts_with(top_prefix(60))))
        << lines[2];
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(" FPS, "), std::string::npos);
        EXPECT_NE(lines[i].find("% aus, CPU "), std::string::npos);
        EXPECT_NE(lines[i].find(" Mbit/s, smooth "), std::string::npos);
    }
    EXPECT_TRUE(lines[3].starts_with("Empfohlen: ")) << lines[3];

    const std::string log = test::read_text(session_->data_dir() / "recorder.log");
    for (const char* name : {"Leistung", "Ausgewogen", "Qualität"})
        EXPECT_NE(log.find(fmt::format("Leistungstest {}: ", name)), std::string::npos) << name << "\n" << log;
    EXPECT_FALSE(fs::exists(session_->data_dir() / "bench-test")) << "the test recordings' folder stays behind";
}

}  // namespace
}  // namespace reelvane
