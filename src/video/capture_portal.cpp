/*
 * Turns the pictures of a desktop portal screencast session, delivered by a PipeWire stream, into
 * frames for a consumer. The stream's callback copies each picture into one of a few rotating
 * buffers and publishes its index in a one-frame slot. The consumer leases the buffer in the slot,
 * and a leased buffer is not written until the last copy of its frame is gone. State shared by
 * both sides sits in one object that the callbacks co-own, so it outlives whichever side ends
 * first. The monitors of the last monitor session are also kept process-wide, to build a monitor
 * list from them.
 */
#include "video/capture_portal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/folders.hpp"
#include "base/log.hpp"
#include "platform/pipewire_video.hpp"
#include "platform/screencast_portal.hpp"

namespace reelvane::video {
namespace {

constexpr std::size_t kBufferCount = 3;
constexpr std::size_t kTokenCap = 4096;
// Compared with a stream's source_type; every other value is handled as a monitor.
constexpr std::uint32_t kSourceWindow = 2;

struct PictureBuffer {
    std::vector<std::uint8_t> pixels;  // written by the stream thread only while unleased and out of the slot
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t sequence = 0;
    // Live leases; see FrameBuffer in capture.cpp for the ordering.
    std::atomic<int> readers{0};
};

// Gives back one reader count when the last copy of a frame's hold goes. The count is raised in
// next_frame before the lease is built, so the constructor must not raise it again. Owning the
// buffer keeps the pixels valid even after the capture is destroyed.
struct Lease {
    std::shared_ptr<PictureBuffer> buffer;
    explicit Lease(std::shared_ptr<PictureBuffer> b) : buffer(std::move(b)) {}
    ~Lease() { buffer->readers.fetch_sub(1, std::memory_order_release); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

// Process-wide: the monitors of the last monitor session, for the monitor list.
struct PortalMonitorRecord {
    std::mutex mutex;
    std::vector<PortalMonitorStream> streams;
};

PortalMonitorRecord& monitor_record() {
    static auto* record = new PortalMonitorRecord();  // never destroyed: read by threads up to _exit
    return *record;
}

}  // namespace

struct PortalCapture::Shared {
    std::array<std::shared_ptr<PictureBuffer>, kBufferCount> buffers;
    std::mutex slot_mutex;
    // Index of the newest published buffer, -1 while there is none; guarded by slot_mutex.
    int slot = -1;
    int written = -1;  // the stream thread's copy of the slot index
    std::atomic<std::uint64_t> frames_arrived{0};
    std::atomic<bool> closed{false};
    std::mutex size_mutex;
    PixelSize size{0, 0};  // of the picture last handed out

    Shared() {
        for (auto& b : buffers) b = std::make_shared<PictureBuffer>();
    }

