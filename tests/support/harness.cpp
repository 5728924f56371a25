/*
 * Builds a separate desktop session for a test: folders under one root, an environment that points
 * into them, and the servers the options ask for. Each server starts with the environment
 * collected in vars_ so far and then adds its own address, so later servers and the test's
 * programs find it there. Servers started this way are kept in daemons_ and stopped in reverse
 * order by the destructor. spawn and run start programs in the same environment, and a missing
 * program is reported together with the package that brings it.
 */
#include "support/harness.hpp"

#include "support/test_programs.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

// POSIX leaves it to the program to declare this variable; child_env reads the host's environment
// from it.
extern char** environ;

namespace reelvane::test {

using namespace std::chrono_literals;

// Reads one line without its newline, byte by byte, so that nothing behind the newline is taken
// from the pipe. An end of file, a read error or a timeout gives nullopt, and a line begun by then
// is dropped.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits in steps of 100 ms so that the deadline is looked at again even when nothing
        // arrives; the call can therefore outlast its timeout by up to one step. A poll
        // interrupted by a signal is just repeated.
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

namespace {

// A program started by name must be one of the listed ones, so that the list
// (and through it scripts/deps) keeps up with what the tests run.
std::expected<void, std::string> require_named(const std::vector<std::string>& argv) {
    // A path with a slash, such as one from tool_path, names a program directly and needs no entry
    // in the list.
    if (argv.empty() || argv.front().find('/') != std::string::npos) return {};
    return require_program(argv.front());
}

}  // namespace

// Makes the kernel kill the child when its parent dies, so a crashed test leaves no servers
// behind. setpriv replaces itself with the program, so the pid stays the same. {"xprop", "-root"}
// becomes setpriv --pdeathsig KILL -- xprop -root; the "--" keeps the program's own options away
// from setpriv.
std::vector<std::string> with_death_signal(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    return argv;
}

TestSession::TestSession() : root_("reelvane-e2e") {}

std::expected<std::unique_ptr<TestSession>, std::string> TestSession::start(SessionOptions options) {
    // Every child of the session runs under setpriv (with_death_signal).
    if (auto ok = require_program("setpriv"); !ok) return std::unexpected(ok.error());
    // Held by the pointer from here on, so an early return below destroys the session and stops
    // the servers already running.
    std::unique_ptr<TestSession> s(new TestSession());
    namespace fs = std::filesystem;
    for (const auto& dir : {s->home(), s->config_home(), s->data_home(), s->cache_home(), s->home() / ".local/state",
                            s->videos_dir()})
        fs::create_directories(dir);
    // The XDG rules want this folder to be open to its owner alone. create_directory follows the
    // umask, so the mode is set in a step of its own.
    fs::create_directory(s->runtime_dir());
    ::chmod(s->runtime_dir().c_str(), 0700);
    // The base for child_env, where these entries replace the host's. The start functions below
    // add DISPLAY, PULSE_SERVER and the bus address once these are known.
    s->vars_ = {
        {"HOME", s->home().string()},
        {"XDG_RUNTIME_DIR", s->runtime_dir().string()},
        {"XDG_CONFIG_HOME", s->config_home().string()},
        {"XDG_DATA_HOME", s->data_home().string()},
        {"XDG_CACHE_HOME", s->cache_home().string()},
        {"XDG_STATE_HOME", (s->home() / ".local/state").string()},
        {"TMPDIR", s->root().string()},
        {"LC_ALL", "C.UTF-8"},
        {"NO_AT_BRIDGE", "1"},
        // No bus unless the session starts its own: nothing reaches the user's.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        // An X11 session, whatever the host runs; a test asks for Wayland itself.
        {"XDG_SESSION_TYPE", "x11"},
        {"WAYLAND_DISPLAY", ""},
    };
    // X comes first so that DISPLAY is set for everything started after it.
    if (options.x)
        if (auto ok = s->start_x(options); !ok) return std::unexpected(ok.error());
    if (options.pulse)
        if (auto ok = s->start_pulse(); !ok) return std::unexpected(ok.error());
    // The keyring and PipeWire parts need a bus, so either option starts one even when dbus is not
    // set. With pipewire the bus gets no service activation: keyring alone gives a bus with it,
    // keyring and pipewire together one without.
    if (options.dbus || options.keyring || options.pipewire)
        if (auto ok = s->start_dbus(!options.pipewire); !ok) return std::unexpected(ok.error());
    if (options.keyring)
        if (auto ok = s->start_keyring(); !ok) return std::unexpected(ok.error());
    if (options.pipewire)
        if (auto ok = s->start_pipewire(); !ok) return std::unexpected(ok.error());
    return s;
}

TestSession::~TestSession() {
    // Backwards, so that a client such as wireplumber is stopped before the pipewire it is
    // connected to, and the bus after both.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) it->stop(2000ms);
}

namespace {

// One dummy device whose first output starts at 1920x1080 (CVT timings, 60 Hz);
// the others wait for xrandr. No input hot-plugging, no VT switching and no
// system config snippets: the server must not touch the machine's devices.
constexpr const char* kDummyConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "AutoBindGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
  EndSubSection
EndSection
)";

}  // namespace

