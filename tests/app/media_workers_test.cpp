// The trim-export and sound-import workers over a private home and clip
// folder, with clips and sounds made by Debian's ffmpeg.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>

#include "app/media_workers.hpp"
#include "app/settings_store.hpp"
#include "base/ui_context.hpp"
#include "core/clip_files.hpp"
#include "base/folders.hpp"
#include "media/lossless_cut.hpp"
#include "video/facecam.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TrimmedClipTarget, FirstFreeNameWithTheCounterInsideTheParenthesis) {
    const std::set<fs::path> taken = {"/c/X (gekürzt).mp4", "/c/X (gekürzt 2).mp4"};
    auto is_taken = [&](const fs::path& p) { return taken.contains(p); };
    EXPECT_EQ(trimmed_clip_target("/c", "X", is_taken), fs::path("/c/X (gekürzt 3).mp4"));
    EXPECT_EQ(trimmed_clip_target("/c", "Y", is_taken), fs::path("/c/Y (gekürzt).mp4"));
}

// The worker thread asks for the repaint while the test thread polls the count, hence the atomic.
class CountingWindow : public UiContext {
public:
    void request_repaint() override { repaints.fetch_add(1); }
    std::atomic<int> repaints{0};
};

class MediaWorkers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The tests copy or read these files but do not change them, so one set serves the whole
        // suite.
        media = std::make_unique<test::TempDir>("reelvane-workers-media");
        test::make_clip(*media / "clip.mp4", {.seconds = 6});
        test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=2", (*media / "tone.mp3").string()});
    }
    static void TearDownTestSuite() { media.reset(); }

    void SetUp() override {
        // The private home comes first, so that the paths looked up later in a test, such as
        // custom_sound_path, lead into this test's folder.
        test::use_private_home(home.path());
        fs::create_directories(clips);
        Settings s;
        s.save_dir = clips.string();
        settings.store(s);
        // The UI context outlives a single test. It is cleared before and after each one, so that
        // a repaint asked for in one test does not reach the window of another.
        set_ui_context(nullptr);
    }
    void TearDown() override { set_ui_context(nullptr); }

    // Without meta the clip has no side file, and the export must fall back on the file itself.
    fs::path add_clip(const std::string& name, const Meta* meta = nullptr) {
        const auto p = clips / name;
        fs::copy_file(*media / "clip.mp4", p);
        if (meta) {
            EXPECT_TRUE(write_clip_meta(p, *meta));
        }
        return p;
    }
    // Lists only regular files directly in the clip folder. Subfolders are not entered, so what
    // lies in them does not count.
    std::set<std::string> clip_folder() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(clips))
            if (e.is_regular_file()) names.insert(e.path().filename().string());
        return names;
    }

    static inline std::unique_ptr<test::TempDir> media;
    test::TempDir home{"reelvane-workers"};
    // Built from home, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path clips = home / "Videos/Reelvane";
    SettingsStore settings{settings_default()};
};

TEST_F(MediaWorkers, TrimmingTwiceGivesTwoNamedCopiesWithTheSourcesTitleAndTime) {
    const Meta meta{.title = "Runde", .game_id = "cs2", .game = "Counter-Strike 2", .duration = 6, .created = 1714557600};
    const auto src = add_clip("X.mp4", &meta);

    auto first = export_trimmed(settings, src.string(), 1.0, 4.0);
    ASSERT_TRUE(first) << first.error();
    // The first copy now holds its name, so the same source gets the counter 2.
    auto second = export_trimmed(settings, src.string(), 2.0, 5.0);
    ASSERT_TRUE(second) << second.error();

    EXPECT_EQ(first->file_name, "X (gekürzt).mp4");
    EXPECT_EQ(second->file_name, "X (gekürzt 2).mp4");
    for (const auto* info : {&*first, &*second}) {
        EXPECT_EQ(info->title, "Runde (gekürzt)");
        EXPECT_EQ(info->game_id, "cs2");
        EXPECT_EQ(info->game, "Counter-Strike 2");
        EXPECT_EQ(info->created, 1714557600u);
        EXPECT_FALSE(info->fav);
        ASSERT_TRUE(info->thumbnail);
        EXPECT_EQ(test::identify_image(*info->thumbnail).width, 480);
        EXPECT_EQ(test::decode_errors(info->path), "");
    }
    // 1 s is on a keyframe (every 1.5 s: the last one before is at 0).
    EXPECT_NEAR(first->duration, 4.0, 0.1);
    // The cut from 2 to 5 starts at the keyframe at 1.5 s and so lasts about 3.5 s, not 3. The
    // side file must carry that real length, the same as the reply.
    EXPECT_NEAR(read_clip_meta(clips / "X (gekürzt 2).mp4").duration, second->duration, 1e-9);
}

