#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "base/text.hpp"
#include "ui/pages/clip_card.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clip_view.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/pages.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

constexpr Color kSelection = palette::kViolet;      // #b04eff
constexpr Color kWaveLit = rgb(0xc8, 0xaa, 0xff);
constexpr Color kPopupFill = rgb(0x10, 0x10, 0x1a);
constexpr float kSideButtonHeight = 42;
constexpr float kSideButtonStep = 50;
constexpr float kInnerWidth = 280;

TrimRange trim_of(const UiApp& app) { return {app.trim_start, app.trim_end}; }

void set_trim(UiApp& app, TrimRange r) {
    app.trim_start = r.start;
    app.trim_end = r.end;
}

double shown_position(const UiApp& app) { return app.player ? app.player->position() : 0.0; }

// The toolkit's hover for a rectangle no other window covers.
bool pointer_over(const Rect& r) {
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(r.min, r.max);
}

enum class HandleDrag : int { None = 0, Start = 1, End = 2 };

// The handle a press began on, followed until the button is up. It is kept
// in the window's storage with the press's time rather than read from the
// item's held state, which the toolkit may drop while the button stays down.
HandleDrag handle_drag(const Response& start, const Response& end) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID which_key = id_from_bytes("trim-drag"), press_key = id_from_bytes("trim-drag-press");
    const float press = static_cast<float>(io.MouseClickedTime[ImGuiMouseButton_Left]);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && (start.hovered || end.hovered)) {
        storage->SetInt(which_key, static_cast<int>(start.hovered ? HandleDrag::Start : HandleDrag::End));
        storage->SetFloat(press_key, press);
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) || storage->GetFloat(press_key, -1.0f) != press) {
        storage->SetInt(which_key, 0);
        return HandleDrag::None;
    }
    return static_cast<HandleDrag>(storage->GetInt(which_key, 0));
}

void paint_handle(Painter& p, const Rect& r, TextureRef gradient) {
    paint_image_rect(p, r, 6, gradient, kWhite);
    const ImVec2 c = r.center();
    p.line({c.x, c.y - 8}, {c.x, c.y + 8}, white_veil(204), 2);
}

}  // namespace

void paint_waveform(Painter& p, const Rect& track, const std::optional<Waveform>& waveform, TrimRange range, double d) {
    const std::size_t n = waveform_bar_count(track.width());
    const float bar_w = track.width() / static_cast<float>(n);
    const float mid = track.center().y;
    for (std::size_t k = 0; k < n; ++k) {
        const float level = waveform_bar_level(waveform, k, n);
        const float x = track.min.x + (static_cast<float>(k) + 0.5f) * bar_w;
        const float len = std::max(0.86f * track.height() * level, 2.0f);
        const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(n) * d;
        const Color c = (t >= range.start && t <= range.end)
                            ? color_alpha(kWaveLit, 0.6f + 0.3f * level)
                            : white_veil(static_cast<std::uint8_t>(std::floor((0.1f + 0.08f * level) * 255.0f)));
        p.line({x, mid - len / 2}, {x, mid + len / 2}, c, std::max(0.6f * bar_w, 1.0f));
    }
    if (!waveform)
        paint_text(p, track.center(), kCenterCenter, font_id(11.5f, FontWeight::Regular), palette::kTextMuted,
                   "Tonspur wird gelesen …");
}

namespace {

void seek_player(UiApp& app, double seconds) {
    if (app.player) app.player->seek(seconds);
}

}  // namespace

