#pragma once
// A screen cast session of the desktop portal (org.freedesktop.portal.ScreenCast):
// CreateSession, SelectSources (a monitor or a window, without the cursor,
// kept until revoked), Start and OpenPipeWireRemote. The session lasts as
// long as the object; its PipeWire streams deliver the pictures.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane::platform {

struct ScreenCastRequest {
    bool window = false;        // a window source instead of a monitor
    std::string restore_token;  // from the last session; empty: the user picks
    std::function<void()> tick;  // about once a second while the portal waits for the user
};

// One PipeWire stream of the session, as the portal describes it.
struct ScreenCastStream {
    std::uint32_t node_id = 0;
    std::string id;                 // the portal's own name for it; may be empty
    std::int32_t x = 0, y = 0;      // position in the compositor's space; 0 when unknown
    std::uint32_t width = 0, height = 0;  // 0 when unknown
    std::uint32_t source_type = 0;  // 1 monitor, 2 window, 4 virtual
};

class ScreenCastSession {
public:
    static Result<std::unique_ptr<ScreenCastSession>> start(const ScreenCastRequest& request);
    ~ScreenCastSession();  // closes the portal session
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    const std::vector<ScreenCastStream>& streams() const { return streams_; }
    // The token for the next session; empty when the portal gave none.
    const std::string& restore_token() const { return restore_token_; }
    // The connection to the PipeWire daemon that serves the streams (once).
    UniqueFd take_pipewire_remote() { return std::move(remote_); }

private:
    ScreenCastSession() = default;
    struct Bus;
    std::unique_ptr<Bus> bus_;
    std::string session_;
    std::vector<ScreenCastStream> streams_;
    std::string restore_token_;
    UniqueFd remote_;
};

}  // namespace reelvane::platform
