// "Reelvane --player-test CLIP REPORT" end to end on a clip made by Debian's
// ffmpeg, with the harness's PulseAudio.

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Empty pieces are kept: "a\nb\n" gives "a", "b" and "", and an empty text gives one empty string.
// The nine lines both tests expect therefore mean a report with no newline at its end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

class PlayerTestMode : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
    }
    // The checks here are not fatal, because an ASSERT cannot leave a function that returns a
    // value. A run that fails to start or writes no report gives an empty list, and the callers'
    // size check must come before they index it.
    std::vector<std::string> run(const std::string& clip, const std::map<std::string, std::string>& env = {}) {
        const auto report = dir / "report.txt";
        auto r = session->run({REELVANE_EXE, "--player-test", clip, report.string()}, std::chrono::seconds(120), env);
        EXPECT_TRUE(r.has_value()) << r.error();
        if (!r) return {};
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->exit_code, 0) << r->err;
        return fs::exists(report) ? lines_of(test::read_text(report)) : std::vector<std::string>{};
    }

    std::unique_ptr<test::TestSession> session;
    test::TempDir dir{"reelvane-player-test"};
};

// Brings two capture groups of its own, fraction and exponent, so each use shifts the numbers of
// the groups behind it.
const std::string kNumber = R"(-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?)";

// The label's brackets and dots are escaped, so "(läuft)" matches literally and adds no group.
// Group 1 is the first picture, 2 and 3 lie inside the rate, 4 and 5 are the clock's start and
// end, 6 and 7 lie inside the gap. The dash is several bytes in UTF-8, hence an alternative and
// not a character class.
std::regex step_line(const std::string& label) {
    return std::regex(std::regex_replace(label, std::regex(R"([().])"), R"(\$&)") + R"(: erstes Bild nach ([0-9]+ ms|–) · )" +
                      kNumber + R"( Bilder/s · Uhr ([0-9]+\.[0-9]{2}) -> ([0-9]+\.[0-9]{2}) s · letztes Bild bei [0-9]+\.[0-9]{2} s \(Abstand Bild/Ton )" +
                      kNumber + R"( ms\))");
}

TEST_F(PlayerTestMode, ReportsEveryStepAndThePerPictureTimes) {
    const auto clip = dir / "clip.mp4";
    test::make_clip(clip, {.seconds = 4});
    const auto lines = run(clip.string());
    ASSERT_EQ(lines.size(), 9u) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_EQ(lines[0], fmt::format("Clip {} (4.0 s), Hardware-Dekodierung: true", clip.string()));
    const char* labels[] = {"Öffnen",
                            "Abspielen 0 s",
                            "Springen auf 2.0 s (läuft)",
                            "Springen auf 3.2 s (läuft)",
                            "Springen auf 0.8 s (läuft)",
                            "Springen auf 2.6 s (läuft)",
                            "Springen pausiert"};
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i + 1], m, step_line(labels[i])));
    }
    EXPECT_NE(lines[1].find("erstes Bild nach "), std::string::npos);
    // The paused seek to 0.3 d holds its clock.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[7], m, step_line("Springen pausiert")));
    // The match has 8 entries, the whole line included: size - 4 is group 4, the clock's start,
    // and size - 3 is group 5, its end. 0.3 of the 4 s clip is 1.20.
    EXPECT_EQ(m[m.size() - 4].str(), "1.20");
    EXPECT_EQ(m[m.size() - 3].str(), "1.20");
    // While playing from 0 the clock runs.
    ASSERT_TRUE(std::regex_match(lines[2], m, step_line("Abspielen 0 s")));
    EXPECT_GT(std::stod(m[m.size() - 3].str()), 1.0);

    const std::regex totals(R"(Pro Bild \(([0-9]+) Bilder\): Dekodieren [0-9]+\.[0-9]{2} ms · Puffer holen [0-9]+\.[0-9]{2} ms · Farbumstellung [0-9]+\.[0-9]{2} ms)");
    ASSERT_TRUE(std::regex_match(lines[8], m, totals)) << lines[8];
    EXPECT_GT(std::stoi(m[1].str()), 30);
}

TEST_F(PlayerTestMode, AClipThatCannotBeReadStillGivesTheWholeReport) {
    // No clip is made at this path; run() still expects exit code 0, and the header gives a length
    // of 1.0 s.
    const auto lines = run((dir / "none.mp4").string(), {{"TW_PLAYER_SW", "1"}});
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], fmt::format("Clip {} (1.0 s), Hardware-Dekodierung: false", (dir / "none.mp4").string()));
    EXPECT_NE(lines[1].find("erstes Bild nach – · 0 Bilder/s"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[8], "Pro Bild (1 Bilder): Dekodieren 0.00 ms · Puffer holen 0.00 ms · Farbumstellung 0.00 ms");
}

}  // namespace
}  // namespace reelvane
