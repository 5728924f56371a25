#pragma once
// Between the capture thread (capture.cpp) and its two backends: what a
// backend sets up on the thread's X connection, where a picture is read from,
// and what its events mean.

#include <xcb/xcb.h>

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

// Whether two rectangles overlap.
bool rectangles_overlap(const xcb_rectangle_t& a, const xcb_rectangle_t& b);

}  // namespace reelvane::video
