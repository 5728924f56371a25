// The whole picture chain per 1080p60 frame: colour conversion plus libx264
// on the ladder's CPU row, run as the capture loop runs it (conversion on
// this thread, the encoder on its own "tw-kodierer" stage), against ffmpeg
// converting the same raw B,G,R,X frames to BT.709 NV12 and encoding them
// with libx264 at the same preset, quality and rate cap, in the same run.
//
// Rows: the conversion path the program picks on this device (the shaders on
// a GPU; on a CPU rasteriser the shaders' maths as native code), the own
// shaders forced onto every frame, and the libswscale mode (TW_CONV_VP).
// Each row gives the wall time and the CPU time (all threads) per frame; the
// conversion alone is measured too. Prints the figures; asserts nothing.

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "video/convert.hpp"
#include "video/encoder.hpp"
#include "video/encoder_pipeline.hpp"
#include "video/gpu.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using Clock = std::chrono::steady_clock;

namespace {

// The picture size, rate and cap below go to both sides: our_chain passes them to the encoder's
// parameters, ffmpeg_chain turns them into arguments. The ffmpeg side's preset and -crf are
// literals there, as is the wording of the printed summary, so a change of quality has to be made
// in all of these places to keep the comparison even.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kFps = 60;
constexpr std::uint32_t kQuality = 23;  // QP 19: crf 19
constexpr std::uint32_t kCapMbps = 20;
// Each picture is 1920 * 1080 * 4 = 8,294,400 bytes, so twelve take about 100 MB in memory and as
// much again in the raw file for ffmpeg. When the loop goes from picture 11 back to picture 0 the
// scene jumps back by 11 * 24 = 264 pixels.
constexpr int kDistinct = 12;           // different pictures, shown in a loop
// Timed frames per run, 5 s of 60 fps video. The warm-up frames in our_chain and conversion_only
// come on top and are not in this count, which is also the divisor of each per-frame figure.
constexpr int kFrames = 300;
constexpr int kRuns = 3;

// A game-like picture: gradients, a textured floor and a bar that moves
// 24 pixels per frame, so that every frame has motion for the encoder.
std::vector<std::uint8_t> synthetic_frame(int n) {
    // Four bytes per pixel without row padding: the callers state a stride of kWidth * 4, and the
    // bgr0 file for ffmpeg is these bytes as they are.
    std::vector<std::uint8_t> f(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &f[(std::size_t{y} * kWidth + x) * 4];
            // Adding to x before anything is drawn shifts the whole scene left as n grows. For n =
            // 0 the bars cover x = 0 to 159 and 960 to 1119, since every sixth strip of 160 pixels
            // is one.
            const std::uint32_t sx = x + static_cast<std::uint32_t>(n) * 24;
            const bool bar = (sx / 160) % 6 == 0;
            // The mask keeps the texture within 0 to 63. With the gradients halved to at most 127,
            // blue and green reach at most 190 and red at most 64 + 63 = 127, so the narrowing
            // casts below cut nothing off.
            const std::uint32_t texture = ((sx * 7) ^ (y * 13)) & 0x3F;
            p[0] = static_cast<std::uint8_t>(bar ? 0x20 : (y * 255 / kHeight) / 2 + texture);
            p[1] = static_cast<std::uint8_t>(bar ? 0xE0 : (sx & 0xFF) / 2 + texture);
            p[2] = static_cast<std::uint8_t>(bar ? 0xF0 : 0x40 + texture);
            p[3] = 0xFF;
        }
    return f;
}

// Takes a copy, so the caller's vector keeps its order. For an even count it gives the upper of
// the two middle values; with three runs it is the one at index 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// User plus system time of all threads of this process, so the encoder's threads and those of a
// CPU rasteriser count too. Child processes are not in RUSAGE_SELF; ffmpeg's time is taken
// separately in ffmpeg_chain.
double cpu_seconds_self() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One run's cost divided by its frames. The chain functions return it default-made when a step
// fails, so a failure carries NaN and not a zero that would read as a very fast run.
struct PerFrame {
    double wall_ms = NAN;
    double cpu_ms = NAN;
};

enum class Path { picked, shaders, swscale };

Result<std::unique_ptr<video::GpuConverter>> make_converter(const video::GpuDevice& gpu, Path path, const fs::path& log) {
    // The mode is chosen through the process environment, so it has to be set before create, and
    // the variable has to be removed again for the other two paths: otherwise a swscale run would
    // leave its setting to the runs after it. A value given from outside is overridden for the
    // same reason.
    if (path == Path::swscale) setenv("TW_CONV_VP", "1", 1);
    else unsetenv("TW_CONV_VP");
    return video::GpuConverter::create(gpu, kWidth, kHeight, kFps, false, log,
                                       {.shaders_on_cpu_rasteriser = path == Path::shaders});
}

// Per frame: convert, hand over to the encoder stage, take packets; the
// drain at the end included.
PerFrame our_chain(const video::GpuDevice& gpu, const std::vector<std::vector<std::uint8_t>>& frames, Path path,
                   const fs::path& log) {
    // The converter is declared before the stage and so is destroyed after it: the pictures handed
    // to the stage come from this converter's pool.
    auto converter = make_converter(gpu, path, log);
    auto encoder = video::open_profile_encoder(gpu, video::EncoderParams{kWidth, kHeight, kFps, kQuality, kCapMbps}, 6, log);
    if (!converter || !encoder) {
        fmt::print(stderr, "{}\n", !converter ? converter.error() : encoder.error());
        return {};
    }
    auto stage = video::PipelinedEncoder::start(std::move(*encoder), (*converter)->pool_size() - 2, log);
    if (!stage) return {};
    video::VideoEncoder& enc = **stage;
    std::vector<EncodedPacket> packets;
    // Brings one frame through the chain and returns false on an error. The index keeps rising
    // while the pictures repeat, so frame number and timestamp move on even when picture 0 comes
    // round again at i = 12.
    const auto one = [&](int i) {
        const auto& bytes = frames[static_cast<std::size_t>(i % kDistinct)];
        const video::CapturedFrame frame{bytes.data(), kWidth, kHeight, kWidth * 4, static_cast<std::uint64_t>(i + 1), nullptr};
        // The stage's queue is full or every pool picture is on loan: the
        // encoder is behind, this frame waits for it.
        for (;;) {
            // Two levels of result: an error ends the run, an empty value means that no pool
            // picture is free now. A picture that the stage then refuses is not kept, so the next
            // turn converts the same frame again and that work is part of the figure.
            auto converted = (*converter)->convert(frame, nullptr, log);
            if (!converted) return false;
            if (*converted) {
                // The timestamp counts units of 100 ns: frame 1 is at 166,666 and frame 60 at
                // 10,000,000. The LL constant makes the product 64 bits wide, and multiplying
                // before dividing keeps rounding errors from adding up.
                auto taken = enc.submit_frame(std::move(**converted), i * 10'000'000LL / kFps);
                if (!taken) return false;
                if (*taken) break;
            }
            if (!enc.take_packets(packets)) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return enc.take_packets(packets).has_value();
    };
    // The timed loop goes on at index 10, so the encoder sees one unbroken run of timestamps.
    // Opening the converter and the encoder is also outside the timed part.
    for (int i = 0; i < 10; ++i) one(i);  // shaders compiled, encoder threads up
    const auto start = Clock::now();
    const double cpu0 = cpu_seconds_self();
    for (int i = 10; i < 10 + kFrames; ++i)
        if (!one(i)) return {};
    (void)enc.drain(packets, std::chrono::seconds(10));
    // Both clocks are read after the drain, so the wait for the last pictures is spread over the
    // frames: 1.5 s for 300 frames gives 5 ms. Real time at 60 fps would be 16.7 ms.
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames,
            (cpu_seconds_self() - cpu0) * 1000 / kFrames};
}

// Per frame, the conversion alone, read into memory.
PerFrame conversion_only(const video::GpuDevice& gpu, const std::vector<std::vector<std::uint8_t>>& frames, Path path,
                         const fs::path& log) {
    auto converter = make_converter(gpu, path, log);
    if (!converter) return {};
    // Collects one luma byte per picture, so that the result of each read is used for something.
    std::uint64_t sum = 0;
    const auto one = [&](int i) {
        const auto& bytes = frames[static_cast<std::size_t>(i % kDistinct)];
        const video::CapturedFrame frame{bytes.data(), kWidth, kHeight, kWidth * 4, static_cast<std::uint64_t>(i + 1), nullptr};
        auto converted = (*converter)->convert(frame, nullptr, log);
        // An empty result is a failure here, unlike in our_chain: no encoder holds pictures, and
        // each one goes out of scope at the end of this lambda before the next is asked for.
        if (!converted || !*converted) return false;
        // The index stays below 1000 and so within the first row of 1920 luma samples.
        auto read = (**converted)->read([&](const video::Nv12Planes& p) { sum += p.luma[i % 1000]; });
        return read.has_value();
    };
    for (int i = 0; i < 10; ++i) one(i);
    const auto start = Clock::now();
    const double cpu0 = cpu_seconds_self();
    for (int i = 10; i < 10 + kFrames; ++i)
        if (!one(i)) return {};
    PerFrame r{std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames,
               (cpu_seconds_self() - cpu0) * 1000 / kFrames};
    if (sum == 42) std::fputc(' ', stderr);  // keeps the reads
    return r;
}

// Encodes the looped raw file to the null muxer, so no output file is written. The wall time
// covers the whole process, its start and the reading of the file included, whereas our_chain
// starts its clock with everything open.
PerFrame ffmpeg_chain(const fs::path& raw) {
    const std::string cap = std::to_string(kCapMbps * 1'000'000);
    // The input loops without end and -frames:v stops it after kFrames. The buffer size equals the
    // cap, which is one second of data at the full rate, and -g 240 allows four seconds between
    // keyframes.
    platform::SpawnOptions opts{.argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                                         fmt::format("{}x{}", kWidth, kHeight), "-r", std::to_string(kFps), "-stream_loop", "-1",
                                         "-i", raw.string(), "-frames:v", std::to_string(kFrames), "-vf",
                                         "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-c:v", "libx264", "-preset",
                                         "superfast", "-tune", "zerolatency", "-crf", "19", "-maxrate", cap, "-bufsize", cap,
                                         "-bf", "0", "-g", std::to_string(4 * kFps), "-sc_threshold", "0", "-profile:v", "high",
                                         "-f", "null", "-"},
                                .out = platform::Stdio::null,
                                .err = platform::Stdio::pipe};
    const auto start = Clock::now();
    auto child = platform::spawn_process(opts);
    if (!child) return {};
    // Read before the wait: a child that filled the stderr pipe with nobody reading would block
    // and never exit.
    const std::string err = child->read_stderr();
    // The process is reaped by hand because wait4 also reports the CPU time of this one child. The
    // pid is therefore taken out of the child object first.
    const pid_t pid = child->release();
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "ffmpeg: {}\n", err);
        return {};
    }
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames, cpu * 1000 / kFrames};
}

