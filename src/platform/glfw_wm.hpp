#pragma once
// What the undecorated main window asks of the X11 window manager: moving
// and resizing from the custom title bar (_NET_WM_MOVERESIZE), whether the
// manager maximises windows itself, its work area, the pointer on the
// screen, and the cursor shapes GLFW 3.3 lacks. Main thread only, on the
// display GLFW opened.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/glfw_window.hpp"

struct GLFWcursor;

namespace reelvane::platform {

// A running, EWMH-compliant window manager lists the atom in _NET_SUPPORTED
// (checked through a live _NET_SUPPORTING_WM_CHECK window, so a manager
// that quit leaves no stale answer).
bool wm_supports(std::string_view atom_name);

// _NET_WM_MOVERESIZE directions.
inline constexpr int kMoveResizeMove = 8;

// Hands the pointer to the window manager (XUngrabPointer) and asks it to
// move or resize the window from the pointer's root position with button 1.
// GLFW never sees that button's release, so one is queued for it. False
// when the manager does not support the request.
bool wm_move_resize(GlfwWindow& window, int direction, int root_x, int root_y);

// The current desktop's _NET_WORKAREA; none without one.
std::optional<ScreenRect> wm_work_area();

struct PointerState {
    int root_x = 0;
    int root_y = 0;
    bool primary_down = false;
};
std::optional<PointerState> query_pointer(GlfwWindow& window);

enum class PointerShape : std::uint8_t { Arrow, Text, Hand, ResizeEW, ResizeNS, ResizeNESW, ResizeNWSE, Count };

// The cursors of the window's shapes: GLFW's standard ones, and the
// diagonal ones from the user's cursor theme (libXcursor); a shape the
// theme lacks shows the arrow.
class WindowCursors {
public:
    WindowCursors();
    ~WindowCursors();
    WindowCursors(const WindowCursors&) = delete;
    WindowCursors& operator=(const WindowCursors&) = delete;

    // Sets the shape when it differs from the last one set.
    void apply(GlfwWindow& window, PointerShape shape);
    bool has(PointerShape shape) const { return cursors_[static_cast<std::size_t>(shape)] != nullptr; }

private:
    std::array<GLFWcursor*, static_cast<std::size_t>(PointerShape::Count)> cursors_{};
    std::optional<PointerShape> current_;
};

// Xcursor's premultiplied ARGB words as the straight RGBA bytes GLFW takes.
void straight_rgba_from_argb(const std::uint32_t* argb, std::size_t count, std::uint8_t* rgba);

}  // namespace reelvane::platform
