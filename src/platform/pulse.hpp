#pragma once
// PulseAudio (also PipeWire's pulse server) through the asynchronous API on a
// threaded main loop. Every blocking call here takes the loop's lock itself,
// waits with a time limit and must not be made from the loop's own thread;
// callbacks handed in run on the loop thread with the lock held.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// pa_strerror of an error code, or of the context's last error.
std::string pulse_error_text(int error);
std::string pulse_error_text(pa_context* context);

class PulseMainloop {
public:
    // Creates and starts the loop; its thread carries `thread_name`.
    static Result<std::unique_ptr<PulseMainloop>> start(const std::string& thread_name);
    ~PulseMainloop();
    PulseMainloop(const PulseMainloop&) = delete;
    PulseMainloop& operator=(const PulseMainloop&) = delete;

    pa_threaded_mainloop* get() const { return loop_; }
    pa_mainloop_api* api() const;
    bool in_loop_thread() const;

    void lock();
    void unlock();
    void signal();  // wakes every waiter; call with the lock held

    // With the lock held: waits until pred() holds or the time passes.
    // Returns pred() at the end. Callbacks that change what pred reads must
    // call signal().
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

private:
    explicit PulseMainloop(pa_threaded_mainloop* loop) : loop_(loop) {}
    pa_threaded_mainloop* loop_;
};

// Holds the loop's lock for one scope.
class PulseLock {
public:
    explicit PulseLock(PulseMainloop& loop) : loop_(loop) { loop_.lock(); }
    ~PulseLock() { loop_.unlock(); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    PulseMainloop& loop_;
};

struct PulseServerInfo {
    std::string default_sink;    // sink name, empty when none
    std::string default_source;  // source name, empty when none
    pa_sample_spec sample_spec{};
};

// A sink or a source.
struct PulseDevice {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;         // the server's unique name ("alsa_output…", "game")
    std::string description;  // the name a person reads; may repeat between devices
    std::string monitor_source;  // sinks: the name of their monitor source
    bool is_monitor = false;     // sources: the monitor of a sink
    pa_sample_spec sample_spec{};
    pa_channel_map channel_map{};
};

struct PulseSinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::optional<std::uint32_t> process_id;  // application.process.id, when given and numeric
    std::string application_name;
    std::string media_name;
    double volume = -1.0;  // average over channels, 1.0 = 100 %; -1 when the input has no volume
    bool muted = false;
    bool corked = false;
};

class PulseContext {
public:
    // Starts a loop of its own and connects to the default server; the
    // failure texts name the stage ("Verbindung: …").
    static Result<std::unique_ptr<PulseContext>> connect(const std::string& app_name, std::chrono::milliseconds timeout,
                                                         const std::string& loop_thread_name = "pulse");
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    PulseMainloop& loop() { return *loop_; }
    pa_context* get() const { return context_; }
    // READY and not failed since (a server that went away fails the context).
    bool good();

    // Called on the loop thread when the context leaves the READY state for good.
    void on_failure(std::function<void(const std::string&)> callback);

    Result<PulseServerInfo> server_info(std::chrono::milliseconds timeout);
    Result<std::vector<PulseDevice>> sinks(std::chrono::milliseconds timeout);
    Result<std::vector<PulseDevice>> sources(std::chrono::milliseconds timeout);
    Result<std::vector<PulseSinkInput>> sink_inputs(std::chrono::milliseconds timeout);

    // Subscribes to the given event facilities; the callback runs on the loop thread.
    Status subscribe(pa_subscription_mask_t mask, std::function<void(pa_subscription_event_type_t, std::uint32_t)> callback,
                     std::chrono::milliseconds timeout);

    // Waits for an operation started under the lock (lock held by the caller).
    bool wait_operation(pa_operation* op, std::chrono::milliseconds timeout);

