/*
 * Checks the pixel-level contract of key caps and styled buttons without a window or a real font.
 * Most tests paint into a RecordingPainter, which keeps each drawn shape in order, and then
 * compare rectangles, colours and fonts with hand-computed values. Expected widths rest on the
 * painter's fixed text measure of half the font size per character, so a changed font size or
 * margin shifts many numbers at once. The last two tests run the buttons through a headless ImGui
 * to cover clicks, the cursor and placement.
 */
#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "support/recording_painter.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/kit/color.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::RecordingPainter;

TEST(KeyDisplayName, ShowsGermanKeyNames) {
    // Names without a translation come back unchanged, as "F9" does. "Numpad" becomes "Num " only
    // when something follows it: "Numpad5" gives "Num 5", while the bare word stays as it is.
    const struct { std::string_view key, shown; } kCases[] = {
        {"Ctrl", "Strg"},   {"Super", "Win"},      {"Space", "Leertaste"},   {"Escape", "Esc"},
        {"PageUp", "Bild ↑"}, {"PageDown", "Bild ↓"}, {"Backquote", "^"},     {"Numpad5", "Num 5"},
        {"NumpadAdd", "Num Add"}, {"Numpad", "Numpad"}, {"F9", "F9"},          {"", ""},
        {"ctrl", "ctrl"},  // names are case-sensitive
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(key_display_name(c.key), c.shown);
    }
}

// Splitting keeps empty parts: "Ctrl++A" yields three caps with a blank one in the middle, and an
// empty combo still yields one blank cap.
TEST(KeyCaps, SplitAtEveryPlus) {
    const struct { std::string_view combo; std::vector<std::string> caps; } kCases[] = {
        {"Ctrl+Shift+F9", {"Strg", "Shift", "F9"}},
        {"Numpad5", {"Num 5"}},
        {"F8", {"F8"}},
        {"Ctrl++A", {"Strg", "", "A"}},
        {"", {""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.combo);
        RecordingPainter p;
        const float drawn = paint_keycaps(p, 100, 50, c.combo, false, false);
        // Compares the texts in drawing order, so a blank cap must still issue a text call with an
        // empty string.
        EXPECT_EQ(p.texts(), c.caps);
        // Layout code measures first and paints later, so the width returned by painting has to
        // equal the one from measuring.
        EXPECT_FLOAT_EQ(drawn, keycaps_width(p, c.combo, false));
        EXPECT_EQ(p.of_kind(Drawn::RectFilled).size(), c.caps.size());
    }
}

TEST(KeyCaps, MeasureAndPaintByTheirSize) {
    RecordingPainter p;  // text widths: 0.5 * size per character
    // "Strg" 4 chars in Bold 11 = 22 + margin 12; "F9" = 11 + 12; one gap of 4.
    EXPECT_FLOAT_EQ(keycaps_width(p, "Ctrl+F9", false), 34 + 23 + 4);
    // Large: Bold 14 and margin 22.
    EXPECT_FLOAT_EQ(keycaps_width(p, "Ctrl+F9", true), (28 + 22) + (14 + 22) + 4);

    paint_keycaps(p, 100, 50, "F9", false, false);
    const Drawn& fill = *p.of_kind(Drawn::RectFilled).at(0);
    // The cap begins at the given x and is centred on the given y: 100 + 23 = 123 across, and 50 ±
    // 10.5 down.
    EXPECT_EQ(fill.rect, (Rect{{100, 39.5f}, {123, 60.5f}}));  // 21 high around y 50
    EXPECT_EQ(fill.color, rgb(0x2e, 0x2e, 0x34));
    EXPECT_EQ(fill.radius, 6.0f);
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, rgb(0x4e, 0x4e, 0x58));
    const Drawn& rule = *p.of_kind(Drawn::Line).at(0);
    // The line near the bottom edge is inset 4 from both sides (100 + 4 and 123 - 4) and sits half
    // a point above the lower edge at 60.5.
    EXPECT_EQ(rule.a.x, 104);
    EXPECT_EQ(rule.b.x, 119);
    EXPECT_EQ(rule.a.y, 60);
    EXPECT_EQ(rule.width, 1.5f);
    // The text centre is half a point above the cap's centre at y 50.
    EXPECT_EQ(p.find_text("F9")->rect.center().y, 49.5f);

    p.clear();
    // With both flags set the cap is 30 high instead of 21 and takes the translucent dark colours.
    paint_keycaps(p, 0, 50, "F9", true, true);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, premultiplied(0, 0, 0, 56));
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, white_veil(51));
    EXPECT_EQ(p.find_text("F9")->color, kWhite);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect.height(), 30.0f);
}

