// A desktop portal for the Wayland tests, on the test session's own bus:
// org.freedesktop.portal.ScreenCast (with its Request and Session objects)
// whose Start publishes a PipeWire video stream of the moving test pattern
// (support/pattern.hpp, BGRx) on the session's PipeWire daemon, and
// org.freedesktop.portal.GlobalShortcuts. Every call is recorded as one JSON
// line. A test steers it over app.reelvane.TestPortal: StopStreams() ends
// every stream as a compositor does when sharing stops, Activate(id) sends
// the Activated signal of the last bound shortcut session.
//
//   test_portal --record FILE [--ready FILE] [--size WxH] [--fps N]
//               [--answer N] [--no-shortcuts] [--stop-after SECONDS]
//               [--resize-after SECONDS WxH]
//
// --answer N makes Start answer N (1 cancelled, 2 refused); --stop-after
// ends the first stream that many seconds after it started, --resize-after
// gives it a new size then.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "../support/pattern.hpp"
#include "../support/tool_files.hpp"

namespace {

using namespace std::chrono_literals;
using VarDict = std::map<std::string, sdbus::Variant>;

// The portal's interfaces sit on this one object, and request and session paths are built below
// it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kControl = "app.reelvane.TestPortal";

// Set during argument parsing, before the bus handlers and timer threads that read it can run.
std::string g_record;
void record(const nlohmann::json& line) { reelvane::test::append_record_line(g_record, line.dump()); }

// Turns a unique bus name into the form used in request and session paths: ":1.42" becomes "1_42".
// A client can work out the same path itself and subscribe to the Response before it makes the
// call.
std::string sender_part(const std::string& sender) {
    std::string s = sender;
    if (!s.empty() && s.front() == ':') s.erase(0, 1);
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
}

// A missing key and a value of another type both give an empty string, so an odd option never
// makes a handler throw.
std::string text_option(const VarDict& options, const std::string& key) {
    const auto it = options.find(key);
    return it != options.end() && it->second.containsValueOfType<std::string>() ? it->second.get<std::string>() : std::string();
}

// Accepts an unsigned 32-bit value; a missing key or another type, a signed integer included,
// gives 0.
std::uint32_t number_option(const VarDict& options, const std::string& key) {
    const auto it = options.find(key);
    return it != options.end() && it->second.containsValueOfType<std::uint32_t>() ? it->second.get<std::uint32_t>() : 0;
}

// ---- the PipeWire side: one video source per started session ----

struct Producer {
    // Null once stop() has run. stop() and resize() test it under the loop lock, so stopping twice
    // or resizing a stopped stream does nothing.
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // PipeWire keeps a pointer to this table and to the hook above, so both live in the Producer
    // and not on publish()'s stack.
    pw_stream_events events{};
    // Paces the frames; armed while the stream is in the streaming state.
    spa_source* timer = nullptr;
    pw_loop* loop = nullptr;
    // First the size asked for, then the negotiated one that on_param stores; on_process paints by
    // these values.
    std::uint32_t width = 0, height = 0, fps = 60;
    std::uint64_t frame = 0;
    // Written on the PipeWire thread by on_state and polled by publish() without the loop lock,
    // hence atomic.
    std::atomic<std::uint32_t> node_id{SPA_ID_INVALID};
};

// Runs PipeWire on a thread of its own and offers calls for other threads. publish(), resize() and
// stop() take the loop lock around their PipeWire work; the static callbacks run inside the loop
// and don't take it. A stream goes from publish() through on_state and on_param, which settle node
// id, size and buffers, to a timer whose ticks lead to on_process painting a frame.
class PipeWire {
public:
    PipeWire() {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-portal-pw", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        // The loop thread is already running here, so connecting needs its lock.
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        pw_thread_loop_unlock(loop_);
    }
    // False when the connection failed. publish() hands the core to a new stream without a check,
    // so main asks this first.
    bool connected() const { return core_ != nullptr; }