    struct Callbacks;  // loop-thread state, defined in the .cpp

private:
    PulseContext() = default;
    template <class Item, class Start>
    Result<std::vector<Item>> run_list_query(const char* stage, Start start, std::chrono::milliseconds timeout);
    std::unique_ptr<PulseMainloop> loop_;
    pa_context* context_ = nullptr;
    std::unique_ptr<Callbacks> callbacks_;
};

// A record stream: the server hands its data to `on_data` on the loop thread
// in fragments of about `fragment_ms`, each with how long ago its last sample
// was captured (for a sink's monitor: mixed by the sink), when the server's
// timing is known.
struct PulseRecordOptions {
    std::string stream_name = "Aufnahme";
    std::string source;  // source name; empty = the server's default
    pa_sample_spec sample_spec{};
    std::optional<pa_channel_map> channel_map;
    std::optional<std::uint32_t> monitor_sink_input;  // record only this sink input
    std::uint32_t fragment_ms = 10;
    // A stream whose device goes away fails instead of being moved: the
    // owner decides where to record next.
    bool dont_move = true;
    // The server sends one peak value per fragment instead of the samples (level meters).
    bool peak_detect = false;
};

class PulseRecordStream {
public:
    using DataFn = std::function<void(const void* data, std::size_t bytes, std::optional<std::chrono::microseconds> end_captured_ago)>;
    using ErrorFn = std::function<void(const std::string& error)>;

    // Connects and waits until the stream records (or fails).
    static Result<std::unique_ptr<PulseRecordStream>> open(PulseContext& context, const PulseRecordOptions& options,
                                                          DataFn on_data, ErrorFn on_error,
                                                          std::chrono::milliseconds timeout);
    ~PulseRecordStream();  // disconnects (takes the loop lock)
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Device the server connected the stream to (source index), for the owner.
    std::uint32_t device_index() const { return device_index_; }
    const pa_sample_spec& sample_spec() const { return spec_; }

    struct State;  // loop-thread state, defined in the .cpp

private:
    PulseRecordStream() = default;
    PulseContext* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::unique_ptr<State> state_;
    std::uint32_t device_index_ = PA_INVALID_INDEX;
    pa_sample_spec spec_{};
};

// A playback stream that asks `on_write` to fill every request of the server.
struct PulsePlaybackOptions {
    std::string stream_name = "Wiedergabe";
    std::string sink;  // sink name; empty = the server's default
    pa_sample_spec sample_spec{};
    std::optional<pa_channel_map> channel_map;
    std::uint32_t target_ms = 40;  // tlength
    std::uint32_t request_ms = 10;  // minreq
    bool start_corked = false;      // nothing plays before cork(false)
};

class PulsePlaybackStream {
public:
    // Fills `bytes` bytes at `data`, called on the loop thread.
    using WriteFn = std::function<void(void* data, std::size_t bytes)>;
    using ErrorFn = std::function<void(const std::string& error)>;
    // After each write, on the loop thread: how long until the last sample
    // written so far is heard (the sink's latency included), in microseconds.
    using LatencyFn = std::function<void(std::uint64_t usec)>;

    static Result<std::unique_ptr<PulsePlaybackStream>> open(PulseContext& context, const PulsePlaybackOptions& options,
                                                            WriteFn on_write, ErrorFn on_error,
                                                            std::chrono::milliseconds timeout, LatencyFn on_latency = {});
    ~PulsePlaybackStream();
    PulsePlaybackStream(const PulsePlaybackStream&) = delete;
    PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

    pa_stream* get() const { return stream_; }
    // Plays out what was written, then returns (or after the time limit).
    void drain(std::chrono::milliseconds timeout);
    // Pauses (true) or resumes playing; returns without waiting for the server.
    void cork(bool paused);
    // Drops what the server holds and has not played yet; returns at once.
    void flush();

    struct State;

private:
    PulsePlaybackStream() = default;
    PulseContext* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::unique_ptr<State> state_;
};

// The property as text, empty when absent.
std::string proplist_text(const pa_proplist* list, const char* key);

}  // namespace reelvane::platform
