/*
 * Puts an icon with a menu in the desktop's tray and sends notifications, all over one session-bus
 * connection. start() exports the menu and the item, claims a bus name, subscribes to signals and
 * asks the watcher to register the item. No event loop runs here: the owner polls fd() with
 * poll_events() and poll_timeout_ms() and calls process(), inside which the bus handlers and the
 * caller's event callbacks run. Three flags in Impl steer this: register_wanted asks for a new
 * registration, removed ends the icon's life, and bus_lost ends all traffic.
 */
#include "platform/dbus_tray.hpp"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

namespace reelvane::platform {
namespace {

// A watcher that is given just a bus name looks for the item at this path, so it cannot be chosen
// freely.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Hosts learn this path from the item's Menu property.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;
using Props = std::map<std::string, sdbus::Variant>;
using Layout = sdbus::Struct<std::int32_t, Props, std::vector<sdbus::Variant>>;
using MenuEvent = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;
using ImageData = sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t, std::int32_t,
                                std::vector<std::uint8_t>>;

// The menu's root in the protocol. A menu entry must not use this id, as properties() would answer
// with the root's.
constexpr std::int32_t kRootId = 0;

// The errors sd-bus gives once the bus has closed our connection (the bus
// daemon ended): from then on every call fails the same way.
bool is_disconnect(const sdbus::Error& e) {
    // sd-bus reports errno values that have no D-Bus error name of their own as "System.Error."
    // plus the errno's name, so the test compares names.
    const std::string& name = e.getName();
    for (const char* gone : {"System.Error.ENOTCONN", "System.Error.ECONNRESET", "System.Error.EPIPE",
                             "System.Error.ESHUTDOWN", "System.Error.ECONNABORTED"})
        if (name == gone) return true;
    return false;
}

}  // namespace

// The bus handlers capture a pointer or reference to this object, so it must keep its address and
// outlive them. The member order matters: conn stands before the objects, proxies and
// subscriptions, and is therefore destroyed after them.
struct StatusNotifierTray::Impl {
    StatusItemSpec spec;
    StatusItemEvents events;
    std::unique_ptr<sdbus::IConnection> conn;
    std::string service;
    std::unique_ptr<sdbus::IObject> item;
    std::unique_ptr<sdbus::IObject> menu;
    std::unique_ptr<sdbus::IProxy> watcher;
    std::unique_ptr<sdbus::IProxy> notifications;
    std::vector<sdbus::Slot> matches;
    std::set<std::uint32_t> balloons;  // our notifications still on screen
    // Set by remove() and never cleared. It stops new registrations and notifications.
    bool removed = false;
    // Set when a watcher appears; process() does the registering once the signal handler has
    // returned.
    bool register_wanted = false;
    // Stays true once set: process() then returns at once and fd() gives -1.
    bool bus_lost = false;

    // Returns the first entry with this id, or null. The pointer leads into spec.menu, so the menu
    // must not change while it is in use.
    const TrayMenuEntry* entry(std::int32_t id) const {
        for (const auto& e : spec.menu)
            if (e.id == id) return &e;
        return nullptr;
    }

    // An empty list of names asks for every property.
    static bool wanted(const std::vector<std::string>& names, const char* name) {
        return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
    }

    // Gives an empty map for an unknown id, and also when none of the names applies. Callers that
    // must tell the two apart check entry() first.
    Props properties(std::int32_t id, const std::vector<std::string>& names) const {
        Props out;
        if (id == kRootId) {
            if (wanted(names, "children-display")) out["children-display"] = sdbus::Variant(std::string("submenu"));
            return out;
        }
        const auto* e = entry(id);
        if (e == nullptr) return out;
        // A separator has just its type, so asking it for "label" yields nothing.
        if (e->separator) {
            if (wanted(names, "type")) out["type"] = sdbus::Variant(std::string("separator"));
            return out;
        }
        if (wanted(names, "label")) out["label"] = sdbus::Variant(e->label);
        if (wanted(names, "enabled")) out["enabled"] = sdbus::Variant(true);
        if (wanted(names, "visible")) out["visible"] = sdbus::Variant(true);
        return out;
    }

