#pragma once
// The program's main window as other X clients see it: found by its class,
// its geometry and map state through xwininfo, its properties through xprop.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "support/harness.hpp"

namespace reelvane::test {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// The id ("0x…") of the window of class "Reelvane", once it exists; empty
// when none showed up in time.
std::string wait_for_program_window(TestSession& session, std::chrono::seconds timeout);
std::optional<WindowGeometry> window_geometry(TestSession& session, const std::string& id);
// "IsViewable", "IsUnMapped", … ; empty when xwininfo fails.
std::string window_map_state(TestSession& session, const std::string& id);
std::string window_property(TestSession& session, const std::string& id, const std::string& property);

}  // namespace reelvane::test
