/*
 * Runs the kit's widgets in headless ImGui frames with a simulated mouse and checks both what they
 * return and what they draw. Most shapes go to a RecordingPainter, which is usually cleared before
 * each frame so that it holds just the latest one. The dropdown's open list is instead read from
 * ImGui's own draw list. A click takes several frames: the pointer is placed, pressed and
 * released, and the widget's result is read from the frame where it is due. Expected positions are
 * spelled out as offsets from the first widget's corner, so a layout change shows up as a failed
 * number.
 */
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <stdlib.h>

#include <cmath>

#include "support/headless_ui.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::HeadlessUi;
using test::RecordingPainter;

// The painter only records the id, so 77 need not name a real texture.
const TextureRef kGradient{reinterpret_cast<ImTextureID>(std::uintptr_t{77}), 32, 1};

// The window's padding puts every first widget at (8, 8).
constexpr float kLeft = 8, kTop = 8;

// Holds what the slider returned in the frame where the button went down and in the one where it
// came up.
struct SliderRun {
    SliderResult pressed, released;
};

// Clicks at a fraction of the 170 point track and returns both results. Every run has its own
// HeadlessUi, so no drag or hover state carries over. The value is never fed back, so a change is
// always measured against the starting value.
SliderRun click_slider(std::uint32_t value, std::uint32_t lo, std::uint32_t hi, std::uint32_t step, float fraction) {
    HeadlessUi ui;
    RecordingPainter p;
    SliderResult last;
    auto draw = [&] { last = slider_widget(p, value, lo, hi, step, kGradient); };
    // The height +12 is the middle of the track, which spans +9 to +15. A fraction of 1.25 lies
    // 212.5 points in, right of the track but still within the widget, whose text reaches to 224.
    ui.move_mouse({kLeft + fraction * 170, kTop + 12});
    // One frame with the pointer in place but no press: hovering relies on the window known from
    // the frame before.
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    // The press result is copied now because the release frame overwrites last.
    SliderRun run{last, {}};
    ui.mouse_up();
    ui.frame(draw);
    run.released = last;
    return run;
}

TEST(SliderWidget, AClickSnapsToTheNearestStep) {
    // For the first row, 0.41 of 100 is 41, or 8.2 steps of 5, which rounds to 8 steps and gives
    // 40.
    const struct {
        const char* name;
        std::uint32_t value, lo, hi, step;
        float at;
        bool changed;
        std::uint32_t want;
    } kCases[] = {
        {"41 % of 0..100 in steps of 5 is 40", 0, 0, 100, 5, 0.41f, true, 40},
        {"a click on the current value changes nothing", 40, 0, 100, 5, 0.40f, false, 0},
        {"step 0 counts as 1", 0, 0, 100, 0, 0.41f, true, 41},
        {"beyond the track clamps to the end", 0, 10, 200, 10, 1.25f, true, 200},
        {"steps start at the minimum", 100, 10, 200, 25, 0.5f, true, 110},  // 10 + 25 * round(3.8)
        {"no range: nothing changes", 50, 50, 50, 5, 0.9f, false, 0},
        {"inverted range: nothing changes", 50, 80, 20, 5, 0.9f, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const SliderRun run = click_slider(c.value, c.lo, c.hi, c.step, c.at);
        EXPECT_EQ(run.pressed.changed, c.changed);
        // Rows that expect no change hold 0 as a filler, so the value is compared only when a
        // change is expected.
        if (c.changed) {
            EXPECT_EQ(run.pressed.value, c.want);
        }
        EXPECT_FALSE(run.pressed.finished);
        // finished marks the end of the press, not a change: it is set even when the value stayed
        // the same or the range is empty.
        EXPECT_TRUE(run.released.finished);
    }
}

TEST(SliderWidget, DrawsTrackFillKnobAndPercentText) {
    HeadlessUi ui;
    RecordingPainter p;
    ui.frame([&] { slider_widget(p, 25, 0, 100, 5, kGradient); });
    // track, fill and text refer to shapes inside the recorder, so they may be used only until
    // p.clear() below.
    const Drawn& track = *p.of_kind(Drawn::RectFilled).at(0);
    EXPECT_EQ(track.rect, (Rect{{kLeft, kTop + 9}, {kLeft + 170, kTop + 15}}));
    EXPECT_EQ(track.color, white_veil(25));
    const Drawn& fill = *p.of_kind(Drawn::Image).at(0);
    // A quarter of the 170 point track is 42.5. The fill ends and the knob is centred at that same
    // x.
    EXPECT_EQ(fill.rect.max.x, kLeft + 42.5f);
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->a.x, kLeft + 42.5f);
    EXPECT_EQ(p.of_kind(Drawn::CircleStroke).at(0)->color, rgb(0xb0, 0x4e, 0xff));
    const Drawn* text = p.find_text("25 %");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->rect.max.x, kLeft + 224);
    // An empty range draws the bare track and the knob at its start.
    p.clear();
    // The minimum 9 is above the maximum 3, so there is no range to place the value 7 in.
    ui.frame([&] { slider_widget(p, 7, 9, 3, 1, kGradient); });
    EXPECT_TRUE(p.of_kind(Drawn::Image).empty());
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->a.x, kLeft);
}

