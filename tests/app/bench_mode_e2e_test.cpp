// "Reelvane --bench" under the harness: the report holds one line per level,
// in the order measured, at the sizes and rates of this screen, then the
// recommendation; the log gets a line per level and the work folder is gone.

#include <gtest/gtest.h>

#include <fmt/format.h>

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
