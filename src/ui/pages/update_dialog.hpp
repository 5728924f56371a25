#pragma once
// The update dialog: the found update with its notes, then its download and
// installation with a progress bar. The layout is a pure function of the
// screen, the notes' height, the phase and the time, shared by the drawing
// and the tests.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "core/update_info.hpp"
#include "ui/kit/painter.hpp"
#include "ui/state/intents.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

inline constexpr float kUpdateBoxWidth = 440;
inline constexpr float kUpdateNotesWrap = 380;
inline constexpr float kUpdateNotesMaxHeight = 160;

// The trimmed notes laid out in Regular 13 wrapped at 380 (needs the kit
// and a frame of the toolkit); 0 for empty notes.
float laid_out_notes_height(std::string_view notes);
// The notes' height in the box: the laid-out height, at most 160; 0 without notes.
float update_notes_height(float laid_out_height, bool has_notes);

// Places in points; (L, T, R, B) is the box, cx its centre.
struct UpdateLayout {
    Rect box;  // 440 × (330 + h), centred
    float cx = 0;
    float icon_y = 0;     // centre of the icon square
    float label_y = 0;    // the phase label
    float version_y = 0;  // "Reelvane {}"
    float current_y = 0;  // "Du hast gerade {}"
    std::optional<Rect> notes_box;
    float y = 0;  // where the phase's content starts
    float content_left = 0, content_right = 0;
};
UpdateLayout update_layout(ImVec2 screen, float notes_height);

std::string_view update_phase_label(UpdateDialogState::Stage stage);

// The sliding segment of the installing phase on the track [left, right]:
// 0.35 of the width, s = 0.7 × seconds, the start at
// left + (width + segment) × frac(s) − segment; cut to the track, none when
// nothing of it is on the track.
struct Span {
    float from = 0, to = 0;
    bool operator==(const Span&) const = default;
};
std::optional<Span> installing_segment(float left, float right, double seconds);

// What the dialog shows: its state, the update found (empty fields when
// none is pending any more), the textures and the frame's time.
struct UpdateDialogView {
    const UpdateDialogState& dialog;
    UpdateInfo update;
    std::optional<TextureRef> logo;
    TextureRef grad;
    UiClock::time_point now;
};
// Draws the dialog and says what the clicks ask for; changes nothing itself.
void update_dialog(const UpdateDialogView& view, Intents& intents);

}  // namespace reelvane::ui
