/*
 * Runs xwininfo and xprop in the session and picks values out of their text with regular
 * expressions. A tool that fails gives empty text, which then matches nothing, so callers see an
 * empty result rather than an error.
 */
#include "support/program_window.hpp"

#include <regex>

namespace reelvane::test {

namespace {

using namespace std::chrono_literals;

std::string tool_output(TestSession& session, std::vector<std::string> argv) {
    auto r = session.run(std::move(argv), 30s);
    if (!r || r->exit_code != 0) return {};
    return r->out;
}

std::optional<int> field(const std::string& info, const char* name) {
    std::smatch m;
    // For "Width: 1280" this gives 1280. The sign is optional because a window may lie left of or
    // above the screen's origin.
    if (!std::regex_search(info, m, std::regex(std::string(name) + R"(:\s+(-?\d+))"))) return std::nullopt;
    return std::stoi(m[1]);
}

}  // namespace

std::string wait_for_program_window(TestSession& session, std::chrono::seconds timeout) {
    std::string id;
    wait_until(
        [&] {
            const std::string tree = tool_output(session, {"xwininfo", "-root", "-tree"});
            std::smatch m;
            // Matches the title and both parts of the class, so another window that merely
            // mentions the name is passed over. The capture is the id in front.
            if (std::regex_search(tree, m, std::regex(R"((0x[0-9a-f]+) "Reelvane": \("Reelvane" "Reelvane"\))")))
                id = m[1];
            return !id.empty();
        },
        timeout, 100ms);
    // The wait's own result is not needed: an id that is still empty means the timeout passed.
    return id;
}

std::optional<WindowGeometry> window_geometry(TestSession& session, const std::string& id) {
    const std::string info = tool_output(session, {"xwininfo", "-id", id});
    const auto x = field(info, "Absolute upper-left X");
    const auto y = field(info, "Absolute upper-left Y");
    const auto w = field(info, "Width");
    const auto h = field(info, "Height");
    // One missing value voids the whole geometry, so a caller never gets a partly filled one.
    if (!x || !y || !w || !h) return std::nullopt;
    return WindowGeometry{*x, *y, *w, *h};
}

std::string window_map_state(TestSession& session, const std::string& id) {
    std::smatch m;
    const std::string info = tool_output(session, {"xwininfo", "-id", id});
    return std::regex_search(info, m, std::regex(R"(Map State: (\w+))")) ? std::string(m[1]) : std::string();
}

std::string window_property(TestSession& session, const std::string& id, const std::string& property) {
    return tool_output(session, {"xprop", "-id", id, "-notype", property});
}

}  // namespace reelvane::test
