#pragma once
// The test map a window writes once per frame when TW_TEST_UIMAP names a
// file: one "id x y w h" line per tab, row and control, in window points.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.hpp"
#include "ui/kit/painter.hpp"

namespace reelvane::test {

using UiMap = std::map<std::string, ui::Rect>;

// The map as the file holds it now; empty when there is none yet. An id
// drawn twice (two rows of the same label) keeps its first rectangle, the
// one higher on the page.
UiMap read_ui_map(const std::filesystem::path& file);
// The id's rectangle in the map as it is now; a test failure and an empty
// rectangle when the id is missing.
ui::Rect ui_map_rect(const std::filesystem::path& file, const std::string& id);
// The id's rectangle once a frame has written it; none after the time-out.
std::optional<ui::Rect> wait_for_ui_map_id(const std::filesystem::path& file, const std::string& id,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

// In the real program under the session's X server (xdotool; a failure is
// a test failure, so call these inside ASSERT_NO_FATAL_FAILURE):
void run_xdotool(TestSession& session, std::vector<std::string> args);
// xdotool's words for a click held as long as a hand holds one, so the
// window draws frames between the press and the release.
std::vector<std::string> hand_click(int button = 1);
// The program (argv[0] REELVANE_TESTKEYS_EXE) started with these variables,
// its window mapped and focused: without a window manager nothing gives it
// the focus, and the toolkit reads the pointer only in a focused window.
void start_program_window(TestSession& session, const std::map<std::string, std::string>& env,
                          std::optional<platform::ChildProcess>& program, std::string& window);
// The pointer onto the centre of the id's rectangle in the window, then a
// rest of 0.4 s, so the window has drawn a frame with it there before a
// button goes down.
void point_at_ui_map_id(TestSession& session, const std::string& window, const std::filesystem::path& file,
                        const std::string& id);
// That, then a click and another rest.
void click_ui_map_id(TestSession& session, const std::string& window, const std::filesystem::path& file,
                     const std::string& id);

}  // namespace reelvane::test