// Starts either Xorg with the dummy driver, whose outputs can be changed with xrandr, or the
// simpler Xvfb with the screen from the options. Both choose a free display number themselves and
// report it through -displayfd, so sessions running side by side do not compete for a number.
std::expected<void, std::string> TestSession::start_x(const SessionOptions& options) {
    platform::SpawnOptions spawn;
    if (options.xorg_dummy) {
        if (auto ok = require_program("Xorg"); !ok) return ok;
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            return std::unexpected(std::string(
                "dummy_drv.so fehlt: Paket xserver-xorg-video-dummy aus scripts/deps installieren (scripts/setup)"));
        const auto config = root() / "xorg-dummy.conf";
        // Stays empty: given as -configdir, it takes the place of the folder with the host's own
        // snippets.
        const auto config_dir = root() / "xorg.conf.d";
        std::filesystem::create_directories(config_dir);
        write_text(config, kDummyConfig);
        spawn.argv = with_death_signal({"Xorg", "-displayfd", "1", "-config", config.string(), "-configdir",
                                        config_dir.string(), "-logfile", (root() / "xorg.log").string(), "-noreset",
                                        "-nolisten", "tcp", "-novtswitch", "-sharevts"});
        spawn.output_file = root() / "xorg-stderr.log";
    } else {
        if (auto ok = require_program("Xvfb"); !ok) return ok;
        spawn.argv = with_death_signal({"Xvfb", "-displayfd", "1", "-screen", "0", options.screen, "-nolisten", "tcp",
                                        "-noreset", "+extension", "RANDR", "+extension", "Composite"});
        spawn.output_file = root() / "xvfb.log";
    }
    spawn.env = child_env();
    // The display number arrives on descriptor 1, so stdout has to be a pipe that wait_for_x can
    // read; the server's messages on stderr go to the log file.
    spawn.out = platform::Stdio::pipe;
    spawn.err = platform::Stdio::file;
    auto child = platform::spawn_process(spawn);
    if (!child) return std::unexpected(child.error());
    return wait_for_x(std::move(*child), spawn.output_file);
}

// Takes over a server that was just started: learns its display, files it among the daemons and
// waits until a client can connect.
std::expected<void, std::string> TestSession::wait_for_x(platform::ChildProcess child, const std::filesystem::path& log) {
    const auto number = read_line(child.stdout_fd(), 15s);
    if (!number || number->empty())
        return std::unexpected("the X server did not report its display; see " + log.string());
    // The server writes the bare number: a line "5" becomes the display ":5".
    display_ = ":" + *number;
    // The size before push_back is the index the new entry will get. kill_servers finds the server
    // through it, so entries must not be removed from in front of it.
    server_daemon_[Server::x] = daemons_.size();
    daemons_.push_back(std::move(child));
    vars_["DISPLAY"] = display_;
    const bool up = wait_until(
        [&] {
            // A failed attempt still returns a connection object, which is why it is disconnected
            // in either case.
            xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
            const bool ok = xcb_connection_has_error(c) == 0;
            xcb_disconnect(c);
            return ok;
        },
        10s);
    if (!up) return std::unexpected("the X server " + display_ + " does not accept connections");
    return {};
}

