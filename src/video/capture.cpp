// The capture thread shared by both backends: its X connection, the DAMAGE
// watch, the paced MIT-SHM reads into three rotating buffers and the
// one-frame slot.

#include "video/capture.hpp"

#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/session_loss.hpp"
#include "platform/unique_fd.hpp"
#include "platform/xcb.hpp"
#include "platform/xshm.hpp"
#include "video/capture_internal.hpp"
#include "video/monitors.hpp"
#include "video/read_phase.hpp"

namespace reelvane::video {
namespace {

using Clock = std::chrono::steady_clock;
using platform::XcbReply;

constexpr std::size_t kBufferCount = 3;
constexpr auto kCheckInterval = std::chrono::seconds(1);
constexpr std::uint32_t kBytesPerPixel = 4;

struct FrameBuffer {
    // Written by the capture thread only while the buffer is unpublished and
    // not leased; read by consumers under the slot mutex.
    std::shared_ptr<platform::ShmSegment> segment;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint64_t sequence = 0;
    Clock::time_point captured_at{};
    // Holds a picture a consumer may take (under the slot mutex). The newest
    // is in the slot; the one before it stays published until its buffer is
    // needed again, so that a consumer that comes a slot late still finds it.
    bool published = false;
    // The size the segment was made for; a picture that does not fit is cut to it.
    std::uint32_t alloc_width = 0;
    std::uint32_t alloc_height = 0;
    // Live leases (CapturedFrame holds). Raised under the slot mutex while the
    // buffer is in the slot; lowered with release order, so that the capture
    // thread's acquire load of 0 orders every read of the picture before the
    // next write into it.
    std::atomic<int> readers{0};
};

// What a CapturedFrame holds: the buffer's lease and its segment's mapping.
struct Lease {
    std::shared_ptr<FrameBuffer> buffer;
    std::shared_ptr<platform::ShmSegment> segment;
    Lease(std::shared_ptr<FrameBuffer> b, std::shared_ptr<platform::ShmSegment> s)
        : buffer(std::move(b)), segment(std::move(s)) {}
    ~Lease() { buffer->readers.fetch_sub(1, std::memory_order_release); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

}  // namespace

struct Capture::Shared {
    std::array<std::shared_ptr<FrameBuffer>, kBufferCount> buffers;
    std::mutex slot_mutex;
    std::condition_variable arrived;  // notified under slot_mutex when a picture is published or the source closes
    int slot = -1;  // the newest picture's buffer; -1 before the first
    std::atomic<std::uint64_t> frames_arrived{0};
    std::atomic<bool> closed{false};
    std::mutex size_mutex;
    PixelSize size;  // of the picture last handed out; starts as the source's size
    std::mutex pace_mutex;
    std::optional<Pace> pace;  // set by the consumer, read by the capture thread
    std::atomic<std::uint64_t> grabs{0}, grab_us{0}, missed_ticks{0};

    Shared() {
        for (auto& b : buffers) b = std::make_shared<FrameBuffer>();
    }

