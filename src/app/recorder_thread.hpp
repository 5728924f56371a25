#pragma once
// The thread "aufnahme" that owns the running recording. It takes the
// commands of RecorderCommands one after the other and is their only
// reader: saves, ticks, the settings' and the game's changes, the buffer
// switch, stops and the quit.
//
// A start runs on a short thread of its own while this one goes on taking
// commands: a save asked for meanwhile is answered the moment the start
// ends, ticks and stops asked for meanwhile follow it.

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "app/recorder_commands.hpp"
#include "app/save_clip.hpp"
#include "app/benchmark_board.hpp"
#include "app/settings_store.hpp"
#include "app/supervisor.hpp"
#include "app/window_control.hpp"
#include "app/update_board.hpp"
#include "desktop/hotkeys.hpp"

namespace reelvane {

// The buffer hotkey's work: the settings with buffer_on flipped, applied,
// and its notice.
class BufferToggle {
public:
    virtual ~BufferToggle() = default;
    virtual void toggle_buffer_now() = 0;
};

struct RecorderThreadParts {
    RecorderCommands& commands;
    RecorderSupervisor& supervisor;
    RecorderEngine& engine;
    SupervisorEnv& env;
    ClipSaver& saver;
    SettingsStore& settings;
    UpdateBoard& update;        // no recording while an update installs
    BenchmarkBoard& benchmark;  // nor while the benchmark runs
    BufferToggle& toggle;
    const WindowControl& window;  // its quit flag: no recording starts once it is set
};

class RecorderThread {
public:
    explicit RecorderThread(RecorderThreadParts parts);
    // Stops the recording (after a start in progress has ended) and joins.
    ~RecorderThread();
    RecorderThread(const RecorderThread&) = delete;
    RecorderThread& operator=(const RecorderThread&) = delete;

    // Stops the recording and ends the thread; returns once it is joined.
    void quit();

private:
    void run();
    void handle(RecorderCommand& command);
    void save(const command::SaveClip& request);
    void tick(std::optional<Done> done);
    void run_tick();
    void start_ended(Result<RecordingRef> result);
    void stop(std::optional<Done> done);
    bool starting() const { return pending_.has_value(); }

    RecorderThreadParts parts_;
    // Recorder thread only.
    std::optional<GameInfo> game_;
    std::uint32_t game_pid_ = 0;
    std::optional<StartJob> pending_;            // the start the engine is running
    std::jthread starter_;                       // the thread that waits for the engine
    std::vector<command::SaveClip> waiting_saves_;  // asked for during the start
    std::vector<std::optional<Done>> waiting_stops_;
    std::vector<Done> tick_waiters_;             // kept once a tick has ended, its start included
    bool tick_wanted_ = false;                   // a tick was asked for during the start
    std::optional<std::optional<Done>> quit_;    // asked for during the start
    bool ended_ = false;
    std::jthread thread_;  // last: it uses everything above
};

// A save asked for on any thread: the time of the request is taken now.
// When no recording runs and none is starting, the failure is answered at
// once on the caller's thread; otherwise the save waits its turn on the
// recorder thread, and during a start until the start has ended.
void request_save(RecorderCommands& commands, const RecorderSupervisor& supervisor, ClipSaver& saver, bool temp);

// The hotkeys' way in: a save asked for as above, the buffer switch posted.
// Both return at once, so the hotkey thread is free for the next key.
class HotkeyRequests final : public HotkeyActions {
public:
    HotkeyRequests(RecorderCommands& commands, const RecorderSupervisor& supervisor, ClipSaver& saver)
        : commands_(commands), supervisor_(supervisor), saver_(saver) {}
    void save_clip(bool temp) override { request_save(commands_, supervisor_, saver_, temp); }
    void toggle_buffer() override { commands_.post(command::ToggleBuffer{}); }

private:
    RecorderCommands& commands_;
    const RecorderSupervisor& supervisor_;
    ClipSaver& saver_;
};

}  // namespace reelvane