void trim_timeline(UiApp& app, Painter& p, const ClipInfo& clip, const Rect& track, double d) {
    p.rect_filled(track, corner_radius(10), white_veil(10));

    const std::uint64_t size = clip_file_size(clip.path);
    const std::optional<Waveform> waveform = waveform_for(WAVEFORMS, clip.path, size, [&] {
        app.services().start_waveform(app.workers(), clip.path, size);
    });
    paint_waveform(p, track, waveform, trim_of(app), d);

    const Rect selection{{track_x(app.trim_start, track, d), track.min.y}, {track_x(app.trim_end, track, d), track.max.y}};
    p.rect_filled(selection, 0, color_alpha(kSelection, 0.07f));
    p.rect_stroke(selection, 0, kSelection, 2);

    // The handles take the pointer before the track areas around them.
    auto [left, right] = handle_rects(track, trim_of(app), d);
    const Rect left_sense{{left.min.x - 4, left.min.y}, {left.max.x + 4, left.max.y}};
    const Rect right_sense{{right.min.x - 4, right.min.y}, {right.max.x + 4, right.max.y}};
    const Response lh = interact(left_sense, id_from_bytes("h-l"), Sense::Click);
    const Response rh = interact(right_sense, id_from_bytes("h-r"), Sense::Click);
    const float pointer_x = ImGui::GetIO().MousePos.x;
    const HandleDrag dragged = handle_drag(lh, rh);
    if (dragged == HandleDrag::Start) {
        set_trim(app, drag_start_handle(track_time(pointer_x, track, d), trim_of(app), d));
        seek_player(app, app.trim_start);
    } else if (dragged == HandleDrag::End) {
        set_trim(app, drag_end_handle(track_time(pointer_x, track, d), trim_of(app), d));
        seek_player(app, app.trim_end);
    }
    if (lh.hovered || rh.hovered || dragged != HandleDrag::None) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    const Rect areas[] = {
        {{left_sense.max.x, track.min.y}, {std::max(left_sense.max.x, right_sense.min.x), track.max.y}},
        {track.min, {std::max(track.min.x, left_sense.min.x), track.max.y}},
        {{std::min(track.max.x, right_sense.max.x), track.min.y}, track.max},
    };
    const char* ids[] = {"tl", "tl-l", "tl-r"};
    for (std::size_t i = 0; i < std::size(areas); ++i) {
        if (areas[i].width() <= 0) continue;
        const Response r = interact(areas[i], id_from_bytes(ids[i]), Sense::Click);
        if (r.held || r.clicked) seek_player(app, track_time(pointer_x, track, d));
    }

    std::tie(left, right) = handle_rects(track, trim_of(app), d);
    paint_handle(p, left, app.grad_texture());
    paint_handle(p, right, app.grad_texture());

    if (app.player) {
        const float x = track_x(app.player->position(), track, d);
        p.line({x, track.min.y - 4}, {x, track.max.y + 4}, kWhite, 2);
        p.circle_filled({x, track.min.y - 4}, 4, kWhite);
    }

    const auto labels = timeline_labels(d);
    const FontId font = font_id(11, FontWeight::Semi);
    const float y = track.max.y + 16;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const float x = track.min.x + track.width() * static_cast<float>(i) / 4.0f;
        const Align2 align = i == 0 ? kLeftCenter : (i == 4 ? kRightCenter : kCenterCenter);
        paint_text(p, {x, y}, align, font, palette::kTextMuted, labels[i]);
    }
}

namespace {

void trim_card(UiApp& app, Painter& p, const ClipInfo& clip, const ClipViewLayout& l, double d) {
    paint_card(p, l.trim_card, 16);
    const float y = l.trim_card.min.y + 22;
    const Rect title = paint_text(p, {l.trim_card.min.x + 20, y}, kLeftCenter, font_id(13.5f, FontWeight::Bold),
                                  palette::kTextPrimary, "Zuschneiden");
    // A narrow card shortens the hint rather than writing it over the title.
    const FontId hint_font = font_id(12, FontWeight::Regular);
    const float hint_room = std::max(l.trim_card.max.x - 20 - (title.max.x + 16), 0.0f);
    paint_text(p, {l.trim_card.max.x - 20, y}, kRightCenter, hint_font, palette::kTextMuted,
               elide_text(p, trim_header_text(trim_of(app), d), hint_font, hint_room));
    trim_timeline(app, p, clip, l.track, d);
}

// One full-width button of the details column at the running y.
bool side_button(float x, float width, TextureRef gradient, Painter& p, float& y, const StyledButton& button,
                 std::string_view id) {
    StyledButton b = button;
    b.fixed_width = width;
    b.height = kSideButtonHeight;
    ImGui::SetCursorScreenPos({x, y});
    ImGui::PushID(id.data(), id.data() + id.size());
    const bool clicked = styled_button(p, b, gradient).clicked;
    ImGui::PopID();
    y += kSideButtonStep;
    return clicked;
}

void start_export(UiApp& app, const ClipInfo& clip, double d) {
    if (whole_clip_selected(trim_of(app), d)) {
        app.show_toast("Erst Ausschnitt wählen", "Zieh die lila Griffe in der Zeitleiste", true);
        return;
    }
    app.trimming = true;
    app.services().start_trim_export(TrimRequest{app.ui_tx, clip.path, app.trim_start, app.trim_end});
}

void title_field(UiApp& app, Painter& p, float x, float& y) {
    paint_text(p, {x, y}, kLeftTop, font_id(12, FontWeight::Semi), palette::kTextMuted, "Titel");
    y += 20;
    const FontId font = font_id(14, FontWeight::Semi);
    ImGui::SetCursorScreenPos({x, y});
    ImGui::PushFont(kit_font(font));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12, std::max(0.0f, (40 - font.size) / 2)});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10);
    ImGui::SetNextItemWidth(kInnerWidth);
    ImGui::InputText("##titel", &app.title_edit);
    const bool done = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    if (done) app.save_title_edit();
    y += 40 + 18;
}

