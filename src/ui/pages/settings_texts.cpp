/*
 * Turns settings, monitor data and benchmark results into rectangles, sizes, estimates and German
 * texts. The functions keep no state and draw nothing, so they can be called in any order.
 * selected_resolution searches the list that resolution_options builds, and it rounds a height
 * limit the way effective_size does, so those three have to change together. Memory estimate and
 * file size both scale with pixel_ratio, and ram_hint receives the finished estimate as an
 * argument.
 */
#include "ui/pages/settings_texts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "ui/kit/style.hpp"

namespace reelvane::ui {

namespace {

std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("{}×{}", w, h); }

// Pixel count relative to 1920×1080: 3840×2160 gives 4.0. Converting before multiplying avoids a
// 32-bit overflow.
double pixel_ratio(std::uint32_t w, std::uint32_t h) { return double(w) * double(h) / 2073600.0; }

}  // namespace

// Neighbouring tabs share an edge. On a strip 708 wide each tab is 100 wide, and tab 1 runs from
// 104 to 204 past the strip's left edge.
Rect settings_tab_rect(const Rect& strip, std::size_t i) {
    const float w = (strip.width() - 8) / float(kSettingsTabCount);
    const float fi = float(i);
    return {{strip.min.x + 4 + fi * w, strip.min.y + 4}, {strip.min.x + 4 + (fi + 1) * w, strip.min.y + 40}};
}

// A row of 700 without indent leaves 360 for the label. A row of 400 would leave 60 and gets the
// minimum of 120.
float settings_label_width(float row_width, float indent) { return std::max(row_width - indent - 340.0f, 120.0f); }

// The width follows the source's aspect ratio: 1366×768 limited to 600 gives 1067 and, rounded
// down to even, 1066×600.
FrameSize effective_size(FrameSize source, std::uint32_t max_height) {
    auto [w, h] = source;
    // The test for h == 0 also protects the division below.
    if (max_height == 0 || h == 0 || max_height >= h) return source;
    // The product of two 32-bit values needs 64 bits. Multiplying before dividing keeps the
    // precision.
    const std::uint64_t scaled = std::uint64_t(max_height) * w / h;
    return {static_cast<std::uint32_t>(scaled) & ~1u, max_height & ~1u};
}

std::vector<ResolutionOption> resolution_options(std::uint32_t source_height) {
    std::vector<ResolutionOption> out;
    // The full size comes first and is always present. A height equal to the source's is left out:
    // a source of 1080 offers "Voll (1080p)" and "720p".
    for (const std::uint32_t h : {0u, 1440u, 1080u, 720u}) {
        if (h == 0)
            out.push_back({0, fmt::format("Voll ({}p)", source_height)});
        else if (h < source_height)
            out.push_back({h, fmt::format("{}p", h)});
    }
    return out;
}

std::optional<std::size_t> selected_resolution(const std::vector<ResolutionOption>& options,
                                               std::uint32_t source_height, std::uint32_t max_height) {
    // With a source of 1440, a limit of 1081 becomes 1080 and finds its option. A limit of 900
    // matches none and yields nullopt.
    const std::uint32_t wanted = (max_height == 0 || max_height >= source_height) ? 0 : (max_height & ~1u);
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].height == wanted) return i;
    return std::nullopt;
}

std::string stretch_hint(const std::optional<video::MonitorInfo>& monitor, bool stretch) {
    if (!monitor || !monitor->native_size)
        return fmt::format("Monitor-Auflösung nicht erkannt – Desktop {}",
                           monitor ? size_text(monitor->width, monitor->height) : size_text(1920, 1080));
    const std::string desktop = size_text(monitor->width, monitor->height);
    const std::string native = size_text(monitor->native_size->first, monitor->native_size->second);
    // Comparing the texts compares width and height at once.
    if (desktop != native) {
        if (stretch) return fmt::format("Erkannt: Desktop {} → wird auf {} gestreckt (Monitor nativ)", desktop, native);
        return fmt::format("Erkannt: Desktop {}, Monitor {} – Clips bleiben {}", desktop, native, desktop);
    }
    return fmt::format("Monitor {} · Desktop {} – kein Strecken nötig", native, desktop);
}

