// The RAM ring's memory on its own, without a screen or an encoder: 300 s of
// 1080p60-sized pictures (one keyframe of four pictures' size every 4 s, the
// others varying by a quarter) and three sound tracks pushed into a RAM ring
// set to 300 s, at 20, 60 and 150 Mbit/s. Prints the process's resident
// anonymous memory after 30 s and after 300 s beside the bytes the ring holds
// then (target: the growth is the ring's growth plus at most 5 %). Each rate
// runs in a child process of its own, so that one rate's heap does not carry
// into the next. Asserts nothing; meant for a plain (unsanitised) build.

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "recorder/replay_ring.hpp"

using namespace reelvane;

namespace {

constexpr int kFps = 60;
constexpr int kSeconds = 300;
constexpr int kAudioFrame = 1024;  // samples per AAC packet
constexpr int kAudioRate = 48000;
constexpr double kTarget = 1.05;

std::uint64_t status_bytes(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    return 0;
}

struct Point {
    std::uint64_t anon = 0;
    std::uint64_t ring = 0;  // payload bytes of the buffered packets
};

// Pushes the 300 s at `mbit`, writes the two points to `out`; false on a
// failing push.
bool fill_ring(const std::filesystem::path& dir, double mbit, Point (&out)[2]) {
    auto opened = ReplayRing::open({.dir = dir, .seconds = kSeconds, .recording_id = 1, .storage = RingStorage::ram});
    if (!opened) {
        fmt::print(stderr, "ring: {}\n", opened.error());
        return false;
    }
    SharedRing ring(std::move(*opened));
    const auto frame = static_cast<std::size_t>(mbit * 1e6 / 8 / kFps);
    std::int64_t audio_n = 0;
    std::uint64_t counted = 0;
    for (int i = 0; i < kSeconds * kFps; ++i) {
        const bool key = i % (4 * kFps) == 0;
        const std::int64_t ts = static_cast<std::int64_t>(i) * kTicksPerSecond / kFps;
        // A packet of its own each time, as the encoder hands them over.
        std::vector<EncodedPacket> batch(1);
        EncodedPacket& p = batch.front();
        p.data.assign(key ? frame * 4 : frame + static_cast<std::size_t>(i * 131) % (frame / 4), 0x41);
        const std::uint8_t start[] = {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41)};
        std::memcpy(p.data.data(), start, sizeof start);
        p.ts = ts;
        p.duration = kTicksPerSecond / kFps;
        p.keyframe = key;
        if (!push_packets_to_ring(ring, batch, counted)) return false;
        for (;; ++audio_n) {
            const std::int64_t ats = audio_n * kAudioFrame * kTicksPerSecond / kAudioRate;
            if (ats > ts) break;
            for (std::uint8_t track = 1; track <= 3; ++track) {
                EncodedPacket a;
                a.data.assign(380 + static_cast<std::size_t>(audio_n * 7) % 80, 0x21);
                a.ts = ats;
                a.duration = kAudioFrame * kTicksPerSecond / kAudioRate;
                a.keyframe = true;
                if (!ring.push(track, a)) return false;
            }
        }
        if (i == 30 * kFps || i == kSeconds * kFps - 1) out[i == 30 * kFps ? 0 : 1] = {status_bytes("RssAnon"), ring.stats().bytes};
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--rate") == 0) {
        const bench::ScratchDir scratch;
        if (!scratch.ok()) {
            fmt::print(stderr, "no scratch folder\n");
            return 1;
        }
        Point points[2];
        if (!fill_ring(scratch.path() / "ring", std::atof(argv[2]), points)) return 1;
        const double mb = 1048576.0;
        const double anon_growth = static_cast<double>(points[1].anon) - static_cast<double>(points[0].anon);
        const double ring_growth = static_cast<double>(points[1].ring) - static_cast<double>(points[0].ring);
        fmt::print("{:>6} {:>9.1f} {:>9.1f} {:>10.1f} {:>10.1f} {:>12.1f} {:>9.3f}\n", argv[2], points[0].anon / mb, points[0].ring / mb,
                   points[1].anon / mb, points[1].ring / mb, (static_cast<double>(points[1].anon) - points[1].ring) / mb,
                   ring_growth > 0 ? anon_growth / ring_growth : 0.0);
        return 0;
    }
    fmt::print("RAM ring set to {} s, 1080p60-sized pictures and three sound tracks, {} s pushed\n", kSeconds, kSeconds);
    fmt::print("{:>6} {:>9} {:>9} {:>10} {:>10} {:>12} {:>9}\n", "Mbit/s", "anon 30s", "ring 30s", "anon 300s", "ring 300s",
               "base 300s", "growth");
    int failed = 0;
    for (const char* rate : {"20", "60", "150"}) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], "--rate", rate, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    fmt::print("(MB; growth = anonymous growth / ring growth from 30 s to 300 s, target <= {:.2f}; the 800-MB cap\n"
               " holds the ring at high rates, so there the base beside it at 300 s is the figure to read)\n",
               kTarget);
    return failed == 0 ? 0 : 1;
}
