/*
 * Sums relative pointer movement and wheel notches from XInput2 raw events on a background thread,
 * for another thread to collect. spawn_raw_mouse_thread() makes the shared record and its stop
 * event first, then starts a reader that opens its own X connection, selects events and loops over
 * poll. Each event is decoded and added to atomic counters, which take_raw_mouse() empties. A
 * write to the stop event ends the loop, and the handle's destructor does that before it joins.
 */
#include "video/raw_mouse.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

#include "base/threads.hpp"
#include "platform/session_loss.hpp"
#include "platform/xcb.hpp"

namespace reelvane::video {
namespace {

using platform::XcbReply;

constexpr std::uint8_t kValuatorModeAbsolute = 1;  // XIModeAbsolute

// The fraction is unsigned and always adds upwards, also for negative values: -1.5 arrives as
// integral -2 with half of 2^32 as frac, and -2 + 0.5 gives -1.5.
double fp3232(const xcb_input_fp3232_t& v) { return v.integral + static_cast<double>(v.frac) / 4294967296.0; }

// Source devices whose x valuator is absolute (tablets, touch screens,
// remote-desktop pointers): their raw "motion" is a position, not a movement.
std::set<xcb_input_device_id_t> absolute_devices(xcb_connection_t* c) {
    // Stays empty when the query gets no reply; motion() then counts every device as relative.
    std::set<xcb_input_device_id_t> out;
    XcbReply<xcb_input_xi_query_device_reply_t> reply{
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)};
    if (!reply) return out;
    for (auto dev = xcb_input_xi_query_device_infos_iterator(reply.get()); dev.rem > 0; xcb_input_xi_device_info_next(&dev))
        for (auto cls = xcb_input_xi_device_info_classes_iterator(dev.data); cls.rem > 0;
             xcb_input_device_class_next(&cls)) {
            if (cls.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) continue;
            // Classes of several types share a common header, so this cast holds only after the
            // type check above.
            const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(cls.data);
            if (v->number == 0 && v->mode == kValuatorModeAbsolute) out.insert(dev.data->deviceid);
        }
    return out;
}

bool select_raw_events(xcb_connection_t* c, xcb_window_t root) {
    // The request expects each header to be followed directly by its mask words. The header says
    // one word, and two 16-bit fields before a 32-bit one leave no padding, so the array can be
    // sent as it lies in memory.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } masks[2] = {
        // Raw events of the master pointer carry every slave's input once.
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS},
        // Devices that come, go or change mode; the server sends these only to XIAllDevices.
        {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED},
    };
    auto ok = platform::check_request(
        c, xcb_input_xi_select_events_checked(c, root, 2, reinterpret_cast<const xcb_input_event_mask_t*>(masks)));
    return ok.has_value();
}

// Lives on the reader thread alone, so the device set and the remainders need no lock; what it
// shares goes through the atomics of RawMouse.
class RawMouseReader {
public:
    // Keeps a reference, so the record must outlive the reader; the thread's lambda holds a
    // shared_ptr for that.
    explicit RawMouseReader(RawMouse& mouse) : mouse_(mouse) {}

    // Returns when setup fails, the connection breaks, poll fails or a stop is asked for. The
    // setup failures leave thread_id at 0.
    void run() {
        auto conn = platform::XcbConnection::connect();
        if (!conn) return;
        xcb_connection_t* c = conn->get();
        // Raw events reach the root window whatever grabs are active from 2.1 on.
        const auto opcode = platform::xinput2_opcode(c, 2, 1);
        if (!opcode) return;
        opcode_ = *opcode;
        if (!select_raw_events(c, conn->root())) return;
        // Queried after the selection: a device that appears in between still sends an event, and
        // handle() then reads the list again.
        absolute_ = absolute_devices(c);
        mouse_.thread_id.exchange(static_cast<std::int32_t>(::gettid()));

        while (true) {
            // Drain XCB's queue before waiting: events it has already read from the socket no
            // longer make the descriptor readable, so poll could sleep on them.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                XcbReply<xcb_generic_event_t> event{raw};
                handle(c, *event);
            }
            // A null event means either an empty queue or a lost connection; this tells them
            // apart.
            if (platform::x_connection_broken(c)) return;
            pollfd fds[2] = {{conn->fd(), POLLIN, 0}, {mouse_.stop_event.get(), POLLIN, 0}};
            // After EINTR both revents are still 0, so the loop simply goes round again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
            // A hang-up is read at the top: XCB then marks the connection broken.
        }
    }