// Starts a sound server without hardware. restart_pulse uses it again with the same socket path,
// so programs that were given PULSE_SERVER earlier can reconnect.
std::expected<void, std::string> TestSession::start_pulse() {
    if (auto ok = require_programs({"pulseaudio", "pactl"}); !ok) return ok;
    const auto socket = runtime_dir() / "pulse" / "native";
    std::filesystem::create_directories(socket.parent_path());
    const auto script = root() / "pulse.pa";
    // Both devices are null sinks. The default source is the monitor of the sink "mic", so
    // whatever a test plays into "mic" is heard by programs that record the microphone.
    write_text(script, fmt::format("load-module module-native-protocol-unix auth-anonymous=1 socket={}\n"
                                   "load-module module-null-sink sink_name=game sink_properties=device.description=game\n"
                                   "load-module module-null-sink sink_name=mic sink_properties=device.description=mic\n"
                                   "set-default-sink game\n"
                                   "set-default-source mic.monitor\n",
                                   socket.string()));
    pulse_server_ = "unix:" + socket.string();
    // Has to be set before daemon_options and the pactl probe, as both take their environment from
    // vars_.
    vars_["PULSE_SERVER"] = pulse_server_;
    // -n skips the host's start script and -F loads the one written above. The idle time of -1
    // keeps the server up while no client is connected.
    auto spawn = daemon_options({"pulseaudio", "-n", "-F", script.string(), "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--disallow-exit", "--log-target=file:" + (root() / "pulse.log").string()},
                                "pulse-stdio.log");
    // start_daemon appends to daemons_, so the present size is the new server's index. After a
    // restart this replaces the index of the dead one.
    server_daemon_[Server::pulse] = daemons_.size();
    return start_daemon(
        spawn,
        [&] {
            // pactl exits with 0 once the server answers; the mere existence of the socket would
            // not prove that.
            auto r = run({"pactl", "info"}, 5s);
            return r && r->exit_code == 0;
        },
        "PulseAudio did not start; see " + (root() / "pulse.log").string());
}

// The environment is copied here, so a variable meant for the daemon must be in vars_ before this
// call. Both output streams share one log file under the root.
platform::SpawnOptions TestSession::daemon_options(std::vector<std::string> argv, const std::string& log) const {
    platform::SpawnOptions spawn;
    spawn.argv = with_death_signal(std::move(argv));
    spawn.env = child_env();
    spawn.out = platform::Stdio::file;
    spawn.err = platform::Stdio::file;
    spawn.output_file = root() / log;
    return spawn;
}

std::expected<void, std::string> TestSession::start_daemon(const platform::SpawnOptions& spawn,
                                                           const std::function<bool()>& ready, const std::string& failure) {
    auto child = platform::spawn_process(spawn);
    if (!child) return std::unexpected(child.error());
    // Stored before the wait, so a daemon that never gets ready still belongs to the session and
    // is stopped with it.
    daemons_.push_back(std::move(*child));
    // A daemon's first start (a new keyring, a new sound server) takes its
    // time on a machine busy with the rest of the suite.
    if (!wait_until([&] { return daemons_.back().running() && ready(); }, 30s, 100ms)) return std::unexpected(failure);
    return {};
}

namespace {
// The session bus's rules without its service folders: nothing the host has
// installed (a desktop portal among them) is started on demand.
constexpr const char* kBusWithoutActivation = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}  // namespace

