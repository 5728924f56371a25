#include "platform/session_loss.hpp"

#include <atomic>

namespace reelvane::platform {
namespace {

std::atomic<SessionLossSink> g_sink{nullptr};
std::atomic<bool> g_reported{false};

}  // namespace

void set_session_loss_sink(SessionLossSink sink) noexcept { g_sink.store(sink); }

bool report_session_loss(SessionLoss what) noexcept {
    const SessionLossSink sink = g_sink.load();
    if (sink == nullptr) return false;
    // The first report stands for all: a loop that samples a dead connection
    // every frame must not flood the sink.
    if (!g_reported.exchange(true)) sink(what);
    return true;
}

bool x_server_gone(int xcb_error) noexcept { return xcb_error == XCB_CONN_ERROR; }

bool x_connection_broken(xcb_connection_t* c) noexcept {
    if (c == nullptr) return true;
    const int error = xcb_connection_has_error(c);
    if (x_server_gone(error)) report_session_loss(SessionLoss::x_connection);
    return error != 0;
}

}  // namespace reelvane::platform
