// The consumer follows PipeWire's own video-play example: offer raw BGRx and
// BGRA at any size and rate, ask for buffers the library maps for us, and on
// each process call take the newest buffer and hand every older one back.

#include "platform/pipewire_video.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/threads.hpp"

namespace reelvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kIterateMs = 50;  // how soon the thread sees a stop request
// Limit for the registry's answer in open(); connect() blocks its caller for that time too.
constexpr auto kRegistryWait = 5s;

// Streams may be opened from several threads, so the library's global start goes through
// call_once.
void init_pipewire_once() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// EnumFormat: raw video, BGRx preferred, any size and rate.
const spa_pod* build_enum_format(spa_pod_builder& b) {
    spa_pod_frame object{}, choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    // An Enum choice lists its default first and then the alternatives, which is why BGRx stands
    // here twice.
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);  // the default
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRA);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    // A Range choice takes default, minimum and maximum in this order.
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(&b, 1920, 1080);
    spa_pod_builder_rectangle(&b, 1, 1);
    spa_pod_builder_rectangle(&b, 16384, 16384);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(&b, 60, 1);
    // A minimum of 0/1 also admits sources that state no fixed rate.
    spa_pod_builder_fraction(&b, 0, 1);
    spa_pod_builder_fraction(&b, 1000, 1);
    spa_pod_builder_pop(&b, &choice);
    // The finished pod lies in the storage the caller gave the builder, so that array must live
    // until the pod has been used.
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Buffers: only memory we can read directly.
const spa_pod* build_buffers(spa_pod_builder& b) {
    spa_pod_frame object{}, choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
    // The value is a mask with one bit per memory type. DMA buffers are left out, as on_process()
    // reads the pixels through a plain pointer.
    spa_pod_builder_int(&b, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    spa_pod_builder_pop(&b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

}  // namespace

bool picture_fits(std::uint32_t width, std::uint32_t height, std::int32_t stride, std::uint32_t offset, std::uint32_t size,
                  std::uint32_t maxsize) {
    if (width == 0 || height == 0 || stride <= 0) return false;
    // Widened before multiplying, so that a huge width cannot wrap around to a small row size.
    const std::uint64_t row = std::uint64_t{width} * 4;
    if (static_cast<std::uint64_t>(stride) < row) return false;
    // The last row counts only its pixels, not its padding: 100 × 10 at a stride of 512 needs 512
    // × 9 + 400 = 5008 bytes, not 5120.
    const std::uint64_t needed = static_cast<std::uint64_t>(stride) * (height - 1) + row;
    // The stride is below 2^31 and the height below 2^32, so this sum stays within 64 bits. A size
    // of 0 below counts as not stated and leaves maxsize as the only limit.
    if (std::uint64_t{offset} + needed > maxsize) return false;
    // A chunk that says it holds less than the picture is cut short.
    return size == 0 || needed <= size;
}

// The state of one stream. connect() fills sink, node_id and remote before the thread starts; from
// then on the loop's thread alone works with the PipeWire objects and the plain flags, and only
// stop is written from outside. PipeWire keeps pointers to the hooks, the event tables and this
// object, so a Loop must stay at its address until teardown() is done.
struct PipeWireVideoStream::Loop {
    VideoSink sink;
    std::uint32_t node_id = 0;
    UniqueFd remote;

    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook core_listener{};
    spa_hook registry_listener{};
    spa_hook stream_listener{};
    pw_core_events core_events{};
    pw_registry_events registry_events{};
    pw_stream_events stream_events{};

    spa_video_info_raw format{};
    bool have_format = false;
    bool node_seen = false;
    int sync_seq = -1;
    bool sync_done = false;
    // Set once the stream has been paused or streaming; a stream that is unconnected before that
    // has not ended.
    bool was_connected = false;
    bool closed = false;

    std::thread thread;
    std::atomic<bool> stop{false};

    Status open();
    void run();
    void teardown() noexcept;
    void close_once(const std::string& reason);
    void on_process();
    void on_param(std::uint32_t id, const spa_pod* param);
};

// One end can show up several times, as a core error, a removed node and a stream state; the first
// reason wins. It can also fire inside open(), so the sink may hear of the end before connect()
// returns its error.
void PipeWireVideoStream::Loop::close_once(const std::string& reason) {
    if (closed) return;
    closed = true;
    if (sink.closed) sink.closed(reason);
}

void PipeWireVideoStream::Loop::on_param(std::uint32_t id, const spa_pod* param) {
    // A null param, sent when a format is cleared, leaves the last format in force.
    if (param == nullptr || id != SPA_PARAM_Format) return;
    std::uint32_t media_type = 0, media_subtype = 0;
    if (spa_format_parse(param, &media_type, &media_subtype) < 0) return;
    if (media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    if (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA) {
        // Pictures are skipped from here on until a usable format comes; on_process() still
        // returns the buffers.
        have_format = false;
        return;
    }
    format = info;
    have_format = true;
    std::array<std::uint8_t, 512> storage{};
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage.data(), static_cast<std::uint32_t>(storage.size()));
    const spa_pod* params[] = {build_buffers(b)};
    // Answers the agreed format with the kinds of buffer this side can read.
    pw_stream_update_params(stream, params, 1);
}

void PipeWireVideoStream::Loop::on_process() {
    pw_buffer* newest = nullptr;
    // Empties the queue but holds one buffer at a time: with three waiting, the first two go back
    // unread and the third is shown. A slow sink therefore skips pictures instead of falling
    // behind.
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest != nullptr) pw_stream_queue_buffer(stream, newest);
        newest = next;
    }
    if (newest == nullptr) return;
    const spa_buffer* buffer = newest->buffer;
    if (have_format && buffer != nullptr && buffer->n_datas > 0) {
        const spa_data& d = buffer->datas[0];
        const spa_chunk* chunk = d.chunk;
        const std::uint32_t width = format.size.width;
        const std::uint32_t height = format.size.height;
        if (d.data != nullptr && chunk != nullptr && (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0) {
            // A stride of 0 is read as rows without padding, so 1920 pixels give 7680 bytes. A
            // negative one passes through and is turned down by picture_fits().
            const std::int32_t stride = chunk->stride != 0 ? chunk->stride : static_cast<std::int32_t>(width * 4);
            if (picture_fits(width, height, stride, chunk->offset, chunk->size, d.maxsize) && sink.picture) {
                const VideoPicture picture{static_cast<const std::uint8_t*>(d.data) + chunk->offset, width, height,
                                           static_cast<std::uint32_t>(stride)};
                sink.picture(picture);
            }
        }
    }
    // Reached for unusable pictures as well; a buffer kept here would be missing from the
    // producer's pool.
    pw_stream_queue_buffer(stream, newest);
}

// Runs on the stream's thread. A failing step returns at once and leaves what was made so far in
// the members, where teardown() finds it.
Status PipeWireVideoStream::Loop::open() {
    init_pipewire_once();
    loop = pw_loop_new(nullptr);
    if (loop == nullptr) return std::unexpected(std::string("PipeWire: keine Ereignisschleife"));
    context = pw_context_new(loop, nullptr, 0);
    if (context == nullptr) return std::unexpected(std::string("PipeWire: kein Kontext"));
    // The core takes the descriptor over and closes it on disconnect.
    core = pw_context_connect_fd(context, remote.release(), nullptr, 0);
    if (core == nullptr) return std::unexpected(fmt::format("PipeWire: Verbindung fehlgeschlagen ({})", os_error_text(errno)));

    core_events.version = PW_VERSION_CORE_EVENTS;
    core_events.done = [](void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Loop*>(data);
        // Only the answer to our own sync counts, told by its sequence number.
        if (id == PW_ID_CORE && seq == self->sync_seq) self->sync_done = true;
    };
    core_events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Loop*>(data);
        // Errors of other objects are ignored here; the stream reports its own through
        // state_changed. The code comes as a negative errno, hence -res.
        if (id == PW_ID_CORE)
            self->close_once(fmt::format("PipeWire: {} ({})", message != nullptr ? message : "Fehler", os_error_text(-res)));
    };
    pw_core_add_listener(core, &core_listener, &core_events, this);

    registry_events.version = PW_VERSION_REGISTRY_EVENTS;
    registry_events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict*) {
        auto* self = static_cast<Loop*>(data);
        // Objects of all kinds share one range of ids, so the type has to match as well.
        if (id == self->node_id && type != nullptr && std::string_view(type) == PW_TYPE_INTERFACE_Node) self->node_seen = true;
    };
    registry_events.global_remove = [](void* data, std::uint32_t id) {
        auto* self = static_cast<Loop*>(data);
        if (id == self->node_id) self->close_once("Bildquelle beendet");
    };
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (registry == nullptr) return std::unexpected(std::string("PipeWire: keine Objektliste"));
    pw_registry_add_listener(registry, &registry_listener, &registry_events, this);

    // Every object present now is announced before the answer to this sync.
    sync_seq = pw_core_sync(core, PW_ID_CORE, 0);
    // No other thread drives the loop yet, so the wait has to iterate it itself for the callbacks
    // to run. Each pass may block for kIterateMs, so the limit can be overrun by about that much.
    const auto deadline = Clock::now() + kRegistryWait;
    while (!sync_done && !closed && Clock::now() < deadline) pw_loop_iterate(loop, kIterateMs);
    if (closed) return std::unexpected(std::string("PipeWire: Verbindung verloren"));
    if (!sync_done) return std::unexpected(std::string("PipeWire antwortet nicht"));
    // Says something only after the sync is answered; before that the node might just not have
    // been announced yet.
    if (!node_seen) return std::unexpected(fmt::format("PipeWire: Bildstrom {} nicht gefunden", node_id));

    // DONT_RECONNECT keeps the stream from being linked to some other source when its node goes
    // away. pw_stream_new takes the properties over, so they are not freed here.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                             "Screen", PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    stream = pw_stream_new(core, "Reelvane", props);
    if (stream == nullptr) return std::unexpected(std::string("PipeWire: kein Strom"));
    stream_events.version = PW_VERSION_STREAM_EVENTS;
    stream_events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<Loop*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->close_once(fmt::format("PipeWire: {}", error != nullptr ? error : "Fehler im Strom"));
        else if (state == PW_STREAM_STATE_UNCONNECTED && self->was_connected)
            self->close_once("Bildquelle beendet");
        else if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->was_connected = true;
    };
    stream_events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        static_cast<Loop*>(data)->on_param(id, param);
    };
    stream_events.process = [](void* data) { static_cast<Loop*>(data)->on_process(); };
    // Added before connecting, so that the first state and format events are not missed.
    pw_stream_add_listener(stream, &stream_listener, &stream_events, this);

    std::array<std::uint8_t, 1024> storage{};
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage.data(), static_cast<std::uint32_t>(storage.size()));
    const spa_pod* params[] = {build_enum_format(b)};
    // MAP_BUFFERS has the library map descriptor-backed memory, which gives on_process() its data
    // pointer. Without the RT_PROCESS flag the process callback runs on this loop's thread and not
    // on a realtime one.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    // Success only means that connecting has begun; a later failure arrives through state_changed
    // and ends in the sink's closed.
    if (const int rc = pw_stream_connect(stream, PW_DIRECTION_INPUT, node_id, flags, params, 1); rc < 0)
        return std::unexpected(fmt::format("PipeWire: Bildstrom {} nicht verbunden ({})", node_id, os_error_text(-rc)));
    return {};
}

