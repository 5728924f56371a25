/*
 * Starts the test_portal program in a session, steers it over D-Bus and reads the calls it
 * records. Two files in the session's root connect the sides: the ready file ends the wait in
 * start, and the record file is read afresh by each calls(). control goes through gdbus in the
 * same session, so the portal has to be running by then.
 */
#include "support/test_portal.hpp"

#include <fstream>

#include <fmt/format.h>

namespace reelvane::test {

using namespace std::chrono_literals;

std::expected<TestPortal, std::string> TestPortal::start(const TestSession& session, std::vector<std::string> args) {
    if (auto ok = require_program("gdbus"); !ok) return std::unexpected(ok.error());
    TestPortal portal;
    // Only a pointer is kept, so the session must outlive the portal object.
    portal.session_ = &session;
    portal.record_ = session.root() / "portal-calls.jsonl";
    const auto ready = session.root() / "portal.ready";
    // A ready file left by an earlier start in this session would end the wait at once.
    std::filesystem::remove(ready);
    std::vector<std::string> argv = {tool_path("test_portal").string(), "--record", portal.record_.string(), "--ready",
                                     ready.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = session.spawn(argv);
    if (!child) return std::unexpected(child.error());
    portal.child_ = std::move(*child);
    // The wait also ends when the child exits, so an early death does not cost the full 15
    // seconds. That is why running() is asked once more afterwards.
    if (!wait_until([&] { return std::filesystem::exists(ready) || !portal.child_.running(); }, 15s) ||
        !portal.child_.running())
        return std::unexpected("test_portal did not start; see " + session.child_log().string());
    return portal;
}

std::vector<nlohmann::json> TestPortal::calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_);
    // Parsing without exceptions turns a malformed line, such as one still being written, into a
    // discarded value that stays in the list. calls_of drops it through is_object.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

std::vector<nlohmann::json> TestPortal::calls_of(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (auto& c : calls())
        if (c.is_object() && c.value("call", "") == name) out.push_back(std::move(c));
    return out;
}

std::expected<void, std::string> TestPortal::control(const std::string& method, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                                     "--object-path", "/org/freedesktop/portal/desktop", "--method",
                                     "app.reelvane.TestPortal." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    // Both a gdbus that gave no result and one that exited with an error, as for a refused method,
    // come back as the error text.
    auto r = session_->run(argv, 10s);
    if (!r) return std::unexpected(r.error());
    if (r->exit_code != 0) return std::unexpected(fmt::format("gdbus {}: {}", method, r->err));
    return {};
}

// These two values replace any that the caller passed under the same names.
std::map<std::string, std::string> wayland_env(std::map<std::string, std::string> extra) {
    extra["XDG_SESSION_TYPE"] = "wayland";
    extra["XDG_CURRENT_DESKTOP"] = "Reelvane-Test";
    return extra;
}

}  // namespace reelvane::test
