#pragma once
// The sketch at the top of the section "Im Clip": a 16:9 screen with the
// facecam and the key/mouse overlay where the settings put them in the
// video. The numbers here; the drawing in settings_in_clip.cpp.

#include <cstddef>
#include <cstdint>

#include "core/settings.hpp"
#include "ui/kit/painter.hpp"

namespace reelvane::ui {

inline constexpr float kPreviewHeight = 210;
inline constexpr float kPreviewScreenWidth = 309.33f;
inline constexpr float kPreviewScreenHeight = 174;

// The sketch's screen inside the preview card: 20 in, 18 down.
Rect preview_screen(const Rect& card);

// The box's height L: 0.2 of the screen for size 1, 0.34 for 3, else 0.26
// (so the 0 of old settings draws the medium size).
float facecam_box_height(float screen_height, std::uint32_t cam_size);

struct FacecamSketch {
    Rect box;
    float radius = 0;     // round(0.5 L) for a circle, round(0.12 L) otherwise
    float icon_side = 0;  // min(0.4 L, 18)
};
// L wide for "circle", 16/9 L otherwise, in the corner of cam_pos.
FacecamSketch facecam_sketch(const Rect& screen, const Settings& s);

struct InputSketch {
    float unit = 0;  // u = 0.034 of the screen height
    Rect panel;      // 10 u × 5.26 u in the corner of input_pos
    float radius = 0;  // round(0.45 u)
};
InputSketch input_sketch(const Rect& screen, const Settings& s);

// The cell of a 1-based choice of three: 0 for 0, value − 1 for 1 and 2, else 2.
std::size_t three_way_choice(std::uint32_t value);

}  // namespace reelvane::ui
