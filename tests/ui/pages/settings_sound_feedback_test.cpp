// The sections "Ton" and "Rückmeldung" of the settings page: their numbers
// and texts, and the page in a headless toolkit over the fake core of the
// app harness, whose sound and notice services write what they were asked
// into the harness's log. Controls are found through the test map
// (TW_TEST_UIMAP).

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "recorder/mixer.hpp"
#include "support/settings_ui_fixture.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_feedback.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_sound.hpp"

namespace reelvane::ui {
namespace {

// ---- numbers and texts

TEST(SoundLevels, PeaksMapFromMinus60DbToFullScale) {
    // The level is 1 + 20·log10(peak) / 60, held between 0 and 1. A peak of 0.01 is -40 dB and
    // gives 1 - 40/60 = 1/3; 0.001 is -60 dB and gives 0. Zero, negative values and NaN have no
    // usable logarithm and count as silence, while infinity counts as full.
    const struct {
        float peak;
        float level;
    } cases[] = {
        {0.001f, 0.0f},
        {0.01f, 1.0f / 3},
        {0.1f, 2.0f / 3},
        {1.0f, 1.0f},
        {0.0005f, 0.0f},
        {2.0f, 1.0f},
        {0.0f, 0.0f},
        {-0.5f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {-0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(level_from_peak(c.peak), c.level, 1e-4) << "peak " << c.peak;
}

TEST(SoundLevels, BarFallsAFixedStepPerFrameAndALouderPeakWins) {
    // The result is the larger of the new level and the shown bar less 0.06, so silence takes the
    // bar from 1.0 to 0.94 and then 0.88.
    float bar = falling_level(level_from_peak(1.0f), 0.0f);
    EXPECT_EQ(bar, 1.0f);
    bar = falling_level(level_from_peak(0.0f), bar);
    EXPECT_NEAR(bar, 0.94f, 1e-6);
    bar = falling_level(level_from_peak(0.0f), bar);
    EXPECT_NEAR(bar, 0.88f, 1e-6);
    // 0.9 beats the 0.82 the bar would have fallen to, so the bar jumps up at once instead of
    // climbing in steps.
    EXPECT_NEAR(falling_level(0.9f, bar), 0.9f, 1e-6);
    EXPECT_EQ(falling_level(0.0f, 0.03f), 0.0f);  // never below silence
    // A NaN left in the bar must not survive, or the bar would never recover; the new level
    // replaces it.
    EXPECT_EQ(falling_level(0.25f, std::numeric_limits<float>::quiet_NaN()), 0.25f);
}

TEST(SoundStatus, TellsWhatTheRecorderHears) {
    RecorderStatus s;
    EXPECT_EQ(sound_status_text(s), "Aufnahme läuft gerade nicht");
    s.audio_note = "Spiel + Mikro";  // a note left from before counts only while running
    EXPECT_EQ(sound_status_text(s), "Aufnahme läuft gerade nicht");
    s.running = true;
    EXPECT_EQ(sound_status_text(s), "gerade: Spiel + Mikro");
    // Running without a note is a state of its own, told apart from not running at all.
    s.audio_note.clear();
    EXPECT_EQ(sound_status_text(s), "wird verbunden …");
}

std::vector<std::string> labels_of(const DeviceOptions& d) {
    std::vector<std::string> out;
    for (const auto& o : d.options) out.push_back(o.label);
    return out;
}

TEST(SoundDevices, OptionsNameTheDefaultAndKeepAnUnpluggedChoice) {
    const std::vector<std::string> devices{"Kopfhörer", "Lautsprecher"};
    // An empty default_name means the default is unknown and leaves out the brackets; an empty
    // stored means the system default, option 0. A stored device that is not in the list is
    // appended as the last option and selected, so opening the page does not lose the choice.
    const struct {
        const char* name;
        std::string default_name;
        std::string stored;
        std::vector<std::string> labels;
        std::size_t selected;
    } cases[] = {
        {"default known", "Kopfhörer", "", {"System-Standard (Kopfhörer)", "Kopfhörer", "Lautsprecher"}, 0},
        {"default unknown", "", "", {"System-Standard", "Kopfhörer", "Lautsprecher"}, 0},
        {"stored present", "", "Lautsprecher", {"System-Standard", "Kopfhörer", "Lautsprecher"}, 2},
        {"stored unplugged",
         "Kopfhörer",
         "USB-Headset",
         {"System-Standard (Kopfhörer)", "Kopfhörer", "Lautsprecher", "USB-Headset (nicht angeschlossen)"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceOptions d = device_options(devices, c.default_name, c.stored);
        EXPECT_EQ(labels_of(d), c.labels);
        EXPECT_EQ(d.selected, c.selected);
        // names and options run in parallel: the index the user picks in options finds the value
        // to store in names. The first value is empty, which stands for the system default.
        ASSERT_EQ(d.names.size(), d.options.size());
        EXPECT_EQ(d.names[0], "");
        // Only the unplugged case has four labels: the default, two devices and the missing one.
        // Its name stays plain "USB-Headset", while the note about being unplugged is part of the
        // label only.
        EXPECT_EQ(d.names.back(), c.labels.size() == 4 ? c.stored : "Lautsprecher");
        // The toast names the plain default, and a device by its label.
        EXPECT_EQ(device_choice_label(d, 0), "System-Standard");
        EXPECT_EQ(device_choice_label(d, d.options.size() - 1), c.labels.back());
    }
}

TEST(SoundDevices, RepeatedAndEmptyNamesStayDistinctOptions) {
    // Two devices of the same name need different ids, because the toolkit tells options apart by
    // id and not by label. Of the two equal names the first is selected, index 1 after the
    // default.
    const std::vector<std::string> devices{"USB Audio", "USB Audio", ""};
    const DeviceOptions d = device_options(devices, "", "USB Audio");
    ASSERT_EQ(d.options.size(), 4u);
    std::set<std::string> ids;
    for (const auto& o : d.options) ids.insert(o.id);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(d.selected, 1u);
    EXPECT_EQ(d.names[3], "");  // a device named "" is not the default's option
    EXPECT_EQ(d.options[3].label, "");
}

TEST(SoundDevices, DenoiseHintFollowsTheLevel) {
    EXPECT_EQ(denoise_hint(0), "Aus – das Mikro wird unverändert aufgenommen");
    EXPECT_EQ(denoise_hint(1), "Normal – Lüfter, Rauschen und Brummen weg, Stimme bleibt natürlich");
    EXPECT_EQ(denoise_hint(2), "Stark – dazu sind zwischen den Worten auch Tastatur und Klicks stumm");
    // A level beyond the known ones reads as the strongest instead of reaching past the texts.
    EXPECT_EQ(denoise_hint(7), denoise_hint(2));
}

TEST(FeedbackChips, CustomChipCutsLongNamesByCharacters) {
    // Up to 18 characters stay whole, and a longer name keeps 16 and gets the ellipsis. The umlaut
    // rows have two bytes per character: 18 of them are 36 bytes and still fit, which a count of
    // bytes would get wrong.
    const struct {
        std::string file;
        std::string label;
    } cases[] = {
        {"", "Eigener …"},
        {"abcdefghijklmnopqr", "♪ abcdefghijklmnopqr"},  // 18 kept
        {"abcdefghijklmnopqrs", "♪ abcdefghijklmnop…"},  // 19 cut to 16
        {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "♪ ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"},  // "Ä" is one character
        {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "♪ ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ…"},
    };
    for (const auto& c : cases) {
        const auto labels = sound_chip_labels(c.file);
        ASSERT_EQ(labels.size(), 6u);
        // The custom chip comes last in the labels as it does in the ids, so one index serves both
        // lists.
        EXPECT_EQ(labels[5], c.label) << c.file;
    }
    const auto labels = sound_chip_labels("");
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
              (std::vector<std::string>{"Pling", "Ping", "Glocke", "Klick", "Pop"}));
    EXPECT_EQ(sound_chip_ids(), (std::vector<std::string_view>{"pling", "ping", "chime", "click", "pop", "custom"}));
}

TEST(FeedbackChips, ClickTable) {
    // The edit column is the sound_name to store, and nullopt stores nothing. A click on the
    // custom chip either selects the imported file or asks for one: it asks if there is no file
    // yet or if the custom sound is already chosen.
    const struct {
        const char* name;
        std::string chip, sound_name, sound_file;
        std::optional<std::string> edit;
        bool preview, pick;
    } cases[] = {
        {"built-in sound", "ping", "custom", "horn.wav", "ping", true, false},
        {"custom without a file", "custom", "pling", "", std::nullopt, false, true},
        {"custom with a file, not chosen yet", "custom", "pling", "horn.wav", "custom", true, false},
        {"custom already chosen", "custom", "custom", "horn.wav", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChipClick k = sound_chip_click(c.chip, c.sound_name, c.sound_file);
        EXPECT_EQ(k.sound_name, c.edit);
        EXPECT_EQ(k.preview, c.preview);
        EXPECT_EQ(k.pick_file, c.pick);
    }
}

TEST(FeedbackTexts, NoticeHintsAndCorners) {
    // Without a game the text begins with "Clip". Below a minute the length is given in seconds,
    // and 90 becomes 1:30 minutes.
    EXPECT_EQ(test_notice_text(std::nullopt, 30), "Clip · letzte 30 Sekunden");
    EXPECT_EQ(test_notice_text("Valorant", 90), "Valorant · letzte 1:30 Minuten");
    EXPECT_EQ(notice_corner_label("bc"), "unten in der Mitte");
    // An unknown or empty corner falls back to the top right, so a strange stored value still has
    // a label.
    EXPECT_EQ(notice_corner_label("xy"), "oben rechts");
    EXPECT_EQ(notice_corner_label(""), "oben rechts");
    EXPECT_EQ(which_sound_hint("custom", "horn.wav"),
              "Eigener Sound: horn.wav – nochmal klicken für eine andere Datei");
    EXPECT_EQ(which_sound_hint("custom", ""),
              "Oder nimm einen eigenen: MP3, WAV, OGG … (max. 3 Sekunden werden genutzt)");
    // The imported file is named only while the custom sound is chosen; with a built-in one the
    // hint is the general invitation, even if a file exists.
    EXPECT_EQ(which_sound_hint("pling", "horn.wav"), which_sound_hint("custom", ""));
}

// The kit's own ids are hashed rather than taken from the window, so a
// press held over several frames must be kept alive by the kit.
TEST(KitSliderDrag, FollowsThePointerUntilTheRelease) {
    test::HeadlessUi ui;
    std::uint32_t value = 100;
    SliderResult last;
    const auto draw = [&] {
        DrawListPainter p = window_painter();
        last = slider_widget(p, value, 0, 200, 5, {});
        // The changed value is fed back for the next frame as the page would do it; without that
        // each frame would start again from 100.
        if (last.changed) value = last.value;
    };
    const float left = 8, y = 8 + 12;  // the page window's padding
    // 85 is the middle of a track 170 wide and stands for 100, the present value, so the press
    // itself changes nothing.
    ui.move_mouse({left + 85, y});
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    // The value is x / 170 · 200, rounded to the nearest step of 5: 60 gives 70.6 and so 70, 40
    // gives 47.1 and so 45, 20 gives 23.5 and so 25. At -30 the pointer is left of the widget; the
    // drag goes on and the value stops at 0.
    for (const auto& [x, want] : {std::pair{60.0f, 70u}, {40.0f, 45u}, {20.0f, 25u}, {-30.0f, 0u}}) {
        ui.move_mouse({left + x, y});
        ui.frame(draw);
        EXPECT_EQ(value, want) << "pointer at " << x;
        // finished stays false as long as the button is held, which lets a caller wait for the end
        // of a drag.
        EXPECT_FALSE(last.finished);
    }
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_TRUE(last.finished);  // released off the widget
    EXPECT_FALSE(last.changed);
}

// ---- the sections in the harness

class SoundSections : public test::SettingsUiFixture {
protected:
    void SetUp() override {
        start(ImVec2{1280, 2600});
        app().page = Page::Settings;
        // The peaks are globals shared by all tests in the process. Taking them sets them to zero,
        // so a level raised elsewhere cannot move the bars here.
        take_peak(peak_out_level);
        take_peak(peak_mic_level);
    }
    void TearDown() override {
        // Taken again, so that a test that raised a peak leaves nothing behind for the next one,
        // whichever fixture that uses.
        take_peak(peak_out_level);
        take_peak(peak_mic_level);
    }

    std::size_t open_popups() const { return h.ui.context()->OpenPopupStack.Size; }
    // Option i of the open dropdown list of that many.
    void choose_option(std::size_t i, std::size_t options) {
        // A list that did not open, or a second one left open, ends the helper here, before the
        // popup stack is read at index 0.
        ASSERT_EQ(open_popups(), 1u);
        frame();  // the list has found its place
        const ImGuiWindow* list = h.ui.context()->OpenPopupStack[0].Window;
        ASSERT_NE(list, nullptr);
        const float top = list->DC.CursorStartPos.y;
        // The rows are equally high, so the content's height divided by their number gives one
        // row. Option 2 of 3 is clicked 2.5 rows below the top, in its middle. A wrong options
        // count would hit another row.
        const float row = (list->DC.CursorMaxPos.y - top) / float(options);
        click_at({list->DC.CursorStartPos.x + 20, top + row * (float(i) + 0.5f)});
    }
    std::vector<std::string> log_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& s : h.started)
            if (s.starts_with(prefix)) out.push_back(s);
        return out;
    }
};

TEST_F(SoundSections, MicOffLeavesItsFourSubRowsInertAndDrawsNoMicBar) {
    app().settings_section = SettingsSection::Sound;
    // The order is outputs, inputs, default output, default input. The microphone list therefore
    // has three options: the system default, "Headset-Mikro" and "Webcam".
    app().audio_devices = AudioDevices{{"Lautsprecher"}, {"Headset-Mikro", "Webcam"}, "Lautsprecher", "Webcam"};
    for (const bool mic : {false, true}) {
        SCOPED_TRACE(mic ? "mic on" : "mic off");
        Settings s = settings_default();
        s.mic = mic;
        // Starting from 2 makes the last click visible, since the leftmost choice stores 0.
        s.mic_denoise = 2;
        app().settings = s;
        frame();
        EXPECT_TRUE(map().contains("level_out"));
        EXPECT_EQ(map().contains("level_mic"), mic);

        applied.clear();
        // The same four clicks run in both rounds. With the microphone off they must queue
        // nothing, and with it on they must give one edit each, so the first round cannot pass
        // merely because the clicks missed.
        click("Mikrofon#0");
        EXPECT_EQ(open_popups(), mic ? 1u : 0u) << "the microphone list";
        if (mic) {
            // Option 2 is "Webcam". The open list must be closed by a choice before the next row
            // can be clicked.
            ASSERT_NO_FATAL_FAILURE(choose_option(2, 3));
        }
        click("Mikro-Lautstärke_im_Clip#0", 10);
        click("Getrennte_Tonspuren#0");
        click("Rauschunterdrückung#0", 10);
        if (!mic) {
            EXPECT_TRUE(applied.empty());
            continue;
        }
        ASSERT_EQ(applied.size(), 4u);
        EXPECT_EQ(applied[0].audio_input, "Webcam");
        // The click lands 10 pixels from the slider's left edge, so a low value is expected; the
        // exact one is left open.
        EXPECT_LT(applied[1].mic_volume, 20u);
        EXPECT_TRUE(applied[2].audio_tracks);
        EXPECT_EQ(applied[3].mic_denoise, 0u);
    }
}

TEST_F(SoundSections, ChosenDeviceIsStoredWithAToastThatNamesIt) {
    app().settings_section = SettingsSection::Sound;
    app().audio_devices = AudioDevices{{"Kopfhörer", "Lautsprecher"}, {}, "Kopfhörer", ""};
    // Control #0 of this row is the reload button at the right and #1 the dropdown, which here
    // offers the default and two devices.
    click("Ton-Ausgabe_(Spiel-Sound)#1");
    ASSERT_NO_FATAL_FAILURE(choose_option(2, 3));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().settings.audio_output, "Lautsprecher");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Ton-Gerät gespeichert");
    EXPECT_EQ(app().toast->detail, "Lautsprecher");

    click("Ton-Ausgabe_(Spiel-Sound)#1");
    ASSERT_NO_FATAL_FAILURE(choose_option(0, 3));
    // What is stored for the default is the empty name, not the label shown in the list or in the
    // toast.
    EXPECT_EQ(app().settings.audio_output, "");
    EXPECT_EQ(app().toast->detail, "System-Standard");

    // A device the core refused is not reported as stored.
    reject = true;
    click("Ton-Ausgabe_(Spiel-Sound)#1");
    ASSERT_NO_FATAL_FAILURE(choose_option(1, 3));
    EXPECT_EQ(app().settings.audio_output, "");
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "Datei schreibgeschützt");
}

TEST_F(SoundSections, DropdownsWaitForTheListsAndReloadAsksAgain) {
    app().settings_section = SettingsSection::Sound;
    // Lists that were never delivered differ from empty ones: without them there is no dropdown at
    // all, but the reload button has to stay, being the way to ask again.
    app().audio_devices.reset();
    frame();
    EXPECT_TRUE(map().contains("Ton-Ausgabe_(Spiel-Sound)#0"));  // the reload button
    EXPECT_FALSE(map().contains("Ton-Ausgabe_(Spiel-Sound)#1"));
    EXPECT_FALSE(map().contains("Mikrofon#0"));
    h.started.clear();
    click("Ton-Ausgabe_(Spiel-Sound)#0");
    // The whole log is compared, so the click asks for the devices once and starts nothing else.
    EXPECT_EQ(h.started, std::vector<std::string>{"audio devices"});
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Geräteliste wird aktualisiert");
    EXPECT_EQ(app().toast->detail, "");
    EXPECT_TRUE(applied.empty());
}

TEST_F(SoundSections, SectionTakesThePeaksEachFrame) {
    app().settings_section = SettingsSection::Sound;
    app().settings.mic = true;
    // The two peaks go in as raw values and come out as levels: 1.0 is full scale, and 0.01 at -40
    // dB is a third of the bar.
    raise_peak(peak_out_level, 1.0f);
    raise_peak(peak_mic_level, 0.01f);
    frame();
    EXPECT_EQ(app().settings_page.level_out, 1.0f);
    EXPECT_NEAR(app().settings_page.level_mic, 1.0f / 3, 1e-4);
    // Drawing takes the peak and leaves zero, so each frame sees only what was heard since the one
    // before.
    EXPECT_EQ(peak_out_level.load(), 0.0f);
    EXPECT_EQ(peak_mic_level.load(), 0.0f);
    frame();
    // Nothing new was raised, so the bar falls by its step from 1.0 and does not drop to zero.
    EXPECT_NEAR(app().settings_page.level_out, 0.94f, 1e-6);
}

TEST_F(SoundSections, PingIsStoredBeforeItPlays) {
    app().settings_section = SettingsSection::Feedback;
    click("sound_ping");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].sound_name, "ping");
    EXPECT_EQ(app().settings.sound_name, "ping");
    // The log names the sound and its volume. "ping" instead of the earlier "pling" shows that the
    // new choice was already in force when the sound was asked for.
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound ping 70"});
    EXPECT_TRUE(log_starting("notice").empty());
}

TEST_F(SoundSections, ImportedSoundChipSelectsThenAsksForAnotherFile) {
    app().settings_section = SettingsSection::Feedback;
    // A file is present but the chosen sound is still a built-in one, so the first click selects
    // and plays. Only the second, on the chip now chosen, opens the dialog.
    app().settings.sound_file = "Hupe.wav";
    click("sound_custom");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().settings.sound_name, "custom");
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound custom 70"});
    EXPECT_FALSE(app().file_dialog_kind);
    click("sound_custom");
    // The second click stores nothing; the present sound stays in use while the dialog is open.
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().file_dialog_kind, FileDialogKind::Sound);
}