// Starts the session bus and puts its address into vars_. With activation the standard session
// configuration applies and the bus may start installed services on demand; without it the
// configuration above is written out and used.
std::expected<void, std::string> TestSession::start_dbus(bool activation) {
    if (auto ok = require_program("dbus-daemon"); !ok) return ok;
    std::string config = "--session";
    if (!activation) {
        write_text(root() / "bus.conf", kBusWithoutActivation);
        config = "--config-file=" + (root() / "bus.conf").string();
    }
    platform::SpawnOptions spawn;
    // --address stands in for the configuration's <listen>.
    spawn.argv = with_death_signal({"dbus-daemon", config, "--nofork", "--nopidfile", "--print-address=1",
                                    "--address=unix:path=" + (runtime_dir() / "bus").string()});
    spawn.env = child_env();
    // --print-address=1 writes to descriptor 1, so stdout is a pipe and read_line can fetch the
    // address.
    spawn.out = platform::Stdio::pipe;
    spawn.err = platform::Stdio::file;
    spawn.output_file = root() / "dbus.log";
    auto child = platform::spawn_process(spawn);
    if (!child) return std::unexpected(child.error());
    const auto address = read_line(child->stdout_fd(), 10s);
    if (!address || address->empty()) return std::unexpected(std::string("dbus-daemon did not print its address"));
    dbus_address_ = *address;
    // Replaces the unusable address set in start; programs started from now on reach this bus.
    vars_["DBUS_SESSION_BUS_ADDRESS"] = dbus_address_;
    server_daemon_[Server::bus] = daemons_.size();
    daemons_.push_back(std::move(*child));
    return {};
}

namespace {
// Asks the secret service which collection carries the alias "default". The service answers with
// the path "/" when there is none.
const std::vector<std::string> kReadDefaultAlias = {
    "gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
    "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"};

// The object path in gdbus's answer "(objectpath '/org/…',)"; empty without one.
std::string object_path_in(const std::string& answer) {
    // In "(objectpath '/org/a',)" the opening quote is at 12 and the closing one at 19, so the
    // result is the 6 characters from 13 on: /org/a.
    const auto start = answer.find("'/");
    // Without an opening quote npos is passed on as it is; npos + 1 would wrap to 0 and search
    // from the start.
    const auto end = start == std::string::npos ? start : answer.find('\'', start + 1);
    if (end == std::string::npos) return {};
    return answer.substr(start + 1, end - start - 1);
}
}  // namespace

// Starts the secret service with an unlocked default keyring. It needs the session bus, through
// which both the daemon offers its service and gdbus asks for it.
std::expected<void, std::string> TestSession::start_keyring() {
    if (auto ok = require_programs({"gnome-keyring-daemon", "gdbus"}); !ok) return ok;
    // --unlock reads the password of the login keyring from stdin and creates
    // that keyring, unlocked, as the default collection.
    const auto password = root() / "keyring-password";
    write_text(password, "reelvane-test");
    // Ready once the default collection exists and has been unlocked with the
    // password: the alias can name the new keyring before the unlock is done.
    const auto ready = [&] {
        auto alias = run(kReadDefaultAlias, 5s);
        if (!alias || alias->exit_code != 0) return false;
        const std::string collection = object_path_in(alias->out);
        // Filters out the answer "/", which object_path_in returns like any other path.
        if (collection.find("/collection/") == std::string::npos) return false;
        auto locked = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", collection,
                           "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection",
                           "Locked"},
                          5s);
        // gdbus prints the property as a variant, (<false>,) once the keyring is unlocked.
        return locked && locked->exit_code == 0 && locked->out.find("false") != std::string::npos;
    };
    // Now and then the daemon never offers the keyring it was asked to make;
    // a second daemon unlocks the same keyring file with the same password.
    for (int attempt = 1;; ++attempt) {
        // A log of its own for the second attempt, so the first one's messages are still there
        // afterwards.
        const std::string log = attempt == 1 ? "keyring.log" : "keyring-2.log";
        auto spawn = daemon_options({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, log);
        spawn.input_file = password;
        auto started = start_daemon(spawn, ready, "gnome-keyring-daemon did not offer an unlocked keyring");
        if (started) return started;
        const std::filesystem::path log_file = spawn.output_file;
        if (attempt == 2) {
            std::error_code ec;
            // Checked without exceptions, so a log that was never written gives an empty text
            // instead of hiding the real error.
            const std::string said = std::filesystem::exists(log_file, ec) ? read_text(log_file) : std::string();
            return std::unexpected(started.error() + " (twice); its log:\n" + said);
        }
        daemons_.back().stop(std::chrono::milliseconds(2000));
        daemons_.pop_back();
    }
}

