/*
 * Starts GLFW, runs its event loop and wraps one native X11 window with its OpenGL context.
 * glfw_start must succeed first: until then the event functions do nothing and GlfwWindow::create
 * returns an error. GLFW reports failures through a callback, which stores the text in
 * g_last_error; take_error later moves it into the returned Status or Result. The window methods
 * are thin calls on the handle that GlfwWindow owns from create to its destructor.
 */
#include "platform/glfw_window.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
// Xlib's macros would rename our own types below.
#undef Status
#undef Bool

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace reelvane::platform {
namespace {

// Set once glfwInit has succeeded. It is atomic because glfw_wake reads it from other threads.
std::atomic<bool> g_started{false};
// The description of the last GLFW error on the main thread.
std::string g_last_error;

// The text is copied, as GLFW only lends the description for the duration of the callback. An
// empty description becomes the error number, so that an error always leaves some text.
void on_glfw_error(int code, const char* description) {
    g_last_error = description ? description : "";
    if (g_last_error.empty()) g_last_error = "GLFW-Fehler " + std::to_string(code);
}

// Reading clears the stored text, so one failure's message cannot turn up in the report of a later
// one.
std::string take_error(std::string_view fallback) {
    std::string text = g_last_error.empty() ? std::string(fallback) : g_last_error;
    g_last_error.clear();
    return text;
}

::Display* x_display() { return glfwGetX11Display(); }

::Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

Status glfw_start() {
    if (g_started.load()) return {};
    // GLFW allows the callback to be set before glfwInit, and it has to be, or the reason for a
    // failed start would be lost.
    glfwSetErrorCallback(on_glfw_error);
    g_last_error.clear();
    if (glfwInit() != GLFW_TRUE) return std::unexpected(take_error("GLFW startet nicht"));
    g_started.store(true);
    return {};
}

bool glfw_started() { return g_started.load(); }

void glfw_wake() {
    if (g_started.load()) glfwPostEmptyEvent();
}

void glfw_wait_events(std::optional<std::chrono::nanoseconds> timeout) {
    if (!g_started.load()) return;
    if (!timeout) {
        glfwWaitEvents();
        return;
    }
    const double seconds = std::chrono::duration<double>(*timeout).count();
    // A zero or negative timeout has to poll, because glfwWaitEventsTimeout takes a negative value
    // as an error. A timeout of 250 ms becomes 0.25 s and waits.
    if (seconds <= 0.0)
        glfwPollEvents();
    else
        glfwWaitEventsTimeout(seconds);
}

void glfw_poll_events() {
    if (g_started.load()) glfwPollEvents();
}

float glfw_primary_content_scale() {
    if (!g_started.load()) return 1.0f;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return 1.0f;
    float x = 1.0f, y = 1.0f;
    glfwGetMonitorContentScale(monitor, &x, &y);
    // Only the horizontal scale is used. Zero, negative, infinite and NaN values fall back to 1,
    // so callers can multiply and divide by the result.
    return (std::isfinite(x) && x > 0.0f) ? x : 1.0f;
}

Result<std::unique_ptr<GlfwWindow>> GlfwWindow::create(const GlfwWindowSpec& spec) {
    if (!g_started.load()) return std::unexpected(std::string("GLFW ist nicht gestartet"));
    // Hints persist from one window to the next, so they are reset before this window's own are
    // set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, spec.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, spec.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, spec.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, spec.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, spec.class_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, spec.class_name.c_str());

    // Drops the text of any earlier error, so that take_error below reports this creation or the
    // fallback.
    g_last_error.clear();
    GLFWwindow* w = glfwCreateWindow(spec.width, spec.height, spec.title.c_str(), nullptr, nullptr);
    if (!w) return std::unexpected(take_error("Fenster nicht erstellt"));
    // From here on the unique_ptr owns the handle. The constructor is private, which is why
    // make_unique is not used.
    std::unique_ptr<GlfwWindow> window(new GlfwWindow(w));
    glfwSetWindowSizeLimits(w, spec.min_width, spec.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);

    ::Display* d = x_display();
    const ::Window xid = glfwGetX11Window(w);
    // GLFW announces itself as a drop target on every window; this one takes no drops.
    XDeleteProperty(d, xid, atom(d, "XdndAware"));
    // The list is written directly because the window is still hidden; under EWMH a mapped window
    // has to ask the manager by client message instead.
    if (!spec.taskbar) {
        const ::Atom states[] = {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER")};
        XChangeProperty(d, xid, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 2);
    }
    // Xlib buffers requests, so the property changes are pushed to the server now.
    XFlush(d);

    glfwMakeContextCurrent(w);
    // The swap interval applies to the current context, so the context has to be made current
    // first.
    glfwSwapInterval(spec.vsync ? 1 : 0);
    return window;
}

GlfwWindow::~GlfwWindow() {
    // Releases the context before its window goes, so that no destroyed context stays current on
    // this thread.
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
}

std::uint64_t GlfwWindow::x11_window() const { return glfwGetX11Window(window_); }

void GlfwWindow::set_icon(int width, int height, std::span<const std::uint8_t> rgba) {
    // An icon with too few bytes is ignored, since GLFW would read width × height × 4 bytes from
    // the pointer. Extra bytes are allowed.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * height * 4) return;
    // GLFWimage wants a mutable pointer, but GLFW only reads the pixels and copies them before the
    // call returns.
    GLFWimage image{width, height, const_cast<unsigned char*>(rgba.data())};
    glfwSetWindowIcon(window_, 1, &image);
}

bool GlfwWindow::close_requested() const { return glfwWindowShouldClose(window_) == GLFW_TRUE; }
void GlfwWindow::set_close_requested(bool requested) {
    glfwSetWindowShouldClose(window_, requested ? GLFW_TRUE : GLFW_FALSE);
}

void GlfwWindow::show() { glfwShowWindow(window_); }
void GlfwWindow::hide() { glfwHideWindow(window_); }
void GlfwWindow::focus() { glfwFocusWindow(window_); }
void GlfwWindow::iconify() { glfwIconifyWindow(window_); }
void GlfwWindow::restore() { glfwRestoreWindow(window_); }
void GlfwWindow::maximize() { glfwMaximizeWindow(window_); }
bool GlfwWindow::mapped() const { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) == GLFW_TRUE; }
bool GlfwWindow::iconified() const { return glfwGetWindowAttrib(window_, GLFW_ICONIFIED) == GLFW_TRUE; }
bool GlfwWindow::maximized() const { return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE; }

ScreenRect GlfwWindow::rect() const {
    ScreenRect r;
    glfwGetWindowPos(window_, &r.x, &r.y);
    glfwGetWindowSize(window_, &r.width, &r.height);
    return r;
}

void GlfwWindow::set_position(int x, int y) { glfwSetWindowPos(window_, x, y); }

void GlfwWindow::set_rect(const ScreenRect& r) {
    glfwSetWindowPos(window_, r.x, r.y);
    glfwSetWindowSize(window_, r.width, r.height);
}

void GlfwWindow::set_floating(bool floating) {
    glfwSetWindowAttrib(window_, GLFW_FLOATING, floating ? GLFW_TRUE : GLFW_FALSE);
}

std::pair<int, int> GlfwWindow::framebuffer_size() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return {w, h};
}

void GlfwWindow::make_current() { glfwMakeContextCurrent(window_); }
void GlfwWindow::swap_buffers() { glfwSwapBuffers(window_); }
// The view need not end in a NUL, which GLFW's C string requires, hence the temporary string.
void GlfwWindow::set_clipboard(std::string_view text) { glfwSetClipboardString(window_, std::string(text).c_str()); }

}  // namespace reelvane::platform
