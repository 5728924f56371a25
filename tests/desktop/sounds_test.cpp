// The notification sounds: the synthesised WAV data, the custom file reader
// and the one-entry cache, with an output that only records what it is told.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>

#include "desktop/sounds.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Checks the notification sounds from raw bytes up to playback. The helpers read little-endian
// fields back out of a WAV buffer, and a second group builds small RIFF files for the custom
// reader, including broken ones. The cache tests use an output that logs its calls, so they can
// tell a reused buffer from a rebuilt one by comparing pointers as well as contents. The cache's
// key shows which sound and volume it really holds.
std::uint32_t u32_at(const WavBytes& w, std::size_t at) {
    // The top byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or
    // more would reach the sign bit.
    return w[at] | (w[at + 1] << 8) | (w[at + 2] << 16) | (static_cast<std::uint32_t>(w[at + 3]) << 24);
}
std::uint16_t u16_at(const WavBytes& w, std::size_t at) { return static_cast<std::uint16_t>(w[at] | (w[at + 1] << 8)); }
// The index counts samples, not bytes. The cast restores the sign: the bytes 38 FF read as 0xFF38
// and become -200.
std::int16_t sample_at(const WavBytes& w, std::size_t index) {
    return static_cast<std::int16_t>(u16_at(w, kWavHeaderSize + 2 * index));
}
std::string tag_at(const WavBytes& w, std::size_t at) { return std::string(w.begin() + at, w.begin() + at + 4); }
// Widening to int before abs lets -32768 count as 32768. The buffer must hold at least the header,
// as the subtraction is unsigned; a header alone gives 0.
int peak(const WavBytes& w) {
    int p = 0;
    for (std::size_t i = 0; i < (w.size() - kWavHeaderSize) / 2; ++i) p = std::max(p, std::abs(int{sample_at(w, i)}));
    return p;
}

TEST(Sounds, ClickAtVolume70) {
    const WavBytes w = synth_sound(sound_notes("click"), sound_gain(70));
    ASSERT_EQ(w.size(), kWavHeaderSize + 2468);  // 1234 samples: 28 ms × 44.1 rounds down
    EXPECT_EQ(tag_at(w, 0), "RIFF");
    // The RIFF size leaves out the tag and the size field itself: 44 + 2468 - 8 = 2504.
    EXPECT_EQ(u32_at(w, 4), 2504u);
    EXPECT_EQ(tag_at(w, 8), "WAVE");
    EXPECT_EQ(tag_at(w, 12), "fmt ");
    EXPECT_EQ(u32_at(w, 16), 16u);
    EXPECT_EQ(u16_at(w, 20), 1);   // PCM
    EXPECT_EQ(u16_at(w, 22), 1);   // mono
    EXPECT_EQ(u32_at(w, 24), 44100u);
    // Bytes per second: 44100 samples of 2 bytes each. The block size below is the same 2 bytes
    // for one mono sample.
    EXPECT_EQ(u32_at(w, 28), 88200u);
    EXPECT_EQ(u16_at(w, 32), 2);
    EXPECT_EQ(u16_at(w, 34), 16);
    EXPECT_EQ(tag_at(w, 36), "data");
    EXPECT_EQ(u32_at(w, 40), 2468u);
    // The attack ramp starts at silence; at unit gain the peak stays below 0.22 of full scale.
    EXPECT_EQ(sample_at(w, 0), 0);
    EXPECT_GT(peak(w), 2000);
    // 0.22 * 32767 is about 7208.7; the extra 1 leaves room for rounding to whole samples.
    EXPECT_LE(peak(w), 0.22 * 32767 + 1);
}

TEST(Sounds, NotesAndLengths) {
    const auto samples = [](std::string_view id) { return (synth_sound(sound_notes(id), 1.0f).size() - kWavHeaderSize) / 2; };
    // The lengths add up note by note. At 44.1 samples per millisecond the chime is 90 + 90 + 230
    // ms, and pling is 70 + 140 ms.
    EXPECT_EQ(samples("chime"), 3969u + 3969u + 10143u);
    EXPECT_EQ(samples("error"), 4851u + 7056u);
    EXPECT_EQ(samples("pling"), 3087u + 6174u);
    EXPECT_EQ(samples("Pling"), samples("pling")) << "unknown ids play pling";
    EXPECT_EQ(synth_sound(sound_notes("nope"), 1.0f), synth_sound(sound_notes("pling"), 1.0f));
}