    // The menu is one level deep, so the depth matters only as zero or not: -1 (no limit) and 1
    // both list the entries. Depth 0, or the id of an ordinary entry, gives a node without
    // children.
    Layout layout(std::int32_t id, std::int32_t depth, const std::vector<std::string>& names) const {
        // A D-Bus type cannot contain itself, so each child layout travels inside a variant.
        std::vector<sdbus::Variant> children;
        if (id == kRootId && depth != 0)
            for (const auto& e : spec.menu)
                children.emplace_back(Layout{e.id, properties(e.id, names), std::vector<sdbus::Variant>{}});
        return Layout{id, properties(id, names), std::move(children)};
    }

    // Event and EventGroup both end here. Other event kinds, such as hovering, are ignored, as are
    // separators and unknown ids. The callback may call remove(), which leaves the menu object in
    // place.
    void clicked(std::int32_t id, const std::string& event) {
        const auto* e = entry(id);
        if (event == "clicked" && e != nullptr && !e->separator && events.menu_clicked) events.menu_clicked(id);
    }

    // The getters read spec at the time a host asks, so spec must be filled before the connection
    // is processed.
    void export_item() {
        item = sdbus::createObject(*conn, kItemPath);
        item->registerProperty("Category").onInterface(kItemInterface).withGetter([] { return std::string("ApplicationStatus"); });
        item->registerProperty("Id").onInterface(kItemInterface).withGetter([this] { return spec.id; });
        item->registerProperty("Title").onInterface(kItemInterface).withGetter([this] { return spec.title; });
        item->registerProperty("Status").onInterface(kItemInterface).withGetter([] { return std::string("Active"); });
        item->registerProperty("WindowId").onInterface(kItemInterface).withGetter([] { return std::int32_t{0}; });
        item->registerProperty("IconThemePath").onInterface(kItemInterface).withGetter([] { return std::string(); });
        item->registerProperty("IconName").onInterface(kItemInterface).withGetter([this] { return spec.icon_name; });
        item->registerProperty("IconPixmap").onInterface(kItemInterface).withGetter([this] { return pixmaps(); });
        item->registerProperty("OverlayIconName").onInterface(kItemInterface).withGetter([] { return std::string(); });
        item->registerProperty("OverlayIconPixmap").onInterface(kItemInterface).withGetter([] { return std::vector<Pixmap>{}; });
        item->registerProperty("AttentionIconName").onInterface(kItemInterface).withGetter([] { return std::string(); });
        item->registerProperty("AttentionIconPixmap").onInterface(kItemInterface).withGetter([] { return std::vector<Pixmap>{}; });
        item->registerProperty("AttentionMovieName").onInterface(kItemInterface).withGetter([] { return std::string(); });
        item->registerProperty("ToolTip").onInterface(kItemInterface).withGetter([this] {
            // Fields are icon name, icon images, title and text; the title alone is filled.
            return ToolTip{std::string(), std::vector<Pixmap>{}, spec.title, std::string()};
        });
        // False asks the host to send a left click as Activate instead of opening the menu.
        item->registerProperty("ItemIsMenu").onInterface(kItemInterface).withGetter([] { return false; });
        item->registerProperty("Menu").onInterface(kItemInterface).withGetter([] { return sdbus::ObjectPath(kMenuPath); });
        // The two numbers are the click's screen position, which is not needed here.
        item->registerMethod("Activate").onInterface(kItemInterface).implementedAs([this](std::int32_t, std::int32_t) {
            if (events.activate) events.activate();
        });
        // The host draws the menu from /MenuBar; a middle click, a host's own
        // context-menu request and the wheel do nothing.
        item->registerMethod("SecondaryActivate").onInterface(kItemInterface).implementedAs([](std::int32_t, std::int32_t) {});
        item->registerMethod("ContextMenu").onInterface(kItemInterface).implementedAs([](std::int32_t, std::int32_t) {});
        item->registerMethod("Scroll").onInterface(kItemInterface).implementedAs([](std::int32_t, const std::string&) {});
        for (const char* signal : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
            item->registerSignal(signal).onInterface(kItemInterface);
        // Kept out of the loop above because this signal carries the new status as a string.
        item->registerSignal("NewStatus").onInterface(kItemInterface).withParameters<std::string>();
        // Up to here the members are only collected; this call puts them on the bus.
        item->finishRegistration();
    }

    // Builds the list anew for each request, in the order of spec.icons. With no icons it is empty
    // and the host has just IconName to go by.
    std::vector<Pixmap> pixmaps() const {
        std::vector<Pixmap> out;
        for (const auto& p : spec.icons) out.emplace_back(p.width, p.height, p.argb);
        return out;
    }

    // The entries stay as start() received them. That is why the layout revision is a constant 1
    // and AboutToShow answers that nothing needs refreshing; a menu that changes would need a
    // rising revision and the LayoutUpdated signal.
    void export_menu() {
        menu = sdbus::createObject(*conn, kMenuPath);
        menu->registerProperty("Version").onInterface(kMenuInterface).withGetter([] { return std::uint32_t{3}; });
        menu->registerProperty("TextDirection").onInterface(kMenuInterface).withGetter([] { return std::string("ltr"); });
        menu->registerProperty("Status").onInterface(kMenuInterface).withGetter([] { return std::string("normal"); });
        menu->registerProperty("IconThemePath").onInterface(kMenuInterface).withGetter([] { return std::vector<std::string>{}; });
        menu->registerMethod("GetLayout")
            .onInterface(kMenuInterface)
            .withInputParamNames("parentId", "recursionDepth", "propertyNames")
            .withOutputParamNames("revision", "layout")
            .implementedAs([this](std::int32_t parent, std::int32_t depth, const std::vector<std::string>& names) {
                // layout() would answer an unknown id with an empty node, so the error has to be
                // raised here.
                if (parent != kRootId && entry(parent) == nullptr)
                    throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "unknown menu item");
                return std::tuple<std::uint32_t, Layout>(1, layout(parent, depth, names));
            });
        menu->registerMethod("GetGroupProperties")
            .onInterface(kMenuInterface)
            .implementedAs([this](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
                std::vector<sdbus::Struct<std::int32_t, Props>> out;
                auto add = [&](std::int32_t id) { out.emplace_back(id, properties(id, names)); };
                // No ids means the whole menu, root first. The loop further down then has nothing
                // to do.
                if (ids.empty()) {
                    add(kRootId);
                    for (const auto& e : spec.menu) add(e.id);
                }
                // Unknown ids are left out, so one stale id does not fail the whole request.
                for (const auto id : ids)
                    if (id == kRootId || entry(id) != nullptr) add(id);
                return out;
            });
        menu->registerMethod("GetProperty").onInterface(kMenuInterface).implementedAs([this](std::int32_t id, const std::string& name) {
            // Asks for one name, so the map holds at most that property. An unknown id and a
            // property the entry lacks both end in the same error.
            const auto props = properties(id, {name});
            const auto it = props.find(name);
            if (it == props.end()) throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "unknown property");
            return it->second;
        });
        menu->registerMethod("Event").onInterface(kMenuInterface).implementedAs(
            [this](std::int32_t id, const std::string& event, const sdbus::Variant&, std::uint32_t) { clicked(id, event); });
        menu->registerMethod("EventGroup").onInterface(kMenuInterface).implementedAs([this](const std::vector<MenuEvent>& group) {
            std::vector<std::int32_t> unknown;
            // The ids without an entry are returned to the host while the others are still
            // handled. For clicks on 3 and 99 in a menu that lacks 99, the click on 3 is delivered
            // and the reply is [99].
            for (const auto& e : group)
                if (entry(std::get<0>(e)) == nullptr) unknown.push_back(std::get<0>(e));
            for (const auto& e : group) clicked(std::get<0>(e), std::get<1>(e));
            return unknown;
        });
        // False tells the host that the layout it already has is still current.
        menu->registerMethod("AboutToShow").onInterface(kMenuInterface).implementedAs([](std::int32_t) { return false; });
        menu->registerMethod("AboutToShowGroup").onInterface(kMenuInterface).implementedAs([](const std::vector<std::int32_t>&) {
            return std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>>{};
        });
        menu->registerSignal("ItemsPropertiesUpdated")
            .onInterface(kMenuInterface)
            .withParameters<std::vector<sdbus::Struct<std::int32_t, Props>>,
                            std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>>();
        menu->registerSignal("LayoutUpdated").onInterface(kMenuInterface).withParameters<std::uint32_t, std::int32_t>();
        menu->registerSignal("ItemActivationRequested").onInterface(kMenuInterface).withParameters<std::int32_t, std::uint32_t>();
        menu->finishRegistration();
    }

