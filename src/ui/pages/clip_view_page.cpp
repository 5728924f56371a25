/*
 * Draws one frame of the clip page from a ClipPageView, a short-lived view of the open clip and
 * the page state. The painters read that view and report clicks, drags and typing as intents
 * instead of changing the state themselves. The overloads that take a UiApp build the view, or
 * borrow its parts, and pass on to the overloads that take the view. Code that runs later in a
 * frame is painted over and hit-tested after what came before, so the order of the calls is part
 * of the behaviour. What must outlast a frame during a drag, the grabbed handle and the volume
 * drag, sits in the toolkit's window storage.
 */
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
// The details column's 320 points less the 20 points details_column leaves on either side.
constexpr float kInnerWidth = 280;

double shown_position(const ClipPageView& v) { return v.player ? v.player->position() : 0.0; }

// The toolkit's hover for a rectangle no other window covers.
bool pointer_over(const Rect& r) {
    // The flag lets the rectangle count as hovered while some item is held down; otherwise
    // pressing a button would end the hover of the area around it.
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           ImGui::IsMouseHoveringRect(r.min, r.max);
}

// The values are kept as plain integers in the window's storage, where a missing entry reads as 0,
// so None has to stay 0.
enum class HandleDrag : int { None = 0, Start = 1, End = 2 };

// The handle a press began on, followed until the button is up. It is kept
// in the window's storage with the press's time rather than read from the
// item's held state, which the toolkit may drop while the button stays down.
HandleDrag handle_drag(const Response& start, const Response& end) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID which_key = id_from_bytes("trim-drag"), press_key = id_from_bytes("trim-drag-press");
    // The time of the latest press serves as its identity. It is narrowed to float both when
    // stored and when compared, so the exact comparison below holds for as long as the same press
    // lasts.
    const float press = static_cast<float>(io.MouseClickedTime[ImGuiMouseButton_Left]);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && (start.hovered || end.hovered)) {
        storage->SetInt(which_key, static_cast<int>(start.hovered ? HandleDrag::Start : HandleDrag::End));
        storage->SetFloat(press_key, press);
    }
    // A press that began elsewhere, say on the track, and then slides over a handle has a time
    // other than the stored one and so never grabs the handle. The default of -1 matches no press
    // time, which covers the case before the first drag.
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

// A track 400 wide gets 100 bars of 4 points; bar 0 stands 2 points from the left edge and, for a
// clip of 30 s, represents 0.15 s. A bar is lit when its middle lies in the range, so no bar is
// split at a handle. The minimum length of 2 keeps silence visible, and without an outline each
// level is 0, which leaves a flat row of short bars behind the text.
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

void trim_timeline(UiApp& app, Painter& p, const ClipInfo& clip, const Rect& track, double d) {
    // The view only refers to the games, so they need a name here that lives until the call below
    // returns.
    const ClipGames games;  // the timeline shows no game
    trim_timeline(clip_page_view(app, clip, games), p, track, d, app.intents);
}

