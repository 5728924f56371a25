#pragma once
// A Wayland desktop as the program sees it, for end-to-end tests: the
// session's PipeWire daemon and WirePlumber, and our own desktop portal
// (tests/tools/test_portal.cpp) on the session's bus, which streams the
// moving test pattern through PipeWire and offers global shortcuts. No
// compositor of Debian 12 serves the screen cast portal on a machine without
// a GPU render node, so the portal stands in for one; the program's portal
// client and PipeWire consumer run for real against it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/harness.hpp"

namespace reelvane::test {

class TestPortal {
public:
    // Starts test_portal with these extra arguments ("--answer", "1", ...)
    // and waits until it owns the portal's name.
    static std::expected<TestPortal, std::string> start(const TestSession& session, std::vector<std::string> args = {});

    // Every call the portal got so far, oldest first.
    std::vector<nlohmann::json> calls() const;
    std::vector<nlohmann::json> calls_of(const std::string& name) const;
    // A method of app.reelvane.TestPortal through gdbus ("Activate", {"clip"}).
    std::expected<void, std::string> control(const std::string& method, const std::vector<std::string>& args = {}) const;

    const std::filesystem::path& record() const { return record_; }

private:
    const TestSession* session_ = nullptr;
    std::filesystem::path record_;
    platform::ChildProcess child_;
};

// What a program needs to take the session for a Wayland one.
std::map<std::string, std::string> wayland_env(std::map<std::string, std::string> extra = {});

}  // namespace reelvane::test