    // Empty once the bus is gone. The three poll getters turn that into values poll() accepts:
    // descriptor -1, no events and no timeout.
    std::optional<sdbus::IConnection::PollData> poll_data() {
        if (bus_lost) return std::nullopt;
        try {
            return conn->getEventLoopPollData();
        } catch (const sdbus::Error&) {
            bus_lost = true;  // sd-bus hands out no descriptor once the bus has gone
            return std::nullopt;
        }
    }

    void report_no_host(const std::string& why) {
        if (events.no_host) events.no_host(why);
    }

    // Asynchronous, so a watcher that reads our properties before it answers
    // finds us serving them.
    void register_with_watcher() {
        // Cleared before the call, so a watcher that starts after this point sets it again and is
        // not missed.
        register_wanted = false;
        // Without this a restarted watcher would bring a removed icon back.
        if (removed) return;
        watcher->callMethodAsync("RegisterStatusNotifierItem")
            .onInterface(kWatcherName)
            .withArguments(service)
            .uponReplyInvoke([this](const sdbus::Error* error) {
                // A failure here is not final: when a watcher takes the name later, the
                // NameOwnerChanged handler asks for another registration.
                if (error) {
                    report_no_host(error->getName() == "org.freedesktop.DBus.Error.ServiceUnknown"
                                       ? std::string("kein StatusNotifierWatcher auf dem Sitzungsbus")
                                       : fmt::format("StatusNotifierWatcher: {}", error->getMessage()));
                    return;
                }
                // A watcher accepts items even when no host draws them, so a successful reply does
                // not yet mean that the icon is visible.
                ask_for_host();
            });
    }

