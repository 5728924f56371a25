/*
 * Lays out cards and rows at absolute screen positions on top of ImGui, measuring first and
 * drawing second. A card narrows the content region and runs the caller's body, which stacks rows;
 * a row draws its label first, because the label's height gives the line its controls are centred
 * on. Rows and cards both end by returning the cursor to their origin and submitting one dummy
 * item of their full size, so whatever follows starts below them. A clicked toggle becomes a
 * queued closure, and the queue is later either run through the app or turned into intents. The
 * size helpers repeat the widgets' measurements, since a control's place depends on its width
 * before it is drawn.
 */
#include "ui/pages/settings_rows.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/env.hpp"
#include "base/text.hpp"
#include "ui/kit/color.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

constexpr float kCardPadX = 22;
constexpr float kCardPadTop = 18;
constexpr float kCardPadBottom = 10;
constexpr float kCardRadius = 16;

// Every new line of the toolkit's layout starts at the absolute x while it
// lives, so the rows after the first stay inside the card's margin too.
class LineStart {
public:
    explicit LineStart(float x) : window_(ImGui::GetCurrentWindow()) {
        // ImGui starts a new line at window position plus indent plus column offset, so the indent
        // absorbs the difference. With those at 100, 8 and 0 and x = 130, the shift is 22. The
        // destructor subtracts the same amount, so indent changes made in between must be
        // balanced.
        shift_ = x - (window_->Pos.x + window_->DC.Indent.x + window_->DC.ColumnsOffset.x);
        window_->DC.Indent.x += shift_;
    }
    ~LineStart() { window_->DC.Indent.x -= shift_; }
    LineStart(const LineStart&) = delete;
    LineStart& operator=(const LineStart&) = delete;

private:
    ImGuiWindow* window_;
    float shift_ = 0;
};

// Text drawn as data, wrapped at the absolute x; returns its bottom.
float wrapped_text(float x, float y, float wrap_x, FontId font, Color color, std::string_view text) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::SetCursorScreenPos({x, y});
    // The wrap position is window-local while wrap_x is a screen coordinate: with the window at
    // 100, no scroll and wrap_x 500, it is 400.
    ImGui::PushTextWrapPos(wrap_x - w->Pos.x + w->Scroll.x);
    ImGui::PushFont(kit_font(font));
    ImGui::PushStyleColor(ImGuiCol_Text, color.to_vec4());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // Has to directly follow the text, as does the rectangle query below: both concern the last
    // submitted item.
    ui_map_add_item_text(text);
    return ImGui::GetItemRectMax().y;
}

}  // namespace

ContentWidth::ContentWidth(float right) : window_(ImGui::GetCurrentWindow()) {
    saved_content_ = window_->ContentRegionRect.Max.x;
    saved_work_ = window_->WorkRect.Max.x;
    // Both rectangles are narrowed because ImGui widgets take their available width from one or
    // the other. Nested scopes must end in reverse order, or an outer width is restored too early.
    window_->ContentRegionRect.Max.x = right;
    window_->WorkRect.Max.x = right;
}

ContentWidth::~ContentWidth() {
    window_->ContentRegionRect.Max.x = saved_content_;
    window_->WorkRect.Max.x = saved_work_;
}

std::vector<bool> apply_settings_edits(UiApp& app, SettingsEdits& edits) {
    std::vector<bool> applied;
    for (SettingsEdit& e : edits) applied.push_back(app.edit_settings([&e](Settings& s) { e(s); }));
    edits.clear();
    return applied;
}

EditSetting settings_edit_intent(SettingsEdit edit, std::optional<EditSetting::Toast> stored_toast) {
    // The intent is copyable, the edit may not be: it is shared.
    auto shared = std::make_shared<SettingsEdit>(std::move(edit));
    // Copies of the intent share one callable, so state an edit keeps inside itself is shared
    // between them too.
    return {[shared](Settings& s) { (*shared)(s); }, std::move(stored_toast)};
}

void push_settings_edits(Intents& intents, SettingsEdits& edits) {
    // Moving leaves empty shells in the queue, which the clear below then drops.
    for (SettingsEdit& e : edits) intents.emplace_back(SettingsIntent{settings_edit_intent(std::move(e))});
    edits.clear();
}

