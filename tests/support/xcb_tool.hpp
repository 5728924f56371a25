#pragma once
// What the test X clients of tests/tools share: the display's first screen,
// a plain top-level window that the tool paints itself, and the round trip
// after which a paint is on screen. Header only, as the tools include it.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace reelvane::test {

struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
};

// The display of $DISPLAY and its default screen; none without a display.
inline std::optional<XcbDisplay> open_display() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) return std::nullopt;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    return XcbDisplay{c, it.data};
}

// An unmapped top-level window without a background of its own, so that
// nothing but the tool's paint ever shows in it.
inline xcb_window_t create_plain_window(const XcbDisplay& d, std::int16_t x, std::int16_t y, std::uint16_t width,
                                        std::uint16_t height, std::uint32_t event_mask) {
    const xcb_window_t w = xcb_generate_id(d.connection);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, event_mask};
    xcb_create_window(d.connection, d.screen->root_depth, w, d.screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    return w;
}

// The window mapped, with a graphics context the tool paints through.
inline xcb_gcontext_t map_with_gc(xcb_connection_t* c, xcb_window_t w) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);
    return gc;
}

// Everything sent before has reached the screen when this returns.
inline void round_trip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace reelvane::test
