/*
 * Shows small notice cards that fade in and out on an X11 screen, drawn by a background thread.
 * The first call of show_overlay_notice starts that thread, and every call queues its notice. The
 * thread takes the newest one, works out scale and place, opens a window and redraws the card
 * about every 15 ms with the opacity for the time passed. A notice arriving meanwhile ends the
 * current one and is handed to the next round through held. Window and X connection stay with the
 * thread; callers share only the slot, under its mutex.
 */
#include "desktop/overlay_notice.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/threads.hpp"
#include "desktop/card_drawing.hpp"
#include "desktop/update_splash.hpp"
#include "platform/x11_card_window.hpp"
#include "video/monitors.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 15ms;

// Cuts off the fraction: at s = 1.25 a length of 9 becomes 11.
int scaled(double s, double value) { return static_cast<int>(s * value); }

// The card drawn opaque once per notice; every tick lays it over a clear
// picture at that tick's opacity.
class NoticePainter {
public:
    NoticePainter(const OverlayNotice& notice, double s, int width, int height) : width_(width), height_(height) {
        card_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        frame_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        cairo_t* cr = cairo_create(card_.get());
        set_rgb(cr, 0x0e0e18);
        cairo_paint(cr);
        const int d = scaled(s, 9);
        const double left = scaled(s, 16);
        // An integer division, so the dot starts on a whole pixel: height 50 and d 9 give 20.
        const double top = (height - d) / 2;
        set_rgb(cr, notice_dot_colour(notice.kind));
        cairo_arc(cr, left + d / 2.0, top + d / 2.0, d / 2.0, 0, 2 * M_PI);
        cairo_fill(cr);
        const int text_left = scaled(s, 36);
        const int text_right = width - scaled(s, 12);
        draw_text_line(cr, notice.title, true, s * 14.5, 0xf2f2fa, text_left, scaled(s, 6), text_right, scaled(s, 27),
                       TextAlign::left);
        draw_text_line(cr, notice.text, false, s * 12, 0xa0a0b9, text_left, scaled(s, 25), text_right, scaled(s, 44),
                       TextAlign::left);
        cairo_destroy(cr);
        // The radius is half the ellipse's width, 7 at s = 1. It has to agree with the width of 14
        // that show_one uses for the window shape.
        corner_ = scaled(s, 14) / 2.0;
    }

    void paint(std::uint8_t alpha) {
        cairo_t* cr = cairo_create(frame_.get());
        // The frame is reused, so it is emptied first; otherwise each tick would add its opacity
        // to that of the ticks before.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        rounded_rect(cr, 0, 0, width_, height_, corner_);
        cairo_clip(cr);
        cairo_set_source_surface(cr, card_.get(), 0, 0);
        cairo_paint_with_alpha(cr, alpha / 255.0);
        cairo_destroy(cr);
        // Cairo must finish its drawing before the memory is read directly through pixels().
        cairo_surface_flush(frame_.get());
    }

    // A view into frame_, valid while the painter lives and overwritten by the next paint. The
    // stride is in bytes and a pixel has four, hence the division.
    std::span<const std::uint32_t> pixels() const {
        auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(frame_.get()));
        return {data, static_cast<std::size_t>(stride() / 4 * height_)};
    }
    int stride() const { return cairo_image_surface_get_stride(frame_.get()); }

private:
    int width_;
    int height_;
    double corner_ = 0;
    SurfacePtr card_;
    SurfacePtr frame_;
};

// The primary monitor's work area: on a screen of several monitors the
// window manager's _NET_WORKAREA spans them all, and a card placed in it can
// land on the seam or on the wrong monitor. Without monitors, that work area,
// else the whole screen.
WorkArea notice_area(const platform::CardWindowX11& window) {
    const auto screen = window.screen_rect();
    if (const auto monitor = video::find_monitor("")) {
        const platform::ScreenRect m{monitor->left, monitor->top, static_cast<int>(monitor->width),
                                     static_cast<int>(monitor->height)};
        const auto struts = window.dock_struts();
        // No result means that the panels leave no room on this monitor; the card then goes by the
        // full monitor.
        if (const auto area = monitor_work_area(m, screen.width, screen.height, struts)) return *area;
        return {m.x, m.y, m.x + m.width, m.y + m.height};
    }
    const auto work = window.work_area();
    if (work && work->width > 0 && work->height > 0) return {work->x, work->y, work->x + work->width, work->y + work->height};
    return {0, 0, screen.width, screen.height};
}

