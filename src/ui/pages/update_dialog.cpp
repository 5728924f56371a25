#include "ui/pages/update_dialog.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/version.hpp"
#include "ui/pages/modal_layer.hpp"
#include "ui/pages/share_panel.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/style.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

using namespace std::chrono_literals;

namespace {

using Stage = UpdateDialogState::Stage;

constexpr Color kLabelViolet = rgb(0xc8, 0xaa, 0xff);
constexpr float kSegmentShare = 0.35f;

FontId notes_font() { return font_id(13, FontWeight::Regular); }

void paint_notes(std::string_view notes, const Rect& box) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const Rect clip = box.shrink(4);
    ImGui::PushClipRect(clip.min, clip.max, true);
    ImGui::SetCursorScreenPos({box.min.x + 10, box.min.y + 10});
    ImGui::PushTextWrapPos(box.min.x + 10 + kUpdateNotesWrap - w->Pos.x + w->Scroll.x);
    ImGui::PushFont(kit_font(notes_font()));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kTextSecondary.to_vec4());
    ImGui::TextUnformatted(notes.data(), notes.data() + notes.size());
    ui_map_add_item_text(notes);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    ImGui::PopClipRect();
}

}  // namespace

float laid_out_notes_height(std::string_view notes) {
    if (notes.empty()) return 0;
    ImGui::PushFont(kit_font(notes_font()));
    const float h = ImGui::CalcTextSize(notes.data(), notes.data() + notes.size(), false, kUpdateNotesWrap).y;
    ImGui::PopFont();
    return h;
}

float update_notes_height(float laid_out_height, bool has_notes) {
    if (!has_notes) return 0;
    return std::clamp(laid_out_height, 0.0f, kUpdateNotesMaxHeight);
}

UpdateLayout update_layout(ImVec2 screen, float notes_height) {
    UpdateLayout l;
    l.box = Rect::from_center({screen.x / 2, screen.y / 2}, {kUpdateBoxWidth, 330 + notes_height});
    const float T = l.box.min.y;
    l.cx = l.box.center().x;
    l.icon_y = T + 72;
    l.label_y = T + 138;
    l.version_y = T + 164;
    l.current_y = T + 188;
    l.y = T + 206;
    if (notes_height > 0) {
        l.notes_box = Rect{{l.cx - 200, l.y}, {l.cx + 200, l.y + notes_height + 20}};
        l.y += notes_height + 32;
    }
    l.content_left = l.box.min.x + 28;
    l.content_right = l.box.max.x - 28;
    return l;
}

std::string_view update_phase_label(Stage stage) {
    switch (stage) {
        case Stage::Notice: return "UPDATE VERFÜGBAR";
        case Stage::Downloading: return "WIRD HERUNTERGELADEN";
        case Stage::Installing: return "FAST FERTIG";
        case Stage::Failed: break;
    }
    return "HAT NICHT GEKLAPPT";
}

std::optional<Span> installing_segment(float left, float right, double seconds) {
    const double width = static_cast<double>(right - left);
    const double segment = kSegmentShare * width;
    const double s = 0.7 * seconds;
    const double frac = std::isfinite(s) ? s - std::floor(s) : 0.0;
    const double start = left + (width + segment) * frac - segment;
    const float from = static_cast<float>(std::max<double>(start, left));
    const float to = static_cast<float>(std::min<double>(start + segment, right));
    if (!(to > from)) return std::nullopt;
    return Span{from, to};
}

