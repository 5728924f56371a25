// Writing a 60-s 1080p60 clip (about 20 Mbit/s of H.264 and three AAC
// tracks) out of the RAM ring, against ffmpeg's own MP4 muxer copying the
// same streams in the same run. Prints the figures; asserts nothing.
//
// The picture stream is a 2-s x264 group of pictures at constant 20 Mbit/s
// repeated to 60 s, so the writer sees real access units in real sizes.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "bench_support.hpp"
#include "recorder/mp4_writer.hpp"
#include "recorder/replay_ring.hpp"
#include "video/h264.hpp"

namespace fs = std::filesystem;
using namespace reelvane;
using bench::Clock;
using bench::median;
using bench::run;

namespace {

// An odd count makes the median a measured run, the third of five after sorting.
constexpr int kRuns = 5;
constexpr int kFps = 60;
constexpr int kSeconds = 60;

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty vector, not
// an error.
std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Access units of an Annex-B stream that carries an AUD before each picture.
std::vector<std::vector<std::uint8_t>> access_units(const std::vector<std::uint8_t>& stream) {
    // The result always has at least one unit, since the rest of the stream is added after the
    // loop, even when it is empty. The modulo by the number of units in main relies on that.
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t start = 0;
    // Starting at 4 passes over the delimiter at offset 0, which would otherwise end an empty
    // first unit. With delimiters at 0 and 5000 in a stream of 9000 bytes the units are 0 to 4999
    // and 5000 to 8999. The bound keeps the read of stream[i + 4] inside the data.
    for (std::size_t i = 4; i + 5 <= stream.size(); ++i) {
        // Only the four-byte start code is matched. The low five bits of the byte after it are the
        // NAL unit type; the upper bits are masked off.
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == kNalAud) {
            out.emplace_back(stream.begin() + start, stream.begin() + i);
            start = i;
        }
    }
    out.emplace_back(stream.begin() + start, stream.end());
    return out;
}

// Type 5 is a slice of an IDR picture. All units are looked through because delimiters and
// parameter sets come before the slices.
bool has_idr(const std::vector<std::uint8_t>& au) {
    for (auto u : split_annexb(au))
        if (nal_type(u) == 5) return true;
    return false;
}

// Splits an ADTS stream into bare AAC frames without their headers. The data has to begin at a
// header, as each next one is found only by the length in the one before.
std::vector<std::vector<std::uint8_t>> adts_frames(const std::vector<std::uint8_t>& b) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + 7 <= b.size();) {
        // The lowest bit of the second byte is set when there is no checksum; a header with one is
        // two bytes longer.
        const std::size_t header = (b[at + 1] & 1) ? 7 : 9;
        // A 13-bit length spread over three bytes, header included. With 0 in the two low bits,
        // then 0x2E and 0x7F, it is 46 * 8 + 3 = 371, which leaves 364 bytes of sound after a
        // 7-byte header.
        const std::size_t len = ((b[at + 3] & 3u) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5);
        // Stops at a frame that is cut off or shorter than its own header. The second case also
        // ensures that the loop moves on, as a length of 0 would keep it in place.
        if (len < header || at + len > b.size()) break;
        frames.emplace_back(b.begin() + at + header, b.begin() + at + len);
        at += len;
    }
    return frames;
}

}  // namespace

