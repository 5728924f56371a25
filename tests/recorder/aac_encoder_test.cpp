// AAC encoding: the 16-bit step, packet times, gap filling, the thread
// "tw-aac" pushing one or three tracks into the ring, and "--aac-test".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "recorder/aac_encoder.hpp"
#include "recorder/audio_modes.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

TEST(AacSample, SixteenBitStep) {
    const struct {
        float in;
        std::int16_t want;
    } cases[] = {{1.5f, 32767},  {-1.5f, -32767}, {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16383},
                 {-0.5f, -16383}, {0.0f, 0},      {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 0},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(aac_sample_to_s16(c.in), c.want) << c.in;
}

TEST(GapFiller, SilenceOnlyForLostFramesAndAtMostTenSeconds) {
    GapFiller g(48000);
    EXPECT_EQ(g.before(5000, 960), 0u);  // the first block never has a gap before it
    EXPECT_EQ(g.before(5960, 960), 0u);
    EXPECT_EQ(g.before(7880, 960), 960u);  // one 20-ms block lost
    EXPECT_EQ(g.total(), 960u);
    EXPECT_EQ(g.before(8000, 960), 0u);  // overlapping: taken as it is
    EXPECT_EQ(g.before(8960 + 60 * 48000, 960), 480000u);  // a minute lost: 10 s of silence
    EXPECT_EQ(g.total(), 960u + 480000u);
}

std::vector<float> tone(std::size_t frames, double hz, std::size_t offset = 0, float amplitude = 0.5f) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i + offset) / 48000.0));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

TEST(AacEncoder, PacketsRunOnFromZeroWithoutHoles) {
    test::TempDir dir;
    auto e = aac_encoder_create(48000, dir / "recorder.log");
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_NE(test::read_text(dir / "recorder.log").find("[eigen] AAC-Encoder bereit: 48000 Hz, Stereo, 160 kbit/s"),
              std::string::npos);
    std::vector<EncodedPacket> out;
    for (std::size_t block = 0; block < 50; ++block) ASSERT_TRUE(aac_encode(**e, tone(960, 440, block * 960), out).has_value());
    EXPECT_EQ(aac_frames_sent(**e), 48000u);
    // 46 whole 1024-frame packets went in; the encoder keeps one back.
    ASSERT_GE(out.size(), 44u);
    ASSERT_LE(out.size(), 46u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].ts, static_cast<std::int64_t>(k * 1024 * 10000000 / 48000)) << k;
        EXPECT_EQ(out[k].duration, std::int64_t{1024} * 10000000 / 48000);
        EXPECT_TRUE(out[k].keyframe);
        EXPECT_FALSE(out[k].data.empty());
    }
    EXPECT_TRUE(aac_encode(**e, {}, out).has_value());
}

// A ring on disk in a temporary folder, shared as the recorder shares it. It
// keeps sound only behind a first picture, so it gets one.
std::shared_ptr<SharedRing> temp_ring(const std::filesystem::path& dir) {
    auto opened = ReplayRing::open({.dir = dir / "native", .seconds = 100000, .recording_id = 1});
    EXPECT_TRUE(opened.has_value());
    if (!opened) throw std::runtime_error(opened.error());
    auto ring = std::make_shared<SharedRing>(std::move(*opened));
    EncodedPacket picture;
    picture.data = {0, 0, 0, 1, 0x65, 0x88};
    picture.keyframe = true;
    EXPECT_TRUE(ring->push(0, picture).has_value());
    return ring;
}

// Every packet the ring got, in push order. A last picture far ahead makes
// the whole index one clip, and in the one chunk file the offsets follow the
// push order; that picture itself is left out.
std::vector<RingEntry> pushed_packets(SharedRing& ring) {
    EncodedPacket last;
    last.data = {0, 0, 0, 1, 0x41, 0x9A};
    last.ts = 50000 * std::int64_t{10000000};
    EXPECT_TRUE(ring.push(0, last).has_value());
    auto snapshot = ring.snapshot(100000, std::nullopt);
    EXPECT_TRUE(snapshot.has_value());
    if (!snapshot) return {};
    std::vector<RingEntry> all = snapshot->clip.packets.video;
    all.pop_back();
    for (const auto& track : snapshot->clip.packets.audio) all.insert(all.end(), track.begin(), track.end());
    std::sort(all.begin(), all.end(), [](const RingEntry& a, const RingEntry& b) { return a.offset < b.offset; });
    return all;
}

AudioBlock block_at(std::uint64_t position, std::size_t frames, bool three) {
    AudioBlock b;
    b.position = position;
    b.mix = tone(frames, 440, position);
    if (three) {
        b.game = tone(frames, 660, position);
        b.mic = tone(frames, 880, position);
    }
    return b;
}