RowControls::RowControls(Painter& p, std::string key, float right, float center_y, float spacing)
    : p_(p), key_(std::move(key)), right_(right), left_(right), center_y_(center_y), spacing_(spacing) {}

void RowControls::place(ImVec2 size) {
    // The gap goes only between controls, so the first touches the right edge. From right = 500
    // with spacing 8, a 44 wide control spans 456 to 500 and a following 100 wide one 348 to 448.
    if (placed_ > 0) right_ -= spacing_;
    const Rect r{{right_ - size.x, center_y_ - size.y / 2}, {right_, center_y_ + size.y / 2}};
    ImGui::SetCursorScreenPos(r.min);
    right_ = r.min.x;
    left_ = r.min.x;
    tallest_ = std::max(tallest_, size.y);
    // Numbers count from the right: the rightmost control is key#0.
    if (ui_map_enabled() && !key_.empty()) ui_map_add(fmt::format("{}#{}", key_, placed_), r);
    ++placed_;
}

RowResult settings_row(Painter& p, float width, float indent, bool enabled, std::string_view label,
                       std::string_view hint, const RowControl& control) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Snaps the indent to 1/32 of a point: 18 stays 18, 18.02 becomes 18.03125.
    const float in = std::round(indent * 32.0f) / 32.0f;
    const float label_w = settings_label_width(width, indent);
    const float left = origin.x + in;

    // Label column: space 12, label, space 1 and hint, space 12.
    float bottom = wrapped_text(left, origin.y + 12, left + label_w, font_id(13.5f, FontWeight::Semi),
                                enabled ? palette::kTextPrimary : palette::kTextMuted, label);
    if (!hint.empty())
        bottom = wrapped_text(left, bottom + 1, left + label_w, font_id(12.0f, FontWeight::Regular), palette::kTextMuted,
                              hint);
    const float label_height = bottom + 12 - origin.y;

    // Control column, right to left, centred on the label block.
    float height = label_height;
    if (control) {
        // The label seeds the ID scope, so identical controls in different rows keep separate
        // ImGui state. Rows under the same parent ID therefore need distinct labels.
        ImGui::PushID(label.data(), label.data() + label.size());
        RowControls controls(p, ui_map_key(label), origin.x + width, origin.y + label_height / 2);
        {
            DisabledScope disabled(!enabled);
            control(controls);
        }
        ImGui::PopID();
        height = std::max(label_height, controls.tallest());
    }
    const Rect row{origin, {origin.x + width, origin.y + height}};
    if (ui_map_enabled()) ui_map_add(ui_map_key(label), row);
    // The label and controls moved the cursor freely; going back and reserving the whole row as
    // one item makes the next row start at its bottom edge.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
    return {row};
}

Rect settings_card(Painter& p, float width, std::string_view title, const std::function<void(float)>& body) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float content_w = std::max(width - 2 * kCardPadX, 10.0f);
    const float left = origin.x + kCardPadX;

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // The background's height is known only after the body has run, yet it must lie underneath.
    // The body is therefore recorded in channel 1, the background later in channel 0, and the
    // merge puts channel 0 first.
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);

    const FontId title_font = font_id(11.0f, FontWeight::Black);
    paint_text(p, {left, origin.y + kCardPadTop}, kLeftTop, title_font, palette::kTextMuted, to_upper(title));
    ImGui::SetCursorScreenPos({left, origin.y + kCardPadTop + title_font.size + 4});
    {
        ContentWidth column(left + content_w);
        LineStart rows(left);
        if (body) body(content_w);
    }
    // The lower bound keeps an empty card tall enough for its title: with a title size of 11 the
    // body starts 18 + 11 + 4 = 33 below the origin, so the card is at least 43 high.
    const float content_bottom = std::max(ImGui::GetCursorScreenPos().y, origin.y + kCardPadTop + title_font.size + 4);
    const Rect card{origin, {origin.x + width, content_bottom + kCardPadBottom}};

    splitter.SetCurrentChannel(list, 0);
    p.rect_filled(card, kCardRadius, palette::kCard);
    p.rect_stroke(card, kCardRadius, palette::card_border(), 1.0f);
    splitter.Merge(list);

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, card.height()});
    return card;
}

void row_connector(Painter& p, const Rect& row, float content_left) {
    // A sub-row's label is indented by 18, so a line at 6 runs in the free strip left of it.
    const float x = content_left + 6;
    p.line({x, row.min.y + 6}, {x, row.max.y - 6}, color_alpha(palette::kViolet, 0.3f), 2.0f);
}