void details_column(UiApp& app, Painter& p, const ClipInfo& clip, const ClipViewLayout& l) {
    paint_card(p, l.details, 18);
    const float x = l.details.min.x + 20;
    float y = l.details.min.y + 20;
    title_field(app, p, x, y);

    const std::string game = clip_game_name(app, clip);
    const std::pair<std::string_view, std::string> rows[] = {
        {"Spiel", game.empty() ? std::string("–") : game},
        {"Aufgenommen", clip_time_text(clip.created, unix_now())},
        {"Dauer", reelvane::format_duration(clip.duration)},
        {"Größe", format_byte_size(clip.size)},
    };
    for (const auto& [label, value] : rows) {
        paint_text(p, {x, y + 9}, kLeftCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted, label);
        paint_text(p, {x + kInnerWidth, y + 9}, kRightCenter, font_id(12.5f, FontWeight::Semi), palette::kTextPrimary,
                   value);
        y += 30;
    }
    y += 10;

    const TextureRef grad = app.grad_texture();
    if (side_button(x, kInnerWidth, grad, p, y, {.label = "Link erstellen", .icon = "link", .kind = ButtonKind::Image},
                    "share")) {
        const std::string edited = trim_white_space(app.title_edit);
        app.begin_share(edited.empty() ? clip.title : edited, game, clip.game_id, clip.path, clip.thumbnail);
    }
    const StyledButton trim{.label = app.trimming ? "Wird gespeichert …" : "Ausschnitt speichern",
                            .icon = "scissors",
                            .enabled = !app.trimming,
                            .kind = ButtonKind::Subtle};
    if (side_button(x, kInnerWidth, grad, p, y, trim, "trim") && !app.trimming)
        start_export(app, clip, timeline_duration(clip.duration));
    if (side_button(x, kInnerWidth, grad, p, y, {.label = "Im Ordner zeigen", .icon = "folder", .kind = ButtonKind::Subtle},
                    "folder"))
        app.services().show_in_folder(clip.path);

    const float half = (kInnerWidth - 8) / 2;
    float row_y = y;
    const StyledButton fav{.label = clip.fav ? "Favorit ✓" : "Favorit",
                           .icon = clip.fav ? "star-fill" : "star",
                           .kind = ButtonKind::Ghost};
    const bool fav_clicked = side_button(x, half, grad, p, row_y, fav, "fav-b");
    row_y = y;
    const bool del_clicked =
        side_button(x + half + 8, half, grad, p, row_y, {.label = "Löschen", .icon = "trash", .kind = ButtonKind::Danger},
                    "del-b");
    if (fav_clicked) set_clip_flag(app, clip.path, !clip.fav);
    if (del_clicked)
        app.pending_confirm = ConfirmDialog{"Wirklich löschen?",
                                            fmt::format("„{}“ wirklich löschen? Die Datei wird entfernt.", clip.title),
                                            {clip.path},
                                            false};
}