// Drives one fps slider over many frames. The HeadlessUi is kept between them because the slider
// remembers its open number field from frame to frame, which a new one would forget.
struct FpsRun {
    HeadlessUi ui;
    RecordingPainter p;
    FpsChoice last;
    bool field_shown = false;

    void frame(std::uint32_t current) {
        // Clearing first means that searches see the current frame alone. It also ends the life of
        // every Drawn pointer taken from an earlier frame.
        p.clear();
        ui.frame([&] {
            // The slider gets back whatever rate the caller passes, so a chosen rate takes effect
            // only when a later frame passes it in.
            last = fps_slider(p, "std", current);
            field_shown = ImGui::GetItemRectSize().x == 96;  // the number field is the last item when shown
        });
    }
    // Clicks the middle of the cell with this label; last then holds the result of the release
    // frame. The function returns void because ASSERT_NE requires it, and a failed assertion
    // leaves only this function, not the calling test.
    void click_text(std::string_view text, std::uint32_t current) {
        frame(current);
        const Drawn* cell = p.find_text(text);
        ASSERT_NE(cell, nullptr) << text;
        // The pointer must be used before the next frame, which clears the shapes.
        ui.move_mouse(cell->rect.center());
        frame(current);
        ui.mouse_down();
        frame(current);
        ui.mouse_up();
        frame(current);
    }
};

TEST(FpsSlider, AnOwnRateShowsEigeneAndTheNumberField) {
    FpsRun run;
    run.frame(144);
    // The number field does not add to these texts, so exactly six labels are expected, one per
    // cell.
    EXPECT_EQ(run.p.texts(), (std::vector<std::string>{"30", "60", "120", "165", "240", "Eigene: 144"}));
    EXPECT_TRUE(run.field_shown);
    // The sixth cell is the selected one.
    const auto fills = run.p.of_kind(Drawn::RectFilled);
    // The selection is recognised by a fill in the accent colour at 0.22 alpha that contains the
    // middle of the label.
    const Drawn* eigene = run.p.find_text("Eigene: 144");
    bool selected = false;
    for (const Drawn* f : fills)
        if (f->color == color_alpha(rgb(0xb0, 0x4e, 0xff), 0.22f) && f->rect.contains(eigene->rect.center())) selected = true;
    EXPECT_TRUE(selected);
    // Showing a rate that is not a preset is no edit, so nothing may be reported.
    EXPECT_FALSE(run.last.changed);
}

TEST(FpsSlider, ClickingAPresetReportsItAndLeavesOwnMode) {
    FpsRun run;
    bool reported = false;
    run.frame(144);
    // This pointer is valid until the next frame, so the mouse is moved at once.
    const Drawn* sixty = run.p.find_text("60");
    run.ui.move_mouse(sixty->rect.center());
    run.frame(144);
    run.ui.mouse_down();
    run.frame(144);
    run.ui.mouse_up();
    run.frame(144);
    // The choice is reported in the release frame, while the caller is still passing 144.
    reported = run.last.changed && run.last.fps == 60;
    EXPECT_TRUE(reported);
    // Passing the chosen rate back closes the field, and the sixth cell returns to its label
    // without a number.
    run.frame(60);
    EXPECT_FALSE(run.field_shown);
    EXPECT_NE(run.p.find_text("Eigene …"), nullptr);
}

