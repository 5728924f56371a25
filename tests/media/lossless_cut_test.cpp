// The lossless cut: its keyframe search and keep/drop rules over synthetic
// packet lists, the AAC check, and real cuts of clips made by Debian's
// ffmpeg, compared picture by picture with the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "media/lossless_cut.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// ---- pure steps -----------------------------------------------------------

struct Pic {
    std::int64_t pts;
    bool key;
};

// The search is fed pictures in decode order and its answer is read once feeding stops. With start
// 8 it notes the keyframe at 0, passes 3, 1 and 2, notes 6 and stops at 9, so 7 and 8 are not fed
// and the answer is 6.
TEST(KeyframeSearch, FindsTheLastKeyframeAtOrBeforeTheStart) {
    // Decode order; with B-pictures the times run out of order after each anchor.
    const std::vector<Pic> bframes = {{0, true}, {3, false}, {1, false}, {2, false}, {6, true},
                                      {9, false}, {7, false}, {8, false}, {12, true}, {15, false}};
    const struct {
        const char* name;
        std::vector<Pic> pics;
        std::int64_t start;
        // The last row has times running back from 2 to 1 before the keyframe at 3. A step back
        // must not end the search, or it would answer 0 instead of 3.
        std::int64_t want;
    } cases[] = {
        {"start on a keyframe", bframes, 6, 6},
        {"start between keyframes", bframes, 8, 6},
        {"start at 0", bframes, 0, 0},
        {"start after the last picture", bframes, 100, 12},
        {"no keyframe before the start gives 0", {{5, true}, {6, false}}, 2, 0},
        {"a keyframe at the start after a B-picture", {{0, true}, {2, false}, {1, false}, {3, true}}, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeSearch search(c.start);
        // A false from feed ends the loop, so a row's later pictures have no influence on the
        // answer.
        for (const auto& p : c.pics)
            if (!search.feed(p.pts, p.key)) break;
        EXPECT_EQ(search.keyframe(), c.want);
    }
}

// A picture exactly at the start still returns true, because the limit is inclusive: 5 goes on, 6
// stops. Neither is a keyframe, so the answer stays at 0.
TEST(KeyframeSearch, StopsAtTheFirstPictureAfterTheStart) {
    KeyframeSearch search(5);
    EXPECT_TRUE(search.feed(0, true));
    EXPECT_TRUE(search.feed(5, false));
    EXPECT_FALSE(search.feed(6, false));
    EXPECT_EQ(search.keyframe(), 0);
}

struct Pkt {
    int stream;  // -1 video, else audio list position
    std::int64_t pts;
    std::int64_t dts;
};

// Returns the indexes of the kept packets, so an expectation can be read against the numbered
// packet list. Packets answered with drop or stream_done are both left out, and feeding ends as
// soon as the filter is finished.
std::vector<std::size_t> run_filter(CutFilter& f, const std::vector<Pkt>& pkts) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < pkts.size() && !f.finished(); ++i) {
        const auto& p = pkts[i];
        const auto a = p.stream < 0 ? f.video(p.pts, p.dts) : f.audio(static_cast<std::size_t>(p.stream), p.pts);
        if (a == CutAction::keep) kept.push_back(i);
    }
    return kept;
}