TEST(AacThread, ThreeTracksInOrderAndALostBlockBecomesSilence) {
    test::TempDir dir;
    auto ring = temp_ring(dir.path());
    auto [tx, rx] = make_audio_channel();
    AacThreadArgs a;
    a.receiver = std::move(rx);
    a.log_path = dir / "recorder.log";
    a.stop = std::make_shared<std::atomic<bool>>(false);
    a.ring = ring;
    a.three_tracks = true;
    std::thread t([a = std::move(a)]() mutable { aac_thread(std::move(a)); });
    for (std::uint64_t i = 0; i < 100; ++i)
        if (i != 30) {
            ASSERT_TRUE(tx.try_send(block_at(i * 960, 960, true)));
        }
    tx = AudioSender();  // the mixer ended: the thread drains and ends
    t.join();

    const std::string log = test::read_text(dir / "recorder.log");
    EXPECT_NE(log.find("[eigen] Getrennte Tonspuren: 1 Spiel + Mikro, 2 Spiel, 3 Mikrofon"), std::string::npos);
    EXPECT_NE(log.find("[eigen] Ton: Lücke von 20 ms mit Stille gefüllt (insgesamt 20 ms)"), std::string::npos) << log;
    const auto entries = pushed_packets(*ring);
    ASSERT_FALSE(entries.empty());
    // Batches of at least 100 ms: each batch's packets go in track order 1, 2, 3.
    std::size_t per_track[4] = {};
    for (std::size_t i = 2; i < entries.size(); ++i)
        if (entries[i].track != entries[i - 1].track) {
            EXPECT_EQ(entries[i].track, entries[i - 1].track % 3 + 1) << i;
        }
    for (const auto& e : entries) ++per_track[e.track];
    EXPECT_EQ(per_track[0], 1u);  // the picture
    EXPECT_EQ(per_track[1], per_track[2]);
    EXPECT_EQ(per_track[1], per_track[3]);
    // 96000 frames (the lost block counted as silence) minus what the last batch and the encoder held.
    EXPECT_GE(per_track[1] * 1024, 96000u - 9600u - 2048u);
}

TEST(AacThread, OneTrackFillsAMinuteGapWithTenSeconds) {
    test::TempDir dir;
    auto ring = temp_ring(dir.path());
    auto [tx, rx] = make_audio_channel();
    ASSERT_TRUE(tx.try_send(block_at(0, 4800, false)));
    ASSERT_TRUE(tx.try_send(block_at(4800 + 60 * 48000, 4800, false)));
    tx = AudioSender();
    aac_thread({std::move(rx), dir / "recorder.log", std::make_shared<std::atomic<bool>>(false), ring, 48000, false});
    EXPECT_NE(test::read_text(dir / "recorder.log").find("Ton: Lücke von 10000 ms mit Stille gefüllt (insgesamt 10000 ms)"),
              std::string::npos);
    const auto entries = pushed_packets(*ring);
    ASSERT_FALSE(entries.empty());
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].track, 1);
    // 10.2 s in: about 478 packets, none of the other 50 s.
    EXPECT_GE(entries.size() - 1, 470u);
    EXPECT_LE(entries.size() - 1, 479u);
}

TEST(AacThread, EndsAtOnceOnTheStopFlag) {
    test::TempDir dir;
    auto [tx, rx] = make_audio_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&, rx = std::move(rx)]() mutable {
        aac_thread({std::move(rx), dir / "recorder.log", stop, temp_ring(dir.path()), 48000, false});
    });
    stop->store(true);
    t.join();  // no block and the sender still alive: only the flag can end it
}

TEST(AacTestMode, ReportsThreeCasesOfSixtySeconds) {
    test::TempDir dir;
    const auto report = dir / "aac.txt";
    ASSERT_EQ(run_aac_test_mode({"Reelvane", "--aac-test", report.string()}, 1), 0);
    const std::string text = test::read_text(report);
    EXPECT_TRUE(text.starts_with("960 (20 ms): rein 60.000 s, raus ")) << text;
    EXPECT_NE(text.find("\n4800 (100 ms): rein 60.000 s, raus "), std::string::npos) << text;
    EXPECT_NE(text.find("\ngemischt bis 3 s: rein "), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    // What stays inside the encoder is less than a tenth of a second.
    std::size_t at = 0;
    int lines = 0;
    while ((at = text.find("Differenz ", at)) != std::string::npos) {
        const double d = std::stod(text.substr(at + 10));
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 0.1);
        at += 10;
        ++lines;
    }
    EXPECT_EQ(lines, 3);
}

}  // namespace
}  // namespace reelvane
