#pragma once
// The end-to-end test environment: its own Xvfb on a free display, its own
// PulseAudio daemon (null sinks "game" and "mic") and optionally a private
// D-Bus session bus with an unlocked GNOME keyring as its Secret Service and
// a PipeWire daemon with WirePlumber, all
// in a private XDG_RUNTIME_DIR, with HOME and every
// XDG_* folder in a temporary folder. It stops only what it started, also
// when a test fails; the children carry a parent-death signal, so even a
// crashed test process leaves none behind.

#include <chrono>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {

struct SessionOptions {
    bool x = true;
    bool pulse = true;
    bool dbus = false;
    bool keyring = false;  // gnome-keyring-daemon on the session's bus (starts the bus too)
    std::string screen = "1920x1080x24";  // Xvfb's screen
    // Xorg with the dummy video driver in place of Xvfb: real RandR outputs
    // (DUMMY0 … DUMMY15, modes with timings) that xrandr can switch on, move
    // and make primary. Starts with DUMMY0 at 1920x1080, 60 Hz.
    bool xorg_dummy = false;
    // A PipeWire daemon with WirePlumber as its session manager in the private
    // runtime folder, as a Wayland desktop runs them (starts the bus too, one
    // that starts none of the host's services: the test brings the portal).
    bool pipewire = false;
};

class TestSession {
public:
    static std::expected<std::unique_ptr<TestSession>, std::string> start(SessionOptions options = {});
    // The programs the test runs (the first one missing fails the start with
    // its package), then the session.
    static std::expected<std::unique_ptr<TestSession>, std::string> start_for(
        std::initializer_list<std::string_view> programs, SessionOptions options = {});
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path runtime_dir() const { return root() / "runtime"; }
    std::filesystem::path config_home() const { return home() / ".config"; }
    std::filesystem::path data_home() const { return home() / ".local/share"; }
    std::filesystem::path cache_home() const { return home() / ".cache"; }
    std::filesystem::path data_dir() const { return data_home() / "app.tarnwick.desktop"; }
    // The program's settings file in this session's home.
    std::filesystem::path settings_file() const { return config_home() / "app.tarnwick.desktop" / "settings.json"; }
    std::filesystem::path videos_dir() const { return home() / "Videos"; }
    const std::string& display() const { return display_; }          // ":N", empty without X
    const std::string& pulse_server() const { return pulse_server_; } // "unix:...", empty without Pulse
    const std::string& dbus_address() const { return dbus_address_; }
    // Locks the keyring's default collection, as a screen lock would.
    std::expected<void, std::string> lock_keyring() const;

    // Variables that point a process at this session.
    const std::map<std::string, std::string>& variables() const { return vars_; }
    // The whole environment for a child: ours with the session's variables over it.
    std::vector<std::string> child_env(const std::map<std::string, std::string>& extra = {}) const;
    // Points this test process at the session (for code under test that runs in-process).
    void apply_to_this_process() const;

    std::expected<platform::ChildProcess, std::string> spawn(std::vector<std::string> argv,
                                                             const std::map<std::string, std::string>& extra = {},
                                                             platform::Stdio out = platform::Stdio::file) const;
    std::expected<platform::RunResult, std::string> run(std::vector<std::string> argv,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                                        const std::map<std::string, std::string>& extra = {}) const;
    // openbox on the session's display, once it has set
    // _NET_SUPPORTING_WM_CHECK on the root window: a window manager that
    // keeps size limits, maximises and iconifies. The caller stops it.
    std::expected<platform::ChildProcess, std::string> start_openbox() const;

    // The file that spawned children write their output to.
    std::filesystem::path child_log() const { return root() / "children.log"; }

    // pids of the daemons this session runs.
    std::vector<pid_t> daemon_pids() const;

    // The session's end as a logout brings it: its servers killed together
    // (SIGKILL to each, then each reaped). Fails when the session does not
    // run one of them.
    enum class Server { x, pulse, bus };
    std::expected<void, std::string> kill_servers(const std::vector<Server>& which);
    // The sound server started again on its old socket, after kill_server.
    std::expected<void, std::string> restart_pulse();

private:
    TestSession();
    std::expected<void, std::string> start_x(const SessionOptions&);
    std::expected<void, std::string> wait_for_x(platform::ChildProcess child, const std::filesystem::path& log);
    std::expected<void, std::string> start_pulse();
    // activation: the host's D-Bus services may be started on demand.
    std::expected<void, std::string> start_dbus(bool activation);
    std::expected<void, std::string> start_keyring();
    std::expected<void, std::string> start_pipewire();
    platform::SpawnOptions daemon_options(std::vector<std::string> argv, const std::string& log) const;
    // Keeps the daemon as our child and waits until it is running and ready() holds.
    std::expected<void, std::string> start_daemon(const platform::SpawnOptions& spawn, const std::function<bool()>& ready,
                                                  const std::string& failure);

    TempDir root_;
    std::map<std::string, std::string> vars_;
    std::string display_;
    std::string pulse_server_;
    std::string dbus_address_;
    std::vector<platform::ChildProcess> daemons_;  // stopped in reverse order
    std::map<Server, std::size_t> server_daemon_;  // where each server's process is in daemons_
};

// Reads one line from fd within timeout (daemons print their address there).
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);
// Children get SIGKILL when this process dies, so a crashed test leaves none behind.
std::vector<std::string> with_death_signal(std::vector<std::string> argv);

// Path of a helper program built from tests/tools.
std::filesystem::path tool_path(const std::string& name);
// Fails the test with the package to install when a program is missing, and
// for a program that tests/support/test_programs.cpp does not list.
std::expected<void, std::string> require_program(std::string_view program);
// The same for each program; the first one missing.
std::expected<void, std::string> require_programs(std::initializer_list<std::string_view> programs);

// Polls until pred holds or timeout passes.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step = std::chrono::milliseconds(20));

}  // namespace reelvane::test

#include <thread>

template <class Pred>
bool reelvane::test::wait_until(Pred pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}
