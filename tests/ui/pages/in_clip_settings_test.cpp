// The section "Im Clip": the sketch's numbers, the camera list asked for
// once per window, and the rows' edits through the whole window's update in
// a headless toolkit (controls found through TW_TEST_UIMAP).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "support/settings_ui_fixture.hpp"
#include "ui/pages/clip_preview.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {
namespace {

// Places the preview's screen at the origin, so the expected coordinates below are plain distances
// from its top left corner.
const Rect kScreen = Rect::from_size({0, 0}, {kPreviewScreenWidth, kPreviewScreenHeight});

// Starts from the default settings and changes the three camera fields only, so a case depends on
// nothing else that it sets.
Settings cam(std::uint32_t size, std::string shape, std::string pos) {
    Settings s = settings_default();
    s.cam_size = size;
    s.cam_shape = std::move(shape);
    s.cam_pos = std::move(pos);
    return s;
}

// Size 1 to 3 picks the box's height. A round box is 16:9 (34.8 high gives 61.867 wide), a circle
// is a square whose radius is half its side rounded to whole points: 45.24 gives 22.62, so 23.
TEST(ClipPreview, FacecamBoxFollowsSizeShapeAndCorner) {
    const struct {
        std::uint32_t size;
        const char* shape;
        float height, width, radius;
    } cases[] = {
        {1, "round", 34.8f, 61.867f, 4},
        {2, "round", 45.24f, 80.43f, 5},
        {3, "round", 59.16f, 105.173f, 7},
        {0, "round", 45.24f, 80.43f, 5},  // old settings: the medium box
        {2, "circle", 45.24f, 45.24f, 23},
        {3, "circle", 59.16f, 59.16f, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.shape);
        const FacecamSketch f = facecam_sketch(kScreen, cam(c.size, c.shape, "br"));
        EXPECT_NEAR(f.box.height(), c.height, 0.01);
        EXPECT_NEAR(f.box.width(), c.width, 0.01);
        EXPECT_EQ(f.radius, c.radius);
        // The icon takes 40 % of the box's height but at most 18 points: 34.8 gives 13.92, while
        // 45.24 would give 18.096 and is cut to 18.
        EXPECT_NEAR(f.icon_side, std::min(0.4f * c.height, 18.0f), 0.001);
        // 2.5 % of the screen's height in from the corner's edges.
        EXPECT_NEAR(f.box.max.x, kPreviewScreenWidth - 4.35f, 0.01);
        EXPECT_NEAR(f.box.max.y, kPreviewScreenHeight - 4.35f, 0.01);
    }
    // The loop covers the bottom right corner only. Here the margin is measured from the top left,
    // and "tc" has to centre the box across the screen.
    const Rect tl = facecam_sketch(kScreen, cam(2, "round", "tl")).box;
    EXPECT_NEAR(tl.min.x, 4.35f, 0.01);
    EXPECT_NEAR(tl.min.y, 4.35f, 0.01);
    const Rect tc = facecam_sketch(kScreen, cam(2, "round", "tc")).box;
    EXPECT_NEAR(tc.center().x, kPreviewScreenWidth / 2, 0.01);
}

TEST(ClipPreview, InputPanelIsMeasuredInUnitsOfTheScreen) {
    Settings s = settings_default();
    s.input_pos = "bl";
    const InputSketch in = input_sketch(kScreen, s);
    // The panel's sizes hang on this unit: its width of 59.16 is ten units of 5.916, so a changed
    // unit moves the width and height checks as well.
    EXPECT_NEAR(in.unit, 5.916f, 0.001);
    EXPECT_NEAR(in.panel.width(), 59.16f, 0.01);
    EXPECT_NEAR(in.panel.height(), 31.118f, 0.01);
    EXPECT_EQ(in.radius, 3);
    EXPECT_NEAR(in.panel.min.x, 4.35f, 0.01);
    EXPECT_NEAR(in.panel.max.y, kPreviewScreenHeight - 4.35f, 0.01);
}

TEST(ClipPreview, OneBasedChoicesOfThreeSelectACell) {
    // The stored choice counts from 1, the cell from 0. Values outside 1 to 3 still give a valid
    // cell: 0 the first, 9 the last.
    const std::pair<std::uint32_t, std::size_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {9, 2}};
    for (const auto& [value, cell] : cases) EXPECT_EQ(three_way_choice(value), cell) << value;
}

