// A test X client: one window painted with a known colour pattern.
//
//   pattern_window [--size WxH] [--pos X,Y] [--pattern static|asymmetric|moving]
//                  [--color RRGGBB] [--fps N] [--title TEXT] [--class NAME]
//                  [--state normal|iconic] [--icon RRGGBB] [--jitter-ms N]
//
// Prints "window 0x<id>" once the window is mapped and painted, repaints on
// every expose and resize, and with "moving" paints the next frame N times a
// second. It sets WM_NAME, _NET_WM_NAME, WM_CLASS and _NET_WM_PID, so that
// tests of window look-ups can find it. "--state iconic" marks the window
// minimised the way a window manager does (WM_STATE Iconic and
// _NET_WM_STATE_HIDDEN); "--icon" gives it a 32 x 32 _NET_WM_ICON of that
// colour with a transparent 4-pixel border. "--jitter-ms" paints each frame
// of "moving" up to N ms after its due time, at random, the way a game's
// frames reach the screen. Ends when killed or when the X connection closes.

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../support/pattern.hpp"
#include "../support/xcb_tool.hpp"

namespace {

using reelvane::test::Pattern;
using reelvane::test::Rgb;

struct Options {
    std::uint16_t width = 320;
    std::uint16_t height = 240;
    std::int16_t x = 0;
    std::int16_t y = 0;
    Pattern pattern = Pattern::solid;
    Rgb colour = reelvane::test::kDefaultSolid;
    unsigned fps = 30;
    std::string title = "pattern_window";
    std::string klass = "PatternWindow";
    bool iconic = false;
    std::optional<std::uint32_t> icon;  // RRGGBB
    unsigned jitter_ms = 0;
};

[[noreturn]] void usage(const char* what) {
    std::fprintf(stderr, "pattern_window: %s\n", what);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) usage("value missing");
        const char* value = argv[++i];
        if (arg == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value, "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) usage("bad --size");
            o.width = static_cast<std::uint16_t>(w);
            o.height = static_cast<std::uint16_t>(h);
        } else if (arg == "--pos") {
            int x = 0, y = 0;
            if (std::sscanf(value, "%d,%d", &x, &y) != 2) usage("bad --pos");
            o.x = static_cast<std::int16_t>(x);
            o.y = static_cast<std::int16_t>(y);
        } else if (arg == "--pattern") {
            const auto p = reelvane::test::parse_pattern(value);
            if (!p) usage("bad --pattern");
            o.pattern = *p;
        } else if (arg == "--color") {
            unsigned rgb = 0;
            if (std::sscanf(value, "%6x", &rgb) != 1) usage("bad --color");
            o.colour = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb)};
        } else if (arg == "--fps") {
            o.fps = static_cast<unsigned>(std::atoi(value));
            if (o.fps == 0 || o.fps > 1000) usage("bad --fps");
        } else if (arg == "--jitter-ms") {
            o.jitter_ms = static_cast<unsigned>(std::atoi(value));
            if (o.jitter_ms > 1000) usage("bad --jitter-ms");
        } else if (arg == "--title") {
            o.title = value;
        } else if (arg == "--class") {
            o.klass = value;
        } else if (arg == "--state") {
            if (std::string_view(value) != "normal" && std::string_view(value) != "iconic") usage("bad --state");
            o.iconic = std::string_view(value) == "iconic";
        } else if (arg == "--icon") {
            unsigned rgb = 0;
            if (std::sscanf(value, "%6x", &rgb) != 1) usage("bad --icon");
            o.icon = rgb;
        } else {
            usage("unknown option");
        }
    }
    return o;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, static_cast<std::uint32_t>(text.size()), text.data());
}

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint8_t depth, const Options& o,
           std::uint16_t width, std::uint16_t height, std::uint64_t frame) {
    // Rows per request stay below the server's request limit.
    const std::uint32_t max_bytes = static_cast<std::uint32_t>(xcb_get_maximum_request_length(c)) * 4u - 64u;
    const std::uint32_t row_bytes = std::uint32_t{width} * 4;
    const std::uint32_t rows_per = std::max<std::uint32_t>(1, std::min<std::uint32_t>(height, max_bytes / row_bytes));
    std::vector<std::uint8_t> strip(std::size_t{row_bytes} * rows_per);
    // Solid and moving patterns have the same pixels in every row: one row
    // is computed and copied, so that a full-screen client keeps its frame
    // rate on a busy machine and a benchmark measures the recorder, not it.
    const bool rows_alike = o.pattern != Pattern::asymmetric;
    for (std::uint32_t y0 = 0; y0 < height; y0 += rows_per) {
        const std::uint32_t rows = std::min<std::uint32_t>(rows_per, height - y0);
        for (std::uint32_t dy = 0; dy < rows; ++dy) {
            std::uint8_t* row = &strip[std::size_t{dy} * row_bytes];
            if (rows_alike && (dy > 0 || y0 > 0)) {
                if (dy > 0) std::memcpy(row, strip.data(), row_bytes);
                continue;
            }
            for (std::uint32_t x = 0; x < width; ++x) {
                const Rgb px = reelvane::test::pattern_pixel(o.pattern, width, height, x, y0 + dy, frame, o.colour);
                std::uint8_t* p = row + std::size_t{x} * 4;
                p[0] = px.b;
                p[1] = px.g;
                p[2] = px.r;
                p[3] = 0;
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, width, static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y0), 0, depth, rows * row_bytes, strip.data());
    }
    reelvane::test::round_trip(c);
}