// The field can be open although 60 is a preset: the click on the sixth cell is remembered until a
// preset is clicked.
TEST(FpsSlider, EigeneKeepsTheFieldOpenOnAPresetUntilAPresetIsChosen) {
    FpsRun run;
    run.frame(60);
    EXPECT_FALSE(run.field_shown);
    run.click_text("Eigene …", 60);
    EXPECT_TRUE(run.field_shown);
    EXPECT_FALSE(run.last.changed);  // nothing edited yet
    run.frame(60);
    EXPECT_TRUE(run.field_shown);  // remembered across frames
    // The caller takes the clicked rate over in the next frame, and by then the field must be
    // gone.
    run.click_text("120", 60);
    run.frame(120);
    EXPECT_FALSE(run.field_shown);
}

TEST(FpsSlider, DraggingTheFieldReportsTheClampedRateWhenTheDragEnds) {
    FpsRun run;
    run.frame(200);
    ASSERT_TRUE(run.field_shown);
    ImVec2 field_centre;
    // This frame bypasses run.frame because the field's rectangle can be read only right after the
    // slider, while the field is still ImGui's last item.
    run.ui.frame([&] {
        fps_slider(run.p, "std", 200);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        field_centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    });
    run.ui.move_mouse(field_centre);
    run.frame(200);
    run.ui.mouse_down();
    run.frame(200);
    // The caller passes 200 throughout, so the slider itself must hold the dragged rate between
    // frames.
    for (int i = 1; i <= 10; ++i) {  // 200 points to the right: far past 240 at 0.5 per point
        run.ui.move_mouse({field_centre.x + 20.0f * i, field_centre.y});
        run.frame(200);
        EXPECT_FALSE(run.last.changed) << "reported while still dragging";
    }
    run.ui.mouse_up();
    run.frame(200);
    EXPECT_TRUE(run.last.changed);
    // 200 points at 0.5 each would lead from 200 to about 300, which is limited to 240. It is
    // reported on release, not during the drag.
    EXPECT_EQ(run.last.fps, 240u);
}

TEST(SegmentedChoice, NoOptionsStillDrawTheEmptyBackground) {
    HeadlessUi ui;
    RecordingPainter p;
    // Starts with a value so that the check proves the call returned nothing, not that it was
    // never made.
    std::optional<std::size_t> got = 3;
    ui.frame([&] { got = segmented_choice(p, {}, std::nullopt); });
    EXPECT_EQ(got, std::nullopt);
    ASSERT_EQ(p.of_kind(Drawn::RectFilled).size(), 1u);
    // With no cells just the background remains, 8 points wide at the usual height of 36.
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect.size().x, 8);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect.size().y, 36);
}

TEST(CornerPicker, ReturnsTheClickedCornerAndMarksTheCurrentOne) {
    HeadlessUi ui;
    RecordingPainter p;
    std::optional<std::string> got;
    auto draw = [&] {
        p.clear();
        // The picker returns a corner only for a click, so the answer is stored and frames without
        // one leave it alone.
        if (auto c = corner_picker(p, "notice", "tr", kGradient)) got = c;
    };
    // Cells are counted from 0 row by row, three to a row, so cell 4 is the middle of the lower
    // row. Cells repeat every 37 points across and 30 down, and 17 and 13 lead to the middle of
    // one.
    ui.click({kLeft + 6 + 37 + 17, kTop + 6 + 30 + 13}, draw);  // the middle of cell 4
    EXPECT_EQ(got, "bc");
    const auto images = p.of_kind(Drawn::Image);
    ASSERT_EQ(images.size(), 1u);  // the marker of "tr"
    // "tr" is cell 2, hence 2 * 37 = 74. The 18 x 6 marker is centred in a 34 x 26 cell, which
    // gives the offsets 8 and 10. It stays there after the click because the caller still passes
    // "tr".
    EXPECT_EQ(images[0]->rect, (Rect{{kLeft + 6 + 74 + 8, kTop + 6 + 10}, {kLeft + 6 + 74 + 26, kTop + 6 + 16}}));
    // The hovered cell's marker lights up.
    bool lit = false;
    for (const Drawn* f : p.of_kind(Drawn::RectFilled))
        if (f->color == white_veil(89)) lit = true;
    EXPECT_TRUE(lit);
}

