/*
 * Walks the portal's steps for a screen recording in their fixed order and hands back a session
 * only when all of them worked. start creates the ScreenCastSession first and fills it step by
 * step, so an error return destroys it and its destructor closes what was opened. The steps share
 * one bus connection, the session path and the interface version, which decides what options are
 * sent.
 */
#include "platform/screencast_portal.hpp"

#include <fmt/format.h>

#include "platform/portal_request.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kSourceWindow = 2;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Start shows the desktop's picker, where the user may take a while.
constexpr auto kAnswerWait = 15s;
constexpr auto kChoiceWait = 180s;

constexpr const char* kCancelled = "Bildschirmfreigabe abgebrochen – in der Auswahl des Desktops wurde nichts freigegeben";
constexpr const char* kRefused = "Bildschirmfreigabe vom Desktop abgelehnt";

using StreamEntry = sdbus::Struct<std::uint32_t, VarDict>;
using Pair = sdbus::Struct<std::int32_t, std::int32_t>;

// Properties are optional: one that dict_value does not deliver leaves its field at the default,
// so only the node id is taken unconditionally.
ScreenCastStream stream_of(const StreamEntry& entry) {
    ScreenCastStream s;
    s.node_id = entry.get<0>();
    const VarDict& props = entry.get<1>();
    if (auto id = dict_value<std::string>(props, "id")) s.id = *id;
    if (auto pos = dict_value<Pair>(props, "position")) s.x = pos->get<0>(), s.y = pos->get<1>();
    // Both sides must be positive before the casts, or a negative one would turn into a huge
    // unsigned number. A size of (1920, 0) leaves width and height at 0.
    if (auto size = dict_value<Pair>(props, "size"); size && size->get<0>() > 0 && size->get<1>() > 0)
        s.width = static_cast<std::uint32_t>(size->get<0>()), s.height = static_cast<std::uint32_t>(size->get<1>());
    if (auto type = dict_value<std::uint32_t>(props, "source_type")) s.source_type = *type;
    return s;
}

// Gives 0 when the call fails or the value has another type; for a bit mask that reads as nothing
// offered.
std::uint32_t property_u32(PortalConnection& bus, const char* name) {
    sdbus::Variant value;
    const auto done = bus.call(
        kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        [&](sdbus::MethodCall& c) { c << std::string(kScreenCast) << std::string(name); },
        [&](sdbus::MethodReply& r) { r >> value; }, 5s);
    return done && value.containsValueOfType<std::uint32_t>() ? value.get<std::uint32_t>() : 0;
}

}  // namespace

struct ScreenCastSession::Bus {
    std::unique_ptr<PortalConnection> connection;
};

ScreenCastSession::~ScreenCastSession() {
    // Runs before the members are destroyed, so the connection is still there to carry the close.
    if (bus_ && bus_->connection) bus_->connection->close_session(session_);
}

