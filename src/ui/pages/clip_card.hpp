#pragma once
// Pieces of the clip library shared by its page and its overlays: the
// clip card of the grid, the click area that lets buttons drawn over it
// take their own clicks, the thumbnail look-up and the gradient quads.

#include <array>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "core/clip_info.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;

// A click area under other widgets: a widget submitted later over it takes
// the hover and the click (a star on a card never opens the clip).
struct ClickArea {
    bool hovered = false;         // the area itself, not a widget over it
    bool pointer_inside = false;  // also when a widget over it has the hover
    bool clicked = false;            // primary
    bool secondary_clicked = false;  // pressed and released on it
};
ClickArea overlap_click_area(const Rect& rect, ImGuiID id);


// Corner colours top-left, top-right, bottom-right, bottom-left, blended
// across the two triangles of the quad.
void paint_four_colour_quad(Painter& p, const Rect& r, const std::array<Color, 4>& corners);
// #07070c with these alpha bytes at the four corners (same order).
void paint_scrim(Painter& p, const Rect& r, const std::array<std::uint8_t, 4>& alphas);

// One card of the library's grid: the thumbnail area is the top
// thumb_height points of the rectangle. Its clicks open the clip, its menu
// or its share panel, set its star or change the selection.
void clip_card(Painter& p, const ClipLibraryView& view, const Rect& card, float thumb_height, const ClipInfo& clip,
               std::uint64_t now, Intents& intents);

}  // namespace reelvane::ui
