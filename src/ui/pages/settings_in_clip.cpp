// Section "Im Clip": the sketch of where the facecam and the key/mouse
// overlay sit in a clip, then the cards "Facecam" and "Tastatur & Maus".

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include <fmt/format.h>

#include "ui/kit/test_map.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/clip_preview.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr std::array<std::string_view, 3> kCamSizes = {"Klein", "Mittel", "Groß"};
constexpr std::array<std::string_view, 2> kCamShapes = {"Abgerundet", "Kreis"};
constexpr std::array<std::string_view, 3> kCamStyles = {"Neon", "HUD", "Clean"};
constexpr std::array<std::string_view, 3> kInputStyles = {"Neon", "Glas", "Streamer"};

void paint_facecam(Painter& p, const Rect& screen, const Settings& s) {
    const FacecamSketch cam = facecam_sketch(screen, s);
    p.rect_filled(cam.box, cam.radius, color_alpha(palette::kViolet, 0.35f));
    p.rect_stroke(cam.box, cam.radius, white_veil(102), 1.0f);
    paint_icon(p, "rec", Rect::from_center(cam.box.center(), {cam.icon_side, cam.icon_side}), kWhite);
}

// Four rows of keys (five, five, five and two; the first of a row wider),
// the third key lit, and a mouse ring with its dot right of them.
void paint_input(Painter& p, const Rect& screen, const Settings& s, TextureRef gradient) {
    const InputSketch in = input_sketch(screen, s);
    const float u = in.unit;
    const Rect& panel = in.panel;
    p.rect_filled(panel, in.radius, color_alpha(kBlack, 0.45f));
    p.rect_stroke(panel, in.radius, white_veil(30), 1.0f);

    const float gap = 0.12f * u;
    const float pad = (panel.height() - 4 * u - 3 * gap) / 2;
    const float keys_left = panel.min.x + pad;
    float keys_right = keys_left;
    for (int row = 0; row < 4; ++row) {
        const int keys = row == 3 ? 2 : 5;
        float x = keys_left;
        const float y = panel.min.y + pad + float(row) * (u + gap);
        for (int k = 0; k < keys; ++k) {
            const float w = k == 0 ? 1.5f * u : u;
            const Rect key = Rect::from_size({x, y}, {w, u});
            if (row == 0 && k == 2)
                paint_image_rect(p, key, 0.2f * u, gradient, kWhite);
            else
                p.rect_filled(key, 0.2f * u, white_veil(25));
            x += w + gap;
        }
        keys_right = std::max(keys_right, x - gap);
    }
    const Rect mouse{{keys_right + pad, panel.min.y + pad}, {panel.max.x - pad, panel.max.y - pad}};
    const float ring = 0.3f * mouse.width();
    p.circle_stroke(mouse.center(), ring, white_veil(63), std::max(1.0f, 0.12f * u));
    p.circle_filled(mouse.center(), 0.18f * u, palette::kPink);
}

void preview(TextureRef grad, Painter& p, float width, const Settings& s) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Rect card = Rect::from_size(origin, {width, kPreviewHeight});
    paint_card(p, card, 16);
    ui_map_add("clip_preview", card);

    const Rect screen = preview_screen(card);
    p.rect_filled(screen, 10, rgb(0x0e, 0x0e, 0x18));
    p.rect_stroke(screen, 10, white_veil(30), 1.0f);
    paint_shadow(p, Rect::from_center(screen.center(), {screen.width() * 0.8f, screen.height() * 0.8f}), 60,
                 color_alpha(palette::kViolet, 0.12f), 60);
    paint_text(p, screen.center(), kCenterCenter, font_id(12.0f, FontWeight::Semi), palette::kTextMuted, "Dein Spiel");
    if (s.facecam) paint_facecam(p, screen, s);
    if (s.input_overlay) paint_input(p, screen, s, grad);

    const float text_x = screen.max.x + 22;
    paint_text(p, {text_x, card.min.y + 34}, kLeftTop, font_id(15.0f, FontWeight::Black), palette::kTextPrimary,
               "Im Clip eingeblendet");
    const float wrap = std::max(card.max.x - screen.max.x - 42, 120.0f);
    ImGui::SetCursorScreenPos({text_x, card.min.y + 54});
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
    ImGui::PushFont(kit_font(font_id(12.5f, FontWeight::Regular)));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextSecondary.to_vec4());
    constexpr std::string_view kNote =
        "Facecam und Tastatur/Maus werden direkt ins Video gezeichnet – auf der Grafikkarte, sauber und scharf.\n\n"
        "Sind beide aus, läuft die Aufnahme genau wie vorher: keine Kamera, kein Abfragen der Tasten, keine "
        "zusätzliche Last.";
    ImGui::TextUnformatted(kNote.data(), kNote.data() + kNote.size());
    ui_map_add_item_text(kNote);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, kPreviewHeight});
}

void choice_control(RowControls& c, std::span<const std::string_view> options, std::size_t selected,
                    SettingsEdits& edits, std::uint32_t Settings::*field) {
    c.place(segmented_size(c.painter(), options));
    if (const auto i = segmented_choice(c.painter(), options, selected))
        edits.push_back([field, v = std::uint32_t(*i + 1)](Settings& x) { x.*field = v; });
}

