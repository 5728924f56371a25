// "Reelvane --enc-test" under the harness on clips made by Debian's ffmpeg,
// the result checked with ffprobe and ffmpeg; and the test bank's own rules.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"
#include "app/test_bank.hpp"

namespace reelvane::video {
namespace {

namespace fs = std::filesystem;

// The cap follows width · height · rate, with 50 at 1080p60 as the measure: 1440p has 1.78 times
// the pixels and gets 88, the fraction cut. 8192 · 8192 · 240 is about 16.1 billion and would wrap
// in 32 bits. A given cap skips the limits of 30 and 150 too.
TEST(TestBankCap, ScalesWithThePixelRateWithinLimitsUnlessGiven) {
    EXPECT_EQ(test_bank_cap(1280, 720, 60, std::nullopt), 30u) << "22 is raised to 30";
    EXPECT_EQ(test_bank_cap(1920, 1080, 60, std::nullopt), 50u);
    EXPECT_EQ(test_bank_cap(2560, 1440, 60, std::nullopt), 88u);
    EXPECT_EQ(test_bank_cap(3840, 2160, 60, std::nullopt), 150u) << "200 is cut to 150";
    EXPECT_EQ(test_bank_cap(8192, 8192, 240, std::nullopt), 150u) << "64-bit arithmetic";
    EXPECT_EQ(test_bank_cap(1280, 720, 60, 500u), 500u) << "TW_NATIVE_CAP is taken as it is";
    EXPECT_EQ(test_bank_cap(1280, 720, 60, 1u), 1u);
}

// The ladder has rows 0 to 6. No choice means row 0, and anything above 6 is cut to 6, which the
// mode tests use by asking for row 9.
TEST(TestBankProfile, RowsAboveTheLadderMeanItsLastRow) {
    EXPECT_EQ(test_bank_profile_row(std::nullopt), 0u);
    EXPECT_EQ(test_bank_profile_row(3u), 3u);
    EXPECT_EQ(test_bank_profile_row(6u), 6u);
    EXPECT_EQ(test_bank_profile_row(9u), 6u);
}

// The refused rows break one rule each: 14 and 8194 are even but outside 16 to 8192, 1281 is
// within it but odd, and the rates 0 and 241 lie just beyond their limits.
TEST(TestBankFormat, EvenSizesAndSaneRates) {
    const struct {
        std::uint32_t w, h, fps;
        bool ok;
    } cases[] = {
        {1280, 720, 60, true}, {16, 16, 1, true},    {8192, 8192, 240, true}, {14, 720, 60, false},
        {1280, 8194, 60, false}, {1281, 720, 60, false}, {1280, 720, 0, false},  {1280, 720, 241, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}×{} @ {}", c.w, c.h, c.fps));
        EXPECT_EQ(check_test_bank_format(c.w, c.h, c.fps).has_value(), c.ok);
    }
    EXPECT_EQ(check_test_bank_format(1281, 720, 60).error(), "Größe 1281×720 nicht möglich (gerade Zahlen von 16 bis 8192)");
    EXPECT_EQ(check_test_bank_format(1280, 720, 0).error(), "Bildrate 0 nicht möglich (1 bis 240)");
}

// One session with an X display serves all tests of this suite, and so does its log file. The work
// folder is new for each test, which lets expect_no_work_folder() blame what it finds on that
// test's own runs.
class TestBankMode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = test::TestSession::start({.x = true, .pulse = false});
        if (!s) throw std::runtime_error(s.error());
        session = std::move(*s);
    }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override { fs::create_directories(tmp); }

