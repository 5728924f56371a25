/*
 * Reads the test map into rectangles by id, and polls it every 50 ms until an id appears or the
 * time runs out.
 */
#include "support/ui_map_reader.hpp"

#include <fstream>

#include "support/harness.hpp"

namespace reelvane::test {

using namespace std::chrono_literals;

// For an id written twice the later line wins, as the assignment overwrites the earlier one.
// Reading ends at the first entry without four numbers.
std::map<std::string, ui::Rect> read_ui_map(const std::filesystem::path& file) {
    std::map<std::string, ui::Rect> out;
    std::ifstream in(file);
    std::string id;
    float x = 0, y = 0, w = 0, h = 0;
    while (in >> id >> x >> y >> w >> h) out[id] = ui::Rect::from_size({x, y}, {w, h});
    return out;
}

std::optional<ui::Rect> wait_for_ui_map_id(const std::filesystem::path& file, const std::string& id,
                                           std::chrono::milliseconds timeout) {
    std::optional<ui::Rect> found;
    wait_until(
        [&] {
            const auto m = read_ui_map(file);
            const auto it = m.find(id);
            if (it == m.end()) return false;
            found = it->second;
            return true;
        },
        timeout, 50ms);
    return found;
}

}  // namespace reelvane::test
