/*
 * Turns a polled snapshot of the held keys into a stored hotkey text such as "Ctrl+Shift+F9".
 * poll_hotkey_capture drives it: while app.hotkey_capture names a row, each frame's snapshot goes
 * through capture_step, and a chosen text is written to that row's settings field.
 * app.hotkey_armed carries the only memory between frames. It is set here but not cleared, so a
 * new capture has to start with it false.
 */
#include "ui/pages/hotkey_capture.hpp"

#include <algorithm>
#include <bitset>
#include <vector>

#include "desktop/hotkeys.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr std::uint16_t kEscape = 0x1B;

// Shift, Control, Alt, the two Windows keys and their left and right forms.
bool is_modifier_code(unsigned code) {
    return (code >= 0x10 && code <= 0x12) || code == 0x5B || code == 0x5C || (code >= 0xA0 && code <= 0xA5);
}

class WindowKeySource final : public HotkeyKeySource {
public:
    std::optional<platform::HeldKeys> held() override { return platform::read_held_keys(); }
};

}  // namespace

std::shared_ptr<HotkeyKeySource> window_key_source() { return std::make_shared<WindowKeySource>(); }

CaptureStep capture_step(bool& armed, const platform::HeldKeys& held) {
    const platform::KeyModifiers& m = held.modifiers;
    std::bitset<256> down;
    for (const std::uint16_t code : held.key_codes)
        if (code < down.size()) down.set(code);

    // Codes are tried in ascending order, so with 0x41 and 0x42 both held and named, 0x41 is
    // chosen. Keys without a name are passed over and do not block arming either.
    for (unsigned code = 8; code <= 254; ++code) {
        if (is_modifier_code(code) || !down.test(code)) continue;
        const auto name = hotkey_key_name(static_cast<std::uint16_t>(code));
        if (!name) continue;
        // A named key held before arming keeps the capture waiting, and this early return also
        // skips the arming below.
        if (!armed) return {};
        if (code == kEscape) return {CaptureStep::Outcome::cancelled, {}};
        std::vector<std::string> parts;
        if (m.control) parts.emplace_back("Ctrl");
        if (m.shift) parts.emplace_back("Shift");
        if (m.alt) parts.emplace_back("Alt");
        if (m.super) parts.emplace_back("Super");
        parts.push_back(*name);
        std::string text;
        for (const auto& part : parts) {
            if (!text.empty()) text += '+';
            text += part;
        }
        return {CaptureStep::Outcome::chosen, std::move(text)};
    }
    // Arming takes one frame with everything released; a key can be chosen in a later frame at the
    // earliest.
    if (!m.control && !m.shift && !m.alt && !m.super) armed = true;
    return {};
}

std::string hotkey_toast_detail(std::string_view hotkey) {
    std::string out;
    for (std::size_t i = 0; i < hotkey.size();) {
        if (hotkey.substr(i).starts_with("Ctrl")) {
            out += "Strg";
            i += 4;
        } else {
            out += hotkey[i++];
        }
    }
    return out;
}

std::string& hotkey_text(Settings& s, std::uint32_t row) {
    switch (static_cast<HotkeyRow>(row)) {
        case HotkeyRow::clip: return s.hotkey_clip;
        case HotkeyRow::temp: return s.hotkey_temp;
        case HotkeyRow::toggle: break;
    }
    return s.hotkey_toggle;
}

void poll_hotkey_capture(UiApp& app) {
    if (!app.hotkey_capture) return;
    ShellFrame& window = app.window();
    if (app.page != Page::Settings || section_to_draw(app.settings_section) != SettingsSection::Hotkeys ||
        !window.is_visible() || window.is_minimized()) {
        app.hotkey_capture.reset();
        return;
    }
    HotkeyKeySource* const source = app.services().hotkey_keys();
    if (!source) return;
    const auto held = source->held();
    // A failed read leaves the row and the armed flag as they are, so the next frame tries again.
    if (!held) return;
    CaptureStep step = capture_step(app.hotkey_armed, *held);
    if (step.outcome == CaptureStep::Outcome::waiting) return;
    // Copied before the reset, which empties the optional the row lives in.
    const std::uint32_t row = *app.hotkey_capture;
    app.hotkey_capture.reset();
    if (step.outcome == CaptureStep::Outcome::cancelled) return;
    if (app.edit_settings([&](Settings& s) { hotkey_text(s, row) = step.hotkey; }))
        app.show_toast_detail("Tastenkürzel gespeichert", hotkey_toast_detail(step.hotkey), false, "check");
}

}  // namespace reelvane::ui
