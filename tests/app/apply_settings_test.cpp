// Applying settings: what each failure leaves behind, when the recording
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
struct ServiceLog final : HotkeyRegistrar, ApplyDesk {
    // Guards the vectors, because ConcurrentAppliesLoseNoChange reaches this log from two threads.
    // The two atomics stay outside it so that they can count saves that overlap.
    std::mutex mutex;
    std::vector<Hotkeys> registered;
    std::vector<bool> autostart;
    std::vector<Settings> saved;
    std::vector<SettingsChange> whys;
    std::string fail_hotkey;  // a key text that cannot be registered
    bool fail_autostart = false;
    bool fail_save = false;
    std::atomic<int> saving{0};
    std::atomic<int> overlaps{0};

    Status register_hotkeys(const std::string& a, const std::string& b, const std::string& c) override {
        std::lock_guard lock(mutex);
        // Noted before the failure check, so a refused attempt shows up in the list as well.
        registered.push_back({a, b, c});
        // An empty fail_hotkey means no failure. Without that check it would match the unassigned
        // middle key, which is also an empty text.
        if (!fail_hotkey.empty() && (a == fail_hotkey || b == fail_hotkey || c == fail_hotkey))
            return std::unexpected("Kürzel \"" + fail_hotkey + "\" ist schon vergeben");
        return {};
    }
    Status set_autostart(bool on) override {
        std::lock_guard lock(mutex);
        autostart.push_back(on);
        if (fail_autostart) return std::unexpected("Autostart-Datei: Keine Berechtigung (os error 13)");
        return {};
    }
    Status save_settings(const Settings& s, SettingsChange why) override {
        // fetch_add returns the count from before the call, so anything but 0 means another save
        // is still between here and the fetch_sub.
        if (saving.fetch_add(1) != 0) overlaps.fetch_add(1);
        // Holds the save open for 2 ms so that a second apply running at the same time would very
        // likely be caught inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        saving.fetch_sub(1);
        // Locked only after the counted stretch. Taken at the top, the mutex itself would keep
        // saves apart and overlaps could not rise.
        std::lock_guard lock(mutex);
        // A failed save leaves saved and whys untouched, which is how FailureTable tells that no
        // file was written.
        if (fail_save) return std::unexpected("Einstellungen speichern: Kein Platz (os error 28)");
        saved.push_back(s);
        whys.push_back(why);
        return {};
    }
};

// What the applies told the recorder thread, which here nobody takes.
std::vector<command::SettingsApplied> posted(RecorderCommands& commands) {
    std::stop_source given_up;
    // The stop is requested before take gets the token, since tests also call this with nothing
    // posted and expect an empty list back.
    given_up.request_stop();
    std::vector<command::SettingsApplied> out;
    for (auto& c : commands.take(given_up.get_token()))
        if (auto* applied = std::get_if<command::SettingsApplied>(&c)) out.push_back(std::move(*applied));
    return out;
}

class ApplySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        s.out_volume = 90;
        settings.store(s);
        // The mixer volume lives outside the fixture and would carry over from one test to the
        // next. It starts equal to the stored 90, so a failed apply that touched it would show.
        mixer_out_volume = 90;
    }
    Settings settings_snapshot() { return settings.snapshot(); }
    Result<Settings> apply_settings(Settings next, ServiceLog& log, SettingsChange why = SettingsChange::deliberate) {
        // A new applier for each call; what lasts between calls is the store, the command queue
        // and the log. The log stands in for both the hotkey registrar and the desk.
        SettingsApplier applier(settings, log, log, commands);
        return applier.apply(std::move(next), why);
    }

    // The directory comes before private_home, which takes its path, and is destroyed after it.
    test::TempDir home{"reelvane-apply"};
    test::PrivateProgramHome private_home{home.path()};
    SettingsStore settings{settings_default()};
    RecorderCommands commands;
    ServiceLog calls;
};

// The cases share one store and one command queue, so each must leave both as it found them or the
// next one starts from a wrong state.
TEST_F(ApplySettingsTest, FailureTable) {
    const Settings before = settings_snapshot();
    const struct {
        const char* name;
        std::function<void(ServiceLog&)> arrange;
        const char* error;
        // The calls expected in order. A refused F13 gives two entries, the attempt and then F8
        // again, and autostart is not reached. In the later cases a single entry shows that the
        // new keys were not taken back.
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
        // Four edits, each with its own trace: the key and autostart reach the services, 150 would
        // show in the mixer, and 120 fps is a change the recording would have to follow.
        Settings next = before;
        next.hotkey_clip = "F13";
        next.autostart = true;
        next.out_volume = 150;
        next.fps = 120;
        const auto result = apply_settings(next, l);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(l.registered, c.registered);
        EXPECT_EQ(l.autostart, c.autostart);
        EXPECT_TRUE(l.saved.empty()) << "the file stays as it was";
        EXPECT_EQ(settings_snapshot(), before);
        // Still 90 and not 150, so the mixer must not be touched before the save has succeeded.
        EXPECT_EQ(mixer_out_volume.load(), 90u);
        EXPECT_TRUE(posted(commands).empty()) << "the recording stays as it was";
    }
}