TEST(ProgressRing, DrawsUpTo64SegmentsFromTheTop) {
    const ImVec2 c{100, 100};
    // Returns the whole recorder by value. The result must be kept in a variable while pointers
    // into its shapes are in use.
    const auto ring = [&](float percent) {
        RecordingPainter p;
        paint_progress_ring(p, c, 40, percent, "42 %", rgb(0x18, 0x18, 0x1b));
        return p;
    };
    RecordingPainter empty = ring(0);
    // At zero no arc is built, so no empty mesh reaches the painter. The two discs and the text
    // remain.
    EXPECT_TRUE(empty.of_kind(Drawn::Mesh).empty());
    EXPECT_EQ(empty.of_kind(Drawn::CircleFilled).size(), 2u);  // the faint disc and the inner disc
    EXPECT_EQ(empty.of_kind(Drawn::CircleFilled).at(0)->color, white_veil(20));
    EXPECT_EQ(empty.find_text("42 %")->font, font_id(13, FontWeight::Bold));

    RecordingPainter full = ring(100);
    const Drawn& mesh = *full.of_kind(Drawn::Mesh).at(0);
    // 64 segments need 65 steps around the circle, each with an outer and an inner point: 130
    // vertices. Each segment is two triangles, so 6 indices.
    EXPECT_EQ(mesh.vertices.size(), 130u);
    EXPECT_EQ(mesh.indices.size(), 64u * 6);
    const auto near = [](ImVec2 a, ImVec2 b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; };
    EXPECT_TRUE(near(mesh.vertices.front().pos, {100, 60}));
    // Even vertices lie on the outer edge at radius 40 and odd ones on the inner edge at 36, so
    // the ring is 4 points thick.
    EXPECT_TRUE(near(mesh.vertices[1].pos, {100, 64}));
    EXPECT_TRUE(near(mesh.vertices[128].pos, {100, 60}));  // ends at the top again
    // Step 16 of 64 is a quarter turn. Its outer point is to the right of the centre, and with y
    // growing downwards that is clockwise.
    EXPECT_TRUE(near(mesh.vertices[2 * 16].pos, {140, 100}));  // a quarter turn: clockwise on screen
    EXPECT_EQ(mesh.vertices.front().color, rgb(0xb0, 0x4e, 0xff));
    EXPECT_EQ(mesh.vertices.back().color, rgb(0xff, 0x4f, 0xa3));

    // Half the ring is 32 segments, so 33 * 2 = 66 vertices. The temporary recorder lives to the
    // end of the statement, so the pointer into it is still valid here.
    EXPECT_EQ(ring(50).of_kind(Drawn::Mesh).at(0)->vertices.size(), 66u);
    // Percentages above 100 are limited to a full ring.
    EXPECT_EQ(ring(250).of_kind(Drawn::Mesh).at(0)->vertices.size(), 130u);
    // Small rings use the small text.
    RecordingPainter small;
    // A radius of 30 gives text at 10.5 points, where the rings of radius 40 above use 13.
    paint_progress_ring(small, c, 30, 10, "x", kBlack);
    EXPECT_EQ(small.find_text("x")->font.size, 10.5f);
}

TEST(LevelMeter, BlendsGreenToAmberAndTurnsRedAbove085) {
    const Rect r{{0, 0}, {100, 6}};
    // Returns the colour at the bar's right end, or nothing if no bar was drawn. It also checks
    // for every level that the track is there and, with a bar, that its left end is green and its
    // width is limited to the rect.
    const auto right_colour = [&](float level) -> std::optional<Color> {
        RecordingPainter p;
        level_meter(p, r, level, false);
        EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, white_veil(15));
        const auto meshes = p.of_kind(Drawn::Mesh);
        if (meshes.empty()) return std::nullopt;
        EXPECT_EQ(meshes[0]->vertices[0].color, rgb(0x3d, 0xdc, 0x97));
        EXPECT_FLOAT_EQ(meshes[0]->vertices[1].pos.x, std::min(level, 1.0f) * 100);
        return meshes[0]->vertices[1].color;
    };
    EXPECT_EQ(right_colour(0.9f), rgb(0xff, 0x3d, 0x5a));
    // The blend runs ahead of the level: at 0.5 it is already 0.6.
    EXPECT_EQ(right_colour(0.5f), color_lerp(rgb(0x3d, 0xdc, 0x97), rgb(0xff, 0xc8, 0x3c), 0.6f));
    // The red limit itself is excluded: at exactly 0.85 the end is full amber.
    EXPECT_EQ(right_colour(0.85f), rgb(0xff, 0xc8, 0x3c));
    EXPECT_EQ(right_colour(3.0f), rgb(0xff, 0x3d, 0x5a));
    EXPECT_EQ(right_colour(0.005f), std::nullopt);  // half a point or less: no bar
    // NaN draws no bar instead of a mesh with broken positions.
    EXPECT_EQ(right_colour(std::nanf("")), std::nullopt);

    RecordingPainter off;
    // With the last argument true a level of 0.7 leaves a single shape and no bar.
    level_meter(off, r, 0.7f, true);
    EXPECT_EQ(off.shapes.size(), 1u);
}

