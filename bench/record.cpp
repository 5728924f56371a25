// A whole recording: 20 s of a 1920×1080 X client that repaints a moving
// pattern 60 times a second, recorded by "Reelvane --rec-test 20" and by
// ffmpeg's own capture-and-encode pipeline (x11grab → BT.709 → libx264 with
// the same preset, quality, rate cap and keyframe interval) in the same run.
// Prints whole-process CPU seconds per recorded second, their ratio, the
// pictures per second each one encoded and the peak memory; asserts nothing.

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "bench_support.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kSeconds = 20;
// "--rec-test" records at quality 15: QP 11, which libx264 takes as crf; the
// cap of 1920×1080 at 60 fps is 62 Mbit/s; a keyframe every 4 × 60 pictures.
constexpr const char* kCrf = "11";
constexpr const char* kCap = "62000000";

struct Cost {
    double cpu_seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

// Runs a program to its end and takes its own resource use from wait4.
Cost run_measured(const test::TestSession& session, std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
    platform::SpawnOptions opts;
    opts.argv = std::move(argv);
    opts.env = session.child_env(env);
    opts.out = platform::Stdio::null;
    opts.err = platform::Stdio::pipe;
    auto child = platform::spawn_process(opts);
    if (!child) {
        fmt::print(stderr, "{}\n", child.error());
        return {};
    }
    const std::string err = child->read_stderr();
    const pid_t pid = child->release();
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) return {};
    const auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    Cost c;
    c.cpu_seconds = secs(ru.ru_utime) + secs(ru.ru_stime);
    c.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!c.ok) fmt::print(stderr, "{} ended with {}: {}\n", opts.argv.front(), status, err);
    return c;
}

// Pictures per second of the video stream, by ffprobe.
double encoded_fps(const fs::path& file) {
    auto r = platform::run_process({.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                             "stream=nb_read_packets,duration", "-of", "csv=p=0", file.string()},
                                    .out = platform::Stdio::pipe,
                                    .err = platform::Stdio::pipe},
                                   1min);
    if (!r || r->exit_code != 0) return 0;
    double duration = 0, packets = 0;
    if (std::sscanf(r->out.c_str(), "%lf,%lf", &duration, &packets) != 2 || duration <= 0) return 0;
    return packets / duration;
}

std::optional<fs::path> selftest_clip(const fs::path& log) {
    std::ifstream in(log);
    const std::string marker = "SELBSTTEST OK: ";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos) return fs::path(line.substr(at + marker.size(), line.rfind(" (") - at - marker.size()));
    }
    return std::nullopt;
}

}  // namespace

int main() {
    auto session = test::TestSession::start({.x = true, .pulse = false, .screen = "1920x1080x24"});
    if (!session) {
        fmt::print(stderr, "session: {}\n", session.error());
        return 1;
    }
    auto client = test::start_pattern_window(**session, {"--size", "1920x1080", "--pattern", "moving", "--fps", "60"});
    if (!client) {
        fmt::print(stderr, "pattern window: {}\n", client.error());
        return 1;
    }
    const fs::path dir = (*session)->root();

    struct Row {
        std::string name;
        Cost cost;
        double recorded = 0;
        double fps = 0;
    };
    std::vector<Row> rows;
    for (const bool cfr : {false, true}) {
        const fs::path log = dir / (cfr ? "cfr.log" : "selftest.log");
        std::map<std::string, std::string> env{{"TW_SELFTEST_LOG", log.string()}};
        if (cfr) env["TW_CFR"] = "1";
        Row row{cfr ? "Reelvane --rec-test 20, TW_CFR" : "Reelvane --rec-test 20", {}, kSeconds + 2.0, 0};
        row.cost = run_measured(**session, {REELVANE_EXE, "--rec-test", std::to_string(kSeconds)}, env);
        if (const auto clip = selftest_clip(log)) row.fps = encoded_fps(*clip);
        else row.cost.ok = false;
        rows.push_back(row);
    }
    {
        const fs::path out = dir / "ffmpeg.mp4";
        Row row{"ffmpeg x11grab + libx264", {}, static_cast<double>(kSeconds), 0};
        row.cost = run_measured(
            **session,
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080", "-draw_mouse",
             "0", "-i", (*session)->display() + "+0,0", "-t", std::to_string(kSeconds), "-vf",
             "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
             "-crf", kCrf, "-maxrate", kCap, "-bufsize", kCap, "-bf", "0", "-g", "240", "-sc_threshold", "0", "-profile:v", "high",
             out.string()},
            {});
        row.fps = encoded_fps(out);
        rows.push_back(row);
    }

    fmt::print("1920x1080 moving X client at 60 fps, {} s, libx264 superfast crf {} cap {} bit/s\n", kSeconds, kCrf, kCap);
    for (const auto& r : rows)
        fmt::print("{:<34} {:6.3f} CPU-s per recorded s ({:.1f} s over {:.0f} s), {:5.1f} pictures/s encoded, peak {:.0f} MB{}\n",
                   r.name, r.cost.cpu_seconds / r.recorded, r.cost.cpu_seconds, r.recorded, r.fps, r.cost.peak_mb,
                   r.cost.ok ? "" : "  (FAILED)");
    const double peer = rows.back().cost.cpu_seconds / rows.back().recorded;
    if (peer > 0)
        fmt::print("ratio ours / ffmpeg: {:.3f} (default), {:.3f} (TW_CFR)  (target < 1.0)\n",
                   rows[0].cost.cpu_seconds / rows[0].recorded / peer, rows[1].cost.cpu_seconds / rows[1].recorded / peer);
    return 0;
}
