/*
 * Finds controls of a running window by the ids in its test map and works them with xdotool. A
 * click waits for the id's rectangle, adds the window's position to its centre, moves the pointer
 * there and presses. Each lookup reads the file anew, so a rectangle is as fresh as that read. A
 * fatal assertion leaves just the function it stands in, so calls to helpers that assert are
 * wrapped in ASSERT_NO_FATAL_FAILURE to stop the caller too.
 */
#include "support/ui_map.hpp"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "support/program_window.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {

// Reading ends at the first entry without four numbers, and emplace ignores an id already present.
UiMap read_ui_map(const std::filesystem::path& file) {
    UiMap out;
    std::ifstream in(file);
    std::string id;
    float x, y, w, h;
    while (in >> id >> x >> y >> w >> h) out.emplace(id, ui::Rect::from_size({x, y}, {w, h}));
    return out;
}

ui::Rect ui_map_rect(const std::filesystem::path& file, const std::string& id) {
    const UiMap m = read_ui_map(file);
    const auto it = m.find(id);
    if (it == m.end()) {
        ADD_FAILURE() << "no " << id << " in the test map";
        return {};
    }
    return it->second;
}

std::optional<ui::Rect> wait_for_ui_map_id(const std::filesystem::path& file, const std::string& id,
                                            std::chrono::milliseconds timeout) {
    std::optional<ui::Rect> found;
    // The result of the wait is not needed: found stays empty until a poll sees the id.
    wait_until(
        [&] {
            const UiMap m = read_ui_map(file);
            const auto it = m.find(id);
            if (it == m.end()) return false;
            found = it->second;
            return true;
        },
        timeout, std::chrono::milliseconds(50));
    return found;
}

void run_xdotool(TestSession& session, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    // On a busy machine the X server and the window take their time.
    auto r = session.run(args, std::chrono::seconds(60));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->exit_code, 0) << r->err;
}

void start_program_window(TestSession& session, const std::map<std::string, std::string>& env,
                          std::optional<platform::ChildProcess>& program, std::string& window) {
    auto p = session.spawn({REELVANE_TESTKEYS_EXE}, env);
    ASSERT_TRUE(p) << p.error();
    // Handed over before the waits, so the caller holds the process even when a later assertion
    // leaves early.
    program = std::move(*p);
    window = wait_for_program_window(session, std::chrono::seconds(60));
    ASSERT_FALSE(window.empty()) << "no window";
    // X refuses the focus to a window that is not viewable, so this wait must come before
    // windowfocus.
    ASSERT_TRUE(
        wait_until([&] { return window_map_state(session, window) == "IsViewable"; }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(run_xdotool(session, {"windowfocus", "--sync", window}));
}

void point_at_ui_map_id(TestSession& session, const std::string& window, const std::filesystem::path& file,
                        const std::string& id) {
    const auto r = wait_for_ui_map_id(file, id, std::chrono::seconds(90));
    ASSERT_TRUE(r) << "no " << id << " in the test map:\n" << read_text(file);
    const auto g = window_geometry(session, window);
    ASSERT_TRUE(g) << "no geometry of the window";
    // With the window at 100,50 and a rectangle 10 20 60 30 the centre is 40,35, so the pointer
    // goes to 140,85.
    ASSERT_NO_FATAL_FAILURE(
        run_xdotool(session, {"mousemove", "--sync", std::to_string(g->x + std::lround(r->center().x)),
                              std::to_string(g->y + std::lround(r->center().y))}));
    ASSERT_NO_FATAL_FAILURE(run_xdotool(session, {"sleep", "0.4"}));
}

std::vector<std::string> hand_click(int button) {
    const std::string b = std::to_string(button);
    return {"mousedown", b, "sleep", "0.12", "mouseup", b};
}

void click_ui_map_id(TestSession& session, const std::string& window, const std::filesystem::path& file,
                     const std::string& id) {
    ASSERT_NO_FATAL_FAILURE(point_at_ui_map_id(session, window, file, id));
    std::vector<std::string> args = hand_click();
    args.insert(args.end(), {"sleep", "0.4"});
    ASSERT_NO_FATAL_FAILURE(run_xdotool(session, std::move(args)));
}

}  // namespace reelvane::test