    void mark_closed() {
        {
            std::lock_guard lock(slot_mutex);
            closed.store(true, std::memory_order_release);
        }
        arrived.notify_all();
    }
};

Clock::time_point slot_begin(const Pace& p, std::int64_t k) {
    const auto ns = (static_cast<__int128>(k) * 1'000'000'000 + p.fps - 1) / p.fps;
    return p.origin + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

std::int64_t slot_at(const Pace& p, Clock::time_point t) {
    if (t <= p.origin) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - p.origin).count();
    return static_cast<std::int64_t>(static_cast<__int128>(ns) * p.fps / 1'000'000'000);
}

namespace {

// The read points as slot starts of their own: those of `p`, `read_offset` later.
Pace read_points(const Pace& p, std::chrono::nanoseconds read_offset) {
    return {p.origin + std::chrono::duration_cast<Clock::duration>(read_offset), p.fps};
}

}  // namespace

Clock::time_point read_after_change(const Pace& p, std::chrono::nanoseconds read_offset, Clock::time_point now,
                                    Clock::time_point next_grab) {
    const Pace points = read_points(p, read_offset);
    if (now <= points.origin) return std::max(next_grab, points.origin);
    const std::int64_t k = slot_at(points, now);
    const auto begun = slot_begin(points, k);
    return std::max(next_grab, begun == now ? now : slot_begin(points, k + 1));
}

Clock::time_point read_after_read(const Pace& p, std::chrono::nanoseconds read_offset, Clock::time_point read) {
    const Pace points = read_points(p, read_offset);
    if (read < p.origin) return points.origin;
    return slot_begin(points, slot_at(p, read) + 1);
}

namespace {

// Runs on the capture thread and owns everything X-side.
class CaptureLoop {
public:
    CaptureLoop(std::shared_ptr<Capture::Shared> shared, std::unique_ptr<Capture::Backend> backend,
                std::filesystem::path log_path)
        : shared_(std::move(shared)), backend_(std::move(backend)), log_path_(std::move(log_path)) {}

    Result<PixelSize> open();
    void run(const std::stop_token& stop);
    void teardown() noexcept;
    // Ends the poll of run() (called from the stopping thread).
    void wake() const noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(stop_fd_.get(), &one, sizeof one);
    }

private:
    bool grab();
    int free_buffer() const;
    void handle(const xcb_generic_event_t& event, SourceChange& change);
    std::optional<Pace> pace() const {
        std::lock_guard lock(shared_->pace_mutex);
        return shared_->pace;
    }

    std::shared_ptr<Capture::Shared> shared_;
    std::unique_ptr<Capture::Backend> backend_;
    std::filesystem::path log_path_;
    platform::UniqueFd stop_fd_;

    platform::XcbConnection conn_;
    platform::ShmSupport shm_;
    std::uint8_t damage_event_ = 0;
    xcb_damage_damage_t damage_ = XCB_NONE;
    bool backend_open_ = false;
    int slot_ = -1;  // our copy of the slot index (only this thread writes it)
    std::optional<PixelSize> failed_alloc_;  // size whose buffers could not be made (logged once)
};

Result<PixelSize> CaptureLoop::open() {
    stop_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_fd_) return std::unexpected("eventfd: " + os_error_text(errno));
    auto conn = platform::XcbConnection::connect();
    if (!conn) return std::unexpected(conn.error());
    conn_ = std::move(*conn);
    xcb_connection_t* c = conn_.get();

    shm_ = platform::query_shm(c);
    if (!shm_.present) return std::unexpected(std::string("MIT-SHM fehlt auf dem X-Server"));
    const auto* damage_ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage_ext == nullptr || damage_ext->present == 0) return std::unexpected(std::string("DAMAGE fehlt auf dem X-Server"));
    damage_event_ = damage_ext->first_event;
    XcbReply<xcb_damage_query_version_reply_t> dv{
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)};
    if (!dv) return std::unexpected(std::string("DAMAGE antwortet nicht"));

    if (auto ok = backend_->open(c, *conn_.screen()); !ok) return std::unexpected(ok.error());
    backend_open_ = true;

