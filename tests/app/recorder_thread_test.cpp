// The recorder thread with the real supervisor, save worker and apply of
// settings around an engine the test controls: saves asked for while no
// recording will follow are answered at once, saves asked for during a start
// the moment it ends, and a start held for 10 s keeps neither the hotkeys
// nor the recorder thread's other work waiting.

#include "app/recorder_thread.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "app/apply_settings.hpp"
#include "app/buffer_toggle.hpp"
#include "app_fakes.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeRecording;

// The clocks and the desktop of a save; its lines go into recorder.log like
// the program's. Used from the recorder thread and the save worker.
class LoggingSaveDesk final : public SaveDesk {
public:
    std::uint64_t system_time() override { return 133500000000000000; }
    std::string local_date() override {
        std::lock_guard lock(mutex_);
        return "2024-05-01 20-15-" + std::to_string(10 + dates_++);
    }
    std::uint64_t unix_now() override { return 1700000000; }
    std::uint32_t foreground_pid() override { return 0; }
    std::uint32_t own_pid() override { return 1000; }
    std::optional<GameInfo> game_for_pid(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> roblox_place_name() override { return std::nullopt; }
    void play_save_sound(const Settings&) override { note("save sound"); }
    void play_error_sound(std::uint32_t) override { note("error sound"); }
    void show_notice(const OverlayNotice& n) override { note("notice " + n.title + " | " + n.text); }
    Status snapshot_jpg(const fs::path&, const fs::path&) override { return {}; }
    std::optional<double> media_duration(const fs::path&) override { return std::nullopt; }
    void log(std::string_view line) override { log_line(line); }

    void note(std::string what) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(what));
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
    int dates_ = 0;
};

// The supervisor's surroundings with the steady clock and recorder.log.
class LoggingEnv final : public SupervisorEnv {
public:
    SteadyTime now() override { return std::chrono::steady_clock::now(); }
    void log(std::string_view line) override { log_line(line); }
    std::vector<video::MonitorInfo> monitors() override { return test::one_monitor(); }
};

// An engine whose start takes as long as the test says: it returns once the
// hold time is over, or earlier when the test lets it go.
class HeldEngine final : public RecorderEngine {
public:
    Result<RecordingRef> start(const fs::path&, const RecorderConfig&, const fs::path&) override {
        std::unique_lock lock(mutex_);
        ++starts_;
        in_start_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, hold, [&] { return released_; });
        released_ = false;
        in_start_ = false;
        changed_.notify_all();
        if (fail) return std::unexpected(*fail);
        last = std::make_shared<FakeRecording>();
        if (prepare) prepare(*last);
        return last;
    }

    bool wait_in_start(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return in_start_; });
    }
    bool in_start() {
        std::lock_guard lock(mutex_);
        return in_start_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }

    std::chrono::milliseconds hold{0};
    std::optional<std::string> fail;
    std::function<void(FakeRecording&)> prepare;  // on the recording a start gives
    std::shared_ptr<FakeRecording> last;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool in_start_ = false;
    bool released_ = false;
    int starts_ = 0;
};

struct NoHotkeys final : HotkeyRegistrar {
    Status register_hotkeys(const std::string&, const std::string&, const std::string&) override { return {}; }
};

struct NoFiles final : ApplyDesk {
    Status set_autostart(bool) override { return {}; }
    Status save_settings(const Settings&, SettingsChange) override { return {}; }
};

class RecorderThreadTest : public ::testing::Test, BufferToggle {
protected:
    void SetUp() override {
        settings.store(test::desktop_recording_settings());
        set_ui_context(window);
    }

    void toggle_buffer_now() override {
        toggle_buffer(applier, [this](const OverlayNotice& n) { desk.note("notice " + n.title); });
    }

