#pragma once
// Wakes a thread that waits for the X events of its window, from any other
// thread: a client message to the window over a connection of the waker's
// own. The event arrives on the window's connection like any other, so the
// waiting thread's poll sees it. (Posting on the waiting thread's own Xlib
// connection from another thread can lose the wake: that thread's flush may
// read the incoming events into the queue just before the waiter polls the
// socket, and the waiter then sleeps with events queued.)

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/xcb.hpp"

namespace reelvane::platform {

class XWindowWaker {
public:
    // A connection to $DISPLAY for waking `window`; null when none can be made.
    static std::shared_ptr<XWindowWaker> open(std::uint32_t window);

    // Any thread. A window that is gone by now just gets nothing.
    void wake();

private:
    XWindowWaker(XcbConnection conn, std::uint32_t window, std::uint32_t atom)
        : conn_(std::move(conn)), window_(window), atom_(atom) {}

    std::mutex mutex_;
    XcbConnection conn_;
    std::uint32_t window_;
    std::uint32_t atom_;
};

}  // namespace reelvane::platform
