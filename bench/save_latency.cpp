// The wait for a clip: the program records a 1920×1080 screen at 60 fps into
// a 30-s RAM buffer; the save hotkey is pressed through XTEST (xdotool) and
// the time runs from the key press, as the X clients receive it (an XInput 2
// raw key event to this process), until the clip appears under its final
// name in the clip folder (inotify sees the rename out of its part name). Two screens: the
// test client's moving bar (a small clip) and ffmpeg's testsrc2 played full
// screen by ffplay (a clip near the bit-rate cap). Prints each save's time
// from outside, the program's own figure from its log line, and both beside
// the fixed 150 ms the save used to wait for pictures in flight; asserts
// nothing.

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench_support.hpp"
#include "platform/unique_fd.hpp"
#include "platform/xcb.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using namespace std::chrono_literals;
using bench::Clock;

namespace {

constexpr int kSaves = 5;
constexpr unsigned kClipSeconds = 30;
constexpr double kOldWaitMs = 150;
constexpr double kTargetMs = 250;

// The name of the next clip that is moved into (or created in) the folder,
// and when; none within the limit.
std::optional<std::pair<std::string, Clock::time_point>> next_final_name(int fd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        const auto at = Clock::now();
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
            const std::string name = e->len ? e->name : "";
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (name.ends_with(".mp4") && !name.ends_with(".part.mp4")) return std::pair{name, at};
        }
    }
}

// The key presses of a display, seen through XInput 2 raw events: they reach a
// listener on the root window whatever grabs are active (XInput 2.1 on), so
// the hotkey's press arrives here as it arrives at the recording program.
class KeyPresses {
public:
    static std::optional<KeyPresses> watch(const std::string& display) {
        auto conn = platform::XcbConnection::connect(display);
        if (!conn) return std::nullopt;
        xcb_connection_t* c = conn->get();
        const auto opcode = platform::xinput2_opcode(c, 2, 1);
        if (!opcode) return std::nullopt;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        if (!platform::check_request(c, xcb_input_xi_select_events_checked(
                                            c, conn->root(), 1, reinterpret_cast<const xcb_input_event_mask_t*>(&mask))))
            return std::nullopt;
        return KeyPresses(std::move(*conn), *opcode);
    }

    // When the next key press arrived; none within the limit.
    std::optional<Clock::time_point> next(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        xcb_connection_t* c = conn_.get();
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                const auto at = Clock::now();
                const platform::XcbReply<xcb_generic_event_t> event{raw};
                const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(*event);
                if ((event->response_type & 0x7F) == XCB_GE_GENERIC && ge.extension == opcode_ &&
                    ge.event_type == XCB_INPUT_RAW_KEY_PRESS)
                    return at;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || conn_.broken()) return std::nullopt;
            pollfd p{conn_.fd(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left));
        }
    }

private:
    KeyPresses(platform::XcbConnection conn, std::uint8_t opcode) : conn_(std::move(conn)), opcode_(opcode) {}
    platform::XcbConnection conn_;
    std::uint8_t opcode_;
};

// The program's log lines that hold `text` ("Clip gespeichert: …", the
// save's stages), in order, from that text on.
std::vector<std::string> lines_with(const fs::path& log, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& line : test::log_texts(log))
        if (const auto at = line.find(text); at != std::string::npos) out.push_back(line.substr(at));
    return out;
}

double figure_ms(const std::string& line) {
    const auto in = line.rfind(" in ");
    return in == std::string::npos ? 0 : std::atof(line.c_str() + in + 4);
}

struct Screen {
    std::string name;
    std::vector<std::string> argv;  // the program that fills the screen
};