// Two different clocks decide here: the display time against the keyframe at the front, the decode
// time against the end. Packet 2 follows K but shows at 9, before 10, and is dropped. Packet 3
// shows at 13, after 12, but decodes at 9 and stays, since 4 and 5 could not be decoded without
// it.
TEST(CutFilter, KeepsPicturesUntilTheirDecodeTimePassesTheEnd) {
    // I P B B P B B in decode order, B-pictures shown before the P they follow.
    const std::vector<Pkt> pkts = {
        {-1, 8, 6},    // 0: previous group, shown before the keyframe
        {-1, 10, 8},   // 1: keyframe K
        {-1, 9, 8},    // 2: leading picture shown before K
        {-1, 13, 9},   // 3: reference shown after the end, needed by 4 and 5
        {-1, 11, 10},  // 4
        {-1, 12, 11},  // 5
        {-1, 16, 12},  // 6: decoded at the end: kept, the clip selection drops it as trailing
        {-1, 14, 13},  // 7: decoded after the end: closes the stream
        {-1, 15, 14},  // 8
    };
    // Keyframe time, end time and number of audio tracks. With no audio tracks, the video closing
    // at packet 7 is enough to finish the filter, so packet 8 is not fed.
    CutFilter f(10, 12, 0);
    EXPECT_EQ(run_filter(f, pkts), (std::vector<std::size_t>{1, 3, 4, 5, 6}));
    EXPECT_TRUE(f.finished());
}

// Closing is final for a track: packet 5 lies at 15, inside 10 to 20, yet is refused because
// packet 4 had already closed track 0. Sound may be interleaved loosely, so one track running past
// the end says nothing about the others.
TEST(CutFilter, SoundFromTheKeyframeToTheEndAndEveryStreamMustEnd) {
    const std::vector<Pkt> pkts = {
        {0, 9, 9},    // 0: before K
        {-1, 10, 10}, // 1
        {0, 10, 10},  // 2
        {1, 11, 11},  // 3
        {0, 21, 21},  // 4: past the end: closes track 0
        {0, 15, 15},  // 5: after its stream closed
        {-1, 21, 21}, // 6: closes video
        {1, 20, 20},  // 7: kept (inclusive end)
    };
    CutFilter f(10, 20, 2);
    EXPECT_EQ(run_filter(f, pkts), (std::vector<std::size_t>{1, 2, 3, 7}));
    EXPECT_FALSE(f.finished()) << "track 1 has not passed the end yet";
    EXPECT_EQ(f.audio(1, 21), CutAction::stream_done);
    EXPECT_TRUE(f.finished());
}

// The flag chooses video or audio, and the index counts only for audio: marking video with index 0
// leaves audio track 0 open. A stream that runs out before the end time has to be marked this way,
// or the filter would not finish.
TEST(CutFilter, EndOfStreamMarksOnlyThatStream) {
    CutFilter f(0, 100, 2);
    f.mark_stream_done(true, 0);
    f.mark_stream_done(false, 1);
    EXPECT_FALSE(f.finished());
    EXPECT_EQ(f.video(5, 5), CutAction::drop);
    EXPECT_EQ(f.audio(0, 5), CutAction::keep);
    f.mark_stream_done(false, 0);
    EXPECT_TRUE(f.finished());
}

