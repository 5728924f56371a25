/*
 * Talks to the X11 window manager through root window properties and client messages, reads the
 * pointer, and builds and sets cursors. Requests to the manager first go through live_wm_window,
 * which looks for a check window that names itself, and then read the property they need with
 * long_property. Nothing is cached there, so each call asks the X server again and follows a
 * change of manager. Cursor shapes come from GLFW or from the Xcursor theme, whose pixels
 * straight_rgba_from_argb converts, and WindowCursors owns them.
 */
#include "platform/glfw_wm.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
// Xlib's macros would rename our own types below.
#undef Status
#undef Bool
#undef CursorShape

#include <memory>
#include <string>
#include <vector>

namespace reelvane::platform {
namespace {

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

::Atom atom(::Display* d, std::string_view name) { return XInternAtom(d, std::string(name).c_str(), False); }

// A 32-bit property's items (longs in Xlib's client form), at most `max`.
std::vector<unsigned long> long_property(::Display* d, ::Window w, ::Atom property, ::Atom type, long max) {
    ::Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(d, w, property, 0, max, False, type, &actual, &format, &count, &after, &raw) != Success)
        return {};
    // Takes ownership before the checks, so that Xlib's buffer is also freed when the type or
    // format is not the expected one.
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (!raw || actual != type || format != 32) return {};
    const auto* items = reinterpret_cast<const unsigned long*>(raw);
    // Copies the items, since the buffer is freed on return. A property with no items gives an
    // empty vector, the same as a missing one.
    return {items, items + count};
}

// The manager's check window, when it names itself (EWMH: the property on
// the root and on the window itself point at that window).
std::optional<::Window> live_wm_window(::Display* d) {
    const ::Window root = DefaultRootWindow(d);
    const ::Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    const auto on_root = long_property(d, root, check, XA_WINDOW, 1);
    if (on_root.empty() || on_root[0] == 0) return std::nullopt;
    const auto on_child = long_property(d, static_cast<::Window>(on_root[0]), check, XA_WINDOW, 1);
    // The window has to carry the same property with its own id. An id found only on the root does
    // not count.
    if (on_child.empty() || on_child[0] != on_root[0]) return std::nullopt;
    return static_cast<::Window>(on_root[0]);
}

}  // namespace

