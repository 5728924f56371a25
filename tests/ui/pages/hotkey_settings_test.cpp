// The section "Tastenkürzel" and its capture: the capture's frames over a
// fake keyboard, then the whole window's update in a headless toolkit over
// a fake core, with the controls found through the test map (TW_TEST_UIMAP).

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/settings_ui_fixture.hpp"
#include "ui/pages/hotkey_capture.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"

namespace reelvane::ui {
namespace {

using Outcome = CaptureStep::Outcome;
using platform::HeldKeys;

constexpr std::uint16_t kF9 = 0x78;
constexpr std::uint16_t kEsc = 0x1B;

HeldKeys keys(std::vector<std::uint16_t> codes, bool ctrl = false, bool shift = false, bool alt = false,
              bool super = false) {
    HeldKeys h;
    h.key_codes = std::move(codes);
    h.modifiers = {.shift = shift, .control = ctrl, .alt = alt, .super = super};
    return h;
}
HeldKeys nothing() { return {}; }

// A capture started with arming off, fed one keyboard state per frame; the
// first frame that ends it, or waiting after the last.
CaptureStep run_capture(const std::vector<HeldKeys>& frames) {
    bool armed = false;
    for (const HeldKeys& f : frames) {
        CaptureStep step = capture_step(armed, f);
        if (step.outcome != Outcome::waiting) return step;
    }
    return {};
}

TEST(HotkeyCapture, FramesOfTheKeyboardDecideTheChord) {
    const struct {
        const char* name;
        std::vector<HeldKeys> frames;
        Outcome outcome;
        std::string hotkey;
    } cases[] = {
        {"a key held since before the click never counts, even with modifiers added",
         {keys({kF9}), keys({kF9}), keys({kF9}, true, true)},
         Outcome::waiting,
         ""},
        {"once everything was up, the chord counts",
         {keys({kF9}), nothing(), keys({kF9}, true, true)},
         Outcome::chosen,
         "Ctrl+Shift+F9"},
        {"a modifier held from before keeps the capture unarmed",
         {keys({}, false, true), keys({kF9}, false, true)},
         Outcome::waiting,
         ""},
        {"modifiers alone never end it",
         {nothing(), keys({}, true), keys({}, true, true), keys({}, true, true, true, true), nothing()},
         Outcome::waiting,
         ""},
        {"Escape cancels", {nothing(), keys({kEsc})}, Outcome::cancelled, ""},
        {"Escape with a modifier cancels too", {nothing(), keys({kEsc}, true)}, Outcome::cancelled, ""},
        {"modifiers are written in their fixed order",
         {nothing(), keys({kF9}, true, true, true, true)},
         Outcome::chosen,
         "Ctrl+Shift+Alt+Super+F9"},
        {"a key without a name neither counts nor keeps it unarmed",
         {keys({0xE9}), keys({0xE9, 0x71})},
         Outcome::chosen,
         "F2"},
        {"the lowest code of several held keys wins", {nothing(), keys({0x41, kF9, 0x20})}, Outcome::chosen, "Space"},
        {"an arrow takes its written name", {nothing(), keys({0x26})}, Outcome::chosen, "ArrowUp"},
        {"codes of the modifier keys are skipped", {nothing(), keys({0xA0, 0x5B, 0x41})}, Outcome::chosen, "A"},
    };
    for (const auto& c : cases) {
        const CaptureStep step = run_capture(c.frames);
        EXPECT_EQ(step.outcome, c.outcome) << c.name;
        EXPECT_EQ(step.hotkey, c.hotkey) << c.name;
    }
}

TEST(HotkeyCapture, ToastDetailWritesCtrlTheGermanWay) {
    EXPECT_EQ(hotkey_toast_detail("Ctrl+Shift+F9"), "Strg+Shift+F9");
    EXPECT_EQ(hotkey_toast_detail("Shift+F8"), "Shift+F8");
    EXPECT_EQ(hotkey_toast_detail("Ctrl+Alt+Super+Ctrl"), "Strg+Alt+Super+Strg");
}

class FakeKeyboard final : public HotkeyKeySource {
public:
    std::optional<HeldKeys> held() override { return now; }
    std::optional<HeldKeys> now = HeldKeys{};
};

// The window on the section "Tastenkürzel" with the default hotkeys (F8,
// Shift+F8, none for the toggle), a fake keyboard and a core that records
// what it is asked to apply.
class HotkeySection : public test::SettingsUiFixture {
protected:
    void SetUp() override {
        h.services.hotkey_keys = keyboard;
        h.services.hotkeys_need_x11_focus = [this] { return x11_focus_only; };
        refusal_text = "Ctrl+Shift+F9 ist schon von einem anderen Programm belegt.";
        start();
        app().navigate(Page::Settings);
        app().settings_section = SettingsSection::Hotkeys;
        h.frame();
    }

