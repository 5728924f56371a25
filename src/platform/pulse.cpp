/*
 * Turns PulseAudio's callback-driven client calls into functions that wait for a limited time and
 * return a Result, and runs record and playback streams on the same loop. A query takes the loop
 * lock, starts an operation with a struct on its own stack as userdata, and sleeps in wait_for
 * while a callback on the loop thread fills that struct and signals. Streams keep their callback
 * state on the heap instead, because their callbacks go on running after open has returned. A
 * stream borrows its PulseContext and locks that context's loop in its destructor, so it has to be
 * destroyed before the context.
 */
#include "platform/pulse.hpp"

#include <sys/time.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace reelvane::platform {
namespace {

using std::chrono::milliseconds;

// Negative durations count as zero, since a cast to the unsigned pa_usec_t would turn them into an
// enormous wait: -5 ms gives 0, 250 ms gives 250000.
pa_usec_t to_usec(milliseconds ms) { return static_cast<pa_usec_t>(ms.count() < 0 ? 0 : ms.count()) * PA_USEC_PER_MSEC; }

// Wakes the loop's waiters when an operation changes state, so that
// wait_operation needs no knowledge of the operation's own callback.
void signal_on_operation_state(pa_operation*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// A list query: the callback collects items until eol; the caller waits.
template <class Item>
struct ListQuery {
    // Needed by collect, which has only this struct as its userdata and must signal the waiting
    // thread.
    pa_threaded_mainloop* loop = nullptr;
    std::vector<Item> items;
    // Set at the end of the list and on an error alike, so done means "no more callbacks", and
    // failed tells the two apart.
    bool done = false;
    bool failed = false;
};

// The server may leave text fields null, and building a std::string from a null pointer is
// undefined, hence the fallback to "" for each of them.
PulseDevice device_from(const pa_sink_info& s) {
    PulseDevice d;
    d.index = s.index;
    d.name = s.name ? s.name : "";
    d.description = s.description ? s.description : "";
    d.monitor_source = s.monitor_source_name ? s.monitor_source_name : "";
    d.sample_spec = s.sample_spec;
    d.channel_map = s.channel_map;
    return d;
}

PulseDevice device_from(const pa_source_info& s) {
    PulseDevice d;
    d.index = s.index;
    d.name = s.name ? s.name : "";
    d.description = s.description ? s.description : "";
    // A source that monitors no sink carries PA_INVALID_INDEX here, so any other value marks a
    // monitor.
    d.is_monitor = s.monitor_of_sink != PA_INVALID_INDEX;
    d.sample_spec = s.sample_spec;
    d.channel_map = s.channel_map;
    return d;
}

PulseSinkInput sink_input_from(const pa_sink_input_info& s) {
    PulseSinkInput in;
    in.index = s.index;
    in.sink = s.sink;
    const std::string pid = proplist_text(s.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // The property is text supplied by the client. Ten digits are enough for the largest 32-bit
    // value, 4294967295, and the digit and length checks together guarantee that std::stoull can't
    // throw. "9999999999" passes both and is then turned away by the range check, which leaves
    // process_id unset.
    if (!pid.empty() && pid.size() <= 10 && pid.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long v = std::stoull(pid);
        if (v <= 0xFFFFFFFFull) in.process_id = static_cast<std::uint32_t>(v);
    }
    in.application_name = proplist_text(s.proplist, PA_PROP_APPLICATION_NAME);
    in.media_name = proplist_text(s.proplist, PA_PROP_MEDIA_NAME);
    // PA_VOLUME_NORM is full volume, so an average of half that value yields 0.5, and amplified
    // inputs go above 1.0. Without a volume the field keeps its default of -1.
    if (s.has_volume && s.volume.channels > 0)
        in.volume = static_cast<double>(pa_cvolume_avg(&s.volume)) / static_cast<double>(PA_VOLUME_NORM);
    in.muted = s.mute != 0;
    in.corked = s.corked != 0;
    return in;
}

// Shared body of the list callbacks. PulseAudio calls it once per item with eol == 0, then a last
// time with a positive eol at the end or a negative one on error. That last call carries no item,
// so it returns before convert. The explicit template arguments at the call sites also select the
// right overload of device_from.
template <class Info, class Item>
void collect(const Info* info, int eol, void* userdata, Item (*convert)(const Info&)) {
    auto* q = static_cast<ListQuery<Item>*>(userdata);
    if (eol < 0) q->failed = true;
    if (eol != 0) {
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    if (info) q->items.push_back(convert(*info));
}

}  // namespace

std::string pulse_error_text(int error) {
    const char* text = pa_strerror(error);
    return text ? text : fmt::format("PulseAudio-Fehler {}", error);
}

// Without a context there is no last error to ask for, so a null pointer is reported as
// PA_ERR_UNKNOWN.
std::string pulse_error_text(pa_context* context) { return pulse_error_text(context ? pa_context_errno(context) : PA_ERR_UNKNOWN); }

std::string proplist_text(const pa_proplist* list, const char* key) {
    if (!list) return {};
    const char* v = pa_proplist_gets(list, key);
    return v ? v : "";
}

// ---- main loop ----

Result<std::unique_ptr<PulseMainloop>> PulseMainloop::start(const std::string& thread_name) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) return std::unexpected(std::string("PulseAudio-Schleife: kein Speicher"));
    pa_threaded_mainloop_set_name(loop, thread_name.c_str());
    // No PulseMainloop owns the loop yet, so a failed start has to free it by hand. Once it is
    // wrapped below, the destructor takes over.
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return std::unexpected(std::string("PulseAudio-Schleife: Thread startet nicht"));
    }
    return std::unique_ptr<PulseMainloop>(new PulseMainloop(loop));
}

