// The whole picture chain per 1080p60 frame: colour conversion (own shaders
// on this machine's GL device, and the libswscale mode) plus libx264 on the
// ladder's CPU row, against ffmpeg converting the same raw B,G,R,X frames
// to BT.709 NV12 and encoding them with libx264 at the same preset and
// quality, in the same run. Prints the figures; asserts nothing.

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/process.hpp"
#include "video/convert.hpp"
#include "video/encoder.hpp"
#include "video/gpu.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kFps = 60;
constexpr std::uint32_t kQuality = 23;  // QP 19: crf 19
constexpr int kDistinct = 12;           // different pictures, shown in a loop
constexpr int kFrames = 300;
constexpr int kRuns = 3;

// A game-like picture: gradients, a textured floor and a bar that moves
// 24 pixels per frame, so that every frame has motion for the encoder.
std::vector<std::uint8_t> synthetic_frame(int n) {
    std::vector<std::uint8_t> f(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &f[(std::size_t{y} * kWidth + x) * 4];
            const std::uint32_t sx = x + static_cast<std::uint32_t>(n) * 24;
            const bool bar = (sx / 160) % 6 == 0;
            const std::uint32_t texture = ((sx * 7) ^ (y * 13)) & 0x3F;
            p[0] = static_cast<std::uint8_t>(bar ? 0x20 : (y * 255 / kHeight) / 2 + texture);
            p[1] = static_cast<std::uint8_t>(bar ? 0xE0 : (sx & 0xFF) / 2 + texture);
            p[2] = static_cast<std::uint8_t>(bar ? 0xF0 : 0x40 + texture);
            p[3] = 0xFF;
        }
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds per frame of convert + submit + take, drain included.
double our_chain(const video::GpuDevice& gpu, const std::vector<std::vector<std::uint8_t>>& frames, bool sws,
                 const fs::path& log) {
    if (sws) setenv("TW_CONV_VP", "1", 1);
    else unsetenv("TW_CONV_VP");
    auto converter = video::GpuConverter::create(gpu, kWidth, kHeight, kFps, false, log, {.shaders_on_cpu_rasteriser = !sws});
    auto encoder = video::open_profile_encoder(gpu, video::EncoderParams{kWidth, kHeight, kFps, kQuality, 20}, 6, log);
    if (!converter || !encoder) {
        fmt::print(stderr, "{}\n", !converter ? converter.error() : encoder.error());
        return NAN;
    }
    std::vector<EncodedPacket> packets;
    const auto one = [&](int i) {
        const auto& bytes = frames[static_cast<std::size_t>(i % kDistinct)];
        const video::CapturedFrame frame{bytes.data(), kWidth, kHeight, kWidth * 4, static_cast<std::uint64_t>(i + 1), nullptr};
        auto converted = (*converter)->convert(frame, nullptr, log);
        if (!converted || !*converted) return false;
        auto taken = (*encoder)->submit_frame(std::move(**converted), i * 10'000'000LL / kFps);
        return taken.has_value() && (*encoder)->take_packets(packets).has_value();
    };
    for (int i = 0; i < 10; ++i) one(i);  // shaders compiled, encoder threads up
    const auto start = Clock::now();
    for (int i = 10; i < 10 + kFrames; ++i)
        if (!one(i)) return NAN;
    (void)(*encoder)->drain(packets, std::chrono::seconds(10));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ms / kFrames;
}

// Milliseconds per frame of the conversion alone, read back into memory.
double conversion_only(const video::GpuDevice& gpu, const std::vector<std::vector<std::uint8_t>>& frames, bool sws,
                       const fs::path& log) {
    if (sws) setenv("TW_CONV_VP", "1", 1);
    else unsetenv("TW_CONV_VP");
    auto converter = video::GpuConverter::create(gpu, kWidth, kHeight, kFps, false, log, {.shaders_on_cpu_rasteriser = !sws});
    if (!converter) return NAN;
    std::uint64_t sum = 0;
    const auto one = [&](int i) {
        const auto& bytes = frames[static_cast<std::size_t>(i % kDistinct)];
        const video::CapturedFrame frame{bytes.data(), kWidth, kHeight, kWidth * 4, static_cast<std::uint64_t>(i + 1), nullptr};
        auto converted = (*converter)->convert(frame, nullptr, log);
        if (!converted || !*converted) return false;
        auto read = (**converted)->read([&](const video::Nv12Planes& p) { sum += p.luma[i % 1000]; });
        return read.has_value();
    };
    for (int i = 0; i < 10; ++i) one(i);
    const auto start = Clock::now();
    for (int i = 10; i < 10 + kFrames; ++i)
        if (!one(i)) return NAN;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames + static_cast<double>(sum % 2) * 0;
}

double ffmpeg_chain(const fs::path& raw) {
    const auto start = Clock::now();
    auto r = platform::run_process(
        platform::SpawnOptions{.argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                                        fmt::format("{}x{}", kWidth, kHeight), "-r", std::to_string(kFps), "-stream_loop", "-1",
                                        "-i", raw.string(), "-frames:v", std::to_string(kFrames), "-vf",
                                        "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-c:v", "libx264",
                                        "-preset", "superfast", "-tune", "zerolatency", "-crf", "19", "-bf", "0", "-g",
                                        std::to_string(4 * kFps), "-sc_threshold", "0", "-profile:v", "high", "-f", "null", "-"},
                               .out = platform::Stdio::pipe,
                               .err = platform::Stdio::pipe},
        std::chrono::minutes(5));
    if (!r || r->exit_code != 0) {
        fmt::print(stderr, "ffmpeg: {}\n", r ? r->err : r.error());
        return NAN;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / fmt::format("reelvane-bench-{}", ::getpid());
    fs::create_directories(dir);
    const fs::path log = dir / "recorder.log";
    std::vector<std::vector<std::uint8_t>> frames;
    {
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
    std::vector<double> shaders, sws, peer, convert_shaders, convert_sws;
    for (int run = 0; run < kRuns; ++run) {
        shaders.push_back(our_chain(*gpu, frames, false, log));
        sws.push_back(our_chain(*gpu, frames, true, log));
        peer.push_back(ffmpeg_chain(dir / "frames.bgr0"));
        convert_shaders.push_back(conversion_only(*gpu, frames, false, log));
        convert_sws.push_back(conversion_only(*gpu, frames, true, log));
    }
    const double s = median(shaders), w = median(sws), f = median(peer);
    fmt::print("device: {} ({})\n", gpu->description, video::gpu_vendor_name(gpu->vendor));
    fmt::print("1080p60, libx264 superfast crf 19, {} frames, median of {} runs\n", kFrames, kRuns);
    fmt::print("our chain, own shaders + PBO read-back + libx264: {:.2f} ms/frame\n", s);
    fmt::print("our chain, libswscale mode + libx264:             {:.2f} ms/frame\n", w);
    fmt::print("ffmpeg rawvideo -> scale (bt709 tv) -> libx264:    {:.2f} ms/frame\n", f);
    fmt::print("of which the conversion alone (read back into memory): shaders {:.2f} ms/frame, libswscale {:.2f} ms/frame\n",
               median(convert_shaders), median(convert_sws));
    fmt::print("ratio ours / ffmpeg: shaders {:.3f}, libswscale {:.3f}  (target <= 1.0)\n", s / f, w / f);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
