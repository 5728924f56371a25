#include "app/app_state.hpp"

#include "core/settings_file.hpp"

namespace reelvane {

AppState& app_state() {
    // Never destroyed: detached threads use it until the process ends.
    static auto* state = new AppState();
    return *state;
}

Settings settings_snapshot() {
    auto slot = app_state().settings.lock();
    if (!*slot) *slot = load_settings();
    return clone_settings(**slot);
}

void store_settings(Settings s) { app_state().settings.replace(std::optional<Settings>(std::move(s))); }

void push_event(AppEvent event) {
    if (!ui_present()) return;
    app_state().events.lock()->push_back(std::move(event));
    request_repaint();
}

}  // namespace reelvane