// Stopping waits for the loop thread to end, so the lock must not be held here and the call must
// not come from that thread; either would deadlock. Freeing comes second because the thread uses
// the loop until it has stopped.
PulseMainloop::~PulseMainloop() {
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseMainloop::api() const { return pa_threaded_mainloop_get_api(loop_); }
bool PulseMainloop::in_loop_thread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }
void PulseMainloop::lock() { pa_threaded_mainloop_lock(loop_); }
void PulseMainloop::unlock() { pa_threaded_mainloop_unlock(loop_); }
void PulseMainloop::signal() { pa_threaded_mainloop_signal(loop_, 0); }

bool PulseMainloop::wait_for(const std::function<bool()>& pred, milliseconds timeout) {
    // A condition that already holds costs no timer and succeeds even with a timeout of zero.
    if (pred()) return true;
    struct Timer {
        pa_threaded_mainloop* loop;
        bool fired = false;
    } timer{loop_};
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, to_usec(timeout));
    // pa_threaded_mainloop_wait has no time limit of its own, so a timer event on the same loop
    // provides one by setting fired and signalling. The event points at timer on this stack frame
    // and must therefore be freed before the function returns. The wait gives up the lock while it
    // sleeps, which lets the loop thread run callbacks. A signal wakes all waiters, whatever its
    // cause, so pred is checked again after each wake-up.
    pa_time_event* event = api()->time_new(
        api(), &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
            auto* t = static_cast<Timer*>(userdata);
            t->fired = true;
            pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!pred() && !timer.fired) pa_threaded_mainloop_wait(loop_);
    api()->time_free(event);
    // Asked once more, so a condition that came true together with the timeout still counts as
    // success.
    return pred();
}

// ---- context ----

struct PulseContext::Callbacks {
    PulseMainloop* loop = nullptr;
    // Separates a failed connection attempt, which connect returns as its error, from the loss of
    // a working connection, which goes to on_failure.
    bool was_ready = false;
    // Limits on_failure to one call, even if both FAILED and TERMINATED are reached.
    bool failed = false;
    std::function<void(const std::string&)> on_failure;
    std::function<void(pa_subscription_event_type_t, std::uint32_t)> on_event;
};

