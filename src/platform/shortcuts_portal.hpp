#pragma once
// Global shortcuts through the desktop portal
// (org.freedesktop.portal.GlobalShortcuts): a session whose shortcuts the
// desktop binds, with our keys as the preferred triggers, and whose
// Activated signals say which one was pressed. A session binds only once, so
// every new set of keys gets a new session.
//
// One connection of its own; only the thread that opened it may use it.

#include <memory>
#include <string>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

struct PortalShortcut {
    std::string id;
    std::string description;
    std::string preferred_trigger;  // "CTRL+SHIFT+F8": modifiers and key joined by "+", as the portal reads them
};

class ShortcutsPortal {
public:
    // An error when the desktop's portal has no GlobalShortcuts.
    static Result<std::unique_ptr<ShortcutsPortal>> open();
    ~ShortcutsPortal();
    ShortcutsPortal(const ShortcutsPortal&) = delete;
    ShortcutsPortal& operator=(const ShortcutsPortal&) = delete;

    // Closes the previous session and binds these in a new one; the desktop
    // may ask the user first.
    Status bind(const std::vector<PortalShortcut>& shortcuts);

    int fd() const;
    short poll_events() const;
    // The ids activated since the last call, in order; never blocks.
    std::vector<std::string> read_activations();
    bool alive() const;

private:
    ShortcutsPortal() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace reelvane::platform