// Ticks are ten million to the second, so 2.5 s gives 25000000. Converting a double outside the
// integer's range, or NaN, is undefined in C++, so such values need handling before the cast; the
// cuts below pass 1e300 and -1e300 as times.
TEST(CutTicks, SaturatesAndMapsNanToZero) {
    EXPECT_EQ(cut_ticks(2.5), 25000000);
    EXPECT_EQ(cut_ticks(std::nan("")), 0);
    EXPECT_EQ(cut_ticks(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(cut_ticks(-1e300), std::numeric_limits<std::int64_t>::min());
}

// Parsing and acceptance are separate: mono, HE-AAC, 960-sample and 12 kHz tracks parse correctly
// and are then refused, while empty or short input gives no config at all. The explicit-rate row
// must come out equal to the 48 kHz stereo row.
TEST(AacConfig, OnlyTracksTheWriterDescribesTruthfullyPass) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<AacConfig> want;
        bool describes;
    } cases[] = {
        {"LC stereo 48 kHz", {0x11, 0x90}, AacConfig{2, 48000, 2, false}, true},
        {"LC stereo 44.1 kHz", {0x12, 0x10}, AacConfig{2, 44100, 2, false}, true},
        {"LC mono", {0x11, 0x88}, AacConfig{2, 48000, 1, false}, false},
        {"HE-AAC", {0x29, 0x90}, AacConfig{5, 48000, 2, false}, false},
        {"960-sample frames", {0x11, 0x94}, AacConfig{2, 48000, 2, true}, false},
        {"12 kHz has no index in the writer", {0x14, 0x90}, AacConfig{2, 12000, 2, false}, false},
        {"explicit rate", {0x17, 0x80, 0x5D, 0xC0, 0x10}, AacConfig{2, 48000, 2, false}, true},
        {"empty", {}, std::nullopt, false},
        {"cut short", {0x11}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_aac_config(c.bytes);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        // Rows without a config end here, so their `describes` value is not looked at.
        if (!got) continue;
        EXPECT_EQ(got->object_type, c.want->object_type);
        EXPECT_EQ(got->sample_rate, c.want->sample_rate);
        EXPECT_EQ(got->channels, c.want->channels);
        EXPECT_EQ(got->frame_960, c.want->frame_960);
        // The track's own rate is passed as the writer's, so this checks the other fields and
        // whether the rate is supported. A mismatch between the two rates is checked after the
        // loop.
        EXPECT_EQ(writer_describes(*got, got->sample_rate), c.describes);
    }
    EXPECT_FALSE(writer_describes(AacConfig{2, 44100, 2, false}, 48000)) << "one rate for every track";
}

// The marker goes before the extension, so the part file still ends in .mp4 and stays in the
// target's folder.
TEST(CutPartPath, SitsBesideTheTarget) {
    EXPECT_EQ(cut_part_path("/c/X (gekürzt).mp4"), fs::path("/c/X (gekürzt).part.mp4"));
}

// ---- real cuts --------------------------------------------------------------

constexpr double kFrame = 1.0 / 30;
// Keyframes fall at 0, 1.5, 3, 4.5 s and so on, and the expected first pictures rest on that:
// starts at 1, 2, 3 and 4 s go back to 0, 1.5, 3 and 3 s.
constexpr double kGop = 1.5;  // 45 pictures at 30 fps

// The source clips and their picture hashes are made once for the suite and only read by the cuts,
// while each test gets its own output folder.
class LosslessCut : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = std::make_unique<test::TempDir>("reelvane-cut-media");
        test::make_clip(source(), {.seconds = 10, .bframes = 2});
        // Streams are copied, not encoded again, so both containers hold the same coded pictures.
        test::ffmpeg({"-i", source().string(), "-map", "0", "-c", "copy", (*media / "source.mkv").string()});
        source_pictures = test::picture_hashes(source());
    }
    static void TearDownTestSuite() { media.reset(); }
    // Valid only between suite set-up and tear-down, as it dereferences `media`.
    static fs::path source() { return *media / "source.mp4"; }

    // The source's pictures from time `from` on.
    static std::vector<std::string> source_from(double from) {
        // The microsecond of slack below keeps a picture whose time was rounded to just under
        // `from`.
        std::vector<std::string> out;
        for (const auto& p : source_pictures)
            if (p.time >= from - 1e-6) out.push_back(p.md5);
        return out;
    }
    // Leaves the times out, so files are compared by picture content and order alone.
    static std::vector<std::string> hashes(const fs::path& f) {
        std::vector<std::string> out;
        for (const auto& p : test::picture_hashes(f)) out.push_back(p.md5);
        return out;
    }
    // A missing working folder counts as nothing left: with an error code the iterator comes back
    // as the end, and the loop does not run.
    static bool cut_files_left(const fs::path& folder) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder / ".tarnwick", ec))
            if (e.path().filename().string().starts_with("reelvane-trim-")) return true;
        return false;
    }

    static inline std::unique_ptr<test::TempDir> media;
    static inline std::vector<test::PictureHash> source_pictures;
    test::TempDir dir{"reelvane-cut"};
};

