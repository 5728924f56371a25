// The player's software video path on a 10-s 1080p60 clip: decoding and the
// conversion to 1280×720 RGBA, in ms per picture, against ffmpeg decoding and
// scaling the same file to the same size and format in the same run
// (ffmpeg -vf scale=1280:720 -pix_fmt rgba -f null -). Prints the figures;
// asserts nothing.
//
// Both decode on all cores. ffmpeg's figure includes its start-up (a few ms
// against seconds of decoding); ours is timed inside this process.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "bench_support.hpp"
#include "media/player_internal.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using bench::Clock;
using bench::median;
using bench::run;

namespace {

constexpr int kRuns = 5;
constexpr int kPictures = 600;

struct OurRun {
    double seconds = 0;
    int pictures = 0;
    double decode_s = 0;   // inside the decoder's reads
    double convert_s = 0;  // inside the conversion
};

bool ours(const fs::path& clip, OurRun& out) {
    std::atomic<bool> stop{false};
    const auto t0 = Clock::now();
    auto decoder = open_ffmpeg_video_decoder(clip, stop, nullptr);
    if (!decoder) {
        fmt::print(stderr, "{}\n", decoder.error());
        return false;
    }
    PlayerVideoSample sample;
    std::uint64_t fetch_ns = 0, convert_ns = 0, decode_ns = 0;
    while (true) {
        const auto r0 = Clock::now();
        const PlayerRead r = (*decoder)->read(sample);
        decode_ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - r0).count());
        if (r == PlayerRead::end) break;
        if (r != PlayerRead::sample) continue;
        const PlayerFrame f = (*decoder)->convert(fetch_ns, convert_ns);
        if (f.width != 1280 || f.height != 720) {
            fmt::print(stderr, "picture {}x{}\n", f.width, f.height);
            return false;
        }
        ++out.pictures;
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    out.decode_s = static_cast<double>(decode_ns) / 1e9;
    out.convert_s = static_cast<double>(convert_ns) / 1e9;
    return true;
}

}  // namespace

int main() {
    const bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;
    const fs::path clip = scratch.path() / "clip.mp4";
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "10", "-c:v",
              "libx264", "-preset", "veryfast", "-g", "60", "-b:v", "20M", "-pix_fmt", "yuv420p", clip.string()}))
        return 1;

    auto peer = [&](double* seconds) {
        return run({"ffmpeg", "-v", "error", "-nostdin", "-i", clip.string(), "-vf", "scale=1280:720", "-pix_fmt", "rgba",
                    "-f", "null", "-"},
                   seconds);
    };

    // One unmeasured round of each brings the clip and the libraries into memory.
    OurRun warm;
    double ignored = 0;
    if (!ours(clip, warm) || !peer(&ignored)) return 1;

    std::vector<double> our_ms, their_ms, decode_ms, convert_ms;
    for (int i = 0; i < kRuns; ++i) {
        OurRun r;
        double theirs = 0;
        if (!ours(clip, r) || !peer(&theirs)) return 1;
        our_ms.push_back(r.seconds * 1000 / r.pictures);
        decode_ms.push_back(r.decode_s * 1000 / r.pictures);
        convert_ms.push_back(r.convert_s * 1000 / r.pictures);
        their_ms.push_back(theirs * 1000 / kPictures);
        if (r.pictures != kPictures) fmt::print("note: {} pictures decoded\n", r.pictures);
    }

    const double a = median(our_ms), b = median(their_ms);
    fmt::print("source: 10 s 1080p60 H.264, {:.1f} MB, {} pictures\n", static_cast<double>(fs::file_size(clip)) / 1e6,
               kPictures);
    fmt::print("player decode + convert to 1280x720 RGBA (median of {}): {:.3f} ms per picture\n", kRuns, a);
    fmt::print("  of which decoding {:.3f} ms, conversion {:.3f} ms\n", median(decode_ms), median(convert_ms));
    fmt::print("ffmpeg -vf scale=1280:720 -pix_fmt rgba -f null - (median):  {:.3f} ms per picture\n", b);
    fmt::print("ratio player / ffmpeg: {:.3f}\n", a / b);
    return 0;
}
