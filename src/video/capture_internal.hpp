#pragma once
// Between the capture thread (capture.cpp) and its two backends: what a
// backend sets up on the thread's X connection, where a picture is read from,
// and what its events mean.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "video/capture.hpp"

namespace reelvane::video {

struct GrabArea {
    xcb_drawable_t drawable = XCB_NONE;  // read with shm_get_image
    std::int16_t x = 0;                  // rectangle in the drawable's coordinates
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct SourceChange {
    bool damaged = false;  // the picture must be read again
    bool resized = false;  // the grab area changed (the backend has the new one)
    bool closed = false;   // the source is gone

    SourceChange& operator|=(const SourceChange& o) {
        damaged |= o.damaged;
        resized |= o.resized;
        closed |= o.closed;
        return *this;
    }
};

class Capture::Backend {
public:
    virtual ~Backend() = default;

    // On the capture thread: checks the source and sets up its X objects.
    // The error text is what the caller reports.
    virtual Status open(xcb_connection_t* c, const xcb_screen_t& screen) = 0;
    // Frees the source's X objects (errors are ignored: the source may be gone).
    virtual void close(xcb_connection_t* c) noexcept = 0;

    virtual GrabArea area() const = 0;
    // The drawable that DAMAGE watches and the part of it that counts, in
    // its coordinates.
    virtual xcb_drawable_t damage_drawable() const = 0;
    virtual xcb_rectangle_t damage_region() const = 0;

    // An event of the connection that is not a DAMAGE event.
    virtual SourceChange on_event(xcb_connection_t* c, const xcb_generic_event_t& event) = 0;
    // Called about once a second for what events may not tell.
    virtual SourceChange check(xcb_connection_t*) { return {}; }

    // The pace of frame arrival: the refresh rate of the source's monitor.
    virtual std::uint32_t refresh_hz() const = 0;
};

std::unique_ptr<Capture::Backend> make_monitor_backend(std::uint32_t monitor_handle);
std::unique_ptr<Capture::Backend> make_window_backend(std::uint32_t window);

// Checks that pictures of this depth and visual arrive as B, G, R, X bytes.
Status check_bgrx_format(const xcb_setup_t& setup, const xcb_screen_t& screen, std::uint8_t depth,
                         xcb_visualid_t visual);

// The recording's frame slots, once it has given them: pictures are read at
// one point of each slot, its start or `read_offset` after it (ReadPhase).
struct Pace {
    std::chrono::steady_clock::time_point origin{};
    std::uint32_t fps = 0;
};

// Where slot k begins: origin + k / fps, rounded up to the nanosecond the
// way the recording rounds it, so that a picture read there lies in slot k.
std::chrono::steady_clock::time_point slot_begin(const Pace& p, std::int64_t k);
// The slot an instant lies in (slot 0 before the origin).
std::int64_t slot_at(const Pace& p, std::chrono::steady_clock::time_point t);
// When a change seen at `now` on an idle screen is read (never before
// `next_grab`): at once on a slot's read point, else at the next read point.
// With no offset that is a slot's start: a picture read in the middle of a
// slot carries the start of its slot as time stamp, which lies before the
// change, so that the picture would come before the sound of the same
// instant. Only a steady source is read elsewhere, about half a slot from
// where its changes come (ReadPhase): its picture is then stamped within about
// half a slot of the change, on either side.
std::chrono::steady_clock::time_point read_after_change(const Pace& p, std::chrono::nanoseconds read_offset,
                                                        std::chrono::steady_clock::time_point now,
                                                        std::chrono::steady_clock::time_point next_grab);
// The first moment the next picture may be read after one was read at
// `read`: the read point of the following slot, so that no slot is read
// twice when the read point moves.
std::chrono::steady_clock::time_point read_after_read(const Pace& p, std::chrono::nanoseconds read_offset,
                                                      std::chrono::steady_clock::time_point read);

// Whether two rectangles overlap.
bool rectangles_overlap(const xcb_rectangle_t& a, const xcb_rectangle_t& b);

}  // namespace reelvane::video
