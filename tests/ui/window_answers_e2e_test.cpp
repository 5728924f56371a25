// The real program under Xvfb answers a click with the frame that shows it:
// after the click the pointer rests and nothing else asks for a frame, so
// the test map (written once per presented frame) holds the picture the
// user is left with.

#include <gtest/gtest.h>

#include <thread>

#include "support/program_on_screen.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

class WindowAnswers : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session());
        write_settings();
        ASSERT_NO_FATAL_FAILURE(start_program({{"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"}}));
    }

    // A press and a release as one click, the pointer kept where it is.
    void click_here() { ASSERT_NO_FATAL_FAILURE(test::run_xdotool(*session, {"click", "1"})); }
};

TEST_F(WindowAnswers, TheNavigationHighlightFollowsTheClickAtOnce) {
    ASSERT_TRUE(test::wait_for_ui_map_id(uimap, "nav_active"));
    EXPECT_EQ(test::ui_map_rect(uimap, "nav_active").min.y, test::ui_map_rect(uimap, "nav_Clips").min.y);

    ASSERT_NO_FATAL_FAILURE(point_at("nav_Aufnahme"));
    click_here();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(test::ui_map_rect(uimap, "nav_active").min.y, test::ui_map_rect(uimap, "nav_Aufnahme").min.y)
        << "the last frame drawn after the click still highlights another item";
}

}  // namespace
}  // namespace reelvane
