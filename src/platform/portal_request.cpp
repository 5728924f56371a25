/*
 * Runs the portal's exchange of call and later signal over one session-bus connection and turns
 * the outcome into a value or an error text. request() subscribes, sends the call and then drives
 * the bus itself with dispatch() and poll() until an answer, a lost connection or the deadline;
 * call() serves methods that answer in their reply. Handlers from on_signal() run inside
 * dispatch(), so they can also fire while request() waits. A failure in dispatch() sets broken_
 * for the rest of the connection's life.
 */
#include "platform/portal_request.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace reelvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

}  // namespace

// Kind "request", sender ":1.42" and token "t_0" give
// "/org/freedesktop/portal/desktop/request/1_42/t_0".
std::string portal_object_path(std::string_view kind, const std::string& unique_name, const std::string& token) {
    std::string sender = unique_name;
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return fmt::format("{}/{}/{}/{}", kPortalPath, kind, sender, token);
}

std::string response_match(const std::string& request_path) {
    return fmt::format("type='signal',interface='{}',member='Response',path='{}'", kRequest, request_path);
}

Result<std::unique_ptr<PortalConnection>> PortalConnection::open(std::string what) {
    std::unique_ptr<PortalConnection> c(new PortalConnection());
    c->what_ = std::move(what);
    try {
        c->connection_ = sdbus::createSessionBusConnection();
        c->portal_ = sdbus::createProxy(*c->connection_, kPortalName, kPortalPath);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{}: keine Verbindung zum Sitzungsbus ({})", c->what_, e.what()));
    }
    return c;
}

PortalConnection::~PortalConnection() {
    // Signal slots go before the proxy and the connection they live on.
    slots_.clear();
    portal_.reset();
    connection_.reset();
}

std::string PortalConnection::new_token() {
    // Shared by all connections of the process: process 4711 hands out reelvane4711_0, then
    // reelvane4711_1.
    static std::atomic<unsigned> counter{0};
    return fmt::format("reelvane{}_{}", ::getpid(), counter.fetch_add(1));
}

std::string PortalConnection::session_path(const std::string& token) const {
    return portal_object_path("session", connection_->getUniqueName(), token);
}

