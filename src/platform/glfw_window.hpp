#pragma once
// GLFW on X11: the process's one start of the library and a window with an
// OpenGL 3.3 core context. Everything here runs on the main thread, except
// glfw_wake, which any thread may call to end the main thread's wait (GLFW 3.3.8
// posts it through a pipe of its own, never over the X connection).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.hpp"

struct GLFWwindow;

namespace reelvane::platform {

// Once per process; a failed start (no display) is tried again by the next call.
Status glfw_start();
bool glfw_started();
// Makes the main thread's glfw_wait_events return; nothing before the start.
void glfw_wake();
// Waits for window events, at most the timeout (none: until one comes), and dispatches them.
void glfw_wait_events(std::optional<std::chrono::nanoseconds> timeout);
// Dispatches the pending events without waiting; nothing before the start.
void glfw_poll_events();
// Pixels per point of the primary monitor (Xft.dpi / 96); 1 when unknown.
float glfw_primary_content_scale();

struct GlfwWindowSpec {
    std::string title;
    std::string class_name;  // WM_CLASS
    int width = 0;           // pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorated = true;
    bool focus_on_show = true;
    // False: _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER, set before the window is mapped.
    bool taskbar = true;
    bool vsync = true;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class GlfwWindow {
public:
    // Created hidden, its context current: OpenGL 3.3 core, no depth,
    // stencil or multisampling, no drag-and-drop target.
    static Result<std::unique_ptr<GlfwWindow>> create(const GlfwWindowSpec& spec);
    ~GlfwWindow();
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    GLFWwindow* handle() const { return window_; }
    std::uint64_t x11_window() const;

    // 64 x 64 straight 8-bit sRGB RGBA (the _NET_WM_ICON the window manager shows).
    void set_icon(int width, int height, std::span<const std::uint8_t> rgba);

    bool close_requested() const;
    void set_close_requested(bool requested);

    void show();
    void hide();
    void focus();
    void iconify();
    void restore();
    void maximize();
    bool mapped() const;
    bool iconified() const;
    bool maximized() const;

    ScreenRect rect() const;
    void set_position(int x, int y);
    void set_rect(const ScreenRect& r);
    void set_floating(bool floating);
    std::pair<int, int> framebuffer_size() const;

    void make_current();
    void swap_buffers();
    void set_clipboard(std::string_view text);

private:
    explicit GlfwWindow(GLFWwindow* w) : window_(w) {}
    GLFWwindow* window_;
};

}  // namespace reelvane::platform
