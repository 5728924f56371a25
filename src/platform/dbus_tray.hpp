#pragma once
// The tray icon over the session bus: a StatusNotifierItem with a
// com.canonical.dbusmenu menu, registered with the desktop's
// StatusNotifierWatcher (again whenever a new watcher appears; a watcher
// that leaves the bus takes the icon with it), and balloons
// as org.freedesktop.Notifications with a default action.
//
// Everything runs on the thread that started it: that thread waits on fd()
// and calls process(); the handlers are called from process().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// ARGB32 in network byte order, straight alpha (the item's icon pixmaps).
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

// RGBA bytes, straight alpha (a notification's image-data).
struct NotificationImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct TrayMenuEntry {
    int id = 0;
    std::string label;  // empty for a separator
    bool separator = false;
};

struct StatusItemSpec {
    std::string id;         // the item's Id
    std::string title;      // Title and the tool tip's title
    std::string icon_name;  // themed icon, for hosts that find no pixmap
    std::vector<TrayPixmap> icons;
    std::vector<TrayMenuEntry> menu;
    std::string app_name;  // the notifications' application name
    std::string desktop_entry;
    NotificationImage balloon_image;  // none when empty
};

struct StatusItemEvents {
    std::function<void()> activate;            // the icon was clicked
    std::function<void(int id)> menu_clicked;  // a menu entry was chosen
    std::function<void()> balloon_clicked;     // a balloon's default action
    // The item has no host to show it: why (no watcher, the watcher refused,
    // or no host at the watcher).
    std::function<void(const std::string& why)> no_host;
    // The watcher took the item and has a host that shows it (or does not
    // say): the icon is visible. Again after each new registration.
    std::function<void()> shown;
};

class StatusNotifierTray {
public:
    // Connects to the session bus, exports the item and its menu and asks the
    // watcher to show them. Fails only without a session bus; a missing
    // watcher is reported through no_host.
    static Result<std::unique_ptr<StatusNotifierTray>> start(StatusItemSpec spec, StatusItemEvents events);
    ~StatusNotifierTray();
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    // -1, 0 and -1 once the bus has gone.
    int fd() const;
    short poll_events() const;
    int poll_timeout_ms() const;  // -1: none
    // Handles everything the bus has sent; never blocks.
    void process();
    // The session bus closed our connection (its daemon ended): nothing
    // more will come, and nothing sent arrives.
    bool bus_lost() const;

    // A balloon; its default action ("default", labelled action_label) comes
    // back as balloon_clicked. Failures are ignored: a balloon is a courtesy.
    void notify(const std::string& title, const std::string& text, const std::string& action_label);
    // Takes the item off the bus, so every tray drops it; for good.
    void remove();

    const std::string& service_name() const;

private:
    StatusNotifierTray() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reelvane::platform