Result<VarDict> PortalConnection::request(const std::string& interface, const std::string& method,
                                          const std::function<void(sdbus::MethodCall&)>& fill, const std::string& token,
                                          std::chrono::milliseconds wait, const std::function<void()>& tick,
                                          const std::string& cancelled, const std::string& refused) {
    // Declared before the matches, so that it outlives the slots whose handler writes to it.
    std::optional<PortalResponse> response;
    auto on_response = [&response](sdbus::Message& message) {
        PortalResponse r;
        try {
            message >> r.code >> r.results;
        } catch (const std::exception&) {
            // An unreadable answer falls back to code 2 without results and so ends as refused.
            r = PortalResponse{};
        }
        response = std::move(r);
    };
    std::vector<sdbus::Slot> matches;
    try {
        const std::string predicted = portal_object_path("request", connection_->getUniqueName(), token);
        // Subscribed before the call, so that an answer given at once is not missed.
        matches.push_back(connection_->addMatch(response_match(predicted), on_response));
        auto call = portal_->createMethodCall(interface, method);
        fill(call);
        // This reply only carries the request's path, so it gets 10 s at most. The deadline below
        // starts after it: with a wait of 60 s the whole can take up to about 70 s.
        auto reply = portal_->callMethod(call, std::chrono::duration_cast<std::chrono::microseconds>(std::min(wait, 10000ms)));
        sdbus::ObjectPath handle;
        reply >> handle;
        // Portals older than the token convention pick their own path.
        if (handle != predicted) matches.push_back(connection_->addMatch(response_match(handle), on_response));
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{}: {} nicht möglich ({})", what_, method, e.what()));
    }

    const auto deadline = Clock::now() + wait;
    auto next_tick = Clock::now() + 1s;
    while (!response) {
        // Comes before poll(), because the call above may already have read the answer off the
        // socket, and poll() would not report it again.
        dispatch();
        if (response) break;
        if (broken_) return std::unexpected(fmt::format("{}: Verbindung zum Sitzungsbus verloren", what_));
        const auto now = Clock::now();
        if (now >= deadline)
            return std::unexpected(fmt::format("{}: keine Antwort auf {} nach {} s", what_, method,
                                               std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
        if (now >= next_tick) {
            if (tick) tick();
            next_tick = now + 1s;
        }
        // Asked anew in each pass, since the events to wait for change with the connection's
        // state.
        pollfd p{fd(), poll_events(), 0};
        const auto left = std::min(deadline, next_tick) - now;
        // Sleeps until the tick or the deadline, whichever is nearer. The cast rounds down, so
        // without the extra millisecond a rest of 0.4 ms would become 0 and the loop would spin.
        const int rc = ::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
        // A signal that interrupts poll() just starts another pass.
        if (rc < 0 && errno != EINTR) return std::unexpected(fmt::format("{}: poll fehlgeschlagen", what_));
    }
    if (response->code == 1) return std::unexpected(cancelled);
    if (response->code != 0) return std::unexpected(refused);
    return std::move(response->results);
}

// The proxy is made for this one call, as the path differs between calls. Both fill and read may
// be empty, and what they throw becomes an error like a failed call.
Status PortalConnection::call(const std::string& path, const std::string& interface, const std::string& method,
                              const std::function<void(sdbus::MethodCall&)>& fill,
                              const std::function<void(sdbus::MethodReply&)>& read, std::chrono::milliseconds timeout) {
    try {
        auto proxy = sdbus::createProxy(*connection_, kPortalName, path);
        auto call = proxy->createMethodCall(interface, method);
        if (fill) fill(call);
        auto reply = proxy->callMethod(call, std::chrono::duration_cast<std::chrono::microseconds>(timeout));
        if (read) read(reply);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("{}: {} nicht möglich ({})", what_, method, e.what()));
    }
    return {};
}

Result<std::uint32_t> PortalConnection::interface_version(const std::string& interface, std::chrono::milliseconds timeout) {
    sdbus::Variant value;
    auto done = call(
        kPortalPath, "org.freedesktop.DBus.Properties", "Get", [&](sdbus::MethodCall& c) { c << interface << std::string("version"); },
        [&](sdbus::MethodReply& r) { r >> value; }, timeout);
    if (!done) return std::unexpected(done.error());
    // The property comes wrapped in a variant; another type than uint32 is an error, not a
    // conversion.
    if (!value.containsValueOfType<std::uint32_t>()) return std::unexpected(fmt::format("{}: unbekannte Version", what_));
    return value.get<std::uint32_t>();
}

void PortalConnection::close_session(const std::string& session_path) noexcept {
    // On a broken connection there is no one left to tell.
    if (session_path.empty() || broken_) return;
    try {
        (void)call(session_path, kSession, "Close", {}, {}, 2000ms);
    } catch (...) {
    }
}

void PortalConnection::on_signal(const std::string& interface, const std::string& member,
                                 std::function<void(sdbus::Message&)> handler) {
    // The slot has to be kept, as dropping it would end the subscription.
    slots_.push_back(connection_->addMatch(
        fmt::format("type='signal',sender='{}',interface='{}',member='{}',path='{}'", kPortalName, interface, member, kPortalPath),
        std::move(handler)));
}

int PortalConnection::fd() const { return connection_->getEventLoopPollData().fd; }

short PortalConnection::poll_events() const { return connection_->getEventLoopPollData().events; }

void PortalConnection::dispatch() {
    try {
        // Returns true as long as something was handled, so this empties the queue.
        while (connection_->processPendingRequest()) {
        }
    } catch (const std::exception&) {
        broken_ = true;
    }
}

// A loss shows here only after a dispatch() has run into it.
bool PortalConnection::alive() const { return !broken_; }

}  // namespace reelvane::platform
