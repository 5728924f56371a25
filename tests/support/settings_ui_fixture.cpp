/*
 * Drives the settings page with a core whose apply is replaced by a recorder. The constructor
 * names the map file and installs that recorder; a test then calls start() before it draws or
 * clicks. Page clicks and frames share draw_and_apply, so an intent raised by a click is carried
 * out within the same frame callback.
 */
#include "support/settings_ui_fixture.hpp"

#include <expected>

#include "ui/pages/pages.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::test {

SettingsUiFixture::SettingsUiFixture() {
    env.set("TW_TEST_UIMAP", map_file().string());
    h.apply = [this](Settings s) -> Result<Settings> {
        applied.push_back(s);
        if (reject(s)) return std::unexpected(refusal_text);
        return s;
    };
}

void SettingsUiFixture::start(std::optional<ImVec2> display) {
    h.start();
    ImGui::SetCurrentContext(h.ui.context());
    // GetIO belongs to the current context, which is why that is set first.
    if (display) ImGui::GetIO().DisplaySize = *display;
}

void SettingsUiFixture::draw() {
    ui::settings_page(app(), kPageWidth);
    ui::ui_map_flush();
}

void SettingsUiFixture::draw_and_apply() {
    draw();
    ui::apply_intents(app(), app().intents);
}

void SettingsUiFixture::frame() {
    h.ui.frame([this] { draw_and_apply(); });
}

void SettingsUiFixture::click_at(ImVec2 at) {
    h.ui.click(at, [this] { draw_and_apply(); });
}

void SettingsUiFixture::click(const std::string& id, float dx) {
    frame();
    const UiMap m = map();
    const auto it = m.find(id);
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_NE(it, m.end()) << "no " << id << " in the test map";
    const ui::Rect& r = it->second;
    // For a rectangle from x = 100 to 300, dx = 10 clicks at 110, dx = -10 at 290 and dx = 0 at
    // 200.
    click_at({dx == 0 ? r.center().x : dx > 0 ? r.min.x + dx : r.max.x + dx, r.center().y});
}

ui::Rect SettingsUiFixture::find_after_window_frame(const std::string& id) {
    h.frame();
    return find(id);
}

void SettingsUiFixture::click_in_window(ImVec2 at) {
    h.click(at);
    h.ui.move_mouse({5, 5});
}

}  // namespace reelvane::test
