#pragma once
// The monitors of the X screen (XRandR 1.5 monitors and their outputs). Every
// call asks the server again: a monitor plugged in or removed, or a changed
// mode, shows at the next call. No call reports an error; a failing query
// shrinks the answer, and without any monitor the callers get 1920×1080 at
// 60 Hz.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelvane::video {

using PixelSize = std::pair<std::uint32_t, std::uint32_t>;  // width, height

struct MonitorInfo {
    // The RandR monitor name ("DUMMY0", "screen", or one given to --setmonitor);
    // the "monitor" setting holds it. Valid UTF-8, at most 32 code points.
    std::string device_name;
    // The product name of the EDID of the output at this position; empty when unknown.
    std::string friendly_name;
    std::uint32_t width = 1;   // pixels; a size below 2 is stored as 1
    std::uint32_t height = 1;
    // The RandR monitor's name atom: what a capture of this monitor follows.
    std::uint32_t handle = 0;
    // The preferred mode of the output at this position; none when unknown.
    std::optional<PixelSize> native_size;
    std::int32_t left = 0;     // position on the X screen
    std::int32_t top = 0;
    bool primary = false;
    // Rounded rate of the CRTC mode that drives the monitor's first active
    // output; 0 when unknown (no output, or a mode without timings).
    std::uint32_t refresh_hz = 0;

    bool operator==(const MonitorInfo&) const = default;
};

// One active output with its CRTC: where it sits and what its EDID and modes say.
struct DisplayPath {
    std::optional<PixelSize> native_size;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string friendly_name;
};

// ---- the questions the program asks (each enumerates the monitors again) ----

std::vector<MonitorInfo> enumerate_monitors();
// The monitor of that name; for an empty or unknown name the primary one, else the first.
std::optional<MonitorInfo> find_monitor(std::string_view device_name);
PixelSize monitor_size(std::string_view device_name);
std::uint32_t monitor_refresh_rate(std::string_view device_name);
std::optional<PixelSize> monitor_native_size_even(std::string_view device_name);

// "Monitor 2 · 3840×2160 (Hauptmonitor)": position from 0.
std::string monitor_label(std::size_t position, const MonitorInfo& monitor);

// ---- the same over a given list, and the pieces of the enumeration ----

std::optional<MonitorInfo> find_monitor(std::span<const MonitorInfo> monitors, std::string_view device_name);
PixelSize monitor_size(std::span<const MonitorInfo> monitors, std::string_view device_name);
std::uint32_t monitor_refresh_rate(std::span<const MonitorInfo> monitors, std::string_view device_name);
std::optional<PixelSize> monitor_native_size_even(std::span<const MonitorInfo> monitors, std::string_view device_name);

// Primary monitors first, then by left, then by top; equal ones keep their order.
void sort_monitors(std::vector<MonitorInfo>& monitors);
// Gives each monitor the native size and friendly name of the first path at its position.
void apply_display_paths(std::vector<MonitorInfo>& monitors, std::span<const DisplayPath> paths);

// The product name (display descriptor 0xFC) of an EDID block: printable
// ASCII only, blanks at the end removed; empty when the block has none or is
// not a valid EDID.
std::string edid_product_name(std::span<const std::uint8_t> edid);

// Refresh rate of a mode in Hz from its dot clock and totals; none when the
// mode carries no timings (as on Xvfb). Interlaced and double-scan modes count.
std::optional<double> mode_refresh_hz(std::uint32_t dot_clock, std::uint16_t htotal, std::uint16_t vtotal,
                                      std::uint32_t mode_flags);
// The rate as the program uses it: rounded to the nearest integer (59.94 gives
// 60); 60 when unknown or below 2.
std::uint32_t usable_refresh_rate(std::optional<double> hz);

}  // namespace reelvane::video
