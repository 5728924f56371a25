#pragma once
// The settings page: heading, the strip of the seven sections and the cards
// of the selected one. This module draws the sections "Aufnahme" and
// "Allgemein"; the others are drawn by their own modules over the same rows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_link.hpp"
#include "core/benchmark_progress.hpp"
#include "base/errors.hpp"
#include "base/folders.hpp"
#include "core/settings.hpp"
#include "ui/kit/painter.hpp"
#include "video/monitors.hpp"

namespace reelvane::ui {

class UiApp;
enum class SettingsSection : std::uint8_t;

// What the two sections ask of the core and the desktop. The program binds
// its modules (program_settings_page_services); tests bind fakes.
struct SettingsPageServices {
    std::function<std::vector<video::MonitorInfo>()> monitors;
    std::function<std::vector<QualityLevel>(const Settings&)> quality_levels;
    std::function<std::uint64_t()> total_memory;  // bytes of physical memory
    // One benchmark run on the calling thread, writing the given record;
    // empty: the running program's automatic quality.
    std::function<void(const BenchmarkProgressRef&)> run_benchmark;
    // Empty: the clip folder of the live settings.
    std::function<PathResult()> clip_dir;
    // The mount point of the file system a folder lies on.
    std::function<std::optional<std::string>(const std::filesystem::path&)> mount_point;
    std::function<void(std::string_view)> shell_open;
    std::function<std::string()> update_host;
};
SettingsPageServices program_settings_page_services();
// Replaces the services (tests); an empty member keeps the program's own.
void set_settings_page_services(SettingsPageServices services);
const SettingsPageServices& settings_page_services();

// Values 1–6 draw their section, anything else "Aufnahme".
SettingsSection section_to_draw(SettingsSection section);

// The body of the page's benchmark thread: the run, and the record marked
// finished on every way out (a refused run, an exception), so the page
// never waits for a test that has ended.
void settings_benchmark_body(const BenchmarkProgressRef& progress, AppActions& program);
// The same rule around any benchmark run (the screenshot walk's too).
void run_benchmark_marking_finished(const BenchmarkProgressRef& progress, const std::function<void()>& run);

// The sections, each at the page's width.
// The clip folder the page shows: the page's own service, else the live settings'.
PathResult settings_clip_dir(UiApp& app);

void recording_settings(UiApp& app, Painter& p, float width);
void general_settings(UiApp& app, Painter& p, float width);
void sound_settings(UiApp& app, Painter& p, float width);
void feedback_settings(UiApp& app, Painter& p, float width);
void hotkey_settings(UiApp& app, Painter& p, float width);
void in_clip_settings(UiApp& app, Painter& p, float width);
void cloud_settings(UiApp& app, Painter& p, float width);

}  // namespace reelvane::ui
