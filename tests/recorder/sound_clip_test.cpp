// Sound → ring → MP4: the mixer's blocks go through "tw-aac" into a ring that
// also holds real H.264 (made by Debian's ffmpeg), a clip is cut and written,
// and ffprobe and ffmpeg check its sound tracks: 1 or 3 AAC tracks at 48 kHz
// stereo with their names, decoding silently, each carrying its own tone.

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/process.hpp"
#include "recorder/aac_encoder.hpp"
#include "recorder/mp4_writer.hpp"
#include "support/harness.hpp"
#include "support/tone.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a program and hands back its result for the caller to check. A program that could not be
// run or outlasted 120 s is a non-fatal failure here, so the caller goes on with an empty result.
platform::RunResult run(std::vector<std::string> argv) {
    platform::SpawnOptions o;
    o.argv = std::move(argv);
    auto r = platform::run_process(o, 120s);
    EXPECT_TRUE(r.has_value());
    return r ? *r : platform::RunResult{};
}

// The H.264 packets of a TS file as an encoder hands them over: Annex-B,
// decode order, time stamps in 100-ns units from the first picture.
std::vector<EncodedPacket> video_packets(const fs::path& ts) {
    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    // Limits the demuxer to local files. The open call leaves options it did not use in the
    // dictionary, hence the free right after it.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&ctx, ts.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    EXPECT_GE(rc, 0);
    std::vector<EncodedPacket> out;
    // No close is needed on this path: a failed open has already freed the context.
    if (rc < 0) return out;
    AVPacket* p = av_packet_alloc();
    std::int64_t first = AV_NOPTS_VALUE;
    while (av_read_frame(ctx, p) >= 0) {
        if (first == AV_NOPTS_VALUE) first = p->pts;
        EncodedPacket e;
        e.data.assign(p->data, p->data + p->size);
        // From 90 kHz ticks to 100-ns units, multiplying first to keep precision: one picture at
        // 30 fps is 3000 ticks, which gives 333333, the same as the duration below.
        e.ts = (p->pts - first) * 10000000 / 90000;
        e.duration = 10000000 / 30;
        e.keyframe = (p->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(e));
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&ctx);
    return out;
}

using test::goertzel;

// Interleaved stereo with the same sine on both sides. The phase comes from the absolute position,
// so blocks join without a click: at 440 Hz a block of 960 frames spans 8.8 cycles, and restarting
// at zero would jump.
std::vector<float> blocks_of(double hz, std::uint64_t position, std::size_t frames) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(position + i) / 48000.0));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

// The parameter chooses three sound tracks (true) or just the mix (false).
class SoundClip : public ::testing::TestWithParam<bool> {};