void PipeWireVideoStream::Loop::run() {
    while (!stop.load(std::memory_order_acquire)) pw_loop_iterate(loop, kIterateMs);
}

// Frees in the reverse order of open(), and the null checks let it follow an open() that stopped
// halfway. Each hook is removed before its object goes, as destroying the stream would otherwise
// report it unconnected and an ordinary stop would reach the sink as a lost source.
void PipeWireVideoStream::Loop::teardown() noexcept {
    if (stream != nullptr) {
        spa_hook_remove(&stream_listener);
        pw_stream_destroy(stream);
        stream = nullptr;
    }
    if (registry != nullptr) {
        spa_hook_remove(&registry_listener);
        // The registry is a proxy living on the core, so it has to go before the core disconnects.
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core != nullptr) {
        spa_hook_remove(&core_listener);
        pw_core_disconnect(core);
        core = nullptr;
    }
    if (context != nullptr) {
        pw_context_destroy(context);
        context = nullptr;
    }
    if (loop != nullptr) {
        pw_loop_destroy(loop);
        loop = nullptr;
    }
}

// Must not run inside a sink callback, since the stream's thread cannot join itself. The join
// comes before loop_ is freed because the thread works on it by reference; the thread is not
// joinable when it could not be started.
PipeWireVideoStream::~PipeWireVideoStream() {
    if (!loop_ || !loop_->thread.joinable()) return;
    loop_->stop.store(true, std::memory_order_release);
    loop_->thread.join();
}

