#pragma once
// How the clip view drives its player within the chosen part of the clip:
// play and pause, the stop at the right handle, and the volume.

#include <cstdint>

namespace reelvane::ui {

class ClipPlayer;

inline constexpr double kTrimEdgeTolerance = 0.05;  // seconds: "at the handle"

// The chosen part of the clip, in seconds.
struct TrimRange {
    double start = 0;
    double end = 0;
    bool operator==(const TrimRange&) const = default;
};

// Play or pause within the chosen part: a paused player at or past the
// right handle (p ≥ end − 0.05), before the left one, or at its end starts
// again from the left handle.
void toggle_play_in_selection(ClipPlayer* player, TrimRange range);
// Playback never runs past the right handle: a playing player that reached
// it pauses and is put onto it.
void hold_at_trim_end(ClipPlayer* player, double trim_end);
// The volume into the player: min(volume, 100), muted at 0.
void apply_volume(ClipPlayer* player, std::uint32_t volume);

}  // namespace reelvane::ui
