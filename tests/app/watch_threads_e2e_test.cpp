// The game-watch and temp-clip threads on real parts: a game window appears
// and is published with its icon and told to the recorder thread; an expired
// temporary clip is deleted with its side file and logged.

#include <gtest/gtest.h>

#include <optional>

#include "app/clip_folder.hpp"
#include "app_fakes.hpp"
#include "core/clip_files.hpp"
#include "base/folders.hpp"
#include "games/icons.hpp"
#include "app/watch_threads.hpp"
#include "support/pattern_client.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An X session with a window context, so events are queued for the test,
// and the parts a pass of the game watch reaches.
class WatchThreadsSession : public test::XSessionTest {
protected:
    std::shared_ptr<test::CountingWindow> window = std::make_shared<test::CountingWindow>();

    void SetUp() override {
        test::XSessionTest::SetUp();
        rig.emplace();  // the settings read from the session's settings file
        seen.emplace(rig->events);
        set_ui_context(window);
    }
    void TearDown() override {
        if (rig) rig->threads.stop_all();
        set_ui_context(nullptr);
    }

    template <class E>
    std::vector<E> events_of() {
        return seen->of<E>();
    }
    fs::path recorder_log() { return *recorder_log_path(); }
    std::string log_text() { return fs::exists(recorder_log()) ? test::read_text(recorder_log()) : ""; }

    std::optional<test::GameWatchRig> rig;
    std::optional<test::EventsSeen> seen;
};

TEST_F(WatchThreadsSession, ErkennungPublishesTheGameAndItsIcon) {
    const fs::path cs2 = session_->root() / "bin/cs2.exe";
    fs::create_directories(cs2.parent_path());
    fs::copy_file(test::tool_path("pattern_window"), cs2);
    auto client = test::start_pattern_window(*session_, {"--size", "800x600", "--icon", "00ff00"}, 15s, {cs2.string()});
    ASSERT_TRUE(client) << client.error();

    test::CommandTaker recorder(rig->commands);
    AppGameWatchHost host(rig->parts());
    GameWatch watch(host);
    watch.pass();
    const auto pid = static_cast<std::uint32_t>(client->process.pid());
    EXPECT_EQ(rig->game.game()->id, "cs2");
    EXPECT_EQ(rig->game.pid(), pid);
    EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"game", "tick"})) << "the game's change before its tick";
    EXPECT_EQ(recorder.games().at(0).game->id, "cs2");
    EXPECT_EQ(recorder.games().at(0).pid, pid);
    ASSERT_EQ(events_of<AppEvent::GameChanged>().size(), 1u);
    EXPECT_EQ(events_of<AppEvent::GameChanged>()[0].game->name, "Counter-Strike 2");
    // The icon worker runs on its own thread and announces its result.
    ASSERT_TRUE(test::wait_until([&] { return !events_of<AppEvent::IconsChanged>().empty(); }, 20s));
    EXPECT_TRUE(load_cached_game_icon("cs2"));
    watch.pass();
    EXPECT_EQ(events_of<AppEvent::GameChanged>().size(), 1u);  // no change, no event
    EXPECT_EQ(recorder.kinds().size(), 3u) << "only a tick: the recorder thread knows the game";

    client->process.stop();
    watch.pass();
    EXPECT_FALSE(rig->game.game());
    EXPECT_EQ(rig->game.pid(), 0u);
    ASSERT_EQ(events_of<AppEvent::GameChanged>().size(), 2u);
    EXPECT_FALSE(events_of<AppEvent::GameChanged>()[1].game);
    ASSERT_EQ(recorder.games().size(), 2u);
    EXPECT_FALSE(recorder.games()[1].game);
}

TEST_F(WatchThreadsSession, TempClipsThreadDeletesAnExpiredClip) {
    const fs::path clips = *current_clip_dir(rig->settings);
    auto clip = [&](const std::string& name, std::uint64_t expires, bool fav) {
        test::write_text(clips / name, "not really a video");
        Meta m;
        m.title = name + " Temp-Clip";
        m.expires = expires;
        m.fav = fav;
        ASSERT_TRUE(write_clip_meta(clips / name, m));
    };
    const std::uint64_t now = unix_now();
    clip("old.mp4", now - 10, false);
    clip("favourite.mp4", now - 10, true);
    clip("kept.mp4", 0, false);
    clip("young.mp4", now + 86400, false);

    {
        TempClipThread temp_clips(rig->settings, rig->events);
        ASSERT_TRUE(test::wait_until([&] { return !fs::exists(clips / "old.mp4"); }, 20s));
        ASSERT_TRUE(test::wait_until(
            [&] { return log_text().find("1 Temp-Clip(s) nach 24 h gelöscht") != std::string::npos; }, 10s))
            << log_text();
    }  // stopped in its 600-s wait and joined
    EXPECT_FALSE(fs::exists(clip_meta_path(clips / "old.mp4")));
    for (const char* kept : {"favourite.mp4", "kept.mp4", "young.mp4"}) EXPECT_TRUE(fs::exists(clips / kept)) << kept;
    EXPECT_EQ(events_of<AppEvent::TempClipsDeleted>().size(), 1u);
    // A second round finds nothing: no line, no event.
    EXPECT_EQ(temp_clip_cleanup_once(rig->settings, rig->events), 0u);
    EXPECT_EQ(events_of<AppEvent::TempClipsDeleted>().size(), 1u);
}

TEST_F(WatchThreadsSession, RunningProgramDeletesAnExpiredTempClip) {
    const fs::path clips = session_->videos_dir() / "Reelvane";
    fs::create_directories(clips);
    test::write_text(clips / "Spiel 2025-01-01 10-00-00.mp4", "not really a video");
    Meta m;
    m.title = "Spiel Temp-Clip";
    m.expires = unix_now() - 60;
    ASSERT_TRUE(write_clip_meta(clips / "Spiel 2025-01-01 10-00-00.mp4", m));

    auto program = session_->spawn({REELVANE_EXE});
    ASSERT_TRUE(program) << program.error();
    const fs::path log = session_->data_dir() / "recorder.log";
    auto logged = [&] { return fs::exists(log) ? test::read_text(log) : std::string(); };
    ASSERT_TRUE(test::wait_until([&] { return logged().find("1 Temp-Clip(s) nach 24 h gelöscht") != std::string::npos; },
                                 30s))
        << logged();
    EXPECT_FALSE(fs::exists(clips / "Spiel 2025-01-01 10-00-00.mp4"));
    EXPECT_FALSE(fs::exists(clip_meta_path(clips / "Spiel 2025-01-01 10-00-00.mp4")));
    // With its window open the program may need the quit watchdog's 3 s to end.
    EXPECT_EQ(program->stop(10s), 0) << test::read_text(session_->child_log());
}

}  // namespace
}  // namespace reelvane
