// The recorder supervisor on a fake engine and a fake clock: when it starts,
// restarts and stops a recording, when it tries again, what it logs and what
// the home page gets to see.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/recorder_setup.hpp"
#include "app/settings_store.hpp"
#include "app/supervisor.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"
#include "recorder/mixer.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeEngine;
using test::FakeRecording;

// A test sets the fixture's fields to describe the world, calls tick(), and then reads three
// places: the calls the fake engine kept, the log taken from env and the status published on the
// board. Member order matters: private_home needs home's path, clock refers into env, and the
// supervisor is built with env and board, so it is declared last and destroyed first.
class SupervisorTest : public ::testing::Test {
protected:
    // EveryReasonNotToRecordStopsTheRunningOne also calls this by hand, to undo the settings the
    // case before it changed.
    void SetUp() override { settings.store(test::desktop_recording_settings()); }

    // Edits a copy and stores it whole. The supervisor sees the edit at the next tick(), because
    // input() takes a fresh snapshot there.
    void change(const std::function<void(Settings&)>& edit) {
        Settings s = settings.snapshot();
        edit(s);
        settings.store(s);
    }
    TickInput input() {
        return TickInput{.settings = settings.snapshot(),
                         .game = game,
                         .game_pid = game_pid,
                         .installing_update = installing_update,
                         .benchmark_running = benchmark_running,
                         .quitting = quitting};
    }
    // A start that is due has already happened when this returns, so a test may look at the engine
    // right away. PhaseSaysWhetherARecordingRunsOrWillFollow does the two halves, tick and
    // finish_start, by hand to look in between.
    void tick() { test::tick_now(supervisor, *engine, input()); }
    RecorderStatus status() { return board.copy(); }
    const RunningRecorder* running() { return supervisor.running(); }
    std::vector<std::string> take_log() { return env.take_log(); }

    test::TempDir home{"reelvane-supervisor"};
    test::PrivateProgramHome private_home{home.path()};
    SettingsStore settings{settings_default()};
    std::optional<GameInfo> game;
    std::uint32_t game_pid = 0;
    bool installing_update = false;
    bool benchmark_running = false;
    bool quitting = false;
    test::FakeSupervisorEnv env;
    // Refers to the clock inside env, so advancing it moves the time the supervisor goes by. No
    // test here sleeps.
    test::FakeClock& clock = env.clock;
    StatusBoard board;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    RecorderSupervisor supervisor{env, board};
};

TEST_F(SupervisorTest, StartsOnTheDesktopAndShowsTheRecording) {
    tick();
    ASSERT_EQ(engine->start_count(), 1u);
    EXPECT_EQ(take_log(), std::vector<std::string>{"Aufnahme gestartet (Monitor DP-1, Spiel: –, 60 FPS)"});

    const auto clips = clip_dir("");
    ASSERT_TRUE(clips);
    const fs::path ring = *clips / ".tarnwick" / "buffer";
    EXPECT_EQ(engine->starts[0].ring_base, ring);
    EXPECT_TRUE(fs::is_directory(ring / "native"));
    EXPECT_EQ(engine->starts[0].log_path, *recorder_log_path());

    // The internal label has two parts with a bar between them; the status shows just the part
    // after the bar, as label_description() cuts it.
    EXPECT_EQ(supervisor.engine_label(), "native|Monitor DP-1");
    const RecorderStatus st = status();
    EXPECT_TRUE(st.running);
    EXPECT_EQ(st.engine_label, "Monitor DP-1");
    EXPECT_EQ(st.resolution_label, "2560×1440");
    EXPECT_EQ(st.audio_note, "game.monitor");
    EXPECT_EQ(st.clip_seconds, 30u);
    EXPECT_EQ(st.fps, 60u);
    EXPECT_TRUE(st.message.empty());

    // Neither the settings nor the game changed, so the configuration built for this tick compares
    // equal to the running one.
    tick();
    EXPECT_EQ(engine->start_count(), 1u) << "a healthy recording with the same configuration keeps running";
    EXPECT_TRUE(take_log().empty());
}

