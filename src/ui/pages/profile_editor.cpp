/*
 * Draws the recording values of a profile as labelled rows and turns a change into a deferred
 * function instead of writing it. profile_editor_section lays the rows out from the values it is
 * handed; a changed control goes through its push lambda to profile_or_global_setter, which packs
 * the target, the control and the new value into an edit. Once that edit is run on the Settings,
 * write_field does the write, with the same code for a GameProfile and for the global fields.
 * Until then the values passed in stay as they were.
 */
#include "ui/pages/profile_editor.hpp"

#include <algorithm>
#include <functional>

#include <imgui.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "ui/kit/color.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

// In this and the next array the position is the stored flag: index 0 is false, index 1 is true.
// The editor selects with `? 1 : 0` and writes back `i == 1`, so swapping two labels would invert
// what gets stored.
constexpr std::array<std::string_view, 2> kCaptureLabels = {"Ganzer Monitor", "Nur das Spiel"};
constexpr std::array<std::string_view, 2> kTrackLabels = {"Eine Spur (gemischt)", "Getrennt (3 Spuren)"};

// GameProfile and Settings name the seven fields alike.
template <class Target>
void write_field(Target& t, ProfileControl control, const ProfileValue& value) {
    // get_if gives null unless the variant holds exactly that type, so at most one of the two
    // pointers is set. The null checks below are what make a value of the wrong kind a no-op.
    const auto* number = std::get_if<std::uint32_t>(&value);
    const auto* flag = std::get_if<bool>(&value);
    switch (control) {
        case ProfileControl::Fps:
            if (number) t.fps = *number;
            break;
        case ProfileControl::Quality:
            if (number) t.quality = *number;
            break;
        case ProfileControl::ClipSeconds:
            if (number) t.clip_seconds = *number;
            break;
        case ProfileControl::CaptureGame:
            if (flag) t.capture_game = *flag;
            break;
        case ProfileControl::AudioTracks:
            if (flag) t.audio_tracks = *flag;
            break;
        // Negating (not setting the switch's new state) flips the stored
        // value exactly once per click, whatever the window's copy showed.
        case ProfileControl::InputOverlay: t.input_overlay = !t.input_overlay; break;
        case ProfileControl::Facecam: t.facecam = !t.facecam; break;
    }
}

// One value block: label, hint, the control's row, a separator. The control
// draws at the layout cursor and returns its rectangle (for the test map).
void value_block(Painter& p, std::string_view label, std::string_view hint, const std::function<Rect()>& control) {
    add_space(14);
    wrapped_label(font_id(13.5f, FontWeight::Semi), palette::kTextPrimary, label);
    if (!hint.empty()) {
        add_space(1);
        wrapped_label(font_id(12.0f, FontWeight::Regular), palette::kTextMuted, hint);
    }
    add_space(8);
    // The control runs exactly once, between the hint and the separator, because the layout cursor
    // decides where it lands.
    const Rect r = control();
    if (ui_map_enabled()) ui_map_add("profile_" + ui_map_key(label), r);
    add_space(12);
    separator_line(p);
}

// Calls `chosen` with the index of the picked segment, and only when there is one this frame. An
// empty `selected` stands for a stored value that no option has.
Rect choice_row(Painter& p, std::span<const std::string_view> labels, std::optional<std::size_t> selected,
                const std::function<void(std::size_t)>& chosen) {
    // Taken before the row is drawn, while the cursor still stands at its top left corner.
    const Rect r = Rect::from_size(ImGui::GetCursorScreenPos(), segmented_size(p, labels));
    if (const auto i = segmented_choice(p, labels, selected)) chosen(*i);
    return r;
}

// `on` only decides how the switch is painted. The callback gets no new state, since the edit
// behind it negates the stored value.
void switch_row(Painter& p, float width, std::string_view label, std::string_view hint, bool on, TextureRef gradient,
                const std::function<void()>& clicked) {
    add_space(2);
    settings_row(p, width, 0, true, label, hint, [&](RowControls& c) {
        c.place(toggle_size());
        if (toggle_switch(c.painter(), on, gradient).clicked) clicked();
    });
}

}  // namespace

ProfileEdit profile_or_global_setter(std::optional<std::string> game_id, ProfileControl control, ProfileValue value) {
    // Captured by value, because the edit runs after the frame, when the caller's arguments may be
    // gone. The profile is therefore also looked up at that moment and not at the click.
    return [game_id = std::move(game_id), control, value](Settings& s) {
        if (!game_id) {
            write_field(s, control, value);
            return;
        }
        // find and not operator[], which would create an entry again for a profile that has been
        // removed since the click.
        const auto it = s.profiles.find(*game_id);
        if (it != s.profiles.end()) write_field(it->second, control, value);
    };
}

