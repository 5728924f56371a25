/*
 * Builds short notification sounds as complete WAV images in memory and plays them through a
 * one-entry cache. A sound comes either from a list of notes turned into samples or from the
 * user's own WAV file, scaled by the same volume gain. The cache key holds everything that shapes
 * the bytes, so a changed volume, name or file time leads to a rebuild. The mutex guards key, data
 * and the calls to the output together. The free functions at the end use one cache for the whole
 * process.
 */
#include "desktop/sounds.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/folders.hpp"
#include "platform/pulse_playback.hpp"

namespace reelvane {
namespace {

// Lowest byte first, as WAV requires: 36 is written as 24 00 00 00 in hex.
void put_u32(WavBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(WavBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The array's fifth element is the terminating NUL, which must stay out of the file.
void put_tag(WavBytes& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }
void put_sample(WavBytes& out, std::int16_t s) { put_u16(out, static_cast<std::uint16_t>(s)); }

// The caller makes sure that four bytes are there from this offset.
std::uint32_t read_u32(std::string_view bytes, std::uint64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(i)]);
    return v;
}

// Clamp before the cast, because converting an out-of-range float to an integer is undefined.
std::int16_t to_sample(float v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f)); }

// The modification time, written like the debug notation of the log.
std::string file_time_text(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "None";
    return fmt::format("Some({}.{:09})", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

std::vector<SoundNote> sound_notes(std::string_view id) {
    if (id == "ping") return {{1318.5f, 240}};
    if (id == "chime") return {{784, 90}, {988, 90}, {1318.5f, 230}};
    if (id == "click") return {{2200, 28}};
    if (id == "pop") return {{520, 45}, {780, 70}};
    if (id == "error") return {{330, 110}, {247, 160}};
    // Serves "pling" and any id not listed above.
    return {{988, 70}, {1480, 140}};
}

WavBytes wav_bytes(std::uint32_t data_length) {
    WavBytes out;
    out.reserve(kWavHeaderSize + data_length);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: the 44 header bytes less 8 give 36.
    put_u32(out, data_length + 36);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, kSoundRate);
    // Bytes per second, then bytes per frame, then bits per sample; all three follow from 16-bit
    // mono and must change together.
    put_u32(out, kSoundRate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_length);
    return out;
}

// A volume of 70 is unity gain: 35 gives 0.5, and 100 or more gives about 1.43.
float sound_gain(std::uint32_t sound_volume) { return static_cast<float>(std::min<std::uint32_t>(sound_volume, 100)) / 70.0f; }

WavBytes synth_sound(std::span<const SoundNote> notes, float gain) {
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    constexpr float rate = static_cast<float>(kSoundRate);
    std::vector<std::int16_t> samples;
    for (const SoundNote& note : notes) {
        const float frames = note.duration_ms * rate / 1000.0f;
        // A zero or negative duration adds no samples, which also keeps n out of the division
        // below.
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        const float f = note.frequency_hz;
        for (std::size_t k = 0; k < n; ++k) {
            const float t = static_cast<float>(k) / rate;
            const float r = static_cast<float>(n - k);
            // The ramp starts from zero so that a note does not begin with a click. The divisor is
            // a fixed sample count and does not follow kSoundRate.
            const float attack = std::min(static_cast<float>(k) / 176.4f, 1.0f);  // 4 ms ramp
            // Falls from 1 at the first sample to nearly 0 at the last, since r runs from n down
            // to 1; the next note therefore starts from near silence.
            const float decay = std::pow(r / static_cast<float>(n), 1.6f);
            // A fundamental plus a weaker octave, whose weights add up to 1. At the highest gain
            // of sound_gain the peak stays below 0.32, so the clamp matters only for larger gains.
            float v = (0.85f * std::sin(two_pi * f * t) + 0.15f * std::sin(2.0f * two_pi * f * t)) * attack * decay * 0.22f * gain;
            v = std::clamp(v, -1.0f, 1.0f);
            samples.push_back(to_sample(v * 32767.0f));
        }
    }
    WavBytes out = wav_bytes(static_cast<std::uint32_t>(samples.size() * 2));
    for (std::int16_t s : samples) put_sample(out, s);
    return out;
}

std::optional<WavBytes> custom_sound_wav(std::string_view bytes, float gain) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
    const std::uint64_t size = bytes.size();
    std::uint64_t pos = 12;
    // Needs a whole chunk header, which also guarantees that start below is not past the end.
    while (pos + 8 <= size) {
        const std::string_view id = bytes.substr(pos, 4);
        const std::uint64_t chunk = read_u32(bytes, pos + 4);
        if (id == "data") {
            const std::uint64_t start = pos + 8;
            // A data chunk that claims more than the file holds is cut to what is there, and an
            // odd last byte is dropped: 7 bytes become 6.
            std::uint64_t length = std::min(chunk, size - start);
            length &= ~std::uint64_t{1};
            WavBytes out = wav_bytes(static_cast<std::uint32_t>(length));
            for (std::uint64_t i = 0; i < length; i += 2) {
                const auto lo = static_cast<unsigned char>(bytes[start + i]);
                const auto hi = static_cast<unsigned char>(bytes[start + i + 1]);
                // The 16 bits are reinterpreted as signed, so FF FF is -1.
                const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
                put_sample(out, to_sample(static_cast<float>(s) * gain));
            }
            return out;
        }
        // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14. The
        // position is 64 bits wide, so a huge chunk size ends the loop instead of wrapping.
        pos += 8 + chunk + (chunk & 1);
    }
    return std::nullopt;
}