TEST(ButtonWidth, AddsIconAndKeyCaps) {
    RecordingPainter p;
    StyledButton b{.label = "Speichern"};  // 9 chars in Semi 13 = 58.5
    // The 30 is the button's own margin around the label. An icon adds 24, and key caps add their
    // own width plus a gap of 8.
    EXPECT_FLOAT_EQ(button_width(p, b), 58.5f + 30);
    b.icon = "dot";
    EXPECT_FLOAT_EQ(button_width(p, b), 58.5f + 30 + 24);
    b.key_caps = "F8";  // 11 + 12
    EXPECT_FLOAT_EQ(button_width(p, b), 58.5f + 30 + 24 + 23 + 8);
    b.height = 48;  // the bigger label font does not change the width
    EXPECT_FLOAT_EQ(button_width(p, b), 58.5f + 30 + 24 + 23 + 8);
    // A fixed width replaces the computed one even when it is smaller than the content: 40 against
    // 144 - 0.5 = 143.5 here.
    b.fixed_width = 40;
    EXPECT_FLOAT_EQ(button_width(p, b), 40);
}

// Colours that make up a button's appearance. An empty optional means that no such shape was
// drawn, which differs from one drawn fully transparent.
struct Look {
    std::optional<Color> fill;
    std::optional<Color> border;
    std::optional<Color> gradient_tint;
    Color text;
};

// Keeps the last colour of each shape kind. Key caps also draw fills, strokes and text, so they
// would overwrite the button's own colours; use this only for buttons without caps.
Look look_of(const RecordingPainter& p) {
    Look l;
    for (const auto& s : p.shapes) {
        if (s.kind == Drawn::RectFilled) l.fill = s.color;
        if (s.kind == Drawn::RectStroke) l.border = s.color;
        if (s.kind == Drawn::Image) l.gradient_tint = s.color;
        if (s.kind == Drawn::Text) l.text = s.color;
    }
    return l;
}

