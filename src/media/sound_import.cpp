/*
 * Turns the start of any decodable media file into a short mono WAV. sound_file_to_wav drives it:
 * it collects decoded values until the length limit, has normalised_sound level and fade them,
 * packs the result with sound_wav_bytes and writes it in one atomic step. Nothing is written
 * unless decoding succeeded and gave enough values.
 */
#include "media/sound_import.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "desktop/sounds.hpp"
#include "media/media_decode.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

constexpr float kPeakLimit = 0.84139514f;  // -1.5 dBFS
constexpr float kRmsLimit = 0.12589255f;   // -18 dBFS
// Keeps the divisions below finite for silence, whose samples stay 0 under any gain.
constexpr float kFloor = 0.000001f;
constexpr std::string_view kUnreadable = "Die Datei konnte nicht als Sound gelesen werden (MP3, WAV, M4A, MP4 … gehen).";
constexpr std::string_view kNoSound = "Die Datei enthält keinen hörbaren Ton.";

}  // namespace

std::vector<std::int16_t> normalised_sound(std::span<const float> values) {
    const std::size_t n = std::min(values.size(), kSoundMaxValues);
    float peak = 0.0f;
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(values[i]));
        squares += static_cast<double>(values[i]) * values[i];
    }
    const float rms = n ? static_cast<float>(std::sqrt(squares / static_cast<double>(n))) : 0.0f;
    // The stricter limit wins, and quiet sound is raised as well: peak 0.5 and RMS 0.1 allow 1.68
    // and 1.26, so 1.26 is used and the peak becomes 0.63.
    const float gain = std::min(kPeakLimit / std::max(peak, kFloor), kRmsLimit / std::max(rms, kFloor));

    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        float v = values[i] * gain;
        // Written as a sum because n - kSoundFadeValues would wrap for short sounds. The last
        // sample is scaled by 1/11025; a sound of 2205 values starts at 0.2.
        if (i + kSoundFadeValues > n) v *= static_cast<float>(n - i) / static_cast<float>(kSoundFadeValues);
        v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
        out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    return out;
}

std::vector<std::uint8_t> sound_wav_bytes(std::span<const std::int16_t> samples) {
    WavBytes out = wav_bytes(static_cast<std::uint32_t>(samples.size() * 2));
    for (std::int16_t s : samples) {
        // Unsigned, so that the shift yields the plain high byte: -2 is 0xFFFE and is stored as FE
        // FF.
        const auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

Status sound_file_to_wav(const fs::path& source, const fs::path& target) {
    std::vector<float> values;
    values.reserve(kSoundMaxValues);
    auto read = decode_first_audio_mono(source, static_cast<int>(kSoundRate), [&](std::span<const float> block, std::int64_t) {
        values.insert(values.end(), block.begin(), block.end());
        // Returning false ends the decoding. The last block may overshoot the limit;
        // normalised_sound cuts the excess.
        return values.size() < kSoundMaxValues;
    });
    if (!read) return std::unexpected(std::string(kUnreadable));
    if (values.size() < kSoundMinValues) return std::unexpected(std::string(kNoSound));
    const auto wav = sound_wav_bytes(normalised_sound(values));
    return write_file_atomic(target, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
}

}  // namespace reelvane
