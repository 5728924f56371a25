// Section "Rückmeldung": one card for what happens on screen and in the
// speakers when a clip was saved.

#include "ui/pages/settings_feedback.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/clip_length.hpp"
#include "core/settings.hpp"
#include "base/text.hpp"
#include "desktop/overlay_notice.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

// What the controls report during one frame. The row callbacks only set these, and
// feedback_settings turns them into intents after the card is drawn, in an order that does not
// depend on the rows.
struct FeedbackFlags {
    bool pick_file = false;
    bool preview = false;
    bool test_notice = false;
    bool volume_released = false;
    std::optional<std::uint32_t> volume;  // the slider's new value
};

void sound_chips(RowControls& c, const Settings& s, SettingsEdits& edits, FeedbackFlags& flags) {
    // Ids and labels are two lists with one shared index: both go through kSaveSounds and then add
    // the custom sound. The selection, the map entries and the click below rely on that, so a
    // change to one list needs the same change in the other.
    const std::vector<std::string_view> ids = sound_chip_ids();
    const std::vector<std::string> labels = sound_chip_labels(s.sound_file);
    // These views point into labels, which therefore has to stay alive and unchanged until the
    // choice has been drawn.
    const std::vector<std::string_view> views(labels.begin(), labels.end());
    // Stays empty when the stored name matches no chip, and then none is marked.
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == s.sound_name) selected = i;
    Painter& p = c.painter();
    c.place(segmented_size(p, views));
    if (ui_map_enabled()) {
        // The cell positions are computed from the cursor before the chips are drawn, as drawing
        // moves it.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        for (std::size_t i = 0; i < ids.size(); ++i)
            ui_map_add(fmt::format("sound_{}", ids[i]), segmented_cell_rect(p, views, at, i));
    }
    const auto clicked = segmented_choice(p, views, selected);
    if (!clicked) return;
    ChipClick click = sound_chip_click(ids[*clicked], s.sound_name, s.sound_file);
    // The edit owns its copy of the name, because click is gone by the time the edit is applied.
    if (click.sound_name) edits.push_back([v = std::move(*click.sound_name)](Settings& x) { x.sound_name = v; });
    // Merged with "or", so a preview already requested by another control in this frame is kept.
    flags.preview = flags.preview || click.preview;
    flags.pick_file = flags.pick_file || click.pick_file;
}

void volume_control(TextureRef grad, SettingsPageState& state, RowControls& c, const Settings& s,
                    FeedbackFlags& flags) {
    c.place({30, 30});
    if (icon_button(c.painter(), "sound", "Anhören").clicked) flags.preview = true;
    c.place({224, 24});
    const SliderResult r = slider_widget(c.painter(), s.sound_volume, 10, 100, 10, grad);
    // A changed value and the end of a drag are reported separately: the volume follows every
    // change, while the release is passed on as its own signal with the feedback intent.
    if (r.changed) flags.volume = r.value;
    if (r.finished)
        flags.volume_released = true;
    else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
        state.sound_volume_pressed_change = false;  // its release went elsewhere
}

void position_control(TextureRef grad, RowControls& c, const Settings& s, SettingsEdits& edits, FeedbackFlags& flags) {
    Painter& p = c.painter();
    const StyledButton test{.label = "Testen", .height = 32, .kind = ButtonKind::Ghost};
    c.place(button_size(p, test));
    if (styled_button(p, test, grad).clicked) flags.test_notice = true;

    c.place({120, 68});
    if (ui_map_enabled()) {
        const Rect grid = Rect::from_size(ImGui::GetCursorScreenPos(), {120, 68});
        // The cell index is the position in kNoticeCorners, three to a row: index 4 is "bc", the
        // middle of the lower row. Reordering that array would shift the map entries and tooltips.
        for (std::size_t i = 0; i < kNoticeCorners.size(); ++i)
            ui_map_add(fmt::format("notice_{}", kNoticeCorners[i].first), corner_cell_rect(grid, i));
    }
    std::array<std::string_view, kNoticeCorners.size()> tooltips;
    std::ranges::transform(kNoticeCorners, tooltips.begin(), [](const auto& corner) { return corner.second; });
    // Choosing a corner stores it and also asks for a sample notice. The edit is queued ahead of
    // the sample, so intents handled in order show it at the new place.
    if (auto code = corner_picker(p, "overlay_pos", s.overlay_pos, grad, tooltips)) {
        edits.push_back([v = std::move(*code)](Settings& x) { x.overlay_pos = v; });
        flags.test_notice = true;
    }
}

}  // namespace

std::string_view notice_corner_label(std::string_view code) {
    for (const auto& [c, label] : kNoticeCorners)
        if (c == code) return label;
    // An unknown code, such as one from a hand-edited settings file, still gives the hint a
    // complete sentence.
    return "oben rechts";
}

std::vector<std::string_view> sound_chip_ids() {
    std::vector<std::string_view> ids;
    for (const SoundChoice& c : kSaveSounds) ids.push_back(c.id);
    ids.push_back(kCustomSoundName);
    return ids;
}