bool wm_supports(std::string_view atom_name) {
    ::Display* d = glfwGetX11Display();
    if (!d || !live_wm_window(d)) return false;
    const ::Atom wanted = atom(d, atom_name);
    // Reads at most 4096 atoms; one listed beyond that would count as unsupported.
    for (unsigned long a : long_property(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTED"), XA_ATOM, 4096))
        if (a == wanted) return true;
    return false;
}

bool wm_move_resize(GlfwWindow& window, int direction, int root_x, int root_y) {
    // The check comes before the pointer is released, so a false return leaves the caller's grab
    // and the event queue untouched.
    if (!wm_supports("_NET_WM_MOVERESIZE")) return false;
    ::Display* d = glfwGetX11Display();
    const ::Window w = glfwGetX11Window(window.handle());
    const ::Window root = DefaultRootWindow(d);

    // The button press gave this client an implicit grab; the manager can
    // take the pointer only once it is released.
    XUngrabPointer(d, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, "_NET_WM_MOVERESIZE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = root_x;
    e.xclient.data.l[1] = root_y;
    e.xclient.data.l[2] = direction;
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // a normal application
    // EWMH requests go to the root window with these two masks, which is how they reach the window
    // manager.
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);

    // The fields not set here, such as time and modifier state, stay zero.
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.display = d;
    release.xbutton.window = w;
    release.xbutton.root = root;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    release.xbutton.x_root = root_x;
    release.xbutton.y_root = root_y;
    // Puts the release at the head of the local queue, so GLFW sees the button go up when it next
    // handles events and does not go on treating it as held.
    XPutBackEvent(d, &release);
    XFlush(d);
    // True means that the request was sent, not that the manager has acted on it.
    return true;
}

std::optional<ScreenRect> wm_work_area() {
    ::Display* d = glfwGetX11Display();
    if (!d || !live_wm_window(d)) return std::nullopt;
    const ::Window root = DefaultRootWindow(d);
    // Each desktop has four items, x, y, width and height, so desktop 1 starts at item 4. Up to 64
    // desktops are read.
    const auto areas = long_property(d, root, atom(d, "_NET_WORKAREA"), XA_CARDINAL, 4 * 64);
    if (areas.size() < 4) return std::nullopt;
    std::size_t desktop = 0;
    if (const auto current = long_property(d, root, atom(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL, 1);
        !current.empty() && (current[0] + 1) * 4 <= areas.size())
        desktop = current[0];
    const auto* a = &areas[desktop * 4];
    // An empty or implausibly large area counts as none.
    if (a[2] == 0 || a[3] == 0 || a[2] > 65535 || a[3] > 65535) return std::nullopt;
    // The position may be negative; the cast through long keeps its sign.
    return ScreenRect{static_cast<int>(static_cast<long>(a[0])), static_cast<int>(static_cast<long>(a[1])),
                      static_cast<int>(a[2]), static_cast<int>(a[3])};
}

std::optional<PointerState> query_pointer(GlfwWindow& window) {
    ::Display* d = glfwGetX11Display();
    if (!d) return std::nullopt;
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on another screen than the window.
    if (!XQueryPointer(d, glfwGetX11Window(window.handle()), &root, &child, &root_x, &root_y, &x, &y, &mask))
        return std::nullopt;
    return PointerState{root_x, root_y, (mask & Button1Mask) != 0};
}

// Divides each colour by its alpha, rounded to nearest. For 0x80402000 alpha is 128, red is (64 ×
// 255 + 64) / 128 = 128 and green is 8224 / 128 = 64, so the bytes are 128, 64, 0, 128. The shifts
// work on the word's value, so the result does not depend on byte order. `rgba` must have room for
// count × 4 bytes.
void straight_rgba_from_argb(const std::uint32_t* argb, std::size_t count, std::uint8_t* rgba) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = argb[i];
        const unsigned a = p >> 24;
        const auto unmultiply = [a](unsigned c) -> std::uint8_t {
            // A fully transparent pixel has no colour to recover, and dividing by its alpha would
            // divide by zero.
            if (a == 0) return 0;
            const unsigned v = (c * 255 + a / 2) / a;
            // A colour greater than its alpha is not valid premultiplied data; it is capped at 255
            // rather than wrapped.
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        rgba[i * 4 + 0] = unmultiply((p >> 16) & 0xff);
        rgba[i * 4 + 1] = unmultiply((p >> 8) & 0xff);
        rgba[i * 4 + 2] = unmultiply(p & 0xff);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
}

namespace {

// The first of the theme's names it has, as a GLFW cursor.
GLFWcursor* theme_cursor(std::initializer_list<const char*> names) {
    ::Display* d = glfwGetX11Display();
    if (!d) return nullptr;
    const char* theme = XcursorGetTheme(d);
    const int size = XcursorGetDefaultSize(d);
    for (const char* name : names) {
        XcursorImage* image = XcursorLibraryLoadImage(name, theme, size);
        if (!image) continue;
        // Frees the image at the end of this round, whether or not a cursor came of it.
        std::unique_ptr<XcursorImage, void (*)(XcursorImage*)> owned(image, XcursorImageDestroy);
        const std::size_t count = std::size_t(image->width) * image->height;
        std::vector<std::uint8_t> rgba(count * 4);
        straight_rgba_from_argb(image->pixels, count, rgba.data());
        const GLFWimage glfw_image{static_cast<int>(image->width), static_cast<int>(image->height), rgba.data()};
        // When GLFW makes no cursor from the image, the loop goes on to the next name.
        if (GLFWcursor* c = glfwCreateCursor(&glfw_image, static_cast<int>(image->xhot), static_cast<int>(image->yhot)))
            return c;
    }
    return nullptr;
}

}  // namespace

// Needs a started GLFW. Arrow is left null on purpose, as glfwSetCursor shows the default arrow
// for a null cursor; a shape that could not be made ends up the same way.
WindowCursors::WindowCursors() {
    auto set = [this](PointerShape s, GLFWcursor* c) { cursors_[static_cast<std::size_t>(s)] = c; };
    set(PointerShape::Text, glfwCreateStandardCursor(GLFW_IBEAM_CURSOR));
    set(PointerShape::Hand, glfwCreateStandardCursor(GLFW_HAND_CURSOR));
    set(PointerShape::ResizeEW, glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR));
    set(PointerShape::ResizeNS, glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR));
    set(PointerShape::ResizeNESW, theme_cursor({"nesw-resize", "bottom_left_corner", "top_right_corner"}));
    set(PointerShape::ResizeNWSE, theme_cursor({"nwse-resize", "bottom_right_corner", "top_left_corner"}));
}

WindowCursors::~WindowCursors() {
    for (GLFWcursor* c : cursors_)
        if (c) glfwDestroyCursor(c);
}

void WindowCursors::apply(GlfwWindow& window, PointerShape shape) {
    // The remembered shape belongs to this object and not to the window, so each window needs its
    // own WindowCursors. It starts empty, so the first call always reaches GLFW.
    if (current_ == shape) return;
    current_ = shape;
    glfwSetCursor(window.handle(), cursors_[static_cast<std::size_t>(shape)]);
}

}  // namespace reelvane::platform
