/*
 * Turns the overlay settings into rectangles and radii for the sketch, with sizes taken as shares
 * of the screen's height so they scale with it.
 */
#include "ui/pages/clip_preview.hpp"

#include <algorithm>
#include <cmath>

#include "ui/kit/style.hpp"

namespace reelvane::ui {

Rect preview_screen(const Rect& card) {
    return Rect::from_size({card.min.x + 20, card.min.y + 18}, {kPreviewScreenWidth, kPreviewScreenHeight});
}

float facecam_box_height(float screen_height, std::uint32_t cam_size) {
    const float share = cam_size == 1 ? 0.2f : cam_size == 3 ? 0.34f : 0.26f;
    return screen_height * share;
}

FacecamSketch facecam_sketch(const Rect& screen, const Settings& s) {
    // On the 174-high preview screen the medium size gives L = 45.24: a box about 80.4 wide,
    // radius 5, icon side capped at 18.
    const float l = facecam_box_height(screen.height(), s.cam_size);
    const bool circle = s.cam_shape == "circle";
    const float w = circle ? l : 16.0f / 9.0f * l;
    return {place_in_corner(screen, s.cam_pos, w, l), std::round((circle ? 0.5f : 0.12f) * l), std::min(0.4f * l, 18.0f)};
}

InputSketch input_sketch(const Rect& screen, const Settings& s) {
    const float u = 0.034f * screen.height();
    return {u, place_in_corner(screen, s.input_pos, 10 * u, 5.26f * u), std::round(0.45f * u)};
}

std::size_t three_way_choice(std::uint32_t value) {
    // 0 must be caught first, since value - 1 would wrap around; 0 and 1 share the first cell.
    if (value == 0) return 0;
    if (value <= 2) return value - 1;
    return 2;
}

}  // namespace reelvane::ui
