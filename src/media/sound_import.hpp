#pragma once
// A sound file chosen by the user made into the program's own save sound:
// at most its first 3 s, mono 16-bit at 44100 Hz, peak at most -1.5 dBFS and
// loudness at most -18 dBFS, faded out over the last 0.25 s.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr std::size_t kSoundMaxValues = 132300;  // 3 s at 44100 Hz
inline constexpr std::size_t kSoundMinValues = 2205;    // 0.05 s
inline constexpr std::size_t kSoundFadeValues = 11025;  // 0.25 s

// The 16-bit samples of the first min(count, 132300) values: gain, fade-out, clamp.
std::vector<std::int16_t> normalised_sound(std::span<const float> values);

// The whole WAV file (44-byte header) of these samples.
std::vector<std::uint8_t> sound_wav_bytes(std::span<const std::int16_t> samples);

// Decodes source and replaces target only with a complete file. Blocking.
Status sound_file_to_wav(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace reelvane
