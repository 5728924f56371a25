/*
 * Parses the test map into rectangles by id and looks one up, reading the file anew each time
 * without waiting for an id to appear.
 */
#include "support/ui_map_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace reelvane::test {

std::map<std::string, ui::Rect> read_ui_map(const std::filesystem::path& file) {
    std::map<std::string, ui::Rect> out;
    std::ifstream in(file);
    std::string id;
    float x, y, w, h;
    while (in >> id >> x >> y >> w >> h) out.emplace(id, ui::Rect::from_size({x, y}, {w, h}));
    return out;
}

ui::Rect ui_map_rect(const std::filesystem::path& file, const std::string& id) {
    const auto m = read_ui_map(file);
    const auto it = m.find(id);
    if (it == m.end()) {
        ADD_FAILURE() << "no " << id << " in the test map";
        // ADD_FAILURE does not end the test, which runs on with this empty rectangle.
        return {};
    }
    return it->second;
}

}  // namespace reelvane::test
