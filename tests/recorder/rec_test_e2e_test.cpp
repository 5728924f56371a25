// "Reelvane --rec-test" under the test session: a real recording of an
// animated X client (Xvfb, llvmpipe, libx264, the session's PulseAudio),
// saved as a clip that ffprobe and ffmpeg judge; the deliberate failure and
// its restart, the walk down the encoder profiles, the RAM ring and the
// capture of one game window.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "support/media_tools.hpp"
#include "support/pattern_client.hpp"
#include "support/recording_run.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using test::dump;
using test::has_prefix;
using test::log_texts;

// Each test gets a fresh session with its own X screen, sound server and animated full-screen
// window, then runs the real executable in it. Environment variables passed to rec_test steer that
// run: they provoke faults, pick the ring's storage or choose what is captured. The log it leaves
// is evidence for what happened and names the clip, which expect_good_clip then measures. Files
// under the session root outlast a single run, so several runs in one test can build on each
// other, as the profile test does.
class RecTestRun : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use session
    // without checking it.
    void SetUp() override {
        // A small screen keeps the software encoder of a sanitised build in real time.
        auto started = test::TestSession::start_for({"ffmpeg", "ffprobe"}, {.x = true, .pulse = true, .screen = "640x360x24"});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        auto window = test::start_pattern_window(*session, {"--size", "640x360", "--pattern", "moving", "--fps", "60"});
        ASSERT_TRUE(window) << window.error();
        screen_client = std::move(*window);
    }

    fs::path log() const { return session->root() / "selftest.log"; }

    // One self-test run to its end; the log's lines without their time.
    std::vector<std::string> rec_test(unsigned seconds, std::map<std::string, std::string> env = {}) {
        // Set last, so it replaces a log path that the caller's map might hold.
        env["TW_SELFTEST_LOG"] = log().string();
        // Several runs of one test share this path. Without the removal, a run that wrote no log
        // would be judged by the lines of the run before it. A missing file is no error.
        std::filesystem::remove(log());
        auto r = session->run({REELVANE_EXE, "--rec-test", std::to_string(seconds)}, 90s, env);
        EXPECT_TRUE(r.has_value()) << r.error();
        // Exit code 0 is demanded of runs whose recording breaks off or never starts, too; those
        // failures show only in the log. The checks are EXPECT because ASSERT needs a function
        // returning void.
        if (r) {
            EXPECT_EQ(r->exit_code, 0) << r->err;
        }
        return log_texts(log());
    }

    // Decodes without a word, H.264 at 60 fps nominal, first packet a keyframe.
    void expect_good_clip(const fs::path& clip, double min_seconds, double max_seconds, std::uint32_t w = 640,
                          std::uint32_t h = 360) {
        EXPECT_EQ(test::decode_errors(clip), "");
        const auto video = test::probe_streams(clip, "video");
        // ASSERT leaves only this helper, not the calling test. It guards the video[0] accesses
        // below.
        ASSERT_EQ(video.size(), 1u);
        // value() falls back to the given default when a field is absent, so a missing field fails
        // the comparison instead of throwing.
        EXPECT_EQ(video[0].value("codec_name", ""), "h264");
        EXPECT_EQ(video[0].value("r_frame_rate", ""), "60/1");
        EXPECT_EQ(video[0].value("width", 0), static_cast<int>(w));
        EXPECT_EQ(video[0].value("height", 0), static_cast<int>(h));
        const double duration = test::number(video[0]["duration"]);
        EXPECT_GE(duration, min_seconds);
        EXPECT_LE(duration, max_seconds);
        // The interval "%+#1" stops ffprobe after one packet, whose flags begin with K if it is a
        // keyframe. With no output, substr(0, 1) yields an empty string and the check fails
        // cleanly.
        const auto first = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                           "-show_entries", "packet=flags", "-of", "csv=p=0", clip.string()});
        EXPECT_EQ(first.out.substr(0, 1), "K") << first.out;
    }

    // Declared before screen_client, so it is destroyed after it: the window's client goes before
    // the session it was started in.
    std::unique_ptr<test::TestSession> session;
    test::PatternClient screen_client;
};