Result<std::unique_ptr<ScreenCastSession>> ScreenCastSession::start(const ScreenCastRequest& request) {
    auto opened = PortalConnection::open("Bildschirmfreigabe (Portal)");
    if (!opened) return std::unexpected(opened.error());
    std::unique_ptr<ScreenCastSession> s(new ScreenCastSession());
    s->bus_ = std::make_unique<Bus>();
    s->bus_->connection = std::move(*opened);
    PortalConnection& bus = *s->bus_->connection;

    auto version = bus.interface_version(kScreenCast, 5s);
    if (!version) return std::unexpected(fmt::format("Bildschirmfreigabe: das Desktop-Portal bietet keine Bildschirmaufnahme ({})",
                                                     version.error()));

    // 1. The session; its path follows from our token, so it can be closed
    // even when a later step fails.
    const std::string session_token = bus.new_token();
    {
        // The same token goes into the options and to request(), so that both speak of one portal
        // request. The later requests take new ones.
        const std::string token = bus.new_token();
        auto created = bus.request(
            kScreenCast, "CreateSession",
            [&](sdbus::MethodCall& c) {
                VarDict options;
                options["handle_token"] = sdbus::Variant(token);
                options["session_handle_token"] = sdbus::Variant(session_token);
                c << options;
            },
            token, kAnswerWait, request.tick, kCancelled, kRefused);
        if (!created) return std::unexpected(created.error());
        s->session_ = bus.session_path(session_token);
        // The handle named by the portal wins over the predicted path; the later steps and the
        // destructor use whichever stands in session_.
        if (auto handle = dict_value<std::string>(*created, "session_handle")) s->session_ = *handle;
    }

    // 2. What is recorded: one monitor or one window, without the cursor,
    // remembered by the desktop until the user revokes it.
    {
        const std::string token = bus.new_token();
        // The property exists from interface version 2 on. Below that the mask is 0 and
        // cursor_mode is not sent, which leaves the cursor to the portal's default.
        const std::uint32_t cursor_modes = *version >= 2 ? property_u32(bus, "AvailableCursorModes") : 0;
        auto selected = bus.request(
            kScreenCast, "SelectSources",
            [&](sdbus::MethodCall& c) {
                VarDict options;
                options["handle_token"] = sdbus::Variant(token);
                options["types"] = sdbus::Variant(request.window ? kSourceWindow : kSourceMonitor);
                options["multiple"] = sdbus::Variant(false);
                if ((cursor_modes & kCursorHidden) != 0) options["cursor_mode"] = sdbus::Variant(kCursorHidden);
                // An older portal gets neither option: a stored token is then not sent, and the
                // choice is not asked to be remembered.
                if (*version >= 4) {
                    options["persist_mode"] = sdbus::Variant(kPersistUntilRevoked);
                    if (!request.restore_token.empty()) options["restore_token"] = sdbus::Variant(request.restore_token);
                }
                c << sdbus::ObjectPath(s->session_) << options;
            },
            token, kAnswerWait, request.tick, kCancelled, kRefused);
        if (!selected) return std::unexpected(selected.error());
    }

    // 3. Start: the desktop's choice (or the restored one) and its streams.
    {
        const std::string token = bus.new_token();
        auto started = bus.request(
            kScreenCast, "Start",
            [&](sdbus::MethodCall& c) {
                VarDict options;
                options["handle_token"] = sdbus::Variant(token);
                c << sdbus::ObjectPath(s->session_) << std::string() << options;
            },
            token, kChoiceWait, request.tick, kCancelled, kRefused);
        if (!started) return std::unexpected(started.error());
        if (auto streams = dict_value<std::vector<StreamEntry>>(*started, "streams"))
            for (const auto& entry : *streams) s->streams_.push_back(stream_of(entry));
        // A granted request without streams still counts as a failure, so a session that start
        // returns has at least one stream.
        if (s->streams_.empty()) return std::unexpected(std::string("Bildschirmfreigabe: das Desktop-Portal gab keinen Bildstrom heraus"));
        if (auto restore = dict_value<std::string>(*started, "restore_token")) s->restore_token_ = *restore;
    }

    // 4. The PipeWire connection that may see these streams.
    sdbus::UnixFd fd;
    // An ordinary method call: the descriptor comes in the reply itself, so there is no token and
    // no separate answer to wait for.
    auto remote = bus.call(
        kPortalPath, kScreenCast, "OpenPipeWireRemote",
        [&](sdbus::MethodCall& c) { c << sdbus::ObjectPath(s->session_) << VarDict{}; }, [&](sdbus::MethodReply& r) { r >> fd; },
        10s);
    if (!remote) return std::unexpected(remote.error());
    // release gives up fd's ownership; otherwise fd and remote_ would both close the same
    // descriptor.
    s->remote_.reset(fd.release());
    if (!s->remote_) return std::unexpected(std::string("Bildschirmfreigabe: das Desktop-Portal gab keine PipeWire-Verbindung heraus"));
    return s;
}

}  // namespace reelvane::platform
