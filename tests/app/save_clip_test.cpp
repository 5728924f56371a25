// The save action and worker on a fake recording: file names, titles, the
// foreground rule, the failure path and what the user hears and sees.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/save_clip.hpp"
#include "app/supervisor.hpp"
#include "desktop/overlay_notice.hpp"
#include "app_fakes.hpp"
#include "core/clip_files.hpp"
#include "core/clip_length.hpp"
#include "base/folders.hpp"
#include "base/text.hpp"
#include "recorder/native_recorder.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeRecording;

// Checks the save action and its worker with no real capture, sound or screen behind them.
// FakeSaveDesk answers what the saver asks about time, the window in front and games, and notes
// the sounds, notices, thumbnails and log lines it gets back; FakeRecording plays the cut, by
// default writing a few bytes at the target. A typical test calls record(), sets the game or the
// window in front, and calls save(), which hands the request to ClipSaver::act and blocks in
// wait_idle. Only after that wait are the notes, the events and the clip folder compared, because
// the worker thread writes them too. The file stem and the length label are tested as plain
// functions, without the fixture.
struct Notice {
    std::string title, text;
    std::uint8_t kind;
    std::string position;
    bool operator==(const Notice&) const = default;
};

// Fixed clocks, a scripted window in front and game detection, and notes of
// what the user hears and sees. The worker thread uses it only while the
// test waits for it.
class FakeSaveDesk final : public SaveDesk {
public:
    // save() hands this value to act, and the first test expects it back unchanged as requested_at
    // of the cut.
    std::uint64_t system_time() override { return 133500000000000000; }
    std::string local_date() override { return date; }
    // Ends up as the side file's creation time and is the base of a temporary clip's expiry.
    std::uint64_t unix_now() override { return 1700000000; }
    std::uint32_t foreground_pid() override { return front; }
    std::uint32_t own_pid() override { return 1000; }
    // Pid 4712 belongs to the same game that ForegroundRule records, 555 to a different one. The
    // recorded game's own pid 4711 is unknown here, just like 777, so that case can only come out
    // as the game if the saver compares the pids themselves.
    std::optional<GameInfo> game_for_pid(std::uint32_t pid) override {
        if (pid == 4712) return test::test_game();
        if (pid == 555) return test::test_game("cs2", "Counter-Strike 2");
        return std::nullopt;
    }
    std::optional<std::string> roblox_place_name() override { return place; }
    void play_save_sound(const Settings&) override { ++save_sounds; }
    void play_error_sound(std::uint32_t volume) override { error_sounds.push_back(volume); }
    // The hook runs first, so a test looking at the notices from inside it does not yet see this
    // one. The kind is kept as a number: the expected notices have 0 for a saved clip and 1 for a
    // failure.
    void show_notice(const OverlayNotice& n) override {
        if (on_notice) on_notice();
        notices.push_back({n.title, n.text, static_cast<std::uint8_t>(n.kind), n.position});
    }
    // Writes no picture, it only notes the pair and gives the scripted result, so tests look at
    // the notes and not for a thumbnail on disk.
    Status snapshot_jpg(const fs::path& clip, const fs::path& jpg) override {
        thumbs.push_back({clip, jpg});
        return thumb_result;
    }
    // With no length to be had from the file, the durations the tests expect have to come from
    // what the cut returned.
    std::optional<double> media_duration(const fs::path&) override { return std::nullopt; }
    void log(std::string_view line) override { lines.emplace_back(line); }

    // Part of the clip's file name. Left alone between saves, it makes the names collide and
    // forces the "(2)" and "(3)" suffixes; ForegroundRule changes it for each case.
    std::string date = "2024-05-01 20-15-00";
    std::uint32_t front = 0;
    std::optional<std::string> place;
    int save_sounds = 0;
    std::vector<std::uint32_t> error_sounds;
    std::vector<Notice> notices;
    std::vector<std::pair<fs::path, fs::path>> thumbs;
    // A default Status is success; a test puts an error text in it to make the thumbnail fail.
    Status thumb_result;
    std::vector<std::string> lines;
    std::function<void()> on_notice;  // runs before a notice is noted
};