    // A new source; its node id once PipeWire has made the node (0 after 10 s).
    std::shared_ptr<Producer> publish(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
        // The timer and the listener get the raw pointer, so a shared_ptr must be kept for as long
        // as the stream exists; main keeps one in "producers".
        auto p = std::make_shared<Producer>();
        p->width = width, p->height = height, p->fps = fps;
        pw_thread_loop_lock(loop_);
        p->stream = pw_stream_new(core_, "reelvane-test-pattern",
                                  pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                                                    "reelvane-test-pattern", nullptr));
        p->loop = pw_thread_loop_get_loop(loop_);
        // Created unarmed; on_state starts it when a consumer makes the stream run.
        p->timer = pw_loop_add_timer(p->loop, on_timeout, p.get());
        p->events.version = PW_VERSION_STREAM_EVENTS;
        p->events.state_changed = on_state;
        p->events.param_changed = on_param;
        p->events.process = on_process;
        pw_stream_add_listener(p->stream, &p->listener, &p->events, p.get());
        // The format is built in this local buffer, which has to last until the connect call
        // returns.
        std::array<std::uint8_t, 1024> storage{};
        const spa_pod* params[] = {enum_format(storage, width, height, fps)};
        // DRIVER lets this stream set the pace of its graph through pw_stream_trigger_process;
        // MAP_BUFFERS makes the buffer memory available as a pointer, which on_process writes to.
        pw_stream_connect(p->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        // Released before the wait below: on_state runs on the loop thread, which couldn't proceed
        // to set the node id while this thread held the lock.
        pw_thread_loop_unlock(loop_);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (p->node_id.load() == SPA_ID_INVALID && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return p;
    }

    // A new size, as a window resized or a monitor switched to another mode.
    void resize(const std::shared_ptr<Producer>& p, std::uint32_t width, std::uint32_t height) {
        // Offers a format with the new size and leaves the Producer's width and height alone.
        // Those change in on_param once the format is negotiated, so frames until then keep the
        // old size.
        pw_thread_loop_lock(loop_);
        if (p->stream != nullptr) {
            std::array<std::uint8_t, 1024> storage{};
            const spa_pod* params[] = {enum_format(storage, width, height, p->fps)};
            pw_stream_update_params(p->stream, params, 1);
        }
        pw_thread_loop_unlock(loop_);
    }

    // Called from the bus thread and from the --stop-after thread; the loop lock keeps the two
    // apart and holds off the callbacks.
    void stop(const std::shared_ptr<Producer>& p) {
        pw_thread_loop_lock(loop_);
        if (p->stream != nullptr) {
            // The timer goes first and the listener next, so that neither a tick nor a state
            // change reaches the Producer while its stream is being destroyed.
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), p->timer);
            spa_hook_remove(&p->listener);
            pw_stream_destroy(p->stream);
            p->stream = nullptr;
        }
        pw_thread_loop_unlock(loop_);
    }

private:
    // Builds a format with a single value for each property, leaving the consumer no other size or
    // rate to choose. The result points into "storage", so the caller must keep that array alive
    // and unchanged while the pod is in use.
    static const spa_pod* enum_format(std::array<std::uint8_t, 1024>& storage, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t fps) {
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage.data(), static_cast<std::uint32_t>(storage.size()));
        spa_pod_frame object{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(&b, width, height);
        spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_fraction(&b, fps, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
    }

    static void on_state(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* p = static_cast<Producer*>(data);
        // From these states on the node exists and has an id; earlier states would not give a
        // usable one.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            p->node_id.store(pw_stream_get_node_id(p->stream));
        // One nanosecond means "almost at once", since a zero first expiry would disarm the timer
        // instead.
        timespec start{0, 1};
        // The gap between frames in nanoseconds: 60 fps gives 1,000,000,000 / 60 = 16,666,666.
        timespec interval{0, static_cast<long>(1'000'000'000 / p->fps)};
        // Outside the streaming state the null times disarm the timer, so a paused stream is not
        // triggered.
        if (state == PW_STREAM_STATE_STREAMING) pw_loop_update_timer(p->loop, p->timer, &start, &interval, false);
        else pw_loop_update_timer(p->loop, p->timer, nullptr, nullptr, false);
    }

    static void on_param(void* data, std::uint32_t id, const spa_pod* param) {
        auto* p = static_cast<Producer*>(data);
        // A null param means the format was cleared; other param ids are of no interest here.
        if (param == nullptr || id != SPA_PARAM_Format) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        // Runs at the first negotiation and again after resize(). The new size is stored before
        // the buffer request below, which is computed from it.
        p->width = info.size.width;
        p->height = info.size.height;
        std::array<std::uint8_t, 512> storage{};
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage.data(), static_cast<std::uint32_t>(storage.size()));
        spa_pod_frame object{}, choice{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
        // A range choice lists the default first, then the minimum and maximum: 4 buffers, but
        // anything from 2 to 8 is accepted.
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
        spa_pod_builder_int(&b, 4);
        spa_pod_builder_int(&b, 2);
        spa_pod_builder_int(&b, 8);
        spa_pod_builder_pop(&b, &choice);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&b, 1);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
        // Whole frames of 4 bytes per pixel in one block: 640 x 360 needs 640 * 4 * 360 = 921,600
        // bytes, with a stride of 2,560.
        spa_pod_builder_int(&b, static_cast<std::int32_t>(p->width * 4 * p->height));
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
        spa_pod_builder_int(&b, static_cast<std::int32_t>(p->width * 4));
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
        // The data types are a bit mask. Both offered kinds are memory the CPU can write, which
        // on_process needs; DMA-BUF is left out.
        spa_pod_builder_int(&b, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
        spa_pod_builder_pop(&b, &choice);
        const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object))};
        pw_stream_update_params(p->stream, params, 1);
    }