    damage_ = xcb_generate_id(c);
    if (auto ok = platform::check_request(
            c, xcb_damage_create_checked(c, damage_, backend_->damage_drawable(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
        !ok) {
        damage_ = XCB_NONE;
        return std::unexpected("DAMAGE: " + ok.error());
    }

    const GrabArea area = backend_->area();
    const std::size_t bytes = std::size_t{area.width} * area.height * kBytesPerPixel;
    for (auto& buffer : shared_->buffers) {
        auto seg = platform::ShmSegment::create(c, shm_, bytes);
        if (!seg) return std::unexpected(seg.error());
        buffer->segment = std::move(*seg);
        buffer->alloc_width = area.width;
        buffer->alloc_height = area.height;
    }
    return PixelSize{area.width, area.height};
}

// Under the slot mutex: a buffer that is neither the newest picture nor
// leased, an unpublished one first, else the oldest picture; it is
// unpublished before the capture writes into it.
int CaptureLoop::free_buffer() const {
    int best = -1;
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        const FrameBuffer& b = *shared_->buffers[i];
        if (static_cast<int>(i) == slot_ || b.readers.load(std::memory_order_acquire) != 0) continue;
        if (!b.published) return static_cast<int>(i);
        if (best < 0 || b.sequence < shared_->buffers[static_cast<std::size_t>(best)]->sequence) best = static_cast<int>(i);
    }
    return best;
}

// Reads one picture into a free buffer and publishes it. False when every
// buffer is taken (try again later); true otherwise, also when the read failed.
bool CaptureLoop::grab() {
    xcb_connection_t* c = conn_.get();
    const GrabArea area = backend_->area();
    if (area.width == 0 || area.height == 0) return true;
    int index = -1;
    {
        std::lock_guard lock(shared_->slot_mutex);
        index = free_buffer();
        if (index < 0) return false;
        shared_->buffers[static_cast<std::size_t>(index)]->published = false;
    }
    FrameBuffer& buffer = *shared_->buffers[static_cast<std::size_t>(index)];

    std::uint32_t width = area.width;
    std::uint32_t height = area.height;
    const std::size_t needed = std::size_t{width} * height * kBytesPerPixel;
    if (!buffer.segment || buffer.segment->size() < needed) {
        auto seg = platform::ShmSegment::create(c, shm_, needed);
        if (seg) {
            if (buffer.segment) buffer.segment->detach(c);
            buffer.segment = std::move(*seg);
            buffer.alloc_width = width;
            buffer.alloc_height = height;
        } else {
            const PixelSize wanted{width, height};
            if (failed_alloc_ != wanted) {
                recorder_log(log_path_, fmt::format("Aufnahme: Puffer anpassen fehlgeschlagen ({})", seg.error()));
                failed_alloc_ = wanted;
            }
            if (!buffer.segment) return true;
            // Pictures keep coming in the old buffer size, cut to it.
            width = std::min(width, buffer.alloc_width);
            height = std::min(height, buffer.alloc_height);
        }
    }

    const auto asked = Clock::now();
    XcbReply<xcb_shm_get_image_reply_t> reply{xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, area.drawable, area.x, area.y, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer.segment->id(), 0),
        nullptr)};
    shared_->grabs.fetch_add(1, std::memory_order_relaxed);
    shared_->grab_us.fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count()),
        std::memory_order_relaxed);
    // A source that vanished in between says so with its own event.
    if (!reply || reply->size < std::size_t{width} * height * kBytesPerPixel) return true;

    buffer.width = width;
    buffer.height = height;
    buffer.stride = width * kBytesPerPixel;
    buffer.captured_at = asked;
    {
        std::lock_guard lock(shared_->slot_mutex);
        buffer.sequence = shared_->frames_arrived.load(std::memory_order_relaxed) + 1;
        buffer.published = true;
        shared_->slot = index;
        // Counted after the picture is in the slot: whoever sees the count finds the picture.
        shared_->frames_arrived.fetch_add(1, std::memory_order_release);
    }
    shared_->arrived.notify_all();
    slot_ = index;
    return true;
}

void CaptureLoop::handle(const xcb_generic_event_t& event, SourceChange& change) {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == 0) return;  // an error of a request nobody waits for: the events tell what matters
    if (type == damage_event_ + XCB_DAMAGE_NOTIFY) {
        const auto& d = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        if (d.damage == damage_ && rectangles_overlap(d.area, backend_->damage_region())) change.damaged = true;
        return;
    }
    change |= backend_->on_event(conn_.get(), event);
}

// The next time a picture may be read after one was read at `now`: one
// refresh interval later until the recording paces the capture, then the
// read point of the next frame slot.
Clock::time_point next_tick(const std::optional<Pace>& pace, std::chrono::nanoseconds read_offset, Clock::time_point now,
                            Clock::duration refresh_interval) {
    if (!pace) return now + refresh_interval;
    return read_after_read(*pace, read_offset, now);
}