int main() {
    const bench::ScratchDir scratch;
    if (!scratch.ok()) return 1;
    const fs::path dir = scratch.path();

    const fs::path gop = dir / "gop.h264", video = dir / "video.h264", sound = dir / "sound.aac";
    // Two settings matter to the code below: aud=1 writes the delimiters that access_units splits
    // at, and -bf 0 leaves out B-frames, so pictures are stored in display order and a timestamp
    // can be worked out from the index alone.
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60", "-t", "2",
              "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "60", "-b:v", "20M", "-minrate", "20M",
              "-maxrate", "20M", "-bufsize", "20M", "-x264-params", "nal-hrd=cbr:force-cfr=1:aud=1", "-pix_fmt",
              "yuv420p", "-f", "h264", gop.string()}) ||
        !run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
              std::to_string(kSeconds), "-ac", "2", "-c:a", "aac", "-b:a", "160k", "-f", "adts", sound.string()}))
        return 1;

    const auto gop_units = access_units(read_file(gop));
    const auto aac = adts_frames(read_file(sound));
    const int frames = kFps * kSeconds;
    {
        // ffmpeg's input is built from the same units in the same order as the pushes into the
        // ring. The block closes the file before ffmpeg reads it.
        std::ofstream out(video, std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            const auto& au = gop_units[i % gop_units.size()];
            out.write(reinterpret_cast<const char*>(au.data()), static_cast<std::streamsize>(au.size()));
        }
    }

    // Six seconds more than the clip, so the ring's span is longer than the 60 s that each
    // snapshot asks for.
    auto opened = ReplayRing::open({.dir = dir / "native", .seconds = kSeconds + 6, .recording_id = 1, .storage = RingStorage::ram});
    if (!opened) return 1;
    SharedRing shared(std::move(*opened));
    std::uint64_t encoded = 0;
    std::size_t next_sound = 0;
    // An AAC frame here holds 1024 samples, so at 48 kHz frame j starts at j * 21.33 ms. Working
    // from the index each time keeps the rounding from adding up.
    auto sound_ts = [](std::size_t j) { return static_cast<std::int64_t>(j) * 1024 * kTicksPerSecond / 48000; };
    for (int i = 0; i < frames; ++i) {
        const auto& au = gop_units[i % gop_units.size()];
        const std::int64_t ts = i * kTicksPerSecond / kFps;
        // Track 0 is the picture, tracks 1 to 3 are sound. The keyframe flag comes from the data
        // itself, so it is set again at each repeat of the group.
        if (!shared.push(0, {.data = au, .ts = ts, .duration = kTicksPerSecond / kFps, .keyframe = has_idr(au)}))
            return 1;
        encoded += au.size();
        // Sound goes in up to the time of the current picture, which interleaves the tracks as in
        // a live recording: picture 0 brings sound frame 0, picture 1 at 16.7 ms none, picture 2
        // at 33.3 ms sound frame 1 at 21.3 ms.
        for (; next_sound < aac.size() && sound_ts(next_sound) <= ts; ++next_sound)
            for (std::uint8_t t = 1; t <= 3; ++t) {
                // The duration is 1024 / 48000 s in units of 100 ns, rounded down. All three
                // tracks get the same sound, and its size is counted three times in encoded, once
                // per push.
                if (!shared.push(t, {.data = aac[next_sound], .ts = sound_ts(next_sound), .duration = 213333, .keyframe = true}))
                    return 1;
                encoded += aac[next_sound].size();
            }
    }
    const RingStats ram = shared.stats();
    // Whole blocks count, spare ones too, as does one index entry per packet, so unused room
    // raises the figure. Taken before the first snapshot.
    const std::uint64_t held = (ram.blocks + ram.spare_blocks) * kRamBlockBytes + ram.packets * sizeof(RingEntry);

    std::vector<double> ours, theirs;
    Mp4Summary summary;
    for (int run_no = 0; run_no < kRuns; ++run_no) {
        // New files on both sides, as a save makes one.
        fs::remove(dir / "ours.mp4");
        fs::remove(dir / "ffmpeg.mp4");
        const auto t0 = Clock::now();
        // The snapshot is inside the timed part, since a save needs it as much as the writing.
        // Picture size and sample rate are filled in afterwards, as the pushes carried neither.
        auto snapshot = shared.snapshot(kSeconds, std::nullopt);
        if (!snapshot) return 1;
        snapshot->clip.streams.width = 1920;
        snapshot->clip.streams.height = 1080;
        snapshot->clip.streams.sample_rate = 48000;
        auto written = write_mp4(dir / "ours.mp4", snapshot->clip);
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!written) {
            fmt::print(stderr, "{}\n", written.error());
            return 1;
        }
        // Outlives the loop: the last run's size sets how much the plain write below puts out, and
        // its figures are printed.
        summary = *written;

        double peer = 0;
        // A raw H.264 file has no container timestamps, so the rate is given. The sound file is
        // opened three times to get three tracks, like those in the ring.
        if (!run({"ffmpeg", "-v", "error", "-y", "-framerate", "60", "-f", "h264", "-i", video.string(), "-i",
                  sound.string(), "-i", sound.string(), "-i", sound.string(), "-map", "0:v", "-map", "1:a", "-map",
                  "2:a", "-map", "3:a", "-c", "copy", (dir / "ffmpeg.mp4").string()},
                 &peer))
            return 1;
        theirs.push_back(peer);
    }

    // What the kernel alone takes to take in that many bytes: a plain write
    // from memory into a new file, 1 MiB at a time.
    std::vector<double> plain;
    {
        const std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
        for (int run_no = 0; run_no < kRuns; ++run_no) {
            const fs::path p = dir / "plain.bin";
            fs::remove(p);
            const auto t0 = Clock::now();
            std::ofstream out(p, std::ios::binary);
            // The last piece is shortened to what is left, so exactly summary.bytes are written:
            // 2.5 MiB would go out as 1, 1 and 0.5 MiB.
            for (std::uint64_t done = 0; done < summary.bytes; done += chunk.size())
                out.write(reinterpret_cast<const char*>(chunk.data()),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), summary.bytes - done)));
            // Closed before the clock is read, so that what the stream still buffers is handed to
            // the kernel within the timed part.
            out.close();
            plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }

    const double our_s = median(ours), ffmpeg_s = median(theirs);
    const double mb = static_cast<double>(summary.bytes) / 1e6;
    // The rate counts the encoded bytes without the container: 160,000,000 bytes over 60 s are
    // 21.3 Mbit/s.
    fmt::print("clip: {:.1f} s, {} pictures, 3 sound tracks, {:.1f} MB ({:.1f} Mbit/s of video and sound)\n",
               summary.duration_s, summary.frames, mb, static_cast<double>(encoded) * 8 / 1e6 / kSeconds);
    fmt::print("our MP4 write (select + snapshot + write_mp4, median of {}): {:.3f} s\n", kRuns, our_s);
    fmt::print("ffmpeg -c copy mux of the same streams (median of {}):   {:.3f} s  (ffmpeg.mp4 {:.1f} MB)\n", kRuns,
               ffmpeg_s, static_cast<double>(fs::file_size(dir / "ffmpeg.mp4")) / 1e6);
    fmt::print("ratio ours / ffmpeg: {:.3f}  (target <= 0.25)\n", our_s / ffmpeg_s);
    fmt::print("plain write of as many bytes into a new file: {:.3f} s  (ratio to ffmpeg {:.3f})\n", median(plain),
               median(plain) / ffmpeg_s);
    fmt::print("write speed: {:.0f} MB/s\n", mb / our_s);
    // 1.02 would mean that the ring takes 2 % more memory than the packets' own bytes.
    fmt::print("ring bytes held per encoded byte: {:.4f}  ({} blocks of 1 MiB, {} spare, {} index entries; target <= 1.02)\n",
               static_cast<double>(held) / static_cast<double>(encoded), ram.blocks, ram.spare_blocks, ram.packets);
    return 0;
}
