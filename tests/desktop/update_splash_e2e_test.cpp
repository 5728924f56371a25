// "--update-splash" on a private Xvfb: the card's size, place, window
// properties and colours as the X server has them, its reaction to the
// watched process and the single-instance lock, and the Xft.dpi scale.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/unique_fd.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct WindowInfo {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

class SplashSession : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"xwininfo", "xprop", "xrdb"});
        ASSERT_TRUE(tools) << tools.error();
        auto s = test::TestSession::start({.x = true, .pulse = false, .dbus = false});
        ASSERT_TRUE(s.has_value()) << s.error();
        session_ = std::move(*s);
        conn_ = xcb_connect(session_->display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    }
    void TearDown() override {
        if (conn_) xcb_disconnect(conn_);
    }

    std::optional<WindowInfo> splash_window() const {
        auto r = session_->run({"xwininfo", "-name", "Reelvane Update"}, 10s);
        if (!r || r->exit_code != 0) return std::nullopt;
        WindowInfo w;
        std::istringstream lines(r->out);
        for (std::string line; std::getline(lines, line);) {
            auto value = [&](std::string_view key) -> std::optional<std::string> {
                const auto at = line.find(key);
                if (at == std::string::npos) return std::nullopt;
                std::string rest = line.substr(at + key.size());
                rest.erase(0, rest.find_first_not_of(' '));
                return rest.substr(0, rest.find(' '));
            };
            if (auto v = value("Window id:")) w.id = *v;
            if (auto v = value("Absolute upper-left X:")) w.x = std::stoi(*v);
            if (auto v = value("Absolute upper-left Y:")) w.y = std::stoi(*v);
            if (auto v = value("Width:")) w.width = std::stoi(*v);
            if (auto v = value("Height:")) w.height = std::stoi(*v);
        }
        return w;
    }
    std::optional<WindowInfo> wait_for_window() const {
        std::optional<WindowInfo> w;
        test::wait_until([&] { return (w = splash_window()).has_value(); }, 15s, 100ms);
        return w;
    }
    // The screen's pixel as 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        auto* reply = xcb_get_image_reply(
            conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                                 static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        if (!reply) return 0xdeadbeef;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), std::min(4, xcb_get_image_data_length(reply)));
        std::free(reply);
        return value & 0xffffff;
    }
    bool pixel_becomes(int x, int y, std::uint32_t rgb) const {
        return test::wait_until([&] { return pixel(x, y) == rgb; }, 10s);
    }
    // Takes the single-instance lock as the new program would.
    void take_lock() {
        std::filesystem::create_directories(session_->data_dir());
        lock_.reset(::open((session_->data_dir() / "Tarnwick-Einzelinstanz.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(lock_);
        ASSERT_EQ(::flock(lock_.get(), LOCK_EX | LOCK_NB), 0);
    }
    std::string xprop(const WindowInfo& w, const char* property) const {
        auto r = session_->run({"xprop", "-id", w.id, property}, 10s);
        return r ? r->out : "";
    }

    std::string children_output() const {
        std::ifstream in(session_->child_log());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<test::TestSession> session_;
    xcb_connection_t* conn_ = nullptr;
    platform::UniqueFd lock_;
};

TEST_F(SplashSession, CardWaitsForTheProcessAndTheLockThenTurnsGreenAndGoes) {
    auto sleeper = session_->spawn({"sleep", "600"});
    ASSERT_TRUE(sleeper.has_value()) << sleeper.error();
    auto splash = session_->spawn({REELVANE_EXE, "--update-splash", std::to_string(sleeper->pid()), "0.6.17"});
    ASSERT_TRUE(splash.has_value()) << splash.error();
    const auto w = wait_for_window();
    ASSERT_TRUE(w.has_value()) << "no window \"Reelvane Update\"";
    EXPECT_EQ(w->width, 420);
    EXPECT_EQ(w->height, 236);
    EXPECT_EQ(w->x, (1920 - 420) / 2);
    EXPECT_EQ(w->y, (1080 - 236) / 2);

    EXPECT_TRUE(pixel_becomes(w->x + 210, w->y + 1, 0x7c5cff)) << fmt::format("band {:06x}", pixel(w->x + 210, w->y + 1));
    EXPECT_EQ(pixel(w->x + 20, w->y + 60), 0x0c0c14u);
    EXPECT_NE(pixel(w->x, w->y), 0x7c5cffu) << "the corner is not cut round";
    EXPECT_NE(xprop(*w, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_SPLASH"), std::string::npos);
    const std::string state = xprop(*w, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(xprop(*w, "WM_HINTS").find("input or input focus: False"), std::string::npos);
    EXPECT_NE(xprop(*w, "_MOTIF_WM_HINTS").find("0x2, 0x0"), std::string::npos) << xprop(*w, "_MOTIF_WM_HINTS");
    EXPECT_NE(xprop(*w, "_NET_WM_WINDOW_OPACITY").find("_NET_WM_WINDOW_OPACITY(CARDINAL) = "), std::string::npos);

    // The lock alone does not finish the card while the old process lives.
    take_lock();
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(pixel(w->x + 210, w->y + 194), 0x3ddc97u);
    EXPECT_TRUE(splash_window().has_value());

    sleeper->stop(0ms);
    EXPECT_TRUE(pixel_becomes(w->x + 210, w->y + 194, 0x3ddc97)) << fmt::format("bar {:06x}", pixel(w->x + 210, w->y + 194));
    EXPECT_TRUE(test::wait_until([&] { return !splash_window(); }, 10s, 50ms)) << "the card did not go";
    EXPECT_EQ(splash->wait_for(10s), 0) << children_output();
}

TEST_F(SplashSession, DoubleDpiDoublesTheCard) {
    const fs::path resources = session_->root() / "resources";
    test::write_text(resources, "Xft.dpi: 192\n");
    auto r = session_->run({"xrdb", "-merge", resources.string()}, 10s);
    ASSERT_TRUE(r && r->exit_code == 0);
    auto splash = session_->spawn({REELVANE_EXE, "--update-splash", "0", "0.6.17"});
    ASSERT_TRUE(splash.has_value()) << splash.error();
    const auto w = wait_for_window();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->width, 840);
    EXPECT_EQ(w->height, 472);
    EXPECT_TRUE(pixel_becomes(w->x + 420, w->y + 3, 0x7c5cff)) << "the band is 6 px high at 200 %";
    take_lock();
    EXPECT_TRUE(pixel_becomes(w->x + 420, w->y + 387, 0x3ddc97));
    EXPECT_TRUE(test::wait_until([&] { return !splash_window(); }, 10s, 50ms));
    EXPECT_EQ(splash->wait_for(10s), 0) << children_output();
}

}  // namespace
}  // namespace reelvane
