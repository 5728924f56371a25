// Applying settings: what each failure leaves behind, when a supervisor tick
// follows, and that applies from several threads lose no change.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/apply_settings.hpp"
#include "app_fakes.hpp"
#include "recorder/mixer.hpp"

namespace reelvane {
namespace {

using Hotkeys = std::array<std::string, 3>;

// Records every call the apply makes; each service fails when told to.
struct ServiceLog {
    std::mutex mutex;
    std::vector<Hotkeys> registered;
    std::vector<bool> autostart;
    std::vector<Settings> saved;
    int ticks = 0;
    std::string fail_hotkey;  // a key text that cannot be registered
    bool fail_autostart = false;
    bool fail_save = false;
    std::atomic<int> saving{0};
    std::atomic<int> overlaps{0};

    ApplyServices services() {
        return ApplyServices{
            .register_hotkeys =
                [this](const std::string& a, const std::string& b, const std::string& c) -> Status {
                std::lock_guard lock(mutex);
                registered.push_back({a, b, c});
                if (!fail_hotkey.empty() && (a == fail_hotkey || b == fail_hotkey || c == fail_hotkey))
                    return std::unexpected("Kürzel \"" + fail_hotkey + "\" ist schon vergeben");
                return {};
            },
            .set_autostart =
                [this](bool on) -> Status {
                std::lock_guard lock(mutex);
                autostart.push_back(on);
                if (fail_autostart) return std::unexpected("Autostart-Datei: Keine Berechtigung (os error 13)");
                return {};
            },
            .save_settings =
                [this](const Settings& s) -> Status {
                if (saving.fetch_add(1) != 0) overlaps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                saving.fetch_sub(1);
                std::lock_guard lock(mutex);
                if (fail_save) return std::unexpected("Einstellungen speichern: Kein Platz (os error 28)");
                saved.push_back(s);
                return {};
            },
            .start_supervisor_thread =
                [this] {
                    std::lock_guard lock(mutex);
                    ++ticks;
                },
            .monitors = [] { return test::one_monitor(); },
        };
    }
};

class ApplySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        s.out_volume = 90;
        store_settings(s);
        mixer_out_volume = 90;
    }

    test::TempDir home{"reelvane-apply"};
    test::AppStateReset reset{home.path()};
    ServiceLog calls;
};