// Joins a real ClipSaver, settings store and event queue to the fake desk and recording. Members
// are built in the order they are declared, so home must stay above private_home, and desk,
// settings and events above saver, which is built from them. The references at the end must stay
// below desk for the same reason.
class SaveClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings s = settings_default();
        // Every notice compared in full below carries "bl", which shows that the position is taken
        // from the settings.
        s.overlay_pos = "bl";
        settings.store(s);
        set_ui_context(window);
        recording = std::make_shared<FakeRecording>();
        // The recording writes the clip where it is told to, as the real one does.
        recording->save = [](const fs::path& target) -> Result<double> {
            std::ofstream(target) << "mp4";
            // Deliberately not the 30 seconds asked for: notices name the requested length, while
            // the side file and the event must carry the length the cut returned.
            return 29.5;
        };
    }

    // Nothing is started here, it only fills in what act is given as the running recorder. A clip
    // length of 0 becomes 30, which is where the "letzte 30 Sekunden" in the expected notices
    // comes from. A test that skips this call leaves running empty and so gets the failure path.
    void record(RecorderConfig config = {}) {
        if (config.clip_seconds == 0) config.clip_seconds = 30;
        // The handle shares the fixture's one FakeRecording, so the cuts the worker asks for can
        // be read back through recording->saves.
        running = RunningRecorder{.config = config, .label = "native|Monitor", .started = {}, .handle = recording};
    }

    // The action as the recorder thread runs it, then the worker's end.
    void save(bool temp = false) {
        saver.act(temp, desk.system_time(), game, game_pid, running ? &*running : nullptr);
        // The cut runs on the worker thread; without this wait the checks would race with it.
        saver.wait_idle();
    }
    // Takes the events out of the queue, so a test that loops over cases sees only those of the
    // current pass.
    std::vector<AppEvent> take_events() { return events.take(); }
    // Some tests put a link or a file in this folder, or list it, before the first save, so it has
    // to exist by the time this returns.
    fs::path clips() { return *clip_dir(""); }

    test::TempDir home{"reelvane-save"};
    test::PrivateProgramHome private_home{home.path()};
    std::shared_ptr<test::CountingWindow> window = std::make_shared<test::CountingWindow>();
    SettingsStore settings{settings_default()};
    AppEvents events;
    FakeSaveDesk desk;
    ClipSaver saver{desk, settings, events};
    std::shared_ptr<FakeRecording> recording;
    std::optional<RunningRecorder> running;
    std::optional<GameInfo> game;
    std::uint32_t game_pid = 0;
    // Names the tests had before the desk was an object.
    std::string& date = desk.date;
    std::uint32_t& front = desk.front;
    std::optional<std::string>& place = desk.place;
    int& save_sounds = desk.save_sounds;
    std::vector<std::uint32_t>& error_sounds = desk.error_sounds;
    std::vector<Notice>& notices = desk.notices;
    std::vector<std::pair<fs::path, fs::path>>& thumbs = desk.thumbs;
    Status& thumb_result = desk.thumb_result;
    std::vector<std::string>& log = desk.lines;
};

// The whole successful path in one go: the request to the recording, the sound, the notice, the
// thumbnail, the side file and the event.
TEST_F(SaveClipTest, DesktopClipWithSideFileAndEvent) {
    record();
    save();
    const fs::path clip = clips() / "Desktop 2024-05-01 20-15-00.mp4";
    ASSERT_EQ(recording->saves.size(), 1u);
    EXPECT_EQ(recording->saves[0].target, clip);
    EXPECT_EQ(recording->saves[0].seconds, 30u);
    EXPECT_EQ(recording->saves[0].requested_at, 133500000000000000u) << "the key press, not the worker's time";
    EXPECT_EQ(save_sounds, 1);
    EXPECT_EQ(notices, (std::vector<Notice>{{"Clip gespeichert", "Desktop · letzte 30 Sekunden", 0, "bl"}}));
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].second, clip_thumb_path(clip));

    const Meta meta = read_clip_meta(clip);
    // Compares the whole record, so an unexpected value in any field fails. An expiry of 0 is what
    // a normal clip gets, in contrast to the temporary clip further down.
    EXPECT_EQ(meta, (Meta{.title = "Desktop Clip", .game_id = "desktop", .game = "Desktop", .duration = 29.5,
                          .created = 1700000000, .fav = false, .expires = 0}));
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    const auto* saved = std::get_if<AppEvent::ClipSaved>(&events[0].kind);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->clip.file_name, clip.filename().string());
    EXPECT_EQ(saved->clip.title, "Desktop Clip");
    EXPECT_EQ(saved->clip.duration, 29.5);
}