TEST(PaintButton, EveryKindInEveryState) {
    // The order matters: a button counts as enabled when its state is less than Disabled, so a new
    // enabled state must come before it.
    enum State { Idle, Hover, Disabled, DisabledHover };
    const Color half_white = color_alpha(kWhite, 0.5f);
    const Color half_secondary = color_alpha(rgb(0xa6, 0xa6, 0xac), 0.5f);
    // Each expected Look is positional: fill, border, gradient tint, text. The image kind has no
    // fill and shows hovering through its tint, which goes from 0xe1 grey to white.
    const struct {
        const char* name;
        ButtonKind kind;
        State state;
        Look want;
    } kCases[] = {
        {"subtle", ButtonKind::Subtle, Idle, {white_veil(15), white_veil(30), {}, rgb(0xec, 0xec, 0xee)}},
        {"subtle hovered", ButtonKind::Subtle, Hover, {white_veil(25), white_veil(45), {}, rgb(0xec, 0xec, 0xee)}},
        {"image", ButtonKind::Image, Idle, {{}, {}, rgb(0xe1, 0xe1, 0xe1), kWhite}},
        {"image hovered", ButtonKind::Image, Hover, {{}, {}, kWhite, kWhite}},
        {"ghost", ButtonKind::Ghost, Idle, {{}, {}, {}, rgb(0xa6, 0xa6, 0xac)}},
        {"ghost hovered", ButtonKind::Ghost, Hover, {white_veil(15), {}, {}, rgb(0xec, 0xec, 0xee)}},
        {"light", ButtonKind::Light, Idle, {rgb(0xe6, 0xe6, 0xe6), {}, {}, rgb(0x0a, 0x0a, 0x12)}},
        {"light hovered", ButtonKind::Light, Hover, {kWhite, {}, {}, rgb(0x0a, 0x0a, 0x12)}},
        {"danger", ButtonKind::Danger, Idle, {{}, {}, {}, rgb(0xa6, 0xa6, 0xac)}},
        {"danger hovered", ButtonKind::Danger, Hover, {color_alpha(rgb(0xff, 0x3d, 0x5a), 0.1f), {}, {}, rgb(0xff, 0x6b, 0x80)}},
        {"primary", ButtonKind::Primary, Idle, {rgb(0xe5, 0x40, 0x4f), {}, {}, kWhite}},
        {"primary hovered", ButtonKind::Primary, Hover, {rgb(0xff, 0x50, 0x69), {}, {}, kWhite}},
        // Disabled: the background stays, the text is at half opacity, hovering changes nothing.
        {"primary disabled", ButtonKind::Primary, Disabled, {rgb(0xe5, 0x40, 0x4f), {}, {}, half_white}},
        {"primary disabled hovered", ButtonKind::Primary, DisabledHover, {rgb(0xe5, 0x40, 0x4f), {}, {}, half_white}},
        {"ghost disabled hovered", ButtonKind::Ghost, DisabledHover, {{}, {}, {}, half_secondary}},
    };
    const Rect rect{{0, 0}, {120, 38}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingPainter p;
        StyledButton b{.label = "OK", .icon = "check", .enabled = c.state < Disabled, .kind = c.kind};
        paint_button(p, rect, {c.state == Hover || c.state == DisabledHover, false}, b, {});
        const Look got = look_of(p);
        EXPECT_EQ(got.fill, c.want.fill);
        EXPECT_EQ(got.border, c.want.border);
        EXPECT_EQ(got.gradient_tint, c.want.gradient_tint);
        EXPECT_EQ(got.text, c.want.text);
        EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->color, c.want.text);  // the icon takes the text colour
        // Every background shape, filled or image, must have the same corner radius of 8.
        for (const auto& s : p.shapes) {
            if (s.kind == Drawn::RectFilled || s.kind == Drawn::Image) {
                EXPECT_EQ(s.radius, 8.0f);
            }
        }
    }
}

TEST(PaintButton, PressedShrinksByOnePointAndKeepsTheContentCentred) {
    RecordingPainter idle, pressed, disabled;
    StyledButton b{.label = "Teilen", .icon = "link", .key_caps = "F8", .kind = ButtonKind::Subtle};
    const Rect rect{{10, 10}, {150, 48}};
    // Both calls are hovered, so the pressed flag is the only difference between the two
    // recordings.
    paint_button(idle, rect, {true, false}, b, {});
    paint_button(pressed, rect, {true, true}, b, {});
    EXPECT_EQ(idle.of_kind(Drawn::RectFilled).at(0)->rect, rect);
    // Shrinking (10, 10)-(150, 48) by 1 gives (11, 11)-(149, 47). The centre stays at (80, 29),
    // which is why icon and label must not move. Index 0 is the background, since the cap's fill
    // comes after it.
    EXPECT_EQ(pressed.of_kind(Drawn::RectFilled).at(0)->rect, rect.shrink(1));
    EXPECT_EQ(pressed.of_kind(Drawn::Icon).at(0)->rect, idle.of_kind(Drawn::Icon).at(0)->rect);
    EXPECT_EQ(pressed.find_text("Teilen")->rect, idle.find_text("Teilen")->rect);
    // A disabled button is never drawn pressed.
    b.enabled = false;
    paint_button(disabled, rect, {true, true}, b, {});
    EXPECT_EQ(disabled.of_kind(Drawn::RectFilled).at(0)->rect, rect);
}

