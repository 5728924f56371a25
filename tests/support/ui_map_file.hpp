#pragma once
// The test map a window writes each frame when TW_TEST_UIMAP names a file:
// one "id x y w h" line per tab, row and control (window points).

#include <filesystem>
#include <map>
#include <string>

#include "ui/painter.hpp"

namespace reelvane::test {

// Empty when the file is missing. An id drawn twice (two rows of the same
// label) keeps its first rectangle, the one higher on the page.
std::map<std::string, ui::Rect> read_ui_map(const std::filesystem::path& file);
// The id's rectangle; a test failure and an empty rectangle when the map lacks it.
ui::Rect ui_map_rect(const std::filesystem::path& file, const std::string& id);

}  // namespace reelvane::test
