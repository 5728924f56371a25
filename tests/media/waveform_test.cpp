// The waveform: slices, decibel mapping and its side-file cache, with clips
// made by Debian's ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "core/clip_files.hpp"
#include "base/errors.hpp"
#include "media/waveform.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

TEST(BinRms, RootOfTheMeanSquarePerSlice) {
    // √(4 / 1) = 2 and √(9 / 4) = 1.5. A slice with a zero count gives 0 even when its sum is 5,
    // so that count must not reach the division.
    const std::vector<double> sums = {0, 4, 9, 5};
    const std::vector<std::uint32_t> counts = {0, 1, 4, 0};
    EXPECT_EQ(bin_rms(sums, counts), (std::vector<float>{0.0f, 2.0f, 1.5f, 0.0f}));
}

std::vector<float> slices(float loudest, float rest) {
    std::vector<float> rms(kWaveformBins, rest);
    rms[0] = loudest;
    return rms;
}

TEST(WaveformLevels, LoudestIs255AndFortyFiveDecibelsBelowIsZero) {
    // The level is 255 × (45 + d) / 45, with d the decibels relative to the loudest slice: -40
    // gives 28.3 and so 28, -22.5 gives about 127.5 and so 127, and anything under -45 is held at
    // 0. When even the loudest slice is near -95 dB all levels are 0, so faint noise is not
    // stretched to full height.
    const struct {
        const char* name;
        std::vector<float> rms;
        std::uint8_t first, rest;
    } cases[] = {
        {"-40 dB below the loudest", slices(1.0f, 0.01f), 255, 28},
        {"-22.5 dB is half way", slices(1.0f, 0.0749894f), 255, 127},
        {"-60 dB is below the range", slices(0.5f, 0.0005f), 255, 0},
        {"empty slices count as -120 dB", slices(0.1f, 0.0f), 255, 0},
        {"all silent", slices(0.0f, 0.0f), 0, 0},
        {"loudest at -95 dB draws flat", slices(0.0000178f, 0.0000178f), 0, 0},
        {"even loudness: every slice is the loudest", slices(0.3f, 0.3f), 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Waveform w = waveform_levels(c.rms);
        EXPECT_EQ(w[0], c.first);
        EXPECT_EQ(w[1], c.rest);
        EXPECT_EQ(w[599], c.rest);
    }
}

TEST(WaveformBins, PlacesValuesByTheirTimeAndIgnoresThosePastTheEnd) {
    WaveformBins bins(6.0);  // 100 slices per second
    const std::vector<float> second(kWaveformRate, 0.5f);
    // Times are in units of 100 ns. The block at 5.5 s is added before the one at 3.0 s, so the
    // result must not depend on time order.
    bins.add(second, -5);                           // counts as 0: slices 0..99
    bins.add(second, 55000000);                     // 5.5 s: 550..599, the rest past the end
    bins.add(std::vector<float>(80, 1.0f), 30000000);  // 3.0 s: 10 ms in slice 300
    const Waveform w = bins.finish();
    // 0.5 against 1.0 is -6.02 dB: 255 × (45 - 6.02) / 45 = 220.9, truncated to 220.
    EXPECT_EQ(w[0], 220);  // -6 dB of the loudest slice (1.0)
    EXPECT_EQ(w[99], 220);
    EXPECT_EQ(w[100], 0);
    EXPECT_EQ(w[300], 255);
    EXPECT_EQ(w[301], 0);
    EXPECT_EQ(w[549], 0);
    EXPECT_EQ(w[550], 220);
    EXPECT_EQ(w[599], 220);
}

TEST(WaveformFile, ValidOnlyWithTheSameKeyAndExactly600Bytes) {
    const std::string key = waveform_key(1234, 1700000000);
    EXPECT_EQ(key, "1234:1700000000");
    EXPECT_EQ(waveform_key(5, -3), "5:0");
    const std::string bytes(kWaveformBins, '\x07');
    // A valid file is the key, one line feed and 600 raw bytes. The rejected ones are a byte
    // short, a byte over, from another time, and without the line feed.
    EXPECT_TRUE(parse_waveform_file(key + "\n" + bytes, key));
    EXPECT_EQ((*parse_waveform_file(key + "\n" + bytes, key))[599], 7);
    EXPECT_FALSE(parse_waveform_file(key + "\n" + bytes.substr(1), key));
    EXPECT_FALSE(parse_waveform_file(key + "\n" + bytes + "x", key));
    EXPECT_FALSE(parse_waveform_file("1234:1700000001\n" + bytes, key));
    EXPECT_FALSE(parse_waveform_file(key + bytes, key));
}

class WaveformOfClip : public ::testing::Test {
protected:
    // The clips are encoded once for the suite and stay unchanged. Tests work on copies, because
    // they write side files and alter modification times.
    static void SetUpTestSuite() {
        media = std::make_unique<test::TempDir>("reelvane-wave-media");
        // A tone with a silent stretch from 4 s to 6 s.
        test::make_clip(*media / "gap.mp4", {.seconds = 10, .audio_filter = "volume=enable='between(t,4,6)':volume=0"});
        test::make_clip(*media / "silent.mp4", {.seconds = 3, .audio_filter = "volume=0"});
        test::make_clip(*media / "mute.mp4", {.seconds = 2, .audio_tracks = 0});
    }
    static void TearDownTestSuite() { media.reset(); }

    // copy_file throws if the target exists, so a test can copy each clip only once.
    fs::path copy_in(const std::string& name) {
        const auto to = dir / name;
        fs::copy_file(*media / name, to);
        return to;
    }
    static std::string side_text(const fs::path& clip) { return test::read_text(clip_side_path(clip, SideFile::waveform)); }
    static void write_side(const fs::path& clip, const std::string& text) {
        test::write_text(clip_side_path(clip, SideFile::waveform), text);
    }
    // Builds the expected key from the file as it is on disk now, so call it again after the
    // modification time changes. to_sys is needed because file_clock may count from an epoch other
    // than 1970.
    static std::string key_of(const fs::path& clip) {
        const auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::file_clock::to_sys(fs::last_write_time(clip)).time_since_epoch())
                               .count();
        return waveform_key(fs::file_size(clip), mtime);
    }

    static inline std::unique_ptr<test::TempDir> media;
    test::TempDir dir{"reelvane-wave"};
};

