#pragma once
// The one way a changed Settings takes effect: normalise, register changed
// hotkeys, change the autostart entry, save the file, publish the settings,
// set the mixer values and tell the recorder thread, which restarts, starts
// or stops the recording when it has to follow. Runs on the caller's thread.
//
// Applies are serialised: one lock covers a whole apply, so the window, the
// recorder thread (buffer hotkey) and the game watch never lose each other's
// changes.

#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "app/recorder_commands.hpp"
#include "app/recorder_setup.hpp"
#include "app/settings_store.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "core/settings_file.hpp"
#include "desktop/hotkeys.hpp"
#include "video/monitors.hpp"

namespace reelvane {

// The apply as its callers reach it.
class SettingsApply {
public:
    virtual ~SettingsApply() = default;
    // The stored (normalised) settings, or the text of the step that failed.
    // `why` tells the settings file whether the user made this change (the
    // window) or the program did (the benchmark, the quality step-down, the
    // buffer hotkey): only the user's may replace a file that failed to load.
    virtual Result<Settings> apply(Settings next, SettingsChange why) = 0;
    // The same with the change made to the live settings inside the apply's
    // lock, so a change made meanwhile by another apply is not overwritten;
    // always the program's own change.
    virtual Result<Settings> apply_with(const std::function<void(Settings&)>& edit) = 0;
};

// Where an apply writes outside the program: the autostart entry and the settings file.
class ApplyDesk {
public:
    virtual ~ApplyDesk() = default;
    virtual Status set_autostart(bool on) = 0;
    virtual Status save_settings(const Settings& s, SettingsChange why) = 0;
};

// The desktop's autostart entry and the settings file.
class ProgramApplyDesk final : public ApplyDesk {
public:
    Status set_autostart(bool on) override;
    Status save_settings(const Settings& s, SettingsChange why) override;
};

class SettingsApplier final : public SettingsApply {
public:
    SettingsApplier(SettingsStore& settings, HotkeyRegistrar& hotkeys, ApplyDesk& desk, RecorderCommands& recorder);

    Result<Settings> apply(Settings next, SettingsChange why) override;
    Result<Settings> apply_with(const std::function<void(Settings&)>& edit) override;

private:
    Result<Settings> apply_locked(const Settings& old, Settings next, SettingsChange why);

    SettingsStore& settings_;
    HotkeyRegistrar& hotkeys_;
    ApplyDesk& desk_;
    RecorderCommands& recorder_;
    std::mutex apply_mutex_;
};

// Whether the recording must follow a change of the settings: a different
// configuration for the game that runs, or a change of the switches that
// decide whether it runs at all.
bool recording_must_follow(const Settings& old, const Settings& next, const DetectedGame& game,
                           std::span<const video::MonitorInfo> monitors);

}  // namespace reelvane
