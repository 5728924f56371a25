// "Reelvane --media-test" end to end, on media made by Debian's ffmpeg and
// checked with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Runs the real program with --media-test as a child process and judges the files it leaves by
// outside tools. Each test makes its source in its own temporary folder, hands the operation and
// its paths to run, and gets back the report text, from which result_of takes the outcome once the
// timing at its end has been checked. The session, without X or PulseAudio, is shared by the tests
// of a suite.
class MediaTestMode : public ::testing::Test {
protected:
    // The trim tests form a suite of their own and inherit this pair, so the session is started
    // and dropped once for each suite. The static pointer is reused, which works because suites
    // run one after another.
    static void SetUpTestSuite() {
        auto s = test::TestSession::start({.x = false, .pulse = false});
        if (!s) throw std::runtime_error(s.error());
        session = std::move(*s);
    }
    static void TearDownTestSuite() { session.reset(); }

    // Runs the mode in dir and returns its report.
    std::string run(const std::vector<std::string>& params, const fs::path& report) {
        std::vector<std::string> argv = {REELVANE_EXE, "--media-test"};
        argv.insert(argv.end(), params.begin(), params.end());
        auto r = session->run(argv, std::chrono::seconds(120));
        if (!r) throw std::runtime_error(r.error());
        EXPECT_FALSE(r->timed_out);
        // Failed operations also end with exit code 0, as the error tests below go through here
        // too. The outcome stands only in the report.
        EXPECT_EQ(r->exit_code, 0) << r->err;
        // The placeholder holds no " in ", so result_of then fails its timing check and shows this
        // text.
        return fs::exists(report) ? test::read_text(report) : std::string("(kein Bericht)");
    }
    // The result part of "{result} in {n} ms".
    static std::string result_of(const std::string& report) {
        // The last " in " is the one before the time, even if the result's own text holds another.
        // "Ok(()) in 12 ms" gives the tail "12 ms" and the result "Ok(())".
        const auto at = report.rfind(" in ");
        const std::string tail = at == std::string::npos ? "" : report.substr(at + 4);
        // The length check comes first: it makes sure that at least one digit stands before " ms"
        // and that end() - 3 stays inside the string.
        const bool timed = tail.size() > 3 && tail.ends_with(" ms") &&
                           std::all_of(tail.begin(), tail.end() - 3, [](char ch) { return ch >= '0' && ch <= '9'; });
        EXPECT_TRUE(timed) << report;
        return report.substr(0, at);
    }

    static inline std::unique_ptr<test::TestSession> session;
    test::TempDir dir{"reelvane-media-test"};
};

