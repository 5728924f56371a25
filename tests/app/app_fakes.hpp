#pragma once
// Stand-ins for the recorder, the clock and the supervisor's surroundings,
// shared by the supervisor, recorder-thread and save tests, and the parts a
// pass of the game watch reaches.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <string_view>
#include <utility>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/app_events.hpp"
#include "app/recorder_commands.hpp"
#include "app/supervisor.hpp"
#include "app/watch_threads.hpp"
#include "base/ui_context.hpp"
#include "core/settings.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"
#include "video/monitors.hpp"

namespace reelvane::test {

class FakeRecording : public Recording {
public:
    explicit FakeRecording(std::string description = "Monitor DP-1") : description_(std::move(description)) {}
    ~FakeRecording() override {
        if (on_destroy) on_destroy();
    }

    std::string description() const override { return description_; }
    bool is_healthy() override { return healthy.load(); }
    std::string last_error() const override {
        std::lock_guard lock(mutex);
        return error;
    }
    void stop() override {
        stops.fetch_add(1);
        if (on_stop) on_stop();
    }
    Result<double> save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                             const std::filesystem::path& target) override {
        {
            std::lock_guard lock(mutex);
            saves.push_back({seconds, requested_at, target});
        }
        if (save) return save(target);
        return 1.0 * seconds;
    }
    std::uint64_t buffered_seconds() override { return buffered.load(); }
    AudioStatusView audio_status() override {
        std::lock_guard lock(mutex);
        return audio;
    }

    struct Save {
        std::uint32_t seconds;
        std::optional<std::uint64_t> requested_at;
        std::filesystem::path target;
    };

    std::atomic<bool> healthy{true};
    std::atomic<int> stops{0};
    std::atomic<std::uint64_t> buffered{0};
    mutable std::mutex mutex;
    std::string error;
    AudioStatusView audio{.device = "game.monitor"};
    std::vector<Save> saves;
    std::function<Result<double>(const std::filesystem::path&)> save;
    std::function<void()> on_destroy;
    std::function<void()> on_stop;

private:
    std::string description_;
};

class FakeEngine : public RecorderEngine {
public:
    struct Start {
        std::filesystem::path ring_base;
        RecorderConfig config;
        std::filesystem::path log_path;
    };

    Result<RecordingRef> start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                               const std::filesystem::path& log_path) override {
        std::function<Result<RecordingRef>()> next;
        {
            std::lock_guard lock(mutex);
            starts.push_back({ring_base, config, log_path});
            if (!script.empty()) {
                next = std::move(script.front());
                script.pop_front();
            }
        }
        if (next) return next();
        auto recording = std::make_shared<FakeRecording>();
        std::lock_guard lock(mutex);
        last = recording;
        return recording;
    }

    // The next start fails with that text.
    void fail_next(std::string text) {
        std::lock_guard lock(mutex);
        script.push_back([text] { return Result<RecordingRef>(std::unexpected(text)); });
    }
    std::size_t start_count() {
        std::lock_guard lock(mutex);
        return starts.size();
    }

    std::mutex mutex;
    std::vector<Start> starts;
    std::deque<std::function<Result<RecordingRef>()>> script;
    std::shared_ptr<FakeRecording> last;  // the latest recording this engine made
};

struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    void advance(std::chrono::steady_clock::duration d) { now += d; }
};

class CountingWindow : public UiContext {
public:
    void request_repaint() override { repaints.fetch_add(1); }
    std::atomic<int> repaints{0};
};

// One 2560×1440 monitor, native size known.
inline std::vector<video::MonitorInfo> one_monitor() {
    video::MonitorInfo m;
    m.device_name = "DP-1";
    m.width = 2560;
    m.height = 1440;
    m.native_size = video::PixelSize{2560, 1440};
    m.primary = true;
    return {m};
}

// The supervisor's clock (moved by the test), its log and one monitor.
class FakeSupervisorEnv final : public SupervisorEnv {
public:
    SteadyTime now() override {
        std::lock_guard lock(mutex);
        return clock.now;
    }
    void log(std::string_view line) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }
    std::vector<video::MonitorInfo> monitors() override { return test::one_monitor(); }

    void advance(std::chrono::steady_clock::duration d) {
        std::lock_guard lock(mutex);
        clock.advance(d);
    }
    std::vector<std::string> take_log() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

    std::mutex mutex;
    FakeClock clock;
    std::vector<std::string> lines;
};

// One tick with the start run at once on the calling thread, as the
// recorder thread does it when the engine answers.
inline void tick_now(RecorderSupervisor& supervisor, RecorderEngine& engine, const TickInput& in) {
    if (auto job = supervisor.tick(in)) {
        auto started = engine.start(job->ring_dir, job->config, job->log_path);
        supervisor.finish_start(std::move(*job), std::move(started));
    }
}

