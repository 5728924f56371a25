#pragma once
// The one way into the thread that owns the running recording: the hotkeys,
// the tray, the window, the game watch, the automatic quality and the apply
// of settings post commands here, and only that thread starts, stops and
// cuts clips from the recording. Nobody's lock is held while a recording
// starts or stops.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "app/recorder_engine.hpp"
#include "base/errors.hpp"
#include "core/game_info.hpp"
#include "core/settings.hpp"

namespace reelvane {

// Kept when the command has been carried out; broken when the thread ended first.
using Done = std::promise<void>;

namespace command {
// A clip of the buffer up to the moment of the request.
struct SaveClip {
    bool temp = false;
    std::uint64_t requested_at = 0;  // 100-ns units since 1601 (UTC), taken by the requester
};
// One supervisor tick.
struct Tick {
    std::optional<Done> done;
};
// The settings were applied; a tick follows when the recording has to change.
struct SettingsApplied {
    Settings old;
    Settings next;
};
// The game watch's game and its process (none and 0: the desktop).
struct GameChanged {
    std::optional<GameInfo> game;
    std::uint32_t pid = 0;
};
// The buffer hotkey: buffer_on flipped through the apply of settings.
struct ToggleBuffer {};
// The running recording is taken out and stopped (update install).
struct StopRecording {
    std::optional<Done> done;
};
// Stop the recording and end the thread (the shut-down).
struct Quit {
    std::optional<Done> done;
};
// The engine's answer to a start, from the thread that waited for it.
struct StartEnded {
    Result<RecordingRef> result;
};
}  // namespace command

using RecorderCommand = std::variant<command::SaveClip, command::Tick, command::SettingsApplied, command::GameChanged,
                                     command::ToggleBuffer, command::StopRecording, command::Quit, command::StartEnded>;

// A supervisor tick that returns once it has been carried out, its start included.
class SupervisorTicks {
public:
    virtual ~SupervisorTicks() = default;
    virtual void tick_and_wait() = 0;
};

class RecorderCommands final : public SupervisorTicks {
public:
    void post(RecorderCommand command);
    // Posts a command that carries a Done and waits until it is kept or
    // broken; returns at once when no thread takes the commands (nothing
    // can be recording then).
    template <class C>
        requires requires(C c) { c.done = Done(); }
    void post_and_wait(C command) {
        Done done;
        auto kept = done.get_future();
        command.done = std::move(done);
        if (post_if_taken(std::move(command))) wait_for(kept);
    }

    void tick_and_wait() override { post_and_wait(command::Tick{}); }

    // The taking thread's side: everything queued, waiting until there is
    // something or a stop is requested.
    std::deque<RecorderCommand> take(std::stop_token stop);
    // Whether a thread takes the commands (the recorder thread while it runs).
    void set_taken(bool taken);

private:
    bool post_if_taken(RecorderCommand command);
    static void wait_for(std::future<void>& kept);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<RecorderCommand> queue_;
    bool taken_ = false;
};

}  // namespace reelvane
