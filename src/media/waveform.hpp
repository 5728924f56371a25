#pragma once
// The loudness outline of a clip's sound: 600 bytes, one per equal slice of
// its length, 0 for silence up to 255 for the loudest slice. Kept in the
// clip's ".wave" side file, keyed on the clip's size and modification time,
// so each clip is decoded once.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr std::size_t kWaveformBins = 600;
inline constexpr int kWaveformRate = 8000;

using Waveform = std::array<std::uint8_t, kWaveformBins>;

// Per slice sqrt(sum / count) in 64-bit; 0 for an empty slice.
std::vector<float> bin_rms(std::span<const double> sums, std::span<const std::uint32_t> counts);

// Slices as decibels: the loudest is 255, 45 dB or more below it is 0; a
// clip whose loudest slice is at or below -90 dB is all zeros.
Waveform waveform_levels(std::span<const float> rms);

// The sums of squares and counts per slice as values arrive.
class WaveformBins {
public:
    explicit WaveformBins(double duration_s) : duration_s_(duration_s) {}
    // Values at kWaveformRate from start (100 ns; below 1 counts as 0).
    void add(std::span<const float> values, std::int64_t start);
    Waveform finish() const;

private:
    double duration_s_;
    std::array<double, kWaveformBins> sums_{};
    std::array<std::uint32_t, kWaveformBins> counts_{};
};

// The side file's first line: "{size}:{mtime}" (whole Unix seconds, 0 before 1970).
std::string waveform_key(std::uint64_t size, std::int64_t mtime);
// The cached outline when the file holds exactly that key, a newline and 600 bytes.
std::optional<Waveform> parse_waveform_file(std::string_view file, std::string_view key);

// Blocking; not for the window's thread. Errors: the system's text when
// the clip cannot be read, "Länge unbekannt", "Ton lesen: …".
Result<Waveform> waveform_peaks(const std::filesystem::path& clip);

}  // namespace reelvane