// Runs the recording program on one screen and presses the hotkey kSaves times.
bool measure(const Screen& screen) {
    auto session = test::TestSession::start({.x = true, .pulse = true, .screen = "1920x1080x24"});
    if (!session) {
        fmt::print(stderr, "session: {}\n", session.error());
        return false;
    }
    auto client = (*session)->spawn(screen.argv);
    if (!client) {
        fmt::print(stderr, "{}: {}\n", screen.argv.front(), client.error());
        return false;
    }
    const fs::path clips = (*session)->root() / "clips";
    fs::create_directories(clips);
    const nlohmann::json settings = {{"buffer_on", true},      {"only_in_game", false},        {"start_minimized", true},
                                     {"sound", false},         {"overlay", false},             {"auto_quality", false},
                                     {"buffer_ram", true},     {"clip_seconds", kClipSeconds}, {"fps", 60},
                                     {"save_dir", clips.string()}};
    test::write_text((*session)->config_home() / "app.tarnwick.desktop" / "settings.json", settings.dump());
    const fs::path log = (*session)->data_dir() / "recorder.log";

    auto program = (*session)->spawn({REELVANE_EXE, "--autostart"});
    if (!program) {
        fmt::print(stderr, "program: {}\n", program.error());
        return false;
    }
    const auto recording = [&] {
        for (const auto& l : test::log_texts(log))
            if (l.starts_with("Aufnahme gestartet (")) return true;
        return false;
    };
    if (!test::wait_until(recording, 60s)) {
        fmt::print(stderr, "the program did not start recording\n");
        return false;
    }
    // A full buffer, and the hotkey grab in place.
    std::this_thread::sleep_for(std::chrono::seconds(kClipSeconds + 5));

    platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch || ::inotify_add_watch(watch.get(), clips.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        fmt::print(stderr, "inotify: {}\n", std::strerror(errno));
        return false;
    }
    auto keys = KeyPresses::watch((*session)->display());
    if (!keys) {
        fmt::print(stderr, "XInput 2.1 raw key events: not available\n");
        return false;
    }
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> outside, from_xdotool;
    for (int i = 0; i < kSaves; ++i) {
        const auto t0 = Clock::now();
        auto xdotool = (*session)->spawn({"xdotool", "key", "F8"});
        if (!xdotool) {
            fmt::print(stderr, "xdotool: {}\n", xdotool.error());
            return false;
        }
        const auto pressed = keys->next(20s);
        if (xdotool->wait_for(20s) != 0 || !pressed) {
            fmt::print(stderr, "xdotool: the key press did not arrive\n");
            return false;
        }
        auto saved = next_final_name(watch.get(), 30s);
        if (!saved) {
            fmt::print(stderr, "save {}: no clip appeared\n", i + 1);
            continue;
        }
        outside.push_back(ms(saved->second - *pressed));
        from_xdotool.push_back(ms(saved->second - t0));
        // Thumbnail and side file follow the rename; then the clip goes, to spare the disk.
        std::this_thread::sleep_for(3s);
        std::error_code ec;
        fs::remove(clips / saved->first, ec);
    }
    program->signal(SIGTERM);
    (void)program->wait_for(15s);

    const auto lines = lines_with(log, "Clip gespeichert: ");
    const auto stages = lines_with(log, "Speichern: ");
    std::vector<double> inside;
    for (const auto& l : lines) inside.push_back(figure_ms(l));
    fmt::print("{}: {} saves of the 30 s RAM buffer\n", screen.name, outside.size());
    for (std::size_t i = 0; i < outside.size(); ++i)
        fmt::print("  save {}: {:6.1f} ms hotkey -> final name ({:5.1f} ms from xdotool's start) · {}\n", i + 1, outside[i],
                   from_xdotool[i],
                   i < lines.size() ? lines[i] : std::string("?"));
    for (std::size_t i = 0; i < stages.size(); ++i) fmt::print("  save {}: {}\n", i + 1, stages[i]);
    const double med = bench::median(outside), worst = outside.empty() ? 0 : *std::max_element(outside.begin(), outside.end());
    fmt::print("  hotkey -> final name: median {:.1f} ms, worst {:.1f} ms  (target <= {:.0f} ms in all)\n", med, worst, kTargetMs);
    fmt::print("  from xdotool's start, its own start-up included: median {:.1f} ms, worst {:.1f} ms\n", bench::median(from_xdotool),
               from_xdotool.empty() ? 0 : *std::max_element(from_xdotool.begin(), from_xdotool.end()));
    fmt::print("  program's own figure: median {:.1f} ms; ratio of the median to the former fixed {:.0f} ms wait alone: {:.2f}\n",
               bench::median(inside), kOldWaitMs, med / kOldWaitMs);
    return true;
}

}  // namespace

int main() {
    const std::vector<Screen> screens = {
        {"moving bar (pattern_window)",
         {fmt::format("{}/pattern_window", REELVANE_TOOL_DIR), "--size", "1920x1080", "--pattern", "moving", "--fps", "60"}},
        {"testsrc2 (ffplay, full screen)",
         {"ffplay", "-loglevel", "quiet", "-an", "-noborder", "-left", "0", "-top", "0", "-f", "lavfi", "-i",
          "testsrc2=size=1920x1080:rate=60"}},
    };
    bool ok = true;
    for (const auto& s : screens) ok = measure(s) && ok;
    return ok ? 0 : 1;
}