    void ask_for_host() {
        watcher->callMethodAsync("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withArguments(std::string(kWatcherName), std::string("IsStatusNotifierHostRegistered"))
            .uponReplyInvoke([this](const sdbus::Error* error, const sdbus::Variant& value) {
                // A watcher that does not say whether a host listens is taken at its word.
                if (!error && value.containsValueOfType<bool>() && !value.get<bool>()) {
                    report_no_host("kein Tray-Host am StatusNotifierWatcher angemeldet");
                    return;
                }
                // Runs after each successful registration, so the callback can come more than
                // once, for example after the watcher restarts.
                if (events.shown) events.shown();
            });
    }
};

// Success means that the item is exported and the registration was sent. Whether an icon appears
// is told later, through events.shown or events.no_host, once process() reads the replies. On
// failure the half-built tray is destroyed along with its connection.
Result<std::unique_ptr<StatusNotifierTray>> StatusNotifierTray::start(StatusItemSpec spec, StatusItemEvents events) {
    std::unique_ptr<StatusNotifierTray> self(new StatusNotifierTray());
    self->impl_ = std::make_unique<Impl>();
    // The handlers below capture this reference. It stays valid when self is returned, since only
    // the owning pointer moves and not the Impl.
    auto& impl = *self->impl_;
    impl.spec = std::move(spec);
    impl.events = std::move(events);
    try {
        impl.conn = sdbus::createSessionBusConnection();
        // Holds the process id and a fixed 1, so it differs between processes but not between two
        // trays in one process.
        impl.service = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
        // Both objects are exported before the name is claimed, so whoever finds the name also
        // finds the item and its menu.
        impl.export_menu();
        impl.export_item();
        impl.conn->requestName(impl.service);
        impl.watcher = sdbus::createProxy(*impl.conn, kWatcherName, kWatcherPath);
        impl.notifications = sdbus::createProxy(*impl.conn, kNotificationsName, kNotificationsPath);
        // A watcher that starts (or starts again) has forgotten us.
        impl.matches.push_back(impl.conn->addMatch(
            fmt::format("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                        "member='NameOwnerChanged',arg0='{}'",
                        kWatcherName),
            [&impl](sdbus::Message& message) {
                std::string name, old_owner, new_owner;
                message >> name >> old_owner >> new_owner;
                if (name != kWatcherName) return;
                // Only sets the flag; process() registers afterwards. An owner change from "" to
                // ":1.80" asks for a registration, and one from ":1.80" to "" reports that no host
                // is left. A direct change of owner also counts as a start.
                if (!new_owner.empty()) impl.register_wanted = true;
                else impl.report_no_host("StatusNotifierWatcher hat den Sitzungsbus verlassen");
            }));
        impl.matches.push_back(impl.conn->addMatch(
            fmt::format("type='signal',sender='{}',interface='{}',member='ActionInvoked'", kNotificationsName,
                        kNotificationsName),
            [&impl](sdbus::Message& message) {
                std::uint32_t id = 0;
                std::string key;
                message >> id >> key;
                // The signal may concern another program's notification, so the id must be one of
                // ours. "default" is the action key that notify() sends.
                if (key == "default" && impl.balloons.contains(id) && impl.events.balloon_clicked) impl.events.balloon_clicked();
            }));
        impl.matches.push_back(impl.conn->addMatch(
            fmt::format("type='signal',sender='{}',interface='{}',member='NotificationClosed'", kNotificationsName,
                        kNotificationsName),
            [&impl](sdbus::Message& message) {
                std::uint32_t id = 0;
                message >> id;
                // Erasing an id that is not in the set does nothing, so signals about other
                // programs' notifications need no check.
                impl.balloons.erase(id);
            }));
        // Comes last because it needs the watcher proxy and the claimed name. With the
        // subscription already in place, a watcher that starts in between is not missed.
        impl.register_with_watcher();
    } catch (const sdbus::Error& e) {
        return std::unexpected(fmt::format("Sitzungsbus: {}", e.getMessage()));
    }
    return self;
}

// Impl is complete only in this source file, so the destructor has to be defined here.
StatusNotifierTray::~StatusNotifierTray() = default;

int StatusNotifierTray::fd() const {
    // Although const, this can set bus_lost through poll_data(). poll() skips an entry whose
    // descriptor is -1.
    const auto data = impl_->poll_data();
    return data ? data->fd : -1;
}

short StatusNotifierTray::poll_events() const {
    const auto data = impl_->poll_data();
    return data ? data->events : 0;
}

// sd-bus has timed work too, such as replies that are overdue; a caller that sleeps longer than
// this delays it. -1 means wait without limit.
int StatusNotifierTray::poll_timeout_ms() const {
    const auto data = impl_->poll_data();
    return data ? data->getPollTimeout() : -1;
}

// process() does not report a lost bus, so the caller has to ask here.
bool StatusNotifierTray::bus_lost() const { return impl_->bus_lost; }

void StatusNotifierTray::process() {
    auto& impl = *impl_;
    if (impl.bus_lost) return;
    try {
        // Handles everything that is queued, because messages already read from the socket would
        // not wake the caller's poll(). An exception ends this round, and what remains waits for
        // the next call.
        while (impl.conn->processPendingRequest()) {
            if (impl.register_wanted) impl.register_with_watcher();
        }
        if (impl.register_wanted) impl.register_with_watcher();
    } catch (const sdbus::Error& e) {
        // A message we cannot read is dropped and the bus goes on; a closed
        // connection stays closed.
        if (is_disconnect(e)) impl.bus_lost = true;
    }
}

// Sends the request without waiting for the reply. Failures are not reported to the caller, and
// after remove() the call does nothing.
void StatusNotifierTray::notify(const std::string& title, const std::string& text, const std::string& action_label) {
    auto& impl = *impl_;
    if (impl.removed) return;
    Props hints;
    if (!impl.spec.desktop_entry.empty()) hints["desktop-entry"] = sdbus::Variant(impl.spec.desktop_entry);
    // The image is described as RGBA with 8 bits per channel and rows of width × 4 bytes without
    // padding: 64 pixels make a row of 256 bytes. An image without width or data is left out.
    if (const auto& img = impl.spec.balloon_image; img.width > 0 && !img.rgba.empty())
        hints["image-data"] = sdbus::Variant(ImageData{img.width, img.height, img.width * 4, true, 8, 4, img.rgba});
    try {
        // The 0 asks for a new notification instead of replacing one, and -1 leaves the display
        // time to the server. "default" is the action for a click on the notification itself.
        impl.notifications->callMethodAsync("Notify")
            .onInterface(kNotificationsName)
            .withArguments(impl.spec.app_name, std::uint32_t{0}, std::string(), title, text,
                           std::vector<std::string>{"default", action_label}, hints, std::int32_t{-1})
            .uponReplyInvoke([&impl](const sdbus::Error* error, std::uint32_t id) {
                // The server picks the id, so a click can be matched to us only after this reply.
                // With an error there is no valid id to keep.
                if (!error) impl.balloons.insert(id);
            });
    } catch (const sdbus::Error&) {
    }
}

void StatusNotifierTray::remove() {
    auto& impl = *impl_;
    if (impl.removed) return;
    // Set before the name is released, so it holds even if the release fails. Later calls return
    // early.
    impl.removed = true;
    // The objects stay: this may run inside one of their own handlers (the
    // menu's Quit). Without the name no tray shows them any more.
    try {
        impl.conn->releaseName(impl.service);
    } catch (const sdbus::Error&) {
    }
}

// Still returns the same text after remove(), when the name is no longer owned.
const std::string& StatusNotifierTray::service_name() const { return impl_->service; }

}  // namespace reelvane::platform