void corner_control(RowControls& c, std::string_view salt, const std::string& current, TextureRef gradient,
                    SettingsEdits& edits, std::string Settings::*field) {
    c.place({120, 68});
    if (auto code = corner_picker(c.painter(), salt, current, gradient))
        edits.push_back([field, v = std::move(*code)](Settings& x) { x.*field = v; });
}

// A sub-row of the card (every line of a card starts at its content's left).
void sub_row(Painter& p, float w, bool enabled, std::string_view label, std::string_view hint,
             const RowControl& control) {
    settings_sub_row(p, w, ImGui::GetCursorScreenPos().x, enabled, label, hint, control);
}

void facecam_card(const InClipView& view, Painter& p, float width, SettingsEdits& edits) {
    const Settings& s = view.settings;
    const TextureRef grad = view.grad;
    const std::vector<std::string> cameras = view.cameras.value_or(std::vector<std::string>{});
    settings_card(p, width, "Facecam", [&](float w) {
        add_space(2);
        settings_row(p, w, 0, true, "Facecam im Clip",
                     "Dein Webcam-Bild in einer Ecke – die Kamera läuft nur, solange das an ist",
                     [&](RowControls& c) { toggle_edit(c, s.facecam, grad, edits, &Settings::facecam); });

        std::vector<DropdownOption> options;
        options.push_back({"", cameras.empty() ? std::string("Automatisch")
                                               : fmt::format("Automatisch ({})", cameras.front())});
        for (const auto& name : cameras) options.push_back({name, name});
        sub_row(p, w, s.facecam, "Kamera", cameras.empty() ? "Keine Kamera gefunden" : "Welche Webcam benutzt wird",
                [&](RowControls& c) {
                    c.place(dropdown_size(260));
                    if (auto id = dropdown_widget(c.painter(), "cam", s.cam_device, options, 260))
                        edits.push_back([v = std::move(*id)](Settings& x) { x.cam_device = v; });
                });
        sub_row(p, w, s.facecam, "Position", "Wo die Facecam im Clip sitzt", [&](RowControls& c) {
            corner_control(c, "campos", s.cam_pos, grad, edits, &Settings::cam_pos);
        });
        sub_row(p, w, s.facecam, "Größe", "", [&](RowControls& c) {
            choice_control(c, kCamSizes, three_way_choice(s.cam_size), edits, &Settings::cam_size);
        });
        sub_row(p, w, s.facecam, "Form", "", [&](RowControls& c) {
            c.place(segmented_size(c.painter(), kCamShapes));
            if (const auto i = segmented_choice(c.painter(), kCamShapes, s.cam_shape == "circle" ? 1 : 0))
                edits.push_back([circle = *i == 1](Settings& x) { x.cam_shape = circle ? "circle" : "round"; });
        });
        sub_row(p, w, s.facecam, "Rahmen-Stil", "Neon-Verlauf, HUD-Klammern oder schlichter Rand", [&](RowControls& c) {
            choice_control(c, kCamStyles, three_way_choice(s.cam_style), edits, &Settings::cam_style);
        });
    });
    add_space(14);
}

void input_card(TextureRef grad, Painter& p, float width, const Settings& s, SettingsEdits& edits) {
    settings_card(p, width, "Tastatur & Maus", [&](float w) {
        add_space(2);
        settings_row(p, w, 0, true, "Tasten im Clip zeigen",
                     "WASD, C, V, Leertaste, Shift, Strg, Alt und Maustasten leuchten live auf – dazu ein Rad, das "
                     "zeigt, wohin du die Maus bewegst",
                     [&](RowControls& c) { toggle_edit(c, s.input_overlay, grad, edits, &Settings::input_overlay); });
        sub_row(p, w, s.input_overlay, "Position", "Wo die Tasten im Clip sitzen", [&](RowControls& c) {
            corner_control(c, "inpos", s.input_pos, grad, edits, &Settings::input_pos);
        });
        sub_row(p, w, s.input_overlay, "Stil", "Neon-HUD, Glas-Tastatur oder schwebende Streamer-Tasten",
                [&](RowControls& c) {
                    choice_control(c, kInputStyles, three_way_choice(s.input_style), edits, &Settings::input_style);
                });
    });
    add_space(14);
}

}  // namespace

void in_clip_settings(const InClipView& view, Painter& p, float width, Intents& intents) {
    if (!view.cameras) intents.emplace_back(SettingsIntent{ListCameras{}});
    SettingsEdits edits;
    preview(view.grad, p, width, view.settings);
    add_space(14);
    facecam_card(view, p, width, edits);
    input_card(view.grad, p, width, view.settings, edits);
    push_settings_edits(intents, edits);
}

void in_clip_settings(UiApp& app, Painter& p, float width) {
    in_clip_settings(InClipView{.settings = app.settings, .grad = app.grad_texture(), .cameras = app.cameras}, p, width,
                     app.intents);
}

}  // namespace reelvane::ui