TEST(PaintButton, LaysOutIconLabelAndCapsFromTheCentre) {
    RecordingPainter p;
    // label "Clip" 4 chars in Semi 13 = 26; caps "F8" = 23; total = 24 + 26 + 8 + 23 = 81.
    StyledButton b{.label = "Clip", .icon = "dot", .key_caps = "F8", .height = 38, .kind = ButtonKind::Image};
    paint_button(p, {{0, 0}, {181, 38}}, {}, b, {});
    // The width of 181 puts the centre at 90.5 and the start at exactly 50, so the icon spans 50
    // to 66, the label begins at 74 and the cap at 108. The image kind draws no fill of its own,
    // so the first recorded fill is the cap.
    const float start = 90.5f - 81.0f / 2;
    EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->rect, (Rect{{start, 11}, {start + 16, 27}}));
    EXPECT_FLOAT_EQ(p.find_text("Clip")->rect.min.x, start + 24);
    EXPECT_FLOAT_EQ(p.find_text("Clip")->font.size, 13);
    // On an image the caps take the dark look.
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect.min.x, start + 24 + 26 + 8);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, premultiplied(0, 0, 0, 56));
    // Tall buttons use the 14-point label.
    p.clear();
    b.height = 48;
    paint_button(p, {{0, 0}, {181, 48}}, {}, b, {});
    EXPECT_FLOAT_EQ(p.find_text("Clip")->font.size, 14);
}

TEST(HeadlessButtons, DisabledPrimaryGivesNoClickAndNoHandCursor) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        test::HeadlessUi ui;
        RecordingPainter p;
        bool clicked = false;
        ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
        // Clears the recorder on each run so that only the latest frame is inspected, while the
        // click is accumulated because a later frame would otherwise reset it. The cursor is read
        // inside the frame, after the button, because ImGui resets it when a new frame starts.
        auto draw = [&] {
            p.clear();
            const Response r = styled_button(p, {.label = "Speichern", .enabled = enabled, .kind = ButtonKind::Primary}, {});
            clicked |= r.clicked;
            cursor = ImGui::GetMouseCursor();
        };
        ui.click({20, 20}, draw);  // the button starts at the window's padding (8, 8)
        EXPECT_EQ(clicked, enabled);
        EXPECT_EQ(cursor == ImGuiMouseCursor_Hand, enabled);
        // Hovered: only the enabled one lights up; the disabled one keeps its red fill.
        EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, enabled ? rgb(0xff, 0x50, 0x69) : rgb(0xe5, 0x40, 0x4f));
        EXPECT_EQ(p.find_text("Speichern")->color, enabled ? kWhite : color_alpha(kWhite, 0.5f));
    }
}

TEST(HeadlessButtons, SelectionBarButtonsRunRightToLeft) {
    test::HeadlessUi ui;
    RecordingPainter p;
    const Rect bar{{0, 100}, {600, 160}};
    float right = 590;
    bool clicked_second = false;
    auto draw = [&] {
        p.clear();
        // The button call moves this edge left by its width plus a gap of 8, so it must be reset
        // on each run; otherwise the buttons would drift left between frames and the click would
        // miss.
        right = 590;
        selection_bar_button(right, bar, {}, p, {.label = "Löschen", .height = 38, .kind = ButtonKind::Danger});
        clicked_second |= selection_bar_button(right, bar, {}, p, {.label = "Teilen", .kind = ButtonKind::Subtle});
    };
    // The second button spans x 437.5 to 506.5, so x 500 falls inside it, and y 130 is the middle
    // of the bar.
    ui.click({500, 130}, draw);
    // "Löschen" 7 chars = 45.5 + 30 wide, 32 high around the bar's centre whatever its height field.
    EXPECT_FLOAT_EQ(right, 590 - 75.5f - 8 - 69 - 8);
    // The idle danger button draws neither border nor fill, so the first stroke and the first fill
    // both belong to "Teilen".
    const Drawn& teilen = *p.of_kind(Drawn::RectStroke).at(0);
    EXPECT_EQ(teilen.rect, (Rect{{590 - 75.5f - 8 - 69, 114}, {590 - 75.5f - 8, 146}}));
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, white_veil(25));  // hovered
    EXPECT_TRUE(clicked_second);
}

}  // namespace
}  // namespace reelvane::ui