TEST(ToggleSwitch, SlidesBetweenItsStates) {
    HeadlessUi ui;
    RecordingPainter p;
    bool on = false;
    // The lambda reads on by reference, so setting it below acts like the caller changing the
    // state between frames.
    auto draw = [&] {
        p.clear();
        toggle_switch(p, on, kGradient);
    };
    ui.frame(draw);  // first sight: no animation
    EXPECT_TRUE(p.of_kind(Drawn::Image).empty());
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, white_veil(25));
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, white_veil(30));
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->a.x, kLeft + 12);
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->color, rgb(0xc8, 0xc8, 0xc8));

    on = true;
    ui.frame(draw);  // one frame of 1/60 s into 0.15 s
    // One ninth of the way: the knob has moved 20 / 9, about 2.2 points, the gradient's alpha is
    // 28 after cutting off the fraction, and the off outline has faded to eight ninths.
    const float t = (1.0f / 60) / 0.15f;
    EXPECT_NEAR(p.of_kind(Drawn::CircleFilled).at(0)->a.x, kLeft + 12 + 20 * t, 1e-3);
    EXPECT_EQ(p.of_kind(Drawn::Image).at(0)->color, white_veil(std::uint8_t(255 * t)));
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, scale_channels(white_veil(30), 1 - t));

    // Together with the frame before this makes 11 / 60 = 0.18 s, more than the 0.15 s the slide
    // takes. The knob then rests at its end and the plain track is no longer drawn.
    for (int i = 0; i < 10; ++i) ui.frame(draw);
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->a.x, kLeft + 32);
    EXPECT_EQ(p.of_kind(Drawn::Image).at(0)->color, kWhite);
    EXPECT_TRUE(p.of_kind(Drawn::RectFilled).empty());
}

// Opens a dropdown whose first option has this label and returns the number of vertices in the
// open list, or -1 if no list appeared. With chosen given it also clicks that option and stores
// the id returned, or nothing if there was none.
int popup_vertices(std::string_view label, std::optional<std::string>* chosen = nullptr) {
    HeadlessUi ui;
    RecordingPainter p;
    const std::vector<DropdownOption> options{{"a", std::string(label)}, {"b", "Zwei"}};
    std::optional<std::string> got;
    auto draw = [&] {
        p.clear();
        if (auto c = dropdown_widget(p, "dev", "b", options, 200)) got = c;
    };
    ui.click({kLeft + 50, kTop + 5}, draw);  // opens the list
    ui.frame(draw);                          // a new popup is placed and sized on its second frame
    // ImGui names the popup window of a first-level combo this way, so the lookup depends on that
    // internal name.
    ImDrawList* list = ui.window_draw_list("##Combo_00");
    if (!list) return -1;
    // The count is taken before the next click, whose frames rebuild the vertex buffer.
    const int n = list->VtxBuffer.Size;
    if (chosen) {
        // The first vertex belongs to the list window's own background, so 12 points below it is
        // inside the first row.
        ui.click({kLeft + 20, list->VtxBuffer[0].pos.y + 12}, draw);  // the first option
        *chosen = got;
    }
    return n;
}

// ImGui normally hides label text after "##" and takes "###" as the start of the id. Labels and
// ids from outside may contain both, so they must be shown in full and the choice must still
// return the right id.
TEST(Dropdown, OutsideTextIsShownWholeAndKeepsItsId) {
    HeadlessUi ui;
    RecordingPainter p;
    const std::vector<DropdownOption> options{{"a", "A##B"}, {"x###y", "Gerät ###y"}};
    ui.frame([&] { dropdown_widget(p, "dev", "a", options, 200); });
    EXPECT_EQ(p.texts(), std::vector<std::string>{"A##B"});
    p.clear();
    ui.frame([&] { dropdown_widget(p, "dev", "unbekannt##1", options, 200); });
    EXPECT_EQ(p.texts(), std::vector<std::string>{"unbekannt##1"});  // no match: the id itself

    // In the open list "A##B" is painted with all four characters.
    EXPECT_EQ(popup_vertices("A##B") - popup_vertices("A"), 3 * 4);
    std::optional<std::string> chosen;
    popup_vertices("A##B", &chosen);
    EXPECT_EQ(chosen, "a");
}