// The slash, the colon and the question mark each become one underscore in the file name, while
// title, game and notice keep the text as it was.
TEST_F(SaveClipTest, ForbiddenCharactersInTheNameButNotInTheTitle) {
    record();
    game = test::test_game("s:abc", "A/B: C?");
    save();
    const fs::path clip = clips() / "A_B_ C_ 2024-05-01 20-15-00.mp4";
    ASSERT_TRUE(fs::exists(clip));
    EXPECT_EQ(read_clip_meta(clip).title, "A/B: C? Clip");
    EXPECT_EQ(read_clip_meta(clip).game, "A/B: C?");
    EXPECT_EQ(notices.at(0).text, "A/B: C? · letzte 30 Sekunden");
}

// The desk's date stands still, so all three saves want the same name. The counter goes into the
// file name only; the title is made from the game's name and stays the same.
TEST_F(SaveClipTest, SavesInTheSameSecondCountOn) {
    record();
    save();
    save();
    save();
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00.mp4"));
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00 (2).mp4"));
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00 (3).mp4"));
    EXPECT_EQ(read_clip_meta(clips() / "Desktop 2024-05-01 20-15-00 (3).mp4").title, "Desktop Clip");
}

// An ordinary existence check follows the link, finds no target and would call the name free.
// Writing there would then create the file at the link's target, outside the clip folder, so the
// link itself has to count as taking the name.
TEST_F(SaveClipTest, ADanglingLinkTakesTheNameToo) {
    record();
    fs::create_symlink(home.path() / "weg", clips() / "Desktop 2024-05-01 20-15-00.mp4");
    save();
    EXPECT_EQ(recording->saves.at(0).target.filename(), "Desktop 2024-05-01 20-15-00 (2).mp4");
}

TEST_F(SaveClipTest, NoRecordingTakesTheFailurePathWithoutAWorker) {
    const struct {
        const char* name;
        std::optional<std::string> cause;
        std::string text;
    } cases[] = {
        {"no known cause", std::nullopt, "Der Replay-Puffer läuft gerade nicht."},
        {"the recording gave up", "Puffer: Kein Speicherplatz (6 Neustarts in 2 Minuten – gebe auf)",
         "Der Replay-Puffer läuft gerade nicht: Puffer: Kein Speicherplatz (6 Neustarts in 2 Minuten – gebe auf)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        error_sounds.clear();
        notices.clear();
        // The null recorder alone leads to the failure; the cause only changes the text. With one,
        // it follows after a colon, without one the sentence ends there.
        saver.act(false, desk.system_time(), game, game_pid, nullptr, c.cause);
        saver.wait_idle();
        EXPECT_EQ(log, std::vector<std::string>{"Clip NICHT gespeichert: " + c.text});
        // The settings' volume was not touched in SetUp, so 70 is the default one.
        EXPECT_EQ(error_sounds, std::vector<std::uint32_t>{70});
        EXPECT_EQ(save_sounds, 0);
        EXPECT_EQ(notices, (std::vector<Notice>{{"Clip nicht gespeichert", c.text, 1, "bl"}}));
        EXPECT_TRUE(recording->saves.empty()) << "nothing was cut";
        const auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        const auto* failed = std::get_if<AppEvent::SaveFailed>(&events[0].kind);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->text, c.text);
    }
}

