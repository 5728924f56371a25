/*
 * Turns elapsed times, counters and monitor lists passed in by the caller into decisions, numbers
 * and German log texts; nothing is kept between calls, so equal arguments give equal results. The
 * timeline functions share one slot grid: elapsed time becomes a slot number, and that number
 * becomes a time stamp or a wake-up instant. Set-up picks a window's monitor here, and the run's
 * watch later compares the captured handle with a fresh monitor list.
 */
#include "recorder/capture_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace reelvane {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kTicks = 10'000'000;  // 100-ns units per second
}  // namespace

std::int64_t frame_slot(std::chrono::nanoseconds since_start, std::uint32_t fps) {
    // Integer division truncates towards zero, so the result is a floor only because negative
    // times are turned away here.
    if (fps == 0 || since_start.count() <= 0) return 0;
    // 128-bit product: a recording that runs for years at 240 fps still fits.
    const auto product = static_cast<__int128>(since_start.count()) * fps;
    return static_cast<std::int64_t>(product / kNsPerSecond);
}

std::int64_t slot_ts(std::int64_t slot, std::uint32_t fps) {
    if (fps == 0) return 0;
    // Computed from the slot number rather than by adding frame lengths, so rounding never
    // accumulates: at 60 fps slot 1 gives 166666 and slot 3 exactly 500000.
    return static_cast<std::int64_t>(static_cast<__int128>(slot) * kTicks / fps);
}

std::chrono::nanoseconds slot_start(std::int64_t slot, std::uint32_t fps) {
    if (fps == 0 || slot <= 0) return std::chrono::nanoseconds(0);
    const auto product = static_cast<__int128>(slot) * kNsPerSecond;
    // At 60 fps slot 1 starts at 16666667 ns; rounded down to 16666666, frame_slot would still
    // answer 0 and a caller waking then would be one slot early.
    return std::chrono::nanoseconds(static_cast<std::int64_t>((product + fps - 1) / fps));
}

bool frame_unchanged(bool every_frame, bool new_picture, bool overlay_changed,
                     std::optional<std::chrono::nanoseconds> since_last_encoded) {
    if (every_frame || new_picture || overlay_changed) return false;
    // With nothing encoded yet the answer is false, so the first picture goes through; so does a
    // repeat at exactly 100 ms.
    return since_last_encoded && *since_last_encoded < kRepeatAfter;
}

bool test_failure_due(std::uint32_t fail_at, unsigned failures_so_far, std::chrono::nanoseconds since_timeline_start) {
    if (failures_so_far >= kMaxTestFailures) return false;
    // With fail_at 30 the failures fall due at 30, 60, 90 and 120 s; widening first keeps the
    // product from wrapping.
    const auto due = std::chrono::seconds(static_cast<std::int64_t>(fail_at) * (failures_so_far + 1));
    return since_timeline_start >= due;
}

// The count keeps a quiet spell without submitted frames from passing as a stall.
bool output_stalled(std::chrono::nanoseconds since_last_output, std::uint64_t submitted_since_output) {
    return submitted_since_output > 0 && since_last_output > kOutputStallLimit;
}

std::string_view vendor_label(video::GpuVendor vendor) {
    switch (vendor) {
        case video::GpuVendor::nvidia: return "NVIDIA";
        case video::GpuVendor::amd: return "AMD";
        case video::GpuVendor::intel: return "Intel";
        case video::GpuVendor::software: return "CPU";
        case video::GpuVendor::microsoft_software:
        case video::GpuVendor::unknown: break;
    }
    return "GPU";
}

std::string capture_description(video::GpuVendor vendor, bool amd_path) {
    return fmt::format("{}{} · eigener Recorder", vendor_label(vendor), amd_path ? " VA-API" : "");
}

std::string status_line(const StatusFigures& f) {
    // An empty interval divides by one second, so the rates show the plain counts.
    const double s = f.seconds > 0 ? f.seconds : 1.0;
    const std::string qp = f.qp ? std::to_string(*f.qp) : std::string("–");
    return fmt::format(
        "Status: {:.0f} Bilder/s vom Bildschirm, {:.0f} kodiert/s, {} ausgelassen (zu spät {}, Encoder voll {}, kein Platz {}), "
        "{} unverändert, {} Keyframes, {:.1f} Mbit/s (QP {}), Puffer {} s, RAM Tarnwick {} MB",
        static_cast<double>(f.captured) / s, static_cast<double>(f.encoded) / s, f.too_late + f.encoder_full + f.no_room,
        f.too_late, f.encoder_full, f.no_room, f.unchanged, f.keyframes, static_cast<double>(f.bytes) * 8.0 / s / 1e6, qp,
        f.buffered_seconds, f.private_mb);
}

// The "3 s" is fixed text and must change together with kOutputStallLimit.
std::string output_stall_text(std::uint64_t open_frames, std::string_view encoder_stats) {
    return fmt::format("Encoder liefert seit 3 s nichts ({} Bilder offen) – {}", open_frames, encoder_stats);
}

std::optional<video::MonitorInfo> monitor_of_window(std::span<const video::MonitorInfo> monitors,
                                                    const platform::ScreenRect& window) {
    const video::MonitorInfo* best = nullptr;
    std::int64_t best_area = 0;
    for (const auto& m : monitors) {
        // Edges are 64-bit, so sums and areas cannot overflow.
        const std::int64_t left = std::max<std::int64_t>(m.left, window.x);
        const std::int64_t top = std::max<std::int64_t>(m.top, window.y);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{m.left} + m.width, std::int64_t{window.x} + window.width);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{m.top} + m.height, std::int64_t{window.y} + window.height);
        const std::int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
        // Strictly greater: on equal shares the earlier monitor stays, and one without overlap is
        // never chosen.
        if (area > best_area) {
            best = &m;
            best_area = area;
        }
    }
    if (best) return *best;
    return video::find_monitor(monitors, "");
}

bool monitor_changed(std::span<const video::MonitorInfo> monitors, std::string_view setting, std::uint32_t captured_handle) {
    const auto wanted = video::find_monitor(monitors, setting);
    // An empty list gives false, so a moment without monitors does not count as a change.
    return wanted && wanted->handle != captured_handle;
}

}  // namespace reelvane