void trim_timeline(const ClipPageView& v, Painter& p, const Rect& track, double d, Intents& intents) {
    const ClipInfo& clip = v.clip;
    p.rect_filled(track, corner_radius(10), white_veil(10));

    // The same size goes into the lookup and into StartWaveform, so the outline is requested for
    // the very file state that was looked up. The lambda only adds an intent; no thread is started
    // while the frame is being drawn.
    const std::uint64_t size = clip_file_size(clip.path);
    const std::optional<Waveform> waveform =
        waveform_for(WAVEFORMS, clip.path, size, [&] { add_intent(intents, StartWaveform{clip.path, size}); });
    paint_waveform(p, track, waveform, v.trim, d);

    const Rect selection{{track_x(v.trim.start, track, d), track.min.y}, {track_x(v.trim.end, track, d), track.max.y}};
    p.rect_filled(selection, 0, color_alpha(kSelection, 0.07f));
    p.rect_stroke(selection, 0, kSelection, 2);

    // The handles take the pointer before the track areas around them. The
    // rest of the frame draws the range and the playhead as they were moved.
    TrimRange trim = v.trim;
    // The time to jump to, set by a handle or by a track area and sent once after both were asked.
    // While it is set, the playhead follows it.
    std::optional<double> seek;
    auto [left, right] = handle_rects(track, trim, d);
    // The area that takes the pointer reaches 4 points beyond the handle on both sides, so a
    // handle 14 wide can be grabbed over 22 points.
    const Rect left_sense{{left.min.x - 4, left.min.y}, {left.max.x + 4, left.max.y}};
    const Rect right_sense{{right.min.x - 4, right.min.y}, {right.max.x + 4, right.max.y}};
    const Response lh = interact(left_sense, id_from_bytes("h-l"), Sense::Click);
    const Response rh = interact(right_sense, id_from_bytes("h-r"), Sense::Click);
    const float pointer_x = ImGui::GetIO().MousePos.x;
    const HandleDrag dragged = handle_drag(lh, rh);
    if (dragged == HandleDrag::Start) {
        // The edge goes to the pointer's time: 150 points into a track 600 wide gives 7.5 s of a
        // 30 s clip. The whole range is taken back because pushing one handle against the other
        // moves both, and the seek uses the edge after these limits so that the picture shows the
        // actual cut.
        trim = drag_start_handle(track_time(pointer_x, track, d), trim, d);
        seek = trim.start;
    } else if (dragged == HandleDrag::End) {
        trim = drag_end_handle(track_time(pointer_x, track, d), trim, d);
        seek = trim.end;
    }
    if (dragged != HandleDrag::None) add_intent(intents, SetTrim{trim.start, trim.end});
    if (lh.hovered || rh.hovered || dragged != HandleDrag::None) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    // The track between the handles, left of them and right of them, each beginning where a
    // handle's grab area ends. The min and max keep an area from getting a negative width: with
    // the start at 0 the left grab area begins 11 points before the track, so the area beside it
    // shrinks to nothing and is skipped below.
    const Rect areas[] = {
        {{left_sense.max.x, track.min.y}, {std::max(left_sense.max.x, right_sense.min.x), track.max.y}},
        {track.min, {std::max(track.min.x, left_sense.min.x), track.max.y}},
        {{std::min(track.max.x, right_sense.max.x), track.min.y}, track.max},
    };
    const char* ids[] = {"tl", "tl-l", "tl-r"};
    for (std::size_t i = 0; i < std::size(areas); ++i) {
        if (areas[i].width() <= 0) continue;
        const Response r = interact(areas[i], id_from_bytes(ids[i]), Sense::Click);
        if (r.held || r.clicked) seek = track_time(pointer_x, track, d);
    }
    if (seek) add_intent(intents, SeekClip{*seek});

    // Worked out again because a drag may have changed the range since the first call; the handles
    // are then painted where they are now.
    std::tie(left, right) = handle_rects(track, trim, d);
    paint_handle(p, left, v.grad);
    paint_handle(p, right, v.grad);

    if (v.player) {
        // A seek of this frame has only been added as an intent, so the player's own position
        // would still show the old place.
        const float x = track_x(seek.value_or(v.player->position()), track, d);
        p.line({x, track.min.y - 4}, {x, track.max.y + 4}, kWhite, 2);
        p.circle_filled({x, track.min.y - 4}, 4, kWhite);
    }

    const auto labels = timeline_labels(d);
    const FontId font = font_id(11, FontWeight::Semi);
    const float y = track.max.y + 16;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const float x = track.min.x + track.width() * static_cast<float>(i) / 4.0f;
        // The outer labels are aligned inwards so that they end flush with the track; the three
        // between are centred on their quarter.
        const Align2 align = i == 0 ? kLeftCenter : (i == 4 ? kRightCenter : kCenterCenter);
        paint_text(p, {x, y}, align, font, palette::kTextMuted, labels[i]);
    }
}