Result<std::unique_ptr<PulseContext>> PulseContext::connect(const std::string& app_name, milliseconds timeout,
                                                            const std::string& loop_thread_name) {
    std::unique_ptr<PulseContext> self(new PulseContext());
    auto loop = PulseMainloop::start(loop_thread_name);
    if (!loop) return std::unexpected(loop.error());
    self->loop_ = std::move(*loop);
    self->callbacks_ = std::make_unique<Callbacks>();
    self->callbacks_->loop = self->loop_.get();

    // Declared after self, so on an early return the lock is released first and the destructor of
    // self runs unlocked. That matters because the destructor stops the loop thread, which needs
    // the lock to finish.
    PulseLock lock(*self->loop_);
    self->context_ = pa_context_new(self->loop_->api(), app_name.c_str());
    if (!self->context_) return std::unexpected(std::string("Verbindung: kein PulseAudio-Kontext"));
    // Both callbacks are installed before pa_context_connect, so no state change is missed. Their
    // userdata is the heap-allocated Callbacks, whose address stays the same when the unique_ptr
    // to the context is handed to the caller.
    pa_context_set_state_callback(
        self->context_,
        [](pa_context* c, void* userdata) {
            auto* cb = static_cast<Callbacks*>(userdata);
            const pa_context_state_t st = pa_context_get_state(c);
            if (st == PA_CONTEXT_READY) cb->was_ready = true;
            if ((st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) && !cb->failed) {
                cb->failed = true;
                if (cb->was_ready && cb->on_failure) cb->on_failure(pulse_error_text(c));
            }
            cb->loop->signal();
        },
        self->callbacks_.get());
    pa_context_set_subscribe_callback(
        self->context_,
        [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
            auto* cb = static_cast<Callbacks*>(userdata);
            if (cb->on_event) cb->on_event(type, index);
        },
        self->callbacks_.get());
    // A null server name selects the default server, and NOAUTOSPAWN makes the attempt fail rather
    // than start a daemon when none is running.
    if (pa_context_connect(self->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(stage_error("Verbindung", pulse_error_text(self->context_)));
    pa_context* c = self->context_;
    // Ends on READY or on a dead context, so a refused connection returns at once with its own
    // error text instead of using up the timeout.
    const bool settled = self->loop_->wait_for(
        [c] {
            const auto st = pa_context_get_state(c);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        },
        timeout);
    if (!settled) return std::unexpected(std::string("Verbindung: keine Antwort"));
    if (pa_context_get_state(c) != PA_CONTEXT_READY)
        return std::unexpected(stage_error("Verbindung", pulse_error_text(c)));
    return self;
}

PulseContext::~PulseContext() {
    // context_ is null if connect gave up before creating it. The inner scope releases the lock
    // before loop_.reset(), because the loop thread can't be joined while this thread holds it.
    if (loop_ && context_) {
        PulseLock lock(*loop_);
        // Detached before disconnecting, since pa_context_disconnect moves the context to
        // TERMINATED, and an ordinary shutdown would then be reported through on_failure.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    loop_.reset();  // stops the loop thread before the callbacks' state goes
}

bool PulseContext::good() {
    PulseLock lock(*loop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Swapped under the lock because the loop thread reads it. A failure that happened before this
// call is not reported afterwards; good() shows it.
void PulseContext::on_failure(std::function<void(const std::string&)> callback) {
    PulseLock lock(*loop_);
    callbacks_->on_failure = std::move(callback);
}

// Takes over the caller's reference to op and releases it on every path, so op must not be used
// afterwards. True means the operation finished in time; a null op, a timeout and a cancelled
// operation give false. Whether the server accepted the request is a separate matter that the
// operation's own callback records.
bool PulseContext::wait_operation(pa_operation* op, milliseconds timeout) {
    if (!op) return false;
    pa_operation_set_state_callback(op, signal_on_operation_state, loop_->get());
    const bool done = loop_->wait_for([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
    if (!done) pa_operation_cancel(op);  // its callback must not run on a gone query
    pa_operation_set_state_callback(op, nullptr, nullptr);
    // Read before the unref, which may free the operation. After a timeout the state is CANCELLED,
    // so this is false as well.
    const bool ok = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done && ok;
}

Result<PulseServerInfo> PulseContext::server_info(milliseconds timeout) {
    struct Query {
        PulseServerInfo info;
        bool done = false;
    } q;
    PulseLock lock(*loop_);
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (i) {
                q->info.default_sink = i->default_sink_name ? i->default_sink_name : "";
                q->info.default_source = i->default_source_name ? i->default_source_name : "";
                q->info.sample_spec = i->sample_spec;
            }
            q->done = true;
        },
        &q);
    if (!op) return std::unexpected(stage_error("Server-Info", pulse_error_text(context_)));
    if (!wait_operation(op, timeout) || !q.done) return std::unexpected(std::string("Server-Info: keine Antwort"));
    return q.info;
}

// Runs one list query: `start` begins the operation with the collecting
// callback of Item; the stage names the list in the error texts.
template <class Item, class Start>
Result<std::vector<Item>> PulseContext::run_list_query(const char* stage, Start start, milliseconds timeout) {
    // Only loop is given; the other members keep their defaults. The query lives on this stack
    // frame, which is sound because wait_operation either sees the operation finish or cancels it
    // before returning.
    ListQuery<Item> q{loop_->get()};
    PulseLock lock(*loop_);
    pa_operation* op = start(context_, &q);
    if (!op) return std::unexpected(stage_error(stage, pulse_error_text(context_)));
    // The order of the checks matters: an error from the server sets both done and failed, so a
    // missing answer is ruled out first and the server's error text is used only when it did
    // reply.
    if (!wait_operation(op, timeout) || !q.done) return std::unexpected(fmt::format("{}: keine Antwort", stage));
    if (q.failed) return std::unexpected(stage_error(stage, pulse_error_text(context_)));
    return std::move(q.items);
}

Result<std::vector<PulseDevice>> PulseContext::sinks(milliseconds timeout) {
    return run_list_query<PulseDevice>(
        "Ausgabegeräte",
        [](pa_context* c, void* q) {
            // The lambdas capture nothing, which is what allows them to convert to PulseAudio's
            // plain function pointers; the query travels through the userdata argument instead.
            return pa_context_get_sink_info_list(
                c, [](pa_context*, const pa_sink_info* i, int eol, void* u) { collect<pa_sink_info, PulseDevice>(i, eol, u, &device_from); },
                q);
        },
        timeout);
}

Result<std::vector<PulseDevice>> PulseContext::sources(milliseconds timeout) {
    return run_list_query<PulseDevice>(
        "Aufnahmegeräte",
        [](pa_context* c, void* q) {
            return pa_context_get_source_info_list(
                c, [](pa_context*, const pa_source_info* i, int eol, void* u) { collect<pa_source_info, PulseDevice>(i, eol, u, &device_from); },
                q);
        },
        timeout);
}

Result<std::vector<PulseSinkInput>> PulseContext::sink_inputs(milliseconds timeout) {
    return run_list_query<PulseSinkInput>(
        "Wiedergaben",
        [](pa_context* c, void* q) {
            return pa_context_get_sink_input_info_list(
                c,
                [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
                    collect<pa_sink_input_info, PulseSinkInput>(i, eol, u, &sink_input_from);
                },
                q);
        },
        timeout);
}

Status PulseContext::subscribe(pa_subscription_mask_t mask,
                               std::function<void(pa_subscription_event_type_t, std::uint32_t)> callback,
                               milliseconds timeout) {
    PulseLock lock(*loop_);
    // Installed before the request is sent, so events that arrive right after the server accepts
    // it find their receiver. A later call replaces both this callback and the mask.
    callbacks_->on_event = std::move(callback);
    struct Query {
        bool ok = false;
    } q;
    pa_operation* op = pa_context_subscribe(
        context_, mask, [](pa_context*, int success, void* u) { static_cast<Query*>(u)->ok = success != 0; }, &q);
    if (!op) return std::unexpected(stage_error("Abonnieren", pulse_error_text(context_)));
    if (!wait_operation(op, timeout)) return std::unexpected(std::string("Abonnieren: keine Antwort"));
    if (!q.ok) return std::unexpected(stage_error("Abonnieren", pulse_error_text(context_)));
    return {};
}

// ---- record stream ----

struct PulseRecordStream::State {
    PulseMainloop* loop = nullptr;
    DataFn on_data;
    ErrorFn on_error;
    // Set by stream_state_changed and not cleared again, even when the stream ends later. It
    // decides whether an ending is returned by open or goes to on_error.
    bool ready = false;
    bool ended = false;
    bool reported = false;
};

namespace {

// Serves the record and the playback stream, whose State types both have loop, on_error, ready,
// ended and reported. An end before READY only wakes open, which returns the error; an end after
// it is passed to on_error once.
template <class State>
void stream_state_changed(pa_stream* s, void* userdata) {
    auto* st = static_cast<State*>(userdata);
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            st->ready = true;
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            st->ended = true;
            if (st->ready && !st->reported && st->on_error) {
                st->reported = true;
                const int err = pa_context_errno(pa_stream_get_context(s));
                // A stream can end without an error on the context, for which pa_strerror would
                // give a misleading "OK", so that case has a text of its own.
                st->on_error(err == PA_OK ? std::string("Stream beendet") : pulse_error_text(err));
            }
            break;
        default:
            break;
    }
    st->loop->signal();
}

// How long ago the last sample of the `bytes` at the read position was
// captured; for a sink's monitor, when the sink mixed it. A record stream's
// latency is the age of the sample at its read position, for a monitor
// counted from when the sink plays it: the sink's latency is added back, so
// that a clip does not carry the delay of the recording user's speakers.
std::optional<std::chrono::microseconds> end_captured_ago(pa_stream* s, std::size_t bytes) {
    const pa_timing_info* timing = pa_stream_get_timing_info(s);
    // No timing has arrived yet, or the library marks an index as unreliable; the caller then gets
    // the data without an age.
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt) return std::nullopt;
    // The server's clock of a sink's monitor stands at zero until the stream
    // has recorded longer than the sink's latency: before, the latency is
    // the stream's age, not the sound's.
    const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
    // write_index is signed, and a negative value cast to unsigned would look like a huge amount
    // of recorded sound.
    const pa_usec_t written = pa_bytes_to_usec(static_cast<std::uint64_t>(std::max<std::int64_t>(0, timing->write_index)), spec);
    // With a sink latency of 50000 µs, 30000 µs written and 1000 µs of transport, 31000 <= 50000
    // gives no age yet; at 60000 µs written it does. An ordinary source has no sink latency, so it
    // passes as soon as anything was written.
    if (written + timing->transport_usec + timing->source_usec <= timing->sink_usec) return std::nullopt;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &latency, &negative) < 0) return std::nullopt;
    const auto usec = [](pa_usec_t v) { return std::chrono::microseconds(static_cast<std::int64_t>(v)); };
    // For a monitor the latency can be negative, meaning the sink has not played the sample yet.
    // Example: -20000 µs with a sink latency of 50000 µs puts the start of the fragment 30000 µs
    // back. A fragment of 1920 bytes at 48 kHz, 16-bit stereo lasts 10000 µs, so its end was mixed
    // 20000 µs ago.
    const auto start_ago = usec(latency) * (negative ? -1 : 1) + usec(timing->sink_usec);
    return start_ago - usec(pa_bytes_to_usec(bytes, spec));
}

// The value -1 leaves a field to the server. Only fragsize matters for recording: 10 ms at 48 kHz,
// 16-bit stereo are 1920 bytes. The spec must be valid, which open checks beforehand.
pa_buffer_attr attr_for(const pa_sample_spec& spec, std::uint32_t fragment_ms) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_ms * PA_USEC_PER_MSEC, &spec));
    // The conversion rounds down to whole frames, so a low rate can give zero: 10 ms at 25 Hz is a
    // quarter of a frame. One frame is the smallest useful fragment.
    attr.fragsize = std::max<std::uint32_t>(attr.fragsize, static_cast<std::uint32_t>(pa_frame_size(&spec)));
    return attr;
}

}  // namespace