TEST_F(SupervisorTest, GameWithProfileWindowAndSeparateTracks) {
    // The key has to match the id of the game from test_game(), or the profile would not apply.
    // Its values replace the general ones: 144 FPS instead of 60 and 60 s instead of 30 s.
    change([](Settings& s) {
        s.mic = true;
        s.profiles["valorant"] = GameProfile{.fps = 144, .quality = 18, .clip_seconds = 60, .capture_game = true,
                                             .audio_tracks = true, .input_overlay = false, .facecam = false};
    });
    game = test::test_game();
    game_pid = 4711;
    tick();
    ASSERT_EQ(engine->start_count(), 1u);
    EXPECT_EQ(take_log(), std::vector<std::string>{"Aufnahme gestartet (Monitor DP-1, Spiel: Valorant mit Spielprofil, "
                                                   "144 FPS, nur Spiel-Fenster, getrennte Tonspuren)"});
    const RecorderConfig& c = engine->starts[0].config;
    // capture_game in the profile sets window_pid. loopback_pid follows from the game alone, as
    // the next test shows with a game that has no profile.
    EXPECT_EQ(c.window_pid, 4711u);
    EXPECT_EQ(c.loopback_pid, 4711u);
    EXPECT_EQ(c.fps, 144u);
    EXPECT_EQ(c.quality, 18u);
    EXPECT_EQ(c.clip_seconds, 60u);
    EXPECT_TRUE(c.audio_tracks);
    EXPECT_EQ(status().clip_seconds, 60u);
}

TEST_F(SupervisorTest, GameWithoutProfileCapturesTheMonitorButRecordsItsSound) {
    game = test::test_game("cs2", "Counter-Strike 2");
    game_pid = 99;
    tick();
    EXPECT_EQ(take_log(), std::vector<std::string>{"Aufnahme gestartet (Monitor DP-1, Spiel: Counter-Strike 2, 60 FPS)"});
    // Process 0 stands for no window, so the picture is the whole monitor while the sound still
    // comes from process 99.
    EXPECT_EQ(engine->starts[0].config.window_pid, 0u);
    EXPECT_EQ(engine->starts[0].config.loopback_pid, 99u);
}

// The shut-down takes the recording out to stop it; a tick between the quit
// and that stop must not start a new one behind its back.
TEST_F(SupervisorTest, NothingStartsOnceTheQuitWasAskedFor) {
    quitting = true;
    tick();
    EXPECT_EQ(engine->start_count(), 0u);
    EXPECT_FALSE(running());
    // The clock is not advanced: a tick held back by the quit leaves no retry time behind that
    // would delay the next start.
    quitting = false;
    tick();
    EXPECT_EQ(engine->start_count(), 1u) << "the same tick starts one without the quit";
}