namespace {

void trim_card(const ClipPageView& v, Painter& p, const ClipViewLayout& l, double d, Intents& intents) {
    paint_card(p, l.trim_card, 16);
    const float y = l.trim_card.min.y + 22;
    const Rect title = paint_text(p, {l.trim_card.min.x + 20, y}, kLeftCenter, font_id(13.5f, FontWeight::Bold),
                                  palette::kTextPrimary, "Zuschneiden");
    // A narrow card shortens the hint rather than writing it over the title.
    const FontId hint_font = font_id(12, FontWeight::Regular);
    // The room between the title's right edge plus a gap of 16 and the card's inset of 20. A card
    // 400 wide with a title 90 wide leaves 400 - 20 - (20 + 90 + 16) = 254 points; the max stops a
    // very narrow card from giving a negative width.
    const float hint_room = std::max(l.trim_card.max.x - 20 - (title.max.x + 16), 0.0f);
    paint_text(p, {l.trim_card.max.x - 20, y}, kRightCenter, hint_font, palette::kTextMuted,
               elide_text(p, trim_header_text(v.trim, d), hint_font, hint_room));
    trim_timeline(v, p, l.track, d, intents);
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
    // The running y moves on whether or not the button was clicked. A caller that wants two
    // buttons side by side passes a copy and sets it back in between.
    y += kSideButtonStep;
    return clicked;
}

// Nothing is exported while the whole clip is chosen; the user gets a hint instead. For a clip of
// 30 s, 0.04 to 29.97 still counts as the whole clip, while 0 to 29.9 is exported.
ClipsIntent export_intent(const ClipPageView& v, double d) {
    if (whole_clip_selected(v.trim, d))
        return ClipsToast{"Erst Ausschnitt wählen", "Zieh die lila Griffe in der Zeitleiste", true};
    return StartTrimExport{v.clip.path, v.trim.start, v.trim.end};
}

// The title as the field holds it after this frame's typing.
std::string title_field(const ClipPageView& v, Painter& p, float x, float& y, Intents& intents) {
    paint_text(p, {x, y}, kLeftTop, font_id(12, FontWeight::Semi), palette::kTextMuted, "Titel");
    y += 20;
    const FontId font = font_id(14, FontWeight::Semi);
    ImGui::SetCursorScreenPos({x, y});
    ImGui::PushFont(kit_font(font));
    // The toolkit makes a field as high as its font plus twice this padding: 14 + 2 · 13 gives the
    // 40 points that y is advanced by below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12, std::max(0.0f, (40 - font.size) / 2)});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10);
    ImGui::SetNextItemWidth(kInnerWidth);
    // The field edits a copy; the page's stored text changes only through EditClipTitle. The copy
    // is returned so that a share clicked in the same frame already has the last keystroke.
    std::string title = v.title_edit;
    if (ImGui::InputText("##titel", &title)) add_intent(intents, EditClipTitle{title});
    // This asks about the item submitted last, so it has to come directly after the field. It also
    // holds when the field is left without a change. The edit is added before the save, so the
    // save follows the last text.
    const bool done = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    if (done) add_intent(intents, SaveClipTitle{});
    y += 40 + 18;
    return title;
}

void details_column(const ClipPageView& v, Painter& p, const ClipViewLayout& l, Intents& intents) {
    const ClipInfo& clip = v.clip;
    paint_card(p, l.details, 18);
    const float x = l.details.min.x + 20;
    float y = l.details.min.y + 20;
    const std::string title = title_field(v, p, x, y, intents);

    // Stays empty for a clip without a game: the row shows a dash in its place, while the share
    // below receives the empty name.
    const std::string game = clip_game_name(v.games, clip);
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
    // The first button now lies 20 + 20 + 58 + 4 · 30 + 10 = 228 points below the card's top.
    // ClipViewLayout::first_button_y describes the same button but is not read here, so a change
    // to a row or gap above must be matched there.
    y += 10;

    const TextureRef grad = v.grad;
    if (side_button(x, kInnerWidth, grad, p, y, {.label = "Link erstellen", .icon = "link", .kind = ButtonKind::Image},
                    "share")) {
        // A title of nothing but white space falls back to the clip's stored one, so a share does
        // not start from a blanked field.
        const std::string edited = trim_white_space(title);
        add_intent(intents, 
            BeginShare{edited.empty() ? clip.title : edited, game, clip.game_id, clip.path, clip.thumbnail});
    }
    const StyledButton trim{.label = v.trimming ? "Wird gespeichert …" : "Ausschnitt speichern",
                            .icon = "scissors",
                            .enabled = !v.trimming,
                            .kind = ButtonKind::Subtle};
    // The trimming flag is tested besides the disabled look, so no second export is requested
    // while one runs, whatever the button reports.
    if (side_button(x, kInnerWidth, grad, p, y, trim, "trim") && !v.trimming)
        add_intent(intents, export_intent(v, timeline_duration(clip.duration)));
    if (side_button(x, kInnerWidth, grad, p, y, {.label = "Im Ordner zeigen", .icon = "folder", .kind = ButtonKind::Subtle},
                    "folder"))
        add_intent(intents, ShowClipInFolder{clip.path});

    // Two buttons of 136 and a gap of 8 fill the 280 points. Both start from the same y, which is
    // why row_y is set back after the first.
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
    // The intent names the wanted state rather than a switch, so handling it twice gives the same
    // result.
    if (fav_clicked) add_intent(intents, SetClipFavourite{clip.path, !clip.fav});
    if (del_clicked) add_intent(intents, ask_delete_clip(clip));
}

void preview(const ClipPageView& v, Painter& p, const ClipViewLayout& l, Intents& intents) {
    const ClipInfo& clip = v.clip;
    const GameInfo game = clip_game(v.games, clip);
    paint_shadow(p, l.preview, 18, color_alpha(parse_hex_color(game.color1), 0.25f), 40);
    paint_preview_frame(v, p, l.preview, 18);
    p.rect_stroke(l.preview, corner_radius(18), white_veil(30), 1.0f);
    paint_text(p, {l.preview.min.x + 20, l.preview.min.y + 22}, kLeftCenter, font_id(11, FontWeight::Black),
               white_veil(191), clip.game.empty() ? std::string("CLIP") : to_upper(clip.game));

    // The control bar and the volume pop-up lie over the picture and take
    // their own clicks.
    const ClickArea video = overlap_click_area(l.video_area, id_from_bytes("video"));
    // The double click is tested first, so a frame in which both hold asks for full screen and
    // does not also toggle playback.
    if (video.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        add_intent(intents, SetFullscreen{true});
    else if (video.clicked)
        add_intent(intents, TogglePlayInSelection{});

    if (!v.player || !v.player->playing()) {
        const ImVec2 c = l.preview.center();
        const float r = pointer_over(l.video_area) ? 38.0f : 34.0f;
        p.circle_filled(c, r, white_veil(40));
        p.circle_stroke(c, r, white_veil(63), 1);
        paint_icon(p, "play", Rect::from_center({c.x + 2, c.y}, {30, 30}), kWhite);
    }
}

// The pop-up is 34 wide and 118 high and ends 6 points above the mute button. Growing its hover
// area by 6 closes that gap, so it stays open while the pointer travels up from the button. A drag
// keeps it open even when the pointer leaves it.
void volume_popup(const ClipPageView& v, Painter& p, const Rect& mute_button, Intents& intents) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = id_from_bytes("pb-vol-drag");
    const bool dragging = storage->GetBool(drag_key, false);
    const float cx = mute_button.center().x;
    const Rect popup{{cx - 17, mute_button.min.y - 124}, {cx + 17, mute_button.min.y - 6}};
    const bool open = dragging || pointer_over(mute_button) || pointer_over(popup.expand(6));
    if (!open) return;
    // Requests another frame while the pop-up is open, in which its hover is judged anew.
    push_intent(intents, RepaintAfter{std::chrono::milliseconds(100)});

    paint_shadow(p, popup, 12, premultiplied(0, 0, 0, 140), 16);
    p.rect_filled(popup, corner_radius(12), from_rgba_unmultiplied(kPopupFill.r, kPopupFill.g, kPopupFill.b, 240));
    p.rect_stroke(popup, corner_radius(12), white_veil(30), 1.0f);
    const Rect track{{cx - 4, popup.min.y + 12}, {cx + 4, popup.max.y - 12}};
    p.rect_filled(track, corner_radius(4), white_veil(35));
    const bool muted = v.player && v.player->muted();
    // Muting empties the bar but leaves the volume itself alone, so the old level shows again
    // afterwards. On the track of 94 points a volume of 50 fills the lower 47.
    const float level = muted ? 0.0f : static_cast<float>(std::min<std::uint32_t>(v.volume, 100)) / 100.0f;
    if (level > 0)
        paint_image_rect(p, Rect{{track.min.x, track.max.y - level * track.height()}, track.max}, 4, v.grad, kWhite);

    // The whole pop-up takes the press, not just the track 8 wide; a press in the margin above or
    // below the track gives 100 or 0 through the clamp.
    const Response r = interact(popup, id_from_bytes("pb-vol"), Sense::Click);
    std::optional<std::uint32_t> next;
    if (r.held || r.clicked) next = volume_at_pointer(ImGui::GetIO().MousePos.y, track.max.y, track.height());
    const float wheel = ImGui::GetIO().MouseWheel;
    if (r.hovered && wheel != 0) {
        next = volume_after_wheel(v.volume, wheel);
        ImGui::GetIO().MouseWheel = 0;  // the page below does not scroll with it
    }
    // Read at the top of the next frame. Because a set flag forces the pop-up open, the frame of
    // the release still gets here and clears it.
    storage->SetBool(drag_key, r.held);
    if (next) add_intent(intents, SetClipVolume{*next});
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

// The view of the app's open clip; none without one.
template <typename Draw>
void with_open_clip(UiApp& app, const Draw& draw) {
    if (!app.open_clip_info) return;
    const ClipInfo& clip = *app.open_clip_info;
    // The view handed to draw refers to this local and to the app's open clip, so draw must
    // neither keep it nor close the clip while it runs.
    const ClipGames games = clip_games_of(app, std::span(&clip, 1));
    draw(clip_page_view(app, clip, games));
}

}  // namespace

// The range, volume and flags are copied, while the clip, games and title text are references and
// the player and thumbnails borrowed pointers. Build a new view each frame and do not store it.
ClipPageView clip_page_view(const UiApp& app, const ClipInfo& clip, const ClipGames& games) {
    return ClipPageView{.clip = clip,
                        .games = games,
                        .trim = {app.clip_page.trim_start, app.clip_page.trim_end},
                        .title_edit = app.clip_page.title_edit,
                        .trimming = app.clip_page.trimming,
                        .fullscreen = app.fullscreen,
                        .volume = app.clip_page.volume,
                        .player = app.player.get(),
                        .grad = app.grad_texture(),
                        .thumbnails = app.thumbnails.get(),
                        .now = app.now()};
}

void toggle_play_in_selection(UiApp& app) {
    toggle_play_in_selection(app.player.get(), {app.clip_page.trim_start, app.clip_page.trim_end});
}

void paint_preview_frame(UiApp& app, Painter& p, const Rect& area) { paint_preview_frame(app, p, area, 0); }

void paint_preview_frame(UiApp& app, Painter& p, const Rect& rect, float radius) {
    with_open_clip(app, [&](const ClipPageView& v) { paint_preview_frame(v, p, rect, radius); });
}

void paint_preview_frame(const ClipPageView& v, Painter& p, const Rect& rect, float radius) {
    const float rad = corner_radius(radius);
    p.rect_filled(rect, rad, kBlack);
    // A picture with a zero side counts as none, since the scaling below divides by both sides.
    const auto usable = [](const std::optional<TextureRef>& t) { return t && t->width > 0 && t->height > 0; };
    std::optional<TextureRef> picture = v.player ? v.player->picture() : std::nullopt;
    // Until the player has decoded its first picture, the clip's own
    // thumbnail stands in for it; the art only where there is none.
    if (!usable(picture)) picture = clip_thumbnail(v.thumbnails, v.clip, v.now);
    if (!usable(picture)) {
        paint_clip_placeholder(p, rect, clip_game(v.games, v.clip), radius, true);
        return;
    }
    const float tw = static_cast<float>(picture->width), th = static_cast<float>(picture->height);
    // The smaller factor fits the whole picture in, enlarging it if need be. A picture of 1440 ×
    // 1080 in a frame of 960 × 540 gets 0.5 and becomes 720 × 540, with 120 points of the black
    // fill on either side.
    const float s = std::min(rect.height() / th, rect.width() / tw);
    const Rect shown = Rect::from_center(rect.center(), {tw * s, th * s});
    // Only a picture that covers the frame to within 2 points gets its rounded corners; one with
    // black bars keeps square corners, as they do not meet the frame's.
    const bool fills = std::abs(shown.width() - rect.width()) <= 2 && std::abs(shown.height() - rect.height()) <= 2;
    p.image(*picture, shown, {0, 0}, {1, 1}, kWhite, fills ? rad : 0.0f);
}

void player_controls(UiApp& app, Painter& p, const Rect& bar) {
    with_open_clip(app, [&](const ClipPageView& v) { player_controls(v, p, bar, app.intents); });
}

void player_controls(const ClipPageView& v, Painter& p, const Rect& bar, Intents& intents) {
    const float y = bar.max.y - 26;
    const Color top = kTransparent, bottom = premultiplied(0, 0, 0, 200);
    // Two triangles sharing a diagonal form the shade, clear at the top edge and darkest at the
    // bottom, which keeps the white controls readable on a bright picture.
    const MeshVertex vertices[] = {{bar.min, top}, {{bar.max.x, bar.min.y}, top}, {bar.max, bottom}, {{bar.min.x, bar.max.y}, bottom}};
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    p.mesh(vertices, indices);

    const bool playing = v.player && v.player->playing();
    if (control_button(p, Rect::from_center({bar.min.x + 30, y}, {32, 32}), "pb-play", playing ? "pause" : "play", kWhite,
                       18))
        add_intent(intents, TogglePlayInSelection{});

    const double d = timeline_duration(v.clip.duration);
    const double position = shown_position(v);
    const FontId time_font = font_id(12.5f, FontWeight::Semi);
    const Rect now_text = paint_text(p, {bar.min.x + 56, y}, kLeftCenter, time_font, kWhite, reelvane::format_duration(position));
    const Rect total = paint_text(p, {now_text.max.x + 4, y}, kLeftCenter, time_font, palette::kTextMuted,
                                  fmt::format("/ {}", reelvane::format_duration(d)));

    const Rect mute = Rect::from_center({bar.max.x - 66, y}, {32, 32});
    const bool muted = v.player && v.player->muted();
    // The player is tested after the button on purpose: the other way round, the button would not
    // be drawn without a player. Its click is then ignored.
    if (control_button(p, mute, "pb-mute", muted ? "mute" : "volume", muted ? color_alpha(kWhite, 0.45f) : kWhite, 18) &&
        v.player)
        add_intent(intents, SetClipMuted{!muted});
    if (control_button(p, Rect::from_center({bar.max.x - 30, y}, {32, 32}), "pb-full", "full", kWhite, 18))
        add_intent(intents, SetFullscreen{!v.fullscreen});

    // The scrub line takes what the time text and the mute button leave over, and the max keeps
    // its right end from falling left of its start in a narrow bar. The line is 4 high, but the
    // area below takes the pointer over 20.
    const Rect scrub_track{{total.max.x + 16, y - 2}, {std::max(total.max.x + 16, mute.min.x - 28), y + 2}};
    const Rect scrub_sense{{scrub_track.min.x, y - 10}, {scrub_track.max.x, y + 10}};
    const Response scrub = interact(scrub_sense, id_from_bytes("scrub"), Sense::Click);
    double knob_at = position;
    if (scrub.held || scrub.clicked) {
        const double target = track_time(ImGui::GetIO().MousePos.x, scrub_track, d);
        add_intent(intents, SeekClip{target});
        // The knob shows the target at once, as the seek is only an intent so far. Without a
        // player it stays at 0, because nothing would follow the seek.
        if (v.player) knob_at = target;
        if (scrub.hovered) set_hand_cursor();
    }
    p.rect_filled(scrub_track, corner_radius(2), white_veil(51));
    const float knob_x = track_x(knob_at, scrub_track, d);
    if (knob_x > scrub_track.min.x)
        paint_image_rect(p, Rect{scrub_track.min, {knob_x, scrub_track.max.y}}, 2, v.grad, kWhite);
    p.circle_filled({knob_x, y}, scrub.hovered || scrub.held ? 7.0f : 5.0f, kWhite);

    // Comes last so that the pop-up is painted over the shade, which it overlaps above the mute
    // button.
    volume_popup(v, p, mute, intents);
}

bool clip_view_back_bar(Painter& p, std::string_view title, TextureRef grad, Intents& intents) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const StyledButton back{.label = "Zurück", .icon = "back", .height = kBackButtonHeight, .kind = ButtonKind::Subtle};
    ImGui::PushID("zurueck");
    const Response r = styled_button(p, back, grad);
    ImGui::PopID();
    paint_text(p, {r.rect.max.x + 14, origin.y + kBackButtonHeight / 2}, kLeftCenter, font_id(12.5f, FontWeight::Regular),
               palette::kTextMuted, fmt::format("Clips / {}", title));
    // The button has moved the layout cursor. Setting it back and reserving exactly 38 points
    // gives the bar a fixed height whatever the button left behind.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({1, kBackButtonHeight});
    if (r.clicked) add_intent(intents, ShowClips{});
    return r.clicked;
}

