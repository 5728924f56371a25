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
class UiServices;
enum class SettingsSection : std::uint8_t;

// The program's answers to two of the page's questions (its services use them).
std::uint64_t physical_memory_bytes();
std::string update_server_host();  // of the update source

// Values 1–6 draw their section, anything else "Aufnahme".
SettingsSection section_to_draw(SettingsSection section);

// The body of the page's benchmark thread: the run, and the record marked
// finished on every way out (a refused run, an exception), so the page
// never waits for a test that has ended.
void settings_benchmark_body(const BenchmarkProgressRef& progress, UiServices& services);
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