// record() is never called, so each save() here fails for want of a recording. Sound and notice
// are switched independently, and a volume of 0 means that the error sound is not asked for at
// all, rather than asked for at volume 0.
TEST_F(SaveClipTest, FailureFeedbackFollowsTheSettings) {
    const struct {
        const char* name;
        bool sound;
        std::uint32_t volume;
        bool overlay;
        std::size_t sounds, notices;
    } cases[] = {
        {"all on", true, 40, true, 1, 1},
        {"sound off", false, 40, true, 0, 1},
        {"volume 0", true, 0, true, 0, 1},
        {"notice off", true, 40, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the defaults on each pass, so that no switch carries over from the case
        // before.
        Settings s = settings_default();
        s.sound = c.sound;
        s.sound_volume = c.volume;
        s.overlay = c.overlay;
        settings.store(s);
        error_sounds.clear();
        notices.clear();
        save();
        EXPECT_EQ(error_sounds.size(), c.sounds);
        if (c.sounds) {
            EXPECT_EQ(error_sounds[0], 40u);
        }
        EXPECT_EQ(notices.size(), c.notices);
    }
}

// A full disk fails the cut: the user hears and sees only the failure, never
// a confirmation first that the failure then takes back.
TEST_F(SaveClipTest, AFailedCutGivesOnlyTheFailure) {
    recording->save = [](const fs::path&) -> Result<double> {
        return std::unexpected("Clip schreiben: No space left on device");
    };
    record();
    save();
    EXPECT_EQ(save_sounds, 0);
    EXPECT_EQ(error_sounds.size(), 1u);
    EXPECT_EQ(notices,
              (std::vector<Notice>{{"Clip nicht gespeichert", "Clip schreiben: No space left on device", 1, "bl"}}));
    EXPECT_EQ(log, std::vector<std::string>{"Clip NICHT gespeichert: Clip schreiben: No space left on device"});
    // After a failed cut there is no picture to take, so the thumbnail must not even be tried.
    EXPECT_TRUE(thumbs.empty());
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::SaveFailed>(events[0].kind));
}

TEST_F(SaveClipTest, TheConfirmationComesOnlyOnceTheClipIsUnderItsFinalName) {
    const fs::path clip = clips() / "Desktop 2024-05-01 20-15-00.mp4";
    // Filled from the worker thread and read only after save() has waited for it. The order of the
    // entries is part of what is compared.
    std::vector<std::string> seen;  // what was on disk at each moment
    recording->save = [&](const fs::path& target) -> Result<double> {
        seen.push_back(fmt::format("cut: {} notices, {} sounds", notices.size(), save_sounds));
        std::ofstream(target) << "mp4";
        return 29.5;
    };
    // The side file must be settled before the notice, because the notice's text says when side
    // parts are missing. The sound count of 1 shows that the sound comes before the notice.
    desk.on_notice = [&] {
        seen.push_back(fmt::format("notice: clip {}, side file {}, {} sounds", fs::exists(clip),
                                   fs::exists(clip_meta_path(clip)), save_sounds));
    };
    record();
    save();
    EXPECT_EQ(seen, (std::vector<std::string>{"cut: 0 notices, 0 sounds", "notice: clip true, side file true, 1 sounds"}));
}