    // Runs the mode and gives the line it logged.
    std::string run(const std::vector<std::string>& params, std::map<std::string, std::string> env = {}) {
        std::error_code ec;
        // The log is shared by all runs of the session. Without this, a run that logs nothing
        // would hand back the line of the run before it.
        fs::remove(log(), ec);
        std::vector<std::string> argv = {REELVANE_EXE, "--enc-test"};
        argv.insert(argv.end(), params.begin(), params.end());
        // Points the program's temporary files at the folder that expect_no_work_folder() looks
        // through.
        env["TMPDIR"] = tmp.string();
        auto r = session->run(argv, std::chrono::seconds(180), env);
        if (!r) throw std::runtime_error(r.error());
        EXPECT_FALSE(r->timed_out);
        // Holds for failures as well: the mode ends with 0 even then, and just the logged line
        // tells OK from FEHLER.
        EXPECT_EQ(r->exit_code, 0) << r->err;
        const std::string text = fs::exists(log()) ? test::read_text(log()) : std::string();
        const auto at = text.rfind("TESTBANK ");
        // Without a result line the whole log comes back, so the failed comparison prints it. A
        // last line without a line break is fine, since substr() stops at the end of the text.
        return at == std::string::npos ? "(keine Zeile)\n" + text : text.substr(at, text.find('\n', at) - at);
    }
    static fs::path log() { return session->data_dir() / "recorder.log"; }
    // Nothing of a work folder is left behind, whatever the run did.
    void expect_no_work_folder() {
        for (const auto& e : fs::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << e.path();
    }

    static inline std::unique_ptr<test::TestSession> session;
    test::TempDir dir{"reelvane-enc-test"};
    // Built from dir, so it has to be declared after it.
    fs::path tmp = dir.path() / "tmp";
};

TEST_F(TestBankMode, FiveSecondsAt60EncodeFrameForFrameOnTheSoftwareRow) {
    const fs::path in = dir.path() / "in.mp4";
    const fs::path out = dir.path() / "out.mp4";
    test::make_clip(in, {.seconds = 5, .bframes = 0, .gop = 60, .fps = 60, .size = "1280x720", .audio_tracks = 0});
    // Row 9 does not exist and is taken as row 6, the last one. 5 s at 60 pictures a second give
    // the 300 that have to go in and come out.
    const std::string line = run({in.string(), out.string(), "1280", "720", "60"}, {{"TW_PROFILE", "9"}});
    EXPECT_TRUE(line.starts_with("TESTBANK OK: 300 Bilder rein, 300 raus, 5.0 s, ")) << line;
    EXPECT_NE(line.find(" MB · "), std::string::npos) << line;

    EXPECT_EQ(test::decode_errors(out), "");
    const auto video = test::probe_streams(out, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]["codec_name"], "h264");
    EXPECT_EQ(video[0]["width"], 1280);
    EXPECT_EQ(video[0]["height"], 720);
    EXPECT_EQ(video[0]["r_frame_rate"], "60/1");
    // The tolerance is smaller than one picture at 60 FPS, about 0.0167 s, so a picture too few or
    // too many would show.
    EXPECT_NEAR(test::number(video[0]["duration"]), 5.0, 0.01);
    EXPECT_EQ(test::probe_video_frames(out).size(), 300u);
    EXPECT_TRUE(test::probe_streams(out, "audio").empty());
    expect_no_work_folder();
    // A finished run must not leave its temporary output either, a hidden file beside the target
    // whose name begins with the target's.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".out.mp4")) << "temporary output left: " << e.path();
}

// The size given has to be that of the input: a smaller video is refused rather than scaled up,
// and no output file may appear.
TEST_F(TestBankMode, AnInputOfAnotherSizeFailsClearlyAndWritesNothing) {
    const fs::path in = dir.path() / "small.mp4";
    const fs::path out = dir.path() / "out.mp4";
    test::make_clip(in, {.seconds = 1, .fps = 30, .size = "640x360", .audio_tracks = 0});
    EXPECT_EQ(run({in.string(), out.string(), "1280", "720", "60"}, {{"TW_PROFILE", "6"}}),
              "TESTBANK FEHLER: Eingabevideo hat 640×360 statt 1280×720");
    EXPECT_FALSE(fs::exists(out));
    expect_no_work_folder();
}

TEST_F(TestBankMode, BadParametersAndMissingFiles) {
    const fs::path out = dir.path() / "out.mp4";
    // This test makes no in.mp4, yet the message is about the size: the format is checked before
    // the input is opened.
    EXPECT_EQ(run({"in.mp4", out.string(), "1281", "720"}), "TESTBANK FEHLER: Größe 1281×720 nicht möglich (gerade Zahlen von 16 bis 8192)");
    EXPECT_EQ(run({"in.mp4", out.string(), "1280", "720", "500"}), "TESTBANK FEHLER: Bildrate 500 nicht möglich (1 bis 240)");
    EXPECT_TRUE(run({}).starts_with("TESTBANK FEHLER: Eingabedatei fehlt")) << "defaults 1280×720@60, no input";
    const std::string missing = run({(dir.path() / "nope.mp4").string(), out.string()});
    EXPECT_TRUE(missing.starts_with("TESTBANK FEHLER: " + (dir.path() / "nope.mp4").string() + ": ")) << missing;
    EXPECT_FALSE(fs::exists(out));
    expect_no_work_folder();
}

TEST_F(TestBankMode, RawModeWritesPackedNv12PerPicture) {
    const fs::path in = dir.path() / "in.mp4";
    const fs::path out = dir.path() / "out.nv12";
    test::make_clip(in, {.seconds = 0.5, .fps = 10, .size = "320x240", .audio_tracks = 0});
    EXPECT_EQ(run({in.string(), out.string(), "320", "240", "10"}, {{"TW_BENCH_RAW", ""}, {"TW_PROFILE", "6"}}),
              "TESTBANK OK: 5 Bilder roh (NV12) geschrieben");
    // NV12 takes one and a half bytes per pixel, so a picture of 320×240 has 115200 bytes and the
    // five from 0.5 s at 10 FPS have 576000. An exact match leaves no room for padded rows or a
    // header.
    EXPECT_EQ(fs::file_size(out), 5u * 320 * 240 * 3 / 2);
    expect_no_work_folder();
}

}  // namespace
}  // namespace reelvane::video