// Starts PipeWire and then its session manager, which is a client of it and so needs the socket
// first. The runtime folder is put into vars_ before either environment is built.
std::expected<void, std::string> TestSession::start_pipewire() {
    if (auto ok = require_programs({"pipewire", "wireplumber", "pw-cli"}); !ok)
        return ok;
    // Our runtime folder even where the host names another one.
    vars_["PIPEWIRE_RUNTIME_DIR"] = runtime_dir().string();
    const auto socket = runtime_dir() / "pipewire-0";
    // A socket file is enough here, because the wireplumber probe that follows needs a server that
    // really answers.
    if (auto ok = start_daemon(daemon_options({"pipewire"}, "pipewire.log"), [&] { return std::filesystem::exists(socket); },
                               "pipewire did not start; see " + (root() / "pipewire.log").string());
        !ok)
        return ok;
    return start_daemon(
        daemon_options({"wireplumber"}, "wireplumber.log"),
        [&] {
            // Lists the clients known to pipewire; wireplumber counts as ready when its name is
            // among them, not when its process merely runs.
            auto r = run({"pw-cli", "ls", "Client"}, 5s);
            return r && r->exit_code == 0 && r->out.find("WirePlumber") != std::string::npos;
        },
        "wireplumber did not connect to pipewire; see " + (root() / "wireplumber.log").string());
}

// Locks the default keyring while the daemon keeps running, so a test can see how a program copes
// with a locked one. It needs a session with a keyring.
std::expected<void, std::string> TestSession::lock_keyring() const {
    auto alias = run(kReadDefaultAlias, 5s);
    if (!alias || alias->exit_code != 0) return std::unexpected(std::string("no default keyring"));
    const std::string collection = object_path_in(alias->out);
    if (collection.empty()) return std::unexpected("unexpected alias: " + alias->out);
    // Lock takes an array of object paths, hence the path in quotes and brackets, written as gdbus
    // parses it.
    auto locked = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                       "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock", "['" + collection + "']"},
                      5s);
    // If the program ran, its stderr explains the failure; if it could not be run, the error of
    // run does.
    if (!locked || locked->exit_code != 0) return std::unexpected("Lock failed: " + (locked ? locked->err : locked.error()));
    return {};
}

// Merges three layers, of which the later wins: the host's environment, vars_, then extra. With
// wayland on the host, x11 in vars_ and wayland in extra for XDG_SESSION_TYPE, the child sees
// wayland. A host variable can be overridden or emptied this way, but not removed.
std::vector<std::string> TestSession::child_env(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Split at the first "=", so "A=b=c" gives the name A and the value b=c. Entries without
        // one are left out.
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : vars_) merged[k] = v;
    for (const auto& [k, v] : extra) merged[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
    return out;
}

// Puts the session's variables into the test process itself, for code that runs there and not in a
// child. Nothing restores the old values, and setenv must not run while other threads read the
// environment, so call it before starting any.
void TestSession::apply_to_this_process() const {
    for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
}

// Starts a program and hands it to the caller; it does not join daemons_, so the session's
// destructor does not stop it.
std::expected<platform::ChildProcess, std::string> TestSession::spawn(std::vector<std::string> argv,
                                                                      const std::map<std::string, std::string>& extra,
                                                                      platform::Stdio out) const {
    // Checked before the setpriv prefix is added, as the first word would be setpriv afterwards.
    if (auto ok = require_named(argv); !ok) return std::unexpected(ok.error());
    platform::SpawnOptions spawn;
    spawn.argv = with_death_signal(std::move(argv));
    spawn.env = child_env(extra);
    spawn.out = out;
    // With a pipe for stdout, stderr goes to the log file, so the caller reads the program's plain
    // output. In any other mode both streams are treated alike.
    spawn.err = out == platform::Stdio::pipe ? platform::Stdio::file : out;
    spawn.output_file = child_log();
    return platform::spawn_process(spawn);
}

// Runs a program to its end. An error means that it could not be run properly; a program that
// merely fails still gives a result, so callers have to look at exit_code as well.
std::expected<platform::RunResult, std::string> TestSession::run(std::vector<std::string> argv,
                                                                 std::chrono::milliseconds timeout,
                                                                 const std::map<std::string, std::string>& extra) const {
    if (auto ok = require_named(argv); !ok) return std::unexpected(ok.error());
    platform::SpawnOptions spawn;
    spawn.argv = with_death_signal(std::move(argv));
    spawn.env = child_env(extra);
    return platform::run_process(spawn, timeout);
}

