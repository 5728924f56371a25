// Session-bus services that a desktop provides, for the shell-action tests:
// org.freedesktop.FileManager1 (records ShowItems) and the portal's
// FileChooser.OpenFile (records the request, answers per title).
//
//   fake_desktop_services --record FILE --ready FILE [--file-manager]
//                         [--portal] [--answer TITLE=cancel|URI]...

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "../support/tool_files.hpp"

namespace {

using Options = std::map<std::string, sdbus::Variant>;
using FilterEntry = sdbus::Struct<std::uint32_t, std::string>;
using Filter = sdbus::Struct<std::string, std::vector<FilterEntry>>;

std::string g_record;

void record(const nlohmann::json& line) { reelvane::test::append_record_line(g_record, line.dump()); }

nlohmann::json filters_json(const Options& options) {
    nlohmann::json out = nlohmann::json::array();
    const auto it = options.find("filters");
    if (it == options.end() || !it->second.containsValueOfType<std::vector<Filter>>()) return out;
    for (const auto& f : it->second.get<std::vector<Filter>>()) {
        nlohmann::json globs = nlohmann::json::array();
        for (const auto& e : std::get<1>(f)) globs.push_back({std::get<0>(e), std::get<1>(e)});
        out.push_back({std::get<0>(f), globs});
    }
    return out;
}

bool flag(const Options& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->second.containsValueOfType<bool>() && it->second.get<bool>();
}

std::string text(const Options& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->second.containsValueOfType<std::string>() ? it->second.get<std::string>() : "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string ready;
    bool file_manager = false, portal = false;
    std::map<std::string, std::string> answers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record" && i + 1 < argc) g_record = argv[++i];
        else if (a == "--ready" && i + 1 < argc) ready = argv[++i];
        else if (a == "--file-manager") file_manager = true;
        else if (a == "--portal") portal = true;
        else if (a == "--answer" && i + 1 < argc) {
            const std::string v = argv[++i];
            const auto eq = v.find('=');
            answers[v.substr(0, eq)] = eq == std::string::npos ? "" : v.substr(eq + 1);
        }
    }
    auto conn = sdbus::createSessionBusConnection();
    std::unique_ptr<sdbus::IObject> fm, chooser;
    std::vector<std::unique_ptr<sdbus::IObject>> requests;
    if (file_manager) {
        fm = sdbus::createObject(*conn, "/org/freedesktop/FileManager1");
        fm->registerMethod("ShowItems")
            .onInterface("org.freedesktop.FileManager1")
            .implementedAs([](const std::vector<std::string>& uris, const std::string& startup) {
                record({{"method", "ShowItems"}, {"uris", uris}, {"startup_id", startup}});
            });
        fm->finishRegistration();
        conn->requestName("org.freedesktop.FileManager1");
    }
    if (portal) {
        chooser = sdbus::createObject(*conn, "/org/freedesktop/portal/desktop");
        chooser->registerMethod("org.freedesktop.portal.FileChooser", "OpenFile", "ssa{sv}", "o", [&](sdbus::MethodCall call) {
            std::string parent, title;
            Options options;
            call >> parent >> title >> options;
            record({{"method", "OpenFile"}, {"parent", parent}, {"title", title}, {"directory", flag(options, "directory")},
                    {"modal", flag(options, "modal")}, {"filters", filters_json(options)}});
            std::string sender = call.getSender().substr(1);
            for (char& c : sender)
                if (c == '.') c = '_';
            const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + text(options, "handle_token");
            auto reply = call.createReply();
            reply << sdbus::ObjectPath(path);
            reply.send();
            const std::string answer = answers.count(title) ? answers[title] : "cancel";
            auto request = sdbus::createObject(*conn, path);
            auto signal = request->createSignal("org.freedesktop.portal.Request", "Response");
            Options results;
            if (answer == "cancel") {
                signal << std::uint32_t{1} << results;
            } else {
                results["uris"] = sdbus::Variant(std::vector<std::string>{answer});
                signal << std::uint32_t{0} << results;
            }
            request->emitSignal(signal);
            requests.push_back(std::move(request));
        });
        chooser->finishRegistration();
        conn->requestName("org.freedesktop.portal.Desktop");
    }
    reelvane::test::signal_ready(ready);
    conn->enterEventLoop();
    return 0;
}
