#pragma once
// What closing the main window does. With a tray icon the window hides to
// the tray, where the icon brings it back. Where the desktop shows no tray
// icon a hidden window could only come back through a second start, so the
// title bar's close button minimises (the task bar keeps it) and the
// desktop's own close request ends the program as the tray's "Beenden" does.

namespace reelvane::ui {

enum class CloseRequest {
    title_bar_button,  // our own "x"
    desktop,           // WM_DELETE_WINDOW: the frame, a dock's "Quit", Alt+F4
};

enum class CloseAction { hide_to_tray, minimise, quit };

CloseAction close_action(CloseRequest request, bool tray_icon_shown);

}  // namespace reelvane::ui
