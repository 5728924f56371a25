// The window in front and its process, on a real X server: the active
// window as a window manager announces it, its owner through the X-Resource
// extension, and nothing when no window is active.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include "platform/x_foreground.hpp"
#include "platform/xcb.hpp"
#include "support/pattern_client.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

class Foreground : public test::XSessionTest {
protected:
    // What a window manager does when it focuses a window.
    void announce_active(std::uint32_t window) {
        auto conn = platform::XcbConnection::connect();
        ASSERT_TRUE(conn) << conn.error();
        const auto atom = platform::intern_atom(conn->get(), "_NET_ACTIVE_WINDOW");
        ASSERT_TRUE(atom);
        ASSERT_TRUE(platform::check_request(
            conn->get(), xcb_change_property_checked(conn->get(), XCB_PROP_MODE_REPLACE, conn->root(), *atom,
                                                     XCB_ATOM_WINDOW, 32, 1, &window)));
    }
};

TEST_F(Foreground, ActiveWindowGivesItsOwnersProcess) {
    EXPECT_EQ(platform::foreground_window_pid(), 0u) << "no window manager has announced a window yet";

    auto client = test::start_pattern_window(*session_, {"--size", "400x300"});
    ASSERT_TRUE(client) << client.error();
    announce_active(client->window);
    EXPECT_EQ(platform::foreground_window_pid(), static_cast<std::uint32_t>(client->process.pid()));

    announce_active(0);
    EXPECT_EQ(platform::foreground_window_pid(), 0u);
}

TEST_F(Foreground, AWindowThatIsGoneHasNoProcess) {
    auto client = test::start_pattern_window(*session_, {"--size", "400x300"});
    ASSERT_TRUE(client) << client.error();
    const std::uint32_t window = client->window;
    client->process.stop();
    announce_active(window);
    EXPECT_EQ(platform::foreground_window_pid(), 0u);
}

}  // namespace
}  // namespace reelvane
