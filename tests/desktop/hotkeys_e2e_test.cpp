// Global hotkeys on a real X server: xdotool presses keys through XTEST, as
// a keyboard would, while the hotkey thread holds its grabs.

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support/desktop_driver.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

class HotkeysOnX : public test::XSessionTest {
protected:
    void start_driver(std::vector<std::string> args) {
        driver_.emplace(*session_, "hotkeys");
        auto started = driver_->start(std::move(args));
        ASSERT_TRUE(started.has_value()) << started.error();
        ASSERT_TRUE(driver_->wait_for_prefix("register").has_value()) << "the driver never registered";
    }
    // Presses and releases; the driver has handled the key once the line count grows.
    void press(const std::string& key, const std::string& line, std::size_t times) {
        xdotool({"key", key});
        EXPECT_TRUE(driver_->wait_for(line, times)) << key << " did not give " << line << " " << times << "×";
    }
    // After the marker shows the press, a little while for a second (wrong) one.
    void settle() { std::this_thread::sleep_for(500ms); }

    std::optional<test::DesktopDriver> driver_;
};

TEST_F(HotkeysOnX, KeysSaveOncePerPressAlsoWhenHeldAndWithLocksOn) {
    start_driver({"--hotkeys", "F8", "Ctrl+F7", "Shift+F8"});
    EXPECT_EQ(driver_->lines().front(), "register ok");

    press("F8", "save 0", 1);
    press("shift+F8", "save 1", 1);
    settle();
    EXPECT_EQ(driver_->count("save 0"), 1u);

    // Held for well over the server's repeat delay: still one clip.
    xdotool({"keydown", "F8"});
    std::this_thread::sleep_for(1500ms);
    xdotool({"keyup", "F8"});
    EXPECT_TRUE(driver_->wait_for("save 0", 2));
    settle();
    EXPECT_EQ(driver_->count("save 0"), 2u);

    // Caps Lock and Num Lock do not switch the hotkeys off.
    xdotool({"key", "Caps_Lock"});
    press("F8", "save 0", 3);
    xdotool({"key", "Caps_Lock"});
    xdotool({"key", "Num_Lock"});
    press("shift+F8", "save 1", 2);
    xdotool({"key", "Num_Lock"});

    // Unregistered chords do nothing; the toggle switches the buffer.
    xdotool({"key", "ctrl+F8"});
    press("ctrl+F7", "toggle off", 1);
    press("ctrl+F7", "toggle on", 1);
    settle();
    EXPECT_EQ(driver_->count("save 0"), 3u);
    EXPECT_EQ(driver_->count("save 1"), 2u);
}

TEST_F(HotkeysOnX, AKeyHeldByAnotherProgramIsReportedAndTheOthersStay) {
    auto found = test::require_program("xdotool");
    ASSERT_TRUE(found.has_value()) << found.error();
    auto grabber = session_->spawn({test::tool_path("key_grabber").string(), "F9"}, {}, platform::Stdio::pipe);
    ASSERT_TRUE(grabber.has_value()) << grabber.error();
    const auto line = test::read_line(grabber->stdout_fd(), 10s);
    ASSERT_EQ(line, "grabbed");

    start_driver({"--hotkeys", "F8", "F9", "F10"});
    EXPECT_EQ(driver_->lines().front(), "register error: F9 ist schon von einem anderen Programm belegt.");
    // The clip hotkey before it stays registered, the temp hotkey after it was never tried.
    press("F8", "save 0", 1);
    xdotool({"key", "F10"});
    settle();
    EXPECT_EQ(driver_->count("save 1"), 0u);

    // Once the other program is gone the same texts register.
    grabber->stop();
    driver_->command({"register", "F8", "F9", "F10"});
    EXPECT_TRUE(driver_->wait_for("register ok"));
    press("F10", "save 1", 1);
}

// The keycode whose first keysym is name, from "xmodmap -pke".
std::optional<int> keycode_of(const std::string& table, const std::string& name) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        int code = 0;
        char sym[64] = {};
        if (std::sscanf(line.c_str(), "keycode %d = %63s", &code, sym) == 2 && name == sym) return code;
    }
    return std::nullopt;
}

TEST_F(HotkeysOnX, ANewKeyboardMappingMovesTheGrab) {
    start_driver({"--hotkeys", "F8", "", ""});
    auto table = session_->run({"xmodmap", "-pke"});
    ASSERT_TRUE(table.has_value() && table->exit_code == 0) << "xmodmap (x11-xserver-utils) failed";
    const auto f8 = keycode_of(table->out, "F8");
    const auto f10 = keycode_of(table->out, "F10");
    ASSERT_TRUE(f8 && f10);
    // F8 moves to the key of F10; xdotool then presses F8 on that key.
    run_ok("xmodmap",
           {"-e", fmt::format("keycode {} = F10", *f8), "-e", fmt::format("keycode {} = F8", *f10)});
    std::this_thread::sleep_for(300ms);  // the mapping change reaches the hotkey thread
    press("F8", "save 0", 1);
    xdotool({"key", "F10"});  // now on the old key of F8: no longer a hotkey
    settle();
    EXPECT_EQ(driver_->count("save 0"), 1u);
}

}  // namespace
}  // namespace reelvane
