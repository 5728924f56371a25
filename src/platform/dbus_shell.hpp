#pragma once
// The two session-bus services the shell actions use: the file manager's
// org.freedesktop.FileManager1 and the desktop portal's FileChooser.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// org.freedesktop.FileManager1.ShowItems(uris, "").
Status file_manager_show_items(const std::vector<std::string>& uris, std::chrono::milliseconds timeout);

struct PortalFileFilter {
    std::string name;
    std::vector<std::string> globs;  // "*.mp4", ...
};

struct PortalFileRequest {
    std::string parent_window;  // "x11:<hex xid>" or empty
    std::string title;
    bool directory = false;
    std::optional<PortalFileFilter> filter;
};

enum class PortalOutcome {
    answered,     // the portal showed its dialog; uris hold the choice (empty on cancel)
    unavailable,  // no portal, or it refused the request: another dialog may stand in
};

struct PortalReply {
    PortalOutcome outcome = PortalOutcome::unavailable;
    std::vector<std::string> uris;
    std::string error;  // why it is unavailable
};

// org.freedesktop.portal.FileChooser.OpenFile; blocks until the user answers
// or the portal leaves the bus.
PortalReply portal_open_file(const PortalFileRequest& request);

}  // namespace reelvane::platform