void preview(UiApp& app, Painter& p, const ClipInfo& clip, const ClipViewLayout& l) {
    const GameInfo game = clip_game(app, clip);
    paint_shadow(p, l.preview, 18, color_alpha(parse_hex_color(game.color1), 0.25f), 40);
    paint_preview_frame(app, p, l.preview, 18);
    p.rect_stroke(l.preview, corner_radius(18), white_veil(30), 1.0f);
    paint_text(p, {l.preview.min.x + 20, l.preview.min.y + 22}, kLeftCenter, font_id(11, FontWeight::Black),
               white_veil(191), clip.game.empty() ? std::string("CLIP") : to_upper(clip.game));

    // The control bar and the volume pop-up lie over the picture and take
    // their own clicks.
    const ClickArea video = overlap_click_area(l.video_area, id_from_bytes("video"));
    if (video.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        app.set_fullscreen(true);
    else if (video.clicked)
        toggle_play_in_selection(app);

    if (!app.player || !app.player->playing()) {
        const ImVec2 c = l.preview.center();
        const float r = pointer_over(l.video_area) ? 38.0f : 34.0f;
        p.circle_filled(c, r, white_veil(40));
        p.circle_stroke(c, r, white_veil(63), 1);
        paint_icon(p, "play", Rect::from_center({c.x + 2, c.y}, {30, 30}), kWhite);
    }
    hold_at_trim_end(app.player.get(), app.trim_end);
}

void volume_popup(UiApp& app, Painter& p, const Rect& mute_button) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = id_from_bytes("pb-vol-drag");
    const bool dragging = storage->GetBool(drag_key, false);
    const float cx = mute_button.center().x;
    const Rect popup{{cx - 17, mute_button.min.y - 124}, {cx + 17, mute_button.min.y - 6}};
    const bool open = dragging || pointer_over(mute_button) || pointer_over(popup.expand(6));
    if (!open) return;
    app.window().request_repaint_after(std::chrono::milliseconds(100));

    paint_shadow(p, popup, 12, premultiplied(0, 0, 0, 140), 16);
    p.rect_filled(popup, corner_radius(12), from_rgba_unmultiplied(kPopupFill.r, kPopupFill.g, kPopupFill.b, 240));
    p.rect_stroke(popup, corner_radius(12), white_veil(30), 1.0f);
    const Rect track{{cx - 4, popup.min.y + 12}, {cx + 4, popup.max.y - 12}};
    p.rect_filled(track, corner_radius(4), white_veil(35));
    const bool muted = app.player && app.player->muted();
    const float level = muted ? 0.0f : static_cast<float>(std::min<std::uint32_t>(app.volume, 100)) / 100.0f;
    if (level > 0)
        paint_image_rect(p, Rect{{track.min.x, track.max.y - level * track.height()}, track.max}, 4, app.grad_texture(),
                         kWhite);

    const Response r = interact(popup, id_from_bytes("pb-vol"), Sense::Click);
    std::optional<std::uint32_t> next;
    if (r.held || r.clicked) next = volume_at_pointer(ImGui::GetIO().MousePos.y, track.max.y, track.height());
    const float wheel = ImGui::GetIO().MouseWheel;
    if (r.hovered && wheel != 0) {
        next = volume_after_wheel(app.volume, wheel);
        ImGui::GetIO().MouseWheel = 0;  // the page below does not scroll with it
    }
    storage->SetBool(drag_key, r.held);
    if (!next) return;
    app.volume = *next;
    apply_volume(app.player.get(), app.volume);
}

bool control_button(Painter& p, const Rect& r, std::string_view id, std::string_view icon, Color tint, float icon_size) {
    const Response b = interact(r, id_from_bytes(id), Sense::Click);
    if (b.hovered) {
        p.rect_filled(r, corner_radius(8), white_veil(35));
        set_hand_cursor();
    }
    paint_icon(p, icon, Rect::from_center(r.center(), {icon_size, icon_size}), tint);
    return b.clicked;
}

}  // namespace

void toggle_play_in_selection(UiApp& app) { toggle_play_in_selection(app.player.get(), trim_of(app)); }

void paint_preview_frame(UiApp& app, Painter& p, const Rect& area) { paint_preview_frame(app, p, area, 0); }

void paint_preview_frame(UiApp& app, Painter& p, const Rect& rect, float radius) {
    if (!app.open_clip_info) return;
    const float rad = corner_radius(radius);
    p.rect_filled(rect, rad, kBlack);
    const auto usable = [](const std::optional<TextureRef>& t) { return t && t->width > 0 && t->height > 0; };
    std::optional<TextureRef> picture = app.player ? app.player->picture() : std::nullopt;
    // Until the player has decoded its first picture, the clip's own
    // thumbnail stands in for it; the art only where there is none.
    if (!usable(picture)) picture = clip_thumbnail(app, *app.open_clip_info);
    if (!usable(picture)) {
        paint_clip_placeholder(p, rect, clip_game(app, *app.open_clip_info), radius, true);
        return;
    }
    const float tw = static_cast<float>(picture->width), th = static_cast<float>(picture->height);
    const float s = std::min(rect.height() / th, rect.width() / tw);
    const Rect shown = Rect::from_center(rect.center(), {tw * s, th * s});
    const bool fills = std::abs(shown.width() - rect.width()) <= 2 && std::abs(shown.height() - rect.height()) <= 2;
    p.image(*picture, shown, {0, 0}, {1, 1}, kWhite, fills ? rad : 0.0f);
}

