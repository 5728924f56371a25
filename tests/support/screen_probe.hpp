#pragma once
// The program's main window on the test session's X server as a user sees
// it: its place on the screen (xwininfo), pictures of it (ImageMagick's
// import), single pixels of a picture (ImageMagick's convert), and the
// pointer and buttons driven by xdotool. Window points are pixels: the
// content scale is 1 on Xvfb.

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/harness.hpp"

namespace reelvane::test {

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool near(int rr, int gg, int bb, int tolerance = 3) const;
    int brightness() const { return r + g + b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// One pixel of a picture; a failed read is a test failure and gives -1s.
Rgb pixel(const std::filesystem::path& png, float x, float y);
// Every pixel of the w x h area at (x, y), row by row.
std::vector<Rgb> pixels_in(const std::filesystem::path& png, float x, float y, float w, float h);
// Some pixel of the area is within the tolerance of the colour (the strokes
// of a text reach its colour somewhere).
bool area_has_colour(const std::filesystem::path& png, float x, float y, float w, float h, Rgb colour, int tolerance = 12);

class ProgramScreen {
public:
    explicit ProgramScreen(TestSession& session) : session_(session) {}

    // A tool of the session run to its end; its output. A failure is a test failure.
    std::string tool(std::vector<std::string> argv);
    // The window of class "Reelvane" once it is mapped, and its corner.
    bool find_window(std::chrono::seconds timeout = std::chrono::seconds(60));
    std::filesystem::path grab();
    // Until a picture shows what the predicate looks for; the last one is
    // copied into the test pictures of the group under `keep_as`.
    bool wait_for_picture(const std::function<bool(const std::filesystem::path&)>& pred, std::string_view group,
                          std::string_view keep_as, std::chrono::seconds timeout = std::chrono::seconds(30));

    // Window points to screen pixels for xdotool.
    std::string screen_x(float x) const;
    std::string screen_y(float y) const;
    void move_to(float x, float y);
    void click_at(float x, float y, int button = 1);

    const std::string& window() const { return window_; }

private:
    TestSession& session_;
    std::string window_;
    int origin_x_ = 0, origin_y_ = 0;
};

}  // namespace reelvane::test
