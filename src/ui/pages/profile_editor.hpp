#pragma once
// The body of the editor card on the game-profiles page: the seven
// recording values of one game's profile, or of the global settings for
// "Standard". Every change becomes one settings edit; the app applies them
// after the frame has drawn, so nothing is written while drawing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/game_profile.hpp"
#include "core/settings.hpp"
#include "ui/kit/painter.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

// The editor's controls, each bound to the field of the same name in a
// GameProfile and in the Settings.
enum class ProfileControl : std::uint8_t {
    Fps = 0,           // "Bildrate"
    Quality = 1,       // "Qualität"
    ClipSeconds = 2,   // "Clip-Länge"
    CaptureGame = 3,   // "Was aufgenommen wird"
    AudioTracks = 4,   // "Tonspuren"
    InputOverlay = 5,  // "Tastatur & Maus im Clip" (negated per click)
    Facecam = 6,       // "Facecam im Clip" (negated per click)
};

// What a setter writes: a number (fps, quality, clip length), a choice
// (capture, tracks), or nothing for the two switches, which negate.
using ProfileValue = std::variant<std::monostate, std::uint32_t, bool>;

// A change of the settings, copyable so that it can travel as an intent.
using ProfileEdit = std::function<void(Settings&)>;
using ProfileEdits = std::vector<ProfileEdit>;

// The edit of one control. With a game id it changes that game's entry in
// `profiles` and nothing when there is no entry (the profile was removed in
// the meantime); without one it changes the global field. A value of the
// wrong kind for the control changes nothing.
ProfileEdit profile_or_global_setter(std::optional<std::string> game_id, ProfileControl control, ProfileValue value = {});

inline constexpr std::array<std::uint32_t, 3> kProfileQualities = {20, 17, 15};
inline constexpr std::array<std::string_view, 3> kProfileQualityLabels = {"Klein", "Hoch", "Verlustfrei"};
inline constexpr std::array<std::uint32_t, 5> kProfileClipSeconds = {15, 30, 60, 120, 300};
inline constexpr std::array<std::string_view, 5> kProfileClipLabels = {"15 s", "30 s", "60 s", "2 min", "5 min"};

// The option showing the value; none when no option has it.
std::optional<std::size_t> profile_choice_index(std::span<const std::uint32_t> options, std::uint32_t value);

// The fps slider keeps its state per game: "prof-{id}", "std" for Standard.
std::string profile_fps_salt(const std::optional<std::string>& game_id);

// The hint of "Tonspuren", which says when the microphone is off.
std::string audio_tracks_hint(bool mic);

// Draws the section at the layout cursor, (available width − 44) wide and
// at least 10 (the card's inner margins), and pushes at most one edit per
// control.
void profile_editor_section(Painter& p, float available_width, std::string_view title,
                            const std::optional<std::string>& game_id, const GameProfile& values, bool mic,
                            ProfileEdits& edits, TextureRef gradient);

}  // namespace reelvane::ui