void clip_view_page(UiApp& app, float width) {
    if (!app.open_clip_info) {
        add_intent(app.intents, ShowClips{});
        return;
    }
    // Playback never runs past the right handle, whatever this frame draws.
    hold_at_trim_end(app.player.get(), app.clip_page.trim_end);
    with_open_clip(app, [&](const ClipPageView& v) { clip_view_page(v, width, app.intents); });
}

void clip_view_page(const ClipPageView& v, float width, Intents& intents) {
    DrawListPainter p = window_painter();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The back bar has already added ShowClips, so the rest of the clip's page, with its own
    // clicks, is left out of this frame.
    if (clip_view_back_bar(p, v.clip.title, v.grad, intents)) return;

    const ClipViewLayout l = clip_view_layout(top.x, top.y + kBackButtonHeight + kClipBackBarGap, width);
    const double d = timeline_duration(v.clip.duration);
    // The picture has to come before the controls: its click area and the control bar share 4
    // points, since one leaves out the lowest 60 and the other takes the lowest 64, and the later
    // one lies on top.
    preview(v, p, l, intents);
    player_controls(v, p, l.controls, intents);
    trim_card(v, p, l, d, intents);
    details_column(v, p, l, intents);

    // Everything above was placed at absolute points. The empty item spans the page down to the
    // lower of the details column and the trim card, which tells the surrounding window how far
    // its content reaches for scrolling.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy({width, std::max(l.details.max.y, l.trim_card.max.y) - top.y});
}

}  // namespace reelvane::ui
