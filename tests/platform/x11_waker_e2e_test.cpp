// A GLFW window's thread waiting for events without a time limit is woken
// from another thread, every time, without that thread touching GLFW.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/glfw_window.hpp"
#include "platform/x11_waker.hpp"
#include "support/x_session_test.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

class WakerOnX : public test::XSessionTest {};

TEST_F(WakerOnX, EndsAnEndlessWaitFromAnotherThreadEveryTime) {
    ASSERT_TRUE(glfw_start());
    GlfwWindowSpec spec;
    spec.title = "Wecker";
    spec.class_name = "Wecker";
    spec.width = 64;
    spec.height = 64;
    auto window = GlfwWindow::create(spec);
    ASSERT_TRUE(window) << window.error();
    auto waker = XWindowWaker::open(static_cast<std::uint32_t>((*window)->x11_window()));
    ASSERT_TRUE(waker);
    glfw_poll_events();  // whatever the new window got so far

    int rescued = 0;
    for (int i = 0; i < 100; ++i) {
        std::atomic<bool> woke{false};
        std::thread waking([&] {
            std::this_thread::sleep_for(i % 2 ? 2ms : 0ms);
            waker->wake();
        });
        // Should the wake ever be lost, this ends the wait after a while, and the test fails.
        std::thread rescue([&] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!woke.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
            if (!woke.load()) {
                ++rescued;
                glfw_wake();
            }
        });
        glfw_wait_events(std::nullopt);
        woke = true;
        waking.join();
        rescue.join();
    }
    EXPECT_EQ(rescued, 0);
}

}  // namespace
}  // namespace reelvane::platform