    // Through the whole window.
    void click(const std::string& id) { click_in_window(find_after_window_frame(id).center()); }
    // The core's settings changed elsewhere; the window copies them in its next frame.
    void set_stored(const std::function<void(Settings&)>& change) {
        Settings s = h.core.settings.snapshot();
        change(s);
        h.core.settings.store(s);
        h.frame();
    }
    // The keyboard in this state for one frame.
    void frame_with(HeldKeys held) {
        keyboard->now = std::move(held);
        h.frame();
    }

    std::shared_ptr<FakeKeyboard> keyboard = std::make_shared<FakeKeyboard>();
    bool x11_focus_only = false;
};

TEST_F(HotkeySection, ChordPressedAfterTheClickIsStoredWithAToast) {
    click("hotkey_toggle");
    ASSERT_EQ(app().hotkey_capture, static_cast<std::uint32_t>(HotkeyRow::toggle));
    frame_with(nothing());  // the click's button is up: armed
    EXPECT_EQ(find("hotkey_toggle").width(), 230);
    frame_with(keys({}, true, true));  // modifiers first: still capturing
    EXPECT_TRUE(app().hotkey_capture);
    frame_with(keys({kF9}, true, true));
    EXPECT_FALSE(app().hotkey_capture);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].hotkey_toggle, "Ctrl+Shift+F9");
    EXPECT_EQ(applied[0].hotkey_clip, "F8");
    EXPECT_EQ(app().settings.hotkey_toggle, "Ctrl+Shift+F9");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Tastenkürzel gespeichert");
    EXPECT_EQ(app().toast->detail, "Strg+Shift+F9");
    EXPECT_FALSE(app().toast->is_error);
    // The box shows the new chord; the toggle row now has its remove button.
    frame_with(nothing());
    float want = 0;
    h.ui.frame([&] {
        DrawListPainter p = window_painter();
        want = std::round(hotkey_box_width(p, "Ctrl+Shift+F9", false));
    });
    EXPECT_GT(want, 96);
    EXPECT_EQ(find("hotkey_toggle").width(), want);
}

// The window draws the click's effect before it shows the frame: the box
// is in capture on the frame of the click and armed by it, so the very next
// frame's chord counts (no frame in between, as when the pointer rests).
TEST_F(HotkeySection, TheClicksFrameShowsTheCaptureAndTheFirstChordCounts) {
    click("hotkey_toggle");
    EXPECT_EQ(find("hotkey_toggle").width(), 230);
    frame_with(keys({kF9}, true, true));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].hotkey_toggle, "Ctrl+Shift+F9");
}

TEST_F(HotkeySection, RefusedChordShowsTheCoresTextAndKeepsTheOldKey) {
    reject = true;
    click("hotkey_clip");
    frame_with(nothing());
    frame_with(keys({kF9}, true, true));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().settings.hotkey_clip, "F8");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "Ctrl+Shift+F9 ist schon von einem anderen Programm belegt.");
    EXPECT_TRUE(app().toast->is_error);
}

TEST_F(HotkeySection, EscapeEndsTheCaptureWithoutAChange) {
    click("hotkey_clip");
    frame_with(nothing());
    frame_with(keys({kEsc}));
    EXPECT_FALSE(app().hotkey_capture);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(app().toast);
    EXPECT_EQ(app().settings.hotkey_clip, "F8");
    click("hotkey_clip");  // and the box starts the next capture
    EXPECT_TRUE(app().hotkey_capture);
}

