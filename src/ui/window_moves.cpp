/*
 * Plain arithmetic on directions and rectangles, without state or window calls. GlfwShell first
 * offers a drag to the window manager with the code from moveresize_direction; if that is
 * declined, it passes the pointer's offset since the press through dragged_rect again and again
 * until the button is up.
 */
#include "ui/window_moves.hpp"

#include <algorithm>

namespace reelvane::ui {

int moveresize_direction(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::NorthWest: return 0;
        case ResizeDirection::North: return 1;
        case ResizeDirection::NorthEast: return 2;
        case ResizeDirection::East: return 3;
        case ResizeDirection::SouthEast: return 4;
        case ResizeDirection::South: return 5;
        case ResizeDirection::SouthWest: return 6;
        case ResizeDirection::West: return 7;
    }
    return 8;
}

WindowRect dragged_rect(const WindowRect& start, int dx, int dy, std::optional<ResizeDirection> direction,
                        int min_width, int min_height) {
    if (!direction) return {start.x + dx, start.y + dy, start.width, start.height};
    using D = ResizeDirection;
    const D d = *direction;
    const bool west = d == D::West || d == D::NorthWest || d == D::SouthWest;
    const bool east = d == D::East || d == D::NorthEast || d == D::SouthEast;
    const bool north = d == D::North || d == D::NorthWest || d == D::NorthEast;
    const bool south = d == D::South || d == D::SouthWest || d == D::SouthEast;
    // A minimum of zero or less counts as 1, so the result has a positive size.
    const int min_w = std::max(min_width, 1);
    const int min_h = std::max(min_height, 1);

    int left = start.x, right = start.x + start.width;
    int top = start.y, bottom = start.y + start.height;
    // The limit acts on the dragged edge, so the opposite one stays put. With x 100, width 1000,
    // minimum 960 and dx 60 on the west edge, right is 1100 and left becomes min(160, 140) = 140,
    // which leaves a width of 960.
    if (west) left = std::min(left + dx, right - min_w);
    if (east) right = std::max(right + dx, left + min_w);
    if (north) top = std::min(top + dy, bottom - min_h);
    if (south) bottom = std::max(bottom + dy, top + min_h);
    return {left, top, right - left, bottom - top};
}

}  // namespace reelvane::ui
