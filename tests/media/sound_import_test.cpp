// The custom save sound: gain, fade and quantisation over synthetic
// values, the WAV bytes, and conversions of files made by Debian's ffmpeg.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "media/sound_import.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

TEST(SoundWav, HeaderIsThe44BytesOfMono16Bit44100) {
    const std::vector<std::int16_t> samples = {1, -2, 32767};
    const auto wav = sound_wav_bytes(samples);
    // Numbers are little-endian. The RIFF size 42 is the 36 header bytes after that field plus 6
    // data bytes, and 6 is three samples of two bytes.
    const std::vector<std::uint8_t> want = {
        'R', 'I', 'F', 'F', 42, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x44, 0xAC, 0, 0,  // 44100
        0x88, 0x58, 1, 0,  // 88200
        2, 0, 16, 0, 'd', 'a', 't', 'a', 6, 0, 0, 0,
        1, 0, 0xFE, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(wav, want);
}

TEST(NormalisedSound, SilenceStaysSilent) {
    // Peak and RMS are both 0 here, so dividing a limit by them gives no usable gain; the result
    // must still be one zero per input value.
    const auto out = normalised_sound(std::vector<float>(44100, 0.0f));
    ASSERT_EQ(out.size(), 44100u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 44100);
}

TEST(NormalisedSound, GainIsTheLowerOfThePeakAndLoudnessLimits) {
    // A full-scale square wave: peak = RMS = 1, so the -18 dBFS loudness
    // limit wins (0.12589255 × 32767 = 4125.1 → 4125).
    std::vector<float> square(20000);
    // Each half period is 50 values, so index 0 is the first -1 and index 50 the first +1. Both
    // lie before the fade, which covers the last 11025 of the 20000 values.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 1.0f : -1.0f;
    auto out = normalised_sound(square);
    EXPECT_EQ(out[0], -4125);
    EXPECT_EQ(out[50], 4125);

    // One spike in near silence: the peak limit wins, -1.5 dBFS.
    std::vector<float> spike(20000, 0.0f);
    spike[100] = 0.25f;
    spike[101] = -0.25f;
    // The RMS over all values is √(2 × 0.0625 / 20000) = 0.0025, which would allow a gain of about
    // 50. The peak of 0.25 allows only 0.84139514 / 0.25 = 3.37, so that lower gain applies.
    out = normalised_sound(spike);
    EXPECT_EQ(out[100], 27569);  // 0.84139514 × 32767 = 27570.0 in exact terms; the float product truncates below
    EXPECT_EQ(out[101], -27569);
}

TEST(NormalisedSound, KeepsThreeSecondsAndFadesTheLastQuarter) {
    std::vector<float> dc(kSoundMaxValues + 5000, 0.5f);
    const auto out = normalised_sound(dc);
    ASSERT_EQ(out.size(), kSoundMaxValues);
    const std::int16_t level = out[0];
    EXPECT_EQ(level, 4125);
    const std::size_t n = kSoundMaxValues;
    EXPECT_EQ(out[n - kSoundFadeValues], level) << "the fade starts after this value";
    // kSoundFadeValues / 2 is 5512, so the factor is 5512 / 11025, just under one half. 4125.1
    // becomes 2062.4 where an exact half gives 2062.6; both truncate to 2062.
    EXPECT_EQ(out[n - kSoundFadeValues / 2], static_cast<std::int16_t>(0.12589255f * 0.5f * 32767.0f));
    EXPECT_EQ(out[n - 1], 0);  // level × 1 / 11025, truncated

    // Shorter than the fade: every value fades.
    const auto brief = normalised_sound(std::vector<float>(3000, 0.5f));
    // Counted back from the end as above, index 0 would get 3000 / 11025 of the level, about 1122.
    // A fade squeezed to the clip's length would start at full level and fail here.
    EXPECT_LT(brief[0], level);
}

class SoundFile : public ::testing::Test {
protected:
    // Skips the fixed 44-byte header and copies the rest unchanged, which matches WAV's byte order
    // on a little-endian host. The file must hold at least the header, as the size is unsigned.
    static std::vector<std::int16_t> samples_of(const fs::path& wav) {
        std::ifstream in(wav, std::ios::binary);
        const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<std::int16_t> out((bytes.size() - 44) / 2);
        std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
        return out;
    }
    test::TempDir dir{"reelvane-sound"};
};

TEST_F(SoundFile, TenSecondsBecomeThreeFadingOut) {
    const auto src = dir / "long.mp3";
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2", src.string()});
    const auto out = dir / "clip-sound.wav";
    ASSERT_TRUE(sound_file_to_wav(src, out));
    EXPECT_EQ(fs::file_size(out), 44 + 2 * kSoundMaxValues);
    const auto s = test::probe_streams(out, "audio");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["codec_name"], "pcm_s16le");
    EXPECT_EQ(s[0]["sample_rate"], "44100");
    EXPECT_EQ(s[0]["channels"], 1);

    const auto v = samples_of(out);
    auto peak = [&](std::size_t from, std::size_t to) {
        int p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(int{v[i]}));
        return p;
    };
    // A sine's RMS is peak / √2, so the loudness limit sets the peak at
    // 0.12589255 × √2 of full scale.
    const int body = peak(44100, 88200);
    EXPECT_NEAR(body, 0.12589255 * std::numbers::sqrt2 * 32767, 150);
    // The window's 400 values span about four periods of 440 Hz, so it contains a crest. Its early
    // edge is still at about 52 % of the level, some 105 above body / 2 and within the tolerance.
    EXPECT_NEAR(peak(v.size() - kSoundFadeValues / 2 - 200, v.size() - kSoundFadeValues / 2 + 200), body / 2, 150);
    // At most 100 / 11025 of the level is left here, about 53 of 5834, under the limit of 58.
    EXPECT_LT(peak(v.size() - 100, v.size()), body / 100);
}

TEST_F(SoundFile, FailuresKeepTheOldSound) {
    const auto out = dir / "clip-sound.wav";
    test::write_text(out, "old sound");
    // Holds a real tone but only 1764 values, so this case fails for its length and not for
    // silence or an unreadable format.
    test::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.04", (dir / "blip.wav").string()});
    test::write_text(dir / "notes.txt", "hello");
    const struct {
        const char* name;
        fs::path source;
        const char* error;
    } cases[] = {
        {"0.04 s", dir / "blip.wav", "Die Datei enthält keinen hörbaren Ton."},
        {"text", dir / "notes.txt", "Die Datei konnte nicht als Sound gelesen werden (MP3, WAV, M4A, MP4 … gehen)."},
        {"missing", dir / "gone.mp3", "Die Datei konnte nicht als Sound gelesen werden (MP3, WAV, M4A, MP4 … gehen)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = sound_file_to_wav(c.source, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(test::read_text(out), "old sound");
    }
}

}  // namespace
}  // namespace reelvane