TEST_F(WaveformOfClip, SilentStretchIsZeroAndTheResultIsCached) {
    const auto clip = copy_in("gap.mp4");
    auto w = waveform_peaks(clip);
    ASSERT_TRUE(w) << w.error();
    // Ten seconds over 600 slices are 60 a second, so the silence covers slices 240 to 359. The
    // loops leave ten slices free on each side of its edges, where tone and silence may mix. A
    // level over 200 means less than 10 dB below the loudest slice.
    for (std::size_t b = 250; b < 350; ++b) EXPECT_EQ((*w)[b], 0) << "slice " << b;
    for (std::size_t b = 10; b < 230; ++b) EXPECT_GT((*w)[b], 200) << "slice " << b;
    for (std::size_t b = 370; b < 590; ++b) EXPECT_GT((*w)[b], 200) << "slice " << b;
    EXPECT_GE(*std::max_element(w->begin(), w->end()), 254);  // 255 up to float rounding

    const std::string side = side_text(clip);
    EXPECT_EQ(side, key_of(clip) + "\n" + std::string(w->begin(), w->end()));

    // A second call answers from the side file: a marked copy of it comes back.
    write_side(clip, key_of(clip) + "\n" + std::string(kWaveformBins, '\x07'));
    // Slice 300 lies in the silence and decodes to 0, so a 7 can only come from the side file.
    auto again = waveform_peaks(clip);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[300], 7);
}

TEST_F(WaveformOfClip, AStaleOrMisshapenSideFileIsDecodedAgainAndRewritten) {
    const auto clip = copy_in("gap.mp4");
    const std::string key = key_of(clip);
    const std::string marked(kWaveformBins, '\x07');
    // `key` is read once before the loop, so the case that touches the clip has to stay last.
    // After it, the other side files would also carry an outdated time, and their own defect would
    // no longer be what is tested.
    const struct {
        const char* name;
        std::string side;
        bool touch;
    } cases[] = {
        {"599 bytes", key + "\n" + marked.substr(1), false},
        {"601 bytes", key + "\n" + marked + "\x07", false},
        {"other size", "1:" + key.substr(key.find(':') + 1) + "\n" + marked, false},
        {"clip touched since", key + "\n" + marked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_side(clip, c.side);
        // The key holds whole seconds, so a step of under a second could leave it unchanged.
        if (c.touch) fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(10));
        auto w = waveform_peaks(clip);
        ASSERT_TRUE(w) << w.error();
        EXPECT_EQ((*w)[300], 0) << "decoded, not the marked file";
        EXPECT_EQ(side_text(clip), key_of(clip) + "\n" + std::string(w->begin(), w->end()));
    }
}

TEST_F(WaveformOfClip, SilentClipGivesZerosAndIsStillCached) {
    const auto clip = copy_in("silent.mp4");
    auto w = waveform_peaks(clip);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(*w, Waveform{});
    // Silence counts as a result and not as a failure, so its zeros are stored like other levels.
    EXPECT_EQ(side_text(clip).size(), key_of(clip).size() + 1 + kWaveformBins);
}

TEST_F(WaveformOfClip, Failures) {
    const auto mute = copy_in("mute.mp4");
    auto r = waveform_peaks(mute);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Ton lesen: keine Tonspur in der Datei");

    auto missing = waveform_peaks(dir / "gone.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), os_error_text(ENOENT));

    test::write_text(dir / "text.mp4", "no media here");
    auto text = waveform_peaks(dir / "text.mp4");
    ASSERT_FALSE(text);
    // The message is about the length, not the sound track: a file with no media has no known
    // length, while the mute clip has one and fails only for its missing track.
    EXPECT_EQ(text.error(), "Länge unbekannt");
}

}  // namespace
}  // namespace reelvane