void update_dialog(const UpdateDialogView& view, Intents& intents) {
    const UpdateInfo& info = view.update;
    const std::string notes = trim_white_space(info.notes);

    const UpdateDialogState& dialog = view.dialog;
    // The phase moves on once the whole download is in; this frame already
    // shows the next one.
    Stage stage = dialog.stage;
    if (stage == Stage::Downloading && dialog.progress) {
        const auto [done, total] = dialog.progress->load();
        if (total > 0 && transfer_fraction(done, total) >= 1.0f) {
            stage = Stage::Installing;
            intents.emplace_back(UpdateDownloaded{});
        }
    }
    const bool closable = stage == Stage::Notice || stage == Stage::Failed;

    const float h = update_notes_height(laid_out_notes_height(notes), !notes.empty());
    const UpdateLayout l = update_layout(ImGui::GetIO().DisplaySize, h);
    const DialogFrame frame = begin_dialog_frame("##update", "upd", l.box.size());
    DrawListPainter p = window_painter();
    const Rect& box = frame.box;

    const bool close_clicked = closable && modal_close_button(p, box.min.y, box.max.x, "upd");

    const Rect icon = Rect::from_center({l.cx, l.icon_y}, {90, 90});
    paint_shadow(p, icon, 45, color_alpha(palette::kViolet, 0.45f), 40);
    if (const auto& logo = view.logo)
        p.image(*logo, Rect::from_center({l.cx, l.icon_y}, {84, 84}), {0, 0}, {1, 1}, kWhite, 0);

    paint_text(p, {l.cx, l.label_y}, kCenterCenter, font_id(11, FontWeight::Black), kLabelViolet,
               update_phase_label(stage));
    paint_text(p, {l.cx, l.version_y}, kCenterCenter, font_id(22, FontWeight::Black), palette::kTextPrimary,
               fmt::format("Reelvane {}", info.version));
    paint_text(p, {l.cx, l.current_y}, kCenterCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted,
               fmt::format("Du hast gerade {}", PROGRAM_VERSION));

    if (l.notes_box) {
        p.rect_filled(*l.notes_box, 12, white_veil(7));
        p.rect_stroke(*l.notes_box, 12, white_veil(17), 1.0f);
        paint_notes(notes, *l.notes_box);
    }

    float y = l.y;
    const float width = l.content_right - l.content_left;
    bool start = false;
    bool later = false;
    const TextureRef grad = view.grad;
    if (closable) {
        if (stage == Stage::Failed) {
            const FontId error_font = font_id(12.5f, FontWeight::Semi);
            paint_text(p, {l.cx, y}, kCenterCenter, error_font, palette::kDangerText,
                       elide_text(p, dialog.error, error_font, width));
            y += 20;
        }
        const StyledButton main_button{.label = stage == Stage::Failed ? "Nochmal versuchen" : "Jetzt aktualisieren",
                                       .icon = std::string("download"),
                                       .height = 48,
                                       .kind = ButtonKind::Image};
        const Rect main_rect{{l.content_left, y}, {l.content_right, y + 48}};
        const Response m = interact(main_rect, id_from_bytes("upd", "main"), Sense::Click);
        paint_button(p, main_rect, {m.hovered, m.held}, main_button, grad);
        start = m.clicked;
        bool hovered = m.hovered;
        if (stage == Stage::Notice) {
            const StyledButton later_button{.label = "Später", .height = 38, .kind = ButtonKind::Ghost};
            const Rect later_rect{{l.content_left, y + 54}, {l.content_right, y + 92}};
            const Response s = interact(later_rect, id_from_bytes("upd", "later"), Sense::Click);
            paint_button(p, later_rect, {s.hovered, s.held}, later_button, grad);
            later = s.clicked;
            hovered = hovered || s.hovered;
        }
        if (hovered) set_hand_cursor();
    } else {
        const auto [done, total] =
            dialog.progress ? dialog.progress->load() : std::pair<std::uint64_t, std::uint64_t>{0, 0};
        const float f = transfer_fraction(done, total);
        const Rect track{{l.content_left, y + 8}, {l.content_right, y + 16}};
        p.rect_filled(track, 4, white_veil(20));
        y += 34;
        const double seconds = std::chrono::duration<double>(view.now - dialog.started).count();
        const FontId bold = font_id(13, FontWeight::Bold);
        const FontId small = font_id(12, FontWeight::Regular);
        if (stage == Stage::Downloading) {
            p.image(grad, Rect{track.min, {track.min.x + progress_fill_width(f, width), track.max.y}}, {0, 0}, {1, 1},
                    kWhite, 4);
            paint_text(p, {l.content_left, y}, kLeftCenter, bold, palette::kTextPrimary, percent_text(f));
            paint_text(p, {l.content_right, y}, kRightCenter, small, palette::kTextMuted,
                       transfer_rate_text(done, total, seconds));
        } else {
            if (const auto seg = installing_segment(track.min.x, track.max.x, seconds))
                p.image(grad, Rect{{seg->from, track.min.y}, {seg->to, track.max.y}}, {0, 0}, {1, 1}, kWhite, 4);
            paint_text(p, {l.content_left, y}, kLeftCenter, bold, palette::kTextPrimary, "Wird installiert …");
            paint_text(p, {l.content_right, y}, kRightCenter, small, palette::kTextMuted, "Reelvane startet gleich neu");
        }
        intents.emplace_back(RepaintAfter{30ms});
    }
    end_dialog_frame();

    if (start) {
        intents.emplace_back(StartUpdateInstall{});
    } else if (later || (closable && (close_clicked || frame.outside_click))) {
        intents.emplace_back(CloseUpdateDialog{});
    }
}

void update_dialog(UiApp& app) {
    if (!app.update_dialog) return;
    const UpdateDialogView view{*app.update_dialog, app.core().update.pending().value_or(UpdateInfo{}),
                                app.logo_texture(), app.grad_texture(), app.now()};
    update_dialog(view, app.intents);
}

}  // namespace reelvane::ui
