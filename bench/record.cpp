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
#include <cstring>
#include <fstream>

#include "bench_support.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"

// ---- the RAM buffer's memory (bench_record --ram-memory) ----
#include <thread>

#include "base/env.hpp"
#include "platform/xlib_init.hpp"
#include "recorder/native_recorder.hpp"
#include "recorder/rec_test_mode.hpp"
#include "video/monitors.hpp"
// ---- end ----

namespace fs = std::filesystem;
using namespace reelvane;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kSeconds = 20;
constexpr int kRounds = 3;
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

// ---- the RAM buffer's memory (bench_record --ram-memory) ----
// A recording of a 1920×1080 screen at 60 fps into a RAM buffer set to 300 s,
// in this process: its resident memory after 30 s and after 300 s beside the
// bytes the ring holds then. The screen is ffmpeg's testsrc2 played full
// screen by ffplay, so that the pictures fill the buffer's bit rate (the
// moving bar of the test client makes about 1 Mbit/s). Whatever the process
// holds beyond a fixed base should be the buffer's encoded bytes (target:
// the growth from 30 s to 300 s is the ring's growth plus at most 5 %).

struct MemoryPoint {
    double seconds = 0;
    std::uint64_t rss = 0;         // bytes
    std::uint64_t anon = 0;        // resident anonymous bytes
    std::uint64_t ring_bytes = 0;  // payload of the buffered packets
    std::uint64_t ring_held = 0;   // the ring's memory blocks, spares included
};

std::uint64_t status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

MemoryPoint memory_now(double seconds, SharedRing& ring) {
    const RingStats st = ring.stats();
    return {seconds, status_kb("VmRSS") * 1024, status_kb("RssAnon") * 1024, st.bytes,
            (st.blocks + st.spare_blocks) * kRamBlockBytes};
}

