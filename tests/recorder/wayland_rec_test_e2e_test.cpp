// "Reelvane --rec-test" on a Wayland session: the screen comes through the
// desktop portal (our test portal on the session's bus) and a PipeWire
// stream of the moving test pattern. What counts is the clip (ffmpeg decodes
// it silently, it moves, and its pixels have the pattern's colours), what
// the portal was asked (a monitor, no cursor, kept until revoked, the stored
// token on the next run), and what the program does when the stream ends or
// the user cancels.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/pattern.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"
#include "support/test_portal.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::dump;
using test::has_prefix;

// Runs the real program in a private test session and judges it from outside, by its log lines,
// its clip and the calls the test portal received. SetUp starts the session, start_portal puts a
// portal on its bus, and rec_test runs the program there and returns the log texts, from which
// selftest_clip finds the clip. The picture checks then decode single frames to raw RGB and look
// for the pattern's bar in the middle row. The portal has to be started before rec_test; the last
// test leaves it out on purpose.
constexpr int kW = 640;
// Has to agree with the screen string in SetUp. A raw picture of this size has 640 × 360 × 3 =
// 691,200 bytes.
constexpr int kH = 360;

class WaylandRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // XWayland's screen: the size the recording takes before any portal session.
        auto started = test::TestSession::start_for({"ffmpeg", "ffprobe"},
                                                    {.x = true, .pulse = true, .screen = "640x360x24", .pipewire = true});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // session without checking it.
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
    }

    // The arguments go to the test portal and script its behaviour. ASSERT_TRUE leaves only this
    // function, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE: otherwise they
    // would go on without a portal.
    void start_portal(std::vector<std::string> args = {}) {
        auto p = test::TestPortal::start(*session, std::move(args));
        ASSERT_TRUE(p) << p.error();
        portal.emplace(std::move(*p));
    }

    fs::path log() const { return session->root() / "selftest.log"; }

    std::vector<std::string> rec_test(unsigned seconds, std::map<std::string, std::string> env = {}) {
        // A test may record twice in one session; without this, lines of the earlier run could
        // satisfy the checks of the next.
        fs::remove(log());
        env["TW_SELFTEST_LOG"] = log().string();
        auto r = session->run({REELVANE_EXE, "--rec-test", std::to_string(seconds)}, 120s, test::wayland_env(env));
        EXPECT_TRUE(r.has_value()) << r.error();
        if (r) {
            // Holds for failed starts too: the program still exits with 0 when the portal refuses
            // or is missing, and only the log tells of the failure.
            EXPECT_EQ(r->exit_code, 0) << r->err;
        }
        return test::log_texts(log());
    }

    // One picture of the clip at `seconds` as RGB bytes.
    std::vector<unsigned char> frame_at(const fs::path& clip, double seconds) {
        const fs::path raw = session->root() / fmt::format("frame-{}.rgb", seconds);
        test::ffmpeg({"-ss", fmt::format("{}", seconds), "-i", clip.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                      "rgb24", raw.string()});
        // If ffmpeg wrote no picture, the file does not open and the result is empty. Callers must
        // check the size before they pass it to bar_columns.
        std::ifstream in(raw, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every sampled pixel is the pattern's background or its bar (give or
    // take what H.264 does to edges); the bar columns of the middle row.
    static std::vector<int> bar_columns(const std::vector<unsigned char>& rgb) {
        // Each channel may be off by up to 39, since the colours have been through YUV and lossy
        // coding.
        const auto near = [](const unsigned char* p, test::Rgb c) {
            return std::abs(p[0] - c.r) < 40 && std::abs(p[1] - c.g) < 40 && std::abs(p[2] - c.b) < 40;
        };
        std::vector<int> bar;
        int foreign = 0;
        for (int x = 0; x < kW; ++x) {
            // Row 180 of 360, three bytes per pixel: column 10 starts at (180 × 640 + 10) × 3 =
            // 345,630. Nothing here checks the length, so the buffer must hold a whole picture.
            const unsigned char* p = rgb.data() + (std::size_t{kH / 2} * kW + x) * 3;
            if (near(p, test::kBarColour)) bar.push_back(x);
            else if (!near(p, test::kDefaultSolid)) ++foreign;
        }
        EXPECT_LT(foreign, 12) << "pixels that are neither background nor bar (only the bar's edges may blur)";
        return bar;
    }

    void expect_moving_pattern(const fs::path& clip) {
        EXPECT_EQ(test::decode_errors(clip), "");
        const auto video = test::probe_streams(clip, "video");
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].value("width", 0), kW);
        EXPECT_EQ(video[0].value("height", 0), kH);
        // Not checked by the test: a still of the clip for people to look at.
        test::ffmpeg({"-ss", "1.5", "-i", clip.string(), "-frames:v", "1",
                      (test::picture_output_dir("recorder") / "wayland_rec_test_frame.png").string()});
        const auto first = frame_at(clip, 1.5);
        const auto second = frame_at(clip, 2.5);
        // Fatal, because bar_columns would read past the end of a shorter buffer.
        ASSERT_EQ(first.size(), std::size_t{kW} * kH * 3);
        ASSERT_EQ(second.size(), first.size());
        EXPECT_NE(first, second) << "two pictures a second apart are the same: nothing moved";
        const auto bar1 = bar_columns(first);
        const auto bar2 = bar_columns(second);
        // The bar is an eighth of the width.
        EXPECT_NEAR(static_cast<double>(bar1.size()), kW / 8.0, 8);
        // 640 / 8 = 80 columns, so 72 to 88 pass.
        EXPECT_NEAR(static_cast<double>(bar2.size()), kW / 8.0, 8);
        // Coding noise alone can make two decoded pictures differ; only bar columns that have
        // changed show that the pattern moved.
        EXPECT_NE(bar1, bar2);
    }

    // Declared before the portal, so it is destroyed after it: the portal runs on this session's
    // bus.
    std::unique_ptr<test::TestSession> session;
    std::optional<test::TestPortal> portal;
};

