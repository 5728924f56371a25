// Section "Tastenkürzel": the three global hotkeys, each in a box that
// starts a capture when clicked (the capture itself runs in the per-frame
// update, hotkey_capture.cpp).

#include <algorithm>
#include <array>
#include <optional>

#include <imgui.h>

#include <fmt/format.h>

#include "ui/kit/buttons.hpp"
#include "ui/pages/hotkey_capture.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

struct HotkeyRowText {
    HotkeyRow row;
    std::string_view id;
    std::string_view label;
    std::string_view hint;
};

constexpr std::array<HotkeyRowText, 3> kRows = {{
    {HotkeyRow::clip, "clip", "Clip speichern", "Klick drauf und drück die gewünschte Taste/Kombination"},
    {HotkeyRow::temp, "temp", "Temp-Clip speichern",
     "Wie ein Clip, wird aber nach 24 Stunden automatisch gelöscht – zum kurz Zeigen"},
    {HotkeyRow::toggle, "toggle", "Puffer an/aus", "Optional – schaltet die Aufnahme im Hintergrund ein oder aus"},
}};

constexpr std::string_view kX11FocusOnlyText =
    "Dieser Wayland-Desktop bietet keine globalen Tastenkürzel: Die Kürzel wirken nur, solange ein X11-Programm "
    "(XWayland) den Fokus hat.";

constexpr float kBoxHeight = 42;
constexpr float kBoxRadius = 10;

struct HotkeyFlags {
    std::optional<HotkeyRow> capture;
    std::optional<HotkeyRow> remove;
};

}  // namespace

float hotkey_box_width(Painter& p, std::string_view hotkey, bool captured) {
    if (captured) return 230;
    if (hotkey.empty()) return 150;
    return std::max(keycaps_width(p, hotkey, true) + 28, 96.0f);
}

namespace {

void hotkey_box(Painter& p, RowControls& c, const HotkeyRowText& row, const std::string& hotkey, bool captured,
                HotkeyFlags& flags) {
    const ImVec2 size{hotkey_box_width(p, hotkey, captured), kBoxHeight};
    c.place(size);
    const Response r = allocate(size, id_from_bytes("hotkey_box", row.id), Sense::Click);
    ui_map_add(fmt::format("hotkey_{}", row.id), r.rect);
    const Rect& box = r.rect;
    if (captured) {
        p.rect_filled(box, kBoxRadius, color_alpha(palette::kViolet, 0.15f));
        p.rect_stroke(box, kBoxRadius, palette::kViolet, 1.5f);
        paint_text(p, box.center(), kCenterCenter, font_id(12.5f, FontWeight::Semi), palette::kTextPrimary,
                   "Taste drücken … (Esc = Abbruch)");
    } else if (!hotkey.empty()) {
        p.rect_filled(box, kBoxRadius, r.hovered ? rgb(0x26, 0x26, 0x2c) : rgb(0x20, 0x20, 0x24));
        p.rect_stroke(box, kBoxRadius, r.hovered ? color_alpha(palette::kViolet, 0.7f) : rgb(0x3a, 0x3a, 0x42), 1.0f);
        const float caps = keycaps_width(p, hotkey, true);
        paint_keycaps(p, box.center().x - caps / 2, box.center().y, hotkey, true, false);
    } else {
        p.rect_filled(box, kBoxRadius, color_alpha(palette::kViolet, r.hovered ? 0.16f : 0.08f));
        p.rect_stroke(box, kBoxRadius, color_alpha(palette::kViolet, r.hovered ? 0.9f : 0.55f), 1.0f);
        paint_text(p, box.center(), kCenterCenter, font_id(13.0f, FontWeight::Semi), palette::kTextPrimary,
                   "+  Taste festlegen");
    }
    if (r.hovered) {
        set_hand_cursor();
        ImGui::SetTooltip("%s", "Klicken zum Ändern");
    }
    if (r.clicked) flags.capture = row.row;
}

}  // namespace

void hotkey_settings(const HotkeyView& view, Painter& p, float width, Intents& intents) {
    Settings s = clone_settings(view.settings);
    HotkeyFlags flags;

    const bool x11_only = view.x11_only;
    settings_card(p, width, "Tastenkürzel", [&](float w) {
        if (x11_only) {
            wrapped_label(font_id(12.0f, FontWeight::Regular), palette::kTextMuted, kX11FocusOnlyText);
            ui_map_add("hotkey_x11_note", Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            add_space(6);
        }
        for (const HotkeyRowText& row : kRows) {
            if (row.row != HotkeyRow::clip) separator_line(p);
            add_space(2);
            const std::string hotkey = hotkey_text(s, static_cast<std::uint32_t>(row.row));
            const bool captured = view.capture == static_cast<std::uint32_t>(row.row);
            settings_row(p, w, 0, true, row.label, row.hint, [&](RowControls& c) {
                if (row.row != HotkeyRow::clip && !hotkey.empty()) {
                    c.place({30, 30});
                    if (icon_button(c.painter(), "x", "Entfernen").clicked) flags.remove = row.row;
                }
                hotkey_box(c.painter(), c, row, hotkey, captured, flags);
            });
        }
    });
    add_space(14);

    if (flags.capture)
        intents.emplace_back(SettingsIntent{StartHotkeyCapture{static_cast<std::uint32_t>(*flags.capture)}});
    if (flags.remove) {
        // The clip row has no remove button: only the temp and toggle keys can be empty.
        const auto row = static_cast<std::uint32_t>(*flags.remove);
        intents.emplace_back(SettingsIntent{settings_edit_intent([row](Settings& x) { hotkey_text(x, row).clear(); },
                                                                 EditSetting::Toast{"Tastenkürzel entfernt", {}})});
    }
}

void hotkey_settings(UiApp& app, Painter& p, float width) {
    hotkey_settings(HotkeyView{.settings = app.settings,
                               .capture = app.hotkey_capture,
                               .x11_only = app.services().hotkeys_need_x11_focus()},
                    p, width, app.intents);
}

}  // namespace reelvane::ui
