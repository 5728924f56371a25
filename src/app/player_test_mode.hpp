#pragma once
// "--player-test CLIP REPORT": drives the clip player through a fixed
// sequence of opening, playing, seeking and a paused seek, one timed step
// each, and writes a line per step and the per-picture averages to REPORT.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/report.hpp"
#include "media/player.hpp"

namespace reelvane {

// What one step saw.
struct PlayerStepFacts {
    std::optional<std::uint64_t> first_picture_ms;  // none when no new picture came
    std::uint64_t new_pictures = 0;
    double seconds = 0;
    double clock_start = 0;  // clamped positions
    double clock_end = 0;
    double last_picture_s = 0;
};

std::string player_step_line(const std::string& label, const PlayerStepFacts& facts);

// Runs the step for `seconds`, pumping the player's texture every 8 ms, and
// appends its line.
void measure_player_step(Player& player, const std::string& label, double seconds, std::vector<std::string>& lines);

// Exit code 0.
int run_player_test_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