    template <class E>
    std::vector<E> events_of() {
        return seen.of<E>();
    }
    // The log's lines without their time stamps.
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        std::ifstream in(*recorder_log_path());
        for (std::string line; std::getline(in, line);) out.push_back(line.size() > 9 ? line.substr(9) : line);
        return out;
    }
    std::size_t log_index(const std::string& line) {
        const auto lines = log_lines();
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    bool logged(const std::string& line) { return log_index(line) < log_lines().size(); }

    test::TempDir home{"reelvane-recorder-thread"};
    test::PrivateProgramHome private_home{home.path()};
    std::shared_ptr<test::CountingWindow> window = std::make_shared<test::CountingWindow>();
    SettingsStore settings{settings_default()};
    AppEvents events;
    test::EventsSeen seen{events};
    StatusBoard status;
    UpdateBoard update;
    BenchmarkBoard benchmark;
    LoggingSaveDesk desk;
    LoggingEnv env;
    HeldEngine engine;
    RecorderCommands commands;
    ClipSaver saver{desk, settings, events};
    RecorderSupervisor supervisor{env, status};
    NoHotkeys hotkeys;
    NoFiles files;
    SettingsApplier applier{settings, hotkeys, files, commands};
    HotkeyRequests presses{commands, supervisor, saver};
    WindowControl control;
    std::optional<RecorderThread> recorder;

    void start_recorder_thread() {
        recorder.emplace(RecorderThreadParts{
            .commands = commands,
            .supervisor = supervisor,
            .engine = engine,
            .env = env,
            .saver = saver,
            .settings = settings,
            .update = update,
            .benchmark = benchmark,
            .toggle = *this,
            .window = control,
        });
    }
    void TearDown() override {
        engine.release();
        recorder.reset();
        saver.wait_idle();
        set_ui_context(nullptr);
    }
};

// The hotkey thread's work for one key: the handler returns, then the next
// key comes. Whether the start was still going on when it returned is noted.
struct PressResult {
    bool during_start = false;
};

TEST_F(RecorderThreadTest, ASaveKeyDuringAStartHeldForTenSecondsIsAnsweredWhenItEnds) {
    engine.hold = 10s;
    std::atomic<int> saves_seen_during_start{0};
    engine.prepare = [&](FakeRecording& r) {
        // The first save is cut from the new recording, the second finds its buffer empty.
        r.on_stop = [this] { desk.note("recording stopped"); };
        r.save = [&, recording = &r](const fs::path& target) -> Result<double> {
            if (engine.in_start()) saves_seen_during_start.fetch_add(1);
            if (recording->saves.size() == 1) {
                std::ofstream(target) << "mp4";
                return 29.5;
            }
            return std::unexpected(std::string("Puffer ist noch leer"));
        };
    };
    start_recorder_thread();
    commands.post(command::Tick{});
    ASSERT_TRUE(engine.wait_in_start(10s));

    // Three keys in a row on the hotkey thread: save, buffer switch, temporary save.
    std::vector<PressResult> results;
    std::thread hotkey_thread = start_thread("hotkeys", [&] {
        for (const int id : {1, 2, 3}) {
            run_hotkey_action(id, presses);
            results.push_back({.during_start = engine.in_start()});
        }
    });
    hotkey_thread.join();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) EXPECT_TRUE(r.during_start) << "no key waited for the start";

    // The recorder thread is not held either: the buffer switch is applied
    // and shown while the engine still starts.
    ASSERT_TRUE(test::wait_until([&] { return !settings.snapshot().buffer_on; }, 5s));
    // The notice follows the applied setting.
    EXPECT_TRUE(test::wait_until([&] { return !desk.seen().empty(); }, 5s));
    EXPECT_TRUE(engine.in_start());
    EXPECT_EQ(desk.seen(), std::vector<std::string>{"notice Replay-Puffer aus"});
    EXPECT_TRUE(events_of<AppEvent::SaveFailed>().empty()) << "a start is going on: nothing is refused";

    // The saves are answered when the start ends, with that start's recording.
    ASSERT_TRUE(test::wait_until([&] { return events_of<AppEvent::SaveFailed>().size() == 1; }, 20s));
    ASSERT_TRUE(test::wait_until([&] { return events_of<AppEvent::ClipSaved>().size() == 1; }, 5s));
    EXPECT_EQ(engine.starts(), 1);
    EXPECT_EQ(saves_seen_during_start, 0);
    ASSERT_TRUE(engine.last);
    ASSERT_EQ(engine.last->saves.size(), 2u);
    EXPECT_EQ(engine.last->saves[0].requested_at, 133500000000000000u) << "the key press, not the start's end";
    EXPECT_EQ(events_of<AppEvent::SaveFailed>()[0].text, "Puffer ist noch leer");
    EXPECT_EQ(events_of<AppEvent::ClipSaved>()[0].clip.title, "Desktop Clip");

    // The log tells the outcome with the save's own lines, after the start
    // and before the stop that the switched-off buffer asked for.
    ASSERT_TRUE(test::wait_until([&] { return logged("Aufnahme gestoppt nach 0 s (Spiel weg oder Puffer aus)"); }, 5s));
    const std::size_t started = log_index("Aufnahme gestartet (Monitor DP-1, Spiel: –, 60 FPS)");
    const std::size_t failed = log_index("Clip NICHT gespeichert: Puffer ist noch leer");
    EXPECT_LT(started, failed);
    EXPECT_LT(failed, log_lines().size());
    // Each save was answered once: the written one confirmed, the refused
    // (temporary) one never confirmed before its refusal.
    const auto seen_by_user = desk.seen();
    EXPECT_EQ(std::count(seen_by_user.begin(), seen_by_user.end(), "notice Clip gespeichert | Desktop · letzte 30 Sekunden"),
              1);
    EXPECT_EQ(std::count(seen_by_user.begin(), seen_by_user.end(),
                         "notice Temp-Clip gespeichert | Desktop · letzte 30 s · wird in 24 h gelöscht"),
              0);
    EXPECT_EQ(std::count(seen_by_user.begin(), seen_by_user.end(), "notice Clip nicht gespeichert | Puffer ist noch leer"),
              1);
}

