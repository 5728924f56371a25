// Section "Ton": one card for the sound that goes into the clip.

#include "ui/pages/settings_sound.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "recorder/mixer.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

// Text of option 0. device_options may append the default device's name to it, while
// device_choice_label returns it bare.
constexpr std::string_view kSystemDefault = "System-Standard";
constexpr std::array<std::string_view, 3> kDenoiseLabels = {"Aus", "Normal", "Stark"};

// What the card's row callbacks report besides plain edits. sound_settings reads it once the whole
// card is drawn.
struct SoundFlags {
    bool reload_devices = false;
    std::optional<std::size_t> device_edit;  // its place in the queue
    std::string device_label;
};

// Accepts text only if it is a decimal index from first to last character. from_chars stops at the
// first foreign character and still reports success, so the end check is what rejects "3x". Empty
// text, a sign or a value too large for size_t also give nullopt.
std::optional<std::size_t> parse_index(std::string_view text) {
    std::size_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The dropdown of one device setting, placed left of what the row holds.
void device_dropdown(RowControls& c, std::string_view salt, const DeviceOptions& d, std::string Settings::*field,
                     SettingsEdits& edits, SoundFlags& flags) {
    c.place(dropdown_size(260));
    // Option ids are their indices as text, so the selected index is passed as text and the answer
    // is parsed back below.
    const auto chosen = dropdown_widget(c.painter(), salt, std::to_string(d.selected), d.options, 260);
    if (!chosen) return;
    const auto i = parse_index(*chosen);
    // names and options have the same length, so this bound covers the reads of both further down.
    if (!i || *i >= d.names.size()) return;
    // Taken before the push, so it equals the index this edit is about to get. Pushing first would
    // attach the toast to the wrong edit.
    flags.device_edit = edits.size();
    flags.device_label = device_choice_label(d, *i);
    // The name is copied into the edit because the edit leaves sound_settings inside an intent,
    // while d is local to that function. Option 0 stores "".
    edits.push_back([field, v = d.names[*i]](Settings& x) { x.*field = v; });
}

// Both volume rows share this. The member pointer says which setting the queued edit writes, and
// an untouched slider queues nothing.
void volume_slider(RowControls& c, std::uint32_t value, TextureRef grad, std::uint32_t Settings::*field,
                   SettingsEdits& edits) {
    c.place({224, 24});
    const SliderResult r = slider_widget(c.painter(), value, 0, 200, 5, grad);
    if (r.changed) edits.push_back([field, v = r.value](Settings& x) { x.*field = v; });
}

// The bar lies in the bottom margin of its volume row, 18 points in: below
// the row's hint, above the line or the row that follows.
constexpr float kLevelBarInset = 9;
// The bar's top is 9 points above the row's bottom and the bar is 5 high: a row ending at y = 200
// gets a bar from 191 to 196. The same rectangle is registered under id.
void level_bar(Painter& p, std::string_view id, float content_left, const Rect& row, float level, bool running) {
    const Rect r = Rect::from_size({content_left + 18, row.max.y - kLevelBarInset}, {220, 5});
    level_meter(p, r, level, !running);
    ui_map_add(id, r);
}

}  // namespace