// Calls make only on a miss, and then with the lock held, so two threads asking for one key do not
// both build it here.
template <class Make>
void SoundCache::play_locked(const std::string& key, Make&& make) {
    std::lock_guard lock(mutex_);
    if (wav_ && key_ == key) {
        output_.play(wav_);
        return;
    }
    replace_and_play(key, make());
}

// Called with the lock held. The output keeps its own reference to the
// data it plays, and the old entry is dropped only after it was stopped.
void SoundCache::replace_and_play(std::string key, WavBytes data) {
    output_.stop();
    key_ = std::move(key);
    wav_ = std::make_shared<const WavBytes>(std::move(data));
    output_.play(wav_);
}

void SoundCache::play_save_sound(const Settings& s, const std::filesystem::path& custom_file) {
    const std::uint32_t volume = s.sound_volume;
    if (volume == 0) return;
    const float gain = sound_gain(volume);
    if (s.sound_name != kCustomSoundName) {
        // An unknown name is replaced before the key is formed, so it shares the entry of "pling".
        const std::string id = is_save_sound_id(s.sound_name) ? s.sound_name : "pling";
        play_locked(fmt::format("{}|{}", id, volume), [&] { return synth_sound(sound_notes(id), gain); });
        return;
    }
    // The file time is part of the key, so replacing the file makes the old entry miss.
    const std::string key = fmt::format("custom|{}|{}", volume, file_time_text(custom_file));
    {
        // The lock is released after this lookup, so reading and scaling the file do not hold up
        // other sounds.
        std::lock_guard lock(mutex_);
        if (wav_ && key_ == key) {
            output_.play(wav_);
            return;
        }
    }
    std::optional<WavBytes> custom;
    if (auto bytes = read_file_capped(custom_file, kCustomSoundCap)) custom = custom_sound_wav(*bytes, gain);
    // The fallback is stored under the plain "pling" key, not the custom one, so the next call
    // tries the file again.
    if (!custom) {
        play_locked(fmt::format("pling|{}", volume), [&] { return synth_sound(sound_notes("pling"), gain); });
        return;
    }
    // Another thread may have cached the same file meanwhile.
    play_locked(key, [&] { return std::move(*custom); });
}

void SoundCache::play_error_sound(std::uint32_t sound_volume) {
    if (sound_volume == 0) return;
    const float gain = sound_gain(sound_volume);
    play_locked(fmt::format("error|{}", sound_volume), [&] { return synth_sound(sound_notes("error"), gain); });
}

std::optional<std::string> SoundCache::cached_key() const {
    std::lock_guard lock(mutex_);
    if (!wav_) return std::nullopt;
    return key_;
}

namespace {

class PulseSoundOutput final : public SoundOutput {
public:
    void play(SharedWav wav) override { platform::pulse_play({std::move(wav), kWavHeaderSize, kSoundRate, 1}); }
    void stop() override { platform::pulse_stop(); }
};

SoundCache& process_sound_cache() {
    // Neither object is ever deleted, so a thread still playing a sound at exit does not meet a
    // destroyed cache. The output comes first because the cache is built on it.
    static auto* output = new PulseSoundOutput();
    static auto* cache = new SoundCache(*output);
    return *cache;
}

}  // namespace

void play_save_sound(const Settings& s) {
    if (s.sound_volume == 0) return;
    auto path = custom_sound_path();
    // Without a custom path the empty one is passed on, which matters only when the custom sound
    // is chosen.
    process_sound_cache().play_save_sound(s, path ? *path : std::filesystem::path());
}

void play_error_sound(std::uint32_t sound_volume) { process_sound_cache().play_error_sound(sound_volume); }

}  // namespace reelvane
