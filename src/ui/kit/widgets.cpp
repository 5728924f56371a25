/*
 * Draws the kit's controls and small painted pieces and reports what the user did to them in this
 * frame. The chosen values belong to the caller: a control gets the current one, paints it and
 * returns a click or a new value, which shows as selected once the caller passes it back in. What
 * has to last between frames here, the switch's animation and the custom mode of the frame rate
 * choice, sits in ImGui's state storage under the control's id. That choice is built on the
 * segmented one, and the dropdown hands its open list to a function of its own.
 */
#include "ui/kit/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/style.hpp"

namespace reelvane::ui {
namespace {

// The order is the screen order: corner_cell_rect puts indices 0 to 2 in the top row and 3 to 5 in
// the bottom row. The second text is the tooltip for an index the caller gave none for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCorners{{
    {"tl", "oben links"},
    {"tc", "oben Mitte"},
    {"tr", "oben rechts"},
    {"bl", "unten links"},
    {"bc", "unten Mitte"},
    {"br", "unten rechts"},
}};

constexpr float kToggleSeconds = 0.15f;
constexpr float kTrackWidth = 170;

// Hashes the index with the parent id as seed, so the cells of one control differ from each other
// and from those of another control. The copy gives the hash a fixed 8 bytes to read.
ImGuiID child_id(ImGuiID parent, std::size_t index) {
    const std::uint64_t i = index;
    return ImHashData(&i, sizeof i, parent);
}

std::uint8_t trunc_byte(float v) { return saturating_cast<std::uint8_t>(v); }

bool is_fps_preset(std::uint32_t fps) { return std::ranges::find(kFpsPresets, fps) != std::end(kFpsPresets); }

}  // namespace

// The position t runs from 0 (off) to 1 (on); the argument only sets where it is heading. A full
// change takes 0.15 s, so at 60 frames per second a step is about 0.11 and the knob arrives after
// some nine frames.
Response toggle_switch(Painter& p, bool on, TextureRef gradient) {
    const ImGuiID id = id_from_cursor("toggle_switch");
    Response r = allocate({44, 24}, id, Sense::Click);

    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float target = on ? 1.0f : 0.0f;
    // The default of -1 lies outside the range of t, so an id with nothing stored is told apart
    // from a switch that is off.
    float t = storage->GetFloat(id, -1.0f);
    if (t < 0.0f) {
        t = target;  // first sight: no animation
    } else if (t != target) {
        const float step = ImGui::GetIO().DeltaTime / kToggleSeconds;
        // The limits make t land exactly on the target, which ends the stepping even when a long
        // frame would overshoot.
        t = on ? std::min(t + step, 1.0f) : std::max(t - step, 0.0f);
    }
    storage->SetFloat(id, t);
    // Without this request the knob could stop half way when no input causes another frame.
    if (t > 0.0f && t < 1.0f) request_kit_repaint();

    constexpr float kRadius = 12;
    // The two faces cross-fade: at either end just one is drawn, in between both are.
    if (t > 0.0f) p.image(gradient, r.rect, {0, 0}, {1, 1}, white_veil(trunc_byte(255.0f * t)), kRadius);
    if (t < 1.0f) {
        p.rect_filled(r.rect, kRadius, white_veil(trunc_byte(25.5f * (1.0f - t))));
        p.rect_stroke(r.rect, kRadius, scale_channels(white_veil(30), 1.0f - t), 1.0f);
    }
    // The knob's centre moves from 12 to 32 within the 44 points, which with radius 9 leaves 3
    // points free at both ends.
    p.circle_filled({r.rect.min.x + 12 + 20 * t, r.rect.center().y}, 9, color_lerp(palette::kKnobOff, kWhite, t));
    if (r.hovered) set_hand_cursor();
    return r;
}