TEST_P(SoundClip, TracksDecodeSilentlyWithTheirNamesAndTones) {
    const bool three = GetParam();
    ASSERT_TRUE(test::require_program("ffmpeg").has_value());
    ASSERT_TRUE(test::require_program("ffprobe").has_value());
    test::TempDir dir;
    const auto ts = dir / "video.ts";
    // No B-frames, so presentation order equals decode order and the pts alone can serve as time
    // stamp. A keyframe comes at least every 30 pictures, one second, which gives the clip places
    // to start.
    auto made = run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "4", "-c:v", "libx264",
                     "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", ts.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    auto opened = ReplayRing::open({.dir = dir / "native", .seconds = 30, .recording_id = 7});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto ring = std::make_shared<SharedRing>(std::move(*opened));
    ASSERT_TRUE(ring->push_all(0, video_packets(ts)).has_value());

    auto [tx, rx] = make_audio_channel();
    // 200 blocks of 20 ms make 4 s, as long as the video. Nothing receives yet, so the channel has
    // to hold them all.
    for (std::uint64_t pos = 0; pos < 4 * 48000; pos += 960) {
        AudioBlock b;
        b.position = pos;
        b.mix = blocks_of(440, pos, 960);
        if (three) {
            b.game = blocks_of(660, pos, 960);
            b.mic = blocks_of(880, pos, 960);
        }
        ASSERT_TRUE(tx.try_send(std::move(b)));
    }
    // Drops the sender before the encoder runs. aac_thread is called on this same thread, so no
    // more blocks can arrive and the cut below waits for its return.
    tx = AudioSender();
    aac_thread({std::move(rx), dir / "recorder.log", std::make_shared<std::atomic<bool>>(false), ring, 48000, three});

    const auto clip = dir / "clip.mp4";
    {
        auto snapshot = ring->snapshot(3, std::nullopt);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        ASSERT_EQ(snapshot->clip.packets.audio.size(), three ? 3u : 1u);
        // The ring was given packets but no picture size, so the test fills in what the video was
        // made with.
        snapshot->clip.streams.width = 320;
        snapshot->clip.streams.height = 240;
        snapshot->clip.streams.sample_rate = 48000;
        auto written = write_mp4(clip, snapshot->clip);
        ASSERT_TRUE(written.has_value()) << written.error();
    }

    // Mapping all streams matters, since ffmpeg would otherwise pick a single sound track. At this
    // log level any output is an error.
    const auto decoded = run({"ffmpeg", "-v", "error", "-i", clip.string(), "-map", "0", "-f", "null", "-"});
    EXPECT_EQ(decoded.exit_code, 0);
    EXPECT_EQ(decoded.err, "");
    const auto probe = run({"ffprobe", "-v", "error", "-show_streams", "-of", "json", clip.string()});
    const auto streams = nlohmann::json::parse(probe.out)["streams"];
    const std::vector<std::string> names = three ? std::vector<std::string>{"Spiel + Mikrofon", "Spiel", "Mikrofon"}
                                                 : std::vector<std::string>{"Reelvane Audio"};
    // Same order as the names: mix, game, microphone.
    const double tones[] = {440, 660, 880};
    std::size_t audio = 0;
    for (const auto& s : streams) {
        if (s["codec_type"] != "audio") continue;
        SCOPED_TRACE(audio);
        EXPECT_EQ(s["codec_name"], "aac");
        EXPECT_EQ(s["sample_rate"], "48000");
        EXPECT_EQ(s["channels"], 2);
        // Guards the lookups by index below against a surplus track.
        ASSERT_LT(audio, names.size());
        EXPECT_EQ(s["tags"]["handler_name"], names[audio]);
        // Each track carries its own sound.
        const auto pcm = dir / fmt::format("track{}.raw", audio);
        auto r = run({"ffmpeg", "-v", "error", "-i", clip.string(), "-map", fmt::format("0:a:{}", audio), "-f", "f32le", "-ac",
                      "2", "-ar", "48000", pcm.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Four bytes per float. Even 4 s of stereo is 1,536,000 bytes, far under the read cap of
        // 67,108,864.
        std::vector<float> samples(fs::file_size(pcm) / 4);
        auto bytes = read_file_capped(pcm, 1 << 26);
        ASSERT_TRUE(bytes.has_value());
        std::memcpy(samples.data(), bytes->data(), samples.size() * 4);
        const double own = goertzel(samples, tones[audio]);
        EXPECT_GT(own, 0.02);  // a 0.4 sine: 0.04
        for (std::size_t other = 0; other < (three ? 3u : 1u); ++other)
            if (other != audio) {
                // The mix has a tone of its own instead of 660 plus 880, so swapped or blended
                // tracks show. At 0.04 for its own tone, another must stay below 0.0004.
                EXPECT_GT(own, 100 * goertzel(samples, tones[other]));
            }
        ++audio;
    }
    // Catches missing tracks, which the loop would pass over.
    EXPECT_EQ(audio, names.size());
}

INSTANTIATE_TEST_SUITE_P(Tracks, SoundClip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Three" : "One"; });

}  // namespace
}  // namespace reelvane
