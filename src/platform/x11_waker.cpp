#include "platform/x11_waker.hpp"

namespace reelvane::platform {

std::shared_ptr<XWindowWaker> XWindowWaker::open(std::uint32_t window) {
    auto conn = XcbConnection::connect();
    if (!conn) return nullptr;
    const auto atom = intern_atom(conn->get(), "_REELVANE_WAKE");
    if (!atom) return nullptr;
    return std::shared_ptr<XWindowWaker>(new XWindowWaker(std::move(*conn), window, *atom));
}

void XWindowWaker::wake() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = conn_.get();
    if (conn_.broken()) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = atom_;
    // No event mask: the event goes to the client that made the window.
    xcb_send_event(c, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    // Nothing is read here but the error of a window that is already gone.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
}

}  // namespace reelvane::platform