TEST_F(RecTestRun, TenSecondsOfAMovingScreenBecomeAClipThatDecodesSilently) {
    const auto lines = rec_test(10);
    // front() and back() below are undefined on an empty vector, so this has to stop the test.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[eigen] ===== Selbsttest 10 s (Profil gemerkt) =====");
    EXPECT_EQ(lines.back(), "[eigen] ===== Selbsttest Ende =====");
    EXPECT_TRUE(test::has_line(lines, "[eigen] Läuft: CPU · eigener Recorder")) << dump(lines);
    EXPECT_TRUE(test::has_line(lines, "[eigen] Start: 640×360 @ 60 FPS, Qualitätsstufe 15, max 37 Mbit/s, Puffer 10 s")) << dump(lines);
    EXPECT_TRUE(has_prefix(lines, "[eigen] Status: ")) << dump(lines);
    EXPECT_TRUE(has_prefix(lines, "[eigen] SELBSTTEST CPU: ")) << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] Problem: ")) << dump(lines);
    EXPECT_FALSE(test::has_line(lines, "[eigen] Bild-Schleife reagiert nicht – wird zurückgelassen"));

    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    EXPECT_EQ(clip->parent_path(), session->videos_dir());
    EXPECT_TRUE(clip->filename().string().starts_with("Tarnwick-Selbsttest-"));
    // replace_extension changes the path in place, hence the copy. For "a.mp4" this looks for
    // "a.part.mp4", which must not remain beside the finished clip.
    EXPECT_FALSE(fs::exists(fs::path(*clip).replace_extension("part.mp4")));
    // Ten seconds, from the keyframe before them (at most 4 s earlier, within the 12 s recorded).
    expect_good_clip(*clip, 9.5, 12.5);
    const auto audio = test::probe_streams(*clip, "audio");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].value("codec_name", ""), "aac");
    EXPECT_EQ(audio[0].value("sample_rate", ""), "48000");
    // The ring's folder for self-tests, which must be gone once the run has ended.
    EXPECT_FALSE(fs::exists(session->data_dir() / "buffer-test"));
}

TEST_F(RecTestRun, ADeliberateFailureRebuildsTheRecordingAndTheClipStillCoversTheTime) {
    // One setting has to produce two rebuilds, attempts 1 and 2, without the recording being given
    // up.
    const auto lines = rec_test(10, {{"TW_TEST_FAIL_AT", "3"}});
    EXPECT_TRUE(test::has_line(lines, "[eigen] Problem: Testfehler (absichtlich) – baue die Aufnahme neu auf (Versuch 1), Puffer bleibt erhalten"))
        << dump(lines);
    EXPECT_TRUE(test::has_line(lines, "[eigen] Problem: Testfehler (absichtlich) – baue die Aufnahme neu auf (Versuch 2), Puffer bleibt erhalten"))
        << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] SELBSTTEST: Aufnahme abgebrochen")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    // Same bounds as for an undisturbed run: a ring emptied by a rebuild would leave too little
    // for 9.5 s.
    expect_good_clip(*clip, 9.5, 12.5);
}

TEST_F(RecTestRun, ProfilesWithoutOutputAreWalkedAndAnAdapterWithoutAnyIsRemembered) {
    {
        // With 2, profiles 0 and 1 deliver nothing and profile 2 makes the clip.
        const auto lines = rec_test(4, {{"TW_TEST_NOOUT", "2"}});
        EXPECT_TRUE(has_prefix(lines, "[eigen] Profil 0 liefert keine Bilder – versuche Profil 1 (ohne B-Frames, eigene Qualität, direkt GPU, normal)"))
            << dump(lines);
        EXPECT_TRUE(has_prefix(lines, "[eigen] Profil 1 liefert keine Bilder – versuche Profil 2 (")) << dump(lines);
        const auto clip = test::selftest_clip(lines);
        ASSERT_TRUE(clip) << dump(lines);
        // The bounds used in this suite are the requested seconds less 0.5 and plus 2.5, here 4 s.
        // The walk through the profiles must not shorten the clip.
        expect_good_clip(*clip, 3.5, 6.5);
    }
    // Filled by the second run and needed by the third and fourth, so the order of these blocks
    // matters.
    std::string key;
    {
        // Every profile, the CPU one too, without output.
        const auto lines = rec_test(4, {{"TW_TEST_NOOUT", "7"}});
        EXPECT_TRUE(has_prefix(lines, "[eigen] Aufnahme beendet mit Fehler: Encoder liefert mit keinem Profil Bilder, auch nicht über "
                                      "die CPU – gemerkt (Encoder liefert seit 3 s nichts ("))
            << dump(lines);
        EXPECT_TRUE(has_prefix(lines, "[eigen] SELBSTTEST: Aufnahme abgebrochen: Encoder liefert mit keinem Profil Bilder"))
            << dump(lines);
        // Saving is still attempted after the recording broke off, and reports an empty buffer.
        EXPECT_TRUE(test::has_line(lines, "[eigen] SELBSTTEST: Speichern fehlgeschlagen: Puffer ist noch leer")) << dump(lines);
        const std::string remembered = test::read_text(session->root() / "native-profile.txt");
        ASSERT_TRUE(remembered.ends_with("|none")) << remembered;
        // Cuts off the five characters of "|none". The ASSERT above guarantees they are there; on
        // a shorter text the unsigned subtraction would wrap.
        key = remembered.substr(0, remembered.size() - 5);
        EXPECT_TRUE(key.starts_with("llvmpipe")) << key;
    }
    {
        // No fault is requested this time, so only the remembered entry can stop the start.
        const auto lines = rec_test(4);
        EXPECT_TRUE(test::has_line(lines, fmt::format("[eigen] SELBSTTEST FEHLGESCHLAGEN beim Start: Eigener Recorder läuft mit {} nicht "
                                           "(gemerkt) – nach einem Treiber-Update wird neu probiert",
                                           key)))
            << dump(lines);
        EXPECT_EQ(lines.back(), "[eigen] ===== Selbsttest Ende =====");
    }
    {
        // A profile asked for by name is tried all the same, and nothing is remembered then.
        const auto lines = rec_test(4, {{"TW_PROFILE", "6"}});
        EXPECT_EQ(lines.front(), "[eigen] ===== Selbsttest 4 s (Profil 6) =====");
        EXPECT_TRUE(test::selftest_clip(lines).has_value()) << dump(lines);
        EXPECT_EQ(test::read_text(session->root() / "native-profile.txt"), key + "|none");
    }
}

