#pragma once
// What the application object may ask of its window. The window shell
// implements it over GLFW on the main thread; tests use a fake. Every call
// is made on the main thread, inside or between frames.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace reelvane::ui {

// Screen pixels; the window's rectangle is its client area (it has no frame).
struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The edge or corner a resize starts from.
enum class ResizeDirection : std::uint8_t { West, East, North, South, NorthWest, NorthEast, SouthWest, SouthEast };

// The picture of one drawn frame: 8-bit sRGB RGBA rows from the top.
struct Screenshot {
    int width = 0;  // pixels
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class ShellFrame {
public:
    virtual ~ShellFrame() = default;

    // The X11 window id; 0 while there is none.
    virtual std::uint64_t native_window() const = 0;

    // The user asked to close the window (this frame).
    virtual bool close_requested() const = 0;
    virtual void cancel_close() = 0;
    // Ends the window's run after this frame.
    virtual void close() = 0;

    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_minimized(bool minimized) = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void focus() = 0;

    virtual WindowRect window_rect() const = 0;
    // Moves and sizes the window, above all others while topmost.
    virtual void place(const WindowRect& rect, bool topmost) = 0;
    // The monitors' rectangles on the screen.
    virtual std::vector<WindowRect> monitors() const = 0;

    // A frame after d at the latest.
    virtual void request_repaint_after(std::chrono::nanoseconds d) = 0;
    virtual void copy_text(std::string_view text) = 0;

    // The custom title bar's commands: move the window with the pointer
    // that is down now, or resize it from an edge, until the button is up.
    virtual void start_window_drag() {}
    virtual void begin_resize(ResizeDirection) {}

    // The next drawn frame is read back; a later frame's take_screenshot
    // hands it over once.
    virtual void request_screenshot() {}
    virtual std::optional<Screenshot> take_screenshot() { return std::nullopt; }
    // Seconds the previous frame took on the main thread (update and
    // drawing); none before the first.
    virtual std::optional<float> previous_frame_seconds() const { return std::nullopt; }
    // Frames drawn so far, this one included.
    virtual std::uint64_t frame_number() const { return 0; }
};

}  // namespace reelvane::ui
