#pragma once
// The one way a changed Settings takes effect: normalise, register changed
// hotkeys, change the autostart entry, save the file, publish the settings,
// set the mixer values and, when the recording has to change, run one
// supervisor tick on a thread of its own. Runs on the caller's thread.
//
// Applies are serialised: one lock covers a whole apply, so the window, the
// hotkey thread and the game-watch loop never lose each other's changes.

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "core/settings_file.hpp"
#include "video/monitors.hpp"

namespace reelvane {

// The services an apply reaches. An empty hotkey or autostart member means
// that service is not part of this program: the step is skipped.
struct ApplyServices {
    // Replaces the registered hotkeys (clip, toggle, temp); waits for the hotkey thread.
    std::function<Status(const std::string&, const std::string&, const std::string&)> register_hotkeys;
    std::function<Status(bool)> set_autostart;
    std::function<Status(const Settings&)> save_settings;     // empty: the settings file
    std::function<void()> start_supervisor_thread;            // empty: one tick on a new thread
    std::function<std::vector<video::MonitorInfo>()> monitors;  // empty: asks the X server
};

// Start-up fills the program's services once.
void set_apply_services(ApplyServices services);

// The stored (normalised) settings, or the text of the step that failed.
// `why` tells the settings file whether the user made this change (the
// window) or the program did (the benchmark, the quality step-down, the
// buffer hotkey): only the user's may replace a file that failed to load.
Result<Settings> apply_settings(AppState& state, Settings next, SettingsChange why = SettingsChange::automatic);
// The same with changes made to the live settings inside the lock, so a
// change made meanwhile by another apply is not overwritten (the buffer
// toggle of the hotkey thread).
Result<Settings> apply_settings_with(AppState& state, const std::function<void(Settings&)>& edit);

// With explicit services (tests).
Result<Settings> apply_settings(AppState& state, Settings next, const ApplyServices& services,
                                SettingsChange why = SettingsChange::automatic);
Result<Settings> apply_settings_with(AppState& state, const std::function<void(Settings&)>& edit,
                                     const ApplyServices& services);

}  // namespace reelvane