// Looks for an exact match, with no rounding to a neighbour: in {20, 17, 15} the value 17 gives
// index 1, while 18 gives none.
std::optional<std::size_t> profile_choice_index(std::span<const std::uint32_t> options, std::uint32_t value) {
    const auto it = std::ranges::find(options, value);
    if (it == options.end()) return std::nullopt;
    return static_cast<std::size_t>(it - options.begin());
}

std::string profile_fps_salt(const std::optional<std::string>& game_id) {
    return game_id ? fmt::format("prof-{}", *game_id) : std::string("std");
}

// The addition is inserted before the closing full stop; with the microphone on, an empty string
// takes its place.
std::string audio_tracks_hint(bool mic) {
    return fmt::format("Getrennt: Spur 1 Spiel + Mikro, Spur 2 nur Spiel, Spur 3 nur Mikro – ideal zum Schneiden{}.",
                       mic ? "" : " (Mikrofon ist gerade aus – dann gibt es nur eine Spur)");
}

void profile_editor_section(Painter& p, float available_width, std::string_view title,
                            const std::optional<std::string>& game_id, const GameProfile& values, bool mic,
                            ProfileEdits& edits, TextureRef gradient) {
    // The caller passes the width of the whole card and starts the section 22 inside it, so taking
    // off 44 leaves 22 on the right too. A card 702 wide gives rows of 658; below 54 the floor of
    // 10 applies.
    const float width = std::max(available_width - 44, 10.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const auto push = [&](ProfileControl control, ProfileValue value) {
        edits.push_back(profile_or_global_setter(game_id, control, value));
    };

    // The group turns the whole section into one ImGui item, so the caller can read its bottom
    // edge with GetItemRectMax right after the call.
    ImGui::BeginGroup();
    {
        // Takes the right edge as a screen x, not a width, hence the added origin.
        const ContentWidth column(origin.x + width);
        styled_label(p, styled_text_owned(to_upper(title), 11.0f, FontWeight::Black, palette::kTextMuted));
        add_space(4);

        value_block(p, "Bildrate",
                    "Mehr FPS = flüssigere Clips, aber mehr Grafiklast. „Eigene …“ für jeden Wert von 10 bis 240.", [&] {
                        const std::string salt = profile_fps_salt(game_id);
                        const ImVec2 at = ImGui::GetCursorScreenPos();
                        const FpsChoice f = fps_slider(p, salt, values.fps);
                        if (f.changed) push(ProfileControl::Fps, f.fps);
                        // Measured after drawing: a click on "Eigene …" opens the field in this frame.
                        return Rect::from_size(at, fps_slider_size(p, salt, values.fps));
                    });
        value_block(p, "Qualität", "", [&] {
            // Labels and values are parallel arrays: picking index 1, "Hoch", pushes 17. A stored
            // quality outside the list selects no segment and stays until one is picked.
            return choice_row(p, kProfileQualityLabels, profile_choice_index(kProfileQualities, values.quality),
                              [&](std::size_t i) { push(ProfileControl::Quality, kProfileQualities[i]); });
        });
        value_block(p, "Clip-Länge", "", [&] {
            return choice_row(p, kProfileClipLabels, profile_choice_index(kProfileClipSeconds, values.clip_seconds),
                              [&](std::size_t i) { push(ProfileControl::ClipSeconds, kProfileClipSeconds[i]); });
        });
        value_block(p, "Was aufgenommen wird",
                    "„Nur das Spiel“: nur das Spiel-Fenster – Discord, Benachrichtigungen und andere Fenster bleiben "
                    "draußen.",
                    [&] {
                        return choice_row(p, kCaptureLabels, std::size_t(values.capture_game ? 1 : 0),
                                          [&](std::size_t i) { push(ProfileControl::CaptureGame, i == 1); });
                    });
        value_block(p, "Tonspuren", audio_tracks_hint(mic), [&] {
            return choice_row(p, kTrackLabels, std::size_t(values.audio_tracks ? 1 : 0),
                              [&](std::size_t i) { push(ProfileControl::AudioTracks, i == 1); });
        });

        // The empty braces make the value a monostate; the control alone tells the edit which
        // field to flip.
        switch_row(p, width, "Tastatur & Maus im Clip", "Stil und Position unter Einstellungen → Im Clip",
                   values.input_overlay, gradient, [&] { push(ProfileControl::InputOverlay, {}); });
        switch_row(p, width, "Facecam im Clip", "Kamera, Rahmen und Größe unter Einstellungen → Im Clip", values.facecam,
                   gradient, [&] { push(ProfileControl::Facecam, {}); });
    }
    ImGui::EndGroup();
}

}  // namespace reelvane::ui
