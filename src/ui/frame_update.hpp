#pragma once
// One frame of the window: take back what the workers, the core's event
// queue, the file dialog and the window-command channel sent; copy the
// shared state; stop early while the window is hidden; handle the keyboard
// shortcuts; draw the page, the dialogs and the toast.

#include <chrono>
#include <optional>
#include <string>

#include "ui/kit/painter.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// Everything that arrived since the last frame, in order: worker replies,
// the core's events, the file dialog's reply, the window commands.
void drain_ui_events(UiApp& app);

// What Esc does, the first that applies.
enum class EscapeAction : std::uint8_t {
    None,
    LeaveFullscreen,
    CloseConfirm,
    CloseUpdateDialog,  // not while downloading or installing
    CloseShare,         // not while uploading
    EndSelectMode,
};
EscapeAction escape_action(const UiApp& app);
void apply_escape(UiApp& app, EscapeAction action);

// The seek target of the arrow keys: 5 s back (left) or on (right; it wins
// when both were pressed) from the position (at most the player's length),
// kept inside the clip.
double arrow_seek_target(double player_duration, double position, bool left, bool right, double clip_duration);

// The toast t seconds after it was shown on a screen of that size (points):
// its opacity and its box; none once its 3.1 s are over.
struct ToastLayout {
    float alpha = 0;
    Rect box;
};
std::optional<ToastLayout> toast_layout(float t, float title_width, float detail_width, ImVec2 screen);
void paint_toast(Painter& p, const Toast& toast, float t, ImVec2 screen);

// The process-wide time of the last frame run while the window was hidden.
std::optional<UiClock::time_point> last_hidden_frame();

}  // namespace reelvane::ui
