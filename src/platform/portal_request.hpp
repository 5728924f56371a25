#pragma once
// The request pattern of the desktop portal: a method returns the path of a
// Request object at once, and the answer comes later as its Response signal
// (0 granted, 1 cancelled by the user, 2 refused or failed). One connection
// of its own, used only by the thread that made it; every call and every wait
// has a time limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "base/errors.hpp"

namespace reelvane::platform {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

using VarDict = std::map<std::string, sdbus::Variant>;

// The path the portal gives the request (or session) of that token: the
// sender's unique name without ':' and with '_' for '.'.
std::string portal_object_path(std::string_view kind, const std::string& unique_name, const std::string& token);
// The match rule for the Response signal of one request object.
std::string response_match(const std::string& request_path);

struct PortalResponse {
    std::uint32_t code = 2;
    VarDict results;
};

// Reads one entry of a result dictionary; none when it is missing or of another type.
template <class T>
std::optional<T> dict_value(const VarDict& dict, const std::string& key) {
    const auto it = dict.find(key);
    if (it == dict.end() || !it->second.containsValueOfType<T>()) return std::nullopt;
    return it->second.get<T>();
}

class PortalConnection {
public:
    // A new session-bus connection; `what` names the portal in error texts.
    static Result<std::unique_ptr<PortalConnection>> open(std::string what);
    ~PortalConnection();
    PortalConnection(const PortalConnection&) = delete;
    PortalConnection& operator=(const PortalConnection&) = delete;

    // A token unique within this process, for handle_token and session_handle_token.
    std::string new_token();
    std::string session_path(const std::string& token) const;

    // Calls interface.method with the arguments `fill` appends (it must put
    // `token` into the options as handle_token) and waits up to `wait` for the
    // Response. `tick` runs about once a second while waiting. A cancelled or
    // refused request is an error with `cancelled` / `refused` as its text.
    Result<VarDict> request(const std::string& interface, const std::string& method,
                            const std::function<void(sdbus::MethodCall&)>& fill, const std::string& token,
                            std::chrono::milliseconds wait, const std::function<void()>& tick,
                            const std::string& cancelled, const std::string& refused);

    // A plain method call with a reply; the reply is read by `read`.
    Status call(const std::string& path, const std::string& interface, const std::string& method,
                const std::function<void(sdbus::MethodCall&)>& fill, const std::function<void(sdbus::MethodReply&)>& read,
                std::chrono::milliseconds timeout);
    // The interface's "version" property; an error when the portal lacks the interface.
    Result<std::uint32_t> interface_version(const std::string& interface, std::chrono::milliseconds timeout);

    // Session.Close on the portal; errors are ignored (the session may be gone).
    void close_session(const std::string& session_path) noexcept;

    // Signals of the portal object (Activated, …) reach `handler` while
    // dispatch() runs; the slot lives as long as the connection.
    void on_signal(const std::string& interface, const std::string& member, std::function<void(sdbus::Message&)> handler);
    int fd() const;
    short poll_events() const;
    // Handles what the bus has sent; never blocks.
    void dispatch();
    // False once the bus connection is gone.
    bool alive() const;

    const std::string& what() const { return what_; }

private:
    PortalConnection() = default;
    std::string what_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> portal_;
    std::vector<sdbus::Slot> slots_;
    bool broken_ = false;
};

}  // namespace reelvane::platform