// Once the clip is complete under its final name it is saved, whatever
// becomes of its thumbnail or side file (no inodes left for them).
TEST_F(SaveClipTest, AClipWithoutItsSidePartsCountsAsSaved) {
    const struct {
        const char* name;
        bool thumb_fails, meta_fails;
        std::string text;
        // Beginnings of the expected lines: for the side file, the system's own error text follows
        // and is not fixed here.
        std::vector<std::string> log;
    } cases[] = {
        {"thumbnail", true, false, "Desktop · letzte 30 Sekunden · ohne Vorschaubild",
         {"Warnung: Clip ohne Vorschaubild gespeichert: kein Bild dekodiert"}},
        {"side file", false, true, "Desktop · letzte 30 Sekunden · ohne Clip-Daten",
         {"Warnung: Clip ohne Clip-Daten gespeichert: "}},
        {"both", true, true, "Desktop · letzte 30 Sekunden · ohne Vorschaubild und Clip-Daten",
         {"Warnung: Clip ohne Vorschaubild gespeichert: kein Bild dekodiert",
          "Warnung: Clip ohne Clip-Daten gespeichert: "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the name for this pass and removes the blocking file of an earlier one. With the
        // last clip still there, this one would be saved as "(2)" and the path checked below would
        // be the old file.
        for (const auto& entry : fs::directory_iterator(clips())) fs::remove_all(entry.path());
        // A file where the side folder belongs: nothing can be written into it.
        if (c.meta_fails) std::ofstream(clips() / ".tarnwick") << "";
        thumb_result = c.thumb_fails ? Status(std::unexpected("kein Bild dekodiert")) : Status();
        log.clear();
        notices.clear();
        save_sounds = 0;
        record();
        save();
        const fs::path clip = clips() / "Desktop 2024-05-01 20-15-00.mp4";
        EXPECT_TRUE(fs::exists(clip));
        EXPECT_EQ(save_sounds, 1);
        EXPECT_EQ(notices, (std::vector<Notice>{{"Clip gespeichert", c.text, 0, "bl"}}));
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(log.size(), c.log.size());
        for (std::size_t i = 0; i < log.size(); ++i) EXPECT_TRUE(log[i].starts_with(c.log[i])) << log[i];
        const auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        const auto* saved = std::get_if<AppEvent::ClipSaved>(&events[0].kind);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->clip.duration, 29.5) << "the cut's length, with or without a side file";
    }
}

// A cut that reports success is not enough: the saver has to find the file on disk before it may
// call the clip saved.
TEST_F(SaveClipTest, AClipThatCannotBeReadBackIsNotFound) {
    recording->save = [](const fs::path&) -> Result<double> { return 10.0; };  // claims success, writes nothing
    record();
    save();
    EXPECT_EQ(log, std::vector<std::string>{"Clip NICHT gespeichert: Clip nicht gefunden"});
}

TEST_F(SaveClipTest, TemporaryClipExpiresAfterADay) {
    record();
    game = test::test_game();
    save(true);
    const fs::path clip = clips() / "Valorant 2024-05-01 20-15-00.mp4";
    const Meta meta = read_clip_meta(clip);
    EXPECT_EQ(meta.title, "Valorant Temp-Clip");
    // 86400 seconds are 24 hours, so with the desk's clock the clip expires at 1700086400,
    // matching the "24 h" in the notice.
    EXPECT_EQ(meta.expires, 1700000000u + 86400u);
    EXPECT_EQ(meta.game_id, "valorant");
    EXPECT_EQ(notices.at(0),
              (Notice{"Temp-Clip gespeichert", "Valorant · letzte 30 s · wird in 24 h gelöscht", 0, "bl"}));
}

// The recorded game is Valorant with pid 4711. A clip keeps the game's name if nothing is known to
// be in front, if the front pid is the game's, or if it resolves to the same game, as 4712 does.
// Otherwise it becomes a Desktop clip, since the picture shows something else. The last case is
// the exception: when the game's own window is captured, another window in front does not change
// what was recorded, so pid 1000 in front still gives Valorant and no log line.
TEST_F(SaveClipTest, ForegroundRule) {
    const struct {
        const char* name;
        std::uint32_t front;
        std::uint32_t window_pid;
        bool desktop;
    } cases[] = {
        {"no window in front", 0, 0, false},
        {"the game's own window", 4711, 0, false},
        {"another process of the same game", 4712, 0, false},
        {"our own window", 1000, 0, true},
        {"another game", 555, 0, true},
        {"an unknown program", 777, 0, true},
        {"our own window, game window captured", 1000, 4711, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        take_events();
        game = test::test_game();
        game_pid = 4711;
        front = c.front;
        record(RecorderConfig{.clip_seconds = 30, .window_pid = c.window_pid});
        // The distance from the start of the array is the case's index, so the names end in
        // seconds 00 to 06 and no save meets the file of an earlier case.
        date = fmt::format("2024-05-01 20-15-{:02}", &c - cases);
        save();
        const auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        const auto* saved = std::get_if<AppEvent::ClipSaved>(&events[0].kind);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->clip.game_id, c.desktop ? "desktop" : "valorant");
        EXPECT_EQ(saved->clip.game, c.desktop ? "Desktop" : "Valorant");
        if (c.desktop)
            EXPECT_EQ(log, std::vector<std::string>{fmt::format(
                               "Clip als Desktop: Vordergrund-Prozess Some({}) gehört nicht zu Valorant (pid 4711)", c.front)});
        else
            EXPECT_TRUE(log.empty());
    }
}

// The place name replaces the game's in the file name, title and notice, but the side file's game
// stays "Roblox". Once no place is known, the file is named after the game again.
TEST_F(SaveClipTest, RobloxClipsAreNamedAfterTheKnownPlace) {
    record();
    game = test::test_game("roblox", "Roblox");
    place = "Adopt Me!";
    save();
    EXPECT_TRUE(fs::exists(clips() / "Adopt Me! 2024-05-01 20-15-00.mp4"));
    EXPECT_EQ(read_clip_meta(clips() / "Adopt Me! 2024-05-01 20-15-00.mp4").title, "Adopt Me! Clip");
    EXPECT_EQ(read_clip_meta(clips() / "Adopt Me! 2024-05-01 20-15-00.mp4").game, "Roblox");
    EXPECT_EQ(notices.at(0).text, "Adopt Me! · letzte 30 Sekunden");

    place.reset();
    date = "2024-05-01 20-16-00";
    save();
    EXPECT_TRUE(fs::exists(clips() / "Roblox 2024-05-01 20-16-00.mp4"));
}

// Each run is 8 bytes, as the "ä" takes two, so 38 runs make 304 bytes. That is more than the 255
// bytes common Linux file systems allow for a name, so without shortening the clip could not be
// created.
TEST_F(SaveClipTest, AVeryLongPlaceNameStillSaves) {
    record();
    game = test::test_game("roblox", "Roblox");
    std::string name;
    while (name.size() < 300) name += "Läufer\t";  // three bytes of "ä"-run, a tab
    place = name;
    save();
    ASSERT_EQ(recording->saves.size(), 1u);
    const std::string file = recording->saves[0].target.filename().string();
    // The suffix has a known length, so taking it off the end leaves just the shortened name.
    const std::string stem = file.substr(0, file.size() - std::string(" 2024-05-01 20-15-00.mp4").size());
    EXPECT_LE(stem.size(), 150u);
    // A UTF-8 character has at most four bytes, so backing off to a whole one drops at most three
    // of the 150 allowed.
    EXPECT_GE(stem.size(), 147u);
    EXPECT_EQ(stem.find('\t'), std::string::npos) << "control characters become _";
    EXPECT_TRUE(is_valid_utf8(stem)) << "cut on a character boundary";
    EXPECT_TRUE(fs::exists(recording->saves[0].target));
    EXPECT_TRUE(fs::exists(clip_meta_path(recording->saves[0].target)));
    EXPECT_EQ(read_clip_meta(recording->saves[0].target).title, name + " Clip") << "the title keeps the whole name";
}

// The limit counts bytes and not characters, control characters are replaced like the forbidden
// ones, and an empty name falls back to "Clip" so that the file name never starts with the date
// alone.
TEST(ClipFileStem, Cases) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"A/B: C?", "A_B_ C_"},
        {"<>:\"/\\|?*", "_________"},
        {"Café Müller", "Café Müller"},
        {"a\nb\x7f" "c", "a_b_c"},
        {"", "Clip"},
    };
    for (const auto& c : cases) EXPECT_EQ(clip_file_stem(c.in), c.want) << c.in;
    EXPECT_EQ(clip_file_stem(std::string(200, 'x')), std::string(150, 'x'));
    // 75 two-byte characters are 150 bytes; one more would split a character.
    std::string umlauts;
    for (int i = 0; i < 76; ++i) umlauts += "ü";
    // The leading "x" shifts the two-byte characters to odd positions: 1 + 74 × 2 = 149 bytes fit,
    // and the 75th "ü" would need bytes 150 and 151, so it is dropped whole.
    EXPECT_EQ(clip_file_stem("x" + umlauts).size(), 149u);
}