// Bitrate times time, with 6 seconds added to the clip length. 60 fps at quality 16, 1920×1080 and
// 114 seconds: 22 Mbit/s × 120 s × 0.125 / 1024 is about 0.32 GB.
double ram_buffer_estimate_gb(std::uint32_t fps, std::uint32_t quality, FrameSize size, std::uint32_t clip_seconds) {
    const double base = quality <= 15 ? 30.0 : quality <= 17 ? 22.0 : 14.0;
    const double rate = std::pow(double(fps) / 60.0, 0.25) * std::pow(pixel_ratio(size.first, size.second), 0.75) * base;
    const double seconds = double(clip_seconds) + 6.0;
    // The longer the clip, the lower the permitted rate, within 8 to 150: 120 seconds allow about
    // 53 Mbit/s.
    const double cap = std::clamp(6400.0 / seconds, 8.0, 150.0);
    return seconds * std::min(rate, cap) * 0.125 / 1024.0;
}

bool low_ram(std::uint64_t total_bytes) { return total_bytes < 12ull * (1ull << 30); }

std::string ram_hint(bool buffer_ram, double estimate_gb, std::uint64_t total_bytes, std::string_view mount) {
    const double total_gb = double(total_bytes) / double(1ull << 30);
    if (buffer_ram)
        return fmt::format(
            "Die letzten Minuten liegen im Arbeitsspeicher – deine SSD wird gar nicht beschrieben · braucht ca. {:.1f} "
            "GB, nie mehr als 0,8 GB, von {:.0f} GB RAM",
            estimate_gb, total_gb);
    return fmt::format(
        "Aus: Puffer liegt auf {} neben deinen Clips · An: im Arbeitsspeicher, schont die SSD, braucht ca. {:.1f} GB "
        "(max. 0,8 GB) von {:.0f} GB RAM",
        mount, estimate_gb, total_gb);
}

std::int64_t megabytes_per_minute(const BenchmarkResult& r, bool game_named) {
    double v = 0;
    if (game_named) {
        v = std::max(double(r.bitrate_mbps), 1.0);
    } else {
        const std::uint32_t q = r.level.quality;
        const double weight = q < 16 ? 36.0 : q <= 17 ? 26.0 : 16.0;
        v = weight * std::pow(pixel_ratio(r.width, r.height), 0.75) * std::pow(double(r.level.fps) / 60.0, 0.6);
    }
    // Dividing by 10 before rounding and multiplying afterwards gives whole tens: 25 Mbit/s is
    // 187.5 MB per minute and becomes 190.
    return saturating_round<std::int64_t>(v * 60.0 * 0.125 / 10.0) * 10;
}

// Needs both at least 95 % of the target and under 3 % dropped frames. The shown rate is capped at
// the target, so 63 measured at 60 reads "60 / 60".
ColouredText frame_rate_text(double measured_fps, std::uint32_t target_fps, double dropped_percent) {
    const bool smooth = measured_fps >= 0.95 * double(target_fps) && dropped_percent < 3.0;
    const double shown = std::min(measured_fps, double(target_fps));
    if (smooth) return {fmt::format("{:.0f} / {} ✓", shown, target_fps), palette::kLevelGreen};
    return {fmt::format("{:.0f} / {} · ruckelt", shown, target_fps), palette::kDangerText};
}

std::string load_percent_text(double percent) {
    if (percent < 1.0) return "unter 1 %";
    return fmt::format("{:.0f} %", percent);
}

// The negated comparison drops NaN along with zero and negative values. The colour uses the
// unrounded value, so 85.4 reads "85 %" in the danger colour.
std::optional<ColouredText> video_chip_text(std::optional<double> percent) {
    if (!percent || !(*percent > 0)) return std::nullopt;
    return ColouredText{fmt::format("{:.0f} %", *percent), *percent > 85 ? palette::kDangerText : palette::kTextPrimary};
}

ToastText level_applied_toast(const QualityLevel& level, bool any_profiles) {
    return {fmt::format("„{}“ übernommen", level.name),
            fmt::format("{} FPS, Qualität {}{}", level.fps, quality_label(std::int32_t(level.quality)),
                        any_profiles ? " · Spielprofile behalten ihre eigenen Werte" : "")};
}

// A status wins even when no host is set.
std::string update_hint(std::string_view update_status, std::string_view update_host) {
    if (!update_status.empty()) return std::string(update_status);
    if (update_host.empty()) return "In diesem Build ist keine Update-Adresse eingetragen.";
    return fmt::format("Updates kommen automatisch von {}", update_host);
}

// Replaces only these three ASCII bytes, so umlauts in UTF-8 pass through intact: "Im Clip"
// becomes "Im_Clip".
std::string ui_map_key(std::string_view label) {
    std::string out(label);
    for (char& c : out)
        if (c == ' ' || c == '\t' || c == '\n') c = '_';
    return out;
}

}  // namespace reelvane::ui