TEST(Sounds, GainFollowsTheVolume) {
    EXPECT_FLOAT_EQ(sound_gain(70), 1.0f);
    // Volume 70 is unit gain, and 250 is cut to 100 before the division by 70.
    EXPECT_FLOAT_EQ(sound_gain(250), 100.0f / 70.0f);
    const int quiet = peak(synth_sound(sound_notes("ping"), sound_gain(35)));
    const int loud = peak(synth_sound(sound_notes("ping"), sound_gain(100)));
    // Both peaks are whole numbers, and the quiet one's rounding error grows by 100 / 35, about
    // 2.9, hence the tolerance of 3.
    EXPECT_NEAR(loud, quiet * 100.0 / 35.0, 3);
}

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
// The declared size is separate from the body so that a case can make them disagree. No pad byte
// is added after an odd body; a case that wants one appends it.
std::string chunk(std::string_view id, std::string_view body, std::uint32_t declared) {
    return std::string(id) + le32(declared) + std::string(body);
}
// The size field counts the four bytes of WAVE plus the chunks, not the eight bytes before them.
std::string riff(std::string_view chunks) { return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + std::string(chunks); }
std::string pcm(std::initializer_list<std::int16_t> samples) {
    std::string s;
    for (auto v : samples) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return s;
}

TEST(Sounds, CustomFileCases) {
    // The format body is mere filler. Cases without this chunk expect samples as well, so the
    // result rests on the data chunk.
    const std::string fmt_chunk = chunk("fmt ", std::string(16, '\x01'), 16);
    // At gain 2, 30000 would become 60000 and is held at 32767, and -30000 is held at -32768. The
    // truncated case declares 1000 bytes but has 5, of which the 4 that form whole samples are
    // used. After the 3-byte LIST chunk the reader must skip the pad byte to find the data.
    const struct {
        const char* name;
        std::string file;
        std::optional<std::vector<std::int16_t>> samples;  // at gain 2
    } cases[] = {
        {"plain WAV", riff(fmt_chunk + chunk("data", pcm({100, -200, 30000}), 6)), {{200, -400, 32767}}},
        {"not RIFF", "RIFX" + riff(fmt_chunk).substr(4), std::nullopt},
        {"under 12 bytes", std::string("RIFF\x04\0\0\0WAV", 11), std::nullopt},
        {"empty", "", std::nullopt},
        {"text file", "Hallo, das ist kein Ton.", std::nullopt},
        {"odd chunk is padded", riff(chunk("LIST", "abc", 3) + std::string(1, '\0') + chunk("data", pcm({5}), 2)), {{10}}},
        {"truncated data is clamped to even", riff(chunk("data", pcm({7, 8}) + "\x01", 1000)), {{14, 16}}},
        {"no data chunk", riff(fmt_chunk + chunk("LIST", "abcd", 4)), std::nullopt},
        {"chunk size beyond the file", riff(chunk("junk", "ab", 0xffffffffu)), std::nullopt},
        {"negative samples clamp", riff(chunk("data", pcm({-30000}), 2)), {{-32768}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = custom_sound_wav(c.file, 2.0f);
        // Has to be fatal: past this point c.samples is dereferenced whenever wav holds a value.
        ASSERT_EQ(wav.has_value(), c.samples.has_value());
        if (!wav) continue;
        ASSERT_EQ(wav->size(), kWavHeaderSize + 2 * c.samples->size());
        EXPECT_EQ(u32_at(*wav, 40), 2 * c.samples->size());
        for (std::size_t i = 0; i < c.samples->size(); ++i) EXPECT_EQ(sample_at(*wav, i), (*c.samples)[i]) << i;
    }
}

// Records play and stop calls in order.
class RecordingOutput : public SoundOutput {
public:
    void play(SharedWav wav) override { calls.push_back({"play", std::move(wav)}); }
    void stop() override { calls.push_back({"stop", nullptr}); }
    struct Call {
        std::string what;
        SharedWav wav;
    };
    std::vector<Call> calls;
};

// The cache holds a reference to out, so out is declared before it and destroyed after it. The
// custom path is only a name until a test writes the file.
class SoundCacheTest : public ::testing::Test {
protected:
    Settings with(std::string_view name, std::uint32_t volume) {
        Settings s = settings_default();
        s.sound_name = std::string(name);
        s.sound_volume = volume;
        return s;
    }
    RecordingOutput out;
    SoundCache cache{out};
    test::TempDir dir{"reelvane-sound"};
    fs::path custom = dir / "clip-sound.wav";
};

TEST_F(SoundCacheTest, RepeatedSavePlaysTheCachedBuffer) {
    cache.play_save_sound(with("chime", 70), custom);
    cache.play_save_sound(with("chime", 70), custom);
    // The first save stops the output and then plays, since the cached buffer is replaced; the
    // second finds its key and only plays.
    ASSERT_EQ(out.calls.size(), 3u);
    EXPECT_EQ(out.calls[0].what, "stop");
    EXPECT_EQ(out.calls[1].what, "play");
    EXPECT_EQ(out.calls[2].what, "play");
    EXPECT_EQ(out.calls[1].wav, out.calls[2].wav) << "no new synthesis";
    EXPECT_EQ(*out.calls[1].wav, synth_sound(sound_notes("chime"), 1.0f));
    EXPECT_EQ(cache.cached_key(), "chime|70");
}

TEST_F(SoundCacheTest, SaveAndErrorSoundsReplaceEachOther) {
    cache.play_save_sound(with("pop", 50), custom);
    // Holding this reference keeps the first buffer alive after the cache has moved on to another
    // sound.
    const SharedWav first = out.calls.back().wav;
    cache.play_error_sound(50);
    EXPECT_EQ(cache.cached_key(), "error|50");
    cache.play_save_sound(with("pop", 50), custom);
    EXPECT_EQ(cache.cached_key(), "pop|50");
    std::vector<std::string> order;
    for (const auto& c : out.calls) order.push_back(c.what);
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "play", "stop", "play", "stop", "play"}));
    // Calls alternate stop and play, so index 3 is the error sound and index 5 the second pop,
    // rebuilt with the same contents.
    EXPECT_NE(out.calls[3].wav, first);
    EXPECT_EQ(*out.calls[3].wav, synth_sound(sound_notes("error"), sound_gain(50)));
    EXPECT_EQ(*out.calls[5].wav, *first);
    // The replaced buffer is still whole for an output that keeps playing it.
    EXPECT_EQ(first->size(), synth_sound(sound_notes("pop"), sound_gain(50)).size());
}

