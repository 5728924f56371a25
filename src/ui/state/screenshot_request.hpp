#pragma once
// The window's screenshot mode ("--ui-shot"): the folder its pictures go
// to, set before the window opens; the window copies it when it is created.

#include <filesystem>
#include <optional>

#include "base/guarded.hpp"

namespace reelvane {

struct ScreenshotRequest {
    std::optional<std::filesystem::path> folder;  // none: the mode is off
    bool with_update = false;                     // "--with-update": the pending update is shown
};

// Process-wide; never destroyed.
Guarded<ScreenshotRequest>& screenshot_request();

}  // namespace reelvane
