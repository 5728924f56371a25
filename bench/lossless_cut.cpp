// Cutting 5 s out of a 60-s 1080p60 clip (about 20 Mbit/s of H.264 and an
// AAC track) without re-encoding, against ffmpeg's own stream copy of the
// same section of the same file in the same run. Prints the figures;
// asserts nothing.
//
// The clip is a 2-s x264 group of pictures looped to 60 s by stream copy, so
// the cut sees real access units in real sizes. Each side writes a new file;
// ours also syncs it to disk before the final rename, ffmpeg does not.

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "bench_support.hpp"
#include "media/lossless_cut.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using bench::Clock;
using bench::median;
using bench::run;

namespace {

constexpr int kRuns = 7;
constexpr double kFrom = 30.0, kTo = 35.0;

}  // namespace

int main() {
    const bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;
    const fs::path dir = scratch.path();

    const fs::path part = dir / "part.mp4", clip = dir / "clip.mp4";
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "60",
              "-b:v", "20M", "-minrate", "20M", "-maxrate", "20M", "-bufsize", "20M", "-pix_fmt", "yuv420p", "-c:a",
              "aac", "-ac", "2", "-b:a", "160k", part.string()}) ||
        !run({"ffmpeg", "-v", "error", "-y", "-stream_loop", "29", "-i", part.string(), "-map", "0", "-c", "copy",
              clip.string()}))
        return 1;

    const std::string from = fmt::format("{}", kFrom), to = fmt::format("{}", kTo);
    auto ours_in_process = [&](double* seconds) {
        const auto t0 = Clock::now();
        auto r = cut_clip_remux(clip, kFrom, kTo, dir / "ours.mp4");
        *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r) fmt::print(stderr, "{}\n", r.error());
        return r.has_value();
    };
    auto ours_program = [&](double* seconds) {
        return run({REELVANE_EXE, "--media-test", "trim", clip.string(), (dir / "program.mp4").string(), from, to}, seconds);
    };
    auto peer = [&](double* seconds) {
        return run({"ffmpeg", "-v", "error", "-y", "-ss", from, "-to", to, "-i", clip.string(), "-map", "0", "-c", "copy",
                    (dir / "ffmpeg.mp4").string()},
                   seconds);
    };

    // One unmeasured round brings the clip and both programs into the page cache.
    double ignored = 0;
    if (!ours_in_process(&ignored) || !ours_program(&ignored) || !peer(&ignored)) return 1;

    std::vector<double> inproc, program, theirs;
    for (int i = 0; i < kRuns; ++i) {
        for (const char* f : {"ours.mp4", "program.mp4", "ffmpeg.mp4"}) fs::remove(dir / f);
        double a = 0, b = 0, c = 0;
        if (!ours_in_process(&a) || !ours_program(&b) || !peer(&c)) return 1;
        inproc.push_back(a);
        program.push_back(b);
        theirs.push_back(c);
    }

    const double a = median(inproc), b = median(program), c = median(theirs);
    fmt::print("source: 60 s 1080p60, {:.1f} MB; cut {}..{} s -> ours {:.1f} MB, ffmpeg {:.1f} MB\n",
               static_cast<double>(fs::file_size(clip)) / 1e6, kFrom, kTo,
               static_cast<double>(fs::file_size(dir / "ours.mp4")) / 1e6,
               static_cast<double>(fs::file_size(dir / "ffmpeg.mp4")) / 1e6);
    fmt::print("cut_clip_remux in this process (median of {}):       {:.3f} s\n", kRuns, a);
    fmt::print("Reelvane --media-test trim, whole program (median):  {:.3f} s\n", b);
    fmt::print("ffmpeg -ss {} -to {} -c copy, whole program (median): {:.3f} s\n", from, to, c);
    fmt::print("ratio program / ffmpeg: {:.3f}  (target <= 1.0)\n", b / c);
    fmt::print("ratio in-process / ffmpeg: {:.3f}\n", a / c);
    return 0;
}
