/*
 * Keeps playback inside the trim range by reading the player's position and correcting it; a null
 * player is ignored throughout.
 */
#include "ui/state/clip_player_rules.hpp"

#include <algorithm>

#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

double clamped_position(const ClipPlayer& player) {
    // The 0.001 floor keeps the upper bound above 0 while the duration is still 0.
    return std::clamp(player.position(), 0.0, std::max(player.duration(), 0.001));
}

}  // namespace

void toggle_play_in_selection(ClipPlayer* player, TrimRange range) {
    if (!player) return;
    if (player->playing()) {
        player->pause();
        return;
    }
    const double p = clamped_position(*player);
    // With a range of 2 to 10, 9.96 restarts at 2, while 5 resumes there.
    if (range.start > p || p >= range.end - kTrimEdgeTolerance || player->ended()) player->seek(range.start);
    player->play();
}

void hold_at_trim_end(ClipPlayer* player, double trim_end) {
    if (!player || !player->playing()) return;
    if (clamped_position(*player) < trim_end) return;
    player->pause();
    player->seek(trim_end);
}

void apply_volume(ClipPlayer* player, std::uint32_t volume) {
    if (!player) return;
    player->set_volume(std::min<std::uint32_t>(volume, 100));
    player->set_muted(volume == 0);
}

}  // namespace reelvane::ui