TEST_F(SoundCacheTest, VolumeZeroPlaysNothingAndKeepsTheCache) {
    cache.play_save_sound(with("ping", 70), custom);
    const auto calls = out.calls.size();
    cache.play_save_sound(with("click", 0), custom);
    cache.play_error_sound(0);
    // Not even a stop is sent, so at volume 0 an earlier sound is left to play on.
    EXPECT_EQ(out.calls.size(), calls);
    EXPECT_EQ(cache.cached_key(), "ping|70");
}

TEST_F(SoundCacheTest, UnknownNameAndBrokenCustomFileFallBackToPling) {
    cache.play_save_sound(with("Pling", 70), custom);
    // The key names the sound that was really built, not the setting. The volumes go 70, 60, 70 so
    // that each fallback has to change the key; a stale one would not match.
    EXPECT_EQ(cache.cached_key(), "pling|70");
    cache.play_save_sound(with("custom", 60), custom);  // no file yet
    EXPECT_EQ(cache.cached_key(), "pling|60");
    test::write_text(custom, "kein WAV");
    cache.play_save_sound(with("custom", 70), custom);
    EXPECT_EQ(cache.cached_key(), "pling|70");
    EXPECT_EQ(*out.calls.back().wav, synth_sound(sound_notes("pling"), 1.0f));
}

TEST_F(SoundCacheTest, CustomSoundIsCachedUntilTheFileChanges) {
    test::write_text(custom, riff(chunk("data", pcm({1000, -1000}), 4)));
    cache.play_save_sound(with("custom", 35), custom);
    const auto key = cache.cached_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->starts_with("custom|35|Some(")) << *key;
    const SharedWav first = out.calls.back().wav;
    // Volume 35 is a gain of 0.5, so 1000 becomes 500.
    EXPECT_EQ(sample_at(*first, 0), 500);
    EXPECT_EQ(sample_at(*first, 1), -500);

    cache.play_save_sound(with("custom", 35), custom);
    EXPECT_EQ(out.calls.back().wav, first);

    test::write_text(custom, riff(chunk("data", pcm({2000}), 2)));
    // Sets the modification time far from that of the first write, so the change shows even if
    // both writes fall within one tick of the file clock.
    const timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimes(custom.c_str(), later), 0);
    cache.play_save_sound(with("custom", 35), custom);
    EXPECT_NE(cache.cached_key(), key);
    EXPECT_EQ(sample_at(*out.calls.back().wav, 0), 1000);
}

}  // namespace
}  // namespace reelvane
