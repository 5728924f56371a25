#pragma once
// Moving and resizing the undecorated window from its own title bar and
// border: the window manager's request codes, and the rectangle the program
// gives the window itself when no manager does it.

#include <cstdint>
#include <optional>

#include "ui/state/shell_frame.hpp"

namespace reelvane::ui {

// The _NET_WM_MOVERESIZE direction of an edge or corner (the move is 8).
int moveresize_direction(ResizeDirection direction);

// The window after the pointer moved by (dx, dy) pixels since the press:
// moved as a whole without a direction, else the dragged edges follow the
// pointer while the opposite ones stay, never smaller than the minimum.
WindowRect dragged_rect(const WindowRect& start, int dx, int dy, std::optional<ResizeDirection> direction,
                        int min_width, int min_height);

}  // namespace reelvane::ui