TEST_F(SoundSections, CustomChipWithoutAFileOnlyOpensTheSoundDialog) {
    app().settings_section = SettingsSection::Feedback;
    h.started.clear();
    click("sound_custom");
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(app().file_dialog_kind, FileDialogKind::Sound);
    ASSERT_EQ(h.started.size(), 1u);
    EXPECT_TRUE(h.started[0].starts_with("file dialog 1 ")) << h.started[0];
}

TEST_F(SoundSections, VolumePlaysOnceWhenThePressThatChangedItEnds) {
    app().settings_section = SettingsSection::Feedback;
    frame();
    const Rect slider = find("Lautstärke#1");  // left of the "Anhören" button
    const float y = slider.center().y;
    // The slider covers 10 to 100 over 170 pixels, so a value v lies (v - 10) / 90 · 170 from the
    // left edge: 70 at about 113 and 20 at about 19.
    const auto at_value = [&](float v) { return ImVec2{slider.min.x + (v - 10) / 90 * 170, y}; };
    const auto run = [&] { draw_and_apply(); };

    // A drag from the knob through three values, released where it stopped.
    h.ui.move_mouse(at_value(70));
    frame();
    h.ui.mouse_down();
    frame();
    for (const float v : {50.0f, 30.0f, 20.0f}) {
        h.ui.move_mouse(at_value(v));
        // The edits are applied inside each frame, so the volume follows the drag while the sound
        // waits for the release.
        h.ui.frame(run);
    }
    EXPECT_EQ(app().settings.sound_volume, 20u);
    EXPECT_TRUE(log_starting("save sound").empty()) << "nothing plays during the drag";
    h.ui.mouse_up();
    frame();
    // A second frame after the release would show a sound that is played twice; the log must hold
    // a single entry with the final value.
    frame();
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound pling 20"});

    // A click beside the knob changes the value as the button goes down;
    // the release itself moves nothing and still plays it.
    h.started.clear();
    click_at(at_value(90));
    EXPECT_EQ(app().settings.sound_volume, 90u);
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound pling 90"});

    // A press that changed nothing plays nothing.
    h.started.clear();
    // applied still holds the edits of the drag and the click before, so its size is remembered
    // and compared instead of being expected as zero.
    const std::size_t edits = applied.size();
    click_at(at_value(90));
    EXPECT_EQ(applied.size(), edits);
    EXPECT_TRUE(log_starting("save sound").empty());

    // The button plays at once.
    click("Lautstärke#0");
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound pling 90"});
}