// MP4 sources seek by their sample index; other containers are read from
// their start. Each is checked on its own timeline (Matroska moves it by the
// sound's priming delay).
TEST_F(LosslessCut, CopiesThePicturesFromTheKeyframeBeforeTheStartUnchanged) {
    for (const char* container : {"source.mp4", "source.mkv"}) {
        SCOPED_TRACE(container);
        const auto src = test::picture_hashes(*media / container);
        // Counted from the file's own first picture, so a container that shifts all times still
        // gives the right keyframe.
        const double keyframe = src.front().time + kGop;  // the last keyframe at or before 2 s
        std::vector<std::string> want;
        std::size_t inside = 0;
        // `want` runs on to the end of the source, not to 7 s, because the cut may hold one
        // picture more. `inside` gives the lower bound: with a first picture at 0, 1.5 to 7.0 s at
        // 30 fps is 166 pictures, so 166 or 167 pass.
        for (const auto& p : src) {
            if (p.time < keyframe - 1e-6) continue;
            want.push_back(p.md5);
            if (p.time <= 7.0 + 1e-6) ++inside;
        }
        const auto out = dir / fmt::format("out-{}.mp4", container);
        auto r = cut_clip_remux(*media / container, 2.0, 7.0, out);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(test::decode_errors(out), "");
        const auto got = hashes(out);
        // Must stay fatal and come before std::equal, which reads as many elements from `want` as
        // `got` has.
        ASSERT_GE(want.size(), got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "pictures differ from the source";
        // Every picture shown up to 7 s, and at most one more: a reference
        // shown later but decoded inside the section.
        EXPECT_GE(got.size(), inside);
        EXPECT_LE(got.size(), inside + 1);
        EXPECT_EQ(r->path, out);
        EXPECT_NEAR(r->duration_s, static_cast<double>(got.size()) * kFrame, 2 * kFrame);
        EXPECT_FALSE(cut_files_left(dir.path()));
        EXPECT_FALSE(fs::exists(cut_part_path(out)));
    }
}

TEST_F(LosslessCut, StartZeroAndAnEndBeyondTheClipTakeEverything) {
    for (const double start : {0.0, -1e300}) {
        SCOPED_TRACE(start);
        // Each start needs its own name, since a cut does not replace an existing file.
        const auto out = dir / fmt::format("all {}.mp4", start);
        auto r = cut_clip_remux(source(), start, 1e300, out);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(hashes(out), source_from(0));
        const auto audio = test::probe_streams(out, "audio");
        ASSERT_EQ(audio.size(), 1u);
        // Sound is copied in whole AAC packets, so its length need not be exactly 10 s.
        EXPECT_NEAR(test::number(audio[0]["duration"]), 10.0, 0.1);
    }
}

// A file that took the target's name while the cut ran is never replaced:
// the clip goes to the next name offered, or the cut fails and leaves it.
TEST_F(LosslessCut, AFileThatTookTheNameStays) {
    const auto out = dir / "out.mp4";
    const auto second = dir / "out 2.mp4";
    test::write_text(out, "old clip");
    std::vector<fs::path> asked;
    auto r = cut_clip_remux(source(), 3.0, 5.0, out, [&](const fs::path& taken) -> std::optional<fs::path> {
        asked.push_back(taken);
        return taken == out ? std::optional(second) : std::nullopt;
    });
    ASSERT_TRUE(r) << r.error();
    // Asked once, with the name that was taken; the second name was free, so there was no further
    // question.
    EXPECT_EQ(asked, std::vector<fs::path>{out});
    EXPECT_EQ(r->path, second);
    EXPECT_EQ(test::read_text(out), "old clip");
    EXPECT_EQ(test::decode_errors(second), "");
    EXPECT_EQ(hashes(second).front(), source_from(3.0).front());

    // Every name taken, or no other name at all.
    for (const bool offer : {true, false}) {
        SCOPED_TRACE(offer ? "the next name is taken too" : "no next name");
        // Both names exist by now. With the callback, `out` leads to `second`, which is taken too,
        // and the empty answer ends the attempts; without one, the first clash already fails.
        auto failed = offer ? cut_clip_remux(source(), 3.0, 5.0, out, [&](const fs::path& taken) -> std::optional<fs::path> {
            return taken == out ? std::optional(second) : std::nullopt;
        })
                            : cut_clip_remux(source(), 3.0, 5.0, out);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with("Zuschneiden fehlgeschlagen: Umbenennen: ")) << failed.error();
        EXPECT_EQ(test::read_text(out), "old clip");
        EXPECT_EQ(hashes(second).front(), source_from(3.0).front()) << "the first cut's clip stays";
        EXPECT_FALSE(fs::exists(cut_part_path(out)));
        EXPECT_FALSE(cut_files_left(dir.path()));
    }
}