// Converts to decibels and maps 60 dB linearly onto the bar. A peak of 0.1 is −20 dB, so (−20 +
// 60) / 60 gives about 0.67. Peaks of 0.001 or less end at 0, those above 1.0 stay at 1.
float level_from_peak(float peak) {
    // Written as a negated comparison so that NaN takes this exit too. It also keeps 0 away from
    // log10, which would yield minus infinity.
    if (!(peak > 0.0f)) return 0.0f;
    return std::clamp((20.0f * std::log10(peak) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

// Rises at once and falls by a fixed step per call, so the speed depends on the frame rate. From
// 1.0 to silence takes 17 calls. The caller has to store the result and pass it back as previous.
float falling_level(float level, float previous) {
    if (std::isnan(previous)) return level;
    return std::max(level, previous - kLevelFallPerFrame);
}

// A stopped recorder is reported first, even if a note is still set. Running with an empty note
// reads as still connecting.
std::string sound_status_text(const RecorderStatus& status) {
    if (!status.running) return "Aufnahme läuft gerade nicht";
    if (status.audio_note.empty()) return "wird verbunden …";
    return fmt::format("gerade: {}", status.audio_note);
}

// With devices A and B and the stored name C, the options are the default, A, B and "C (nicht
// angeschlossen)", and selected is 3.
DeviceOptions device_options(std::span<const std::string> devices, std::string_view default_name,
                             std::string_view stored) {
    DeviceOptions d;
    // The id is the list's size before the push, which is the new option's index. Adding only
    // through here keeps options and names the same length.
    const auto add = [&d](std::string name, std::string label) {
        d.options.push_back({std::to_string(d.options.size()), std::move(label)});
        d.names.push_back(std::move(name));
    };
    add("", default_name.empty() ? std::string(kSystemDefault) : fmt::format("{} ({})", kSystemDefault, default_name));
    std::optional<std::size_t> found;
    for (const std::string& name : devices) {
        // Checked before add, while the size is still this device's index. Of two devices with the
        // same name the first is selected. An empty stored name means the default, so it must not
        // match a device named "".
        if (!found && !stored.empty() && name == stored) found = d.options.size();
        add(name, name);
    }
    // A stored device that is absent keeps an entry of its own, so the dropdown shows the actual
    // setting instead of falling back to the default.
    if (!stored.empty() && !found) {
        found = d.options.size();
        add(std::string(stored), fmt::format("{} (nicht angeschlossen)", stored));
    }
    d.selected = found.value_or(0);
    return d;
}

// An index past the end also gets the default's text instead of reading outside the list.
std::string device_choice_label(const DeviceOptions& d, std::size_t i) {
    if (i == 0 || i >= d.options.size()) return std::string(kSystemDefault);
    return d.options[i].label;
}

// Values of 2 and above share the last text, in step with the denoise buttons, which clamp to 2.
std::string_view denoise_hint(std::uint32_t mic_denoise) {
    switch (mic_denoise) {
        case 0: return "Aus – das Mikro wird unverändert aufgenommen";
        case 1: return "Normal – Lüfter, Rauschen und Brummen weg, Stimme bleibt natürlich";
        default: return "Stark – dazu sind zwischen den Worten auch Tastatur und Klicks stumm";
    }
}

// Settings are only read here. The row callbacks collect edits and flags while the card is drawn,
// and afterwards each edit becomes one intent in the order it was queued.
void sound_settings(const SoundView& view, SettingsPageState& state, Painter& p, float width, Intents& intents) {
    const Settings& s = view.settings;
    const TextureRef grad = view.grad;
    // The page state carries both bars from frame to frame. The microphone's keeps falling while
    // its row is off, so no old level appears when it is switched on.
    state.level_out = falling_level(level_from_peak(view.peak_out), state.level_out);
    state.level_mic = falling_level(level_from_peak(view.peak_mic), state.level_mic);
    const bool running = view.status.running;
    const std::string status = sound_status_text(view.status);
    // Without a device list these stay empty and the dropdowns are left out. The reload button is
    // drawn either way.
    std::optional<DeviceOptions> outputs, inputs;
    if (view.devices) {
        outputs = device_options(view.devices->outputs, view.devices->default_output, s.audio_output);
        inputs = device_options(view.devices->inputs, view.devices->default_input, s.audio_input);
    }
    SettingsEdits edits;
    SoundFlags flags;

    settings_card(p, width, "Ton im Clip", [&](float w) {
        // Read before the first row moves the cursor. The sub rows and both level bars align to
        // it.
        const float content_left = ImGui::GetCursorScreenPos().x;

        add_space(2);
        settings_row(p, w, 0, true, "Ton-Ausgabe (Spiel-Sound)",
                         fmt::format("Der Sound dieses Geräts landet im Clip · {}", status), [&](RowControls& c) {
                             c.place({30, 30});
                             if (icon_button(c.painter(), "refresh", "Geräteliste neu laden").clicked)
                                 flags.reload_devices = true;
                             if (outputs) device_dropdown(c, "out", *outputs, &Settings::audio_output, edits, flags);
                         });
        const RowResult out_volume_row = settings_sub_row(
            p, w, content_left, true, "Spiel-Lautstärke im Clip", "100 % = so wie du es hörst · Balken zeigt den Pegel live",
            [&](RowControls& c) { volume_slider(c, s.out_volume, grad, &Settings::out_volume, edits); });
        level_bar(p, "level_out", content_left, out_volume_row.rect, state.level_out, running);

        separator_line(p);
        add_space(2);
        settings_row(p, w, 0, true, "Mikrofon mit aufnehmen", "Wird in den Spielsound gemischt",
                     [&](RowControls& c) { toggle_edit(c, s.mic, grad, edits, &Settings::mic); });
        settings_sub_row(p, w, content_left, s.mic, "Mikrofon", "Welches Mikro aufgenommen wird", [&](RowControls& c) {
            if (inputs) device_dropdown(c, "in", *inputs, &Settings::audio_input, edits, flags);
        });
        const RowResult mic_volume_row = settings_sub_row(
            p, w, content_left, s.mic, "Mikro-Lautstärke im Clip", "Sprich kurz rein – der Balken sollte nicht ganz rot werden",
            [&](RowControls& c) { volume_slider(c, s.mic_volume, grad, &Settings::mic_volume, edits); });
        if (s.mic) level_bar(p, "level_mic", content_left, mic_volume_row.rect, state.level_mic, running);
        settings_sub_row(p, w, content_left, s.mic, "Getrennte Tonspuren",
                         "Spur 1 Spiel + Mikro, Spur 2 nur Spiel, Spur 3 nur Mikro – zum Schneiden",
                         [&](RowControls& c) { toggle_edit(c, s.audio_tracks, grad, edits, &Settings::audio_tracks); });
        settings_sub_row(p, w, content_left, s.mic, "Rauschunterdrückung", denoise_hint(s.mic_denoise),
                         [&](RowControls& c) {
                             c.place(segmented_size(c.painter(), kDenoiseLabels));
                             // Keeps the index within the three labels. A stored 5 shows as
                             // "Stark" and stays 5 until a button is chosen.
                             const std::size_t selected = std::min<std::uint32_t>(s.mic_denoise, 2);
                             if (const auto i = segmented_choice(c.painter(), kDenoiseLabels, selected))
                                 edits.push_back([v = std::uint32_t(*i)](Settings& x) { x.mic_denoise = v; });
                         });
    });
    add_space(14);

    // A device that was not stored keeps the toast that says why.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        std::optional<EditSetting::Toast> stored;
        // An empty device_edit equals no index, so other edits go out without a toast. It holds a
        // single index, so the label is moved at most once.
        if (flags.device_edit == i) stored = EditSetting::Toast{"Ton-Gerät gespeichert", std::move(flags.device_label)};
        intents.emplace_back(SettingsIntent{settings_edit_intent(std::move(edits[i]), std::move(stored))});
    }
    // Queued behind the edits, so a device chosen in the same frame comes before the reload.
    if (flags.reload_devices) intents.emplace_back(SettingsIntent{ReloadAudioDevices{}});
}

// Builds the view from the app and passes on the app's own page state and intent queue, where the
// overload above leaves its results.
void sound_settings(UiApp& app, Painter& p, float width) {
    const SoundView view{.settings = app.settings,
                         .grad = app.grad_texture(),
                         .status = app.status,
                         .devices = app.audio_devices,
                         .peak_out = take_peak(peak_out_level),
                         .peak_mic = take_peak(peak_mic_level)};
    sound_settings(view, app.settings_page, p, width, app.intents);
}

}  // namespace reelvane::ui