TEST_F(SupervisorTest, EveryReasonNotToRecordStopsTheRunningOne) {
    // Each apply changes one thing, either in the stored settings or in a field that input()
    // passes on, so the stop can be put down to that one reason.
    const struct {
        const char* name;
        std::function<void()> apply;
    } cases[] = {
        {"buffer off", [this] { change([](Settings& s) { s.buffer_on = false; }); }},
        {"only in game, no game", [this] { change([](Settings& s) { s.only_in_game = true; }); }},
        {"update installing", [this] { installing_update = true; }},
        {"benchmark running", [this] { benchmark_running = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything the case before changed has to be undone here, or the tick below would start
        // nothing and the case would have no recording to stop. The stop_recorder() call finds an
        // empty slot by then, which it accepts.
        installing_update = false;
        benchmark_running = false;
        supervisor.stop_recorder();
        SetUp();
        tick();
        // Held so that its stop count can still be read after the supervisor has dropped it.
        const auto recording = engine->last;
        ASSERT_TRUE(recording);
        take_log();
        // A message left from an earlier failure is cleared by the stop.
        RecorderStatus left = board.copy();
        left.message = "alt";
        board.publish(left);

        // The log gives whole seconds and cuts the rest: 42.5 s reads as 42 s.
        clock.advance(42500ms);
        c.apply();
        tick();
        EXPECT_EQ(take_log(), std::vector<std::string>{"Aufnahme gestoppt nach 42 s (Spiel weg oder Puffer aus)"});
        EXPECT_EQ(recording->stops, 1);
        EXPECT_FALSE(running());
        EXPECT_FALSE(status().running);
        EXPECT_EQ(status().message, "");
        EXPECT_EQ(status().engine_label, "Monitor DP-1") << "the idle status names the last engine";

        const auto starts = engine->start_count();
        // An hour is far longer than the longest retry wait of 300 s, so it is the reason itself
        // that holds the start back and not a wait that is still running.
        clock.advance(1h);
        tick();
        EXPECT_EQ(engine->start_count(), starts) << "nothing starts while it may not run";
        EXPECT_TRUE(take_log().empty());
    }
}

// A start that fails waits a fixed 30 s, unlike a recording that breaks while running, whose wait
// begins at 10 s and doubles.
TEST_F(SupervisorTest, FailedStartWaitsThirtySeconds) {
    engine->fail_next("Aufnahme: kein Bild");
    tick();
    EXPECT_EQ(take_log(),
              std::vector<std::string>{"Aufnahme konnte nicht starten: Aufnahme: kein Bild – neuer Versuch in 30 s"});
    EXPECT_FALSE(status().running);
    EXPECT_EQ(status().message, "Aufnahme: kein Bild");
    // No recording has ever started here, so there is no last engine to name.
    EXPECT_FALSE(supervisor.engine_label());

    // One nanosecond short of the mark and then exactly on it: the wait counts as over when the
    // time equals the retry time, not just when it has passed it.
    clock.advance(30s - 1ns);
    tick();
    EXPECT_EQ(engine->start_count(), 1u) << "not before the 30 s mark";
    EXPECT_EQ(status().message, "Aufnahme: kein Bild") << "the message stays while waiting";

    clock.advance(1ns);
    tick();
    EXPECT_EQ(engine->start_count(), 2u) << "the first tick at the mark starts";
    EXPECT_TRUE(status().running);
    EXPECT_EQ(status().message, "");
    EXPECT_FALSE(supervisor.retry_at());
}

TEST_F(SupervisorTest, UnhealthyRecordingEndsAndRestartsAfterTenSeconds) {
    tick();
    auto recording = engine->last;
    bool destroyed = false;
    // The hook runs when the last owner lets go, which shows whether the supervisor still holds
    // its reference.
    recording->on_destroy = [&] { destroyed = true; };
    take_log();

    clock.advance(12900ms);
    recording->healthy = false;
    recording->error = "Aufnahme hing (keine Rückmeldung seit 8 s)";
    // The test's own reference and the fake engine's both have to go before the tick. With either
    // left, the recording would live on and destroyed would stay false even though the supervisor
    // had dropped it.
    recording.reset();
    engine->last.reset();
    tick();
    EXPECT_EQ(take_log(), std::vector<std::string>{"Aufnahme beendet nach 12 s: Aufnahme hing (keine Rückmeldung seit "
                                                   "8 s) – neuer Versuch in 10 s"});
    EXPECT_TRUE(destroyed) << "the supervisor let go of its recording";
    EXPECT_FALSE(status().running);
    EXPECT_EQ(status().message, "Aufnahme hing (keine Rückmeldung seit 8 s)");

    // 9 s and then 1 s more make exactly 10 s, counted from the tick that noticed the failure.
    clock.advance(9s);
    tick();
    EXPECT_EQ(engine->start_count(), 1u);
    clock.advance(1s);
    tick();
    EXPECT_EQ(engine->start_count(), 2u);
    EXPECT_TRUE(status().running);
}

// A cause that stays (a full disk under the ring) ends every new recording
// after its rebuilds: the tries thin out instead of rebuilding for ever, and
// until one starts, a save names the cause.
TEST_F(SupervisorTest, ARecordingThatKeepsFailingBacksOffAndNamesItsCause) {
    const std::string cause = "Puffer: Kein Speicherplatz (6 Neustarts in 2 Minuten – gebe auf)";
    // Lets the current recording run for the given time and then break, and ticks so that the
    // supervisor notices. It works on engine->last, so a recording must be running when it is
    // called.
    const auto fail_running = [&](std::chrono::seconds ran) {
        clock.advance(ran);
        engine->last->error = cause;
        engine->last->healthy = false;
        tick();
    };
    tick();
    take_log();
    // The waits double from 10 s; the sixth would be 320 s and is cut to 300 s, where it stays.
    // Every recording in this loop runs 100 s, which is less than the longest wait, so none of
    // them resets the count of failures.
    for (const long long wait : {10, 20, 40, 80, 160, 300, 300}) {
        SCOPED_TRACE(wait);
        const std::size_t starts = engine->start_count();
        fail_running(100s);
        EXPECT_EQ(take_log(), std::vector<std::string>{fmt::format(
                                  "Aufnahme beendet nach 100 s: {} – neuer Versuch in {} s", cause, wait)});
        EXPECT_EQ(supervisor.stop_cause(), cause);
        EXPECT_EQ(supervisor.phase(), RecordingPhase::idle);
        // The wait runs from the tick inside fail_running(), at which the failure was seen, so the
        // clock needs no other allowance here.
        clock.advance(std::chrono::seconds(wait) - 1ns);
        tick();
        EXPECT_EQ(engine->start_count(), starts) << "not before the wait is over";
        clock.advance(1ns);
        tick();
        // An ASSERT, because the next round breaks engine->last and would otherwise work on the
        // old recording.
        ASSERT_EQ(engine->start_count(), starts + 1);
        EXPECT_FALSE(supervisor.stop_cause()) << "a recording runs again";
        take_log();
    }

    // Exactly 300 s is already enough. The failure before it brought a wait of 300 s; this one
    // counts as the first again and brings 10 s.
    fail_running(300s);
    EXPECT_EQ(take_log(), std::vector<std::string>{fmt::format(
                              "Aufnahme beendet nach 300 s: {} – neuer Versuch in 10 s", cause)})
        << "a recording that held out for the longest wait starts the back-off anew";

    // Switched off while the retry is still waiting, with no recording to stop: the tick has to
    // drop the cause and the count all the same.
    change([](Settings& s) { s.buffer_on = false; });
    tick();
    EXPECT_FALSE(supervisor.stop_cause()) << "a buffer switched off is no failure";
    change([](Settings& s) { s.buffer_on = true; });
    // Moves past the 10 s wait of the last failure, so that the start is due whether or not the
    // switch cleared the retry time as well.
    clock.advance(10s);
    tick();
    fail_running(100s);
    // The log also holds the line of the start just before, so the last entry is the one to
    // compare. Had the earlier failure still counted, this would be the second in a row and read
    // 20 s.
    EXPECT_EQ(take_log().back(), fmt::format("Aufnahme beendet nach 100 s: {} – neuer Versuch in 10 s", cause))
        << "switching the buffer off and on forgets the failures";
}

// The cause is kept for a recording that never came up as well as for one that broke, so a save
// during the 30 s can name it.
TEST_F(SupervisorTest, AFailedStartIsTheCauseUntilAStartSucceeds) {
    engine->fail_next("Aufnahme: kein Bild");
    tick();
    EXPECT_EQ(supervisor.stop_cause(), "Aufnahme: kein Bild");
    clock.advance(30s);
    tick();
    EXPECT_FALSE(supervisor.stop_cause());
}

// Zero failures are treated like one. The sixth gives 10 · 32 = 320 s, cut to 300 s. The huge
// count guards the arithmetic: doubling or shifting by it without a bound would overflow long
// before the cap is applied.
TEST(RetryAfterFailure, DoublesFromTenSecondsUpToFiveMinutes) {
    const struct {
        unsigned failures;
        long long seconds;
    } cases[] = {{0, 10}, {1, 10}, {2, 20}, {3, 40}, {4, 80}, {5, 160}, {6, 300}, {7, 300}, {4000000000u, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(retry_after_failure(c.failures).count(), c.seconds);
    }
}

TEST_F(SupervisorTest, ASaveKeepsTheDroppedRecordingAliveUntilItEnds) {
    tick();
    auto borrowed = engine->last;  // as a save worker holds it
    bool destroyed = false;
    borrowed->on_destroy = [&] { destroyed = true; };
    // Leaves two owners, the supervisor and the borrower. The tick takes the supervisor's
    // reference away, so the recording ends at borrowed.reset() and not a moment earlier.
    engine->last.reset();
    borrowed->healthy = false;
    tick();
    EXPECT_FALSE(running());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(borrowed->stops, 0) << "an unhealthy recording is only let go of, not stopped";
    borrowed.reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(SupervisorTest, ChangedConfigurationRestartsWithinOneTick) {
    tick();
    // Keeps the replaced recording alive, so its stop can be counted after engine->last points to
    // the new one.
    auto first = engine->last;
    take_log();
    change([](Settings& s) { s.fps = 120; });
    tick();
    // The order of the lines matters: the old recording is stopped before the new one starts, and
    // no retry wait lies between them, as nothing failed.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"Neustart: Einstellungen/Spielprofil geändert",
                                                    "Aufnahme gestartet (Monitor DP-1, Spiel: –, 120 FPS)"}));
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(engine->start_count(), 2u);
    EXPECT_EQ(running()->config.fps, 120u);
}

// Counted from the first failure: the retry at 10 s fails and sets the next one to 40 s. The
// changed quality does not bring that forward; at 39 s nothing happens and at 40 s the third start
// goes out. start_count() counts failed tries too.
TEST_F(SupervisorTest, RestartWaitsForAPendingRetry) {
    tick();
    engine->last->healthy = false;
    tick();  // ended: retry in 10 s
    engine->fail_next("Puffer-Ordner: voll");
    clock.advance(10s);
    tick();  // start fails: retry in 30 s
    ASSERT_EQ(engine->start_count(), 2u);
    change([](Settings& s) { s.quality = 20; });
    clock.advance(29s);
    tick();
    EXPECT_EQ(engine->start_count(), 2u);
    clock.advance(1s);
    tick();
    EXPECT_EQ(engine->start_count(), 3u);
    // The configuration is built anew when the retry starts, so a change made during the wait is
    // in it.
    EXPECT_EQ(engine->starts.back().config.quality, 20u);
}

// 1440 lines capped at 720 halve both sides, 2560×1440 to 1280×720. The target size is part of the
// configuration, so the new cap restarts the recording.
TEST_F(SupervisorTest, MaxHeightScalesAndRestarts) {
    tick();
    EXPECT_FALSE(engine->starts[0].config.target_size);
    change([](Settings& s) { s.max_height = 720; });
    tick();
    ASSERT_EQ(engine->start_count(), 2u);
    EXPECT_EQ(engine->starts[1].config.target_size, (FrameSize{1280, 720}));
    EXPECT_EQ(status().resolution_label, "2560×1440 → 1280×720");
}

TEST_F(SupervisorTest, RepaintsOnlyWhenTheStatusChanges) {
    auto window = std::make_shared<test::CountingWindow>();
    set_ui_context(window);
    tick();
    EXPECT_EQ(window->repaints, 1);
    tick();
    tick();
    EXPECT_EQ(window->repaints, 1) << "the same status twice asks for nothing";
    // The fake's fill level reaches the status at the next tick, and the repaint follows from the
    // status having changed, not from the tick.
    engine->last->buffered = 7;
    tick();
    EXPECT_EQ(window->repaints, 2);
    EXPECT_EQ(status().buffered_seconds, 7u);
    engine->last->buffered = 500;
    tick();
    EXPECT_EQ(status().buffered_seconds, 30u) << "never more than the clip length";
}

// The limits are 200 for a volume and 2 for the microphone mode, so 250 and 5 are cut while 150
// passes. The values go into the mixer's own variables rather than into RecorderConfig, which is
// why a new volume takes effect in the running recording.
TEST_F(SupervisorTest, MixerValuesFollowEveryTickCapped) {
    change([](Settings& s) {
        s.out_volume = 250;
        s.mic_volume = 150;
        s.mic_denoise = 5;
    });
    tick();
    EXPECT_EQ(mixer_out_volume.load(), 200u);
    EXPECT_EQ(mixer_mic_volume.load(), 150u);
    EXPECT_EQ(mixer_mic_mode.load(), 2u);
    change([](Settings& s) { s.mic_volume = 40; });
    tick();
    EXPECT_EQ(mixer_mic_volume.load(), 40u);
    EXPECT_EQ(engine->start_count(), 1u) << "a volume is no reason to restart";
}

TEST_F(SupervisorTest, StopRecorderEmptiesTheSlotAndANewTickStartsAgain) {
    tick();
    auto recording = engine->last;
    supervisor.stop_recorder();
    EXPECT_FALSE(running());
    EXPECT_EQ(recording->stops, 1);
    // A second stop finds the slot empty and does nothing; the recording is not stopped twice.
    supervisor.stop_recorder();
    EXPECT_EQ(recording->stops, 1);
    // Starts without the clock being advanced, because a requested stop is no failure and sets no
    // retry time.
    tick();
    EXPECT_EQ(engine->start_count(), 2u);
}

// A running recording with this cap would show "2560×1440 → 1280×720". With the buffer off the
// label must come without the arrow, even though max_height is set.
TEST_F(SupervisorTest, IdleStatusShowsTheStretchTargetButNotTheCap) {
    change([](Settings& s) {
        s.buffer_on = false;
        s.stretch = true;
        s.max_height = 720;
    });
    tick();
    EXPECT_EQ(status().resolution_label, "2560×1440");
}

// The phase is what other threads see of a recording: whether one runs,
// whether one will follow (a start, the stop of a restart) or neither.
TEST_F(SupervisorTest, PhaseSaysWhetherARecordingRunsOrWillFollow) {
    // Does the second half of a tick by hand: the supervisor hands out a job, the engine works on
    // it, and finish_start() takes the result, be it a recording or an error. That leaves a gap
    // between the halves in which the phase can be read.
    const auto start_job = [&](std::optional<StartJob> job) {
        ASSERT_TRUE(job);
        auto started = engine->start(job->ring_dir, job->config, job->log_path);
        supervisor.finish_start(std::move(*job), std::move(started));
    };
    EXPECT_EQ(supervisor.phase(), RecordingPhase::idle);
    auto job = supervisor.tick(input());
    EXPECT_EQ(supervisor.phase(), RecordingPhase::starting) << "while the engine starts";
    EXPECT_FALSE(supervisor.running_fps());
    start_job(std::move(job));
    EXPECT_EQ(supervisor.phase(), RecordingPhase::running);
    EXPECT_EQ(supervisor.running_fps(), 60u);

    std::optional<RecordingPhase> during_stop;
    // The hook runs inside the supervisor's tick, in the middle of the stop, so phase() has to
    // answer from there and already has to know whether a start will follow.
    engine->last->on_stop = [&] { during_stop = supervisor.phase(); };
    change([](Settings& s) { s.fps = 120; });
    job = supervisor.tick(input());
    EXPECT_EQ(during_stop, RecordingPhase::starting) << "the restart's start follows its stop";
    start_job(std::move(job));
    EXPECT_EQ(supervisor.running_fps(), 120u);

    // Set again because engine->last is the second recording by now; the first hook went with the
    // recording it belonged to.
    engine->last->on_stop = [&] { during_stop = supervisor.phase(); };
    change([](Settings& s) { s.buffer_on = false; });
    EXPECT_FALSE(supervisor.tick(input()));
    EXPECT_EQ(during_stop, RecordingPhase::idle) << "nothing follows a stop for the switched-off buffer";
    EXPECT_FALSE(supervisor.running_fps());

    engine->fail_next("Aufnahme: kein Bild");
    change([](Settings& s) { s.buffer_on = true; });
    start_job(supervisor.tick(input()));
    EXPECT_EQ(supervisor.phase(), RecordingPhase::idle) << "a failed start leaves nothing to wait for";
}

// Ring folders: the synchronised-folder rule, the fallback into the data
// folder and the clean-up of files that an earlier recording left.
class SupervisorRingFolders : public SupervisorTest {
protected:
    // The variable belongs to the whole process. Left set, it could move the ring folder of a
    // later test.
    void TearDown() override { ::unsetenv("OneDrive"); }
};

TEST_F(SupervisorRingFolders, SynchronisedClipFolderMovesTheRingIntoTheDataFolder) {
    const fs::path synced = home.path() / "OneDrive";
    const fs::path inside = synced / "Clips";
    ::setenv("OneDrive", synced.c_str(), 1);
    change([&](Settings& s) { s.save_dir = inside.string(); });
    tick();
    const fs::path local = *local_buffer_dir();
    ASSERT_EQ(engine->start_count(), 1u);
    EXPECT_EQ(engine->starts[0].ring_base, local);
    // Planted after the first start, so the clean-up of the second start is what has to remove the
    // chunk. keep.txt does not have a chunk's name and has to survive.
    test::write_text(local / "native" / "n_1_00000.pkt", "alt");
    test::write_text(local / "native" / "keep.txt", "x");

    const fs::path outside = home.path() / "Clips";
    // Leftovers in the folder the ring is about to move to: the .ts file and ffmpeg.log have to
    // go, but a log of another name stays, so the clean-up goes by name and does not empty the
    // folder.
    test::write_text(outside / ".tarnwick" / "buffer" / "old.ts", "ts");
    test::write_text(outside / ".tarnwick" / "buffer" / "ffmpeg.log", "log");
    test::write_text(outside / ".tarnwick" / "buffer" / "other.log", "log");
    // A new clip folder changes ring_dir in the configuration, so the tick restarts the recording
    // and sweeps both the new ring and the one in the data folder.
    change([&](Settings& s) { s.save_dir = outside.string(); });
    tick();
    ASSERT_EQ(engine->start_count(), 2u);
    EXPECT_EQ(engine->starts[1].ring_base, outside / ".tarnwick" / "buffer");
    EXPECT_FALSE(fs::exists(local / "native" / "n_1_00000.pkt")) << "chunks left in the data folder go";
    EXPECT_TRUE(fs::exists(local / "native" / "keep.txt"));
    EXPECT_FALSE(fs::exists(outside / ".tarnwick" / "buffer" / "old.ts"));
    EXPECT_FALSE(fs::exists(outside / ".tarnwick" / "buffer" / "ffmpeg.log"));
    EXPECT_TRUE(fs::exists(outside / ".tarnwick" / "buffer" / "other.log"));
}

// "One" is a prefix of "OneDrive" as text but not as a folder. A plain string comparison would
// take the clip folder for a synchronised one and move the ring away for nothing.
TEST_F(SupervisorRingFolders, APrefixThatIsNotAWholeFolderDoesNotCount) {
    ::setenv("OneDrive", (home.path() / "One").c_str(), 1);
    change([&](Settings& s) { s.save_dir = (home.path() / "OneDrive" / "Clips").string(); });
    tick();
    EXPECT_EQ(engine->starts[0].ring_base, home.path() / "OneDrive" / "Clips" / ".tarnwick" / "buffer");
}

TEST_F(SupervisorRingFolders, UnusableBufferFolderFallsBackButKeepsTheConfiguredOne) {
    // ".tarnwick" is a file, so no "buffer/native" can be made below it.
    const fs::path clips = home.path() / "Clips";
    test::write_text(clips / ".tarnwick", "kein Ordner");
    change([&](Settings& s) { s.save_dir = clips.string(); });
    tick();
    ASSERT_EQ(engine->start_count(), 1u);
    EXPECT_EQ(engine->starts[0].ring_base, *local_buffer_dir());
    // The engine gets the fallback folder while the configuration keeps the wanted one. Were the
    // fallback written into it, the next tick would compare it with the settings, find a
    // difference and restart, and so on at every tick.
    EXPECT_EQ(running()->config.ring_dir, clips / ".tarnwick" / "buffer");
    tick();
    EXPECT_EQ(engine->start_count(), 1u) << "the fallback is no configuration change";
}

TEST_F(SupervisorRingFolders, ChunksOfAKilledRecordingGoAtTheStartFromBothBufferFolders) {
    const fs::path clips = home.path() / "Clips";
    const fs::path configured = clips / ".tarnwick" / "buffer" / "native";
    const fs::path local = *local_buffer_dir() / "native";
    test::write_text(configured / "n_1700000000_00003.pkt", "alt");
    test::write_text(local / "n_1690000000_00000.pkt", "alt");
    test::write_text(configured / "audio.log", "x");
    // Has the name of a chunk but lies outside the buffer folder, so matching by name alone would
    // delete a file of the user's.
    test::write_text(clips / "n_1_00000.pkt", "a file of the user's beside the clips");
    Settings s = settings_default();
    s.save_dir = clips.string();

    // Called directly with settings of its own: the sweep needs neither a tick nor an engine.
    remove_leftover_chunk_files(s);
    EXPECT_FALSE(fs::exists(configured / "n_1700000000_00003.pkt"));
    EXPECT_FALSE(fs::exists(local / "n_1690000000_00000.pkt"));
    EXPECT_TRUE(fs::exists(configured / "audio.log"));
    EXPECT_TRUE(fs::exists(clips / "n_1_00000.pkt")) << "only the buffer's own folder is swept";
}

// recorder_config_changed() decides whether a tick restarts the recording, so a field it overlooks
// would let a changed setting go unnoticed. Nothing ties this table to the struct: a new field
// needs a row here, with a value that differs from the one in base.
TEST(RecorderConfigChanged, EveryFieldCounts) {
    RecorderConfig base;
    base.ring_dir = "/clips/.tarnwick/buffer";
    const struct {
        const char* name;
        std::function<void(RecorderConfig&)> edit;
    } cases[] = {
        {"audio_output", [](RecorderConfig& c) { c.audio_output = std::string("x"); }},
        {"audio_input", [](RecorderConfig& c) { c.audio_input = std::string("x"); }},
        {"monitor", [](RecorderConfig& c) { c.monitor = "HDMI-1"; }},
        {"overlay cam_device", [](RecorderConfig& c) { c.overlay.cam_device = "cam"; }},
        {"overlay cam_pos", [](RecorderConfig& c) { c.overlay.cam_pos = "tl"; }},
        {"overlay cam_shape", [](RecorderConfig& c) { c.overlay.cam_shape = "circle"; }},
        {"overlay input_pos", [](RecorderConfig& c) { c.overlay.input_pos = "tr"; }},
        {"overlay cam_size", [](RecorderConfig& c) { c.overlay.cam_size = 3; }},
        {"overlay input_style", [](RecorderConfig& c) { c.overlay.input_style = 2; }},
        {"overlay cam_style", [](RecorderConfig& c) { c.overlay.cam_style = 2; }},
        {"overlay facecam", [](RecorderConfig& c) { c.overlay.facecam = true; }},
        {"overlay input_overlay", [](RecorderConfig& c) { c.overlay.input_overlay = true; }},
        {"ring_dir", [](RecorderConfig& c) { c.ring_dir = "/data/buffer"; }},
        {"target present", [](RecorderConfig& c) { c.target_size = FrameSize{1280, 720}; }},
        {"fps", [](RecorderConfig& c) { c.fps = 1; }},
        {"quality", [](RecorderConfig& c) { c.quality = 1; }},
        {"clip_seconds", [](RecorderConfig& c) { c.clip_seconds = 1; }},
        {"window_pid", [](RecorderConfig& c) { c.window_pid = 1; }},
        {"loopback_pid", [](RecorderConfig& c) { c.loopback_pid = 1; }},
        {"mic", [](RecorderConfig& c) { c.mic = true; }},
        {"audio_tracks", [](RecorderConfig& c) { c.audio_tracks = true; }},
        {"buffer_ram", [](RecorderConfig& c) { c.buffer_ram = true; }},
        {"constant_frame_rate", [](RecorderConfig& c) { c.constant_frame_rate = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderConfig other = base;
        c.edit(other);
        // Asked both ways round, which matters for optional fields such as target_size that are
        // present on one side and absent on the other.
        EXPECT_TRUE(recorder_config_changed(base, other));
        EXPECT_TRUE(recorder_config_changed(other, base));
    }
    // Both sides have a target size here and differ by two lines, so comparing just whether one is
    // present would not do.
    RecorderConfig sized = base;
    sized.target_size = FrameSize{1280, 720};
    RecorderConfig other_size = sized;
    other_size.target_size = FrameSize{1280, 718};
    EXPECT_TRUE(recorder_config_changed(sized, other_size));

    RecorderConfig same = base;
    same.ring_dir = "/clips//.tarnwick/buffer";
    EXPECT_FALSE(recorder_config_changed(base, same)) << "paths compare by component";
}

// A cap below the source height wins over stretching, and the native size counts only for
// stretching without a cap. No value means that the picture is not scaled.
TEST(TargetSize, CapStretchAndNone) {
    const std::optional<FrameSize> native = FrameSize{3840, 2160};
    // In the row with the odd cap the width comes from 719 and not from the rounded 718: 2560 ·
    // 719 / 1440 = 1278.2 gives 1278, while 718 would give 1276. The ultra-wide row is 3440 · 1080
    // / 1440 = 2580.
    const struct {
        const char* name;
        FrameSize source;
        std::uint32_t max_height;
        bool stretch;
        std::optional<FrameSize> want;
    } cases[] = {
        {"1440p capped at 720", {2560, 1440}, 720, false, FrameSize{1280, 720}},
        {"odd cap rounds both down to even", {2560, 1440}, 719, false, FrameSize{1278, 718}},
        {"cap wins over stretch", {2560, 1440}, 1080, true, FrameSize{1920, 1080}},
        {"cap at the source height: none", {2560, 1440}, 1440, false, std::nullopt},
        {"cap above the source: none", {1920, 1080}, 1440, false, std::nullopt},
        {"no cap, stretch: native even size", {1920, 1080}, 0, true, native},
        {"no cap, no stretch: none", {1920, 1080}, 0, false, std::nullopt},
        {"ultra-wide keeps its shape", {3440, 1440}, 1080, false, FrameSize{2580, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target_size_for(c.source, c.max_height, c.stretch, native), c.want);
    }
    EXPECT_EQ(target_size_for({1920, 1080}, 0, true, std::nullopt), std::nullopt) << "unknown native size";
}

TEST(StatusTexts, ResolutionAndAudioNote) {
    const auto monitors = test::one_monitor();
    EXPECT_EQ(resolution_label(monitors, "DP-1", std::nullopt), "2560×1440");
    // A target equal to the source is no scaling, so the arrow is left out.
    EXPECT_EQ(resolution_label(monitors, "DP-1", FrameSize{2560, 1440}), "2560×1440");
    EXPECT_EQ(resolution_label(monitors, "", FrameSize{1280, 720}), "2560×1440 → 1280×720");
    EXPECT_EQ(resolution_label({}, "weg", std::nullopt), "1920×1080") << "no monitor at all";

    // The device name comes first and the remarks are joined to it. An error shows only where
    // there is no device: the second row has the error "x" and does not print it.
    const struct {
        AudioStatusView audio;
        const char* want;
    } notes[] = {
        {{.device = "Lautsprecher"}, "Lautsprecher"},
        {{.device = "Lautsprecher", .error = "x", .device_not_found = true, .reconnects = 3},
         "Lautsprecher · gewähltes Gerät nicht gefunden · 3× neu verbunden"},
        {{.device = "Lautsprecher", .reconnects = 1}, "Lautsprecher · 1× neu verbunden"},
        {{.error = "Ton: Server weg"}, "Ton: Server weg"},
        {{}, "Kein Ausgabegerät gefunden"},
    };
    for (const auto& n : notes) EXPECT_EQ(audio_note(n.audio), n.want);

    // Cuts at the first bar and leaves later ones in place; a label without a bar comes back
    // whole.
    EXPECT_EQ(label_description("native|Fenster · Spiel"), "Fenster · Spiel");
    EXPECT_EQ(label_description("a|b|c"), "b|c");
    EXPECT_EQ(label_description("ohne"), "ohne");
}

}  // namespace
}  // namespace reelvane