void player_controls(UiApp& app, Painter& p, const Rect& bar) {
    const float y = bar.max.y - 26;
    const Color top = kTransparent, bottom = premultiplied(0, 0, 0, 200);
    const MeshVertex vertices[] = {{bar.min, top}, {{bar.max.x, bar.min.y}, top}, {bar.max, bottom}, {{bar.min.x, bar.max.y}, bottom}};
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    p.mesh(vertices, indices);

    const bool playing = app.player && app.player->playing();
    if (control_button(p, Rect::from_center({bar.min.x + 30, y}, {32, 32}), "pb-play", playing ? "pause" : "play", kWhite,
                       18))
        toggle_play_in_selection(app);

    const double d = timeline_duration(app.open_clip_info ? app.open_clip_info->duration : 0.0);
    const double position = shown_position(app);
    const FontId time_font = font_id(12.5f, FontWeight::Semi);
    const Rect now_text = paint_text(p, {bar.min.x + 56, y}, kLeftCenter, time_font, kWhite, reelvane::format_duration(position));
    const Rect total = paint_text(p, {now_text.max.x + 4, y}, kLeftCenter, time_font, palette::kTextMuted,
                                  fmt::format("/ {}", reelvane::format_duration(d)));

    const Rect mute = Rect::from_center({bar.max.x - 66, y}, {32, 32});
    const bool muted = app.player && app.player->muted();
    if (control_button(p, mute, "pb-mute", muted ? "mute" : "volume", muted ? color_alpha(kWhite, 0.45f) : kWhite, 18) &&
        app.player)
        app.player->set_muted(!muted);
    if (control_button(p, Rect::from_center({bar.max.x - 30, y}, {32, 32}), "pb-full", "full", kWhite, 18))
        app.set_fullscreen(!app.fullscreen);

    const Rect scrub_track{{total.max.x + 16, y - 2}, {std::max(total.max.x + 16, mute.min.x - 28), y + 2}};
    const Rect scrub_sense{{scrub_track.min.x, y - 10}, {scrub_track.max.x, y + 10}};
    const Response scrub = interact(scrub_sense, id_from_bytes("scrub"), Sense::Click);
    if (scrub.held || scrub.clicked) {
        seek_player(app, track_time(ImGui::GetIO().MousePos.x, scrub_track, d));
        if (scrub.hovered) set_hand_cursor();
    }
    p.rect_filled(scrub_track, corner_radius(2), white_veil(51));
    const float knob_x = track_x(shown_position(app), scrub_track, d);
    if (knob_x > scrub_track.min.x)
        paint_image_rect(p, Rect{scrub_track.min, {knob_x, scrub_track.max.y}}, 2, app.grad_texture(), kWhite);
    p.circle_filled({knob_x, y}, scrub.hovered || scrub.held ? 7.0f : 5.0f, kWhite);

    volume_popup(app, p, mute);
}

void clip_view_back_bar(UiApp& app, Painter& p) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const StyledButton back{.label = "Zurück", .icon = "back", .height = kBackButtonHeight, .kind = ButtonKind::Subtle};
    ImGui::PushID("zurueck");
    const Response r = styled_button(p, back, app.grad_texture());
    ImGui::PopID();
    const std::string title = app.open_clip_info ? app.open_clip_info->title : std::string();
    paint_text(p, {r.rect.max.x + 14, origin.y + kBackButtonHeight / 2}, kLeftCenter, font_id(12.5f, FontWeight::Regular),
               palette::kTextMuted, fmt::format("Clips / {}", title));
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({1, kBackButtonHeight});
    if (r.clicked) app.navigate(Page::Clips);
}

void clip_view_page(UiApp& app, float width) {
    if (!app.open_clip_info) {
        app.navigate(Page::Clips);
        return;
    }
    DrawListPainter p = window_painter();
    const ClipInfo clip = *app.open_clip_info;  // a copy: the actions below may replace the entry
    const ImVec2 top = ImGui::GetCursorScreenPos();
    clip_view_back_bar(app, p);
    if (app.page != Page::Clip) return;

    const ClipViewLayout l = clip_view_layout(top.x, top.y + kBackButtonHeight + kClipBackBarGap, width);
    const double d = timeline_duration(clip.duration);
    preview(app, p, clip, l);
    player_controls(app, p, l.controls);
    trim_card(app, p, clip, l, d);
    details_column(app, p, clip, l);

    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy({width, std::max(l.details.max.y, l.trim_card.max.y) - top.y});
}

}  // namespace reelvane::ui