// The label reads on after "letzte" in the notice, which is why 60 is "Minute" without a number.
// Below that it counts seconds; above, whole minutes stand alone and the rest are written with
// two-digit seconds, so 125 gives 2 minutes and 5 seconds, "2:05 Minuten".
TEST(ClipLengthLabel, Cases) {
    const struct {
        std::uint32_t seconds;
        const char* want;
    } cases[] = {{0, "0 Sekunden"},   {10, "10 Sekunden"},  {59, "59 Sekunden"},  {60, "Minute"},    {61, "1:01 Minuten"},
                 {120, "2 Minuten"}, {90, "1:30 Minuten"}, {125, "2:05 Minuten"}, {300, "5 Minuten"}};
    for (const auto& c : cases) EXPECT_EQ(clip_length_label(c.seconds), c.want);
}

// Saves handed over together run one after the other on the one worker, so
// they never cut at once or pick the same name.
TEST_F(SaveClipTest, SavesInARowPickDifferentNames) {
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    recording->save = [&](const fs::path& target) -> Result<double> {
        // fetch_add gives the value before the addition, so anything but 0 means that another cut
        // is still inside.
        if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
        // Holds the cut open long enough for a second one to run into it. The file appears only
        // after this, so a name picked before the earlier cut has ended would still look free.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(target) << "mp4";
        inside.fetch_sub(1);
        return 5.0;
    };
    record();
    // No wait between the calls, unlike save(), so that later requests arrive while the first is
    // still at work.
    for (int i = 0; i < 3; ++i) saver.act(false, desk.system_time(), game, game_pid, &*running);
    saver.wait_idle();
    EXPECT_EQ(overlap, 0);
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00.mp4"));
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00 (2).mp4"));
    EXPECT_TRUE(fs::exists(clips() / "Desktop 2024-05-01 20-15-00 (3).mp4"));
}

