#pragma once
// The small popup with the actions on one clip, opened by a secondary
// click on a card (and by the screenshot walk). It stays open until an item
// is clicked, Esc, a click outside it, or its clip leaves the list.

#include <cstddef>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/clip_info.hpp"
#include "ui/kit/painter.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;

enum class ClipMenuAction : std::uint8_t { Play, Keep, Rename, Share, ToggleFavourite, ShowInFolder, Delete };

struct ClipMenuItem {
    std::string_view label;
    std::string_view icon;
    ClipMenuAction action;
    bool danger = false;  // drawn in red, below a separator line
};

// The items for the clip, in menu order; "Behalten (nicht löschen)" only
// for a temporary clip.
std::vector<ClipMenuItem> clip_menu_items(const ClipInfo& clip);

inline constexpr float kClipMenuWidth = 210;
// 6 + 36 per item + 9 for the separator + 6.
float clip_menu_height(std::size_t items);
// The menu's box for the requested top-left corner: kept 8 points inside
// the screen, opening upwards when it would pass the bottom.
Rect clip_menu_box(ImVec2 requested, std::size_t items, const Rect& screen);

// Draws the menu of view.context_menu and says what its clicks ask for.
void clip_context_menu(const ClipLibraryView& view, Intents& intents);
// The same for the app's library (from the modal layer).
void clip_context_menu(UiApp& app);

}  // namespace reelvane::ui
