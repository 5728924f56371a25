// A whole recording: 20 s of a 1920×1080 X client that repaints a moving
// pattern 60 times a second, recorded three ways by Reelvane and once by
// ffmpeg's own capture-and-encode pipeline (x11grab → BT.709 → libx264 with
// the same preset, quality, rate cap and keyframe interval) in the same run:
//   - "Reelvane --rec-test 20", the recording self-test (no window);
//   - the same with TW_CFR (every slot encoded);
//   - the program as a user starts it, its window open on the same screen,
//     recording with its settings and saving the last 20 s with the save
//     hotkey: what a user gets.
// Prints, per row, the pictures per second of the saved video, the CPU
// milliseconds per picture and the peak memory (median and range of the
// rounds), the ratios against ffmpeg and the machine's load; asserts
// nothing. "--with-load" runs a second copy of the benchmark alongside (its
// own screen and programs), so that the figures are those of a busy machine;
// "--ram-memory" measures the RAM buffer's memory instead (see below).

#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "core/clip_files.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"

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
// "--rec-test" and the default settings record at quality 15: QP 11, which
// libx264 takes as crf; the cap of 1920×1080 at 60 fps is 62 Mbit/s; a
// keyframe every 4 × 60 pictures.
constexpr const char* kCrf = "11";
constexpr const char* kCap = "62000000";

struct Cost {
    double cpu_seconds = 0;  // over the recorded seconds
    double peak_mb = 0;
    double fps = 0;          // pictures per second of the saved video
    bool ok = false;
};

double clock_ticks_seconds(unsigned long long ticks) { return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return fmt::format("{} (1 min), {} (5 min)", one, five);
}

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

// The CPU seconds a running process has used so far (all its threads).
std::optional<double> process_cpu_seconds(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return clock_ticks_seconds(utime + stime);
}

double peak_mb_of(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::vector<fs::path> clips_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".mp4" && !e.path().filename().string().ends_with(".part.mp4")) out.push_back(e.path());
    return out;
}

bool log_has(const fs::path& log, const std::string& prefix) {
    for (const auto& line : test::log_texts(log))
        if (line.starts_with(prefix)) return true;
    return false;
}

// The program started as a user starts it (window open), recording with its
// settings (quality 15, 60 fps, a 20-s buffer, no game needed), its save
// hotkey pressed after 20 s of recording. CPU over those 20 s per picture of
// the saved clip; the peak memory of the whole program, window included.
Cost window_open_run(const test::TestSession& session, int round) {
    const fs::path clips = session.root() / fmt::format("clips-{}", round);
    fs::create_directories(clips);
    const nlohmann::json settings = {{"buffer_on", true},     {"only_in_game", false}, {"start_minimized", false},
                                     {"sound", false},        {"overlay", false},      {"auto_quality", false},
                                     {"clip_seconds", kSeconds}, {"fps", 60},          {"save_dir", clips.string()}};
    test::write_text(session.config_home() / "app.tarnwick.desktop" / "settings.json", settings.dump());
    const fs::path log = session.data_dir() / "recorder.log";
    std::error_code ec;
    fs::remove(log, ec);

    auto program = session.spawn({REELVANE_EXE}, {{"PULSE_SERVER", "unix:" + (session.root() / "no-sound-server").string()}});
    if (!program) {
        fmt::print(stderr, "{}\n", program.error());
        return {};
    }
    Cost c;
    if (!test::wait_until([&] { return log_has(log, "Aufnahme gestartet ("); }, 90s)) {
        fmt::print(stderr, "window run {}: the recording did not start\n", round);
        return c;
    }
    std::this_thread::sleep_for(2s);
    const auto cpu0 = process_cpu_seconds(program->pid());
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const auto cpu1 = process_cpu_seconds(program->pid());
    std::optional<fs::path> clip;
    for (int attempt = 0; attempt < 3 && !clip; ++attempt) {
        (void)session.run({"xdotool", "key", "F8"}, 20s);
        (void)test::wait_until(
            [&] {
                for (const auto& p : clips_in(clips))
                    if (fs::exists(clip_meta_path(p))) clip = p;
                return clip.has_value();
            },
            30s, 100ms);
    }
    c.peak_mb = peak_mb_of(program->pid());
    program->signal(SIGTERM);
    (void)program->wait_for(15s);
    if (!clip || !cpu0 || !cpu1) {
        fmt::print(stderr, "window run {}: no clip was saved\n", round);
        return c;
    }
    c.cpu_seconds = *cpu1 - *cpu0;
    c.fps = encoded_fps(*clip);
    c.ok = c.fps > 0;
    return c;
}

struct Row {
    std::string name;
    std::vector<double> fps, ms_per_picture, peak_mb;
    int failed = 0;

    void add(const Cost& cost, double recorded_seconds) {
        if (!cost.ok || cost.fps <= 0) {
            ++failed;
            return;
        }
        fps.push_back(cost.fps);
        ms_per_picture.push_back(cost.cpu_seconds * 1000 / (cost.fps * recorded_seconds));
        peak_mb.push_back(cost.peak_mb);
    }
};

