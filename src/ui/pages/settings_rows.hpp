#pragma once
// The frame of the settings page's sections and of the profile editor: the
// card, the row (label and hint at the left, controls at the right), the
// connector of a sub-row, and the queue of edits a frame's rows collect.
// Controls never write the settings: each change is queued and applied
// after the card, one edit at a time.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/test_map.hpp"
#include "ui/state/intents.hpp"

struct ImGuiWindow;

namespace reelvane::ui {

class UiApp;

// One change of a copy of the settings; it owns the value it writes.
using SettingsEdit = std::move_only_function<void(Settings&)>;
using SettingsEdits = std::vector<SettingsEdit>;

// Each edit through UiApp::edit_settings, in queue order; a rejected one
// leaves its toast and the next still runs. Empties the queue; whether
// each edit was applied, in queue order.
std::vector<bool> apply_settings_edits(UiApp& app, SettingsEdits& edits);
// The same queue left for the app to apply after the frame: each edit one
// EditSetting, in queue order. Empties the queue.
void push_settings_edits(Intents& intents, SettingsEdits& edits);
// One edit as the intent that carries it.
EditSetting settings_edit_intent(SettingsEdit edit, std::optional<EditSetting::Toast> stored_toast = {});

// The right-hand part of a row: controls are placed from the right edge
// leftwards, each vertically centred on the row, once its size is known.
class RowControls {
public:
    RowControls(Painter& p, std::string key, float right, float center_y, float spacing = 8);
    // Puts the layout cursor where a control of this size goes; the next
    // one goes left of it.
    void place(ImVec2 size);
    Painter& painter() { return p_; }
    float right() const { return right_; }
    float tallest() const { return tallest_; }
    float left_edge() const { return left_; }

private:
    Painter& p_;
    std::string key_;
    float right_;
    float left_;
    float center_y_;
    float spacing_;
    float tallest_ = 0;
    int placed_ = 0;
};
using RowControl = std::function<void(RowControls&)>;

struct RowResult {
    Rect rect;
};

// Label column max(W − I − 340, 120) wide, wrapped within it; the controls
// at the right, dimmed and inert when the row is not enabled.
RowResult settings_row(Painter& p, float width, float indent, bool enabled, std::string_view label,
                       std::string_view hint, const RowControl& control);

// A card of the page: the title in upper case over the body, content
// max(W − 44, 10) wide. Returns the card's rectangle.
Rect settings_card(Painter& p, float width, std::string_view title, const std::function<void(float)>& body);

// The violet line that ties a sub-row to the row above it.
void row_connector(Painter& p, const Rect& row, float content_left);
// A sub-row as the cards stack them: space 2, the row at indent 18, then
// its connector at the card content's left.
RowResult settings_sub_row(Painter& p, float width, float content_left, bool enabled, std::string_view label,
                           std::string_view hint, const RowControl& control);

// A toggle_switch placed in the row that queues the flip of the field.
void toggle_edit(RowControls& c, bool on, TextureRef gradient, SettingsEdits& edits, bool Settings::*field);

// Sizes of the kit controls, so a row can place them before drawing.
ImVec2 toggle_size();
ImVec2 button_size(Painter& p, const StyledButton& b);
ImVec2 segmented_size(Painter& p, std::span<const std::string_view> options);
// Cell i of a segmented_choice drawn at that top-left corner (test map ids).
Rect segmented_cell_rect(Painter& p, std::span<const std::string_view> options, ImVec2 top_left, std::size_t i);
ImVec2 dropdown_size(float width);
ImVec2 fps_slider_size(Painter& p, std::string_view salt, std::uint32_t current);

// Text drawn as data at the layout cursor, wrapped at the right edge of
// the content region (a card's column).
void wrapped_label(FontId font, Color color, std::string_view text);

// The rows and cards stack without the toolkit's vertical item spacing, so
// every gap is one of add_space; a page that draws them holds this scope.
class SettingsLayout {
public:
    SettingsLayout();
    ~SettingsLayout();
    SettingsLayout(const SettingsLayout&) = delete;
    SettingsLayout& operator=(const SettingsLayout&) = delete;
};

// The window's content region narrowed to end at `right` while it lives, so
// kit widgets that fill "the available width" fill a card's or a page
// column's width.
class ContentWidth {
public:
    explicit ContentWidth(float right);
    ~ContentWidth();
    ContentWidth(const ContentWidth&) = delete;
    ContentWidth& operator=(const ContentWidth&) = delete;

private:
    ImGuiWindow* window_;
    float saved_content_;
    float saved_work_;
};

// Space of exactly n points below the last item (inside a SettingsLayout).
void add_space(float n);

}  // namespace reelvane::ui
