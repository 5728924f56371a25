#pragma once
// The numbers and texts of the settings page that do not need the toolkit:
// the tab strip's geometry, the row's label column, the sizes a recording
// gets, the buffer's memory estimate and the benchmark columns' values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/benchmark_progress.hpp"
#include "recorder/recorder_config.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/painter.hpp"
#include "video/monitors.hpp"

namespace reelvane::ui {

inline constexpr std::size_t kSettingsTabCount = 7;
inline constexpr std::array<std::string_view, kSettingsTabCount> kSettingsTabTitles = {
    "Aufnahme", "Ton", "Rückmeldung", "Tastenkürzel", "Im Clip", "Cloud", "Allgemein"};

// Tab i of a strip: w = (strip width − 8) / 7, 4 points in, 36 high.
Rect settings_tab_rect(const Rect& strip, std::size_t i);

// The label column of a row: max(W − I − 340, 120).
float settings_label_width(float row_width, float indent);

// The capture size with max_height applied: both rounded down to even when
// it scales; unchanged without a limit, at or above the source height, or
// for a source of no height.
FrameSize effective_size(FrameSize source, std::uint32_t max_height);

struct ResolutionOption {
    std::uint32_t height = 0;  // 0: the full size
    std::string label;
};
// 0 and those of 1440, 1080, 720 below the source height; the row shows
// only with two or more.
std::vector<ResolutionOption> resolution_options(std::uint32_t source_height);
// The option of the setting: the full size when it does not scale, else the
// one of its even height; none when no option has it.
std::optional<std::size_t> selected_resolution(const std::vector<ResolutionOption>& options,
                                               std::uint32_t source_height, std::uint32_t max_height);

// The hint of "Gestreckt aufnehmen" for the chosen monitor (none found: a
// 1920×1080 desktop).
std::string stretch_hint(const std::optional<video::MonitorInfo>& monitor, bool stretch);

// GB of memory the buffer needs at these values (effective size given).
double ram_buffer_estimate_gb(std::uint32_t fps, std::uint32_t quality, FrameSize size, std::uint32_t clip_seconds);
// Below 12 GiB the switch carries "wenig RAM" while it is off.
bool low_ram(std::uint64_t total_bytes);
// The hint of "Puffer im RAM"; `mount` is the clip folder's mount point.
std::string ram_hint(bool buffer_ram, double estimate_gb, std::uint64_t total_bytes, std::string_view mount);

// The "Größe" value: measured Mbit/s (at least 1) when a game ran, else the
// estimate for the size and rate; MB per minute rounded to tens.
std::int64_t megabytes_per_minute(const BenchmarkResult& r, bool game_named);

struct ColouredText {
    std::string text;
    Color color;
};
ColouredText frame_rate_text(double measured_fps, std::uint32_t target_fps, double dropped_percent);
std::string load_percent_text(double percent);
std::optional<ColouredText> video_chip_text(std::optional<double> percent);

// The toast after "Übernehmen".
struct ToastText {
    std::string title;
    std::string detail;
};
ToastText level_applied_toast(const QualityLevel& level, bool any_profiles);

// The hint of the version row: the update check's status while it has one,
// else where updates come from; a build without an update address says so
// instead of naming no host.
std::string update_hint(std::string_view update_status, std::string_view update_host);

// A key for the test map: the label with blanks as "_".
std::string ui_map_key(std::string_view label);

}  // namespace reelvane::ui