// Each thread writes only its own result, which is read after the join. The first pictures differ,
// 0 s against 3 s, so mixed-up packets or working files would show.
TEST_F(LosslessCut, TwoCutsAtOnceKeepTheirPacketsApart) {
    Result<CutClip> a, b;
    std::thread ta([&] { a = cut_clip_remux(source(), 1.0, 6.0, dir / "a.mp4"); });
    std::thread tb([&] { b = cut_clip_remux(source(), 4.0, 9.0, dir / "b.mp4"); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(hashes(dir / "a.mp4").front(), source_from(0).front());
    EXPECT_EQ(hashes(dir / "b.mp4").front(), source_from(3.0).front());
    EXPECT_FALSE(cut_files_left(dir.path()));
}

// A failed cut names its step and leaves the target and the folder as they were.
TEST_F(LosslessCut, FailuresLeaveNothingBehind) {
    const auto mpeg4 = *media / "mpeg4.mp4";
    const auto mono = *media / "mono.mp4";
    test::make_clip(mpeg4, {.seconds = 2, .audio_tracks = 0, .video_codec = "mpeg4"});
    test::make_clip(mono, {.seconds = 2, .audio_channels = 1});
    // The prefix names the step that failed; what follows it may vary. In the last row the start
    // goes back to the keyframe at 4.5 s, which is past the end at 2 s, so no picture is kept and
    // writing fails.
    const struct {
        const char* name;
        fs::path source;
        double start, end;
        std::string prefix;
    } cases[] = {
        {"missing source", dir / "nope.mp4", 0, 2, "Zuschneiden fehlgeschlagen: Datei öffnen: "},
        {"not H.264", mpeg4, 0, 2, "Zuschneiden fehlgeschlagen: Videotyp lesen: kein H.264-Video (mpeg4)"},
        {"mono sound", mono, 0, 2, "Zuschneiden fehlgeschlagen: Tontyp lesen: Tonspur 1 ist kein AAC-LC in Stereo"},
        {"end before the start", source(), 5, 2, "Zuschneiden fehlgeschlagen: MP4 schreiben: keine Bilder"},
    };
    const auto out = dir / "out.mp4";
    // The target exists in every case, yet the errors name earlier steps than the renaming, so
    // each failure comes before the target's name matters.
    test::write_text(out, "keep me");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cut_clip_remux(c.source, c.start, c.end, out);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(c.prefix)) << r.error();
        EXPECT_EQ(test::read_text(out), "keep me");
        EXPECT_FALSE(fs::exists(cut_part_path(out)));
        EXPECT_FALSE(cut_files_left(dir.path()));
    }
}

// The part path depends only on the target, so two cuts to one target meet at the same file. The
// later one has to fail at writing, and its clean-up may delete only a part file it created
// itself.
TEST_F(LosslessCut, APartFileOfAnotherCutIsNeitherUsedNorDeleted) {
    const auto out = dir / "out.mp4";
    test::write_text(cut_part_path(out), "another cut writes here");
    auto r = cut_clip_remux(source(), 1.0, 3.0, out);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Zuschneiden fehlgeschlagen: MP4 schreiben: ")) << r.error();
    EXPECT_EQ(test::read_text(cut_part_path(out)), "another cut writes here");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace reelvane
