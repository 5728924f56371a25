#pragma once
// Which mode a start runs. The diagnostic switches are tried in a fixed
// order, then the uninstaller, then the installer; the first that applies
// decides. A switch matches only an argument equal to it byte for byte.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/report.hpp"

namespace reelvane {

// A diagnostic mode: the arguments and the position of its switch; the
// result is the exit code (0 when the mode has done its work).
using ModeFunction = std::function<int(const Arguments&, std::size_t)>;

// One member per diagnostic switch. A mode whose module is not part of this
// program stays empty and its switch matches nothing.
struct ModeTable {
    ModeFunction rec_test;        // "--rec-test"
    ModeFunction update_splash;   // "--update-splash"
    ModeFunction audio_sessions;  // "--audio-sessions"
    ModeFunction tone;            // "--tone"
    ModeFunction aac_test;        // "--aac-test"
    ModeFunction icon_test;       // "--icon-test"
    ModeFunction bench;           // "--bench"
    ModeFunction games_test;      // "--games-test"
    ModeFunction denoise_test;    // "--denoise-test"
    ModeFunction media_test;      // "--media-test"
    ModeFunction player_test;     // "--player-test"
    ModeFunction stretch_test;    // "--stretch-test"
    ModeFunction encoder_diag;    // "--encoder-diag"
    ModeFunction enc_test;        // "--enc-test"
    ModeFunction ui_shot;         // "--ui-shot"
    ModeFunction verify_sig;      // "--verify-sig"

    std::function<void(const Arguments&)> run_uninstaller;  // "--uninstall"
    // Empty: this program has no installer, no start is an installer start.
    std::function<bool(const Arguments&)> wants_installer;
    std::function<int(const Arguments&)> run_installer;
};

struct DiagnosticSwitch {
    std::string_view name;
    ModeFunction ModeTable::*mode;
};

inline constexpr std::array<DiagnosticSwitch, 16> kDiagnosticSwitches = {{
    {"--rec-test", &ModeTable::rec_test},
    {"--update-splash", &ModeTable::update_splash},
    {"--audio-sessions", &ModeTable::audio_sessions},
    {"--tone", &ModeTable::tone},
    {"--aac-test", &ModeTable::aac_test},
    {"--icon-test", &ModeTable::icon_test},
    {"--bench", &ModeTable::bench},
    {"--games-test", &ModeTable::games_test},
    {"--denoise-test", &ModeTable::denoise_test},
    {"--media-test", &ModeTable::media_test},
    {"--player-test", &ModeTable::player_test},
    {"--stretch-test", &ModeTable::stretch_test},
    {"--encoder-diag", &ModeTable::encoder_diag},
    {"--enc-test", &ModeTable::enc_test},
    {"--ui-shot", &ModeTable::ui_shot},
    {"--verify-sig", &ModeTable::verify_sig},
}};

// Runs the mode the arguments ask for and gives the exit code: the
// diagnostic mode's own, 0 after the uninstaller, the installer's own.
// None: a normal start.
std::optional<int> dispatch_mode(const Arguments& args, const ModeTable& modes);

}  // namespace reelvane
