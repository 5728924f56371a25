/*
 * Turns a clip's first audio track into its 600-byte loudness outline and caches the result in a
 * side file. waveform_peaks first tries that file; on a miss it decodes the sound to mono and
 * hands each block to WaveformBins::add, and finish() runs the totals through bin_rms and
 * waveform_levels. The key is taken before decoding, so if the clip's size or whole-second time
 * changes meanwhile, the saved key no longer matches and the next call decodes again.
 */
#include "media/waveform.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"
#include "core/clip_files.hpp"
#include "base/numeric.hpp"
#include "media/media_decode.hpp"
#include "media/media_probe.hpp"

namespace reelvane {

namespace fs = std::filesystem;

std::vector<float> bin_rms(std::span<const double> sums, std::span<const std::uint32_t> counts) {
    std::vector<float> out(std::min(sums.size(), counts.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = counts[i] == 0 ? 0.0f : static_cast<float>(std::sqrt(sums[i] / static_cast<double>(counts[i])));
    return out;
}

Waveform waveform_levels(std::span<const float> rms) {
    Waveform out{};
    std::array<float, kWaveformBins> db{};
    float loudest = -120.0f;
    for (std::size_t b = 0; b < kWaveformBins && b < rms.size(); ++b) {
        // 0.000001 is -120 dB as a linear value, so quieter slices share that floor and log10
        // never sees zero. An RMS of 0.1 gives -20 dB.
        db[b] = rms[b] > 0.000001f ? 20.0f * std::log10(rms[b]) : -120.0f;
        loudest = std::max(loudest, db[b]);
    }
    if (rms.size() < kWaveformBins)
        for (std::size_t b = rms.size(); b < kWaveformBins; ++b) db[b] = -120.0f;
    if (loudest <= -90.0f) return out;
    for (std::size_t b = 0; b < kWaveformBins; ++b) {
        // With the loudest slice at -10 dB, one at -32.5 dB gives (-32.5 + 55) / 45 = 0.5, stored
        // as 127 because the cast cuts off the fraction.
        const float v = std::clamp((db[b] - (loudest - 45.0f)) / 45.0f, 0.0f, 1.0f);
        out[b] = static_cast<std::uint8_t>(v * 255.0f);
    }
    return out;
}

void WaveformBins::add(std::span<const float> values, std::int64_t start) {
    const double t = start < 1 ? 0.0 : static_cast<double>(start) / 1e7;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value finds its slice from its own time, so blocks may leave gaps. In a 60 s clip a
        // slice lasts 0.1 s, and a block starting at 30 s begins in slice 300.
        const double at = (static_cast<double>(i) / kWaveformRate + t) / duration_s_ * static_cast<double>(kWaveformBins);
        const auto slice = std::max<std::int64_t>(0, saturating_cast<std::int64_t>(std::floor(at)));
        // Sound running past the given duration is dropped instead of being piled onto the last
        // slice.
        if (slice >= static_cast<std::int64_t>(kWaveformBins)) continue;
        const double x = values[i];
        sums_[static_cast<std::size_t>(slice)] += x * x;
        counts_[static_cast<std::size_t>(slice)] += 1;
    }
}

Waveform WaveformBins::finish() const { return waveform_levels(bin_rms(sums_, counts_)); }

std::string waveform_key(std::uint64_t size, std::int64_t mtime) { return fmt::format("{}:{}", size, std::max<std::int64_t>(0, mtime)); }

std::optional<Waveform> parse_waveform_file(std::string_view file, std::string_view key) {
    const auto newline = file.find('\n');
    if (newline == std::string_view::npos || file.substr(0, newline) != key) return std::nullopt;
    // The exact size rejects a file that was cut short or has extra bytes. Outline bytes may equal
    // '\n', which is harmless as the search stops at the first one.
    if (file.size() != key.size() + 1 + kWaveformBins) return std::nullopt;
    Waveform w{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(newline + 1), kWaveformBins, w.begin());
    return w;
}

Result<Waveform> waveform_peaks(const fs::path& clip) {
    struct stat st {};
    if (::stat(clip.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
    const std::string key = waveform_key(static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec);
    const fs::path side = clip_side_path(clip, SideFile::waveform);
    const platform::FileRules side_rules{.max_bytes = key.size() + 1 + kWaveformBins + 1, .links = platform::Links::refuse};
    // A side file that is unreadable or has another key counts as a miss, not as an error.
    if (auto bytes = platform::read_regular_file(side, side_rules))
        if (auto cached = parse_waveform_file(*bytes, key)) return *cached;

    const auto duration = media_duration(clip);
    if (!duration) return std::unexpected(std::string("Länge unbekannt"));
    WaveformBins bins(*duration);
    auto read = decode_first_audio_mono(clip, kWaveformRate, [&](std::span<const float> values, std::int64_t start) {
        bins.add(values, start);
        return true;
    });
    if (!read) return std::unexpected(fmt::format("Ton lesen: {}", read.error()));
    const Waveform w = bins.finish();

    std::string file = key + "\n";
    file.append(reinterpret_cast<const char*>(w.data()), w.size());
    (void)write_file_atomic(side, file);  // without the cache the next call decodes again
    return w;
}

}  // namespace reelvane