Result<std::unique_ptr<PulseRecordStream>> PulseRecordStream::open(PulseContext& context, const PulseRecordOptions& options,
                                                                  DataFn on_data, ErrorFn on_error, milliseconds timeout) {
    if (!pa_sample_spec_valid(&options.sample_spec)) return std::unexpected(std::string("ungültiges Tonformat"));
    std::unique_ptr<PulseRecordStream> self(new PulseRecordStream());
    self->context_ = &context;
    self->state_ = std::make_unique<State>();
    self->state_->loop = &context.loop();
    self->state_->on_data = std::move(on_data);
    self->state_->on_error = std::move(on_error);
    self->spec_ = options.sample_spec;

    // Taken after self was declared, so on a failed open it is released before the stream's
    // destructor takes the lock again.
    PulseLock lock(context.loop());
    const pa_channel_map* map = options.channel_map ? &*options.channel_map : nullptr;
    self->stream_ = pa_stream_new(context.get(), options.stream_name.c_str(), &options.sample_spec, map);
    if (!self->stream_) return std::unexpected(pulse_error_text(context.get()));
    pa_stream_set_state_callback(self->stream_, &stream_state_changed<State>, self->state_.get());
    pa_stream_set_read_callback(
        self->stream_,
        [](pa_stream* s, std::size_t, void* userdata) {
            auto* st = static_cast<State*>(userdata);
            // One callback may announce several fragments, so the buffer is emptied completely.
            // on_data can already run before open returns, because the wait below gives up the
            // lock.
            while (pa_stream_readable_size(s) > 0) {
                const void* data = nullptr;
                std::size_t bytes = 0;
                // Zero bytes mean that the buffer is empty, and pa_stream_drop must not be called
                // then.
                if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
                // data == nullptr is a hole: nothing recorded
                if (data && st->on_data) st->on_data(data, bytes, end_captured_ago(s, bytes));
                // Holes are dropped too, or the next peek would return the same one again. The age
                // is taken before this step because dropping moves the read position that the
                // latency refers to.
                pa_stream_drop(s);
            }
        },
        self->state_.get());
    // Has to be set before the stream connects, since the choice is sent along with the request to
    // create it.
    if (options.monitor_sink_input && pa_stream_set_monitor_stream(self->stream_, *options.monitor_sink_input) < 0)
        return std::unexpected(pulse_error_text(context.get()));
    const pa_buffer_attr attr = attr_for(options.sample_spec, options.fragment_ms);
    // Interpolated timing gives each fragment's age without a round trip to
    // the server. It is not held monotonic: a clock that ran ahead is set
    // right at the next update instead of standing still until the sound
    // catches up.
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC;
    if (options.dont_move) flags |= PA_STREAM_DONT_MOVE;
    if (options.peak_detect) flags |= PA_STREAM_PEAK_DETECT;
    if (pa_stream_connect_record(self->stream_, options.source.empty() ? nullptr : options.source.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags)) < 0)
        return std::unexpected(pulse_error_text(context.get()));
    State* st = self->state_.get();
    if (!context.loop().wait_for([st] { return st->ready || st->ended; }, timeout))
        return std::unexpected(std::string("keine Antwort vom Tonserver"));
    // Here the stream ended without getting ready. One that got ready and failed before this
    // thread woke up is still returned, and its failure goes to on_error.
    if (!st->ready) return std::unexpected(pulse_error_text(context.get()));
    // Read once. If dont_move is false and the server moves the stream, device_index() still gives
    // the source from the time of opening.
    self->device_index_ = pa_stream_get_device_index(self->stream_);
    return self;
}