// Returns the index clicked in this frame, also when it is the selected one, and nothing
// otherwise. An empty selection highlights no cell.
std::optional<std::size_t> segmented_choice(Painter& p, std::span<const std::string_view> options,
                                            std::optional<std::size_t> selected) {
    const FontId font = font_id(12.5f, FontWeight::Semi);
    std::vector<float> widths;
    // Starts with the padding of 4 points at both ends. Texts 30 and 50 wide give cells of 54 and
    // 74 and a control of 136.
    float total = 8;
    for (std::string_view o : options) {
        widths.push_back(p.text_width(o, font) + 24);
        total += widths.back();
    }
    const ImGuiID base = id_from_cursor("segmented_choice");
    // The area only reserves the space; the clicks are taken by the cells, each under an id of its
    // own.
    const Response area = allocate({total, 36}, 0, Sense::Hover);
    p.rect_filled(area.rect, 10, white_veil(10));
    p.rect_stroke(area.rect, 10, white_veil(17), 1.0f);

    std::optional<std::size_t> clicked;
    float x = area.rect.min.x + 4;
    const float y = area.rect.min.y + 4;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Rect cell = Rect::from_size({x, y}, {widths[i], 28});
        x += widths[i];
        const Response c = interact(cell, child_id(base, i), Sense::Click);
        Color label = palette::kTextSecondary;
        if (selected == i) {
            p.rect_filled(cell, 7, color_alpha(palette::kViolet, 0.22f));
            p.rect_stroke(cell, 7, color_alpha(palette::kViolet, 0.45f), 1.0f);
            label = kWhite;
        } else if (c.hovered) {
            p.rect_filled(cell, 7, white_veil(12));
            label = palette::kTextPrimary;
        }
        paint_text(p, cell.center(), kCenterCenter, font, label, options[i]);
        if (c.hovered) set_hand_cursor();
        if (c.clicked) clicked = i;
    }
    return clicked;
}

std::span<const std::pair<std::string_view, std::string_view>> corner_codes() { return kCorners; }

// Three cells to a row, 37 apart across and 30 down, starting 6 points in. Index 4 is column 1,
// row 1, so it starts at (43, 36) from the grid's corner. In the picker's 120 x 68 area this
// leaves 6 points on the far sides as well.
Rect corner_cell_rect(const Rect& grid, std::size_t i) {
    const ImVec2 at(grid.min.x + 6 + float(i % 3) * 37, grid.min.y + 6 + float(i / 3) * 30);
    return Rect::from_size(at, {34, 26});
}

// Returns the code of the clicked cell. The salt keeps the ids of several pickers apart, and a
// current code that is not in the table marks no cell.
std::optional<std::string> corner_picker(Painter& p, std::string_view salt, std::string_view current,
                                         TextureRef gradient, std::span<const std::string_view> tooltips) {
    const ImGuiID base = id_from_bytes("corner_picker", salt);
    const Response area = allocate({120, 68}, 0, Sense::Hover);
    p.rect_filled(area.rect, 8, white_veil(10));
    p.rect_stroke(area.rect, 8, white_veil(30), 1.0f);

    std::optional<std::string> clicked;
    for (std::size_t i = 0; i < kCorners.size(); ++i) {
        const auto& [code, own_label] = kCorners[i];
        // The caller's list may be shorter than six or empty; the remaining cells fall back to the
        // table's text.
        const std::string_view label = i < tooltips.size() ? tooltips[i] : own_label;
        const Rect cell = corner_cell_rect(area.rect, i);
        const Response c = interact(cell, child_id(base, i), Sense::Click);
        const Rect marker = Rect::from_center(cell.center(), {18, 6});
        if (code == current)
            p.image(gradient, marker, {0, 0}, {1, 1}, kWhite, 3);
        else
            p.rect_filled(marker, 3, white_veil(c.hovered ? 89 : 35));
        if (c.hovered) {
            set_hand_cursor();
            // The view need not end in a null byte, so its length is passed along; the fixed
            // format also keeps a percent sign in a label literal.
            ImGui::SetTooltip("%.*s", int(label.size()), label.data());
        }
        if (c.clicked) clicked = std::string(code);
    }
    return clicked;
}

