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
#include "core/recorder_status.hpp"
#include "core/settings.hpp"
#include "desktop/cloud.hpp"
#include "app/ui_msg.hpp"
#include "ui/kit/painter.hpp"
#include "ui/state/intents.hpp"
#include "ui/state/settings_page_state.hpp"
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

// The page's heading and its strip of sections; a click on a tab shows its
// section from this frame on (and asks the app to keep it). Returns the
// section whose cards follow.
struct SettingsPageView {
    SettingsSection section;
    TextureRef grad;
};
SettingsSection settings_page_head(const SettingsPageView& view, Painter& p, float width, Intents& intents);

// Each section draws from its view and the page's state and says what its
// clicks ask for; the wrapper of the same name builds the view from the app.
struct RecordingView {
    const Settings& settings;
    TextureRef grad;
    const std::vector<video::MonitorInfo>& monitors;
    std::optional<BenchmarkState> bench;     // the test running or last run
    std::vector<QualityLevel> levels;        // the benchmark's levels, when it has results
    std::string_view engine_label;           // of the recorder's status
    std::uint64_t total_memory = 0;          // bytes
    std::string clip_mount;                  // the mount point of the clip folder; empty: unknown
};
void recording_settings(const RecordingView& view, Painter& p, float width, Intents& intents);

struct GeneralView {
    const Settings& settings;
    TextureRef grad;
    PathResult clip_dir;
    bool update_available = false;
    std::string_view update_status;
    std::string update_host;
};
void general_settings(const GeneralView& view, Painter& p, float width, Intents& intents);

struct SoundView {
    const Settings& settings;
    TextureRef grad;
    const RecorderStatus& status;
    const std::optional<AudioDevices>& devices;
    float peak_out = 0;  // the largest samples since the last frame
    float peak_mic = 0;
};
void sound_settings(const SoundView& view, SettingsPageState& state, Painter& p, float width, Intents& intents);

struct FeedbackView {
    const Settings& settings;
    TextureRef grad;
    std::optional<std::string_view> game;  // the running game's name
};
void feedback_settings(const FeedbackView& view, SettingsPageState& state, Painter& p, float width,
                       Intents& intents);

struct HotkeyView {
    const Settings& settings;
    std::optional<std::uint32_t> capture;  // the row being captured
    bool x11_only = false;                 // the hotkeys act only while an X11 program has the focus
};
void hotkey_settings(const HotkeyView& view, Painter& p, float width, Intents& intents);

struct InClipView {
    const Settings& settings;
    TextureRef grad;
    const std::optional<std::vector<std::string>>& cameras;  // none: not asked for yet
};
void in_clip_settings(const InClipView& view, Painter& p, float width, Intents& intents);

struct CloudView {
    TextureRef grad;
    const std::optional<Account>& account;
    std::string_view cloud_error;
    bool connecting = false;
};
void cloud_settings(const CloudView& view, SettingsPageState& state, Painter& p, float width, Intents& intents);

// The wrappers: each builds its section's view from the app and leaves the
// intents in app.intents.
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
