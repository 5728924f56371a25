#pragma once
// Section "Rückmeldung" of the settings page: the sound played when a clip
// is saved, its volume, and the small on-screen notice with its corner.
// These are the parts that need no toolkit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelvane::ui {

// The corners of the notice and how the section names them, in grid order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNoticeCorners{{
    {"tl", "oben links"},
    {"tc", "oben in der Mitte"},
    {"tr", "oben rechts"},
    {"bl", "unten links"},
    {"bc", "unten in der Mitte"},
    {"br", "unten rechts"},
}};
// "oben rechts" for a code that is none of them.
std::string_view notice_corner_label(std::string_view code);

// The chips of "Welcher Sound": the five built-in sounds, then "custom".
std::vector<std::string_view> sound_chip_ids();
// Their labels; the imported file's chip reads "Eigener …" without one,
// else "♪ " and its name, cut to 16 characters and "…" from 19 on.
std::vector<std::string> sound_chip_labels(std::string_view sound_file);

// What a click on a chip does.
struct ChipClick {
    std::optional<std::string> sound_name;  // the edit, when there is one
    bool preview = false;                   // play the save sound
    bool pick_file = false;                 // open the sound dialog
};
ChipClick sound_chip_click(std::string_view chip, std::string_view sound_name, std::string_view sound_file);

std::string which_sound_hint(std::string_view sound_name, std::string_view sound_file);

// The sample notice's text: the game's name, or "Clip" without one, and the
// clip length.
std::string test_notice_text(std::optional<std::string_view> game, std::uint32_t clip_seconds);

}  // namespace reelvane::ui