TEST_F(SoundSections, CornerClickMovesTheNoticeAndShowsItThere) {
    app().settings_section = SettingsSection::Feedback;
    // One click does three things: it stores the corner, plays the save sound and shows a sample
    // notice. The notice already carries "bl", so it appears in the new corner and not in the old
    // one.
    click("notice_bl");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().settings.overlay_pos, "bl");
    EXPECT_EQ(log_starting("save sound"), std::vector<std::string>{"save sound pling 70"});
    EXPECT_EQ(log_starting("notice"),
              std::vector<std::string>{"notice bl 0 | Clip gespeichert | Clip · letzte 30 Sekunden"});

    // "Testen" shows the game's name and the clip length, in the stored corner.
    h.started.clear();
    app().current_game = GameInfo{.id = "valorant", .name = "Valorant"};
    app().settings.clip_seconds = 90;
    // Writing to app().settings directly bypasses the edit queue, so the core's copy is brought
    // into line by hand.
    h.core.settings.store(app().settings);
    click("Position#0");
    // The count is still that of the corner click: "Testen" shows and plays but stores nothing.
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(log_starting("notice"),
              std::vector<std::string>{"notice bl 0 | Clip gespeichert | Valorant · letzte 1:30 Minuten"});
    EXPECT_EQ(log_starting("save sound").size(), 1u);

    // With the notice off the row is inert.
    h.started.clear();
    // Both controls of the row are tried, a corner and the button, and neither may store, play or
    // show anything.
    app().settings.overlay = false;
    click("notice_tc");
    click("Position#0");
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_TRUE(h.started.empty());
}

TEST_F(SoundSections, CornerTooltipsAreTheSectionsOwnLabels) {
    app().settings_section = SettingsSection::Feedback;
    frame();
    h.ui.move_mouse(find("notice_bc").center());
    frame();
    // The tooltip window is as wide as its one text.
    float tooltip = -1, own = 0, kit = 0;
    // The sizes are taken within a frame, because measuring a text needs the toolkit's current
    // font. The tooltip is recognised by its window flag; if none is found the width stays -1 and
    // the check fails.
    h.ui.frame([&] {
        draw();
        for (ImGuiWindow* w : h.ui.context()->Windows)
            if (w->WasActive || w->Active)
                if (w->Flags & ImGuiWindowFlags_Tooltip) tooltip = w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
        own = ImGui::CalcTextSize("unten in der Mitte").x;
        // The two labels differ in length, so the width alone tells which one was drawn; this one
        // is measured only for the failure message.
        kit = ImGui::CalcTextSize("unten Mitte").x;
    });
    EXPECT_NEAR(tooltip, own, 0.5f) << "the kit's own label is " << kit << " wide";
}

}  // namespace
}  // namespace reelvane::ui
