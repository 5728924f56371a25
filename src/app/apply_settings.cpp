/*
 * Turns requested settings into the live ones. apply and apply_with take the lock, read the live
 * settings as the old state and pass both states to apply_locked. That runs the steps that can
 * fail first and returns the first error; the new settings are published and posted to the
 * recorder thread only after the file is written.
 */
#include "app/apply_settings.hpp"

#include "app/recorder_setup.hpp"
#include "core/game_profile.hpp"
#include "core/settings_file.hpp"
#include "desktop/autostart.hpp"

namespace reelvane {

namespace {

bool hotkeys_differ(const Settings& a, const Settings& b) {
    return a.hotkey_clip != b.hotkey_clip || a.hotkey_toggle != b.hotkey_toggle || a.hotkey_temp != b.hotkey_temp;
}

}  // namespace

Status ProgramApplyDesk::set_autostart(bool on) { return reelvane::set_autostart(on); }
Status ProgramApplyDesk::save_settings(const Settings& s, SettingsChange why) { return reelvane::save_settings(s, why); }

bool recording_must_follow(const Settings& old, const Settings& next, const DetectedGame& game,
                           std::span<const video::MonitorInfo> monitors) {
    // Both states are first resolved for the running game, so only differences that survive that
    // step count. The two switches below are compared as the user set them.
    const RecorderConfig a = make_recorder_config(settings_for_game(old, game.id), game, monitors);
    const RecorderConfig b = make_recorder_config(settings_for_game(next, game.id), game, monitors);
    return recorder_config_changed(a, b) || old.buffer_on != next.buffer_on || old.only_in_game != next.only_in_game;
}

SettingsApplier::SettingsApplier(SettingsStore& settings, HotkeyRegistrar& hotkeys, ApplyDesk& desk,
                                 RecorderCommands& recorder)
    : settings_(settings), hotkeys_(hotkeys), desk_(desk), recorder_(recorder) {}

Result<Settings> SettingsApplier::apply_locked(const Settings& old, Settings next, SettingsChange why) {
    Settings n = normalize_settings(std::move(next));

    // Compares the normalised keys, so an apply that leaves them alone does not touch the
    // registration.
    if (hotkeys_differ(old, n)) {
        if (auto ok = hotkeys_.register_hotkeys(n.hotkey_clip, n.hotkey_toggle, n.hotkey_temp); !ok) {
            // Put the keys that worked before back; their result changes nothing here.
            (void)hotkeys_.register_hotkeys(old.hotkey_clip, old.hotkey_toggle, old.hotkey_temp);
            return std::unexpected(ok.error());
        }
    }
    if (old.autostart != n.autostart)
        if (auto ok = desk_.set_autostart(n.autostart); !ok) return std::unexpected(ok.error());

    if (auto ok = desk_.save_settings(n, why); !ok) return std::unexpected(ok.error());

    settings_.store(clone_settings(n));
    publish_mixer_values(n);
    // The recorder thread decides whether the recording follows, with the game it records.
    recorder_.post(command::SettingsApplied{.old = clone_settings(old), .next = clone_settings(n)});
    return n;
}

Result<Settings> SettingsApplier::apply(Settings next, SettingsChange why) {
    std::lock_guard lock(apply_mutex_);
    return apply_locked(settings_.snapshot(), std::move(next), why);
}

Result<Settings> SettingsApplier::apply_with(const std::function<void(Settings&)>& edit) {
    std::lock_guard lock(apply_mutex_);
    const Settings old = settings_.snapshot();
    Settings next = clone_settings(old);
    // Runs with apply_mutex_ held, which is not recursive, so an edit must not call apply or
    // apply_with.
    edit(next);
    return apply_locked(old, std::move(next), SettingsChange::automatic);
}

}  // namespace reelvane
