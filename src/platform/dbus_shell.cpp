/*
 * Asks the file manager to show items and the desktop portal to open a file dialog, each over a
 * session-bus connection opened for that one call. The portal answers in two steps: OpenFile
 * returns a request handle, and the user's choice comes later as a Response signal on that object.
 * portal_open_file therefore subscribes first, makes the call, and then runs the connection itself
 * until the signal arrives or the portal is gone.
 */
#include "platform/dbus_shell.hpp"

#include <poll.h>

#include <atomic>
#include <map>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

using FilterEntry = sdbus::Struct<std::uint32_t, std::string>;
using Filter = sdbus::Struct<std::string, std::vector<FilterEntry>>;

// The portal names the request object after our unique name and the token,
// so the Response signal can be awaited before the call returns.
std::string request_path(const std::string& unique_name, const std::string& token) {
    // For the unique name ":1.42" and the token "reelvane900_0" the path ends in
    // "/request/1_42/reelvane900_0".
    std::string sender = unique_name;
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

std::string response_match(const std::string& path) {
    return fmt::format("type='signal',interface='{}',member='Response',path='{}'", kRequest, path);
}

// The default code is not 0, so an answer that cannot be read counts as one without a choice.
struct Response {
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

}  // namespace

Status file_manager_show_items(const std::vector<std::string>& uris, std::chrono::milliseconds timeout) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
        proxy->callMethod("ShowItems")
            .onInterface("org.freedesktop.FileManager1")
            .withTimeout(timeout)
            .withArguments(uris, std::string());
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("Dateimanager: {}", e.what()));
    }
}

PortalReply portal_open_file(const PortalFileRequest& request) {
    // Together with the process id this gives each call its own token, also when several threads
    // ask at once.
    static std::atomic<unsigned> counter{0};
    PortalReply reply;
    try {
        auto connection = sdbus::createSessionBusConnection();
        const std::string token = fmt::format("reelvane{}_{}", ::getpid(), counter.fetch_add(1));
        std::optional<Response> response;
        // Runs inside processPendingRequest on the waiting thread, so response needs no lock. It
        // is set even when the message cannot be read; otherwise the wait below would go on after
        // the only answer had come.
        auto on_response = [&response](sdbus::Message& message) {
            Response r;
            std::map<std::string, sdbus::Variant> results;
            try {
                message >> r.code >> results;
                if (auto it = results.find("uris"); it != results.end() && it->second.containsValueOfType<std::vector<std::string>>())
                    r.uris = it->second.get<std::vector<std::string>>();
            } catch (const std::exception&) {
                r = Response{};
            }
            response = std::move(r);
        };
        const std::string predicted = request_path(connection->getUniqueName(), token);
        // Declared after response and on_response, so the subscriptions end before the variable
        // their handler writes to is destroyed.
        std::vector<sdbus::Slot> matches;
        matches.push_back(connection->addMatch(response_match(predicted), on_response));

        std::map<std::string, sdbus::Variant> options;
        options["handle_token"] = sdbus::Variant(token);
        options["modal"] = sdbus::Variant(true);
        options["directory"] = sdbus::Variant(request.directory);
        if (request.filter) {
            std::vector<FilterEntry> entries;
            for (const auto& glob : request.filter->globs) entries.emplace_back(0u, glob);
            const Filter filter(request.filter->name, entries);
            options["filters"] = sdbus::Variant(std::vector<Filter>{filter});
            // Names the preselected filter, which has to be one of those in "filters".
            options["current_filter"] = sdbus::Variant(filter);
        }

        auto portal = sdbus::createProxy(*connection, kPortalName, kPortalPath);
        sdbus::ObjectPath handle;
        try {
            portal->callMethod("OpenFile")
                .onInterface(kFileChooser)
                .withTimeout(30s)
                .withArguments(request.parent_window, request.title, options)
                .storeResultsTo(handle);
        } catch (const std::exception& e) {
            // The outcome is still unavailable here, which tells the caller that another dialog
            // may stand in.
            reply.error = fmt::format("Portal: {}", e.what());
            return reply;
        }
        // Older portals pick their own request path.
        if (handle != predicted) matches.push_back(connection->addMatch(response_match(handle), on_response));
        // From here on a failure leaves the outcome at answered with no uris, just like a cancel,
        // so the caller does not open a second dialog on top of the first.
        reply.outcome = PortalOutcome::answered;

        // The portal's unique name, not its well-known one: a restarted portal would own the
        // latter again but know nothing of this request. If the lookup fails, owner stays empty
        // and the check below is skipped.
        std::string owner;
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        try {
            bus->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(kPortalName)).storeResultsTo(owner);
        } catch (const std::exception&) {
        }
        // The dialog may stay open for minutes; only a portal that left the
        // bus ends the wait early (its answer can no longer come).
        while (!response) {
            // Works off everything queued before polling, since a message already read from the
            // socket would not wake poll().
            while (!response && connection->processPendingRequest()) {
            }
            if (response) break;
            const auto poll_data = connection->getEventLoopPollData();
            pollfd p{poll_data.fd, poll_data.events, 0};
            // Wakes after one quiet second to check that the portal is still there.
            const int n = ::poll(&p, 1, 1000);
            if (n < 0 && errno != EINTR) break;
            if (n == 0 && !owner.empty()) {
                bool alive = false;
                bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(owner).storeResultsTo(alive);
                if (!alive) break;
            }
        }
        // Code 0 means the user chose something; with another code the uris stay empty.
        if (response && response->code == 0) reply.uris = std::move(response->uris);
    } catch (const std::exception& e) {
        if (reply.outcome == PortalOutcome::unavailable) reply.error = fmt::format("Portal: {}", e.what());
    }
    return reply;
}

}  // namespace reelvane::platform