// Shows five presets and a sixth segment for a custom rate with a number field beside it. A preset
// is reported at once, a custom number only when editing ends. Until then the result is unchanged
// with the current rate, while the number being edited is kept in the storage.
FpsChoice fps_slider(Painter& p, std::string_view salt, std::uint32_t current) {
    const ImGuiID custom_id = id_from_bytes("fps_custom", salt);
    const ImGuiID edit_id = id_from_bytes("fps_edit", salt);
    ImGuiStorage* memory = ImGui::GetStateStorage();
    constexpr int kNoEdit = 0;  // edit values are 10..240, so 0 marks "none kept"

    std::array<std::string, 6> labels;
    for (std::size_t i = 0; i < 5; ++i) labels[i] = std::to_string(kFpsPresets[i]);
    const bool preset = is_fps_preset(current);
    labels[5] = preset ? "Eigene …" : fmt::format("Eigene: {}", current);
    std::array<std::string_view, 6> views;
    std::ranges::copy(labels, views.begin());

    // A rate outside the presets forces custom mode. The stored flag keeps the mode when the
    // custom number happens to equal a preset, which would otherwise close the field.
    const bool custom = !preset || memory->GetBool(custom_id, false);
    std::optional<std::size_t> selected;
    if (custom)
        selected = 5;
    else
        selected = std::size_t(std::ranges::find(kFpsPresets, current) - std::begin(kFpsPresets));

    const auto clicked = segmented_choice(p, views, selected);
    // Leaving custom mode also forgets the edited number, so the next custom edit starts from the
    // rate then in force.
    if (clicked && *clicked < 5) {
        memory->SetBool(custom_id, false);
        memory->SetInt(edit_id, kNoEdit);
        return {true, kFpsPresets[*clicked]};
    }
    // Past this point the field is drawn: either custom mode was on already or its segment was
    // clicked in this frame.
    if (!custom && !clicked) {
        memory->SetBool(custom_id, false);
        memory->SetInt(edit_id, kNoEdit);
        return {false, current};
    }

    int edit = memory->GetInt(edit_id, kNoEdit);
    if (edit == kNoEdit) edit = int(std::clamp<std::uint32_t>(current, 10, 240));
    ImGui::SameLine(0, 6);
    const FontId field_font = font_id(13.5f, FontWeight::Regular);
    ImGui::PushOverrideID(edit_id);
    ImGui::PushFont(kit_font(field_font));
    // The padding fills the field up to 34 points: (34 - 13.5) / 2 = 10.25 above and below the
    // text.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, (34 - field_font.size) / 2));
    ImGui::SetNextItemWidth(96);
    ImGuiIO& io = ImGui::GetIO();
    // The setting applies to the whole ImGui context, so it is put back right after the field to
    // leave other drag fields as they were.
    const bool click_to_type = io.ConfigDragClickToInputText;
    io.ConfigDragClickToInputText = true;  // a plain click types a number, a drag drags
    ImGui::DragInt("##fps", &edit, 0.5f, 10, 240, "%d FPS", ImGuiSliderFlags_AlwaysClamp);
    io.ConfigDragClickToInputText = click_to_type;
    // True in the one frame in which the drag or the typing ends. It refers to the last item, so
    // it is read directly after the field.
    const bool done = ImGui::IsItemDeactivated();
    if (ImGui::IsItemHovered()) {
        set_hand_cursor();
        ImGui::SetTooltip("%s", "Ziehen oder klicken und Zahl eintippen (10–240)");
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::PopID();
    edit = std::clamp(edit, 10, 240);
    memory->SetInt(edit_id, edit);
    memory->SetBool(custom_id, true);
    if (done) return {std::uint32_t(edit) != current, std::uint32_t(edit)};
    return {false, current};
}

// A 170 point track with the percentage at the right end of the 224 points. The knob is painted
// from the passed value, so a new value shows only after the caller has taken it over.
SliderResult slider_widget(Painter& p, std::uint32_t value, std::uint32_t lo, std::uint32_t hi, std::uint32_t step,
                           TextureRef gradient) {
    const Response r = allocate({224, 24}, id_from_cursor("slider_widget"), Sense::Click);
    // A step of 0 would divide by zero below.
    const std::uint32_t s = step == 0 ? 1 : step;
    const float left = r.rect.min.x;
    const float cy = r.rect.center().y;
    // With an empty or reversed range the knob stays at the left and no change is reported; this
    // also keeps the divisor and the limits of the clamp valid.
    const bool has_range = hi > lo;

    p.rect_filled({{left, cy - 3}, {left + kTrackWidth, cy + 3}}, 3, white_veil(25));
    float knob_x = left;
    if (has_range) {
        // Computed in double because an unsigned subtraction would wrap for a value below the
        // lower limit; here it turns negative and is clamped to 0.
        const double f = std::clamp((double(value) - double(lo)) / (double(hi) - double(lo)), 0.0, 1.0);
        knob_x = left + float(f) * kTrackWidth;
        p.image(gradient, {{left, cy - 3}, {knob_x, cy + 3}}, {0, 0}, {1, 1}, kWhite, 3);
    }
    p.circle_filled({knob_x, cy}, 8, kWhite);
    p.circle_stroke({knob_x, cy}, 8, palette::kViolet, 2);
    paint_text(p, {r.rect.max.x, cy}, kRightCenter, font_id(12.5f, FontWeight::Semi), palette::kTextSecondary,
               fmt::format("{} %", value));

    SliderResult out;
    if (has_range && (r.held || r.clicked)) {
        const double f = std::clamp((double(ImGui::GetIO().MousePos.x) - left) / kTrackWidth, 0.0, 1.0);
        // Rounds to the nearest step counted from the lower limit. With 0 to 100 in steps of 5, a
        // mouse 75 points along the track gives 0.441, 8.8 steps, rounded to 9, hence 45.
        const double steps = std::round(f * (double(hi) - double(lo)) / double(s));
        const auto n = saturating_cast<std::uint64_t>(double(lo) + double(s) * steps);
        if (n != value) {
            out.changed = true;
            // The last step can pass the upper limit when the range is no multiple of the step: 10
            // to 100 in steps of 20 rounds 4.5 up to 5 at the right end, which is 110, and is cut
            // to 100.
            out.value = std::uint32_t(std::clamp<std::uint64_t>(n, lo, hi));
        }
    }
    out.finished = r.clicked || r.drag_stopped;
    if (r.hovered) set_hand_cursor();
    return out;
}

// Fills the open list and returns the id, not the label, of the option picked in this frame. It
// paints through the current window's own painter because the popup is a separate window.
std::optional<std::string> dropdown_options(std::string_view current, std::span<const DropdownOption> options) {
    std::optional<std::string> chosen;
    const FontId font = font_id(12.5f, FontWeight::Semi);
    DrawListPainter list = window_painter();
    for (std::size_t i = 0; i < options.size(); ++i) {
        // The rows share one ImGui label, so the index has to make their ids distinct.
        ImGui::PushID(int(i));
        // The label is painted as data: ImGui would cut it at "##".
        const ImVec2 text_at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##option", options[i].id == current, 0, ImVec2(0, font.size))) chosen = options[i].id;
        if (ImGui::IsItemHovered()) set_hand_cursor();
        list.text(text_at, font, palette::kTextPrimary, options[i].label);
        ImGui::PopID();
    }
    return chosen;
}

std::optional<std::string> dropdown_widget(Painter& p, std::string_view salt, std::string_view current,
                                           std::span<const DropdownOption> options, float width) {
    // An id that matches no option is shown as it is; among equal ids the first label wins.
    std::string_view closed = current;
    for (const auto& o : options)
        if (o.id == current) {
            closed = o.label;
            break;
        }
    const FontId font = font_id(12.5f, FontWeight::Semi);
    ImGui::PushOverrideID(id_from_bytes("dropdown", salt));
    ImGui::PushFont(kit_font(font));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    const Rect frame = Rect::from_size(at, {width, h});
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##combo", "");
    // Once open, the popup is the current window and the last item is no longer the closed frame,
    // so the mouse is tested against the rectangle instead.
    const bool hovered = open ? ImGui::IsMouseHoveringRect(frame.min, frame.max) : ImGui::IsItemHovered();

    // The closed text is painted as data, clipped to the frame left of the arrow.
    const float pad = ImGui::GetStyle().FramePadding.x;
    // ImGui's arrow button is as wide as the frame is high. The maximum keeps the clip from
    // turning inside out in a very narrow dropdown.
    const Rect text_area{{frame.min.x + pad, frame.min.y}, {std::max(frame.min.x + pad, frame.max.x - h), frame.max.y}};
    p.push_clip(text_area);
    paint_text(p, {text_area.min.x, frame.center().y}, kLeftCenter, font, palette::kTextPrimary, closed);
    p.pop_clip();

    std::optional<std::string> chosen;
    if (open) {
        chosen = dropdown_options(current, options);
        ImGui::EndCombo();
    }
    if (hovered) set_hand_cursor();
    ImGui::PopFont();
    ImGui::PopID();
    return chosen;
}

void level_meter(Painter& p, const Rect& rect, float level, bool off) {
    p.rect_filled(rect, 3, white_veil(15));
    if (off) return;
    // A clamp would let NaN through, so it is replaced by silence first.
    const float l = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    const float w = l * rect.width();
    if (w <= 0.5f) return;
    // The right end turns from green to amber, reached at about 0.83, and jumps to the alert
    // colour above 0.85. A level of 0.5 is mixed at 0.6.
    const Color right = l > 0.85f ? palette::kAlert
                                  : color_lerp(palette::kLevelGreen, palette::kLevelAmber, std::min(1.2f * l, 1.0f));
    const Color left = palette::kLevelGreen;
    const float x = rect.min.x + w;
    const MeshVertex v[] = {{rect.min, left}, {{x, rect.min.y}, right}, {{x, rect.max.y}, right}, {{rect.min.x, rect.max.y}, left}};
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    p.mesh(v, idx);
}

// Painted from back to front: the full track disc, the coloured arc, then the inner disc, which
// leaves a ring 4 points wide with the text on top.
void paint_progress_ring(Painter& p, ImVec2 c, float radius, float percent, std::string_view text, Color inner) {
    constexpr int kSegments = 64;
    p.circle_filled(c, radius, white_veil(20));
    const float pct = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    // Bounded for the compiler as well: GCC's size check cannot follow the clamp of pct.
    const int n = std::clamp(saturating_round<int>(pct / 100.0f * kSegments), 0, kSegments);
    // Zero segments draw no arc, which also avoids dividing by n below. 25 % gives 16 of the 64
    // segments; 0.5 % rounds to none.
    if (n > 0) {
        std::vector<MeshVertex> v;
        std::vector<std::uint32_t> idx;
        v.reserve(std::size_t(n + 1) * 2);
        for (int i = 0; i <= n; ++i) {
            // The quarter turn back starts the arc at the top; as y grows downwards, it runs
            // clockwise.
            const float a = float(i) / kSegments * 2.0f * IM_PI - IM_PI / 2;
            // The colour is spread over the drawn arc, not the full circle, so the end is fully
            // pink at any percentage.
            const Color col = color_lerp(palette::kViolet, palette::kPink, float(i) / float(n));
            v.push_back({{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}, col});
            v.push_back({{c.x + (radius - 4) * std::cos(a), c.y + (radius - 4) * std::sin(a)}, col});
        }
        for (int i = 0; i < n; ++i) {
            // Even vertices lie on the outer edge, odd ones on the inner; two neighbouring pairs
            // form one segment of two triangles.
            const std::uint32_t o0 = 2 * i, i0 = 2 * i + 1, o1 = 2 * i + 2, i1 = 2 * i + 3;
            idx.insert(idx.end(), {o0, o1, i1, o0, i1, i0});
        }
        p.mesh(v, idx);
    }
    p.circle_filled(c, radius - 4, inner);
    paint_text(p, c, kCenterCenter, font_id(radius > 30 ? 13.0f : 10.5f, FontWeight::Bold), palette::kTextPrimary, text);
}

// A null game gives a row with a general settings icon instead of a game's own. Returns true in
// the frame of a click; selecting the row is up to the caller.
bool profile_game_row(Painter& p, const GameInfo* game, std::string_view name, std::string_view subtitle,
                      bool selected, bool running) {
    const Response r = allocate({ImGui::GetContentRegionAvail().x, 58}, id_from_cursor("profile_game_row"), Sense::Click);
    const Rect& row = r.rect;
    constexpr float kRadius = 14;
    if (selected) {
        p.rect_filled(row, kRadius, rgb(0x26, 0x18, 0x3e));
        p.rect_stroke(row, kRadius, color_alpha(palette::kViolet, 0.7f), 1.0f);
    } else {
        p.rect_filled(row, kRadius, white_veil(r.hovered ? 15 : 7));
        p.rect_stroke(row, kRadius, white_veil(r.hovered ? 30 : 17), 1.0f);
    }
    const float cy = row.center().y;
    const Rect box{{row.min.x + 14, cy - 16}, {row.min.x + 46, cy + 16}};
    if (game) {
        paint_game_icon(p, box, *game, 11);
    } else {
        p.rect_filled(box, 10, white_veil(15));
        p.rect_stroke(box, 10, white_veil(30), 1.0f);
        paint_icon(p, "sliders", Rect::from_center(box.center(), {17, 17}), palette::kTextPrimary);
    }
    const float w = row.width();
    const FontId name_font = font_id(13.5f, FontWeight::Bold);
    // The name gives up more room when the running mark shares its line: in a row 300 wide it gets
    // 174 points instead of 230. The subtitle has its line to itself.
    paint_text(p, {row.min.x + 56, cy - 9}, kLeftCenter, name_font, palette::kTextPrimary,
               elide_text(p, name, name_font, running ? w - 56 - 70 : w - 56 - 14));
    const FontId sub_font = font_id(11.5f, FontWeight::Regular);
    paint_text(p, {row.min.x + 56, cy + 10}, kLeftCenter, sub_font, selected ? palette::kTextSecondary : palette::kTextMuted,
               elide_text(p, subtitle, sub_font, w - 70));
    if (running) {
        const float x = row.max.x - 50;
        p.circle_filled({x, cy - 9}, 3, palette::kAlert);
        paint_text(p, {x + 8, cy - 9}, kLeftCenter, font_id(11, FontWeight::Bold), palette::kAlert, "läuft");
    }
    if (r.hovered) set_hand_cursor();
    return r.clicked;
}

// Placed by the dialog's top and right edges, not by the layout cursor: a square of 32 points, 12
// in from both. The salt separates the buttons of different dialogs.
bool modal_close_button(Painter& p, float top, float right, std::string_view salt) {
    const Rect rect{{right - 44, top + 12}, {right - 12, top + 44}};
    const Response r = interact(rect, id_from_bytes(salt, "x"), Sense::Click);
    if (r.hovered) {
        p.rect_filled(rect, 9, white_veil(20));
        set_hand_cursor();
    }
    paint_icon(p, "x", Rect::from_center(rect.center(), {16, 16}),
               r.hovered ? palette::kTextPrimary : palette::kTextSecondary);
    return r.clicked;
}

Rect page_title_text(Painter& p, float x, float y, std::string_view text) {
    return paint_text(p, {x, y}, kLeftTop, font_id(28, FontWeight::Bold), palette::kTextPrimary, text);
}

void separator_line(Painter& p) {
    const Response r = allocate({ImGui::GetContentRegionAvail().x, 1}, 0, Sense::Hover);
    // Drawing along the middle keeps the 1 point line inside the 1 point strip.
    const float y = r.rect.center().y;
    p.line({r.rect.min.x, y}, {r.rect.max.x, y}, white_veil(17), 1.0f);
}

// Takes the full remaining width, so tiles side by side need columns or child areas set up by the
// caller.
void stat_tile(Painter& p, std::string_view title, std::string_view text) {
    const Response r = allocate({ImGui::GetContentRegionAvail().x, 120}, 0, Sense::Hover);
    p.rect_filled(r.rect, 14, white_veil(5));
    p.rect_stroke(r.rect, 14, white_veil(17), 1.0f);
    const ImVec2 c = r.rect.center();
    paint_text(p, {c.x, c.y - 11}, kCenterCenter, font_id(14, FontWeight::Bold), palette::kTextPrimary, title);
    paint_text(p, {c.x, c.y + 12}, kCenterCenter, font_id(12.5f, FontWeight::Regular), palette::kTextMuted, text);
}

}  // namespace reelvane::ui
