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

struct FeedbackFlags {
    bool pick_file = false;
    bool preview = false;
    bool test_notice = false;
    bool volume_released = false;
    std::optional<std::size_t> volume_edit;  // its place in the queue
};

void sound_chips(RowControls& c, const Settings& s, SettingsEdits& edits, FeedbackFlags& flags) {
    const std::vector<std::string_view> ids = sound_chip_ids();
    const std::vector<std::string> labels = sound_chip_labels(s.sound_file);
    const std::vector<std::string_view> views(labels.begin(), labels.end());
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == s.sound_name) selected = i;
    Painter& p = c.painter();
    c.place(segmented_size(p, views));
    if (ui_map_enabled()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        for (std::size_t i = 0; i < ids.size(); ++i)
            ui_map_add(fmt::format("sound_{}", ids[i]), segmented_cell_rect(p, views, at, i));
    }
    const auto clicked = segmented_choice(p, views, selected);
    if (!clicked) return;
    ChipClick click = sound_chip_click(ids[*clicked], s.sound_name, s.sound_file);
    if (click.sound_name) edits.push_back([v = std::move(*click.sound_name)](Settings& x) { x.sound_name = v; });
    flags.preview = flags.preview || click.preview;
    flags.pick_file = flags.pick_file || click.pick_file;
}

void volume_control(UiApp& app, RowControls& c, const Settings& s, SettingsEdits& edits, FeedbackFlags& flags) {
    c.place({30, 30});
    if (icon_button(c.painter(), "sound", "Anhören").clicked) flags.preview = true;
    c.place({224, 24});
    const SliderResult r = slider_widget(c.painter(), s.sound_volume, 10, 100, 10, app.grad_texture());
    if (r.changed) {
        flags.volume_edit = edits.size();
        edits.push_back([v = r.value](Settings& x) { x.sound_volume = v; });
    }
    if (r.finished)
        flags.volume_released = true;
    else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
        app.sound_volume_pressed_change = false;  // its release went elsewhere
}

void position_control(UiApp& app, RowControls& c, const Settings& s, SettingsEdits& edits, FeedbackFlags& flags) {
    Painter& p = c.painter();
    const StyledButton test{.label = "Testen", .height = 32, .kind = ButtonKind::Ghost};
    c.place(button_size(p, test));
    if (styled_button(p, test, app.grad_texture()).clicked) flags.test_notice = true;

    c.place({120, 68});
    if (ui_map_enabled()) {
        const Rect grid = Rect::from_size(ImGui::GetCursorScreenPos(), {120, 68});
        for (std::size_t i = 0; i < kNoticeCorners.size(); ++i)
            ui_map_add(fmt::format("notice_{}", kNoticeCorners[i].first), corner_cell_rect(grid, i));
    }
    std::array<std::string_view, kNoticeCorners.size()> tooltips;
    std::ranges::transform(kNoticeCorners, tooltips.begin(), [](const auto& corner) { return corner.second; });
    if (auto code = corner_picker(p, "overlay_pos", s.overlay_pos, app.grad_texture(), tooltips)) {
        edits.push_back([v = std::move(*code)](Settings& x) { x.overlay_pos = v; });
        flags.test_notice = true;
    }
}

}  // namespace

std::string_view notice_corner_label(std::string_view code) {
    for (const auto& [c, label] : kNoticeCorners)
        if (c == code) return label;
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
    if (sound_file.empty())
        labels.emplace_back("Eigener …");
    else if (code_point_count(sound_file) >= 19)
        labels.push_back(fmt::format("♪ {}…", cut_to_code_points(sound_file, 16)));
    else
        labels.push_back(fmt::format("♪ {}", sound_file));
    return labels;
}

ChipClick sound_chip_click(std::string_view chip, std::string_view sound_name, std::string_view sound_file) {
    if (chip != kCustomSoundName) return {.sound_name = std::string(chip), .preview = true};
    if (sound_file.empty() || sound_name == kCustomSoundName) return {.pick_file = true};
    return {.sound_name = std::string(kCustomSoundName), .preview = true};
}

std::string which_sound_hint(std::string_view sound_name, std::string_view sound_file) {
    if (sound_name == kCustomSoundName && !sound_file.empty())
        return fmt::format("Eigener Sound: {} – nochmal klicken für eine andere Datei", sound_file);
    return "Oder nimm einen eigenen: MP3, WAV, OGG … (max. 3 Sekunden werden genutzt)";
}

std::string test_notice_text(std::optional<std::string_view> game, std::uint32_t clip_seconds) {
    return fmt::format("{} · letzte {}", game.value_or("Clip"), clip_length_label(clip_seconds));
}

void feedback_settings(UiApp& app, Painter& p, float width) {
    const Settings s = clone_settings(app.settings);
    const TextureRef grad = app.grad_texture();
    SettingsEdits edits;
    FeedbackFlags flags;

    settings_card(p, width, "Rückmeldung beim Speichern", [&](float w) {
        const float content_left = ImGui::GetCursorScreenPos().x;

        add_space(2);
        settings_row(p, w, 0, true, "Sound", "Kurzer Ton, wenn ein Clip gespeichert wurde",
                     [&](RowControls& c) { toggle_edit(c, s.sound, grad, edits, &Settings::sound); });
        settings_sub_row(p, w, content_left, s.sound, "Welcher Sound", which_sound_hint(s.sound_name, s.sound_file),
                         [&](RowControls& c) { sound_chips(c, s, edits, flags); });
        settings_sub_row(p, w, content_left, s.sound, "Lautstärke", "Gilt für alle Sounds",
                         [&](RowControls& c) { volume_control(app, c, s, edits, flags); });
        separator_line(p);
        add_space(2);
        settings_row(p, w, 0, true, "Einblendung",
                     "Kleiner transparenter Hinweis, auch im Spiel – taucht nicht in deinen Clips auf",
                     [&](RowControls& c) { toggle_edit(c, s.overlay, grad, edits, &Settings::overlay); });
        settings_sub_row(p, w, content_left, s.overlay, "Position",
                         fmt::format("Erscheint {} – klick auf eine andere Stelle", notice_corner_label(s.overlay_pos)),
                         [&](RowControls& c) { position_control(app, c, s, edits, flags); });
    });
    add_space(14);

    const std::vector<bool> applied = apply_settings_edits(app, edits);
    if (flags.volume_edit && *flags.volume_edit < applied.size() && applied[*flags.volume_edit])
        app.sound_volume_pressed_change = true;
    // The sound plays once at the end of the press or drag that changed the
    // volume, also when that end itself moved nothing.
    const bool volume_done = flags.volume_released && std::exchange(app.sound_volume_pressed_change, false);

    if (flags.pick_file) app.open_file_dialog(FileDialogKind::Sound);
    UiServices& services = app.services();
    if (flags.test_notice) {
        const Settings now = app.core().settings.snapshot();
        services.play_save_sound(now);
        std::optional<std::string_view> game;
        if (app.current_game) game = app.current_game->name;
        services.show_overlay_notice("Clip gespeichert", test_notice_text(game, now.clip_seconds),
                                     static_cast<std::uint8_t>(NoticeKind::success), now.overlay_pos);
    } else if (flags.preview || volume_done) {
        services.play_save_sound(app.core().settings.snapshot());
    }
}

}  // namespace reelvane::ui