// The copy takes over the expiry but not the favourite mark. A temporary clip's copy therefore
// keeps 1900000000, while a favourite's copy has neither mark nor expiry time.
TEST_F(MediaWorkers, ACopyOfATemporaryClipExpiresWithItAndIsNoFavourite) {
    const struct {
        const char* name;
        bool fav;
        std::uint64_t expires;
    } cases[] = {{"temporary", false, 1900000000}, {"kept favourite", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Meta meta{.title = "T", .created = 1714557600, .fav = c.fav, .expires = c.expires};
        const auto src = add_clip(std::string(c.name) + ".mp4", &meta);
        auto info = export_trimmed(settings, src.string(), 0.0, 2.0);
        ASSERT_TRUE(info) << info.error();
        EXPECT_FALSE(info->fav);
        EXPECT_EQ(info->expires, c.expires);
    }
}

TEST_F(MediaWorkers, WithoutSideFileTheTitleIsTheStemAndTheTimeTheFilesModification) {
    const auto src = add_clip("Ohne Datum.mp4");
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
    // Set after the copy, because the new file would otherwise carry the time of copying.
    fs::last_write_time(src, when);
    auto info = export_trimmed(settings, src.string(), 0.0, 2.0);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->title, "Ohne Datum (gekürzt)");
    EXPECT_EQ(info->created, 1600000000u);
}

TEST_F(MediaWorkers, ALeftoverPartFileHoldsItsName) {
    const auto src = add_clip("X.mp4");
    // Only the part file of the first name exists, not the clip itself. The name still counts as
    // taken, so the export moves on to the next one and leaves the leftover alone.
    test::write_text(cut_part_path(clips / "X (gekürzt).mp4"), "interrupted cut");
    auto info = export_trimmed(settings, src.string(), 0.0, 2.0);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->file_name, "X (gekürzt 2).mp4");
}

TEST_F(MediaWorkers, RefusedRequestsWriteNothing) {
    const auto src = add_clip("X.mp4");
    test::write_text(clips / "kaputt.mp4", "no video");
    test::TempDir elsewhere("reelvane-elsewhere");
    fs::copy_file(src, elsewhere / "Y.mp4");
    const double nan = std::nan("");
    const double inf = INFINITY;
    // The checks differ in depth: the first five cases fail on the times alone, the next two on
    // the path, and the last one only when the file is opened for cutting.
    const struct {
        const char* name;
        std::string path;
        double start, end;
        std::string error;
    } cases[] = {
        {"0.9 s", src.string(), 10.0, 10.9, "Der Ausschnitt ist zu kurz."},
        {"end before start", src.string(), 5.0, 2.0, "Der Ausschnitt ist zu kurz."},
        {"NaN start", src.string(), nan, 5.0, "Der Ausschnitt ist zu kurz."},
        {"infinite end", src.string(), 0.0, inf, "Der Ausschnitt ist zu kurz."},
        {"infinite start", src.string(), -inf, 3.0, "Der Ausschnitt ist zu kurz."},
        {"missing clip", (clips / "gone.mp4").string(), 0.0, 3.0, "Clip nicht gefunden"},
        {"outside the clip folder", (elsewhere / "Y.mp4").string(), 0.0, 3.0, "Clip liegt nicht im Clip-Ordner"},
        {"not a clip", (clips / "kaputt.mp4").string(), 0.0, 3.0, "Zuschneiden fehlgeschlagen: Datei öffnen: "},
    };
    // Taken after the broken clip is written, so that any difference later comes from the export,
    // a part file included.
    const auto before = clip_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = export_trimmed(settings, c.path, c.start, c.end);
        ASSERT_FALSE(r);
        // Only the beginning is compared, because the last case goes on with the reason for the
        // failed opening.
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        EXPECT_EQ(clip_folder(), before);
    }
}

TEST_F(MediaWorkers, TheThreadRepliesOnceThenAsksForARepaint) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    const auto src = add_clip("X.mp4");
    auto [tx, rx] = make_channel<UiMsg>();
    // Half a second is refused at once, which keeps the test short; an error goes through the same
    // reply and repaint as a finished clip.
    start_trim_export(settings, {.reply = tx, .path = src.string(), .start = 0.0, .end = 0.5});
    UiMsg msg;
    ASSERT_EQ(rx.recv_for(msg, std::chrono::seconds(60)), RecvStatus::value);
    ASSERT_TRUE(std::holds_alternative<TrimDone>(msg));
    EXPECT_EQ(std::get<TrimDone>(msg).clip.error(), "Der Ausschnitt ist zu kurz.");
    // The repaint follows the reply, so the count may still be 0 when the message is here. It has
    // to be waited for.
    ASSERT_TRUE(test::wait_until([&] { return window->repaints.load() == 1; }, std::chrono::seconds(5)));
}