TEST_F(HotkeySection, LeavingTheSectionEndsTheCapture) {
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"another section", [this] { click("stab0"); }},
        {"another page", [this] { app().navigate(Page::Clips); }},
        {"hidden window", [this] { h.shell.visible = false; }},
        {"minimised window", [this] { h.shell.minimized = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().navigate(Page::Settings);
        app().settings_section = SettingsSection::Hotkeys;
        h.shell.visible = true;
        h.shell.minimized = false;
        click("hotkey_temp");
        ASSERT_TRUE(app().hotkey_capture);
        frame_with(nothing());  // armed
        c.leave();
        frame_with(nothing());
        EXPECT_FALSE(app().hotkey_capture);
        // Back on the section, the next key typed is only a key.
        h.shell.visible = true;
        h.shell.minimized = false;
        app().navigate(Page::Settings);
        app().settings_section = SettingsSection::Hotkeys;
        frame_with(keys({kF9}));
        frame_with(nothing());
        EXPECT_TRUE(applied.empty());
    }
}

// A row after the first once began at the card's edge instead of inside
// its margin: the toolkit's new lines started at the window's indent.
TEST_F(HotkeySection, EveryRowOfTheCardStartsAtTheSameMargin) {
    h.frame();
    const auto m = map();
    const float left = m.at("Clip_speichern").min.x;
    EXPECT_EQ(m.at("Temp-Clip_speichern").min.x, left);
    EXPECT_EQ(m.at("Puffer_an/aus").min.x, left);
    EXPECT_EQ(m.at("Puffer_an/aus").max.x, m.at("Clip_speichern").max.x);
}

// A Wayland desktop without global shortcuts: the card says above its rows
// that the keys act only while an X11 program has the focus; the rows stay.
TEST_F(HotkeySection, WithoutGlobalShortcutsTheCardSaysTheKeysNeedAnX11Program) {
    h.frame();
    const auto before = map();
    EXPECT_FALSE(before.contains("hotkey_x11_note"));

    x11_focus_only = true;
    h.frame();
    const auto m = map();
    ASSERT_TRUE(m.contains("hotkey_x11_note"));
    const auto& note = m.at("hotkey_x11_note");
    EXPECT_GT(note.height(), 10);
    EXPECT_LE(note.max.y, m.at("Clip_speichern").min.y) << "the note stands above the first row";
    EXPECT_EQ(note.min.x, m.at("Clip_speichern").min.x) << "inside the card's margin";
    EXPECT_EQ(m.at("hotkey_clip").width(), before.at("hotkey_clip").width());
}

TEST_F(HotkeySection, OnlyTheTempAndToggleRowsCanBeEmptied) {
    set_stored([](Settings& s) { s.hotkey_toggle = "F10"; });
    h.frame();
    const auto m = map();
    EXPECT_FALSE(m.contains("Clip_speichern#1")) << "the clip row has only its box";
    EXPECT_EQ(m.at("Clip_speichern#0"), m.at("hotkey_clip"));
    EXPECT_EQ(m.at("Temp-Clip_speichern#0").width(), 30) << "the remove button right of the box";
    EXPECT_EQ(m.at("Temp-Clip_speichern#1"), m.at("hotkey_temp"));
    EXPECT_TRUE(m.contains("Puffer_an/aus#1"));

    click("Temp-Clip_speichern#0");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].hotkey_temp, "");
    EXPECT_EQ(applied[0].hotkey_toggle, "F10");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Tastenkürzel entfernt");
    EXPECT_FALSE(app().hotkey_capture) << "the remove button starts no capture";
    h.frame();
    EXPECT_FALSE(map().contains("Temp-Clip_speichern#1"));
    EXPECT_EQ(find("hotkey_temp").width(), 150) << "an empty box";

    set_stored([](Settings& s) { s.hotkey_clip.clear(); });  // even an empty clip key has no remove button
    h.frame();
    EXPECT_FALSE(map().contains("Clip_speichern#1"));
}

}  // namespace
}  // namespace reelvane::ui
