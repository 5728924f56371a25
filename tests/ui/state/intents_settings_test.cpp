// The settings page's intents as the app carries them out after a frame:
// an edit's own toast only when it was stored, the list in its order, and
// the requests that must happen once.

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>

#include "support/ui_app_harness.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {
namespace {

TEST(SettingsIntents, AnEditsOwnToastFollowsOnlyAStoredEdit) {
    struct Case {
        const char* name;
        bool refused;
        std::optional<EditSetting::Toast> own;
        std::optional<std::string> title;  // of the toast afterwards
        bool error;
    };
    const Case cases[] = {
        {"stored, with its toast", false, EditSetting::Toast{"Ton-Gerät gespeichert", "Headset"},
         "Ton-Gerät gespeichert", false},
        {"refused: the refusal's toast, not its own", true, EditSetting::Toast{"Ton-Gerät gespeichert", "Headset"},
         "Nicht gespeichert", true},
        {"stored, without a toast", false, std::nullopt, std::nullopt, false},
        {"refused, without a toast", true, std::nullopt, "Nicht gespeichert", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiAppHarness h;
        h.apply = [&c](Settings s) -> Result<Settings> {
            if (c.refused) return std::unexpected(std::string("Datei schreibgeschützt"));
            return s;
        };
        UiApp& app = h.start();
        app.toast.reset();
        const std::string before = app.settings.audio_output;
        app.intents.emplace_back(
            SettingsIntent{settings_edit_intent([](Settings& s) { s.audio_output = "Headset"; }, c.own)});
        apply_intents(app, app.intents);

        EXPECT_TRUE(app.intents.empty());
        EXPECT_EQ(app.settings.audio_output, c.refused ? before : std::string("Headset"));
        ASSERT_EQ(app.toast.has_value(), c.title.has_value());
        if (!c.title) continue;
        EXPECT_EQ(app.toast->title, *c.title);
        EXPECT_EQ(app.toast->is_error, c.error);
        if (!c.refused) {
            EXPECT_EQ(app.toast->detail, "Headset");
        }
    }
}

TEST(SettingsIntents, CarriedOutInOrderWithTheCamerasAskedForOnce) {
    test::UiAppHarness h;
    UiApp& app = h.start();
    h.started.clear();
    const std::uint32_t fps = app.settings.fps;
    app.hotkey_armed = true;

    // Each edit sees the one before it; a page that draws twice before the
    // answer still asks for the cameras once.
    app.intents.emplace_back(SettingsIntent{ListCameras{}});
    app.intents.emplace_back(SettingsIntent{settings_edit_intent([](Settings& s) { s.fps *= 2; })});
    app.intents.emplace_back(SettingsIntent{settings_edit_intent([](Settings& s) { s.fps += 1; })});
    app.intents.emplace_back(SettingsIntent{ListCameras{}});
    app.intents.emplace_back(SettingsIntent{StartHotkeyCapture{2}});
    app.intents.emplace_back(SettingsIntent{SelectSettingsSection{SettingsSection::Hotkeys}});
    apply_intents(app, app.intents);

    EXPECT_EQ(app.settings.fps, fps * 2 + 1);
    EXPECT_EQ(std::ranges::count(h.started, std::string("camera list")), 1);
    EXPECT_EQ(app.hotkey_capture, 2u);
    EXPECT_FALSE(app.hotkey_armed) << "the click that started the capture must not count";
    EXPECT_EQ(app.settings_section, SettingsSection::Hotkeys);
}

TEST(SettingsIntents, TheSaveSoundPlaysOnceForThePressThatChangedTheVolume) {
    test::UiAppHarness h;
    UiApp& app = h.start();
    const auto plays = [&h] {
        return std::ranges::count_if(h.started, [](const std::string& s) { return s.starts_with("save sound"); });
    };

    // A release after a stored change plays; the next release alone does not.
    h.started.clear();
    app.intents.emplace_back(SettingsIntent{SetSaveSoundVolume{40}});
    app.intents.emplace_back(SettingsIntent{PreviewSaveFeedback{.volume_released = true}});
    apply_intents(app, app.intents);
    EXPECT_EQ(plays(), 1);
    app.intents.emplace_back(SettingsIntent{PreviewSaveFeedback{.volume_released = true}});
    apply_intents(app, app.intents);
    EXPECT_EQ(plays(), 1);

    // A refused change leaves nothing to play at its release.
    h.apply = [](Settings) -> Result<Settings> { return std::unexpected(std::string("Datei schreibgeschützt")); };
    app.intents.emplace_back(SettingsIntent{SetSaveSoundVolume{60}});
    app.intents.emplace_back(SettingsIntent{PreviewSaveFeedback{.volume_released = true}});
    apply_intents(app, app.intents);
    EXPECT_EQ(plays(), 1);
}

}  // namespace
}  // namespace reelvane::ui