// The export reads the store while it runs: a store that goes meanwhile
// waits for it (ASAN reports a read of a freed store otherwise), and the
// clip is made and answered all the same.
TEST_F(MediaWorkers, AStoreThatGoesWaitsForItsRunningExport) {
    const auto src = add_clip("X.mp4");
    auto [tx, rx] = make_channel<UiMsg>();
    {
        // A copy of the fixture's settings, so the export still writes to the same clip folder.
        // The store goes at the end of this block, normally while the cut is running.
        SettingsStore store(settings.snapshot());
        start_trim_export(store, {.reply = tx, .path = src.string(), .start = 1.0, .end = 5.0});
    }
    // try_recv does not wait: the reply must already be in the channel when the store's destructor
    // returns.
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg) << "the store went before the export answered";
    ASSERT_TRUE(std::holds_alternative<TrimDone>(*msg));
    const auto& clip = std::get<TrimDone>(*msg).clip;
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_TRUE(fs::exists(clips / "X (gekürzt).mp4"));
}

TEST_F(MediaWorkers, SoundImportSwitchesToTheCustomSoundAndPlaysItOnce) {
    std::vector<Settings> applied;
    std::vector<Settings> previews;
    // Stands in for the step that stores the settings. It returns something other than it was
    // given, so the checks can tell whether the reply and the preview use the returned settings or
    // the ones sent.
    auto apply = [&](Settings s) -> Result<Settings> {
        applied.push_back(s);
        s.sound_volume = 55;  // stands for whatever normalisation stores
        return s;
    };
    auto r = import_sound(*media / "tone.mp3", settings, apply, [&](const Settings& s) { previews.push_back(s); });
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].sound_name, "custom");
    EXPECT_EQ(applied[0].sound_file, "tone.mp3");
    EXPECT_TRUE(applied[0].sound);
    EXPECT_EQ(applied[0].save_dir, clips.string()) << "the rest comes from the live settings";
    EXPECT_EQ(r->sound_volume, 55u) << "the reply carries the stored settings";
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].sound_volume, 55u);
    const auto wav = custom_sound_path();
    ASSERT_TRUE(wav);
    EXPECT_EQ(test::probe_streams(*wav, "audio").at(0)["sample_rate"], "44100");
}

TEST_F(MediaWorkers, AFailedImportKeepsSettingsAndSound) {
    const auto wav = custom_sound_path();
    ASSERT_TRUE(wav);
    // A sound from an earlier import, which the failing one must not overwrite.
    test::write_text(*wav, "previous sound");
    test::write_text(home / "notes.txt", "hello");
    int applies = 0, previews = 0;
    auto count_apply = [&](Settings s) -> Result<Settings> {
        ++applies;
        return s;
    };
    auto r = import_sound(home / "notes.txt", settings, count_apply, [&](const Settings&) { ++previews; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Die Datei konnte nicht als Sound gelesen werden (MP3, WAV, M4A, MP4 … gehen).");
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(test::read_text(*wav), "previous sound");

    // A refused apply is the reply; no preview plays.
    auto refuse = [](Settings) -> Result<Settings> { return std::unexpected(std::string("Kürzel-Thread läuft nicht")); };
    auto [tx, rx] = make_channel<UiMsg>();
    import_custom_sound({.reply = tx, .source = (*media / "tone.mp3").string()}, settings, refuse);
    // import_custom_sound answers before it returns, so no waiting is needed here.
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
    ASSERT_TRUE(std::holds_alternative<SoundImported>(*msg));
    EXPECT_EQ(std::get<SoundImported>(*msg).settings.error(), "Kürzel-Thread läuft nicht");
    // The store still holds its old sound name: the import hands its change to apply and does not
    // write to the store itself.
    EXPECT_EQ(settings.snapshot().sound_name, "pling");
}

TEST(CameraList, TheWorkerSendsOneReplyWithTheNames) {
    auto [tx, rx] = make_channel<UiMsg>();
    camera_list_worker(tx);
    UiMsg reply;
    ASSERT_EQ(rx.recv_for(reply, 1s), RecvStatus::value);
    ASSERT_TRUE(std::holds_alternative<Cameras>(reply));
    // The expected names come from the same machine in the same order, so the test also holds
    // where there is no camera and both lists are empty.
    std::vector<std::string> names;
    for (const auto& c : video::list_cameras()) names.push_back(c.name);
    EXPECT_EQ(std::get<Cameras>(reply).names, names);
    EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
}  // namespace reelvane