private:
    void handle(xcb_connection_t* c, const xcb_generic_event_t& event) {
        // The top bit marks events sent by another client and is masked off. Extensions share the
        // generic event type, so the opcode has to match as well.
        if ((event.response_type & 0x7F) != XCB_GE_GENERIC) return;
        const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (ge.extension != opcode_) return;
        switch (ge.event_type) {
            case XCB_INPUT_RAW_MOTION: motion(reinterpret_cast<const xcb_input_raw_motion_event_t&>(event)); break;
            case XCB_INPUT_RAW_BUTTON_PRESS: {
                const auto& e = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
                if (const auto notch = wheel_notch(e.detail); notch != 0)
                    mouse_.wheel.fetch_add(notch, std::memory_order_relaxed);
                break;
            }
            case XCB_INPUT_HIERARCHY:
            case XCB_INPUT_DEVICE_CHANGED: absolute_ = absolute_devices(c); break;
            default: break;
        }
    }

    // Adds one raw movement to the shared sums. The selection is on the master pointer, so
    // sourceid is what names the physical device.
    void motion(const xcb_input_raw_motion_event_t& e) {
        if (absolute_.contains(e.sourceid)) return;
        // XCB declares the raw motion event as an alias of the raw button press event, hence the
        // accessor names.
        const int words = xcb_input_raw_button_press_valuator_mask_length(&e);
        const int count = xcb_input_raw_button_press_axisvalues_raw_length(&e);
        // The upper bound keeps the copy below inside its 64-element array.
        if (words <= 0 || count <= 0 || count > 64) return;
        const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(&e);
        const xcb_input_fp3232_t* raw = xcb_input_raw_button_press_axisvalues_raw(&e);
        double values[64];
        for (int i = 0; i < count; ++i) values[i] = fp3232(raw[i]);
        const auto xy = raw_motion_xy(std::span(mask, static_cast<std::size_t>(words)),
                                      std::span<const double>(values, static_cast<std::size_t>(count)));
        if (!xy) return;
        // Whole units go into the sums; fractions of high-resolution mice carry over.
        rest_x_ += xy->first;
        rest_y_ += xy->second;
        // trunc rounds towards zero, so both directions behave alike: 1.25 adds 1 and keeps 0.25,
        // -1.25 adds -1 and keeps -0.25.
        const double whole_x = std::trunc(rest_x_);
        const double whole_y = std::trunc(rest_y_);
        rest_x_ -= whole_x;
        rest_y_ -= whole_y;
        if (whole_x != 0) mouse_.dx.fetch_add(static_cast<std::int32_t>(whole_x), std::memory_order_relaxed);
        if (whole_y != 0) mouse_.dy.fetch_add(static_cast<std::int32_t>(whole_y), std::memory_order_relaxed);
    }

    RawMouse& mouse_;
    std::uint8_t opcode_ = 0;
    std::set<xcb_input_device_id_t> absolute_;
    double rest_x_ = 0;
    double rest_y_ = 0;
};

}  // namespace

std::optional<std::pair<double, double>> raw_motion_xy(std::span<const std::uint32_t> mask,
                                                       std::span<const double> values) {
    // Values are packed: the n-th set bit of the mask owns the n-th value.
    double x = 0;
    double y = 0;
    bool moved = false;
    std::size_t next = 0;
    // The size check keeps an empty mask from being indexed. With mask 0b110 and values {3, 15},
    // axis 0 is skipped, axis 1 takes 3, and the 15 of axis 2 is not read.
    for (std::size_t axis = 0; axis < 2 && axis < mask.size() * 32; ++axis) {
        if ((mask[axis / 32] & (1u << (axis % 32))) == 0) continue;
        if (next >= values.size()) break;
        (axis == 0 ? x : y) = values[next++];
        // Set by the axis being present, not by its value: a reported 0 still yields a pair.
        moved = true;
    }
    if (!moved) return std::nullopt;
    return std::pair{x, y};
}

std::int32_t wheel_notch(std::uint32_t button) {
    if (button == 4) return 1;
    if (button == 5) return -1;
    return 0;
}

RawMouseThread::~RawMouseThread() {
    // The lambda ignores its stop token, so a jthread's own stop request would not wake poll. The
    // event has to be written before the join.
    stop_raw_mouse(*mouse_);
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<RawMouseThread> spawn_raw_mouse_thread(bool enabled) {
    if (!enabled) return nullptr;
    auto mouse = std::make_shared<RawMouse>();
    // The reader never reads this counter, so once written it stays readable and a stop before the
    // first poll is not lost.
    mouse->stop_event.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // A thread we could not stop would keep its X connection until the end.
    std::jthread thread;
    if (mouse->stop_event) {
        try {
            thread = start_jthread("tw-maus", [mouse](std::stop_token) { RawMouseReader(*mouse).run(); });
        } catch (const std::system_error&) {
        }
    }
    return std::make_unique<RawMouseThread>(std::move(mouse), std::move(thread));
}

MouseMotion take_raw_mouse(RawMouse& mouse) {
    // exchange reads and clears in one step; a separate load and store would drop motion added
    // between them.
    return {mouse.dx.exchange(0), mouse.dy.exchange(0), mouse.wheel.exchange(0)};
}

void stop_raw_mouse(RawMouse& mouse) {
    if (!mouse.stop_event) return;
    const std::uint64_t one = 1;
    // An eventfd takes exactly eight bytes. Should the counter be too full for another write, it
    // is readable already, so the result does not matter.
    [[maybe_unused]] const auto n = ::write(mouse.stop_event.get(), &one, sizeof one);
}

}  // namespace reelvane::video