PulseRecordStream::~PulseRecordStream() {
    if (!stream_) return;
    PulseLock lock(context_->loop());
    // Detached before disconnecting, so that the resulting TERMINATED state isn't reported as an
    // error and no callback touches state_ after it is gone. Holding the lock means that no
    // callback is running at this moment.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

// ---- playback stream ----

struct PulsePlaybackStream::State {
    PulseMainloop* loop = nullptr;
    // Called without a check for an empty function, so open needs a real one; on_latency may be
    // left empty.
    WriteFn on_write;
    ErrorFn on_error;
    LatencyFn on_latency;
    bool ready = false;
    bool ended = false;
    bool reported = false;
};

Result<std::unique_ptr<PulsePlaybackStream>> PulsePlaybackStream::open(PulseContext& context,
                                                                      const PulsePlaybackOptions& options,
                                                                      WriteFn on_write, ErrorFn on_error,
                                                                      milliseconds timeout, LatencyFn on_latency) {
    if (!pa_sample_spec_valid(&options.sample_spec)) return std::unexpected(std::string("ungültiges Tonformat"));
    std::unique_ptr<PulsePlaybackStream> self(new PulsePlaybackStream());
    self->context_ = &context;
    self->state_ = std::make_unique<State>();
    self->state_->loop = &context.loop();
    self->state_->on_write = std::move(on_write);
    self->state_->on_error = std::move(on_error);
    self->state_->on_latency = std::move(on_latency);

    PulseLock lock(context.loop());
    const pa_channel_map* map = options.channel_map ? &*options.channel_map : nullptr;
    self->stream_ = pa_stream_new(context.get(), options.stream_name.c_str(), &options.sample_spec, map);
    if (!self->stream_) return std::unexpected(pulse_error_text(context.get()));
    pa_stream_set_state_callback(self->stream_, &stream_state_changed<State>, self->state_.get());
    pa_stream_set_write_callback(
        self->stream_,
        [](pa_stream* s, std::size_t bytes, void* userdata) {
            auto* st = static_cast<State*>(userdata);
            void* data = nullptr;
            // bytes goes in as the size the server asked for and comes back as the size of the
            // buffer the library provides, which can be smaller. The fill and the write must both
            // use the returned value.
            if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data || bytes == 0) return;
            // Has to fill the whole buffer, with silence if there is no sound, because all of it
            // is sent next.
            st->on_write(data, bytes);
            pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
            // Measured after the write: the write index already counts these bytes.
            pa_usec_t latency = 0;
            int negative = 0;
            // Until the first timing data arrives the latency call fails, and on_latency is
            // skipped for that request. A negative latency is passed on as 0, since the callback
            // takes an unsigned value.
            if (st->on_latency && pa_stream_get_latency(s, &latency, &negative) == 0)
                st->on_latency(negative ? 0 : latency);
        },
        self->state_.get());
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The amount of sound the server tries to keep buffered: 40 ms at 48 kHz, 16-bit stereo are
    // 7680 bytes. minreq below sets the smallest refill it asks for, 1920 bytes for 10 ms.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(options.target_ms * PA_USEC_PER_MSEC, &options.sample_spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(options.request_ms * PA_USEC_PER_MSEC, &options.sample_spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE);
    if (options.start_corked) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(self->stream_, options.sink.empty() ? nullptr : options.sink.c_str(), &attr, flags,
                                   nullptr, nullptr) < 0)
        return std::unexpected(pulse_error_text(context.get()));
    State* st = self->state_.get();
    // A corked stream gets READY as well, so this wait doesn't depend on anything being played.
    // on_write may be called during it.
    if (!context.loop().wait_for([st] { return st->ready || st->ended; }, timeout))
        return std::unexpected(std::string("keine Antwort vom Tonserver"));
    if (!st->ready) return std::unexpected(pulse_error_text(context.get()));
    return self;
}

void PulsePlaybackStream::drain(milliseconds timeout) {
    PulseLock lock(context_->loop());
    pa_operation* op = pa_stream_drain(stream_, nullptr, nullptr);
    // Also accepts the null op of a failed request. The result is dropped, so the caller can't
    // tell a finished drain from a timeout.
    context_->wait_operation(op, timeout);
}

void PulsePlaybackStream::cork(bool paused) {
    PulseLock lock(context_->loop());
    // Releasing the reference doesn't cancel the request; it only gives up the means to follow it.
    // A request that could not be started yields null and is ignored.
    if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

void PulsePlaybackStream::flush() {
    PulseLock lock(context_->loop());
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

PulsePlaybackStream::~PulsePlaybackStream() {
    if (!stream_) return;
    PulseLock lock(context_->loop());
    // Same order as for the record stream: with the callbacks gone, closing can neither ask
    // on_write for more sound nor report the end as an error.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

}  // namespace reelvane::platform