TEST_F(WaylandRecTest, TheMovingPatternIsRecordedAndTheSecondRunUsesTheStoredToken) {
    ASSERT_NO_FATAL_FAILURE(start_portal());
    const auto lines = rec_test(6);
    EXPECT_TRUE(has_prefix(lines, "[eigen] Aufnahme: Aufnahme gestartet, Quelle 640×360")) << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] Problem: ")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    // Fatal, since the clip is dereferenced right below.
    ASSERT_TRUE(clip) << dump(lines);
    expect_moving_pattern(*clip);

    const auto select = portal->calls_of("ScreenCast.SelectSources");
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0]["types"], 1) << "a monitor";
    EXPECT_EQ(select[0]["cursor_mode"], 1) << "cursor hidden";
    EXPECT_EQ(select[0]["persist_mode"], 2) << "kept until revoked";
    EXPECT_EQ(select[0]["restore_token"], "");
    const fs::path token_file = session->data_dir() / "screencast-restore-token";
    EXPECT_EQ(test::read_text(token_file), "restore-1");
    // Mode 0600: the token stands for a permission to record the screen, so other users must not
    // be able to read it.
    EXPECT_EQ(fs::status(token_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(portal->calls_of("Session.Close").size(), 1u) << "the session is closed after the run";

    // Same session and same portal as before, so the token file is still there and the portal's
    // list of calls goes on growing.
    const auto again = rec_test(3);
    EXPECT_TRUE(has_prefix(again, "[eigen] Aufnahme: Desktop-Portal mit gemerkter Freigabe")) << dump(again);
    EXPECT_TRUE(test::selftest_clip(again).has_value()) << dump(again);
    const auto second = portal->calls_of("ScreenCast.SelectSources");
    // One call from each run; index 1 is the second run's.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1]["restore_token"], "restore-1");
    EXPECT_EQ(test::read_text(token_file), "restore-2") << "each token is used once; the new one is kept";
}

TEST_F(WaylandRecTest, AStreamThatEndsMidRecordingIsHandledAsAClosedSource) {
    ASSERT_NO_FATAL_FAILURE(start_portal({"--stop-after", "2"}));
    const auto lines = rec_test(6);
    EXPECT_TRUE(has_prefix(lines, "[eigen] Aufnahme: Bildstrom beendet (")) << dump(lines);
    EXPECT_TRUE(has_prefix(lines, "[eigen] Problem: Bildschirmquelle wurde geschlossen – baue die Aufnahme neu auf (Versuch 1)"))
        << dump(lines);
    // The rebuilt run asks the portal again and goes on recording.
    EXPECT_GE(portal->calls_of("ScreenCast.Start").size(), 2u);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    EXPECT_EQ(test::decode_errors(*clip), "");
}

TEST_F(WaylandRecTest, TheGameWindowSettingAsksThePortalForAWindow) {
    ASSERT_NO_FATAL_FAILURE(start_portal());
    // The test's own process id, so the number belongs to a process that is alive during the run.
    const std::string pid = std::to_string(::getpid());
    const auto lines = rec_test(3, {{"TW_TEST_PID", pid}});
    EXPECT_TRUE(has_prefix(lines, "[eigen] Nur Spiel: Fenster von Prozess " + pid + " über das Desktop-Portal")) << dump(lines);
    const auto select = portal->calls_of("ScreenCast.SelectSources");
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0]["types"], 2) << "a window";
    EXPECT_TRUE(test::selftest_clip(lines).has_value()) << dump(lines);
}