// One notice on screen until it has faded out or a newer one arrives (held
// back for the next round). False once the queue is closed.
bool show_one(platform::CardWindowX11& window, const OverlayNotice& notice, Receiver<OverlayNotice>& queue,
              std::optional<OverlayNotice>& held) {
    // Scale and work area are read anew for each notice, so changed monitors, panels or DPI count
    // from the next card on.
    const double s = notice_scale(window.xft_dpi());
    const WorkArea area = notice_area(window);
    const platform::ScreenRect rect = notice_geometry(s, area, notice.position);
    // The fade is timed from here, so the time spent on opening the window is part of it.
    const auto taken = std::chrono::steady_clock::now();

    platform::CardWindowSpec spec;
    spec.title = "TarnwickOverlay";
    spec.wm_class = "TarnwickOverlay";
    spec.window_type = "_NET_WM_WINDOW_TYPE_NOTIFICATION";
    // The window manager leaves an override-redirect window alone, so the card appears exactly at
    // rect, without a frame.
    spec.override_redirect = true;
    spec.argb = true;
    spec.click_through = true;
    spec.rect = rect;
    // The corners' ellipse is s × 14 across.
    for (const auto& row : rounded_rect_spans(rect.width, rect.height, scaled(s, 14)))
        spec.shape.push_back({row.x, row.y, row.width, row.height});
    NoticePainter painter(notice, s, rect.width, rect.height);
    // The notice is dropped but the thread goes on; the caller then checks whether the connection
    // still works.
    if (!window.open(spec)) return true;

    // Shown at opacity 0; the first tick begins the fade-in.
    painter.paint(0);
    window.present(painter.pixels(), rect.width, rect.height, painter.stride());
    bool open_queue = true;
    while (window.pump(0ms)) {
        OverlayNotice next;
        // Waiting on the queue is also the tick's clock: a timeout means the next picture is due,
        // and a new notice is noticed at once.
        const auto got = queue.recv_for(next, kTick);
        if (got == RecvStatus::value) {
            // Kept for the caller, since the value has already left the queue and would be lost
            // otherwise.
            held = std::move(next);
            break;
        }
        if (got == RecvStatus::disconnected) {
            open_queue = false;
            break;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - taken).count();
        const auto alpha = notice_alpha(t);
        // No opacity means the fade-out is over.
        if (!alpha) break;
        painter.paint(*alpha);
        window.present(painter.pixels(), rect.width, rect.height, painter.stride());
    }
    window.close();
    return open_queue;
}

void overlay_thread_main(Receiver<OverlayNotice>& queue) {
    std::unique_ptr<platform::CardWindowX11> window;
    std::optional<OverlayNotice> held;
    while (auto notice = take_newest_notice(queue, held)) {
        // Connected on the first notice, and again after the X server went away.
        if (!window) {
            auto x = platform::CardWindowX11::connect();
            // Without an X server this notice is lost; the next one tries to connect again.
            if (!x) continue;
            window = std::move(*x);
        }
        if (!show_one(*window, *notice, queue, held)) return;
        // The notice may have ended because the connection broke. Dropping the window here makes
        // the next round connect afresh.
        if (!window->pump(0ms)) window.reset();
    }
}

// Goes when the process ends through exit: the sender first, which ends the
// thread's queue, then the thread, which is joined.
struct NoticeSlot {
    std::mutex mutex;
    bool tried = false;
    OwnedThread thread;
    // Must stay declared after thread: members are destroyed in reverse order, and joining first
    // would wait for a thread whose queue is still open.
    Sender<OverlayNotice> sender;  // empty when the thread could not start
};

NoticeSlot& notice_slot() {
    static NoticeSlot slot;
    return slot;
}

}  // namespace

// May be called from several threads; the lock covers both the one-time start and the sending. The
// notice is shown later, by the overlay thread.
void show_overlay_notice(std::string title, std::string text, NoticeKind kind, std::string position) {
    OverlayNotice notice{std::move(title), std::move(text), std::move(position), kind};
    auto& slot = notice_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.tried) {
        // Set before the attempt, so a thread that could not start is not tried again with each
        // notice.
        slot.tried = true;
        auto [sender, receiver] = make_channel<OverlayNotice>();
        auto queue = std::make_shared<Receiver<OverlayNotice>>(std::move(receiver));
        try {
            slot.thread = OwnedThread("overlay", [queue](std::stop_token) { overlay_thread_main(*queue); });
            // Stored only once the thread exists; if its constructor throws, the slot's sender
            // stays empty.
            slot.sender = std::move(sender);
        } catch (const std::system_error&) {
            // No thread, no notices: they are dropped from now on.
        }
    }
    slot.sender.try_send(std::move(notice));
}

std::uint32_t notice_dot_colour(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::success: return 0x3ddc97;
        case NoticeKind::failure: return 0xff3d5a;
        case NoticeKind::info: break;
    }
    return 0xc34bff;
}

// The first letter picks the vertical side and the second the horizontal one: "bl" is bottom left,
// "tc" keeps the default vertical side and is centred. Unknown or missing letters leave the
// defaults of NoticeCorner.
NoticeCorner parse_notice_corner(std::string_view code) {
    NoticeCorner out;
    if (!code.empty() && code[0] == 'b') out.vertical = NoticeVertical::bottom;
    if (code.size() >= 2) {
        if (code[1] == 'c') out.horizontal = NoticeHorizontal::centre;
        else if (code[1] == 'l') out.horizontal = NoticeHorizontal::left;
    }
    return out;
}