TEST_F(ApplySettingsTest, OnlyTheSoundVolume) {
    Settings next = settings_snapshot();
    next.sound_volume = 30;
    const auto result = apply_settings(next, calls);
    ASSERT_TRUE(result);
    EXPECT_TRUE(calls.registered.empty()) << "unchanged hotkeys are not registered again";
    EXPECT_TRUE(calls.autostart.empty());
    ASSERT_EQ(calls.saved.size(), 1u);
    EXPECT_EQ(calls.saved[0].sound_volume, 30u);
    EXPECT_EQ(settings_snapshot().sound_volume, 30u);
    // The recorder thread hears of every apply and decides itself.
    const auto told = posted(commands);
    ASSERT_EQ(told.size(), 1u);
    // 70 is the default, as SetUp changes only the output volume. The command carries the state
    // before and after the apply.
    EXPECT_EQ(told[0].old.sound_volume, 70u);
    EXPECT_EQ(told[0].next.sound_volume, 30u);
    // The empty game argument stands for no game running.
    EXPECT_FALSE(recording_must_follow(told[0].old, told[0].next, {}, test::one_monitor()));
}

TEST(RecordingMustFollow, WhatMakesTheRecordingFollow) {
    const struct {
        const char* name;
        std::function<void(Settings&)> edit;
        bool follows;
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
    const Settings old = settings_default();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy of the defaults, so exactly one setting differs and the
        // verdict belongs to it alone.
        Settings next = old;
        c.edit(next);
        EXPECT_EQ(recording_must_follow(old, next, {}, test::one_monitor()), c.follows);
    }
}

TEST(RecordingMustFollow, ProfileOfTheRunningGame) {
    const Settings old = settings_default();
    Settings next = old;
    next.profiles["valorant"] = GameProfile{.fps = 30, .quality = 15, .clip_seconds = 30};
    // The same pair of settings is judged twice; only the detected game differs, and its id has to
    // match the profile's key.
    EXPECT_TRUE(recording_must_follow(old, next, DetectedGame{.id = "valorant", .pid = 4711}, test::one_monitor()));
    EXPECT_FALSE(recording_must_follow(old, next, {}, test::one_monitor())) << "on the desktop the profile does not count";
}

TEST_F(ApplySettingsTest, NormalisesAndCapsTheMixer) {
    Settings next = settings_snapshot();
    next.mic_volume = 300;
    next.fps = 1000;
    const auto result = apply_settings(next, calls);
    ASSERT_TRUE(result);
    // 300 becomes 200 and 1000 becomes 240. The caller gets the limited values back, and the store
    // and the mixer hold the limited volume too.
    EXPECT_EQ(result->mic_volume, 200u);
    EXPECT_EQ(result->fps, 240u);
    EXPECT_EQ(settings_snapshot().mic_volume, 200u);
    EXPECT_EQ(mixer_mic_volume.load(), 200u);
}

// The window changes the frame rate while the recorder thread switches the
// buffer: both changes must survive, whatever the order.
TEST_F(ApplySettingsTest, ConcurrentAppliesLoseNoChange) {
    // Both threads go through this one applier; the fixture's helper would build a separate one
    // per call.
    SettingsApplier applier(settings, calls, calls, commands);
    constexpr int kRounds = 20;
    std::thread window([&] {
        // The edit works on the settings it is handed and touches one field. Applying an earlier
        // snapshot instead could write back an old buffer_on and undo the other thread's toggle.
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(applier.apply_with([i](Settings& s) { s.clip_seconds = 10 + i; }));
    });
    std::thread recorder([&] {
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(applier.apply_with([](Settings& s) { s.buffer_on = !s.buffer_on; }));
    });
    // Both threads must have ended before calls.saved is read below without its mutex.
    window.join();
    recorder.join();
    const Settings s = settings_snapshot();
    // The last round has i = 19, which gives 29.
    EXPECT_EQ(s.clip_seconds, 10u + kRounds - 1);
    // Twenty toggles from the default true end at true again; a single lost one would leave false.
    EXPECT_TRUE(s.buffer_on) << "an even number of toggles";
    EXPECT_EQ(calls.overlaps, 0) << "two applies never ran at once";
    EXPECT_EQ(calls.saved.back(), s) << "the file holds the last state";
}

}  // namespace
}  // namespace reelvane