RowResult settings_sub_row(Painter& p, float width, float content_left, bool enabled, std::string_view label,
                           std::string_view hint, const RowControl& control) {
    add_space(2);
    // The row starts at the layout cursor, while the connector uses content_left; the two line up
    // only if the cursor stands at that x.
    const RowResult r = settings_row(p, width, 18, enabled, label, hint, control);
    row_connector(p, r.rect, content_left);
    return r;
}

void toggle_edit(RowControls& c, bool on, TextureRef gradient, SettingsEdits& edits, bool Settings::*field) {
    c.place(toggle_size());
    // The flip reads the field when the edit runs, not the drawn value, so two queued flips cancel
    // out. Only the member pointer is captured, by value, so the edit can outlive this row.
    if (toggle_switch(c.painter(), on, gradient).clicked)
        edits.push_back([field](Settings& x) { x.*field = !(x.*field); });
}

ImVec2 toggle_size() { return {44, 24}; }

ImVec2 button_size(Painter& p, const StyledButton& b) { return {button_width(p, b), b.height}; }

ImVec2 segmented_size(Painter& p, std::span<const std::string_view> options) {
    const FontId font = font_id(12.5f, FontWeight::Semi);
    // 4 of padding at either end, plus 24 around each text: texts 30 and 50 wide give 8 + 54 + 74
    // = 136.
    float total = 8;
    for (std::string_view o : options) total += p.text_width(o, font) + 24;
    return {total, 36};
}

Rect segmented_cell_rect(Painter& p, std::span<const std::string_view> options, ImVec2 top_left, std::size_t i) {
    const FontId font = font_id(12.5f, FontWeight::Semi);
    float x = top_left.x + 4;
    // Font and padding must match segmented_size. With texts 30 and 50 wide, cell 1 starts at 4 +
    // 54 = 58 from the left. An index past the end yields a zero-width rectangle after the last
    // cell.
    for (std::size_t k = 0; k < i && k < options.size(); ++k) x += p.text_width(options[k], font) + 24;
    const float w = i < options.size() ? p.text_width(options[i], font) + 24 : 0;
    return Rect::from_size({x, top_left.y + 4}, {w, 28});
}

ImVec2 dropdown_size(float width) {
    // The frame height follows the current font, so the font is pushed just for this query.
    ImGui::PushFont(kit_font(font_id(12.5f, FontWeight::Semi)));
    const float h = ImGui::GetFrameHeight();
    ImGui::PopFont();
    return {width, h};
}

ImVec2 fps_slider_size(Painter& p, std::string_view salt, std::uint32_t current) {
    std::array<std::string, 6> labels;
    for (std::size_t i = 0; i < 5; ++i) labels[i] = std::to_string(kFpsPresets[i]);
    // A rate outside the presets appears in the sixth label and so widens that cell; the labels
    // must be complete before the views are taken and measured.
    const bool preset = std::ranges::find(kFpsPresets, current) != std::end(kFpsPresets);
    labels[5] = preset ? "Eigene …" : fmt::format("Eigene: {}", current);
    std::array<std::string_view, 6> views;
    std::ranges::copy(labels, views.begin());
    ImVec2 size = segmented_size(p, views);
    // The slider keeps "custom chosen" under this id; with it the number
    // field stands right of the cells.
    const bool custom = !preset || ImGui::GetStateStorage()->GetBool(id_from_bytes("fps_custom", salt), false);
    if (custom) size.x += 6 + 96;
    return size;
}

void wrapped_label(FontId font, Color color, std::string_view text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Inside a card the content region is already narrowed, so text breaks at the column's edge,
    // not the window's.
    wrapped_text(at.x, at.y, ImGui::GetContentRegionMaxAbs().x, font, color, text);
}

void add_space(float n) {
    // Moves only the cursor and submits no item. A card reads the cursor after its body, so space
    // added after the last row still makes the card taller.
    const ImVec2 c = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({c.x, c.y + n});
}

SettingsLayout::SettingsLayout() {
    // Horizontal spacing is kept and vertical set to 0; otherwise the dummy item closing each row
    // and card would add a gap of its own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
}
SettingsLayout::~SettingsLayout() { ImGui::PopStyleVar(); }

}  // namespace reelvane::ui
