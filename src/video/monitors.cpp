/*
 * Answers questions about a list of monitors and supplies the steps for building one: ordering,
 * matching outputs by position, reading the EDID name and computing refresh rates. The size, rate
 * and native-size queries all go through find_monitor, so they agree on which monitor a name
 * means. The overloads without a list enumerate first and then call the list versions; two such
 * calls in a row may therefore see different monitors.
 */
#include "video/monitors.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/numeric.hpp"

namespace reelvane::video {
namespace {

constexpr PixelSize kFallbackSize{1920, 1080};
constexpr std::uint32_t kFallbackRefresh = 60;

// RandR mode flags (randr.h): the field rate of these modes is not the frame rate.
constexpr std::uint32_t kModeInterlace = 0x10;
constexpr std::uint32_t kModeDoubleScan = 0x20;

}  // namespace

// Returns a copy, so the result outlives the list. An unknown name is not an error: it falls back
// like an empty one, and only an empty list gives none.
std::optional<MonitorInfo> find_monitor(std::span<const MonitorInfo> monitors, std::string_view device_name) {
    if (!device_name.empty())
        for (const auto& m : monitors)
            if (m.device_name == device_name) return m;
    for (const auto& m : monitors)
        if (m.primary) return m;
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
}

PixelSize monitor_size(std::span<const MonitorInfo> monitors, std::string_view device_name) {
    const auto m = find_monitor(monitors, device_name);
    if (!m) return kFallbackSize;
    return {m->width, m->height};
}

std::uint32_t monitor_refresh_rate(std::span<const MonitorInfo> monitors, std::string_view device_name) {
    const auto m = find_monitor(monitors, device_name);
    // The limit of 2 also catches the stored 0 for an unknown rate.
    if (!m || m->refresh_hz < 2) return kFallbackRefresh;
    return m->refresh_hz;
}

std::optional<PixelSize> monitor_native_size_even(std::span<const MonitorInfo> monitors, std::string_view device_name) {
    const auto m = find_monitor(monitors, device_name);
    if (!m || !m->native_size) return std::nullopt;
    // Clearing the lowest bit rounds an odd size down: 1367×769 becomes 1366×768. Unlike size and
    // rate, an unknown native size has no fallback and stays none.
    return PixelSize{m->native_size->first & ~1u, m->native_size->second & ~1u};
}

std::optional<MonitorInfo> find_monitor(std::string_view device_name) {
    // The temporary list lives until the end of this full expression, long enough for the span
    // over it.
    return find_monitor(enumerate_monitors(), device_name);
}
PixelSize monitor_size(std::string_view device_name) { return monitor_size(enumerate_monitors(), device_name); }
std::uint32_t monitor_refresh_rate(std::string_view device_name) {
    return monitor_refresh_rate(enumerate_monitors(), device_name);
}
std::optional<PixelSize> monitor_native_size_even(std::string_view device_name) {
    return monitor_native_size_even(enumerate_monitors(), device_name);
}

std::string monitor_label(std::size_t position, const MonitorInfo& monitor) {
    std::string label = fmt::format("Monitor {}", position + 1);
    if (!monitor.friendly_name.empty()) label += fmt::format(" · {}", monitor.friendly_name);
    label += fmt::format(" · {}×{}", monitor.width, monitor.height);
    if (monitor.primary) label += " (Hauptmonitor)";
    return label;
}

void sort_monitors(std::vector<MonitorInfo>& monitors) {
    std::stable_sort(monitors.begin(), monitors.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
        // Each key decides only when the ones before it are equal, which gives the strict ordering
        // std::stable_sort requires.
        if (a.primary != b.primary) return a.primary;
        if (a.left != b.left) return a.left < b.left;
        return a.top < b.top;
    });
}

void apply_display_paths(std::vector<MonitorInfo>& monitors, std::span<const DisplayPath> paths) {
    for (auto& m : monitors) {
        // Position is the only link between a monitor and its output, so both must use the same
        // screen coordinates. A match overwrites both fields, even with empty values; a monitor
        // without one keeps what it had.
        const auto it = std::find_if(paths.begin(), paths.end(),
                                     [&](const DisplayPath& p) { return p.x == m.left && p.y == m.top; });
        if (it == paths.end()) continue;
        m.native_size = it->native_size;
        m.friendly_name = it->friendly_name;
    }
}

std::string edid_product_name(std::span<const std::uint8_t> edid) {
    static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // The length check comes first: it keeps the header comparison and the descriptor reads below
    // inside the block.
    if (edid.size() < 128 || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin())) return {};
    // Four 18-byte descriptors in the base block; a display descriptor starts
    // with three zero bytes and carries its tag in the fourth, its text in
    // bytes 5 to 17, ended by a line feed.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const auto d = edid.subspan(offset, 18);
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // Unprintable bytes are skipped without ending the name; only a line feed or the end of
        // the descriptor does that.
        for (std::size_t i = 5; i < 18 && d[i] != 0x0A; ++i)
            if (d[i] >= 0x20 && d[i] <= 0x7E) name.push_back(static_cast<char>(d[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // The first name descriptor decides, even if nothing printable was left in it.
        return name;
    }
    return {};
}

std::optional<double> mode_refresh_hz(std::uint32_t dot_clock, std::uint16_t htotal, std::uint16_t vtotal,
                                      std::uint32_t mode_flags) {
    // A zero total would make the division below meaningless, so it counts as a mode without
    // timings.
    if (dot_clock == 0 || htotal == 0 || vtotal == 0) return std::nullopt;
    double lines = vtotal;
    if (mode_flags & kModeDoubleScan) lines *= 2;
    if (mode_flags & kModeInterlace) lines /= 2;
    // For example, 148500000 / (2200 × 1125) gives 60 Hz. An interlaced mode with 74250000 and the
    // same totals halves the lines to 562.5 and also gives 60, its field rate.
    return static_cast<double>(dot_clock) / (static_cast<double>(htotal) * lines);
}

std::uint32_t usable_refresh_rate(std::optional<double> hz) {
    if (!hz) return kFallbackRefresh;
    const auto rounded = saturating_round<std::uint32_t>(*hz);
    // Compared after rounding: 1.4 becomes 1 and yields 60, while 1.6 becomes 2 and is kept.
    return rounded < 2 ? kFallbackRefresh : rounded;
}

}  // namespace reelvane::video