// The stream's new size comes as a new format: one resolution line, and the
// pictures keep coming (scaled into the clip's size).
TEST_F(WaylandRecTest, ANewStreamSizeLogsOneResolutionLineAndTheRecordingGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start_portal({"--resize-after", "2", "320x180"}));
    const auto lines = rec_test(5);
    // Compares whole lines, not prefixes, so a change logged twice or with other sizes fails.
    const auto resized = std::count(lines.begin(), lines.end(), "[eigen] Aufnahme: Auflösung 640×360 -> 320×180");
    EXPECT_EQ(resized, 1) << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] Problem: ")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    EXPECT_EQ(test::decode_errors(*clip), "");
    // Late enough to lie after the change of size, which the portal was told to make at 2.
    const auto last = frame_at(*clip, 4.0);
    ASSERT_EQ(last.size(), std::size_t{kW} * kH * 3) << "the clip keeps its size";
    // In the 320-pixel stream the bar is 40 columns wide and becomes 80 when scaled to 640. An
    // unscaled picture would give about 40 and miss the range of 70 to 90.
    EXPECT_NEAR(static_cast<double>(bar_columns(last).size()), kW / 8.0, 10) << "the smaller picture fills the frame";
}

TEST_F(WaylandRecTest, ACancelledOrRefusedChoiceEndsTheStartWithAGermanText) {
    const struct {
        const char* answer;
        const char* text;
    } cases[] = {
        {"1", "Bildschirmaufnahme (Wayland): Bildschirmfreigabe abgebrochen – in der Auswahl des Desktops wurde nichts freigegeben"},
        {"2", "Bildschirmaufnahme (Wayland): Bildschirmfreigabe vom Desktop abgelehnt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Destroys the previous case's portal before the next one starts; emplace in start_portal
        // would do so only afterwards, with both on the bus for a while.
        portal.reset();
        ASSERT_NO_FATAL_FAILURE(start_portal({"--answer", c.answer}));
        const auto lines = rec_test(3);
        EXPECT_TRUE(has_prefix(lines, fmt::format("[eigen] SELBSTTEST FEHLGESCHLAGEN beim Start: {}", c.text))) << dump(lines);
        // The self-test also closes its log properly after a failed start.
        EXPECT_EQ(lines.back(), "[eigen] ===== Selbsttest Ende =====") << dump(lines);
        // Without a granted choice there is no token to keep, and nothing may be left for a later
        // run to present.
        EXPECT_FALSE(fs::exists(session->data_dir() / "screencast-restore-token"));
    }
}

TEST_F(WaylandRecTest, WithoutAPortalTheStartSaysWhatIsMissing) {
    const auto lines = rec_test(3);
    // The prefix stops at the bracket, so the detail that follows it is left open.
    EXPECT_TRUE(has_prefix(lines, "[eigen] SELBSTTEST FEHLGESCHLAGEN beim Start: Bildschirmaufnahme (Wayland): Bildschirmfreigabe: "
                                  "das Desktop-Portal bietet keine Bildschirmaufnahme ("))
        << dump(lines);
}

}  // namespace
}  // namespace reelvane