TEST_F(RecTestRun, TheRamRingRecordsToo) {
    const auto lines = rec_test(4, {{"TW_TEST_RAM", "1"}});
    // The clip alone would not tell the two kinds of storage apart; this line does.
    EXPECT_TRUE(test::has_line(lines, "[eigen] Puffer: im RAM")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    expect_good_clip(*clip, 3.5, 6.5);
}

TEST_F(RecTestRun, WithoutASoundServerThePictureIsRecordedAllTheSame) {
    // Nothing creates this path, so there is no socket to connect to.
    const auto missing = session->root() / "no-sound-server";
    const auto lines = rec_test(3, {{"PULSE_SERVER", "unix:" + missing.string()}});
    EXPECT_FALSE(has_prefix(lines, "[eigen] SELBSTTEST FEHLGESCHLAGEN")) << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] Problem: ")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    // Judges the video stream only; whether the clip has a sound track is left open here.
    expect_good_clip(*clip, 2.5, 5.5);
}

TEST_F(RecTestRun, TheInputOverlayIsDrawnIntoTheRecording) {
    const auto lines = rec_test(3, {{"TW_TEST_OVERLAY", "input"}});
    EXPECT_TRUE(has_prefix(lines, "[eigen] Einblendungen im Clip: ")) << dump(lines);
    EXPECT_FALSE(has_prefix(lines, "[eigen] Einblendungen nicht möglich")) << dump(lines);
    // With its colon, this prefix does not match the "Einblendungen im Clip" line expected above.
    EXPECT_FALSE(has_prefix(lines, "[eigen] Einblendung: ")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    expect_good_clip(*clip, 2.5, 5.5);
}

TEST_F(RecTestRun, OnlyTheGameWindowIsRecordedAtItsSize) {
    // Smaller than the screen and lying wholly inside it, so a capture of the full screen would
    // give 640×360 and fail the size checks.
    auto game = test::start_pattern_window(*session, {"--size", "320x240", "--pos", "100,50", "--pattern", "moving", "--fps", "60"});
    ASSERT_TRUE(game) << game.error();
    const auto pid = game->process.pid();
    const auto lines = rec_test(3, {{"TW_TEST_PID", std::to_string(pid)}});
    EXPECT_TRUE(test::has_line(lines, fmt::format("[eigen] Nur Spiel: Fenster von Prozess {} (320×240)", pid))) << dump(lines);
    // The buffer is 5 s although the run asks for 3, because shorter tests are raised to that
    // minimum.
    EXPECT_TRUE(test::has_line(lines, "[eigen] Start: 320×240 @ 60 FPS, Qualitätsstufe 15, max 37 Mbit/s, Puffer 5 s")) << dump(lines);
    const auto clip = test::selftest_clip(lines);
    ASSERT_TRUE(clip) << dump(lines);
    expect_good_clip(*clip, 2.5, 5.5, 320, 240);
}

}  // namespace
}  // namespace reelvane