std::string spread(const std::vector<double>& v, const char* format) {
    if (v.empty()) return "–";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return fmt::format(fmt::runtime(fmt::format("{} [{}–{}]", format, format, format)), bench::median(v), *lo, *hi);
}

// One round of every row; the rows gather the figures.
void measure_round(const test::TestSession& session, int round, std::vector<Row>& rows) {
    const fs::path dir = session.root();
    for (const bool cfr : {false, true}) {
        const fs::path log = dir / fmt::format("selftest-{}-{}.log", round, cfr);
        // No sound server, as ffmpeg records no sound either; named, so that
        // libpulse does not start a daemon of its own that would outlive the run.
        std::map<std::string, std::string> env{{"TW_SELFTEST_LOG", log.string()},
                                               {"PULSE_SERVER", "unix:" + (dir / "no-sound-server").string()}};
        if (cfr) env["TW_CFR"] = "1";
        Cost cost = run_measured(session, {REELVANE_EXE, "--rec-test", std::to_string(kSeconds)}, env);
        const auto clip = selftest_clip(log);
        cost.fps = clip ? encoded_fps(*clip) : 0;
        // The self-test records its seconds plus two before it saves.
        rows[cfr ? 1 : 0].add(cost, kSeconds + 2.0);
    }
    rows[2].add(window_open_run(session, round), kSeconds);
    const fs::path out = dir / fmt::format("ffmpeg-{}.mp4", round);
    Cost cost = run_measured(
        session,
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080", "-draw_mouse",
         "0", "-i", session.display() + "+0,0", "-t", std::to_string(kSeconds), "-vf",
         "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
         "-crf", kCrf, "-maxrate", kCap, "-bufsize", kCap, "-bf", "0", "-g", "240", "-sc_threshold", "0", "-profile:v", "high",
         out.string()},
        {});
    cost.fps = encoded_fps(out);
    rows[3].add(cost, kSeconds);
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
    auto started = start_native_recorder(base / "buffer", config, base / "recorder.log");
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
        if (!recording->is_healthy())
            fmt::print(stderr, "at {:.0f} s: {}\n", at, recording->last_error());
        points.push_back(memory_now(at, *recording->ring));
    }
    recording->stop();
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
    const bool as_load = argc > 1 && std::string_view(argv[1]) == "--as-load";
    const bool with_load = argc > 1 && std::string_view(argv[1]) == "--with-load";
    if (auto found = test::require_programs({"ffmpeg", "ffprobe", "xdotool"}); !found) {
        fmt::print(stderr, "{}\n", found.error());
        return 1;
    }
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

    std::vector<Row> rows{{"Reelvane --rec-test 20"}, {"Reelvane --rec-test 20, TW_CFR"}, {"Reelvane, window open, hotkey clip"},
                          {"ffmpeg x11grab + libx264"}};
    if (as_load) {
        // The second copy: the same work, round after round, until it is stopped.
        for (int round = 0;; ++round) measure_round(**session, round, rows);
    }
    std::optional<platform::ChildProcess> load;
    if (with_load) {
        auto started = platform::spawn_process({.argv = test::with_death_signal({argv[0], "--as-load"}),
                                                .out = platform::Stdio::null,
                                                .err = platform::Stdio::null});
        if (!started) {
            fmt::print(stderr, "second copy: {}\n", started.error());
            return 1;
        }
        load = std::move(*started);
        std::this_thread::sleep_for(10s);  // its screen, client and first recording are up
    }

    const std::string load_before = load_average();
    // Alternating rounds, so that a busy moment of the machine falls on every row.
    for (int round = 0; round < kRounds; ++round) measure_round(**session, round, rows);
    const std::string load_after = load_average();
    if (load) load->stop(5s);

    fmt::print("1920x1080 moving X client at 60 fps, {} s, libx264 superfast crf {} cap {} bit/s, median [range] of {} rounds{}\n",
               kSeconds, kCrf, kCap, kRounds, with_load ? ", a second copy of this benchmark running alongside" : "");
    fmt::print("load average before {}, after {}\n", load_before, load_after);
    fmt::print("{:<36} {:>22} {:>24} {:>22}\n", "", "pictures/s", "CPU-ms per picture", "peak MB");
    for (const auto& r : rows)
        fmt::print("{:<36} {:>22} {:>24} {:>22}{}\n", r.name, spread(r.fps, "{:.1f}"), spread(r.ms_per_picture, "{:.1f}"),
                   spread(r.peak_mb, "{:.0f}"), r.failed ? fmt::format("  ({} runs FAILED)", r.failed) : "");
    const double peer = bench::median(rows[3].ms_per_picture);
    if (peer > 0)
        fmt::print("CPU per picture ours / ffmpeg: {:.3f} (default), {:.3f} (TW_CFR), {:.3f} (window open)  (target <= 0.9)\n",
                   bench::median(rows[0].ms_per_picture) / peer, bench::median(rows[1].ms_per_picture) / peer,
                   bench::median(rows[2].ms_per_picture) / peer);
    fmt::print("targets: >= 59 pictures/s in each Reelvane row, peak of --rec-test 20 <= 200 MB\n");
    return 0;
}
