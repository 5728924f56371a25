// An org.freedesktop.Notifications daemon for the tests: records every
// Notify as one JSON line and, with --click, answers each one with its
// default action, as a user clicking the balloon would.
//
//   notification_server --record FILE [--ready FILE] [--click]

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "../support/tool_files.hpp"

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";

std::string g_record;

void record(const nlohmann::json& line) { reelvane::test::append_record_line(g_record, line.dump()); }

}  // namespace

int main(int argc, char** argv) {
    std::string ready;
    bool click = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record" && i + 1 < argc) g_record = argv[++i];
        else if (a == "--ready" && i + 1 < argc) ready = argv[++i];
        else if (a == "--click") click = true;
    }
    auto conn = sdbus::createSessionBusConnection();
    auto server = sdbus::createObject(*conn, "/org/freedesktop/Notifications");
    std::uint32_t next_id = 0;
    server->registerMethod(kInterface, "Notify", "susssasa{sv}i", "u", [&](sdbus::MethodCall call) {
        std::string app, icon, summary, body;
        std::uint32_t replaces = 0;
        std::vector<std::string> actions;
        std::map<std::string, sdbus::Variant> hints;
        std::int32_t timeout = 0;
        call >> app >> replaces >> icon >> summary >> body >> actions >> hints >> timeout;
        const std::uint32_t id = ++next_id;
        nlohmann::json hint_names = nlohmann::json::array();
        for (const auto& [k, v] : hints) hint_names.push_back(k);
        record({{"id", id}, {"app", app}, {"summary", summary}, {"body", body}, {"actions", actions},
                {"hints", hint_names}, {"timeout", timeout}});
        auto reply = call.createReply();
        reply << id;
        reply.send();
        if (click) {
            auto signal = server->createSignal(kInterface, "ActionInvoked");
            signal << id << std::string("default");
            server->emitSignal(signal);
        }
    });
    server->registerMethod("GetCapabilities").onInterface(kInterface).implementedAs([] {
        return std::vector<std::string>{"actions", "body"};
    });
    server->registerMethod("GetServerInformation").onInterface(kInterface).implementedAs([] {
        return std::tuple<std::string, std::string, std::string, std::string>{"test", "reelvane", "1", "1.2"};
    });
    server->registerMethod("CloseNotification").onInterface(kInterface).implementedAs([](std::uint32_t) {});
    server->registerSignal("ActionInvoked").onInterface(kInterface).withParameters<std::uint32_t, std::string>();
    server->registerSignal("NotificationClosed").onInterface(kInterface).withParameters<std::uint32_t, std::uint32_t>();
    server->finishRegistration();
    conn->requestName(kInterface);
    reelvane::test::signal_ready(ready);
    conn->enterEventLoop();
    return 0;
}