TEST_F(ApplySettingsTest, FailureTable) {
    const Settings before = settings_snapshot();
    const struct {
        const char* name;
        std::function<void(ServiceLog&)> arrange;
        const char* error;
        std::vector<Hotkeys> registered;
        std::vector<bool> autostart;
    } cases[] = {
        {"hotkey refused: the old keys come back",
         [](ServiceLog& l) { l.fail_hotkey = "F13"; },
         "Kürzel \"F13\" ist schon vergeben",
         {{"F13", "", "Shift+F8"}, {"F8", "", "Shift+F8"}},
         {}},
        {"autostart refused: the new keys stay",
         [](ServiceLog& l) { l.fail_autostart = true; },
         "Autostart-Datei: Keine Berechtigung (os error 13)",
         {{"F13", "", "Shift+F8"}},
         {true}},
        {"file not written",
         [](ServiceLog& l) { l.fail_save = true; },
         "Einstellungen speichern: Kein Platz (os error 28)",
         {{"F13", "", "Shift+F8"}},
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceLog l;
        c.arrange(l);
        Settings next = before;
        next.hotkey_clip = "F13";
        next.autostart = true;
        next.out_volume = 150;
        next.fps = 120;
        const auto result = apply_settings(app_state(), next, l.services());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(l.registered, c.registered);
        EXPECT_EQ(l.autostart, c.autostart);
        EXPECT_TRUE(l.saved.empty()) << "the file stays as it was";
        EXPECT_EQ(settings_snapshot(), before);
        EXPECT_EQ(mixer_out_volume.load(), 90u);
        EXPECT_EQ(l.ticks, 0) << "the recording stays as it was";
    }
}

TEST_F(ApplySettingsTest, OnlyTheSoundVolume) {
    Settings next = settings_snapshot();
    next.sound_volume = 30;
    const auto result = apply_settings(app_state(), next, calls.services());
    ASSERT_TRUE(result);
    EXPECT_TRUE(calls.registered.empty()) << "unchanged hotkeys are not registered again";
    EXPECT_TRUE(calls.autostart.empty());
    ASSERT_EQ(calls.saved.size(), 1u);
    EXPECT_EQ(calls.saved[0].sound_volume, 30u);
    EXPECT_EQ(settings_snapshot().sound_volume, 30u);
    EXPECT_EQ(calls.ticks, 0);
}

TEST_F(ApplySettingsTest, WhatMakesTheRecordingFollow) {
    const struct {
        const char* name;
        std::function<void(Settings&)> edit;
        bool tick;
    } cases[] = {
        {"fps", [](Settings& s) { s.fps = 144; }, true},
        {"buffer switched off", [](Settings& s) { s.buffer_on = false; }, true},
        {"only in game", [](Settings& s) { s.only_in_game = false; }, true},
        {"max height", [](Settings& s) { s.max_height = 720; }, true},
        {"microphone device", [](Settings& s) { s.audio_input = "mic"; }, true},
        {"facecam position", [](Settings& s) { s.cam_pos = "tl"; }, true},
        {"microphone volume", [](Settings& s) { s.mic_volume = 150; }, false},
        {"noise suppression", [](Settings& s) { s.mic_denoise = 0; }, false},
        {"notice position", [](Settings& s) { s.overlay_pos = "bl"; }, false},
        {"profile of another game", [](Settings& s) { s.profiles["cs2"] = GameProfile{.fps = 30}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ServiceLog l;
        Settings next = settings_snapshot();
        c.edit(next);
        ASSERT_TRUE(apply_settings(app_state(), next, l.services()));
        EXPECT_EQ(l.ticks, c.tick ? 1 : 0);
    }
}

TEST_F(ApplySettingsTest, ProfileOfTheRunningGameRestarts) {
    app_state().current_game.replace(test::test_game());
    Settings next = settings_snapshot();
    next.profiles["valorant"] = GameProfile{.fps = 30, .quality = 15, .clip_seconds = 30};
    ASSERT_TRUE(apply_settings(app_state(), next, calls.services()));
    EXPECT_EQ(calls.ticks, 1);
}

TEST_F(ApplySettingsTest, NormalisesAndCapsTheMixer) {
    Settings next = settings_snapshot();
    next.mic_volume = 300;
    next.fps = 1000;
    const auto result = apply_settings(app_state(), next, calls.services());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mic_volume, 200u);
    EXPECT_EQ(result->fps, 240u);
    EXPECT_EQ(settings_snapshot().mic_volume, 200u);
    EXPECT_EQ(mixer_mic_volume.load(), 200u);
}

TEST_F(ApplySettingsTest, WithoutHotkeyOrAutostartServiceTheRestStillApplies) {
    ApplyServices services = calls.services();
    services.register_hotkeys = nullptr;
    services.set_autostart = nullptr;
    Settings next = settings_snapshot();
    next.hotkey_clip = "F9";
    next.autostart = true;
    const auto result = apply_settings(app_state(), next, services);
    ASSERT_TRUE(result);
    EXPECT_EQ(settings_snapshot().hotkey_clip, "F9");
    EXPECT_EQ(calls.saved.size(), 1u);
}

// The window changes the frame rate while the hotkey thread switches the
// buffer: both changes must survive, whatever the order.
TEST_F(ApplySettingsTest, ConcurrentAppliesLoseNoChange) {
    const auto services = calls.services();
    constexpr int kRounds = 20;
    std::thread window([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(apply_settings_with(app_state(), [i](Settings& s) { s.clip_seconds = 10 + i; }, services));
    });
    std::thread hotkeys([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(apply_settings_with(app_state(), [](Settings& s) { s.buffer_on = !s.buffer_on; }, services));
    });
    window.join();
    hotkeys.join();
    const Settings s = settings_snapshot();
    EXPECT_EQ(s.clip_seconds, 10u + kRounds - 1);
    EXPECT_TRUE(s.buffer_on) << "an even number of toggles";
    EXPECT_EQ(calls.overlaps, 0) << "two applies never ran at once";
    EXPECT_EQ(calls.saved.back(), s) << "the file holds the last state";
}

}  // namespace
}  // namespace reelvane
