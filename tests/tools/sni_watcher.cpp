// A StatusNotifierWatcher with a host, as a desktop's tray provides it on
// the session bus. For each item that registers it reads what a tray would
// show (title, tool tip, icon sizes, the menu's entries) and appends it as
// one JSON line to the record file.
//
//   sni_watcher --record FILE [--ready FILE] [--no-host]

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "../support/tool_files.hpp"

namespace {

// This one string serves as the bus name requested in main and as the interface under which the
// methods, properties and signal are registered.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;
using Props = std::map<std::string, sdbus::Variant>;
using Layout = sdbus::Struct<std::int32_t, Props, std::vector<sdbus::Variant>>;

// Set while main parses its arguments, before the bus connection exists; afterwards it is just
// read.
std::string g_record;

void record(const nlohmann::json& line) { reelvane::test::append_record_line(g_record, line.dump()); }

// A missing key and a value of another type both give an empty string, so a menu entry without
// "type" or "label" doesn't end the read with an error.
std::string text_prop(const Props& props, const char* key) {
    const auto it = props.find(key);
    return it != props.end() && it->second.containsValueOfType<std::string>() ? it->second.get<std::string>() : "";
}

// What a tray reads of a newly registered item.
nlohmann::json read_item(sdbus::IConnection& bus, const std::string& service) {
    // The service goes in before the first bus call, so the line names the item even when reading
    // it fails.
    nlohmann::json out = {{"service", service}};
    try {
        auto item = sdbus::createProxy(bus, service, "/StatusNotifierItem");
        out["title"] = item->getProperty("Title").onInterface(kItem).get<std::string>();
        out["id"] = item->getProperty("Id").onInterface(kItem).get<std::string>();
        out["status"] = item->getProperty("Status").onInterface(kItem).get<std::string>();
        // The tool tip is (icon name, pixmaps, title, text), so index 2 is its title; the longer
        // text is not recorded.
        out["tooltip"] = std::get<2>(item->getProperty("ToolTip").onInterface(kItem).get<ToolTip>());
        nlohmann::json icons = nlohmann::json::array();
        // Pixmaps are recorded as [width, height, byte count] without their pixels: a 22 x 22 icon
        // of 4 bytes per pixel gives [22, 22, 1936].
        for (const auto& p : item->getProperty("IconPixmap").onInterface(kItem).get<std::vector<Pixmap>>())
            icons.push_back({std::get<0>(p), std::get<1>(p), std::get<2>(p).size()});
        out["icons"] = icons;
        const auto menu_path = item->getProperty("Menu").onInterface(kItem).get<sdbus::ObjectPath>();
        out["menu_path"] = std::string(menu_path);
        auto menu = sdbus::createProxy(bus, service, menu_path);
        std::uint32_t revision = 0;
        Layout layout;
        // Parent 0 is the menu's root, depth -1 asks for the whole tree, and the empty name list
        // asks for all properties.
        menu->callMethod("GetLayout")
            .onInterface("com.canonical.dbusmenu")
            .withArguments(std::int32_t{0}, std::int32_t{-1}, std::vector<std::string>{})
            .storeResultsTo(revision, layout);
        nlohmann::json entries = nlohmann::json::array();
        // Children arrive as variants that wrap the same (id, properties, children) struct. The
        // loop records the root's direct children and doesn't descend into submenus.
        for (const auto& child : std::get<2>(layout)) {
            const auto node = child.get<Layout>();
            const auto& props = std::get<1>(node);
            if (text_prop(props, "type") == "separator") entries.push_back({{"id", std::get<0>(node)}, {"type", "separator"}});
            else entries.push_back({{"id", std::get<0>(node)}, {"label", text_prop(props, "label")}});
        }
        out["menu"] = entries;
    } catch (const sdbus::Error& e) {
        // Fields read before the error stay in the line, so a test can tell how far the read got.
        out["error"] = e.getName() + ": " + e.getMessage();
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ready;
    bool host = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record" && i + 1 < argc) g_record = argv[++i];
        else if (a == "--ready" && i + 1 < argc) ready = argv[++i];
        else if (a == "--no-host") host = false;
    }
    // Guards the two lists below, which the bus thread and main share. "registered" is a queue
    // that main empties; "items" keeps what was registered, duplicates included, for the property
    // getter.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> registered;
    std::vector<std::string> items;

    auto conn = sdbus::createSessionBusConnection();
    auto watcher = sdbus::createObject(*conn, "/StatusNotifierWatcher");
    // Registered with the raw MethodCall because the handler needs the sender's name.
    watcher->registerMethod(kWatcher, "RegisterStatusNotifierItem", "s", "", [&](sdbus::MethodCall call) {
        std::string service;
        call >> service;
        // A bare object path means the caller's own unique name.
        if (!service.empty() && service.front() == '/') service = call.getSender();
        // The reply goes out before the item is queued, so a caller blocked in this call is free
        // again to answer the property reads that follow.
        call.createReply().send();
        std::lock_guard lock(mutex);
        items.push_back(service);
        registered.push_back(service);
        wake.notify_one();
    });
    // A host's registration is accepted and ignored; whether one is reported depends on --no-host
    // alone.
    watcher->registerMethod("RegisterStatusNotifierHost").onInterface(kWatcher).implementedAs([](const std::string&) {});
    watcher->registerProperty("RegisteredStatusNotifierItems").onInterface(kWatcher).withGetter([&] {
        std::lock_guard lock(mutex);
        return items;
    });
    watcher->registerProperty("IsStatusNotifierHostRegistered").onInterface(kWatcher).withGetter([host] { return host; });
    watcher->registerProperty("ProtocolVersion").onInterface(kWatcher).withGetter([] { return std::int32_t{0}; });
    watcher->registerSignal("StatusNotifierItemRegistered").onInterface(kWatcher).withParameters<std::string>();
    // The object is complete before the name is requested, so a client that sees the name appear
    // finds the methods there.
    watcher->finishRegistration();
    conn->requestName(kWatcher);
    conn->enterEventLoopAsync();
    reelvane::test::signal_ready(ready);
    // Items are read from this thread over a connection of its own, so the
    // watcher keeps answering meanwhile.
    auto reader = sdbus::createSessionBusConnection();
    while (true) {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and items that registered while the previous one
        // was being read.
        wake.wait(lock, [&] { return !registered.empty(); });
        const std::string service = registered.front();
        registered.pop_front();
        // Reading an item can block on its process, so the lock is dropped first; otherwise the
        // registration handler would wait as well.
        lock.unlock();
        record(read_item(*reader, service));
    }
}