// Checks the programs the test itself will use before any server is started, so a missing one is
// reported quickly.
std::expected<std::unique_ptr<TestSession>, std::string> TestSession::start_for(
    std::initializer_list<std::string_view> programs, SessionOptions options) {
    if (auto ok = require_programs(programs); !ok) return std::unexpected(ok.error());
    return start(std::move(options));
}

// Starts a window manager on the session's X display and returns it once it is managing windows.
// The caller owns the process and has to keep it as long as the manager is needed.
std::expected<platform::ChildProcess, std::string> TestSession::start_openbox() const {
    if (auto ok = require_program("openbox"); !ok) return std::unexpected(ok.error());
    auto wm = spawn({"openbox", "--sm-disable"}, {});
    if (!wm) return std::unexpected(wm.error());
    const bool managing = wait_until(
        [&] {
            // A window manager sets this root property when it takes over. xprop prints "window id
            // #" if it is there and another text if it is not, so the output is searched.
            auto r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 10s);
            return r && r->out.find("window id #") != std::string::npos;
        },
        30s, 100ms);
    if (!managing) return std::unexpected(std::string("openbox did not start"));
    return std::move(*wm);
}

// Ends servers abruptly, as in a crash. All of them are looked up first, so an unknown or already
// ended one makes the call fail before anything is killed.
std::expected<void, std::string> TestSession::kill_servers(const std::vector<Server>& which) {
    std::vector<platform::ChildProcess*> killed;
    for (const Server server : which) {
        const auto at = server_daemon_.find(server);
        if (at == server_daemon_.end() || !daemons_[at->second].running())
            return std::unexpected(std::string("this session does not run one of these servers"));
        killed.push_back(&daemons_[at->second]);
    }
    // Signalled together and awaited afterwards, so the clients lose the servers at nearly the
    // same moment. The entries stay in daemons_, which keeps the indexes in server_daemon_ valid.
    for (auto* daemon : killed) daemon->signal(SIGKILL);
    for (auto* daemon : killed)
        if (!daemon->wait_for(10s)) return std::unexpected(fmt::format("server {} did not end on SIGKILL", daemon->pid()));
    return {};
}

// Meant to follow kill_servers. A server that is still running is refused, as the new one would
// need the same socket.
std::expected<void, std::string> TestSession::restart_pulse() {
    const auto at = server_daemon_.find(Server::pulse);
    if (at == server_daemon_.end()) return std::unexpected(std::string("this session never ran a sound server"));
    if (daemons_[at->second].running()) return std::unexpected(std::string("the sound server still runs"));
    return start_pulse();
}

// In starting order, including servers that have ended, such as one killed and later restarted.
std::vector<pid_t> TestSession::daemon_pids() const {
    std::vector<pid_t> out;
    for (const auto& d : daemons_) out.push_back(d.pid());
    return out;
}

// The folder is fixed when the tests are built. Its slash makes spawn and run take the result as a
// path and skip the program list.
std::filesystem::path tool_path(const std::string& name) { return std::filesystem::path(REELVANE_TOOL_DIR) / name; }

// The list is consulted before PATH, so a program that is installed but not listed fails too, and
// the gap shows on a developer's machine as well.
std::expected<void, std::string> require_program(std::string_view program) {
    const auto package = package_of_program(program);
    if (!package)
        return std::unexpected(
            fmt::format("{} steht nicht in der Programmliste der Tests (tests/support/test_programs.cpp)", program));
    if (platform::program_in_path(std::string(program))) return {};
    return std::unexpected(fmt::format("{} fehlt: Paket {} aus scripts/deps installieren (scripts/setup)", program, *package));
}

std::expected<void, std::string> require_programs(std::initializer_list<std::string_view> programs) {
    // Stops at the first program that fails, so the message names one even if several are missing.
    for (const auto program : programs)
        if (auto ok = require_program(program); !ok) return ok;
    return {};
}

}  // namespace reelvane::test