void CaptureLoop::run(const std::stop_token& stop) {
    xcb_connection_t* c = conn_.get();
    const auto refresh = std::max<std::uint32_t>(backend_->refresh_hz(), 1);
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000 / refresh));
    bool pending = true;  // the first picture is read at once, changed or not
    auto pending_since = Clock::now();
    auto next_grab = Clock::now();
    auto next_check = Clock::now() + kCheckInterval;
    std::optional<ReadPhase> phase;  // once the recording paces the capture

    while (!stop.stop_requested()) {
        SourceChange change;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            XcbReply<xcb_generic_event_t> event{raw};
            handle(*event, change);
        }
        if (platform::x_connection_broken(c)) change.closed = true;
        const auto now = Clock::now();
        if (now >= next_check) {
            change |= backend_->check(c);
            next_check = now + kCheckInterval;
        }
        if (change.closed) {
            shared_->mark_closed();
            return;
        }
        const auto paced = pace();
        if (paced && (!phase || phase->fps() != paced->fps)) phase.emplace(paced->fps);
        const auto offset = paced ? phase->offset() : std::chrono::nanoseconds(0);
        if (paced && change.damaged) phase->note_change(now - paced->origin);
        if ((change.damaged || change.resized) && !pending) {
            pending = true;
            pending_since = now;
            if (paced) next_grab = read_after_change(*paced, offset, now, next_grab);
        }
        if (pending && now >= next_grab) {
            // Read points that passed while a change waited and got no picture.
            if (paced) {
                const Pace points = read_points(*paced, offset);
                const auto missed = slot_at(points, now) - slot_at(points, std::max(next_grab, pending_since));
                if (missed > 0) shared_->missed_ticks.fetch_add(static_cast<std::uint64_t>(missed), std::memory_order_relaxed);
            }
            if (grab()) {
                pending = false;
                next_grab = next_tick(paced, offset, now, interval);
            } else {
                // Every buffer is held; look again shortly.
                next_grab = now + interval / 4;
            }
            continue;  // the read may have queued events
        }

        auto wake = next_check;
        if (pending) wake = std::min(wake, next_grab);
        const auto wait = std::clamp<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count(), 0, 1'000'000'000);
        const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        pollfd fds[2] = {{conn_.fd(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
        const int rc = ::ppoll(fds, 2, &timeout, nullptr);
        if (rc < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        // A hang-up is read at the top of the loop: XCB then marks the
        // connection broken, and a lost server is reported.
    }
}

void CaptureLoop::teardown() noexcept {
    xcb_connection_t* c = conn_.get();
    if (c == nullptr) return;
    if (damage_ != XCB_NONE) xcb_damage_destroy(c, damage_);
    if (backend_open_) backend_->close(c);
    for (auto& buffer : shared_->buffers)
        if (buffer->segment) buffer->segment->detach(c);
    xcb_flush(c);
    conn_ = platform::XcbConnection();
}

}  // namespace

Capture::Capture() : shared_(std::make_shared<Shared>()) {}

Capture::~Capture() {
    // The thread ends its loop (no more pictures, no more "closed"), then
    // frees DAMAGE, the source's X objects and the segments, and disconnects;
    // the slot is emptied last. Held frames keep their own mappings.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    std::lock_guard lock(shared_->slot_mutex);
    shared_->slot = -1;
}

Result<std::unique_ptr<Capture>> Capture::start(std::unique_ptr<Backend> backend, const std::filesystem::path& log_path) {
    std::unique_ptr<Capture> capture(new Capture());
    auto ready = std::make_shared<std::promise<Result<PixelSize>>>();
    auto opened = ready->get_future();
    auto loop = std::make_shared<CaptureLoop>(capture->shared_, std::move(backend), log_path);
    try {
        capture->thread_ = start_jthread("tw-aufnahme", [loop, ready](std::stop_token stop) {
            auto result = loop->open();
            const bool ok = result.has_value();
            ready->set_value(std::move(result));
            if (ok) {
                const std::stop_callback wake(stop, [&] { loop->wake(); });
                loop->run(stop);
            }
            loop->teardown();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("Aufnahme-Thread: {}", e.what()));
    }
    auto size = opened.get();
    if (!size) return std::unexpected(size.error());  // the thread has ended or ends now; ~Capture joins it
    {
        std::lock_guard lock(capture->shared_->size_mutex);
        capture->shared_->size = *size;
    }
    recorder_log(log_path, fmt::format("Aufnahme: Aufnahme gestartet, Quelle {}×{}", size->first, size->second));
    return capture;
}

namespace {

// Under the slot mutex: a lease of a published buffer as a frame.
CapturedFrame lease_locked(const std::shared_ptr<FrameBuffer>& buffer) {
    buffer->readers.fetch_add(1, std::memory_order_relaxed);
    auto lease = std::make_shared<Lease>(buffer, buffer->segment);
    CapturedFrame frame;
    frame.pixels = lease->segment->data();
    frame.width = buffer->width;
    frame.height = buffer->height;
    frame.stride = buffer->stride;
    frame.sequence = buffer->sequence;
    frame.captured_at = buffer->captured_at;
    frame.hold = std::move(lease);
    return frame;
}

}  // namespace

void Capture::note_size(const CapturedFrame& frame, const std::filesystem::path& log_path) {
    std::lock_guard lock(shared_->size_mutex);
    note_picture_size(shared_->size, frame.width, frame.height, log_path);
}

std::optional<CapturedFrame> Capture::next_frame(const std::filesystem::path& log_path) {
    CapturedFrame frame;
    {
        std::lock_guard lock(shared_->slot_mutex);
        if (shared_->slot < 0) return std::nullopt;
        frame = lease_locked(shared_->buffers[static_cast<std::size_t>(shared_->slot)]);
    }
    note_size(frame, log_path);
    return frame;
}

std::optional<CapturedFrame> Capture::frame_after(std::uint64_t after, const std::filesystem::path& log_path) {
    CapturedFrame frame;
    {
        std::lock_guard lock(shared_->slot_mutex);
        const std::shared_ptr<FrameBuffer>* oldest = nullptr;
        for (const auto& b : shared_->buffers)
            if (b->published && b->sequence > after && (!oldest || b->sequence < (*oldest)->sequence)) oldest = &b;
        if (!oldest) return std::nullopt;
        frame = lease_locked(*oldest);
    }
    note_size(frame, log_path);
    return frame;
}

bool Capture::wait_for_frame(std::uint64_t after, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(shared_->slot_mutex);
    return shared_->arrived.wait_until(lock, until, [&] {
        return shared_->frames_arrived.load(std::memory_order_acquire) > after || shared_->closed.load(std::memory_order_acquire);
    }) && shared_->frames_arrived.load(std::memory_order_acquire) > after;
}

void Capture::pace(std::chrono::steady_clock::time_point origin, std::uint32_t fps) {
    std::lock_guard lock(shared_->pace_mutex);
    if (fps == 0) shared_->pace.reset();
    else shared_->pace = Pace{origin, fps};
}

void note_picture_size(PixelSize& last, std::uint32_t width, std::uint32_t height, const std::filesystem::path& log_path) {
    if (last == PixelSize{width, height}) return;
    recorder_log(log_path, fmt::format("Aufnahme: Auflösung {}×{} -> {}×{}", last.first, last.second, width, height));
    last = {width, height};
}

std::uint64_t Capture::frames_arrived() const noexcept { return shared_->frames_arrived.load(std::memory_order_acquire); }

bool Capture::closed() const noexcept { return shared_->closed.load(std::memory_order_acquire); }

CaptureStats Capture::stats() const noexcept {
    return {shared_->grabs.load(std::memory_order_relaxed), shared_->grab_us.load(std::memory_order_relaxed),
            shared_->missed_ticks.load(std::memory_order_relaxed)};
}

Result<std::unique_ptr<Capture>> start_monitor_capture(std::uint32_t monitor_handle, const std::filesystem::path& log_path) {
    return Capture::start(make_monitor_backend(monitor_handle), log_path);
}

Result<std::unique_ptr<Capture>> start_window_capture(std::uint32_t window, const std::filesystem::path& log_path) {
    return Capture::start(make_window_backend(window), log_path);
}

bool rectangles_overlap(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
    const long ax2 = long{a.x} + a.width;
    const long ay2 = long{a.y} + a.height;
    const long bx2 = long{b.x} + b.width;
    const long by2 = long{b.y} + b.height;
    return a.x < bx2 && b.x < ax2 && a.y < by2 && b.y < ay2;
}

Status check_bgrx_format(const xcb_setup_t& setup, const xcb_screen_t& screen, std::uint8_t depth,
                         xcb_visualid_t visual) {
    if (setup.image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::unexpected(std::string("Bildformat des X-Servers nicht unterstützt (Byte-Reihenfolge)"));
    bool bpp_ok = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(&setup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == depth) bpp_ok = it.data->bits_per_pixel == 32;
    if (!bpp_ok) return std::unexpected(fmt::format("Farbtiefe {} nicht unterstützt", depth));
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual) {
                const auto* t = v.data;
                if (t->red_mask == 0xFF0000 && t->green_mask == 0xFF00 && t->blue_mask == 0xFF) return {};
                return std::unexpected(fmt::format("Farbformat von Visual 0x{:x} nicht unterstützt", visual));
            }
    return std::unexpected(fmt::format("Visual 0x{:x} unbekannt", visual));
}

}  // namespace reelvane::video
