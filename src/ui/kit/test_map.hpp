#pragma once
// The test map of TW_TEST_UIMAP: rectangles of tabs, rows, controls and
// painted texts by id, written as "id x y w h" lines (window points) once
// per frame; the ids have no blanks. The lines of a frame are kept with the
// kit's state of the toolkit context, so two windows never mix their maps.

#include <string_view>

#include "ui/kit/painter.hpp"

namespace reelvane::ui {

bool ui_map_enabled();
void ui_map_add(std::string_view id, const Rect& r);
// A text's box as far as it is visible (its part inside the clip
// rectangle; nothing when all of it is clipped away), as
// "text#<n>:<text with blanks as _>".
void ui_map_add_text(std::string_view text, const Rect& box, const Rect& clip);
// A button's box the same way, as "button#<n>:<label>".
void ui_map_add_button(std::string_view label, const Rect& box, const Rect& clip);
// The toolkit's last item as such a text box (a wrapped label).
void ui_map_add_item_text(std::string_view text);
// Writes the frame's lines to the file (atomically) and starts the next frame's.
void ui_map_flush();

}  // namespace reelvane::ui
