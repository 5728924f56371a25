#pragma once
// The test map that the window writes each frame under TW_TEST_UIMAP: one
// "id x y w h" line per tab, row and control, in window points.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ui/painter.hpp"

namespace reelvane::test {

// The map as last written; empty when there is none yet.
std::map<std::string, ui::Rect> read_ui_map(const std::filesystem::path& file);

// The id's rectangle once a frame has drawn it; none after the time-out.
std::optional<ui::Rect> wait_for_ui_map_id(const std::filesystem::path& file, const std::string& id,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace reelvane::test
