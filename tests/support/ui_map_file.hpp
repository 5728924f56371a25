#pragma once
// The test map the window writes once per frame under TW_TEST_UIMAP: one
// "id x y w h" line per tab, row or control (window points).

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ui/painter.hpp"

namespace reelvane::test {

inline std::map<std::string, ui::Rect> read_ui_map(const std::filesystem::path& file) {
    std::map<std::string, ui::Rect> out;
    std::ifstream in(file);
    std::string id;
    float x, y, w, h;
    while (in >> id >> x >> y >> w >> h) out[id] = ui::Rect::from_size({x, y}, {w, h});
    return out;
}

}  // namespace reelvane::test