// Takes the recorder thread's commands in its place and notes them; ticks
// and stops are carried out at once (there is no recording).
class CommandTaker {
public:
    explicit CommandTaker(RecorderCommands& commands) : commands_(commands) {
        commands_.set_taken(true);
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested())
                for (auto& c : commands_.take(stop)) note(c);
        });
    }
    ~CommandTaker() {
        thread_.request_stop();
        thread_.join();
        commands_.set_taken(false);
    }

    std::vector<std::string> kinds() {
        std::lock_guard lock(mutex_);
        return kinds_;
    }
    std::vector<command::GameChanged> games() {
        std::lock_guard lock(mutex_);
        return games_;
    }

private:
    void note(RecorderCommand& c) {
        std::lock_guard lock(mutex_);
        std::visit(
            [this](auto& x) {
                using C = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<C, command::Tick>) kinds_.push_back("tick");
                else if constexpr (std::is_same_v<C, command::GameChanged>) kinds_.push_back("game"), games_.push_back(x);
                else if constexpr (std::is_same_v<C, command::SaveClip>) kinds_.push_back(x.temp ? "save temp" : "save");
                else if constexpr (std::is_same_v<C, command::SettingsApplied>) kinds_.push_back("settings");
                else if constexpr (std::is_same_v<C, command::ToggleBuffer>) kinds_.push_back("toggle");
                else if constexpr (std::is_same_v<C, command::StopRecording>) kinds_.push_back("stop");
                else if constexpr (std::is_same_v<C, command::Quit>) kinds_.push_back("quit");
                else kinds_.push_back("start ended");
                if constexpr (requires { x.done; })
                    if (x.done) x.done->set_value();
            },
            c);
    }

    RecorderCommands& commands_;
    std::mutex mutex_;
    std::vector<std::string> kinds_;
    std::vector<command::GameChanged> games_;
    std::jthread thread_;
};

// The settings of a recording on the desktop, whatever the game, at the
// monitor's own size.
inline Settings desktop_recording_settings() {
    Settings s = settings_default();
    s.only_in_game = false;
    s.stretch = false;
    return s;
}

// The events taken from the queue so far, in order, by kind.
class EventsSeen {
public:
    explicit EventsSeen(AppEvents& events) : events_(events) {}
    template <class E>
    std::vector<E> of() {
        for (auto& e : events_.take()) seen_.push_back(std::move(e));
        std::vector<E> out;
        for (const auto& e : seen_)
            if (const auto* x = std::get_if<E>(&e.kind)) out.push_back(*x);
        return out;
    }

private:
    AppEvents& events_;
    std::vector<AppEvent> seen_;
};

// A test in a private home, with no window context left by an earlier one.
class PrivateProgramHome {
public:
    explicit PrivateProgramHome(const std::filesystem::path& home) {
        use_private_home(home);
        set_ui_context(nullptr);
    }
    ~PrivateProgramHome() { set_ui_context(nullptr); }
};

inline GameInfo test_game(std::string id = "valorant", std::string name = "Valorant") {
    return GameInfo{.id = std::move(id), .name = std::move(name), .badge = "V", .color1 = "#ff4655", .color2 = "#0f1923"};
}

// Applies are not part of game-watch passes.
struct NoApply final : SettingsApply {
    Result<Settings> apply(Settings, SettingsChange) override { return std::unexpected(std::string("nicht in diesem Test")); }
    Result<Settings> apply_with(const std::function<void(Settings&)>&) override {
        return std::unexpected(std::string("nicht in diesem Test"));
    }
};

// What a pass of the game watch reaches: the boards, the recorder's
// commands, a supervisor on the fake surroundings, the automatic quality on
// a fake engine, and the thread group its workers run in. The settings are
// the settings file's (read when the rig is made) or the ones given.
class GameWatchRig {
public:
    GameWatchRig() = default;
    explicit GameWatchRig(Settings initial) : settings(std::move(initial)) {}
    GameWatchRig(const GameWatchRig&) = delete;
    GameWatchRig& operator=(const GameWatchRig&) = delete;

    GameWatchParts parts() {
        return GameWatchParts{
            .game = game,
            .recorder = commands,
            .supervisor = supervisor,
            .settings = settings,
            .apply = apply,
            .events = events,
            .auto_quality = auto_quality,
            .update = update,
            .benchmark = benchmark,
            .threads = threads,
        };
    }

    SettingsStore settings;
    AppEvents events;
    GameBoard game;
    RecorderCommands commands;
    FakeSupervisorEnv env;
    StatusBoard status;
    RecorderSupervisor supervisor{env, status};
    NoApply apply;
    FakeEngine engine;
    ProgramAutoQualityDesk auto_quality_desk{engine};
    UpdateBoard update;
    BenchmarkBoard benchmark;
    AutoQuality auto_quality{AutoQualityParts{.desk = auto_quality_desk,
                                              .settings = settings,
                                              .apply = apply,
                                              .ticks = commands,
                                              .game = game,
                                              .board = benchmark,
                                              .events = events}};
    ThreadGroup threads;
};

}  // namespace reelvane::test
