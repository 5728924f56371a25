/*
 * Flips buffer_on inside the apply step and words the notice from the settings as they stood
 * before the flip, so a buffer that was on gives "Replay-Puffer aus".
 */
#include "app/buffer_toggle.hpp"

#include <optional>

namespace reelvane {

void toggle_buffer(SettingsApply& apply, const std::function<void(const OverlayNotice&)>& show_notice) {
    std::optional<Settings> before;
    const auto applied = apply.apply_with([&before](Settings& s) {
        before = s;
        s.buffer_on = !s.buffer_on;
    });
    // `before` is still empty if apply_with never ran the change.
    if (!applied || !before || !before->overlay) return;
    OverlayNotice notice{.position = before->overlay_pos, .kind = NoticeKind::info};
    if (before->buffer_on) {
        notice.title = "Replay-Puffer aus";
        notice.text = "Es wird nichts aufgenommen";
    } else {
        notice.title = "Replay-Puffer an";
        notice.text = "Reelvane nimmt wieder im Hintergrund auf";
    }
    show_notice(notice);
}

}  // namespace reelvane