// The moving pattern from one frame to the next: only the columns that
// change colour are filled, in two requests (the new bar first, then the
// old bar's remains), so that the server does a few small fills instead of
// taking a whole picture through the socket, and a full screen changes 60
// times a second even on a busy machine. The pixels are those of paint().
void move_bar(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, const Options& o, std::uint16_t width,
              std::uint16_t height, std::uint64_t from, std::uint64_t to) {
    const auto in_bar = [&](std::uint32_t x, std::uint64_t frame) {
        return reelvane::test::pattern_pixel(Pattern::moving, width, height, x, 0, frame, o.colour) == reelvane::test::kBarColour;
    };
    std::vector<xcb_rectangle_t> to_bar, to_solid;
    for (std::uint32_t x = 0; x < width;) {
        const bool was = in_bar(x, from), now = in_bar(x, to);
        std::uint32_t end = x + 1;
        while (end < width && in_bar(end, from) == was && in_bar(end, to) == now) ++end;
        if (was != now)
            (now ? to_bar : to_solid)
                .push_back({static_cast<std::int16_t>(x), 0, static_cast<std::uint16_t>(end - x), height});
        x = end;
    }
    const auto fill = [&](const std::vector<xcb_rectangle_t>& rects, reelvane::test::Rgb colour) {
        if (rects.empty()) return;
        const std::uint32_t pixel = (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        xcb_poly_fill_rectangle(c, w, gc, static_cast<std::uint32_t>(rects.size()), rects.data());
    };
    fill(to_bar, reelvane::test::kBarColour);
    fill(to_solid, o.colour);
    reelvane::test::round_trip(c);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const auto display = reelvane::test::open_display();
    if (!display) {
        std::fprintf(stderr, "pattern_window: no X display\n");
        return 1;
    }
    xcb_connection_t* c = display->connection;
    const xcb_screen_t* screen = display->screen;
    const xcb_window_t w = reelvane::test::create_plain_window(*display, o.x, o.y, o.width, o.height,
                                                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, o.title);
    set_text(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), o.title);
    const std::string wm_class = o.klass + '\0' + o.klass + '\0';
    set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wm_class);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (o.iconic) {
        const std::uint32_t wm_state[] = {3, XCB_NONE};  // IconicState, no icon window
        const xcb_atom_t wm_state_atom = atom(c, "WM_STATE");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, wm_state_atom, wm_state_atom, 32, 2, wm_state);
        const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
    }
    if (o.icon) {
        std::vector<std::uint32_t> icon{32, 32};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                icon.push_back(x >= 4 && x < 28 && y >= 4 && y < 28 ? 0xff000000u | *o.icon : 0u);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(icon.size()), icon.data());
    }
    const xcb_gcontext_t gc = reelvane::test::map_with_gc(c, w);

    std::uint16_t width = o.width;
    std::uint16_t height = o.height;
    std::uint64_t frame = 0;
    std::optional<std::uint64_t> on_screen;  // the moving pattern's frame the window shows, when whole
    bool announced = false;
    const auto period = std::chrono::microseconds(1'000'000 / o.fps);
    auto next = std::chrono::steady_clock::now() + period;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> jitter_us(0, static_cast<long>(o.jitter_ms) * 1000);
    auto due = next + std::chrono::microseconds(jitter_us(random));

    while (true) {
        bool repaint = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            switch (e->response_type & 0x7F) {
                case XCB_EXPOSE: repaint = true; break;
                case XCB_MAP_NOTIFY: repaint = true; break;
                case XCB_CONFIGURE_NOTIFY: {
                    const auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                    if (ce->window == w && (ce->width != width || ce->height != height)) {
                        width = ce->width;
                        height = ce->height;
                        repaint = true;
                    }
                    break;
                }
                default: break;
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c)) return 0;
        bool advanced = false;
        if (o.pattern == Pattern::moving && std::chrono::steady_clock::now() >= due) {
            ++frame;
            next += period;
            due = next + std::chrono::microseconds(jitter_us(random));
            advanced = true;
        }
        if (!repaint && advanced && on_screen && *on_screen != frame) {
            move_bar(c, w, gc, o, width, height, *on_screen, frame);
            on_screen = frame;
            continue;
        }
        if (repaint || advanced) {
            paint(c, w, gc, screen->root_depth, o, width, height, frame);
            if (o.pattern == Pattern::moving) on_screen = frame;
            if (!announced) {
                std::printf("window 0x%x\n", w);
                std::fflush(stdout);
                announced = true;
            }
            continue;
        }
        const auto wait = o.pattern == Pattern::moving
                              ? std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count()
                              : 1000;
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, wait)));
    }
}