// Shows how busy the machine was around the runs. If the file can't be read, both strings stay
// empty and the text has no figures.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return fmt::format("{} (1 min), {} (5 min)", one, five);
}

// The results of one row over all runs, wall and CPU time at the same index belonging to the same
// run.
struct Series {
    std::vector<double> wall, cpu;
    void add(const PerFrame& p) {
        wall.push_back(p.wall_ms);
        cpu.push_back(p.cpu_ms);
    }
    std::string text() const {
        // Sorts its own copy, so the members keep their run order. Runs of 5.1, 4.8 and 5.4 ms
        // give "5.10 [4.80–5.40]". It reads the first and last element, so at least one run must
        // have been added.
        const auto range = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return fmt::format("{:.2f} [{:.2f}–{:.2f}]", median(v), v.front(), v.back());
        };
        return fmt::format("wall {} ms, CPU {} ms", range(wall), range(cpu));
    }
};

}  // namespace

int main() {
    // The process id in the name keeps two benchmarks running at once out of each other's files.
    const fs::path dir = fs::temp_directory_path() / fmt::format("reelvane-bench-{}", ::getpid());
    fs::create_directories(dir);
    const fs::path log = dir / "recorder.log";
    std::vector<std::vector<std::uint8_t>> frames;
    {
        // The same bytes go to memory for our side and to the file for ffmpeg. The inner block
        // closes the stream, so the file is complete before ffmpeg opens it.
        std::ofstream raw(dir / "frames.bgr0", std::ios::binary);
        for (int i = 0; i < kDistinct; ++i) {
            frames.push_back(synthetic_frame(i));
            raw.write(reinterpret_cast<const char*>(frames.back().data()), static_cast<std::streamsize>(frames.back().size()));
        }
    }
    (void)video::gpu_name();
    auto gpu = video::detect_gpu(0, log);  // no monitor: the system's default device
    if (!gpu) {
        fmt::print(stderr, "GPU: {}\n", gpu.error());
        return 1;
    }
    const std::string load_before = load_average();
    Series picked, shaders, sws, peer, convert_picked, convert_shaders, convert_sws;
    // Each round runs every row once instead of finishing one row first, so a change in the
    // machine's load falls on all of them and not on a single one.
    for (int run = 0; run < kRuns; ++run) {
        picked.add(our_chain(*gpu, frames, Path::picked, log));
        shaders.add(our_chain(*gpu, frames, Path::shaders, log));
        sws.add(our_chain(*gpu, frames, Path::swscale, log));
        peer.add(ffmpeg_chain(dir / "frames.bgr0"));
        convert_picked.add(conversion_only(*gpu, frames, Path::picked, log));
        convert_shaders.add(conversion_only(*gpu, frames, Path::shaders, log));
        convert_sws.add(conversion_only(*gpu, frames, Path::swscale, log));
    }
    const std::string load_after = load_average();
    // Made only to ask which mode the program picks; it converts nothing. Path::picked also clears
    // the variable that the last swscale run set.
    auto picked_mode = make_converter(*gpu, Path::picked, log);
    fmt::print("device: {} ({}); the program picks: {}\n", gpu->description, video::gpu_vendor_name(gpu->vendor),
               picked_mode && (*picked_mode)->mode() == video::ConverterMode::in_memory_unless_overlay
                   ? "the shaders' maths as native code (CPU rasteriser)"
                   : "the own shaders");
    fmt::print("1080p60, libx264 superfast crf 19 cap {} Mbit/s, {} frames, median [range] of {} runs per frame\n", kCapMbps,
               kFrames, kRuns);
    fmt::print("load average before {}, after {}\n", load_before, load_after);
    fmt::print("our chain, the path picked + libx264:        {}\n", picked.text());
    fmt::print("our chain, own shaders forced + libx264:     {}\n", shaders.text());
    fmt::print("our chain, libswscale mode + libx264:        {}\n", sws.text());
    fmt::print("ffmpeg rawvideo -> scale (bt709 tv) -> libx264: {}\n", peer.text());
    fmt::print("the conversion alone, read into memory: picked {}; shaders {}; libswscale {}\n", convert_picked.text(),
               convert_shaders.text(), convert_sws.text());
    // The divisors of all ratios below; a ratio under 1 means that our side took less time than
    // ffmpeg. A ratio of 0.9 is 10 % less.
    const double pw = median(peer.wall), pc = median(peer.cpu);
    fmt::print("ratio ours / ffmpeg, wall: picked {:.3f}, shaders {:.3f}, libswscale {:.3f}; CPU: picked {:.3f}, shaders {:.3f}, "
               "libswscale {:.3f}  (target for the path picked <= 0.9)\n",
               median(picked.wall) / pw, median(shaders.wall) / pw, median(sws.wall) / pw, median(picked.cpu) / pc,
               median(shaders.cpu) / pc, median(sws.cpu) / pc);
    // With an error code remove_all reports a failure there instead of throwing, so a leftover
    // file doesn't change the exit code.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