double notice_scale(double dpi) {
    if (!std::isfinite(dpi)) return 1.0;
    // 144 dpi gives 1.5. Values under 96 count as 96, so the card never gets smaller than its base
    // size.
    return std::max(dpi, 96.0) / 96.0;
}

// Struts are measured from the edges of the whole screen, not of a monitor, so each is converted
// and applied only where it reaches into this monitor. On a 3840 × 1080 screen with a monitor at x
// = 1920, a bottom strut of 40 along x 1920 to 3839 lowers bottom to 1040, while a left strut of
// 60 ends before the monitor and is ignored.
std::optional<WorkArea> monitor_work_area(const platform::ScreenRect& monitor, int screen_width, int screen_height,
                                          std::span<const platform::WindowStrut> struts) {
    using I = std::int64_t;
    // 64-bit values keep the sums and differences of arbitrary strut and monitor numbers from
    // overflowing int.
    const I m_left = monitor.x, m_top = monitor.y;
    const I m_right = m_left + monitor.width, m_bottom = m_top + monitor.height;  // exclusive
    // The range [start, end] along an edge meets the monitor's [from, to).
    const auto meets = [](I start, I end, I from, I to) { return start <= end && start < to && end >= from; };
    I left = m_left, top = m_top, right = m_right, bottom = m_bottom;
    for (const auto& s : struts) {
        if (s.left > 0 && I{s.left} > m_left && meets(s.left_start_y, s.left_end_y, m_top, m_bottom))
            left = std::max(left, I{s.left});
        if (s.right > 0 && I{screen_width} - s.right < m_right && meets(s.right_start_y, s.right_end_y, m_top, m_bottom))
            right = std::min(right, I{screen_width} - s.right);
        if (s.top > 0 && I{s.top} > m_top && meets(s.top_start_x, s.top_end_x, m_left, m_right))
            top = std::max(top, I{s.top});
        if (s.bottom > 0 && I{screen_height} - s.bottom < m_bottom &&
            meets(s.bottom_start_x, s.bottom_end_x, m_left, m_right))
            bottom = std::min(bottom, I{screen_height} - s.bottom);
    }
    // A left strut of 1980 for a panel on the second monitor also crosses a first one of 0 to
    // 1920. There left would pass right, so no area is returned.
    if (left >= right || top >= bottom) return std::nullopt;
    return WorkArea{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
}

// At s = 1 the card is 290 × 50 with a margin of 18. In an area of 0, 0 to 1920, 1040 the bottom
// right corner gives x = 1612 and y = 972; centred, x is 815.
platform::ScreenRect notice_geometry(double s, const WorkArea& area, std::string_view position) {
    const int height = scaled(s, 50);
    const int width = scaled(s, 290);
    const int margin = scaled(s, 18);
    const NoticeCorner corner = parse_notice_corner(position);
    platform::ScreenRect r{0, 0, width, height};
    switch (corner.horizontal) {
        case NoticeHorizontal::centre: r.x = area.left + (area.right - width - area.left) / 2; break;
        case NoticeHorizontal::left: r.x = area.left + margin; break;
        case NoticeHorizontal::right: r.x = area.right - width - margin; break;
    }
    r.y = corner.vertical == NoticeVertical::bottom ? area.bottom - margin - height : area.top + margin;
    return r;
}

// Fades in over 0.15 s, holds until 2.35 s and is gone at 2.7 s. The peak is 200 of 255, so the
// card stays slightly see-through; at t = 2.525 f is 0.5 and the result 100.
std::optional<std::uint8_t> notice_alpha(double t) {
    double f = 0;
    if (t < 0.15) f = t / 0.15;
    else if (t < 2.35) f = 1;
    else f = 1 - (t - 2.35) / 0.35;
    // Also true at t = 0, which would end the notice at once; show_one therefore paints its first
    // picture itself and asks only after a tick.
    if (!(f > 0)) return std::nullopt;
    return static_cast<std::uint8_t>(std::clamp(std::min(f, 1.0) * 200, 0.0, 255.0));
}

// A held notice is taken without waiting, otherwise this blocks until one arrives. Older ones
// still queued are skipped in favour of the last; nullopt means the queue is closed and ends the
// thread.
std::optional<OverlayNotice> take_newest_notice(Receiver<OverlayNotice>& queue, std::optional<OverlayNotice>& held) {
    std::optional<OverlayNotice> out = std::exchange(held, std::nullopt);
    if (!out) {
        out = queue.recv();
        if (!out) return std::nullopt;
    }
    while (auto newer = queue.try_recv()) out = std::move(newer);
    return out;
}

}  // namespace reelvane
