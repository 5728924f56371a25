// The player's software video path on a 10-s 1080p60 clip as the program
// runs it: a decode thread decodes each picture and hands its planes over
// (two pictures in flight at most, as the player's pending picture and its
// slot), and the GL thread uploads them and converts them into the 1280×720
// RGBA texture that the window draws, waiting for the GPU (glFinish) after
// every picture. Against ffmpeg decoding the same file and converting it to
// RGBA at the same size (ffmpeg -vf scale=1280:720 -pix_fmt rgba -f null -)
// in the same run. Prints ms per picture; asserts nothing.
//
// The machine is shared, so its load moves between rounds: each round times
// both sides back to back, alternating which goes first, and the figure is
// the median of the rounds' own ratios beside the ratio of the medians.
//
// Both decode on all cores; the GL context is EGL's default device (Mesa's
// llvmpipe on a machine without a GPU). ffmpeg's figure includes its
// start-up (a few ms against seconds of decoding); ours is timed inside this
// process from the open of the clip.

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "base/channel.hpp"
#include "media/player_internal.hpp"
#include "platform/egl.hpp"
#include "platform/gl_api.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using bench::Clock;
using bench::median;
using bench::run;

namespace {

constexpr int kRuns = 9;
constexpr int kPictures = 600;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system seconds of this process (who = RUSAGE_SELF) or of its
// ended children (RUSAGE_CHILDREN).
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct OurRun {
    double seconds = 0;
    double cpu_s = 0;  // every thread of the process, the GL driver's included
    int pictures = 0;
    double decode_s = 0;  // decode thread: inside the decoder's reads
    double ready_s = 0;   // decode thread: making each picture ready for the window
    double gpu_s = 0;     // GL thread: upload, conversion and the wait for it
    bool rgba = false;    // the texture asked for RGBA (software rasteriser)
};

// The window's side: the player's texture, made by the first picture.
class BenchUi final : public PlayerUi {
public:
    std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) override {
        auto t = make_gl_player_texture(first);
        if (!t) fmt::print(stderr, "{}\n", t.error());
        return t ? std::move(*t) : nullptr;
    }
    void request_repaint_after(std::chrono::milliseconds) override {}
};

bool ours(const fs::path& clip, const platform::GlApi& gl, OurRun& out) {
    std::atomic<bool> stop{false};
    const auto t0 = Clock::now();
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    Player player;
    player.shared = std::make_shared<PlayerShared>(10, nullptr, steady_player_clock());
    // The decoder follows the texture's choice of planes or RGBA, as in the player.
    auto decoder = open_ffmpeg_video_decoder(clip, stop, nullptr, &player.shared->rgba_pictures);
    if (!decoder) {
        fmt::print(stderr, "{}\n", decoder.error());
        return false;
    }
    auto [to_window, from_decoder] = make_channel<std::unique_ptr<PlayerFrame>>(2);
    std::uint64_t decode_ns = 0, ready_ns = 0;
    std::jthread decode([&decoder, &decode_ns, &ready_ns, sender = std::move(to_window)] {
        PlayerVideoSample sample;
        std::uint64_t fetch_ns = 0;
        while (true) {
            const auto r0 = Clock::now();
            const PlayerRead r = (*decoder)->read(sample);
            decode_ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - r0).count());
            if (r == PlayerRead::end) return;
            if (r != PlayerRead::sample) continue;
            if (!sender.send(std::make_unique<PlayerFrame>((*decoder)->convert(fetch_ns, ready_ns)))) return;
        }
    });

    BenchUi ui;
    bool sizes_ok = true;
    while (auto frame = from_decoder.recv()) {
        const auto g0 = Clock::now();
        if ((*frame)->width != 1280 || (*frame)->height != 720) sizes_ok = false;
        player.shared->frame_slot.replace(std::move(**frame));
        player_update_texture(player, ui);
        gl.Finish();
        out.gpu_s += seconds_since(g0);
        ++out.pictures;
    }
    decode.join();
    out.seconds = seconds_since(t0);
    out.cpu_s = cpu_seconds(RUSAGE_SELF) - cpu0;
    out.decode_s = static_cast<double>(decode_ns) / 1e9;
    out.ready_s = static_cast<double>(ready_ns) / 1e9;
    if (!sizes_ok || !player.texture) {
        fmt::print(stderr, "pictures not as the window takes them (1280x720)\n");
        return false;
    }
    out.rgba = player.shared->rgba_pictures.load();
    return true;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

}  // namespace

