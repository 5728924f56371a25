/*
 * Picks the close action from two inputs; the request matters only without a tray icon.
 */
#include "ui/state/close_rules.hpp"

namespace reelvane::ui {

CloseAction close_action(CloseRequest request, bool tray_icon_shown) {
    if (tray_icon_shown) return CloseAction::hide_to_tray;
    return request == CloseRequest::title_bar_button ? CloseAction::minimise : CloseAction::quit;
}

}  // namespace reelvane::ui
