#include "ui/pages/settings_page.hpp"

#include <sys/sysinfo.h>

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "app/auto_quality.hpp"
#include "core/clip_files.hpp"
#include "base/threads.hpp"
#include "desktop/shell.hpp"
#include "desktop/update_check.hpp"
#include "platform/http.hpp"
#include "platform/mountinfo.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/router.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

SettingsSection tab_strip(const SettingsPageView& view, Painter& p, float width, Intents& intents) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Rect strip = Rect::from_size(origin, {width, 44});
    paint_card(p, strip, 12);

    // Clicks first, so the strip and the cards below show the new section.
    std::array<Response, kSettingsTabCount> tabs;
    SettingsSection shown = view.section;
    for (std::size_t i = 0; i < kSettingsTabCount; ++i) {
        const Rect r = settings_tab_rect(strip, i);
        tabs[i] = interact(r, id_from_index("stab", i), Sense::Click);
        if (tabs[i].clicked) {
            shown = static_cast<SettingsSection>(i);
            intents.emplace_back(SettingsIntent{SelectSettingsSection{shown}});
        }
        ui_map_add(fmt::format("stab{}", i), r);
    }
    const FontId font = font_id(13.0f, FontWeight::Semi);
    for (std::size_t i = 0; i < kSettingsTabCount; ++i) {
        const Rect& r = tabs[i].rect;
        Color label = palette::kTextSecondary;
        if (static_cast<std::size_t>(shown) == i) {
            const Rect shadow{{r.min.x + 6, r.min.y + 10}, {r.max.x - 6, r.max.y - 2}};
            paint_shadow(p, shadow, 9, color_alpha(palette::kViolet, 0.16f), 12);
            paint_image_rect(p, r, 9, view.grad, white_veil(52));
            p.rect_stroke(r, 9, color_alpha(palette::kViolet, 0.5f), 1.0f);
            label = kWhite;
        } else if (tabs[i].hovered) {
            p.rect_filled(r, 9, white_veil(12));
            label = palette::kTextPrimary;
        }
        if (tabs[i].hovered) set_hand_cursor();
        paint_text(p, r.center(), kCenterCenter, font, label, kSettingsTabTitles[i]);
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, 44});
    return shown;
}

}  // namespace

std::uint64_t physical_memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return std::uint64_t(info.totalram) * std::uint64_t(info.mem_unit);
}

std::string update_server_host() {
    const auto parts = platform::parse_url(update_source().endpoint);
    return parts ? parts->host : std::string();
}

SettingsSection section_to_draw(SettingsSection section) {
    const auto v = static_cast<std::uint8_t>(section);
    return (v >= 1 && v <= 6) ? section : SettingsSection::Recording;
}

PathResult settings_clip_dir(UiApp& app) { return app.services().clip_dir(); }

SettingsSection settings_page_head(const SettingsPageView& view, Painter& p, float width, Intents& intents) {
    page_column(p, width, "Einstellungen", "Alles lokal, keine Konten bei Fremdfirmen, keine Werbung.", {}, view.grad);
    add_space(22);
    const SettingsSection shown = tab_strip(view, p, width, intents);
    add_space(18);
    return shown;
}

void settings_page(UiApp& app, float width) {
    DrawListPainter p = window_painter();
    const SettingsLayout layout;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const SettingsSection shown =
        settings_page_head({.section = app.settings_section, .grad = app.grad_texture()}, p, width, app.intents);
    switch (section_to_draw(shown)) {
        case SettingsSection::Sound: sound_settings(app, p, width); break;
        case SettingsSection::Feedback: feedback_settings(app, p, width); break;
        case SettingsSection::Hotkeys: hotkey_settings(app, p, width); break;
        case SettingsSection::InClip: in_clip_settings(app, p, width); break;
        case SettingsSection::Cloud: cloud_settings(app, p, width); break;
        case SettingsSection::General: general_settings(app, p, width); break;
        case SettingsSection::Recording:
        default: recording_settings(app, p, width); break;
    }
    const float end = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({width, std::max(end - start.y, 1.0f)});
}

}  // namespace reelvane::ui