int main() {
    const bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;
    const fs::path clip = scratch.path() / "clip.mp4";
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "10", "-c:v",
              "libx264", "-preset", "veryfast", "-g", "60", "-b:v", "20M", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
              "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", clip.string()}))
        return 1;

    auto context = platform::EglContext::open(platform::EglSource::surfaceless);
    if (!context || !(*context)->make_current()) {
        fmt::print(stderr, "EGL: {}\n", context ? platform::egl_last_error_text() : context.error());
        return 1;
    }
    auto gl = platform::GlApi::load();
    if (!gl) {
        fmt::print(stderr, "{}\n", gl.error());
        return 1;
    }
    const auto* renderer = reinterpret_cast<const char*>(gl->GetString(GL_RENDERER));

    auto peer = [&](double* seconds) {
        return run({"ffmpeg", "-v", "error", "-nostdin", "-i", clip.string(), "-vf", "scale=1280:720", "-pix_fmt", "rgba",
                    "-f", "null", "-"},
                   seconds);
    };

    // One unmeasured round of each brings the clip and the libraries into
    // memory and compiles the shader once in the driver.
    const std::string load_before = load_average();
    OurRun warm;
    double ignored = 0;
    if (!ours(clip, *gl, warm) || !peer(&ignored)) return 1;

    std::vector<double> our_ms, their_ms, decode_ms, ready_ms, gpu_ms, ratios, our_cpu_ms, their_cpu_ms;
    for (int i = 0; i < kRuns; ++i) {
        OurRun r;
        double theirs = 0;
        const bool ours_first = i % 2 == 0;
        if (ours_first && !ours(clip, *gl, r)) return 1;
        const double children0 = cpu_seconds(RUSAGE_CHILDREN);
        if (!peer(&theirs)) return 1;
        their_cpu_ms.push_back((cpu_seconds(RUSAGE_CHILDREN) - children0) * 1000 / kPictures);
        if (!ours_first && !ours(clip, *gl, r)) return 1;
        our_cpu_ms.push_back(r.cpu_s * 1000 / r.pictures);
        our_ms.push_back(r.seconds * 1000 / r.pictures);
        decode_ms.push_back(r.decode_s * 1000 / r.pictures);
        ready_ms.push_back(r.ready_s * 1000 / r.pictures);
        gpu_ms.push_back(r.gpu_s * 1000 / r.pictures);
        their_ms.push_back(theirs * 1000 / kPictures);
        ratios.push_back(our_ms.back() / their_ms.back());
        if (r.pictures != kPictures) fmt::print("note: {} pictures decoded\n", r.pictures);
    }

    const double a = median(our_ms), b = median(their_ms);
    fmt::print("source: 10 s 1080p60 H.264 (BT.709), {:.1f} MB, {} pictures; GL: {}\n",
               static_cast<double>(fs::file_size(clip)) / 1e6, kPictures, renderer ? renderer : "?");
    fmt::print("load average before: {}, after: {}\n", load_before, load_average());
    const char* path = warm.rgba ? "libswscale to RGBA (the GL is a software rasteriser)" : "YUV planes, shader conversion";
    fmt::print("player's path on this device: {}\n", path);
    fmt::print("player decode + conversion + upload to 1280x720 RGBA (median of {}): {:.3f} ms per picture\n", kRuns, a);
    fmt::print("  decode thread: decoding {:.3f} ms, picture ready {:.3f} ms; GL thread: upload (+ conversion) {:.3f} ms\n",
               median(decode_ms), median(ready_ms), median(gpu_ms));
    fmt::print("ffmpeg -vf scale=1280:720 -pix_fmt rgba -f null - (median):  {:.3f} ms per picture\n", b);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    fmt::print("ratio player / ffmpeg: median of the rounds' ratios {:.3f}, ratio of the medians {:.3f} (rounds {:.3f} … {:.3f})\n",
               median(ratios), a / b, *lo, *hi);
    fmt::print("CPU per picture, all threads (median): player {:.3f} ms, ffmpeg {:.3f} ms, ratio {:.3f}\n",
               median(our_cpu_ms), median(their_cpu_ms), median(our_cpu_ms) / median(their_cpu_ms));
    return 0;
}