int ram_buffer_memory_case() {
    auto session = test::TestSession::start({.x = true, .pulse = true, .screen = "1920x1080x24"});
    if (!session) {
        fmt::print(stderr, "session: {}\n", session.error());
        return 1;
    }
    auto player = (*session)->spawn({"ffplay", "-loglevel", "quiet", "-an", "-noborder", "-left", "0", "-top", "0", "-f", "lavfi",
                                     "-i", "testsrc2=size=1920x1080:rate=60"});
    if (!player) {
        fmt::print(stderr, "ffplay: {}\n", player.error());
        return 1;
    }
    (*session)->apply_to_this_process();
    platform::init_xlib_for_threads();
    constexpr std::uint32_t kBuffer = 300;
    const fs::path base = (*session)->root() / "data";
    RecorderConfig config = rec_test_config(
        kBuffer, base, [](const char* name) { return env_text(name); },
        [](std::string_view monitor) { return video::monitor_native_size_even(monitor); });
    config.buffer_ram = true;
    auto started = native_recorder_start(base / "buffer", config, base / "recorder.log");
    if (!started) {
        fmt::print(stderr, "recording: {}\n", started.error());
        return 1;
    }
    NativeRecorderRef recording = std::move(*started);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<MemoryPoint> points;
    for (const double at : {5.0, 30.0, 60.0, 120.0, 180.0, 240.0, 300.0}) {
        std::this_thread::sleep_until(t0 + std::chrono::duration<double>(at));
        // A machine too busy for the picture loop makes it look hung; the
        // figures then show it, and the run goes on.
        if (!native_recorder_is_healthy(*recording))
            fmt::print(stderr, "at {:.0f} s: {}\n", at, native_recorder_last_error(*recording));
        points.push_back(memory_now(at, *recording->ring));
    }
    native_recorder_stop(*recording);
    recording.reset();

    const auto mb = [](std::uint64_t b) { return static_cast<double>(b) / 1048576.0; };
    fmt::print("RAM buffer of {} s at 1920x1080, 60 fps (testsrc2 full screen), recorded in this process\n", kBuffer);
    fmt::print("{:>6} {:>10} {:>10} {:>12} {:>12}\n", "s", "RSS MB", "anon MB", "ring MB", "blocks MB");
    for (const auto& p : points)
        fmt::print("{:6.0f} {:10.1f} {:10.1f} {:12.1f} {:12.1f}\n", p.seconds, mb(p.rss), mb(p.anon), mb(p.ring_bytes), mb(p.ring_held));
    const auto& a = points[1];
    const auto& b = points.back();
    const double ring_growth = static_cast<double>(b.ring_bytes) - static_cast<double>(a.ring_bytes);
    const double rss_growth = static_cast<double>(b.rss) - static_cast<double>(a.rss);
    const double anon_growth = static_cast<double>(b.anon) - static_cast<double>(a.anon);
    fmt::print("from 30 s to 300 s: resident +{:.1f} MB (anonymous +{:.1f} MB), ring +{:.1f} MB\n", rss_growth / 1048576.0,
               anon_growth / 1048576.0, ring_growth / 1048576.0);
    fmt::print("resident growth / ring growth: {:.3f}, anonymous growth / ring growth: {:.3f}  (target <= 1.05)\n",
               ring_growth > 0 ? rss_growth / ring_growth : 0.0, ring_growth > 0 ? anon_growth / ring_growth : 0.0);
    fmt::print("base beside the ring at 300 s: {:.1f} MB resident\n", mb(b.rss) - mb(b.ring_bytes));
    return 0;
}
// ---- end of the RAM buffer's memory ----

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--ram-memory") == 0) return ram_buffer_memory_case();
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
        std::vector<double> cpu_per_second, ms_per_picture, fps, peak_mb;
        int failed = 0;
    };
    std::vector<Row> rows{{"Reelvane --rec-test 20"}, {"Reelvane --rec-test 20, TW_CFR"}, {"ffmpeg x11grab + libx264"}};
    const auto add = [](Row& row, const Cost& cost, double recorded, double fps) {
        if (!cost.ok || fps <= 0) {
            ++row.failed;
            return;
        }
        row.cpu_per_second.push_back(cost.cpu_seconds / recorded);
        row.ms_per_picture.push_back(cost.cpu_seconds * 1000 / (fps * recorded));
        row.fps.push_back(fps);
        row.peak_mb.push_back(cost.peak_mb);
    };
    // Alternating rounds, so that a busy moment of the machine falls on both.
    for (int round = 0; round < kRounds; ++round) {
        for (const bool cfr : {false, true}) {
            const fs::path log = dir / fmt::format("selftest-{}-{}.log", round, cfr);
            // No sound server, as ffmpeg records no sound either; named, so that
            // libpulse does not start a daemon of its own that would outlive the run.
            std::map<std::string, std::string> env{{"TW_SELFTEST_LOG", log.string()},
                                                   {"PULSE_SERVER", "unix:" + (dir / "no-sound-server").string()}};
            if (cfr) env["TW_CFR"] = "1";
            const Cost cost = run_measured(**session, {REELVANE_EXE, "--rec-test", std::to_string(kSeconds)}, env);
            const auto clip = selftest_clip(log);
            // The self-test records its seconds plus two before it saves.
            add(rows[cfr ? 1 : 0], cost, kSeconds + 2.0, clip ? encoded_fps(*clip) : 0);
        }
        const fs::path out = dir / fmt::format("ffmpeg-{}.mp4", round);
        const Cost cost = run_measured(
            **session,
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080", "-draw_mouse",
             "0", "-i", (*session)->display() + "+0,0", "-t", std::to_string(kSeconds), "-vf",
             "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
             "-crf", kCrf, "-maxrate", kCap, "-bufsize", kCap, "-bf", "0", "-g", "240", "-sc_threshold", "0", "-profile:v", "high",
             out.string()},
            {});
        add(rows[2], cost, kSeconds, encoded_fps(out));
    }

    fmt::print("1920x1080 moving X client at 60 fps, {} s, libx264 superfast crf {} cap {} bit/s, median of {} rounds\n", kSeconds,
               kCrf, kCap, kRounds);
    for (const auto& r : rows)
        fmt::print("{:<32} {:6.3f} CPU-s per recorded s, {:5.1f} pictures/s encoded, {:5.1f} CPU-ms per picture, peak {:.0f} MB{}\n",
                   r.name, bench::median(r.cpu_per_second), bench::median(r.fps), bench::median(r.ms_per_picture),
                   bench::median(r.peak_mb), r.failed ? fmt::format("  ({} runs FAILED)", r.failed) : "");
    const double peer = bench::median(rows[2].cpu_per_second);
    const double peer_picture = bench::median(rows[2].ms_per_picture);
    if (peer > 0 && peer_picture > 0)
        fmt::print("ratio ours / ffmpeg per recorded second: {:.3f} (default), {:.3f} (TW_CFR); per picture: {:.3f}, {:.3f}  "
                   "(target < 1.0)\n",
                   bench::median(rows[0].cpu_per_second) / peer, bench::median(rows[1].cpu_per_second) / peer,
                   bench::median(rows[0].ms_per_picture) / peer_picture, bench::median(rows[1].ms_per_picture) / peer_picture);
    return 0;
}
