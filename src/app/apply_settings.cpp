#include "app/apply_settings.hpp"

#include <mutex>

#include "app/recorder_setup.hpp"
#include "app/supervisor.hpp"
#include "core/game_profile.hpp"
#include "base/guarded.hpp"
#include "core/settings_file.hpp"

namespace reelvane {

namespace {

Guarded<ApplyServices>& program_services() {
    static auto* services = new Guarded<ApplyServices>();
    return *services;
}

std::mutex& apply_mutex() {
    static auto* m = new std::mutex();
    return *m;
}

bool hotkeys_differ(const Settings& a, const Settings& b) {
    return a.hotkey_clip != b.hotkey_clip || a.hotkey_toggle != b.hotkey_toggle || a.hotkey_temp != b.hotkey_temp;
}

// Whether the recording must follow: a different configuration for the
// running game, or a change of the switches that decide whether it runs.
bool recording_must_follow(AppState& state, const Settings& old, const Settings& next,
                           const ApplyServices& services) {
    DetectedGame game;
    if (const auto current = state.current_game.copy()) game.id = current->id;
    game.pid = state.game_pid.copy();
    const auto monitors = services.monitors ? services.monitors() : video::enumerate_monitors();
    const RecorderConfig a = make_recorder_config(settings_for_game(old, game.id), game, monitors);
    const RecorderConfig b = make_recorder_config(settings_for_game(next, game.id), game, monitors);
    return recorder_config_changed(a, b) || old.buffer_on != next.buffer_on || old.only_in_game != next.only_in_game;
}

// Step 1 onwards, with the apply lock held.
Result<Settings> apply_locked(AppState& state, const Settings& old, Settings next, const ApplyServices& services,
                              SettingsChange why) {
    Settings n = normalize_settings(std::move(next));

    if (services.register_hotkeys && hotkeys_differ(old, n)) {
        if (auto ok = services.register_hotkeys(n.hotkey_clip, n.hotkey_toggle, n.hotkey_temp); !ok) {
            // Put the keys that worked before back; their result changes nothing here.
            (void)services.register_hotkeys(old.hotkey_clip, old.hotkey_toggle, old.hotkey_temp);
            return std::unexpected(ok.error());
        }
    }
    if (services.set_autostart && old.autostart != n.autostart)
        if (auto ok = services.set_autostart(n.autostart); !ok) return std::unexpected(ok.error());

    if (auto ok = services.save_settings ? services.save_settings(n) : save_settings(n, why); !ok)
        return std::unexpected(ok.error());

    state.settings.replace(std::optional<Settings>(clone_settings(n)));
    publish_mixer_values(n);

    if (recording_must_follow(state, old, n, services)) {
        if (services.start_supervisor_thread)
            services.start_supervisor_thread();
        else
            start_supervisor_thread();
    }
    return n;
}

Settings live_settings(AppState& state) {
    auto slot = state.settings.lock();
    if (!*slot) *slot = load_settings();
    return clone_settings(**slot);
}

}  // namespace

void set_apply_services(ApplyServices services) { program_services().replace(std::move(services)); }

Result<Settings> apply_settings(AppState& state, Settings next, const ApplyServices& services, SettingsChange why) {
    std::lock_guard lock(apply_mutex());
    return apply_locked(state, live_settings(state), std::move(next), services, why);
}

Result<Settings> apply_settings_with(AppState& state, const std::function<void(Settings&)>& edit,
                                     const ApplyServices& services) {
    std::lock_guard lock(apply_mutex());
    const Settings old = live_settings(state);
    Settings next = clone_settings(old);
    edit(next);
    return apply_locked(state, old, std::move(next), services, SettingsChange::automatic);
}

Result<Settings> apply_settings(AppState& state, Settings next, SettingsChange why) {
    return apply_settings(state, std::move(next), program_services().copy(), why);
}

Result<Settings> apply_settings_with(AppState& state, const std::function<void(Settings&)>& edit) {
    return apply_settings_with(state, edit, program_services().copy());
}

}  // namespace reelvane