// Blocks until open() has finished on the new thread and hands on its outcome. The sink may
// already be called before this returns.
Result<std::unique_ptr<PipeWireVideoStream>> PipeWireVideoStream::connect(UniqueFd remote, std::uint32_t node_id, VideoSink sink) {
    std::unique_ptr<PipeWireVideoStream> s(new PipeWireVideoStream());
    s->loop_ = std::make_unique<Loop>();
    Loop& loop = *s->loop_;
    loop.sink = std::move(sink);
    loop.node_id = node_id;
    loop.remote = std::move(remote);

    // Shared with the thread, because set_value() may still be finishing there when get() returns
    // here and this function ends.
    auto ready = std::make_shared<std::promise<Status>>();
    auto opened = ready->get_future();
    try {
        // Everything PipeWire-side is made, used and freed on this thread.
        loop.thread = start_thread("tw-pipewire", [&loop, ready] {
            auto result = loop.open();
            // Read before the result is moved into the promise.
            const bool ok = result.has_value();
            ready->set_value(std::move(result));
            if (ok) loop.run();
            loop.teardown();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("PipeWire-Thread: {}", e.what()));
    }
    auto result = opened.get();
    if (!result) return std::unexpected(result.error());  // the thread ends by itself; ~PipeWireVideoStream joins it
    return s;
}

}  // namespace reelvane::platform