class InClipSection : public test::SettingsUiFixture {
protected:
    void SetUp() override {
        start(ImVec2{1280, 1400});  // the whole section without scrolling
        h.shell.rect.height = 1400;
        app().navigate(Page::Settings);
        app().settings_section = SettingsSection::InClip;
        // Forgets what start() launched, so camera_lists() counts from the first frame drawn on
        // this section. That frame is the one that asks for the list.
        h.started.clear();
        h.frame();
    }

    // Through the whole window: dx from the left edge (from the right when
    // negative); dy from the top, or the middle.
    void click_at(const std::string& id, float dx, std::optional<float> dy = std::nullopt) {
        // With three cells, 10 lands in the first and -10 in the last, whatever the control's
        // width. A dx of 0 counts from the left.
        const Rect r = find_after_window_frame(id);
        click_in_window({dx >= 0 ? r.min.x + dx : r.max.x + dx, dy ? r.min.y + *dy : r.center().y});
    }
    long camera_lists() const { return std::count(h.started.begin(), h.started.end(), "camera list"); }
};

TEST_F(InClipSection, CameraListIsAskedForOncePerWindow) {
    EXPECT_EQ(camera_lists(), 1);
    // An optional that holds an empty list differs from one without a value: the first means the
    // answer has come, and that must stop further requests.
    ASSERT_TRUE(app().cameras);
    EXPECT_TRUE(app().cameras->empty());
    h.frame();
    h.frame();
    EXPECT_EQ(camera_lists(), 1) << "an empty answer is an answer";
    // A later answer arrives through the window's message queue and is taken over in the next
    // frame.
    ASSERT_TRUE(app().ui_tx.try_send(UiMsg{Cameras{{"Logi C920"}}}));
    h.frame();
    EXPECT_EQ(app().cameras, std::vector<std::string>{"Logi C920"});
    app().navigate(Page::Clips);
    h.frame();
    app().navigate(Page::Settings);
    h.frame();
    EXPECT_EQ(camera_lists(), 1) << "coming back asks nothing";
}

TEST_F(InClipSection, RowsPushTheirEditsAndSubRowsWaitForTheirSwitch) {
    // Written straight into the window's copy and not through the core, so `applied` stays empty
    // until a click changes something.
    app().settings.facecam = false;
    app().settings.input_overlay = false;
    h.frame();
    // Off: the sub-rows are inert.
    click_at("Form#0", -10);
    click_at("Stil#0", 10);
    EXPECT_TRUE(applied.empty());

    // Turning the switch on is an edit of its own, and it makes the camera's sub-rows below react
    // to the same kind of click they ignored before.
    click_at("Facecam_im_Clip#0", 10);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(app().settings.facecam);
    const struct {
        const char* id;
        float dx;
        std::optional<float> dy;
        std::function<bool(const Settings&)> check;
    } cases[] = {
        {"Form#0", -10, {}, [](const Settings& s) { return s.cam_shape == "circle"; }},
        {"Form#0", 10, {}, [](const Settings& s) { return s.cam_shape == "round"; }},
        {"Größe#0", -10, {}, [](const Settings& s) { return s.cam_size == 3; }},
        {"Größe#0", 10, {}, [](const Settings& s) { return s.cam_size == 1; }},
        {"Rahmen-Stil#0", 10, {}, [](const Settings& s) { return s.cam_style == 1; }},
        {"Position#0", 12, 12, [](const Settings& s) { return s.cam_pos == "tl"; }},
    };
    // The edits build on each other: the shape goes to "circle" first, so the following click on
    // "round" is a real change. Clearing `applied` each time makes the count of one prove that a
    // click pushes one edit.
    for (const auto& c : cases) {
        applied.clear();
        click_at(c.id, c.dx, c.dy);
        ASSERT_EQ(applied.size(), 1u) << c.id << " " << c.dx;
        EXPECT_TRUE(c.check(applied[0])) << c.id << " " << c.dx;
    }
}

}  // namespace
}  // namespace reelvane::ui