TEST(ModalCloseButton, SitsTwelvePointsInFromTheCorner) {
    HeadlessUi ui;
    RecordingPainter p;
    bool clicked = false;
    auto draw = [&] {
        p.clear();
        clicked |= modal_close_button(p, 100, 700, "share");
    };
    // The click goes to the middle of the button: 12 points of inset plus half of its 32 point
    // side is 28.
    ui.click({700 - 28, 100 + 28}, draw);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect, (Rect{{656, 112}, {688, 144}}));
    EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->text, "x");
    // The 16 point icon is centred, 8 points in from each side of the button.
    EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->rect, (Rect{{664, 120}, {680, 136}}));
    EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->color, rgb(0xec, 0xec, 0xee));
}


// A null game stands for the standard row. The pointer still rests on the row after the click, so
// this also shows that the selected look is used in place of the hover look.
TEST(ProfileGameRow, StandardRowSelectedAndRunning) {
    HeadlessUi ui({400, 200});
    RecordingPainter p;
    bool clicked = false;
    const std::string long_name(50, 'x');
    auto draw = [&] {
        p.clear();
        clicked |= profile_game_row(p, nullptr, long_name, "Gilt für alle Spiele", true, true);
    };
    ui.click({100, 30}, draw);
    EXPECT_TRUE(clicked);
    // The row fills the 400 point window between its paddings, from 8 to 392, and is 58 high, so
    // the 32 point box starts (58 - 32) / 2 = 13 down.
    const Rect row{{kLeft, kTop}, {400 - kLeft, kTop + 58}};
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->rect, row);
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, rgb(0x26, 0x18, 0x3e));
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, color_alpha(rgb(0xb0, 0x4e, 0xff), 0.7f));
    // The standard box with the sliders icon, 32 x 32 at left + 14.
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(1)->rect, (Rect{{kLeft + 14, kTop + 13}, {kLeft + 46, kTop + 45}}));
    EXPECT_EQ(p.of_kind(Drawn::Icon).at(0)->text, "sliders");
    // Bold 13.5 is 6.75 points a character here: the running row leaves 70 points at the right.
    EXPECT_EQ(p.texts().at(0), std::string(37, 'x') + "…");
    EXPECT_EQ(p.find_text("Gilt für alle Spiele")->color, rgb(0xa6, 0xa6, 0xac));
    const Drawn* running = p.find_text("läuft");
    ASSERT_NE(running, nullptr);
    // The dot is centred 50 points in from the row's right edge, and the word starts 8 points
    // after it.
    EXPECT_EQ(running->rect.min.x, 400 - kLeft - 50 + 8);
    EXPECT_EQ(running->color, rgb(0xff, 0x3d, 0x5a));
    EXPECT_EQ(p.of_kind(Drawn::CircleFilled).at(0)->a.x, 400 - kLeft - 50);
}

TEST(ProfileGameRow, GameRowShowsItsIconAndHoverLook) {
    // Icons are looked up below the data directory. An empty one keeps icons stored on the machine
    // running the test from replacing the tile, and it must exist until the row is drawn.
    test::TempDir data("reelvane-data");  // no icon cached for the game: its tile
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    HeadlessUi ui({400, 200});
    RecordingPainter p;
    const GameInfo game{"cs2", "Counter-Strike 2", "CS", "#de9b35", "#1b2838"};
    ui.move_mouse({100, 30});
    auto draw = [&] {
        p.clear();
        profile_game_row(p, &game, game.name, "60 FPS · Monitor · 1 Tonspur", false, false);
    };
    ui.frame(draw);
    ui.frame(draw);  // hovering needs the window of the frame before
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(0)->color, white_veil(15));
    EXPECT_EQ(p.of_kind(Drawn::RectStroke).at(0)->color, white_veil(30));
    // The tile takes the same place as the standard row's box, so names line up in both kinds of
    // row.
    EXPECT_EQ(p.of_kind(Drawn::RectFilled).at(1)->rect, (Rect{{kLeft + 14, kTop + 13}, {kLeft + 46, kTop + 45}}));  // the tile
    EXPECT_NE(p.find_text("CS"), nullptr);
    EXPECT_EQ(p.find_text("60 FPS · Monitor · 1 Tonspur")->color, rgb(0x70, 0x70, 0x78));
    EXPECT_EQ(p.find_text("läuft"), nullptr);
    // 14 points of inset, 32 for the tile and a gap of 10 make 56.
    EXPECT_EQ(p.find_text("Counter-Strike 2")->rect.min.x, kLeft + 56);
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace reelvane::ui