    // A tick paints nothing itself: it starts a graph cycle, which leads to on_process.
    static void on_timeout(void* data, std::uint64_t) { pw_stream_trigger_process(static_cast<Producer*>(data)->stream); }

    static void on_process(void* data) {
        auto* p = static_cast<Producer*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
        // No buffer is free while the consumer holds them. The tick is dropped and the frame
        // number stays, so the pattern goes on without a jump.
        if (b == nullptr) return;
        spa_data& d = b->buffer->datas[0];
        const std::uint32_t stride = p->width * 4;
        // Skips a buffer without mapped memory or too small for the current size, which keeps the
        // loops below inside the mapping.
        if (d.data != nullptr && d.maxsize >= stride * p->height) {
            auto* pixels = static_cast<std::uint8_t*>(d.data);
            for (std::uint32_t y = 0; y < p->height; ++y)
                for (std::uint32_t x = 0; x < p->width; ++x) {
                    const auto c = reelvane::test::pattern_pixel(reelvane::test::Pattern::moving, p->width, p->height, x, y, p->frame);
                    std::uint8_t* px = pixels + std::size_t{stride} * y + std::size_t{x} * 4;
                    // BGRx byte order, matching the format offered; the fourth byte carries no
                    // colour.
                    px[0] = c.b, px[1] = c.g, px[2] = c.r, px[3] = 0xFF;
                }
            // The chunk tells the consumer which part of the buffer is valid and how long a row
            // is.
            d.chunk->offset = 0;
            d.chunk->size = stride * p->height;
            d.chunk->stride = static_cast<std::int32_t>(stride);
            // Counts painted frames, not ticks, so consecutive painted frames show consecutive
            // steps of the pattern.
            ++p->frame;
        }
        // A dequeued buffer goes back even when it was not painted; otherwise the pool would run
        // dry after a few skips.
        pw_stream_queue_buffer(p->stream, b);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
};

// Opens a new connection to the session's PipeWire socket for a client to use. Returns a
// descriptor that the caller owns, or -1 without a runtime directory or when connecting fails.
int pipewire_socket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return -1;
    const std::string path = std::string(runtime) + "/pipewire-0";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated even when it
    // has to be cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ready;
    std::uint32_t width = 640, height = 360, fps = 60;
    // The response code Start gives; 0 means success and makes it publish a stream.
    std::uint32_t answer = 0;
    bool shortcuts = true;
    int stop_after = 0;
    int resize_after = 0;
    std::uint32_t resize_w = 0, resize_h = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record" && i + 1 < argc) g_record = argv[++i];
        else if (a == "--ready" && i + 1 < argc) ready = argv[++i];
        else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%ux%u", &width, &height);
        else if (a == "--fps" && i + 1 < argc) fps = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        else if (a == "--answer" && i + 1 < argc) answer = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        else if (a == "--no-shortcuts") shortcuts = false;
        else if (a == "--stop-after" && i + 1 < argc) stop_after = std::atoi(argv[++i]);
        else if (a == "--resize-after" && i + 2 < argc) {
            // This option takes two values, the seconds and then the size, hence the check for i +
            // 2 above.
            resize_after = std::atoi(argv[++i]);
            std::sscanf(argv[++i], "%ux%u", &resize_w, &resize_h);
        }
    }

    // Comes before the bus connection, so without a daemon the program ends before it claims the
    // portal's name.
    PipeWire pipewire;
    if (!pipewire.connected()) {
        std::fprintf(stderr, "test_portal: no PipeWire daemon\n");
        return 1;
    }

    auto conn = sdbus::createSessionBusConnection();
    auto portal = sdbus::createObject(*conn, kPath);
    std::mutex mutex;  // the bus thread and the --stop-after timer
    // Entries stay after their stream has stopped. They keep the Producers alive for the PipeWire
    // callbacks, which hold raw pointers.
    std::vector<std::shared_ptr<Producer>> producers;
    // Owns the exported session objects; destroying one would take its path off the bus.
    std::vector<std::unique_ptr<sdbus::IObject>> sessions;
    // The session of the latest BindShortcuts call, to which Activate sends its signal.
    std::string shortcut_session;
    // Counts the successful Starts. It numbers the restore tokens, and the value 1 marks the first
    // stream for the two timed options.
    unsigned tokens = 0;
    // Declared after what the threads refer to, so on leaving main they are joined before the
    // producers and the PipeWire object are destroyed.
    std::vector<std::jthread> timers;

    // The Response of a request, sent after the method's reply as the real portal does.
    const auto respond = [&](sdbus::MethodCall& call, const VarDict& options, std::uint32_t code, const VarDict& results) {
        // The path the client expects: sender ":1.42" with handle_token "t1" gives
        // /org/freedesktop/portal/desktop/request/1_42/t1.
        const std::string path = std::string(kPath) + "/request/" + sender_part(call.getSender()) + "/" +
                                 text_option(options, "handle_token");
        auto reply = call.createReply();
        reply << sdbus::ObjectPath(path);
        reply.send();
        // The request object exists just long enough to emit its signal and goes away when the
        // lambda returns.
        auto request = sdbus::createObject(*conn, path);
        auto signal = request->createSignal("org.freedesktop.portal.Request", "Response");
        signal << code << results;
        request->emitSignal(signal);
    };
    const auto open_session = [&](sdbus::MethodCall& call, const VarDict& options) {
        // Built like a request path, but below /session/ and from session_handle_token. The caller
        // passes the returned path on as the session handle.
        const std::string path = std::string(kPath) + "/session/" + sender_part(call.getSender()) + "/" +
                                 text_option(options, "session_handle_token");
        auto session = sdbus::createObject(*conn, path);
        // The path is captured by value because this handler outlives the call to open_session.
        // Close is recorded and answered; it does not stop a stream.
        session->registerMethod("org.freedesktop.portal.Session", "Close", "", "", [&, path](sdbus::MethodCall c) {
            record({{"call", "Session.Close"}, {"session", path}});
            c.createReply().send();
        });
        // The session is on the bus before respond() tells the client its handle, so a Close sent
        // at once finds it.
        session->finishRegistration();
        sessions.push_back(std::move(session));
        return path;
    };

    portal->registerMethod(kScreenCast, "CreateSession", "a{sv}", "o", [&](sdbus::MethodCall call) {
        VarDict options;
        call >> options;
        const std::string session = open_session(call, options);
        record({{"call", "ScreenCast.CreateSession"}, {"session", session}});
        // The handle travels as a plain string, not as an object path, because the portal
        // interface defines this result that way.
        respond(call, options, 0, {{"session_handle", sdbus::Variant(session)}});
    });
    portal->registerMethod(kScreenCast, "SelectSources", "oa{sv}", "o", [&](sdbus::MethodCall call) {
        sdbus::ObjectPath session;
        VarDict options;
        call >> session >> options;
        // In the record, 0 or an empty text stands for an option the client left out or sent with
        // another type.
        nlohmann::json line = {{"call", "ScreenCast.SelectSources"},
                               {"types", number_option(options, "types")},
                               {"cursor_mode", number_option(options, "cursor_mode")},
                               {"persist_mode", number_option(options, "persist_mode")},
                               {"restore_token", text_option(options, "restore_token")}};
        record(line);
        respond(call, options, 0, {});
    });
    portal->registerMethod(kScreenCast, "Start", "osa{sv}", "o", [&](sdbus::MethodCall call) {
        sdbus::ObjectPath session;
        std::string parent;
        VarDict options;
        call >> session >> parent >> options;
        // A non-zero answer ends here: nothing is published, and the client gets the code with
        // empty results.
        if (answer != 0) {
            record({{"call", "ScreenCast.Start"}, {"answer", answer}});
            respond(call, options, answer, {});
            return;
        }
        // Waits for the node, up to 10 seconds, on the thread that serves the bus, so other calls
        // are handled after that.
        auto producer = pipewire.publish(width, height, fps);
        const std::uint32_t node = producer->node_id.load();
        {
            std::lock_guard lock(mutex);
            producers.push_back(producer);
        }
        const std::string token = "restore-" + std::to_string(++tokens);
        record({{"call", "ScreenCast.Start"}, {"node", node}, {"restore_token", token}});
        using Pair = sdbus::Struct<std::int32_t, std::int32_t>;
        // The stream's properties: its position, the size configured on the command line, and
        // source type 1, a monitor.
        VarDict props{{"position", sdbus::Variant(Pair(0, 0))},
                      {"size", sdbus::Variant(Pair(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))},
                      {"source_type", sdbus::Variant(std::uint32_t{1})}};
        std::vector<sdbus::Struct<std::uint32_t, VarDict>> streams{{node, props}};
        // The client finds the stream by the node id in this list and can hand the restore token
        // back in a later SelectSources.
        respond(call, options, 0, {{"streams", sdbus::Variant(streams)}, {"restore_token", sdbus::Variant(token)}});
        // Applies to the first successful Start. The sleep runs on a thread of its own so the bus
        // stays served, and the copied shared_ptr keeps the Producer valid until then.
        if (stop_after > 0 && tokens == 1)
            timers.emplace_back([&, producer] {
                std::this_thread::sleep_for(std::chrono::seconds(stop_after));
                record({{"call", "stop-after"}, {"node", producer->node_id.load()}});
                pipewire.stop(producer);
            });
        // Independent of --stop-after, so both can act on the same stream; if it has already
        // stopped, resize() finds a null stream and does nothing.
        if (resize_after > 0 && tokens == 1)
            timers.emplace_back([&, producer] {
                std::this_thread::sleep_for(std::chrono::seconds(resize_after));
                record({{"call", "resize-after"}, {"width", resize_w}, {"height", resize_h}});
                pipewire.resize(producer, resize_w, resize_h);
            });
    });
    // Answers with the descriptor directly; unlike the methods above it involves no request object
    // and no Response signal.
    portal->registerMethod(kScreenCast, "OpenPipeWireRemote", "oa{sv}", "h", [&](sdbus::MethodCall call) {
        record({{"call", "ScreenCast.OpenPipeWireRemote"}});
        auto reply = call.createReply();
        // adopt_fd hands the descriptor over without duplicating it, and UnixFd closes it when
        // done.
        reply << sdbus::UnixFd(pipewire_socket(), sdbus::adopt_fd);
        reply.send();
    });
    // Version 4 is the one that brought persist_mode and restore_token, which SelectSources
    // records.
    portal->registerProperty("version").onInterface(kScreenCast).withGetter([] { return std::uint32_t{4}; });
    // A bit mask: 1 for monitors plus 2 for windows.
    portal->registerProperty("AvailableSourceTypes").onInterface(kScreenCast).withGetter([] { return std::uint32_t{3}; });
    // A bit mask: 1 for a hidden cursor plus 2 for one drawn into the picture; cursor metadata, 4,
    // is not offered.
    portal->registerProperty("AvailableCursorModes").onInterface(kScreenCast).withGetter([] { return std::uint32_t{3}; });

    // With --no-shortcuts the interface is missing from the object altogether, so a client meets a
    // desktop that doesn't have it.
    if (shortcuts) {
        portal->registerMethod(kShortcuts, "CreateSession", "a{sv}", "o", [&](sdbus::MethodCall call) {
            VarDict options;
            call >> options;
            const std::string session = open_session(call, options);
            record({{"call", "GlobalShortcuts.CreateSession"}, {"session", session}});
            respond(call, options, 0, {{"session_handle", sdbus::Variant(session)}});
        });
        portal->registerMethod(kShortcuts, "BindShortcuts", "oa(sa{sv})sa{sv}", "o", [&](sdbus::MethodCall call) {
            sdbus::ObjectPath session;
            // Pairs of shortcut id and properties, the a(sa{sv}) in the signature.
            std::vector<sdbus::Struct<std::string, VarDict>> list;
            std::string parent;
            VarDict options;
            call >> session >> list >> parent >> options;
            nlohmann::json bound = nlohmann::json::array();
            for (const auto& s : list)
                bound.push_back({{"id", s.get<0>()},
                                 {"description", text_option(s.get<1>(), "description")},
                                 {"preferred_trigger", text_option(s.get<1>(), "preferred_trigger")}});
            record({{"call", "GlobalShortcuts.BindShortcuts"}, {"session", std::string(session)}, {"shortcuts", bound}});
            {
                std::lock_guard lock(mutex);
                // A later bind replaces the earlier session, so Activate reaches just the newest
                // one.
                shortcut_session = session;
            }
            // Returns the list as it came, which tells the client that its shortcuts were all
            // bound.
            respond(call, options, 0, {{"shortcuts", sdbus::Variant(list)}});
        });
        portal->registerSignal("Activated").onInterface(kShortcuts).withParameters<sdbus::ObjectPath, std::string, std::uint64_t, VarDict>();
        portal->registerProperty("version").onInterface(kShortcuts).withGetter([] { return std::uint32_t{1}; });
    }

    portal->registerMethod(kControl, "StopStreams", "", "", [&](sdbus::MethodCall call) {
        std::vector<std::shared_ptr<Producer>> all;
        {
            std::lock_guard lock(mutex);
            // Copied under the mutex and stopped outside it, because stop() may have to wait for
            // the PipeWire loop. Streams that stopped earlier are still in the list and are passed
            // over.
            all = producers;
        }
        for (const auto& p : all) pipewire.stop(p);
        record({{"call", "StopStreams"}});
        // Replies after the streams are gone and the line is written, so a test can check both as
        // soon as its call returns.
        call.createReply().send();
    });
    portal->registerMethod(kControl, "Activate", "s", "", [&](sdbus::MethodCall call) {
        std::string id;
        call >> id;
        std::string session;
        {
            std::lock_guard lock(mutex);
            session = shortcut_session;
        }
        // The reply is sent even when no signal follows, as when nothing was bound yet; the record
        // line below is written just for a signal that was emitted.
        call.createReply().send();
        if (session.empty() || !shortcuts) return;
        auto signal = portal->createSignal(kShortcuts, "Activated");
        // The arguments are the session, the shortcut id, a timestamp of 0 and no options.
        signal << sdbus::ObjectPath(session) << id << std::uint64_t{0} << VarDict{};
        portal->emitSignal(signal);
        record({{"call", "Activate"}, {"id", id}});
    });
    // The object is complete before the name is claimed, and the name is held before readiness is
    // signalled, so a test that waits for that can call at once. Calls that arrive before the loop
    // starts wait on the connection.
    portal->finishRegistration();
    conn->requestName("org.freedesktop.portal.Desktop");
    reelvane::test::signal_ready(ready);
    // Serves the bus on the main thread. The method handlers run here one at a time, so "sessions"
    // and "tokens", which they alone change, need no lock.
    conn->enterEventLoop();
    return 0;
}
