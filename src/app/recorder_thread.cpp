/*
 * Carries out the recorder commands one at a time on a single thread, so starts, stops and saves
 * don't overlap in the supervisor. The engine's start may block for long, so it runs on a second
 * thread that posts its result back as a command. Until that arrives, saves, stops, ticks and a
 * quit are put aside; start_ended then works them off in an order that lets saves still find the
 * recording.
 */
#include "app/recorder_thread.hpp"

#include <utility>

#include "app/apply_settings.hpp"
#include "base/crash.hpp"
#include "base/threads.hpp"

namespace reelvane {

namespace {

// Answers the waiter, if there is one, and clears the promise, since setting it a second time
// would throw.
void keep(std::optional<Done>& done) {
    if (done) done->set_value();
    done.reset();
}

}  // namespace

RecorderThread::RecorderThread(RecorderThreadParts parts) : parts_(parts) {
    // From here on a waiting poster gets its answer from this thread.
    parts_.commands.set_taken(true);
    thread_ = start_jthread("aufnahme", [this](std::stop_token) { run(); });
}

RecorderThread::~RecorderThread() { quit(); }

void RecorderThread::quit() {
    // A second call finds nothing to join, and a call from the recorder thread itself would wait
    // for its own end.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    parts_.commands.post(command::Quit{});
    thread_.join();
}

void request_save(RecorderCommands& commands, const RecorderSupervisor& supervisor, ClipSaver& saver, bool temp) {
    // Taken before anything else, so the clip ends at the request and not when the thread gets to
    // it.
    const std::uint64_t requested_at = saver.request_time();
    if (supervisor.phase() == RecordingPhase::idle) {
        saver.fail(not_running_text(supervisor.stop_cause()));
        return;
    }
    commands.post(command::SaveClip{.temp = temp, .requested_at = requested_at});
}

void RecorderThread::run() {
    while (!ended_) {
        // The empty stop token never fires: only a command wakes the thread, and only a quit ends
        // the loop.
        auto batch = parts_.commands.take(std::stop_token());
        for (auto& command : batch) {
            // What came after the quit is dropped; its waiters see a broken promise.
            if (ended_) break;
            try {
                handle(command);
            } catch (...) {
                // One failed command costs only itself; its waiter sees a broken promise.
                report_uncaught_exception(std::current_exception());
            }
        }
    }
    // Drops what was posted after the last batch, which frees its waiters; later post_and_wait
    // calls return at once.
    parts_.commands.set_taken(false);
}

void RecorderThread::handle(RecorderCommand& command) {
    std::visit(
        [this](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::SaveClip>) {
                save(c);
            } else if constexpr (std::is_same_v<C, command::Tick>) {
                tick(std::move(c.done));
            } else if constexpr (std::is_same_v<C, command::SettingsApplied>) {
                DetectedGame game;
                if (game_) game.id = game_->id;
                game.pid = game_pid_;
                if (recording_must_follow(c.old, c.next, game, parts_.env.monitors())) tick(std::nullopt);
            } else if constexpr (std::is_same_v<C, command::GameChanged>) {
                // Only remembered here; the next tick or save uses it.
                game_ = std::move(c.game);
                game_pid_ = c.pid;
            } else if constexpr (std::is_same_v<C, command::ToggleBuffer>) {
                parts_.toggle.toggle_buffer_now();
            } else if constexpr (std::is_same_v<C, command::StopRecording>) {
                stop(std::move(c.done));
            } else if constexpr (std::is_same_v<C, command::Quit>) {
                // During a start the thread must stay until the result is in, or the new recording
                // would have no one to stop it. quit_ counts as set even when the command carries
                // no promise.
                if (starting()) {
                    quit_ = std::move(c.done);
                } else {
                    parts_.supervisor.stop_recorder();
                    keep(c.done);
                    ended_ = true;
                }
            } else if constexpr (std::is_same_v<C, command::StartEnded>) {
                start_ended(std::move(c.result));
            }
        },
        command);
}

void RecorderThread::save(const command::SaveClip& request) {
    if (starting()) {
        // The request keeps its own time, so the wait doesn't move the end of the clip.
        waiting_saves_.push_back(request);
        return;
    }
    parts_.saver.act(request.temp, request.requested_at, game_, game_pid_, parts_.supervisor.running(),
                     parts_.supervisor.stop_cause());
}

void RecorderThread::tick(std::optional<Done> done) {
    // Queued before the check, so whichever tick runs next answers it. Several ticks during one
    // start become a single tick afterwards.
    if (done) tick_waiters_.push_back(std::move(*done));
    if (starting()) {
        tick_wanted_ = true;
        return;
    }
    run_tick();
}

void RecorderThread::run_tick() {
    TickInput in{
        .settings = parts_.settings.snapshot(),
        .game = game_,
        .game_pid = game_pid_,
        .installing_update = parts_.update.installing(),
        .benchmark_running = parts_.benchmark.running(),
        .quitting = parts_.window.quit_requested(),
    };
    if (auto job = parts_.supervisor.tick(in)) {
        // Stored before the thread starts, because the thread reads the job from here; it stays
        // untouched until StartEnded. The tick's waiters stay queued too, as their tick includes
        // the start.
        pending_ = std::move(*job);
        starter_ = start_jthread("aufnahme-start", [this](std::stop_token) {
            auto started = parts_.engine.start(pending_->ring_dir, pending_->config, pending_->log_path);
            parts_.commands.post(command::StartEnded{std::move(started)});
        });
        return;
    }
    for (auto& waiter : std::exchange(tick_waiters_, {})) waiter.set_value();
}

void RecorderThread::start_ended(Result<RecordingRef> result) {
    // The starter reads pending_, so it is joined before the job is moved out.
    if (starter_.joinable()) starter_.join();
    auto job = std::move(*pending_);
    pending_.reset();
    parts_.supervisor.finish_start(std::move(job), std::move(result));

    // Saves come before stops, which would take the recording away. With pending_ cleared and the
    // start finished, save and stop act now instead of queueing again.
    for (const auto& request : std::exchange(waiting_saves_, {})) save(request);
    for (auto& done : std::exchange(waiting_stops_, {})) stop(std::move(done));
    if (quit_) {
        parts_.supervisor.stop_recorder();
        keep(*quit_);
        ended_ = true;
        return;
    }
    if (std::exchange(tick_wanted_, false)) {
        // Runs with fresh settings and game. The waiters are answered there, or after the further
        // start it may set off.
        run_tick();
        return;
    }
    for (auto& waiter : std::exchange(tick_waiters_, {})) waiter.set_value();
}

void RecorderThread::stop(std::optional<Done> done) {
    if (starting()) {
        waiting_stops_.push_back(std::move(done));
        return;
    }
    parts_.supervisor.stop_recorder();
    keep(done);
}

}  // namespace reelvane