// The quit meets a save the way the process's end would: a save that ends
// within the grace is let finish, one still writing loses its part file (its
// rename then fails, as the real one's does), and none starts afterwards.
TEST_F(SaveClipTest, AQuitLetsARunningSaveFinishOrLeaveNothing) {
    struct Case {
        const char* name;
        std::chrono::milliseconds writing;  // how long the part file is written
        bool completes;                     // under its final name
    };
    for (const Case c : {Case{"ends within the grace", 50ms, true}, Case{"still writing past it", 1500ms, false}}) {
        SCOPED_TRACE(c.name);
        ClipSaver quitting{desk, settings, events};  // a quit comes once in a saver's life
        // The clip of the first pass would otherwise take the name and make the second look
        // completed.
        for (const auto& entry : fs::directory_iterator(clips())) fs::remove_all(entry.path());
        std::atomic<bool> writing{false};
        recording->save = [&](const fs::path& target) -> Result<double> {
            const fs::path part = part_path_for(target);
            std::ofstream(part) << "mp4";
            // Set only once the part file exists, so the quit below meets a save that really has
            // something on disk.
            writing = true;
            std::this_thread::sleep_for(c.writing);
            std::error_code ec;
            // If the quit has removed the part file meanwhile, the rename fails and the cut
            // reports an error, so nothing appears under the final name.
            fs::rename(part, target, ec);
            if (ec) return std::unexpected("Umbenennen: " + ec.message());
            return 5.0;
        };
        record();
        quitting.act(false, desk.system_time(), game, game_pid, &*running);
        // Without this the quit could come before the worker had begun, and the test would check a
        // save that never started.
        ASSERT_TRUE(test::wait_until([&] { return writing.load(); }, 5s));

        // The grace lies between the two writing times: 50 ms ends well within 300 ms, 1500 ms
        // does not.
        quitting.finish_or_drop(300ms);
        // In the second case the cut is still asleep when the grace is over. It uses this pass's
        // locals by reference, so it must have returned before the pass ends.
        quitting.wait_idle();

        const fs::path clip = clips() / "Desktop 2024-05-01 20-15-00.mp4";
        EXPECT_EQ(fs::exists(clip), c.completes);
        EXPECT_FALSE(fs::exists(part_path_for(clip)));

        // A save asked for now writes nothing, and says so.
        recording->saves.clear();
        quitting.act(false, desk.system_time(), game, game_pid, &*running);
        quitting.wait_idle();
        EXPECT_TRUE(recording->saves.empty());
        // Only the last line is looked at, because the dropped save and the earlier pass may have
        // left lines of their own.
        EXPECT_EQ(log.back(), "Clip NICHT gespeichert: Reelvane wird beendet");
    }
}

}  // namespace
}  // namespace reelvane