    // On the stream thread: copy into a free buffer and publish it. Dropped
    // when the consumer holds every other buffer.
    void take(const platform::VideoPicture& picture) {
        int index = -1;
        // The published buffer is skipped even with no readers, because the consumer may lease it
        // at any moment. With written = 0, buffer 1 leased and buffer 2 free, the picture goes to
        // 2; if 2 is leased as well, it is dropped. Before the first picture written is -1, so
        // buffer 0 is taken.
        for (std::size_t i = 0; i < kBufferCount; ++i)
            if (static_cast<int>(i) != written && buffers[i]->readers.load(std::memory_order_acquire) == 0) {
                index = static_cast<int>(i);
                break;
            }
        if (index < 0) return;
        PictureBuffer& b = *buffers[static_cast<std::size_t>(index)];
        // Rows are packed on the way: at 1920 pixels a row takes 7680 bytes here, whatever stride
        // the source uses. next_frame relies on this when it reports width * 4 as the stride.
        const std::size_t row = std::size_t{picture.width} * 4;
        b.pixels.resize(row * picture.height);
        for (std::uint32_t y = 0; y < picture.height; ++y)
            std::memcpy(b.pixels.data() + row * y, picture.pixels + std::size_t{picture.stride} * y, row);
        b.width = picture.width;
        b.height = picture.height;
        // Only the stream thread changes the counter, so a relaxed read is enough. The first
        // picture gets 1, the value the counter reaches once it is published.
        b.sequence = frames_arrived.load(std::memory_order_relaxed) + 1;
        {
            std::lock_guard lock(slot_mutex);
            slot = index;
        }
        written = index;
        // Raised after the slot is set, so a consumer that sees the new count finds this picture
        // or a newer one in the slot.
        frames_arrived.fetch_add(1, std::memory_order_release);
    }
};

struct PortalCapture::Parts {
    // Destroyed in reverse: the stream stops before the portal session closes.
    std::unique_ptr<platform::ScreenCastSession> session;
    std::unique_ptr<platform::PipeWireVideoStream> stream;
};

PortalCapture::PortalCapture() : shared_(std::make_shared<Shared>()), parts_(std::make_unique<Parts>()) {}

// Frames still held stay readable, since each lease owns its buffer; only the slot is emptied.
PortalCapture::~PortalCapture() {
    parts_->stream.reset();
    parts_->session.reset();
    std::lock_guard lock(shared_->slot_mutex);
    shared_->slot = -1;
}

Result<std::unique_ptr<PortalCapture>> PortalCapture::start(const PortalCaptureRequest& request,
                                                            const std::filesystem::path& log_path) {
    platform::ScreenCastRequest ask{.window = request.window, .tick = request.tick};
    // A token file that can't be read is no error: the session is then asked for without a token.
    if (!request.token_file.empty())
        if (auto stored = read_file_capped(request.token_file, kTokenCap)) ask.restore_token = *stored;
    if (!ask.restore_token.empty()) recorder_log(log_path, "Aufnahme: Desktop-Portal mit gemerkter Freigabe");

    auto session = platform::ScreenCastSession::start(ask);
    if (!session) return std::unexpected(session.error());
    // The token is single-use: each session hands out the one for the next.
    if (const std::string& token = (*session)->restore_token(); !token.empty() && !request.token_file.empty())
        if (auto saved = write_file_atomic(request.token_file, token, 0600); !saved)
            recorder_log(log_path, fmt::format("Aufnahme: Freigabe nicht gemerkt ({})", saved.error()));

    const platform::ScreenCastStream picked = (*session)->streams().front();
    // A window session leaves the record as it was, so the list still shows the monitors of the
    // last monitor session. Streams without a size are left out. All monitors are recorded, though
    // only the first stream is captured.
    if (picked.source_type != kSourceWindow) {
        std::vector<PortalMonitorStream> monitors;
        for (const auto& s : (*session)->streams())
            if (s.source_type != kSourceWindow && s.width > 0 && s.height > 0)
                monitors.push_back({s.node_id, s.x, s.y, s.width, s.height});
        auto& record = monitor_record();
        std::lock_guard lock(record.mutex);
        record.streams = std::move(monitors);
    }

    std::unique_ptr<PortalCapture> capture(new PortalCapture());
    // Both callbacks hold the shared state itself and not the capture, so they stay valid whatever
    // happens to the capture object.
    platform::VideoSink sink{
        .picture = [shared = capture->shared_](const platform::VideoPicture& p) { shared->take(p); },
        .closed =
            [shared = capture->shared_, log_path](const std::string& reason) {
                recorder_log(log_path, fmt::format("Aufnahme: Bildstrom beendet ({})", reason));
                shared->closed.store(true, std::memory_order_release);
            },
    };
    auto stream = platform::PipeWireVideoStream::connect((*session)->take_pipewire_remote(), picked.node_id, std::move(sink));
    if (!stream) return std::unexpected(stream.error());
    capture->parts_->session = std::move(*session);
    capture->parts_->stream = std::move(*stream);
    capture->source_size_ = {picked.width, picked.height};
    {
        std::lock_guard lock(capture->shared_->size_mutex);
        // Seeded with the announced size, so the first picture logs a change only if it differs
        // from that.
        capture->shared_->size = capture->source_size_;
    }
    recorder_log(log_path, fmt::format("Aufnahme: Aufnahme gestartet, Quelle {}×{}", picked.width, picked.height));
    return capture;
}

std::optional<CapturedFrame> PortalCapture::next_frame(const std::filesystem::path& log_path) {
    CapturedFrame frame;
    {
        std::lock_guard lock(shared_->slot_mutex);
        if (shared_->slot < 0) return std::nullopt;
        const auto& buffer = shared_->buffers[static_cast<std::size_t>(shared_->slot)];
        // Counting under slot_mutex is what makes the relaxed add enough: the stream thread must
        // take the same mutex to move the slot on, and only then can it consider this buffer for
        // writing, so it sees the count.
        buffer->readers.fetch_add(1, std::memory_order_relaxed);
        auto lease = std::make_shared<Lease>(buffer);
        frame.pixels = buffer->pixels.data();
        frame.width = buffer->width;
        frame.height = buffer->height;
        frame.stride = buffer->width * 4;
        frame.sequence = buffer->sequence;
        frame.hold = std::move(lease);
    }
    // The size has its own mutex, so logging a change doesn't hold up the stream thread's
    // publishing.
    std::lock_guard lock(shared_->size_mutex);
    note_picture_size(shared_->size, frame.width, frame.height, log_path);
    return frame;
}

std::uint64_t PortalCapture::frames_arrived() const noexcept {
    return shared_->frames_arrived.load(std::memory_order_acquire);
}

bool PortalCapture::closed() const noexcept { return shared_->closed.load(std::memory_order_acquire); }

Result<std::filesystem::path> portal_token_file() {
    auto dir = data_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / "screencast-restore-token";
}

// Builds the monitor list from portal streams, borrowing names, native size, primary flag and
// refresh rate from an XWayland monitor with exactly the same position and size. The handle is the
// stream's node id, also for a matched monitor.
std::vector<MonitorInfo> monitors_from_portal(std::span<const PortalMonitorStream> streams,
                                              std::span<const MonitorInfo> xwayland) {
    std::vector<MonitorInfo> out;
    bool any_primary = false;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const PortalMonitorStream& s = streams[i];
        MonitorInfo m;
        m.width = std::max<std::uint32_t>(s.width, 1);
        m.height = std::max<std::uint32_t>(s.height, 1);
        m.left = s.x;
        m.top = s.y;
        m.handle = s.node_id;
        const auto same = std::find_if(xwayland.begin(), xwayland.end(), [&](const MonitorInfo& x) {
            return x.left == s.x && x.top == s.y && x.width == m.width && x.height == m.height;
        });
        if (same != xwayland.end()) {
            m.device_name = same->device_name;
            m.friendly_name = same->friendly_name;
            m.native_size = same->native_size;
            m.primary = same->primary;
            m.refresh_hz = same->refresh_hz;
        } else {
            // Numbered by place in the stream list: if the first stream matches and the second
            // doesn't, the second becomes Wayland-2. Sorting comes later and doesn't renumber.
            m.device_name = fmt::format("Wayland-{}", i + 1);
        }
        any_primary = any_primary || m.primary;
        out.push_back(std::move(m));
    }
    // The desktop names no primary monitor; the one at the origin stands in.
    if (!any_primary)
        for (auto& m : out)
            if (m.left == 0 && m.top == 0) {
                m.primary = true;
                break;
            }
    sort_monitors(out);
    return out;
}

std::vector<PortalMonitorStream> last_portal_monitors() {
    auto& record = monitor_record();
    std::lock_guard lock(record.mutex);
    // Returns a copy made under the lock, empty until a monitor session has been started.
    return record.streams;
}

}  // namespace reelvane::video
