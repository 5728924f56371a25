/*
 * Finds, photographs and clicks the program's window by running command-line tools and reading
 * their output. find_window has to succeed first: it stores the window id that grab passes on and
 * the corner that screen_x and screen_y add to window points. grab writes to the same file again
 * and again, so a picture lasts only until the next grab. The pixel functions work on any picture
 * file and need no window.
 */
#include "support/screen_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/ui_map.hpp"

namespace reelvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Rgb::near(int rr, int gg, int bb, int tolerance) const {
    return std::abs(r - rr) <= tolerance && std::abs(g - gg) <= tolerance && std::abs(b - bb) <= tolerance;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << fmt::format("rgb({},{},{})", c.r, c.g, c.b); }

Rgb pixel(const fs::path& png, float x, float y) {
    // Cuts the fraction off, so x = 10.9 reads column 10.
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    // fmt turns the doubled braces into single ones: for point (10, 20) the red term reads
    // int(255*p{10,20}.r). Channels run from 0 to 1 there, and int cuts the fraction after
    // scaling, one reason to compare with a tolerance.
    const auto r = run_tool({"convert", png.string(), "-format",
                             fmt::format("%[fx:int(255*p{{{},{}}}.r)],%[fx:int(255*p{{{},{}}}.g)],%[fx:int(255*p{{{},{}}}.b)]",
                                         px, py, px, py, px, py),
                             "info:"});
    Rgb c;
    if (r.exit_code != 0 || std::sscanf(r.out.c_str(), "%d,%d,%d", &c.r, &c.g, &c.b) != 3) ADD_FAILURE() << r.err;
    return c;
}

std::vector<Rgb> pixels_in(const fs::path& png, float x, float y, float w, float h) {
    // The area becomes ImageMagick's WxH+X+Y geometry, 40 by 12 at (5, 8) being "40x12+5+8".
    // +repage drops the offset that the crop leaves, and depth 8 keeps the printed channels within
    // 0 to 255.
    const auto r = run_tool({"convert", png.string(), "-crop",
                             fmt::format("{}x{}+{}+{}", static_cast<int>(w), static_cast<int>(h), static_cast<int>(x),
                                         static_cast<int>(y)),
                             "+repage", "-depth", "8", "txt:-"});
    if (r.exit_code != 0) ADD_FAILURE() << r.err;
    std::vector<Rgb> px;
    std::size_t at = 0;
    while (at < r.out.size()) {
        // find gives npos for a last line without a newline; min turns that into the end of the
        // text, and the next start then lies past it and ends the loop.
        const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        int px_x = 0, px_y = 0;
        Rgb c;
        // A line such as "3,0: (255,0,0) #FF0000 red" fills all five numbers. The heading line
        // that starts with "#" fills none and is skipped.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px_x, &px_y, &c.r, &c.g, &c.b) == 5) px.push_back(c);
    }
    return px;
}

bool area_has_colour(const fs::path& png, float x, float y, float w, float h, Rgb colour, int tolerance) {
    for (const Rgb& c : pixels_in(png, x, y, w, h))
        if (c.near(colour.r, colour.g, colour.b, tolerance)) return true;
    return false;
}

std::string ProgramScreen::tool(std::vector<std::string> argv) {
    // The EXPECTs record a failure but let the test go on. A tool that ran and exited with an
    // error still returns its output; only one that gave no result at all yields an empty string.
    auto r = session_.run(std::move(argv), 30s);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return {};
    EXPECT_EQ(r->exit_code, 0) << r->err;
    return r->out;
}

bool ProgramScreen::find_window(std::chrono::seconds timeout) {
    return wait_until(
        [&] {
            const std::string tree = tool({"xwininfo", "-root", "-children"});
            std::smatch m;
            // Matches the title and both parts of the window class, and captures the hexadecimal
            // id in front of them.
            if (!std::regex_search(tree, m, std::regex(R"((0x[0-9a-f]+) "Reelvane": \("Reelvane" "Reelvane"\))")))
                return false;
            // Stored before the checks below, so a non-empty id alone does not mean that the
            // window is visible or its corner known.
            window_ = m[1];
            const std::string info = tool({"xwininfo", "-id", window_});
            std::smatch x, y, state;
            if (!std::regex_search(info, state, std::regex(R"(Map State: IsViewable)"))) return false;
            if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) ||
                !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")))
                return false;
            origin_x_ = std::stoi(x[1]);
            origin_y_ = std::stoi(y[1]);
            return true;
        },
        timeout, 200ms);
}

fs::path ProgramScreen::grab() {
    const fs::path png = session_.root() / "fenster.png";
    tool({"import", "-window", window_, png.string()});
    return png;
}

bool ProgramScreen::wait_for_picture(const std::function<bool(const fs::path&)>& pred, std::string_view group,
                                     std::string_view keep_as, std::chrono::seconds timeout) {
    fs::path last;
    const bool seen = wait_until([&] { return pred(last = grab()); }, timeout, 300ms);
    // The copy is made after a timeout too, so a failed wait leaves its last picture to look at.
    // An error in copying goes into ec and does not change the result.
    std::error_code ec;
    fs::copy_file(last, picture_output_dir(std::string(group)) / fmt::format("{}.png", keep_as),
                  fs::copy_options::overwrite_existing, ec);
    return seen;
}

// Rounds to the nearest pixel before adding the corner: with the corner at 100, x = 20.6 gives
// "121".
std::string ProgramScreen::screen_x(float x) const { return std::to_string(origin_x_ + static_cast<int>(std::lround(x))); }
std::string ProgramScreen::screen_y(float y) const { return std::to_string(origin_y_ + static_cast<int>(std::lround(y))); }

void ProgramScreen::move_to(float x, float y) { tool({"xdotool", "mousemove", screen_x(x), screen_y(y)}); }

void ProgramScreen::click_at(float x, float y, int button) {
    move_to(x, y);
    // Gives the program time to take in the pointer's new place before the button goes down.
    std::this_thread::sleep_for(150ms);
    std::vector<std::string> args{"xdotool"};
    std::ranges::move(hand_click(button), std::back_inserter(args));
    tool(std::move(args));
}

}  // namespace reelvane::test