// tracks is the number of audio streams expected in the cut, which is not always the number in the
// source: see the case with four.
struct TrimCase {
    const char* name;
    test::ClipSpec spec;
    std::size_t tracks;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class MediaTestTrim : public MediaTestMode, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(MediaTestTrim, FiveSecondsFromAKeyframeDecodeCleanly) {
    const auto& c = GetParam();
    const auto in = dir / "in.mp4";
    const auto out = dir / "out.mp4";
    test::make_clip(in, c.spec);
    const auto result = result_of(run({"trim", in.string(), out.string(), "2", "7"}, dir / "out.result.txt"));
    ASSERT_TRUE(result.starts_with("Ok(") && result.ends_with(")")) << result;
    // substr(3) skips "Ok(" and stod stops at the closing parenthesis, which leaves the length in
    // seconds. From 2 to 7 at least 5 are asked for.
    EXPECT_GE(std::stod(result.substr(3)), 5.0);

    EXPECT_EQ(test::decode_errors(out), "");
    const auto frames = test::probe_video_frames(out);
    ASSERT_FALSE(frames.empty());
    // A copy that began on any other frame would refer to frames it does not hold.
    EXPECT_EQ(frames.front()["key_frame"], 1);
    EXPECT_EQ(frames.front()["pict_type"], "I");
    const double gop = static_cast<double>(c.spec.gop) / c.spec.fps;
    const auto video = test::probe_streams(out, "video");
    ASSERT_EQ(video.size(), 1u);
    const double length = test::number(video[0]["duration"]);
    EXPECT_GE(length, 5.0);
    // The start may move back to the keyframe before it, which adds up to one keyframe distance
    // (gop / fps seconds). Two more frames are allowed for rounding.
    EXPECT_LE(length, 5.0 + gop + 2.0 / c.spec.fps);
    const auto audio = test::probe_streams(out, "audio");
    ASSERT_EQ(audio.size(), c.tracks);
    for (const auto& a : audio) {
        EXPECT_EQ(a["codec_name"], "aac");
        EXPECT_EQ(a["channels"], 2);
        // Every audio track must have been cut along with the picture, not left at the source's
        // length.
        EXPECT_NEAR(test::number(a["duration"]), length, 0.1);
    }
    EXPECT_FALSE(fs::exists(dir / "out.part.mp4"));
}

// The last case puts four audio tracks in and expects three out. The names become part of the test
// names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Sources, MediaTestTrim,
                         ::testing::Values(TrimCase{"b_frames", {.bframes = 2, .gop = 48}, 1},
                                           TrimCase{"no_b_frames", {.bframes = 0, .gop = 48}, 1},
                                           TrimCase{"no_audio", {.gop = 48, .audio_tracks = 0}, 0},
                                           TrimCase{"four_audio_tracks", {.gop = 48, .audio_tracks = 4}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaTestMode, ThumbWritesA480By270Jpeg) {
    const auto in = dir / "in.mp4";
    test::make_clip(in, {.seconds = 2, .size = "1920x1080", .audio_tracks = 0});
    EXPECT_EQ(result_of(run({"thumb", in.string(), (dir / "b.jpg").string()}, dir / "b.result.txt")), "Ok(())");
    const auto img = test::identify_image(dir / "b.jpg");
    EXPECT_EQ(img.format, "JPEG");
    EXPECT_EQ(img.width, 480);
    EXPECT_EQ(img.height, 270);
}

TEST_F(MediaTestMode, WaveWrites600ValuesAndASideFileTheNextRunReads) {
    const auto in = dir / "in.mp4";
    // The filter mutes the tone from second 4 to second 6 and leaves the rest audible.
    test::make_clip(in, {.seconds = 10, .audio_filter = "volume=enable='between(t,4,6)':volume=0"});
    const auto out = dir / "w.txt";
    EXPECT_EQ(result_of(run({"wave", in.string(), out.string()}, dir / "w.result.txt")), "Ok(\"ok, 600 Werte\")");
    std::vector<int> values;
    std::istringstream text(test::read_text(out));
    for (int v; text >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 600u);
    // 600 values over 10 seconds are 60 a second, so the silence spans slices 240 to 360. Ten
    // slices at either end are left out, since sound may reach over the edge there. Slice 100, at
    // about 1.7 seconds, lies in the tone.
    for (int b = 250; b < 350; ++b) EXPECT_EQ(values[b], 0) << "slice " << b;
    EXPECT_GT(values[100], 200);

    const auto side = dir / ".tarnwick" / "in.mp4.wave";
    ASSERT_TRUE(fs::exists(side));
    std::string cached = test::read_text(side);
    const auto newline = cached.find('\n');
    // The side file is one header line and then one raw byte for each of the 600 values.
    ASSERT_EQ(cached.size(), newline + 1 + 600);
    // Mark the cached outline: the second run must hand back the mark.
    std::fill(cached.begin() + static_cast<std::ptrdiff_t>(newline + 1), cached.end(), '\x05');
    // The header is kept as the first run wrote it; only the bytes behind it change. A byte of
    // value 5 comes out as the number 5 in the text output.
    test::write_text(side, cached);
    run({"wave", in.string(), out.string()}, dir / "w.result.txt");
    EXPECT_EQ(test::read_text(out).substr(0, 6), "5 5 5 ");
}

TEST_F(MediaTestMode, SoundWritesAtMostThreeSecondsWithTheFade) {
    const auto in = dir / "long.m4a";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2", "-c:a", "aac", in.string()});
    const auto out = dir / "s.wav";
    EXPECT_EQ(result_of(run({"sound", in.string(), out.string()}, dir / "s.result.txt")), "Ok(())");
    std::ifstream f(out, std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(f), {});
    // The offsets below are those of a plain 44-byte WAV header: "RIFF" at 0, "data" at 36 and the
    // size of the samples in bytes at 40.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    EXPECT_EQ(std::string(bytes.data() + 36, 4), "data");
    std::uint32_t data = 0;
    std::memcpy(&data, bytes.data() + 40, 4);
    // Nothing may follow the samples, and the size in the header must match what was written.
    EXPECT_EQ(bytes.size(), 44u + data);
    // A sample has two bytes, and three seconds of one channel at 44100 Hz are 132300 samples. The
    // lower bound lets at most 299 of them be missing.
    EXPECT_LE(data / 2, 132300u);
    EXPECT_GT(data / 2, 132000u);
    std::vector<std::int16_t> s(data / 2);
    std::memcpy(s.data(), bytes.data() + 44, data);
    // Gives the largest absolute sample in [from, to).
    auto peak = [&](std::size_t from, std::size_t to) {
        int p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(int{s[i]}));
        return p;
    };
    EXPECT_GT(peak(44100, 50000), 5000);
    // The last 200 samples, about 4.5 ms, must be more than fifty times quieter than the stretch
    // just after the first second.
    EXPECT_LT(peak(s.size() - 200, s.size()), peak(44100, 50000) / 50);
}

TEST_F(MediaTestMode, SoundErrorsAndUnknownOperations) {
    // A tone of 0.04 seconds can be read but is refused as holding no audible sound, unlike the
    // text file, which fails at reading.
    test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.04", (dir / "blip.wav").string()});
    test::write_text(dir / "notes.txt", "hello");
    EXPECT_EQ(result_of(run({"sound", (dir / "blip.wav").string(), (dir / "a.wav").string()}, dir / "a.result.txt")),
              "Err(\"Die Datei enthält keinen hörbaren Ton.\")");
    EXPECT_EQ(result_of(run({"sound", (dir / "notes.txt").string(), (dir / "b.wav").string()}, dir / "b.result.txt")),
              "Err(\"Die Datei konnte nicht als Sound gelesen werden (MP3, WAV, M4A, MP4 … gehen).\")");
    // An unknown operation still writes its report, with "?" as the error, and no output file.
    EXPECT_EQ(result_of(run({"shrink", (dir / "notes.txt").string(), (dir / "c.out").string()}, dir / "c.result.txt")),
              "Err(\"?\")");
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
    EXPECT_FALSE(fs::exists(dir / "b.wav"));
    EXPECT_FALSE(fs::exists(dir / "c.out"));
}

}  // namespace
}  // namespace reelvane