TEST_F(RecorderThreadTest, WithNoRecordingToFollowASaveIsRefusedAtOnce) {
    Settings s = settings.snapshot();
    s.buffer_on = false;
    settings.store(s);
    start_recorder_thread();
    commands.tick_and_wait();
    presses.save_clip(false);
    // Answered on the asking thread, before this line: the recorder thread is not asked.
    ASSERT_EQ(events_of<AppEvent::SaveFailed>().size(), 1u);
    EXPECT_EQ(events_of<AppEvent::SaveFailed>()[0].text, "Der Replay-Puffer läuft gerade nicht.");
    EXPECT_TRUE(logged("Clip NICHT gespeichert: Der Replay-Puffer läuft gerade nicht."));
    EXPECT_EQ(desk.seen(), (std::vector<std::string>{"error sound",
                                                     "notice Clip nicht gespeichert | Der Replay-Puffer läuft gerade nicht."}));
    EXPECT_EQ(engine.starts(), 0);
}

TEST_F(RecorderThreadTest, ASaveDuringAStartThatFailsIsRefusedWithItsCauseWhenItEnds) {
    engine.hold = 10s;
    engine.fail = "Aufnahme: kein Bild";
    start_recorder_thread();
    commands.post(command::Tick{});
    ASSERT_TRUE(engine.wait_in_start(10s));
    presses.save_clip(true);
    EXPECT_TRUE(events_of<AppEvent::SaveFailed>().empty()) << "it waits for the start";
    engine.release();
    ASSERT_TRUE(test::wait_until([&] { return events_of<AppEvent::SaveFailed>().size() == 1; }, 10s));
    EXPECT_EQ(events_of<AppEvent::SaveFailed>()[0].text, "Der Replay-Puffer läuft gerade nicht: Aufnahme: kein Bild");
    const std::size_t refused = log_index("Clip NICHT gespeichert: Der Replay-Puffer läuft gerade nicht: Aufnahme: kein Bild");
    EXPECT_LT(log_index("Aufnahme konnte nicht starten: Aufnahme: kein Bild – neuer Versuch in 30 s"), refused);
    EXPECT_LT(refused, log_lines().size());
}

// A tick waiter (the game watch, the automatic quality) returns once its
// tick has ended, the start it made included; ticks from several threads
// start one recording.
TEST_F(RecorderThreadTest, TickWaitersReturnAfterTheStartAndRacingTicksStartOne) {
    engine.hold = 200ms;
    start_recorder_thread();
    std::vector<std::thread> tickers;
    for (int i = 0; i < 4; ++i) tickers.push_back(start_thread("tick", [this] { commands.tick_and_wait(); }));
    for (auto& t : tickers) t.join();
    EXPECT_FALSE(engine.in_start());
    EXPECT_EQ(engine.starts(), 1);
    EXPECT_TRUE(status.copy().running);
    EXPECT_EQ(supervisor.phase(), RecordingPhase::running);
}

// The shut-down's quit and an update's stop that come during a start wait
// for it and then stop the recording it made.
TEST_F(RecorderThreadTest, AStopAndTheQuitDuringAStartStopItsRecording) {
    engine.hold = 10s;
    start_recorder_thread();
    // Posted while the engine starts; kept once the start has ended and its recording is stopped.
    const auto during_a_start = [this](auto request) {
        commands.post(command::Tick{});
        ASSERT_TRUE(engine.wait_in_start(10s));
        Done done;
        auto kept = done.get_future();
        request.done = std::move(done);
        commands.post(std::move(request));
        engine.release();
        kept.get();
        ASSERT_TRUE(engine.last);
        EXPECT_EQ(engine.last->stops, 1);
        EXPECT_FALSE(supervisor.running());
    };
    during_a_start(command::StopRecording{});
    during_a_start(command::Quit{});
    commands.post_and_wait(command::Tick{});  // nobody takes commands after the quit
    EXPECT_EQ(engine.starts(), 2);
}

}  // namespace
}  // namespace reelvane
