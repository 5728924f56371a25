#pragma once
// The save and error sounds. The built-in ones are synthesised from short
// note lists into WAV data (16-bit mono, 44100 Hz); "custom" plays the
// imported "clip-sound.wav". One cache entry keeps the last played sound, so
// a repeated save neither synthesises nor reads the file again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"

namespace reelvane {

struct SoundNote {
    float frequency_hz;
    float duration_ms;
};

inline constexpr std::uint32_t kSoundRate = 44100;
inline constexpr std::size_t kWavHeaderSize = 44;
// The sound import writes at most a few seconds; anything far larger is not ours.
inline constexpr std::size_t kCustomSoundCap = 4 * 1024 * 1024;

using WavBytes = std::vector<std::uint8_t>;
using SharedWav = std::shared_ptr<const WavBytes>;

// "pling", "ping", "chime", "click", "pop", "error"; any other id gives "pling".
std::vector<SoundNote> sound_notes(std::string_view id);
// The 44-byte header for data_length bytes of samples, with room for them.
WavBytes wav_bytes(std::uint32_t data_length);
WavBytes synth_sound(std::span<const SoundNote> notes, float gain);
// min(volume, 100) / 70: 70 % plays at unit gain.
float sound_gain(std::uint32_t sound_volume);
// The samples of the first "data" chunk of a RIFF/WAVE file, taken as 16-bit
// mono at 44100 Hz and scaled by gain; none when the bytes are no such file.
std::optional<WavBytes> custom_sound_wav(std::string_view file_bytes, float gain);

// Where the sounds go. play() replaces whatever is playing and returns at once.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void play(SharedWav wav) = 0;
    virtual void stop() = 0;
};

// The one-entry cache. Its lock serialises synthesis, replacement and the
// start of playback; the custom file is read outside it.
class SoundCache {
public:
    explicit SoundCache(SoundOutput& output) : output_(output) {}

    // Plays what s selects (sound_name, sound_volume); s.sound is the caller's
    // business. custom_file is the imported sound.
    void play_save_sound(const Settings& s, const std::filesystem::path& custom_file);
    void play_error_sound(std::uint32_t sound_volume);

    std::optional<std::string> cached_key() const;

private:
    template <class Make>
    void play_locked(const std::string& key, Make&& make);
    void replace_and_play(std::string key, WavBytes data);

    SoundOutput& output_;
    mutable std::mutex mutex_;
    std::string key_;
    SharedWav wav_;
};

// Through the process-wide cache and the sound server; no server means silence.
void play_save_sound(const Settings& s);
// The error sound at that volume; silent at 0.
void play_error_sound(std::uint32_t sound_volume);

}  // namespace reelvane