std::vector<std::string> sound_chip_labels(std::string_view sound_file) {
    std::vector<std::string> labels;
    for (const SoundChoice& c : kSaveSounds) labels.emplace_back(c.label);
    // The limit counts code points, so umlauts count once and the cut never splits one. A name of
    // 18 characters is shown whole, while one of 19 becomes its first 16 and "…".
    if (sound_file.empty())
        labels.emplace_back("Eigener …");
    else if (code_point_count(sound_file) >= 19)
        labels.push_back(fmt::format("♪ {}…", cut_to_code_points(sound_file, 16)));
    else
        labels.push_back(fmt::format("♪ {}", sound_file));
    return labels;
}

// A built-in chip is selected and played at once. The custom chip does the same if a file is
// stored and another sound was active; without a file, or when it is already active, it only opens
// the dialog and leaves the sound name unchanged.
ChipClick sound_chip_click(std::string_view chip, std::string_view sound_name, std::string_view sound_file) {
    if (chip != kCustomSoundName) return {.sound_name = std::string(chip), .preview = true};
    if (sound_file.empty() || sound_name == kCustomSoundName) return {.pick_file = true};
    return {.sound_name = std::string(kCustomSoundName), .preview = true};
}

std::string which_sound_hint(std::string_view sound_name, std::string_view sound_file) {
    // Mentions the second click only in the state where sound_chip_click really opens the dialog
    // for another file.
    if (sound_name == kCustomSoundName && !sound_file.empty())
        return fmt::format("Eigener Sound: {} – nochmal klicken für eine andere Datei", sound_file);
    return "Oder nimm einen eigenen: MP3, WAV, OGG … (max. 3 Sekunden werden genutzt)";
}

std::string test_notice_text(std::optional<std::string_view> game, std::uint32_t clip_seconds) {
    return fmt::format("{} · letzte {}", game.value_or("Clip"), clip_length_label(clip_seconds));
}

void feedback_settings(const FeedbackView& view, SettingsPageState& state, Painter& p, float width,
                       Intents& intents) {
    const Settings& s = view.settings;
    const TextureRef grad = view.grad;
    SettingsEdits edits;
    FeedbackFlags flags;

    settings_card(p, width, "Rückmeldung beim Speichern", [&](float w) {
        // Taken before any row is drawn, so the sub rows of both switches refer to the same left
        // edge.
        const float content_left = ImGui::GetCursorScreenPos().x;

        add_space(2);
        settings_row(p, w, 0, true, "Sound", "Kurzer Ton, wenn ein Clip gespeichert wurde",
                     [&](RowControls& c) { toggle_edit(c, s.sound, grad, edits, &Settings::sound); });
        // The sub rows receive the value of the switch above them, read from this frame's
        // settings; a click on that switch reaches them only after its edit has been applied.
        settings_sub_row(p, w, content_left, s.sound, "Welcher Sound", which_sound_hint(s.sound_name, s.sound_file),
                         [&](RowControls& c) { sound_chips(c, s, edits, flags); });
        settings_sub_row(p, w, content_left, s.sound, "Lautstärke", "Gilt für alle Sounds",
                         [&](RowControls& c) { volume_control(grad, state, c, s, flags); });
        separator_line(p);
        add_space(2);
        settings_row(p, w, 0, true, "Einblendung",
                     "Kleiner transparenter Hinweis, auch im Spiel – taucht nicht in deinen Clips auf",
                     [&](RowControls& c) { toggle_edit(c, s.overlay, grad, edits, &Settings::overlay); });
        settings_sub_row(p, w, content_left, s.overlay, "Position",
                         fmt::format("Erscheint {} – klick auf eine andere Stelle", notice_corner_label(s.overlay_pos)),
                         [&](RowControls& c) { position_control(grad, c, s, edits, flags); });
    });
    add_space(14);

    // Edits come first, then the volume, the dialog and the preview, so that a preview handled in
    // this order already finds the newly chosen sound or corner.
    push_settings_edits(intents, edits);
    if (flags.volume) intents.emplace_back(SettingsIntent{SetSaveSoundVolume{*flags.volume}});
    if (flags.pick_file) intents.emplace_back(SettingsIntent{ChooseFile{FileDialogKind::Sound}});
    // Sound, release and sample notice travel in one intent, which is left out when none of them
    // is set; an idle frame adds nothing.
    PreviewSaveFeedback feedback{.sound = flags.preview, .volume_released = flags.volume_released};
    if (flags.test_notice)
        feedback.notice = PreviewSaveFeedback::Notice{"Clip gespeichert", test_notice_text(view.game, s.clip_seconds)};
    if (feedback.notice || feedback.sound || feedback.volume_released)
        intents.emplace_back(SettingsIntent{std::move(feedback)});
}

void feedback_settings(UiApp& app, Painter& p, float width) {
    FeedbackView view{.settings = app.settings, .grad = app.grad_texture()};
    // Without a current game the view's game stays empty, and the sample text then begins with
    // "Clip".
    if (app.current_game) view.game = app.current_game->name;
    feedback_settings(view, app.settings_page, p, width, app.intents);
}

}  // namespace reelvane::ui
