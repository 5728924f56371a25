#pragma once
// Stand-ins for the recorder and the clock, shared by the supervisor and
// save tests, and a fixture that resets the app-wide state around a test.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/recorder_engine.hpp"
#include "app/supervisor.hpp"
#include "app/app_state.hpp"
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
    void stop() override { stops.fetch_add(1); }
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

// The app-wide state back at its start values, in a private home.
class AppStateReset {
public:
    explicit AppStateReset(const std::filesystem::path& home) {
        use_private_home(home);
        reset();
    }
    ~AppStateReset() { reset(); }
    static void reset() {
        AppState& s = app_state();
        s.recorder.replace(nullptr);
        s.engine_label.replace(std::nullopt);
        s.events.lock()->clear();
        s.settings.replace(std::nullopt);
        set_ui_context(nullptr);
        s.current_game.replace(std::nullopt);
        s.game_pid.replace(0);
        s.status.replace(RecorderStatus{});
        s.installing_update = false;
        s.benchmark_running = false;
        s.quit_requested = false;
    }
};

inline GameInfo test_game(std::string id = "valorant", std::string name = "Valorant") {
    return GameInfo{.id = std::move(id), .name = std::move(name), .badge = "V", .color1 = "#ff4655", .color2 = "#0f1923"};
}

}  // namespace reelvane::test
